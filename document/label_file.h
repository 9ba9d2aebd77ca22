#pragma once
// Reading label files: tab-separated lines of start time, end time and label
// text, in CP932 bytes. Every line makes one mark at its start time with its
// label; the end time is not used.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wavefile/riff_wave_chunk.h"

// One line of a label file: where its mark goes and its label's bytes.
struct CLabelFileEntry {
  std::int64_t frame = 0;
  std::string label;  // CP932 bytes without CR or LF

  bool operator==(const CLabelFileEntry&) const = default;
};

// The most marks a recording holds; lines beyond them are not read.
constexpr std::size_t kMaxMarks = 1048576;

// The entries of a label file's bytes. Lines end at each LF; a last line
// without one counts when it is not empty. Fields are runs of bytes other
// than ASCII white space (so CP932 trail bytes never split them); a field of
// more than 255 bytes is empty, and so are the fields after it. The start
// time is read in the "C" locale as seconds (nothing numeric reads as 0),
// times the sample rate, truncated, and clamped to 0 .. frameCount.
std::vector<CLabelFileEntry> ParseLabelFileText(std::string_view text, std::uint32_t sampleRate,
                                                std::int64_t frameCount);

// Replaces every mark and the whole associated-data list of `model` by the
// label file at `path`: one cue point (ids 1, 2, ... in line order) and one
// label per entry. False, with the model unchanged, when the file cannot be
// opened or read, or is empty.
bool ReadLabelFileInto(RiffWave::CRiffWaveModel& model, const std::string& path);

// Replaces every mark and the whole associated-data list of `model` by one
// cue point (ids 1, 2, ... in order) and one label per entry.
void ReplaceMarksAndLabels(RiffWave::CRiffWaveModel& model, const std::vector<CLabelFileEntry>& entries);
