#include "document/label_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>

#include "document/riff_wave_helpers.h"
#include "document/user_names.h"
#include "foundation/paths.h"
#include "foundation/replaced_access.h"
#include "foundation/save_name.h"
#include "platform/file_io.h"
#include "wavefile/record_index.h"

namespace {

std::function<void(int)> g_madeHook;
std::function<void()> g_lookedHook;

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

void SetLabelFileLookedHook(std::function<void()> hook) { g_lookedHook = std::move(hook); }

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
                                         std::optional<CRecordingAccess> recording,
                                         CLabelWriteFailure* failure) const {
  CLabelWriteFailure local;
  CLabelWriteFailure& why = failure != nullptr ? *failure : local;
  why = {};
  const auto fail = [&why](CLabelWriteFailure::Kind kind, int error, std::string file = {}) {
    why.kind = kind;
    why.error = error;
    why.file = std::move(file);
    return false;
  };
  using Kind = CLabelWriteFailure::Kind;
  // Without a rate every time would read 0: no such file is written.
  if (sampleRate <= 0) return fail(Kind::kFailed, EINVAL);
  const std::string fileName = WideUse::CSplitPath(path).GetFileName();
  if (fileName.empty()) return fail(Kind::kFailed, EISDIR);
  // The folder is found once and held: a side label file goes into the
  // recording's own, and every step below works in it, never walking the
  // path again. A link is followed only as the kernel's link protection
  // would, and the file found is the only one ever written over.
  Platform::CHeldFolderPtr folder;
  std::string name;
  std::string target;
  if (recording && recording->folder) {
    folder = recording->folder;
    name = fileName;
    target = path;
  } else {
    const WideUse::CSaveName resolved = WideUse::ResolveSaveName(path);
    if (resolved.error == EACCES && !resolved.refusedLink.empty()) {
      why.owner = resolved.linkOwner;
      return fail(Kind::kLinkRefused, EACCES, resolved.refusedLink);
    }
    if (resolved.error != 0) return fail(Kind::kFailed, resolved.error, path);
    if (!resolved.folder) return fail(Kind::kFailed, EISDIR, path);
    folder = resolved.folder;
    name = resolved.name;
    target = resolved.throughLink ? resolved.target : path;
  }
  const int dir = folder->Descriptor();

  // What stands at the name is looked at before anything opens it for
  // writing: a FIFO or a device is never opened, so no reader is woken.
  Platform::CFd earlier;
  struct stat info {};
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) return fail(Kind::kNameChanged, ELOOP, target);
    if (!S_ISREG(info.st_mode)) {
      why.owner = info.st_uid;
      return fail(Kind::kNotRegular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, target);
    }
    if (g_lookedHook) g_lookedHook();
    // Held for writing: the kernel's own answer to whether the user may
    // write it, asked of the very file looked at.
    const int error = Platform::OpenLookedAt(dir, name, info, O_WRONLY | O_NOCTTY, earlier);
    if (error != 0) {
      why.owner = info.st_uid;
      if (error == EACCES || error == EPERM || error == EROFS) return fail(Kind::kNotWritable, error, target);
      return fail(error == ESTALE ? Kind::kNameChanged : Kind::kFailed, error, target);
    }
  } else if (errno != ENOENT) {
    return fail(Kind::kFailed, errno, target);
  }
  const bool exists = earlier.IsOpen();
  // Dated as its recording, when it is a side label file: 0 or the errno.
  const auto date = [&recording](int fd) {
    if (!recording || !recording->dated) return 0;
    const struct timespec times[2] = {*recording->dated, *recording->dated};
    return ::futimens(fd, times) == 0 ? 0 : errno;
  };
  std::size_t replacedLabels = 0;
  if (exists) {
    // Written in place where no twin can take its place: a side label file
    // holds what its recording holds, so a cut write is mended by the next
    // save; one with other names keeps them all, each reading the new
    // labels.
    const WideUse::CTwin twin = WideUse::CanMakeTwin(info);
    const bool inPlace = info.st_nlink > 1 || (recording && !twin.Made());
    if (!inPlace && !twin.Made()) {
      why.twin = twin;
      return fail(Kind::kNoTwin, twin.error, target);
    }
    if (inPlace) {
      std::int64_t at = 0;
      int error = 0;
      replacedLabels = FormatLines(sampleRate, [&](std::string_view piece) {
        const Platform::IoResult put = Platform::PWriteFully(earlier.Get(), piece.data(), piece.size(), at);
        at += static_cast<std::int64_t>(put.count);
        error = put.error;
        return !put.Failed();
      });
      if (replaced) *replaced = replacedLabels;
      if (error == 0 && ::ftruncate(earlier.Get(), at) != 0) error = errno;
      if (error == 0) error = date(earlier.Get());
      if (error == 0 && ::fsync(earlier.Get()) != 0) error = errno;
      if (error != 0) return fail(Kind::kFailed, error, target);
      return true;
    }
  }

  Platform::CReplacementFile::Options options;
  options.prefix = "." + name + ".";
  options.suffix = ".part";
  options.expect = exists ? Platform::CReplacementFile::Options::Expect::kFile
                          : Platform::CReplacementFile::Options::Expect::kNothing;
  options.device = info.st_dev;
  options.inode = info.st_ino;
  // A label file is an ordinary document of the user's, not a private
  // file: a new export takes 0644; a new side label file follows its
  // recording, made as the save made the recording, through the user's
  // umask. A file replaced takes the old one's access as its twin.
  mode_t mode = exists ? (info.st_mode & 07777) : 0644;
  if (recording && !exists) mode &= ~Platform::CurrentUmask();
  // The new file is the user's alone until it is given its access: a
  // descriptor opened meanwhile would read on whatever follows.
  options.mode = (recording || exists) ? (mode & S_IRWXU) : mode;
  Platform::CReplacementFile file;
  if (!file.Create(folder, name, options)) return fail(Kind::kFailed, errno, folder->Shown());
  if (g_madeHook) g_madeHook(file.Descriptor());
  if (recording && !exists) {
    WideUse::CFileAccess access = recording->access;
    struct stat made {};
    if (!recording->groupKnown) {
      if (::fstat(file.Descriptor(), &made) != 0) return fail(Kind::kFailed, errno, target);
      access.group = made.st_gid;
    }
    const int error = WideUse::GiveRecordingAccess(file.Descriptor(), access, ::geteuid(), mode).error;
    if (error != 0) return fail(Kind::kFailed, error, target);
  }
  bool written = true;
  replacedLabels = FormatLines(sampleRate, [&file, &written](std::string_view piece) {
    return written = file.Write(piece);
  });
  if (replaced) *replaced = replacedLabels;
  if (!written) return fail(Kind::kFailed, file.GetErrorNumber(), target);
  if (const int error = date(file.Descriptor()); error != 0) return fail(Kind::kFailed, error, target);
  if (exists) {
    why.twin = WideUse::MakeTwin(file.Descriptor(), earlier.Get());
    if (!why.twin.Made()) return fail(Kind::kNoTwin, why.twin.error, target);
  }
  if (file.Commit()) return true;
  const int error = file.GetErrorNumber();
  // A file displaced by the swap always comes with ESTALE.
  const bool changed = file.GetFailedStep() == Platform::CReplacementFile::Step::kRename &&
                       (error == ESTALE || error == EEXIST);
  why.displaced = file.GetDisplaced();
  why.nameHoldsNew = file.NameHoldsNewFile();
  if (error == EOPNOTSUPP) return fail(Kind::kNoSafeReplace, error, target);
  return fail(changed ? Kind::kNameChanged : Kind::kFailed, error, target);
}

std::string DescribeLabelWriteFailure(const CLabelWriteFailure& failure) {
  using Kind = CLabelWriteFailure::Kind;
  const auto owner = [](unsigned uid) { return DescribeOwner(uid); };
  switch (failure.kind) {
    case Kind::kNone:
      return "";
    case Kind::kNotWritable:
      return "\n" + failure.file + " は " + owner(failure.owner) +
             " のファイルで、あなたには書き込みが許されていないため、書き出しませんでした。ファイルは変更されていません。";
    case Kind::kNoTwin:
      return "\n" + failure.file + " は " + owner(failure.twin.owner) +
             " のファイルです。所有者、グループ、アクセス権と ACL が同じ新しいファイルで置き換えることができない"
             "ため、書き出しませんでした。ファイルは変更されていません。別の名前で書き出して下さい。";
    case Kind::kLinkRefused:
      return "\n" + failure.file + " は、他のユーザーも書き込めるフォルダーにある " + owner(failure.owner) +
             " のシンボリックリンクです。そのリンク先には書き出しませんでした。";
    case Kind::kNameChanged:
      if (failure.nameHoldsNew) {
        return "\n" + failure.file + " は、書き出しを始めた後に別のファイルに置き換えられました。"
               "ラベルファイルはこの名前に書き出しましたが、置き換えたファイルを元に戻せなかったため、そのファイルは " +
               failure.displaced + " にあります。";
      }
      if (!failure.displaced.empty()) {
        return "\n" + failure.file + " は、書き出しを始めた後に別のファイルやリンクに置き換えられたため、"
               "書き出しませんでした。その間に他のプログラムが置いたファイルが " + failure.displaced +
               " に残っています (削除していません)。";
      }
      return "\n" + failure.file + " は、書き出しを始めた後に別のファイルやリンクに置き換えられたため、"
             "書き出しませんでした。どのファイルにも書き込んでいません。";
    case Kind::kNotRegular:
      return "\n" + failure.file +
             " は通常のファイルではありません (フォルダー、名前付きパイプ、デバイスなど)。"
             "ラベルファイルとして書き出すことはできないため、開かずにそのまま残しました。別の名前で書き出して下さい。";
    case Kind::kNoSafeReplace:
      return "\n" + failure.file +
             " のあるボリュームは、ファイルを一度の操作で入れ替えることができず、このフォルダーには他のユーザーも"
             "書き込めるため、置き換えませんでした。ファイルは変更されていません。";
    case Kind::kFailed:
      break;
  }
  return "\n" + (failure.file.empty() ? std::string() : failure.file + ": ") +
         std::generic_category().message(failure.error != 0 ? failure.error : EIO);
}
