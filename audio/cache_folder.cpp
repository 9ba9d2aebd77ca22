#include "audio/cache_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "foundation/paths.h"

namespace Wave {

bool ListOldCacheFiles(const std::string& folder, int maximum, std::vector<std::string>& out,
                       const std::string& pattern) {
  out.clear();
  if (folder.empty()) return false;
  struct Entry {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::string path;
  };
  std::vector<Entry> entries;
  for (std::string& path : WideUse::ListFiles(folder, pattern.empty() ? "*.*" : pattern)) {
    struct stat status {};
    // The entry's own time: a link is judged (and later deleted) as itself.
    if (::lstat(path.c_str(), &status) != 0) continue;
    entries.push_back({status.st_mtim.tv_sec, status.st_mtim.tv_nsec, std::move(path)});
  }
  const std::size_t keep = static_cast<std::size_t>(std::max(maximum, 0));
  if (entries.size() <= keep) return false;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return a.path < b.path;
  });
  const std::size_t excess = entries.size() - keep;
  for (std::size_t i = 0; i < excess; ++i) out.push_back(std::move(entries[i].path));
  return true;
}

bool DeleteOldCacheFiles(const std::string& folder, const std::string& pattern, int maximum) {
  std::vector<std::string> old;
  if (!ListOldCacheFiles(folder, maximum, old, pattern)) return false;
  for (const std::string& path : old) ::unlink(path.c_str());
  return true;
}

}  // namespace Wave
