/*
 * Prunes cache folders by a file count and a byte limit, carries a finished cache to a new name
 * and fingerprint, and picks a usable cache folder. The byte limit is one process-wide atomic, and
 * the overloads without maxBytes read it. ListOldCacheFiles orders files by modification time and
 * names the surplus. DeleteOldCacheFiles passes each of those to RemoveIfStale. ChooseCacheFolder
 * tests folders by making a probe file, and falls back to the temporary folder.
 */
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

#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "foundation/stale_file.h"
#include "foundation/temp_folder.h"
#include "platform/file_io.h"

namespace Wave {

namespace {

std::atomic<std::int64_t> g_maxBytes{kDefaultCacheFolderMaxBytes};

}  // namespace

void SetCacheFolderMaxBytes(std::int64_t bytes) {
  // Example: SetCacheFolderMaxBytes(0) or a negative value sets the limit back to 2 GiB.
  g_maxBytes.store(bytes < 1 ? kDefaultCacheFolderMaxBytes : bytes, std::memory_order_relaxed);
}

std::int64_t GetCacheFolderMaxBytes() { return g_maxBytes.load(std::memory_order_relaxed); }

namespace {

// Copies all of `source` into `target` from the start; false (errno set)
// when a read or write fails or comes back short.
bool CopyWholeFile(int source, int target) {
  struct stat status {};
  if (::fstat(source, &status) != 0) return false;
  const auto size = static_cast<std::int64_t>(status.st_size);
  loff_t in = 0, out = 0;
  // The kernel copies, or shares the blocks where the file system can.
  while (in < size) {
    // copy_file_range advances `in` and `out` itself. A failure other than EINTR, or a zero count,
    // falls through to the plain loop below, which resumes from the offsets already reached.
    const ssize_t copied = ::copy_file_range(source, &in, target, &out, static_cast<std::size_t>(size - in), 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;
  }
  std::vector<char> block(1 << 20);
  while (in < size) {
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(size - in, static_cast<std::int64_t>(block.size())));
    const Platform::IoResult read = Platform::PReadFully(source, block.data(), count, in);
    // A read shorter than asked fails the copy instead of leaving a shorter target.
    if (read.Failed() || read.count != count) return false;
    if (Platform::PWriteFully(target, block.data(), count, out).Failed()) return false;
    in += static_cast<loff_t>(count);
    out += static_cast<loff_t>(count);
  }
  return true;
}

}  // namespace

bool CarryCacheFile(const std::string& from, const std::string& to, bool keepOld, std::int64_t at,
                    std::uint64_t was, std::uint64_t now) {
  const int source = ::open(from.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (source < 0) return false;
  // Writes `value` as 8 little-endian bytes at offset `at` of the given descriptor.
  const auto field = [at](int fd, std::uint64_t value) {
    std::string bytes(8, '\0');
    WideUse::PutLe(bytes, 0, value, 8);
    return !Platform::PWriteFully(fd, bytes.data(), bytes.size(), at).Failed();
  };
  bool carried = false;
  std::string held(8, '\0');
  const Platform::IoResult read = Platform::PReadFully(source, held.data(), held.size(), at);
  // Unless the header holds `was`, nothing is written and the result stays false.
  if (!read.Failed() && read.count == held.size() && WideUse::GetLe(held, 0, 8) == was) {
    // The fingerprint is stamped in place before the rename. If the rename fails, `was` is written
    // back so the file still matches the name it keeps.
    if (!keepOld || from == to) {
      carried = field(source, now);
      if (carried && from != to && ::rename(from.c_str(), to.c_str()) != 0) {
        field(source, was);
        carried = false;
      }
    } else {
      // The copy is built in a replacement file next to `to` and committed only after the copy and
      // the new fingerprint both succeeded. The source keeps `was`.
      Platform::CReplacementFile copy;
      Platform::CReplacementFile::Options options;
      options.prefix = "." + WideUse::CSplitPath(to).GetFileName() + "~";
      options.syncFile = false;
      options.syncFolder = false;
      carried = copy.Create(to, options) && CopyWholeFile(source, copy.Descriptor()) &&
                field(copy.Descriptor(), now) && copy.Commit();
    }
  }
  ::close(source);
  return carried;
}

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
  // A negative maximum counts as 0, so every file is beyond the count.
  const std::size_t keep = static_cast<std::size_t>(std::max(maximum, 0));
  std::int64_t bytes = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bytes += entries[i].bytes;
    // Example: maximum 3, maxBytes 100, newest sizes 40, 40, 40, 10. The third brings the sum to
    // 120, so the third and fourth are listed although the count allows three. A held file's bytes
    // are still added.
    if ((i < keep && bytes <= maxBytes) || WideUse::IsFileLockHeld(entries[i].path)) continue;
    out.push_back(std::move(entries[i].path));
  }
  // The walk above ran newest first; the callers get oldest first.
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
  // EEXIST counts as usable: a file of that name is already there, and it is left alone.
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
    // When TMPDIR is set but stat fails, the stat error is reported instead of the folder test's
    // reason.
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
  // A fallback equal to `wanted` would only repeat the test that already failed.
  if (!fallback.empty() && fallback != WideUse::RemoveBackslash(wanted) && IsUsableCacheFolder(fallback, why))
    return WideUse::AddBackslash(fallback);
  return {};
}

}  // namespace Wave
