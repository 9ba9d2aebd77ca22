#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <utility>

namespace Platform {

namespace {

// One call may move at most this much (more is implementation-defined).
constexpr std::size_t kMaxChunk = SSIZE_MAX;

// The loop every whole transfer shares: `step(done, want)` moves up to
// `want` bytes at `done` and answers as read/write do.
template <typename Step>
IoResult Transfer(std::size_t count, bool zeroIsEnd, Step step) {
  IoResult result;
  while (result.count < count) {
    const ssize_t n = step(result.count, std::min(count - result.count, kMaxChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      break;
    }
    if (n == 0) {
      if (!zeroIsEnd) result.error = errno = EIO;
      break;
    }
    result.count += static_cast<std::size_t>(n);
  }
  return result;
}

std::string RandomDecimal() {
  thread_local std::mt19937 generator{std::random_device{}()};
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(now ^ generator())));
}

std::function<void(RenameStage)> g_renameStageHook;

void AtStage(RenameStage stage) {
  if (g_renameStageHook) g_renameStageHook(stage);
}

// A name taken again and again means the unique parts repeat; give up
// rather than loop for ever.
constexpr int kMaxCreateAttempts = 100000;

}  // namespace

void SetRenameStageHook(std::function<void(RenameStage)> hook) { g_renameStageHook = std::move(hook); }

IoResult ReadFully(int fd, void* destination, std::size_t count) {
  auto* out = static_cast<char*>(destination);
  return Transfer(count, true, [&](std::size_t done, std::size_t want) { return ::read(fd, out + done, want); });
}

IoResult PReadFully(int fd, void* destination, std::size_t count, std::int64_t offset) {
  auto* out = static_cast<char*>(destination);
  return Transfer(count, true, [&](std::size_t done, std::size_t want) {
    return ::pread(fd, out + done, want, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
  });
}

IoResult WriteFully(int fd, const void* data, std::size_t count) {
  const auto* in = static_cast<const char*>(data);
  return Transfer(count, false, [&](std::size_t done, std::size_t want) { return ::write(fd, in + done, want); });
}

IoResult PWriteFully(int fd, const void* data, std::size_t count, std::int64_t offset) {
  const auto* in = static_cast<const char*>(data);
  return Transfer(count, false, [&](std::size_t done, std::size_t want) {
    return ::pwrite(fd, in + done, want, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
  });
}

bool ReadToEnd(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const IoResult got = ReadFully(fd, buffer, sizeof buffer);
    bytes.append(buffer, got.count);
    if (got.Failed()) return false;
    if (got.count < sizeof buffer) return true;
  }
}

int ReadWholeFile(const std::string& path, std::string& bytes) {
  const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return errno;
  struct stat info {};
  int error = 0;
  std::string data;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EISDIR;
  } else {
    data.reserve(static_cast<std::size_t>(info.st_size));
    if (!ReadToEnd(fd, data)) error = errno;
  }
  ::close(fd);
  if (error == 0) bytes = std::move(data);
  return error;
}

int SyncFolder(const std::string& folder) {
  const int fd = RetryOnInterrupt([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

void CFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int OpenLookedAt(int folder, const std::string& name, const struct stat& seen, int flags, CFd& out) {
  const auto same = [&seen](int fd) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino;
  };
  CFd looked(RetryOnInterrupt([&] { return ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
  if (!looked.IsOpen()) return errno == ENOENT ? ESTALE : errno;
  if (!same(looked.Get())) return ESTALE;
  const std::string again = "/proc/self/fd/" + std::to_string(looked.Get());
  CFd opened(RetryOnInterrupt([&] { return ::open(again.c_str(), flags | O_CLOEXEC); }));
  if (!opened.IsOpen() && errno == ENOENT) {
    // Without /proc: opened by name, never through a link nor blocking on
    // a FIFO, and compared after.
    opened.Reset(RetryOnInterrupt(
        [&] { return ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  }
  if (!opened.IsOpen()) return errno == ELOOP ? ESTALE : errno;
  if (!same(opened.Get())) return ESTALE;
  out.Reset(opened.Release());
  return 0;
}

CHeldFolder::CHeldFolder(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {
  prefix_ = "/proc/self/fd/" + std::to_string(fd_) + "/";
  struct stat held {}, through {};
  // Without /proc (a bare chroot) the folder is named as the user named it.
  if (::fstat(fd_, &held) != 0 || ::stat(prefix_.c_str(), &through) != 0 || held.st_dev != through.st_dev ||
      held.st_ino != through.st_ino) {
    prefix_ = shown_;
  }
}

CHeldFolder::~CHeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<const CHeldFolder> CHeldFolder::Open(const std::string& folder) {
  const std::string named = folder.empty() ? "." : folder;
  const int fd = RetryOnInterrupt([&] { return ::open(named.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return nullptr;
  std::string shown = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  return std::make_shared<const CHeldFolder>(fd, std::move(shown));
}

std::shared_ptr<const CHeldFolder> CHeldFolder::ShownAs(std::string shown) const {
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::make_shared<const CHeldFolder>(fd, std::move(shown));
}

std::string CHeldFolder::Show(const std::string& text) const {
  if (prefix_ == shown_) return text;
  std::string told;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(prefix_, from)) != std::string::npos; from = at + prefix_.size()) {
    told.append(text, from, at - from);
    told += shown_;
  }
  return told.append(text, from, std::string::npos);
}

int CHeldFolder::Sync() const {
  if (::fsync(fd_) == 0) return 0;
  if (errno == EINVAL) return 0;
  if (errno != EBADF) return errno;
  // Held for lookups only (O_PATH): synced through a descriptor that can be.
  return SyncFolder(prefix_.empty() ? "." : prefix_);
}

namespace {

// The volume has no such rename flag (FUSE volumes, some shares: EINVAL).
bool NoRenameFlag(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
// The volume makes no second name for a file (exFAT, FAT: EPERM).
bool NoHardLinks(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

bool CReplacementFile::Create(const std::string& target, const Options& options) {
  Abandon();
  failedStep_ = Step::kNone;
  errorNumber_ = 0;
  const std::size_t slash = target.rfind('/');
  if (target.empty() || slash == target.size() - 1) return Fail(Step::kCreate, EISDIR);
  const std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
  CHeldFolderPtr held = CHeldFolder::Open(folder);
  if (!held) return Fail(Step::kCreate, errno);
  return Create(held, slash == std::string::npos ? target : target.substr(slash + 1), options);
}

bool CReplacementFile::Create(const CHeldFolderPtr& folder, const std::string& name, const Options& options) {
  Abandon();
  failedStep_ = Step::kNone;
  errorNumber_ = 0;
  displaced_.clear();
  nameHoldsNew_ = false;
  if (!folder) return Fail(Step::kCreate, EBADF);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return Fail(Step::kCreate, EISDIR);
  }
  folder_ = folder;
  name_ = name;
  syncFile_ = options.syncFile;
  syncFolder_ = options.syncFolder;
  expect_ = options.expect;
  device_ = options.device;
  inode_ = options.inode;
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    const std::string temp = options.prefix + (options.unique ? options.unique() : RandomDecimal()) + options.suffix;
    const int fd =
        ::openat(folder_->Descriptor(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return Fail(Step::kCreate, errno);
    }
    fd_ = fd;
    tempName_ = temp;
    tempPath_ = folder_->Path(temp);
    struct stat made {};
    if (::fstat(fd_, &made) != 0) {
      const int error = errno;
      // Nothing shows which file is ours: none is removed.
      ::close(fd_);
      fd_ = -1;
      tempName_.clear();
      return Fail(Step::kCreate, error);
    }
    madeDevice_ = made.st_dev;
    madeInode_ = made.st_ino;
    madeOwner_ = made.st_uid;
    if (options.mode && ::fchmod(fd_, *options.mode) != 0) {
      const int error = errno;
      Abandon();
      return Fail(Step::kCreate, error);
    }
    return true;
  }
  return Fail(Step::kCreate, EEXIST);
}

std::string CReplacementFile::GetFolder() const {
  if (!folder_ || folder_->Shown().empty()) return "./";
  return folder_->Shown();
}

bool CReplacementFile::Write(std::string_view bytes) {
  if (fd_ < 0) return Fail(Step::kCreate, EBADF);
  const IoResult put = WriteFully(fd_, bytes.data(), bytes.size());
  return !put.Failed() || Fail(Step::kWrite, put.error);
}

bool CReplacementFile::Commit() {
  if (fd_ < 0) return Fail(Step::kCreate, EBADF);
  if (syncFile_ && ::fsync(fd_) != 0) {
    const int error = errno;
    Abandon();
    return Fail(Step::kSyncFile, error);
  }
  NoteOwner();
  // Linux releases the descriptor even when close reports EINTR.
  const bool closed = ::close(fd_) == 0 || errno == EINTR;
  const int closeError = errno;
  fd_ = -1;
  if (!closed) {
    Abandon();
    return Fail(Step::kClose, closeError);
  }
  if (const int error = Rename(); error != 0) {
    Abandon();
    return Fail(Step::kRename, error);
  }
  tempName_.clear();
  tempPath_.clear();
  if (syncFolder_) {
    const int error = folder_->Sync();
    if (error != 0) return Fail(Step::kSyncFolder, error);
  }
  return true;
}

bool CReplacementFile::Holds(const std::string& name, dev_t device, ino_t inode, std::optional<uid_t> owner) const {
  struct stat info {};
  return ::fstatat(folder_->Descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device &&
         info.st_ino == inode && (!owner || info.st_uid == *owner);
}

bool CReplacementFile::HoldsMade(const std::string& name) const {
  return Holds(name, madeDevice_, madeInode_, madeOwner_);
}

void CReplacementFile::NoteOwner() {
  // A twin takes another owner than its maker's.
  struct stat info {};
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0) madeOwner_ = info.st_uid;
}

void CReplacementFile::RemoveIfMade(const std::string& name) {
  // Checked just before: a file another program renamed onto the name is
  // never ours to remove.
  if (HoldsMade(name)) ::unlinkat(folder_->Descriptor(), name.c_str(), 0);
}

int CReplacementFile::Rename() {
  switch (expect_) {
    case Options::Expect::kAnything: {
      const int fd = folder_->Descriptor();
      return ::renameat(fd, tempName_.c_str(), fd, name_.c_str()) == 0 ? 0 : errno;
    }
    case Options::Expect::kNothing: return TakeFreeName();
    case Options::Expect::kFile: return TakeFoundFilesName();
  }
  return EINVAL;
}

int CReplacementFile::TakeFreeName() {
  const int fd = folder_->Descriptor();
  const char* from = tempName_.c_str();
  const char* to = name_.c_str();
  if (::renameat2(fd, from, fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (!NoRenameFlag(errno)) return errno;
  // A second name made by a link is as surely never over anything.
  if (::linkat(fd, from, fd, to, 0) == 0) {
    RemoveIfMade(tempName_);
    return 0;
  }
  if (!NoHardLinks(errno)) return errno;
  // Neither (exFAT, FAT through FUSE, some shares): the name is claimed by
  // an empty file made exclusively, and the new file renamed over that
  // claim. Whatever stood at the name stops the claim; only what another
  // program put there after removing the claim could go, and that took a
  // name this save already held. A crash between the two leaves the empty
  // claim, never a part of the recording.
  const int claim = ::openat(fd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (claim < 0) return errno;
  struct stat claimed {};
  const bool known = ::fstat(claim, &claimed) == 0;
  ::close(claim);
  if (!known) return EIO;
  if (!Holds(name_, claimed.st_dev, claimed.st_ino)) return ESTALE;
  AtStage(RenameStage::kChecked);
  if (::renameat(fd, from, fd, to) == 0) return 0;
  const int error = errno;
  if (Holds(name_, claimed.st_dev, claimed.st_ino)) ::unlinkat(fd, to, 0);
  return error;
}

int CReplacementFile::TakeFoundFilesName() {
  const int fd = folder_->Descriptor();
  const char* from = tempName_.c_str();
  const char* to = name_.c_str();
  // Swapped in one step, then checked: whatever stood at the name meanwhile
  // is put back as it was, never replaced.
  if (::renameat2(fd, from, fd, to, RENAME_EXCHANGE) == 0) {
    AtStage(RenameStage::kSwapped);
    struct stat out {};
    if (::fstatat(fd, from, &out, AT_SYMLINK_NOFOLLOW) != 0) {
      // Another program moved what stood at the name off the part name
      // already: the name holds the new file, nothing of ours is left.
      const int error = errno;
      tempName_.clear();
      return error == ENOENT ? 0 : error;
    }
    if (out.st_dev == device_ && out.st_ino == inode_) {
      // The file found, looked at just now, is what the save replaces.
      ::unlinkat(fd, from, 0);
      tempName_.clear();
      return 0;
    }
    if (::renameat2(fd, from, fd, to, RENAME_EXCHANGE) != 0) {
      // What stood at the name keeps the part name, and is told there.
      nameHoldsNew_ = true;
      displaced_ = folder_->Show(tempPath_);
      tempName_.clear();
      return ESTALE;
    }
    // Put back; the part name holds the new file unless yet another
    // program renamed something onto it, which stays and is told.
    if (!HoldsMade(tempName_)) {
      displaced_ = folder_->Show(tempPath_);
      tempName_.clear();
    }
    return ESTALE;
  }
  if (!NoRenameFlag(errno)) return errno;
  // The volume cannot swap (FUSE volumes, shares): the name is checked,
  // then renamed over. That is safe only where no other user can put
  // anything at the name between the two: a folder that only the saver may
  // write, as a card mounted for one user gives every file and folder to
  // that user.
  struct stat folder {};
  if (::fstat(fd, &folder) != 0) return errno;
  if (folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EOPNOTSUPP;
  if (!Holds(name_, device_, inode_)) return ESTALE;
  AtStage(RenameStage::kChecked);
  return ::renameat(fd, from, fd, to) == 0 ? 0 : errno;
}

void CReplacementFile::Abandon() {
  NoteOwner();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempName_.empty()) RemoveIfMade(tempName_);
  tempName_.clear();
  tempPath_.clear();
}

bool CReplacementFile::Fail(Step step, int error) {
  failedStep_ = step;
  errorNumber_ = error;
  errno = error;
  return false;
}

}  // namespace Platform
