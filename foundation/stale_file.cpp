#include "foundation/stale_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace WideUse {
namespace {

// Opens a regular file for locking only: no symlink, no blocking on a FIFO.
int OpenRegularForLock(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool TryExclusiveLock(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

bool IsFileLockHeld(const std::string& path) {
  const int fd = OpenRegularForLock(path);
  if (fd < 0) return false;
  const bool held = !TryExclusiveLock(fd);
  ::close(fd);
  return held;
}

bool RemoveIfStale(const std::string& path) {
  const int fd = OpenRegularForLock(path);
  if (fd < 0) return false;
  bool removed = false;
  if (TryExclusiveLock(fd)) {
    // The name may have been replaced since we opened it; remove it only
    // while it still names the file we hold.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      removed = ::unlink(path.c_str()) == 0;
    }
  }
  ::close(fd);
  return removed;
}

int RemoveStaleFiles(const std::string& folder,
                     const std::function<bool(const std::string& name)>& isOurs) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !isOurs(name)) continue;
    if (RemoveIfStale(prefix + name)) ++count;
  }
  ::closedir(dir);
  return count;
}

bool CFileInUse::Hold(const std::string& path) {
  Release();
  const int fd = OpenRegularForLock(path);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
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
