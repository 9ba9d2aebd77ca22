#include "document/label_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "foundation/paths.h"
#include "foundation/sector_file.h"
#include "platform/text.h"

namespace {

constexpr int kReadBlock = 2048;

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The text up to the first `separator` (whole when there is none); `rest`
// keeps what follows it. False when there was no separator.
bool CutAt(std::string_view& rest, std::string_view& field, char separator) {
  const std::size_t at = rest.find(separator);
  field = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return at != std::string_view::npos;
}

// The next run of non-space bytes, and the spaces after it skipped; false
// when nothing but spaces follows the run.
bool CutWord(std::string_view& rest, std::string_view& field) {
  while (!rest.empty() && IsAsciiSpace(rest.front())) rest.remove_prefix(1);
  std::size_t at = 0;
  while (at < rest.size() && !IsAsciiSpace(rest[at])) ++at;
  field = rest.substr(0, at);
  rest.remove_prefix(at);
  const bool separated = !rest.empty();
  while (!rest.empty() && IsAsciiSpace(rest.front())) rest.remove_prefix(1);
  return separated;
}

// Start, end and label of one line (without its LF); false when the line
// does not have the three fields.
bool SplitFields(std::string_view line, std::string_view& start, std::string_view& end, std::string_view& label) {
  // The CP932 trail bytes never take the values of a tab or a space.
  if (line.find('\t') != std::string_view::npos) {
    label = line;
    return CutAt(label, start, '\t') && CutAt(label, end, '\t');
  }
  label = line;
  return CutWord(label, start) && CutWord(label, end) && !label.empty();
}

std::int64_t SecondsToFrame(double seconds, std::uint32_t sampleRate, std::int64_t frameCount) {
  const double frame = seconds * static_cast<double>(sampleRate);
  if (!(frame > 0)) return 0;
  if (frame >= static_cast<double>(frameCount)) return std::max<std::int64_t>(frameCount, 0);
  return static_cast<std::int64_t>(frame);
}

std::string WithoutCarriageReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

}  // namespace

std::string CLabelFileSkips::Describe() const {
  std::string message;
  if (badLineCount > 0) {
    std::string lines;
    for (const std::size_t line : badLines) lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    lines += " 行目";
    if (badLineCount > badLines.size()) lines += " (ほか " + std::to_string(badLineCount - badLines.size()) + " 行)";
    message += "ラベルファイルの " + lines +
               " は「開始時刻 タブ 終了時刻 タブ ラベル」の形になっていないため、読み込みませんでした。";
  }
  if (firstLineOverLimit > 0) {
    if (!message.empty()) message += "\n";
    message += "マークは " + std::to_string(kMaxMarks) + " 個までのため、ラベルファイルの " +
               std::to_string(firstLineOverLimit) + " 行目から後は読み込みませんでした。";
  }
  return message;
}

std::vector<CLabelFileEntry> ParseLabelFileText(std::string_view text, std::uint32_t sampleRate,
                                                std::int64_t frameCount, CLabelFileSkips* skips) {
  std::vector<CLabelFileEntry> entries;
  CLabelFileSkips found;
  std::size_t lineStart = 0;
  for (std::size_t number = 1; lineStart < text.size(); ++number) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (entries.size() == kMaxMarks) {
      found.firstLineOverLimit = number;
      break;
    }
    std::string_view start, end, label;
    std::optional<double> seconds;
    if (SplitFields(line, start, end, label) && Platform::ParseDouble(Trimmed(end)) &&
        (seconds = Platform::ParseDouble(Trimmed(start)))) {
      entries.push_back({SecondsToFrame(*seconds, sampleRate, frameCount), WithoutCarriageReturns(label)});
      continue;
    }
    if (found.badLines.size() < CLabelFileSkips::kListed) found.badLines.push_back(number);
    ++found.badLineCount;
  }
  if (skips) *skips = std::move(found);
  return entries;
}

bool ReadLabelFileInto(RiffWave::CRiffWaveModel& model, const std::string& path, CLabelFileSkips* skips) {
  std::string text;
  {
    WideUse::CSectorFile file;
    if (!file.Open(path, true, false, 0, false, 0)) return false;
    if (!file.ReadAllText(text, kReadBlock)) return false;
  }
  const std::vector<CLabelFileEntry> entries =
      ParseLabelFileText(text, model.format.nSamplesPerSec, model.GetFrameCount(), skips);
  if (entries.empty()) return false;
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

const std::vector<LabelFileFormat>& GetLabelFileFormats() {
  static const std::vector<LabelFileFormat> formats = {
      {".lab", "LABファイル", &ReadLabelFileInto, &CLabelExportContext::WriteLabelFile},
      {".txt", "TXTファイル", &ReadLabelFileInto, &CLabelExportContext::WriteLabelFile},
  };
  return formats;
}

const LabelFileFormat* FindLabelFileFormat(const std::string& path) {
  const std::string extension = WideUse::GetLowerExtension(path);
  for (const LabelFileFormat& format : GetLabelFileFormats())
    if (extension == format.extension) return &format;
  return nullptr;
}

const LabelFileFormat& GetLabelFileFormatOrFirst(const std::string& path) {
  const LabelFileFormat* format = FindLabelFileFormat(path);
  return format ? *format : GetLabelFileFormats().front();
}

std::string GetSideLabelFilePath(const std::string& recordingPath) {
  return WideUse::CSplitPath(recordingPath).GetPathWithoutExtension() + GetLabelFileFormats().front().extension;
}
