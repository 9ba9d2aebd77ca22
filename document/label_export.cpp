#include "document/label_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "document/riff_wave_helpers.h"
#include "foundation/paths.h"
#include "platform/file_io.h"
#include "wavefile/record_index.h"

namespace {

// The text with a space for every byte that would break its field; true when
// there was one.
bool ReplaceFieldBreaks(std::string& text) {
  bool replaced = false;
  for (char& c : text) {
    if (kLabelFieldBreaks.find(c) == std::string_view::npos) continue;
    c = ' ';
    replaced = true;
  }
  return replaced;
}

}  // namespace

std::string DescribeReplacedLabelBreaks(std::size_t labels) {
  return "タブや改行を含むラベルが " + std::to_string(labels) +
         " 個ありました。ラベルファイルにはそれぞれ空白に置き換えて書き出しました。";
}

std::string FormatLabelTime(std::int64_t frame, int sampleRate) {
  if (frame == 0 || sampleRate <= 0) return "0.000000";
  const double seconds = static_cast<double>(frame) / sampleRate;
  const auto k = static_cast<std::int64_t>(std::round((seconds - kLabelTimeOffset) / kLabelTimeStep));
  // k steps of 10 ms plus 12.5 ms, in whole microseconds: the digits "%.06f"
  // prints for it, without a formatted print per time of a million labels.
  constexpr std::int64_t kMicroPerStep = 10000;
  constexpr std::int64_t kMicroOffset = 12500;
  const std::int64_t micro = k * kMicroPerStep + kMicroOffset;
  const std::uint64_t magnitude = micro < 0 ? 0 - static_cast<std::uint64_t>(micro) : static_cast<std::uint64_t>(micro);
  std::string fraction = std::to_string(magnitude % 1000000);
  fraction.insert(0, 6 - fraction.size(), '0');
  return (micro < 0 ? "-" : "") + std::to_string(magnitude / 1000000) + "." + fraction;
}

std::vector<CLabelSegment> CLabelExportContext::BuildLabelSegments() const {
  RiffWave::CCueChunk cue = m_model.cue;
  RiffWave::SortCuePoints(cue.points);
  const RiffWave::CAssociatedDataList& adtl = m_model.adtl;
  std::vector<CLabelSegment> segments(adtl.labels.size());
  if (!cue.points.empty() && !adtl.labels.empty()) {
    const RiffWave::CLabelIndex labels(adtl);
    CLabelSegment* current = nullptr;
    for (const RiffWave::CCuePoint& point : cue.points) {
      const int index = labels.Find(point.id);
      const std::string text = index >= 0 ? adtl.labels[index].text : std::string();
      if (index >= 0) {
        if (current) current->AddPoint(point.dwSampleOffset, text);
        current = &segments[index];
        current->text = text;
        // Most segments end at the next mark: its own point and that one.
        if (current->positions.empty()) {
          current->positions.reserve(2);
          current->pointTexts.reserve(2);
        }
      }
      if (current) current->AddPoint(point.dwSampleOffset, text);
    }
    if (current) current->AddPoint(m_model.GetFrameCount(), "");
  }
  std::erase_if(segments, [](const CLabelSegment& segment) { return segment.text.empty(); });
  return segments;
}

std::string CLabelExportContext::FormatLabelFile(int sampleRate, std::size_t* replaced) const {
  std::string text;
  std::size_t replacedLabels = 0;
  for (CLabelSegment& segment : BuildLabelSegments()) {
    const std::int64_t start = segment.positions.empty() ? 0 : segment.positions.front();
    const std::int64_t end = segment.positions.empty() ? 0 : segment.positions.back();
    replacedLabels += ReplaceFieldBreaks(segment.text);
    text += FormatLabelTime(start, sampleRate);
    text += '\t';
    text += FormatLabelTime(end, sampleRate);
    text += '\t';
    text += segment.text;
    text += "\r\n";
  }
  if (replaced) *replaced = replacedLabels;
  return text;
}

bool CLabelExportContext::WriteLabelFile(const std::string& path, int sampleRate, std::size_t* replaced) const {
  const std::string text = FormatLabelFile(sampleRate, replaced);
  const WideUse::CSplitPath split(path);
  if (split.GetFileName().empty()) return false;
  const std::string folder = split.GetFolder().empty() ? "./" : split.GetFolder();
  // A missing folder is not made, as opening the file would not make it.
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return false;
  // A label file is an ordinary document of the user's, not a private file.
  struct stat info {};
  Platform::CReplacementFile file;
  Platform::CReplacementFile::Options options;
  options.prefix = "." + split.GetFileName() + ".";
  options.suffix = ".part";
  options.mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  return file.Create(path, options) && file.Write(text) && file.Commit();
}
