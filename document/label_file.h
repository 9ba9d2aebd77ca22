#pragma once
// Reading label files: lines of start time, end time and label text,
// separated by tabs, in CP932 bytes. Every line makes one mark at its start
// time with its label; the end time is not used. Also the table of the
// label-file formats, by extension.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/label_export.h"
#include "wavefile/riff_wave_chunk.h"

// One line of a label file: where its mark goes and its label's bytes.
struct CLabelFileEntry {
  std::int64_t frame = 0;
  std::string label;  // CP932 bytes without CR or LF

  bool operator==(const CLabelFileEntry&) const = default;
};

// The most marks a recording holds; lines beyond them are not read.
constexpr std::size_t kMaxMarks = 1048576;

// The lines a read left out, for the user: those that are not "start TAB
// end TAB label" (the first few by number, and how many), and where the
// lines past the most marks begin.
struct CLabelFileSkips {
  static constexpr std::size_t kListed = 10;
  std::vector<std::size_t> badLines;  // numbers from 1, at most kListed
  std::size_t badLineCount = 0;
  std::size_t firstLineOverLimit = 0;  // 0: none

  bool Any() const { return badLineCount > 0 || firstLineOverLimit > 0; }
  // The message that names them (UTF-8).
  std::string Describe() const;
};

// The entries of a label file's bytes. Lines end at each LF (a CR before it
// goes with it); a last line without one counts when it is not empty. A line
// holding a tab is cut at its first two tabs, and the label is the whole
// rest; a line without one is cut at runs of spaces, the label again being
// the whole rest. The two times must be numbers as the "C" locale writes
// them. The start time in seconds, times the sample rate, truncated and
// clamped to 0 .. frameCount, is the mark's frame. Lines that do not read
// so go into *skips (when given), as do the lines past kMaxMarks.
std::vector<CLabelFileEntry> ParseLabelFileText(std::string_view text, std::uint32_t sampleRate,
                                                std::int64_t frameCount, CLabelFileSkips* skips = nullptr);

// Replaces every mark and the whole associated-data list of `model` by the
// label file at `path`: one cue point (ids 1, 2, ... in line order) and one
// label per entry. False, with the model unchanged, when the file cannot be
// opened or read, or holds no line that reads; *skips tells which lines
// were left out either way.
bool ReadLabelFileInto(RiffWave::CRiffWaveModel& model, const std::string& path, CLabelFileSkips* skips = nullptr);

// Replaces every mark and the whole associated-data list of `model` by one
// cue point (ids 1, 2, ... in order) and one label per entry.
void ReplaceMarksAndLabels(RiffWave::CRiffWaveModel& model, const std::vector<CLabelFileEntry>& entries);

// A label-file format: its extension (lower case, with the dot), the name a
// file dialog gives its filter, and how a file of it is read and written.
struct LabelFileFormat {
  const char* extension;
  const char* filterName;
  bool (*read)(RiffWave::CRiffWaveModel& model, const std::string& path, CLabelFileSkips* skips);
  bool (CLabelExportContext::*write)(const std::string& path, int sampleRate, std::size_t* replaced) const;
};

// The formats; the first is the one a recording's side label file and a
// file of any other extension take.
const std::vector<LabelFileFormat>& GetLabelFileFormats();
// The format `path`'s extension names, in any case; null for none.
const LabelFileFormat* FindLabelFileFormat(const std::string& path);
// The format `path`'s extension names, or the first.
const LabelFileFormat& GetLabelFileFormatOrFirst(const std::string& path);
// The side label file of the recording at `recordingPath`: its path with the
// first format's extension in place of its own.
std::string GetSideLabelFilePath(const std::string& recordingPath);
