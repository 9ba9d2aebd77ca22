#include "foundation/stale_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "foundation/paths.h"
#include "platform/file_io.h"

namespace WideUse {
namespace {

// Opens a regular file (or, when allowed, a folder) for locking only: no
// symlink, no blocking on a FIFO.
int OpenForLock(const std::string& path, bool folderToo) {
  const int fd = Platform::RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || (folderToo && S_ISDIR(info.st_mode)))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Lock(int fd, int operation) {
  return Platform::RetryOnInterrupt([&] { return ::flock(fd, operation); }) == 0;
}

bool TryExclusiveLock(int fd) { return Lock(fd, LOCK_EX | LOCK_NB); }

}  // namespace

bool IsFileLockHeld(const std::string& path) {
  const int fd = OpenForLock(path, false);
  if (fd < 0) return false;
  const bool held = !TryExclusiveLock(fd);
  ::close(fd);
  return held;
}

namespace {

// The file `name` of the folder open on `folder`, removed when it is the
// user's own, no one holds it and it is old enough; every step relative to
// the folder, so the folder's path is never walked again.
bool RemoveIfStaleAt(int folder, const std::string& name, int minimumAgeSeconds) {
  const int fd = Platform::RetryOnInterrupt(
      [&] { return ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {};
  // Another user's file is never ours, whatever its name: root sweeping a
  // shared place must not delete another user's work.
  const bool own = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid();
  if (own && TryExclusiveLock(fd)) {
    // The name may have been replaced since we opened it; remove it only
    // while it still names the file we hold.
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      // Our files are renamed into place right after their last write, so
      // the modification time also dates a rename. A file's time may run a
      // tick ahead of the clock time() reads: no age asked, none compared.
      if (minimumAgeSeconds <= 0 || std::time(nullptr) - held.st_mtime >= minimumAgeSeconds) {
        removed = ::unlinkat(folder, name.c_str(), 0) == 0;
      }
    }
  }
  ::close(fd);
  return removed;
}

}  // namespace

bool RemoveIfStale(const std::string& path, int minimumAgeSeconds) {
  const CSplitPath split(path);
  const std::string folder = split.GetFolder().empty() ? "." : split.GetFolder();
  const int fd = Platform::RetryOnInterrupt([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return false;
  const bool removed = RemoveIfStaleAt(fd, split.GetFileName(), minimumAgeSeconds);
  ::close(fd);
  return removed;
}

int RemoveStaleFiles(const std::string& folder,
                     const std::function<bool(const std::string& name)>& isOurs, int minimumAgeSeconds) {
  const int fd = Platform::RetryOnInterrupt(
      [&] { return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  int count = 0;
  while (dir != nullptr) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !isOurs(name)) continue;
    if (RemoveIfStaleAt(fd, name, minimumAgeSeconds)) ++count;
  }
  if (dir != nullptr) ::closedir(dir);
  ::close(fd);
  return count;
}

int RemoveStaleFolders(const std::string& parent, const std::function<bool(const std::string& name)>& isOurs) {
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parentFd < 0) return 0;
  int count = 0;
  DIR* dir = nullptr;
  if (Lock(parentFd, LOCK_EX | LOCK_NB)) dir = ::fdopendir(::dup(parentFd));
  const std::string prefix = parent.back() == '/' ? parent : parent + "/";
  while (dir != nullptr) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !isOurs(name)) continue;
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A folder of another user is never ours, whatever its name: root
    // sweeping a shared place must not delete another user's work.
    struct stat info {};
    const bool own = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    if (own && TryExclusiveLock(fd)) {
      DeleteFolderTree(prefix + name, false);
      ++count;
    }
    ::close(fd);
  }
  if (dir != nullptr) ::closedir(dir);
  ::close(parentFd);
  return count;
}

bool CFileInUse::Hold(const std::string& path) { return HoldWith(path, LOCK_SH | LOCK_NB); }

// Sweeps are short: waiting for one is fine.
bool CFileInUse::HoldToCreate(const std::string& parent) { return HoldWith(parent, LOCK_SH); }

bool CFileInUse::HoldWith(const std::string& path, int operation) {
  Release();
  const int fd = OpenForLock(path, true);
  if (fd < 0) return false;
  if (!Lock(fd, operation)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void CFileInUse::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace WideUse
