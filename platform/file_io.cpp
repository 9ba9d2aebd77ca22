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

// A name taken again and again means the unique parts repeat; give up
// rather than loop for ever.
constexpr int kMaxCreateAttempts = 100000;

}  // namespace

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

bool CReplacementFile::Create(const std::string& target, const Options& options) {
  Abandon();
  failedStep_ = Step::kNone;
  errorNumber_ = 0;
  const std::size_t slash = target.rfind('/');
  if (target.empty() || slash == target.size() - 1) return Fail(Step::kCreate, EISDIR);
  folder_ = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
  target_ = target;
  syncFile_ = options.syncFile;
  syncFolder_ = options.syncFolder;
  expect_ = options.expect;
  device_ = options.device;
  inode_ = options.inode;
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    const std::string path =
        folder_ + options.prefix + (options.unique ? options.unique() : RandomDecimal()) + options.suffix;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return Fail(Step::kCreate, errno);
    }
    fd_ = fd;
    tempPath_ = path;
    if (options.mode && ::fchmod(fd_, *options.mode) != 0) {
      const int error = errno;
      Abandon();
      return Fail(Step::kCreate, error);
    }
    return true;
  }
  return Fail(Step::kCreate, EEXIST);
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
  tempPath_.clear();
  if (syncFolder_) {
    const int error = SyncFolder(folder_);
    if (error != 0) return Fail(Step::kSyncFolder, error);
  }
  return true;
}

int CReplacementFile::Rename() {
  const char* from = tempPath_.c_str();
  const char* to = target_.c_str();
  switch (expect_) {
    case Options::Expect::kAnything:
      return ::rename(from, to) == 0 ? 0 : errno;
    case Options::Expect::kNothing:
      if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
      if (errno != EINVAL && errno != ENOSYS) return errno;
      // Where the filesystem cannot rename so, a link is made as surely
      // never over anything; the new file's own name then goes.
      if (::link(from, to) != 0) return errno;
      ::unlink(from);
      return 0;
    case Options::Expect::kFile:
      break;
  }
  const auto isExpected = [this](const char* path) {
    struct stat info {};
    return ::lstat(path, &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
  };
  // Swapped in one step, then checked: whatever stood at the name meanwhile
  // is put back as it was, never replaced.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
    if (isExpected(from)) {
      ::unlink(from);
      return 0;
    }
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) {
      // What was there keeps our file's name, which is left to it.
      tempPath_.clear();
      return errno;
    }
    return ESTALE;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (!isExpected(to)) return ESTALE;
  return ::rename(from, to) == 0 ? 0 : errno;
}

void CReplacementFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

bool CReplacementFile::Fail(Step step, int error) {
  failedStep_ = step;
  errorNumber_ = error;
  errno = error;
  return false;
}

}  // namespace Platform
