#include "audio/cache_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/paths.h"
#include "foundation/stale_file.h"

namespace Wave {

namespace {

std::atomic<std::int64_t> g_maxBytes{kDefaultCacheFolderMaxBytes};

}  // namespace

void SetCacheFolderMaxBytes(std::int64_t bytes) {
  g_maxBytes.store(bytes < 1 ? kDefaultCacheFolderMaxBytes : bytes, std::memory_order_relaxed);
}

std::int64_t GetCacheFolderMaxBytes() { return g_maxBytes.load(std::memory_order_relaxed); }

bool ListOldCacheFiles(const std::string& folder, int maximum, std::vector<std::string>& out,
                       const std::string& pattern, std::int64_t maxBytes) {
  out.clear();
  if (folder.empty()) return false;
  struct Entry {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::int64_t bytes;
    std::string path;
  };
  std::vector<Entry> entries;
  for (std::string& path : WideUse::ListFiles(folder, pattern.empty() ? "*.*" : pattern)) {
    struct stat status {};
    // The entry's own time: a link is judged (and later deleted) as itself.
    if (::lstat(path.c_str(), &status) != 0) continue;
    entries.push_back({status.st_mtim.tv_sec, status.st_mtim.tv_nsec, static_cast<std::int64_t>(status.st_size),
                       std::move(path)});
  }
  // Newest first.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds > b.nanoseconds;
    return a.path > b.path;
  });
  const std::size_t keep = static_cast<std::size_t>(std::max(maximum, 0));
  std::int64_t bytes = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bytes += entries[i].bytes;
    if ((i < keep && bytes <= maxBytes) || WideUse::IsFileLockHeld(entries[i].path)) continue;
    out.push_back(std::move(entries[i].path));
  }
  std::reverse(out.begin(), out.end());
  return !out.empty();
}

bool ListOldCacheFiles(const std::string& folder, int maximum, std::vector<std::string>& out,
                       const std::string& pattern) {
  return ListOldCacheFiles(folder, maximum, out, pattern, GetCacheFolderMaxBytes());
}

bool DeleteOldCacheFiles(const std::string& folder, const std::string& pattern, int maximum,
                         std::int64_t maxBytes) {
  std::vector<std::string> old;
  if (!ListOldCacheFiles(folder, maximum, old, pattern, maxBytes)) return false;
  // A file taken since the listing stays: the check and the deletion are
  // one step under an exclusive lock.
  for (const std::string& path : old) WideUse::RemoveIfStale(path);
  return true;
}

bool DeleteOldCacheFiles(const std::string& folder, const std::string& pattern, int maximum) {
  return DeleteOldCacheFiles(folder, pattern, maximum, GetCacheFolderMaxBytes());
}

bool IsUsableCacheFolder(const std::string& folder, std::string& why) {
  why.clear();
  if (folder.empty()) {
    why = "no folder";
    return false;
  }
  if (!WideUse::CreateFolder(folder)) {
    why = std::strerror(errno);
    return false;
  }
  // Permissions alone do not tell (a read-only mount, a full quota), so a
  // file is made and removed again.
  const std::string probe = WideUse::AddBackslash(folder) + ".probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST) {
    why = std::strerror(errno);
    return false;
  }
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
  return true;
}

std::string ChooseCacheFolder(const std::string& wanted, const std::string& fallbackName, std::string& problem) {
  problem.clear();
  std::string why;
  if (IsUsableCacheFolder(wanted, why)) return WideUse::AddBackslash(wanted);
  if (wanted.empty()) {
    // No folder was known: the private temporary folder could not be made
    // where TMPDIR points.
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat status {};
    const bool folder = tmpdir != nullptr && ::stat(tmpdir, &status) == 0 && S_ISDIR(status.st_mode);
    problem = std::string("TMPDIR=") + (tmpdir != nullptr ? tmpdir : "") + ": " +
              (tmpdir == nullptr || folder ? why : std::strerror(errno));
  } else {
    problem = wanted + ": " + why;
  }
  std::string temp = WideUse::GetTempFolder();
  // TMPDIR may name a folder that is gone: the system's own then serves.
  if (temp.empty()) temp = WideUse::MakePrivateFolder("/tmp/VAD-" + std::to_string(::geteuid()));
  const std::string fallback = temp.empty() ? std::string() : temp + fallbackName;
  if (!fallback.empty() && fallback != WideUse::RemoveBackslash(wanted) && IsUsableCacheFolder(fallback, why))
    return WideUse::AddBackslash(fallback);
  return {};
}

}  // namespace Wave
