#pragma once
// Reading label files: lines of start time, end time and label text,
// separated by tabs, in UTF-8 or CP932 bytes. Every line makes one mark at
// its start time with its label; a label runs to the next one's start. Also
// the table of the label-file formats, by extension.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/label_export.h"
#include "foundation/file_access.h"
#include "wavefile/riff_wave_chunk.h"

// One line of a label file: where its mark goes and its label's bytes.
struct CLabelFileEntry {
  std::int64_t frame = 0;
  std::string label;  // CP932 bytes without CR, LF or NUL

  bool operator==(const CLabelFileEntry&) const = default;
};

// The most marks a recording holds; lines beyond them are not read.
constexpr std::size_t kMaxMarks = 1048576;

// Line numbers of a label file (from 1, ascending), for the user.
struct CLabelFileLines {
  static constexpr std::size_t kListed = 10;
  std::vector<std::size_t> numbers;

  bool Any() const { return !numbers.empty(); }
  // "2, 4 行目", the first kListed numbers and how many more.
  std::string Describe() const;
};

// What a read of a label file left out or placed otherwise than its lines
// say, by line, for the user: all of it in one message.
struct CLabelFileReport {
  // Left out: not "start TAB end TAB label" (a NUL byte included).
  CLabelFileLines bad;
  // Left out: bytes that are no text in the encoding the file is read in
  // (utf8: UTF-8, else CP932), or, in a file read as CP932, a line that is
  // UTF-8 beyond ASCII: the file mixes the two, and the line would come out
  // as other characters than it holds.
  CLabelFileLines undecodable;
  bool utf8 = false;
  // Left out: a label with a character CP932 cannot hold; the first such
  // character (UTF-8).
  CLabelFileLines unstorable;
  std::string firstUnstorable;
  // Where the lines past the most marks begin; 0: none.
  std::size_t firstLineOverLimit = 0;
  // Lines too many for the recording's frames to give each its own; none
  // were read. 0: none.
  std::size_t crowded = 0;
  // A start before the recording or past its end, put at the start or end.
  CLabelFileLines clamped;
  // A start on the frame of an earlier line, moved to a free frame beside it.
  CLabelFileLines movedApart;
  // An end that is not the next label's start: a gap before the next label
  // became part of this one, or an overlap was cut off.
  CLabelFileLines endMoved;

  // Whether lines were left out.
  bool LeftOut() const {
    return bad.Any() || undecodable.Any() || unstorable.Any() || firstLineOverLimit > 0 || crowded > 0;
  }
  bool Any() const { return LeftOut() || clamped.Any() || movedApart.Any() || endMoved.Any(); }
  // The message that tells it all (UTF-8), a sentence a line.
  std::string Describe() const;
};

// The entries of a label file's bytes. The text is UTF-8 when it starts
// with a byte-order mark (which is dropped), or when it is well-formed UTF-8
// with a byte beyond ASCII; otherwise CP932. Lines end at each LF, CR LF or
// CR; a last line without one counts when it is not empty. A line holding a
// tab is cut at its first two tabs, and the label is the whole rest; a line
// without one is cut at runs of spaces, the label again being the whole
// rest. The two times must be numbers as the "C" locale writes them. A line
// holding a NUL byte does not read, nor one that is no text in the file's
// encoding (in a CP932 file also a UTF-8 line beyond ASCII). A UTF-8 label is
// stored as CP932; one with a character CP932 cannot hold is left out. The start time in
// seconds, times the sample rate, truncated and held to 0 .. frameCount, is
// the mark's frame; lines whose starts fall on one frame are moved apart
// (SpreadFramesApart), the earlier line keeping it. The entries keep the
// order of their lines. Everything left out or moved goes into *report (when
// given).
std::vector<CLabelFileEntry> ParseLabelFileText(std::string_view text, std::uint32_t sampleRate,
                                                std::int64_t frameCount, CLabelFileReport* report = nullptr);

// Replaces every mark and the whole associated-data list of `model` by the
// label file at `path`: one cue point (ids 1, 2, ... in line order) and one
// label per entry. False, with the model unchanged, when the file cannot be
// opened or read, or holds no line that reads; *report tells what was left
// out or moved either way.
bool ReadLabelFileInto(RiffWave::CRiffWaveModel& model, const std::string& path,
                       CLabelFileReport* report = nullptr);

// After a recording's side label file replaced the marks of `model`, which
// held `own` before: each new mark within half a step of the label file's
// time grid of one of own's labelled marks (one with the same label first)
// takes that mark's frame, where the marks' order allows, so that the grid
// moves no mark; and own's marks without a label come back, where no new
// mark has their frame.
void KeepOwnMarks(RiffWave::CRiffWaveModel& model, const RiffWave::CRiffWaveModel& own);

// Replaces every mark and the whole associated-data list of `model` by one
// cue point (ids 1, 2, ... in order) and one label per entry.
void ReplaceMarksAndLabels(RiffWave::CRiffWaveModel& model, const std::vector<CLabelFileEntry>& entries);

// A label-file format: its extension (lower case, with the dot), the name a
// file dialog gives its filter, and how a file of it is read and written.
struct LabelFileFormat {
  const char* extension;
  const char* filterName;
  bool (*read)(RiffWave::CRiffWaveModel& model, const std::string& path, CLabelFileReport* report);
  bool (CLabelExportContext::*write)(const std::string& path, int sampleRate, std::size_t* replaced,
                                     std::optional<CRecordingAccess> recording, CLabelWriteFailure* failure) const;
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
// Whether the side label file of the recording at `recordingPath` is
// trusted for it: judged by WideUse::JudgeTrustAt against the recording's
// access (ReadRecordingAccess), for the user running the program. Only such
// a file is read into the recording or replaced by its save.
WideUse::CTrustAt JudgeSideLabelFile(const std::string& recordingPath);
