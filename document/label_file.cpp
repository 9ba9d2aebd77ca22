#include "document/label_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/sector_file.h"
#include "platform/text.h"

namespace {

// The reader stores each field in a buffer of this many bytes with its
// terminator; a longer field ends the line's fields.
constexpr std::size_t kFieldBuffer = 256;
constexpr int kReadBlock = 2048;

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first three fields of a line, as a "%s\t%s\t%s" scan reads them.
void SplitFields(std::string_view line, std::string_view (&fields)[3]) {
  std::size_t at = 0;
  for (std::string_view& field : fields) {
    while (at < line.size() && IsAsciiSpace(line[at])) ++at;
    if (at >= line.size()) return;
    const std::size_t start = at;
    while (at < line.size() && !IsAsciiSpace(line[at])) ++at;
    if (at - start >= kFieldBuffer) return;
    field = line.substr(start, at - start);
  }
}

std::int64_t SecondsToFrame(std::string_view text, std::uint32_t sampleRate, std::int64_t frameCount) {
  const double frame = Platform::AtofC(text) * static_cast<double>(sampleRate);
  if (!(frame > 0)) return 0;  // NaN included
  if (frame >= static_cast<double>(frameCount)) return std::max<std::int64_t>(frameCount, 0);
  return static_cast<std::int64_t>(frame);
}

std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

}  // namespace

std::vector<CLabelFileEntry> ParseLabelFileText(std::string_view text, std::uint32_t sampleRate,
                                                std::int64_t frameCount) {
  std::vector<CLabelFileEntry> entries;
  std::size_t lineStart = 0;
  while (lineStart < text.size() && entries.size() < kMaxMarks) {
    std::size_t lineEnd = text.find('\n', lineStart);
    lineEnd = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    std::string_view fields[3];
    SplitFields(text.substr(lineStart, lineEnd - lineStart), fields);
    entries.push_back({SecondsToFrame(fields[0], sampleRate, frameCount), WithoutLineBreaks(fields[2])});
    lineStart = lineEnd;
  }
  return entries;
}

bool ReadLabelFileInto(RiffWave::CRiffWaveModel& model, const std::string& path) {
  std::string text;
  {
    WideUse::CSectorFile file;
    if (!file.Open(path, true, false, 0, false, 0)) return false;
    if (!file.ReadAllText(text, kReadBlock)) return false;
  }
  const std::vector<CLabelFileEntry> entries =
      ParseLabelFileText(text, model.format.nSamplesPerSec, model.GetFrameCount());

  ReplaceMarksAndLabels(model, entries);
  return true;
}

void ReplaceMarksAndLabels(RiffWave::CRiffWaveModel& model, const std::vector<CLabelFileEntry>& entries) {
  RiffWave::CCueChunk cue;
  RiffWave::CAssociatedDataList adtl;
  cue.points.reserve(entries.size());
  adtl.labels.reserve(entries.size());
  std::uint32_t id = 0;
  for (const CLabelFileEntry& entry : entries) {
    // The list starts empty and grows by one, so the first free id is always the next one.
    RiffWave::CCuePoint point;
    point.present = true;
    point.id = ++id;
    point.dwSampleOffset = static_cast<std::uint32_t>(std::min<std::int64_t>(entry.frame, UINT32_MAX));
    cue.points.push_back(point);
    RiffWave::CLabelRecord label(id, entry.label);
    label.present = true;
    adtl.labels.push_back(std::move(label));
  }
  cue.present = true;
  adtl.present = true;
  adtl.hasLabels = true;
  model.cue = std::move(cue);
  model.adtl = std::move(adtl);
}
