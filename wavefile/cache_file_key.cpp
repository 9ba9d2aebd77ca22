#include "wavefile/cache_file_key.h"

#include <sys/stat.h>

#include <cstdint>

#include "foundation/paths.h"

namespace WideUse {

std::string GetCacheFileKey(const std::string& path) {
  if (path.empty()) return {};
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return std::to_string(static_cast<std::int64_t>(status.st_mtime)) + "." +
         std::to_string(static_cast<std::int64_t>(status.st_size)) + "." + CSplitPath(path).GetFileTitle();
}

std::string GetCacheFileKey(const CFileStream& stream) { return GetCacheFileKey(stream.GetPath()); }

}  // namespace WideUse

namespace RiffWave {

std::string GetCacheFileKey(const CDataChunk& data) { return WideUse::GetCacheFileKey(data.GetPath()); }

}  // namespace RiffWave
