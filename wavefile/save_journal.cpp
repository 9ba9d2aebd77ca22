#include "wavefile/save_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "foundation/fnv_hash.h"
#include "foundation/paths.h"
#include "foundation/stale_file.h"
#include "platform/file_io.h"
#include "wavefile/save_failure.h"

namespace RiffWave {
namespace {

constexpr char kHeadMagic[] = "VADJRNL1";
constexpr char kTailMagic[] = "VADJEND1";
constexpr std::size_t kMagicLength = 8;
constexpr char kJournalSuffix[] = ".vadjournal";
constexpr char kPartSuffix[] = ".part";

[[noreturn]] void Fail(int error, const std::string& what) { throw CSaveFailure(error, what); }

std::string FolderOf(const std::string& path) {
  const std::string folder = WideUse::CSplitPath(path).GetFolder();
  return folder.empty() ? "./" : folder;
}

std::string HiddenStem(const std::string& target) {
  return "." + WideUse::CSplitPath(target).GetFileName().substr(0, kMaxNameInHiddenFile) + ".";
}

using WideUse::Fnv1a;

void PutUInt64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Reads little-endian values off the front of a byte string.
class CReader {
 public:
  explicit CReader(const std::string& bytes) : bytes_(bytes) {}
  bool UInt64(std::uint64_t& value) {
    if (bytes_.size() - at_ < 8) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += 8;
    return true;
  }
  bool Bytes(std::uint64_t count, std::string& out) {
    if (bytes_.size() - at_ < count) return false;
    out.assign(bytes_, at_, count);
    at_ += count;
    return true;
  }
  std::size_t Offset() const { return at_; }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

struct CJournalContents {
  std::string targetName;
  WideUse::CFileIdentity identity;
  std::int64_t oldLength = 0;
  std::vector<WideUse::CByteRange> ranges;
  std::vector<std::string> originals;
};

std::string Serialize(const CJournalContents& contents) {
  std::string out(kHeadMagic, kMagicLength);
  PutUInt64(out, contents.targetName.size());
  out += contents.targetName;
  PutUInt64(out, static_cast<std::uint64_t>(contents.identity.device));
  PutUInt64(out, static_cast<std::uint64_t>(contents.identity.inode));
  PutUInt64(out, static_cast<std::uint64_t>(contents.oldLength));
  PutUInt64(out, contents.ranges.size());
  for (std::size_t i = 0; i < contents.ranges.size(); ++i) {
    PutUInt64(out, static_cast<std::uint64_t>(contents.ranges[i].offset));
    PutUInt64(out, static_cast<std::uint64_t>(contents.ranges[i].length));
    out += contents.originals[i];
  }
  PutUInt64(out, Fnv1a(out));
  out.append(kTailMagic, kMagicLength);
  return out;
}

// Nothing unless every byte is there and the hash holds: a journal torn by a
// crash while it was written is no journal.
std::optional<CJournalContents> Parse(const std::string& bytes) {
  if (bytes.size() < 2 * kMagicLength + 8 || bytes.compare(0, kMagicLength, kHeadMagic, kMagicLength) != 0 ||
      bytes.compare(bytes.size() - kMagicLength, kMagicLength, kTailMagic, kMagicLength) != 0) {
    return std::nullopt;
  }
  const std::string body = bytes.substr(0, bytes.size() - kMagicLength - 8);
  std::string tail = bytes.substr(body.size(), 8);
  CReader hashReader(tail);
  std::uint64_t hash = 0;
  if (!hashReader.UInt64(hash) || hash != Fnv1a(body)) return std::nullopt;

  CReader in(body);
  std::string magic;
  CJournalContents contents;
  std::uint64_t nameLength = 0, device = 0, inode = 0, oldLength = 0, count = 0;
  if (!in.Bytes(kMagicLength, magic) || !in.UInt64(nameLength) || !in.Bytes(nameLength, contents.targetName) ||
      !in.UInt64(device) || !in.UInt64(inode) || !in.UInt64(oldLength) || !in.UInt64(count)) {
    return std::nullopt;
  }
  contents.identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode), true};
  contents.oldLength = static_cast<std::int64_t>(oldLength);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t offset = 0, length = 0;
    std::string original;
    if (!in.UInt64(offset) || !in.UInt64(length) || !in.Bytes(length, original)) return std::nullopt;
    contents.ranges.push_back({static_cast<std::int64_t>(offset), static_cast<std::int64_t>(length)});
    contents.originals.push_back(std::move(original));
  }
  if (in.Offset() != body.size() || contents.oldLength < 0) return std::nullopt;
  return contents;
}

// The whole journal; false when a read fails, since a journal cut short by
// a read error must not pass for one cut short by a crash.
bool ReadWhole(int fd, std::string& bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  const Platform::IoResult got = Platform::PReadFully(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(got.count);
  return !got.Failed();
}

bool WriteWhole(int fd, const std::string& bytes, std::int64_t offset) {
  return !Platform::PWriteFully(fd, bytes.data(), bytes.size(), offset).Failed();
}

// Writes the original bytes back and cuts the file to its old length, then
// commits it: the target is the old file, whatever part of the save had
// reached it. 0, or the errno of the failure.
// `modifiedNs`, when not negative, becomes the target's modification time
// again, so that a rolled-back file is, to its readers, the old one.
int Restore(const std::string& target, const CJournalContents& contents, std::int64_t modifiedNs = -1) {
  const int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  std::string now;
  for (std::size_t i = 0; i < contents.ranges.size() && error == 0; ++i) {
    const std::string& original = contents.originals[i];
    // Only what the save changed is written back: a save stopped by a limit
    // on the file's size never reached the bytes beyond it, and a writer
    // under that limit could not write them either.
    now.resize(original.size());
    const ssize_t got = ::pread(fd, now.data(), now.size(), static_cast<off_t>(contents.ranges[i].offset));
    if (got == static_cast<ssize_t>(now.size()) && now == original) continue;
    if (!WriteWhole(fd, original, contents.ranges[i].offset)) error = errno;
  }
  if (error == 0 && ::ftruncate(fd, static_cast<off_t>(contents.oldLength)) != 0) error = errno;
  if (error == 0 && modifiedNs >= 0) {
    constexpr std::int64_t kNs = 1000000000;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modifiedNs / kNs), static_cast<long>(modifiedNs % kNs)}};
    if (::futimens(fd, times) != 0) error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  return error;
}

bool IsSameFile(const std::string& target, const WideUse::CFileIdentity& identity) {
  struct stat info {};
  return ::stat(target.c_str(), &info) == 0 && info.st_dev == identity.device && info.st_ino == identity.inode;
}

// Removes a journal we hold locked, and commits its folder.
int RemoveJournal(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  return Platform::SyncFolder(FolderOf(path));
}

// Acts on the journal at `path` for the file at `target`. A journal under
// the target's own name is rolled back when it is the target's, else
// removed. One found under another name (`byIdentity`: the name a hard link
// or a moved file had when it was saved) is the target's only when it
// records the target's identity; any other is left to its own file.
JournalRecovery SettleJournal(const std::string& path, const std::string& target, bool byIdentity) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A symlink there is none of ours: every journal is made with O_NOFOLLOW.
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? JournalRecovery::kNone : JournalRecovery::kFailed;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return JournalRecovery::kFailed;
  }
  // Nor is a folder or anything else but a file: it holds nothing to roll
  // back, and only keeps a save from journaling in place.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return JournalRecovery::kNone;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return byIdentity ? JournalRecovery::kNone : JournalRecovery::kBusy;
  }
  JournalRecovery result = JournalRecovery::kDiscarded;
  std::string bytes;
  const bool read = ReadWhole(fd, bytes);
  const std::optional<CJournalContents> contents = read ? Parse(bytes) : std::nullopt;
  if (byIdentity) {
    result = contents && IsSameFile(target, contents->identity)
                 ? (Restore(target, *contents) == 0 ? JournalRecovery::kRolledBack : JournalRecovery::kFailed)
                 : JournalRecovery::kNone;
  } else if (!read) {
    result = JournalRecovery::kFailed;
  } else if (contents && contents->targetName != WideUse::CSplitPath(target).GetFileName()) {
    // A longer name cut to the same stem: that file's journal, not ours.
    result = JournalRecovery::kNone;
  } else if (contents && IsSameFile(target, contents->identity)) {
    result = Restore(target, *contents) == 0 ? JournalRecovery::kRolledBack : JournalRecovery::kFailed;
  }
  // A journal of a file since replaced by another is of no use any more.
  if (result == JournalRecovery::kRolledBack || result == JournalRecovery::kDiscarded) {
    if (RemoveJournal(path) != 0) result = JournalRecovery::kFailed;
  }
  ::close(fd);
  return result;
}

JournalRecovery RecoverJournal(const std::string& target) {
  return SettleJournal(GetSaveJournalPath(target), target, false);
}

// The journals of the other names of `target` in its folder: a save cut
// short under one name is rolled back when the file is opened under
// another (moved, or a second hard link).
JournalRecovery RecoverJournalOfOtherName(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string own = WideUse::CSplitPath(GetSaveJournalPath(target)).GetFileName();
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    const std::size_t suffix = std::strlen(kJournalSuffix);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > suffix + 1 && name[0] == '.' && name != own &&
          name.compare(name.size() - suffix, suffix, kJournalSuffix) == 0) {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    const JournalRecovery result = SettleJournal(WideUse::AddBackslash(folder) + name, target, true);
    if (result != JournalRecovery::kNone) return result;
  }
  return JournalRecovery::kNone;
}

}  // namespace

std::string ResolveSaveTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string GetSaveJournalPath(const std::string& target) {
  return WideUse::CSplitPath(target).GetFolder() + HiddenStem(target) + (kJournalSuffix + 1);
}

bool IsPartialSaveName(const std::string& name, const std::string& targetName) {
  const std::string stem = HiddenStem(targetName);
  const std::size_t suffix = std::strlen(kPartSuffix);
  if (name.size() <= stem.size() + suffix || name.compare(0, stem.size(), stem) != 0 ||
      name.compare(name.size() - suffix, suffix, kPartSuffix) != 0) {
    return false;
  }
  std::string number = name.substr(stem.size(), name.size() - stem.size() - suffix);
  if (!number.empty() && number[0] == '-') number.erase(0, 1);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int RemoveInterruptedReplacements(const std::string& path) {
  const std::string targetName = WideUse::CSplitPath(path).GetFileName();
  return WideUse::RemoveStaleFiles(FolderOf(path),
                                   [&targetName](const std::string& name) { return IsPartialSaveName(name, targetName); });
}

int RemoveAbandonedRecordingParts(const std::string& folder) {
  return WideUse::RemoveStaleFiles(
      folder.empty() ? "./" : folder,
      [](const std::string& name) {
        if (name.empty() || name[0] != '.') return false;
        // ".<name>.wav." then the number and ".part": the stem is that of
        // the name the part would take.
        const std::size_t stem = WideUse::MakeLowerString(name).rfind(".wav.");
        return stem != std::string::npos &&
               IsPartialSaveName(name, name.substr(1, stem + std::strlen(".wav") - 1));
      },
      kFreshPartSeconds);
}

JournalRecovery RecoverInterruptedSaveLocked(const std::string& target) {
  JournalRecovery result = RecoverJournal(target);
  if (result == JournalRecovery::kNone) result = RecoverJournalOfOtherName(target);
  // Partial files are only looked at once no journal stands in the way.
  if (result != JournalRecovery::kBusy && result != JournalRecovery::kFailed) RemoveInterruptedReplacements(target);
  RemoveAbandonedRecordingParts(FolderOf(target));
  return result;
}

JournalRecovery RecoverInterruptedSave(const std::string& path) {
  const std::string target = ResolveSaveTarget(path);
  // Under the target's lock, so that no save of ours is under way: every
  // save holds it from before its partial file exists until it is done.
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return JournalRecovery::kNone;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return JournalRecovery::kBusy;
  }
  const JournalRecovery result = RecoverInterruptedSaveLocked(target);
  ::close(fd);
  return result;
}

CSaveJournal::CSaveJournal(const std::string& target, WideUse::CFileStream& stream,
                           const std::vector<WideUse::CByteRange>& ranges)
    : target_(target), path_(GetSaveJournalPath(target)), folder_(FolderOf(target)), ranges_(ranges) {
  oldLength_ = stream.GetSize();
  const WideUse::CFileVersion version = stream.GetVersion();
  oldModifiedNs_ = version.size >= 0 ? version.modifiedNs : -1;
  CJournalContents contents;
  contents.targetName = WideUse::CSplitPath(target).GetFileName();
  contents.identity = stream.GetIdentity();
  contents.oldLength = oldLength_;
  contents.ranges = ranges;
  for (const WideUse::CByteRange& range : ranges) {
    if (range.offset < 0 || range.length < 0 || range.End() > oldLength_) Fail(EINVAL, "range outside " + target);
    std::string original(static_cast<std::size_t>(range.length), '\0');
    stream.SetPosition(range.offset);
    if (stream.Read(original.data(), original.size()) != original.size()) {
      Fail(stream.HasFailed() ? stream.GetErrorNumber() : ENODATA, "cannot read " + target);
    }
    contents.originals.push_back(std::move(original));
  }
  const std::string bytes = Serialize(contents);

  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) Fail(errno, "cannot create " + path_);
  // Held for as long as this object lives: a journal nobody holds is one
  // whose save ended without finishing.
  int error = ::flock(fd_, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  if (error == 0 && !WriteWhole(fd_, bytes, 0)) error = errno;
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (error == 0) error = Platform::SyncFolder(folder_);
  if (error != 0) {
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    Fail(error, "cannot write " + path_);
  }
}

CSaveJournal::~CSaveJournal() {
  if (fd_ >= 0) ::close(fd_);
}

bool CSaveJournal::Covers(std::int64_t offset, std::size_t count) const {
  std::int64_t from = offset;
  const std::int64_t to = std::min<std::int64_t>(offset + static_cast<std::int64_t>(count), oldLength_);
  for (const WideUse::CByteRange& range : ranges_) {
    if (from >= to) break;
    if (range.End() <= from) continue;
    if (range.offset > from) return false;
    from = range.End();
  }
  return from >= to;
}

void CSaveJournal::Finish() {
  if (fd_ < 0) return;
  const int error = RemoveJournal(path_);
  if (error != 0) Fail(error, "cannot remove " + path_);
  ::close(fd_);
  fd_ = -1;
}

void CSaveJournal::RollBack() {
  if (fd_ < 0) return;
  std::string bytes;
  const std::optional<CJournalContents> contents = ReadWhole(fd_, bytes) ? Parse(bytes) : std::nullopt;
  if (!contents) Fail(EIO, "cannot read " + path_);
  const int error = Restore(target_, *contents, oldModifiedNs_);
  if (error != 0) Fail(error, "cannot restore " + target_);
  Finish();
}

}  // namespace RiffWave
