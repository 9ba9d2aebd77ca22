#include "document/label_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "document/riff_wave_helpers.h"
#include "foundation/paths.h"
#include "foundation/replaced_access.h"
#include "platform/file_io.h"
#include "wavefile/record_index.h"

namespace {

std::function<void(int)> g_madeHook;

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

void SetLabelFileMadeHook(std::function<void(int fd)> hook) { g_madeHook = std::move(hook); }

CRecordingAccess::CRecordingAccess(mode_t recordingMode)
    : access(WideUse::AccessOfMode(::geteuid(), ::getegid(), recordingMode)), groupKnown(false) {}

CRecordingAccess ReadRecordingAccess(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info {};
  const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  CRecordingAccess recording = regular ? CRecordingAccess(WideUse::AccessOf(fd, info))
                                       : CRecordingAccess(static_cast<mode_t>(S_IRUSR | S_IWUSR));
  if (fd >= 0) ::close(fd);
  return recording;
}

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

void CLabelExportContext::VisitSegmentPoints(
    const std::function<void(int, std::int64_t, const std::string&)>& visit) const {
  const RiffWave::CAssociatedDataList& adtl = m_model.adtl;
  if (m_model.cue.points.empty() || adtl.labels.empty()) return;
  RiffWave::CCueChunk cue = m_model.cue;
  RiffWave::SortCuePoints(cue.points);
  const RiffWave::CLabelIndex labels(adtl);
  const std::string none;
  int current = -1;
  for (const RiffWave::CCuePoint& point : std::as_const(cue.points)) {
    const int index = labels.Find(point.id);
    const std::string& text = index >= 0 ? adtl.labels[index].text : none;
    if (index >= 0) {
      if (current >= 0) visit(current, point.dwSampleOffset, text);
      current = index;
    }
    if (current >= 0) visit(current, point.dwSampleOffset, text);
  }
  if (current >= 0) visit(current, m_model.GetFrameCount(), none);
}

std::vector<CLabelSegment> CLabelExportContext::BuildLabelSegments() const {
  const RiffWave::CAssociatedDataList& adtl = m_model.adtl;
  std::vector<CLabelSegment> segments(adtl.labels.size());
  VisitSegmentPoints([&segments, &adtl](int index, std::int64_t position, const std::string& text) {
    CLabelSegment& segment = segments[index];
    segment.text = adtl.labels[index].text;
    // Most segments end at the next mark: its own point and that one.
    if (segment.positions.empty()) {
      segment.positions.reserve(2);
      segment.pointTexts.reserve(2);
    }
    segment.AddPoint(position, text);
  });
  std::erase_if(segments, [](const CLabelSegment& segment) { return segment.text.empty(); });
  return segments;
}

std::size_t CLabelExportContext::FormatLines(int sampleRate, const std::function<bool(std::string_view)>& put) const {
  // A segment's line needs only its first point and its last, not the
  // points between.
  struct CSpan {
    std::int64_t start = -1;
    std::int64_t end = 0;
  };
  const RiffWave::CAssociatedDataList& adtl = m_model.adtl;
  std::vector<CSpan> spans(adtl.labels.size());
  VisitSegmentPoints([&spans](int index, std::int64_t position, const std::string&) {
    CSpan& span = spans[index];
    if (span.start < 0) span.start = position;
    span.end = position;
  });
  constexpr std::size_t kPieceBytes = 1 << 20;
  std::string piece;
  std::string text;
  std::size_t replaced = 0;
  bool ok = true;
  for (std::size_t i = 0; i < spans.size() && ok; ++i) {
    if (spans[i].start < 0 || adtl.labels[i].text.empty()) continue;
    text = adtl.labels[i].text;
    replaced += ReplaceFieldBreaks(text);
    piece += FormatLabelTime(spans[i].start, sampleRate);
    piece += '\t';
    piece += FormatLabelTime(spans[i].end, sampleRate);
    piece += '\t';
    piece += text;
    piece += "\r\n";
    if (piece.size() >= kPieceBytes) {
      ok = put(piece);
      piece.clear();
    }
  }
  if (ok && !piece.empty()) put(piece);
  return replaced;
}

std::string CLabelExportContext::FormatLabelFile(int sampleRate, std::size_t* replaced) const {
  std::string text;
  const std::size_t replacedLabels = FormatLines(sampleRate, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  if (replaced) *replaced = replacedLabels;
  return text;
}

bool CLabelExportContext::WriteLabelFile(const std::string& path, int sampleRate, std::size_t* replaced,
                                         std::optional<CRecordingAccess> recording) const {
  // Without a rate every time would read 0: no such file is written.
  if (sampleRate <= 0) return false;
  const WideUse::CSplitPath split(path);
  if (split.GetFileName().empty()) return false;
  const std::string folder = split.GetFolder().empty() ? "./" : split.GetFolder();
  // A missing folder is not made, as opening the file would not make it.
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return false;
  // A label file is an ordinary document of the user's, not a private file.
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  mode_t mode = exists ? (info.st_mode & 07777) : 0644;
  // Made as the save made the recording: the user's umask has its say.
  if (recording && !exists) mode &= ~Platform::CurrentUmask();
  // The earlier file's access, kept whole for a file exported elsewhere:
  // read by its name, which a link may hold (only a regular file's ACL is
  // read, anything else keeps its owner's rights alone).
  std::optional<WideUse::CFileAccess> earlier;
  if (exists && !recording) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) == 0 && S_ISREG(seen.st_mode)) {
      earlier = WideUse::AccessAt(path, seen);
    } else {
      earlier = WideUse::AccessOfMode(info);
      earlier->known = false;
    }
  }
  // The new file has the folder's group (a setgid folder's, not the
  // recording's) and the folder's default ACL until it is given its
  // access: it is the user's alone till then, for a descriptor opened
  // meanwhile would read on whatever follows.
  Platform::CReplacementFile file;
  Platform::CReplacementFile::Options options;
  options.prefix = "." + split.GetFileName() + ".";
  options.suffix = ".part";
  options.mode = (recording || earlier) ? (mode & S_IRWXU) : mode;
  if (!file.Create(path, options)) return false;
  if (g_madeHook) g_madeHook(file.Descriptor());
  if (earlier) {
    const WideUse::CReplacedAccess kept = WideUse::KeepReplacedAccess(file.Descriptor(), *earlier);
    if (kept.refused || kept.error != 0) return false;
  } else if (recording) {
    WideUse::CFileAccess access = recording->access;
    struct stat made {};
    if (!recording->groupKnown) {
      if (::fstat(file.Descriptor(), &made) != 0) return false;
      access.group = made.st_gid;
    }
    if (WideUse::GiveRecordingAccess(file.Descriptor(), access, ::geteuid(), mode).error != 0) return false;
  }
  bool written = true;
  const std::size_t replacedLabels = FormatLines(sampleRate, [&file, &written](std::string_view piece) {
    return written = file.Write(piece);
  });
  if (replaced) *replaced = replacedLabels;
  return written && file.Commit();
}
