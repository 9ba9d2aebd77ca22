#include "wavefile/cache_file_key.h"

#include <sys/stat.h>

#include <cstdint>

#include "foundation/paths.h"

namespace WideUse {

namespace {

// The key of `path`; empty when the path now names another file than the
// open one, whose samples a cache would then be built from under the new
// file's name.
std::string KeyOfOpenFile(const std::string& path, const CFileIdentity& open) {
  if (path.empty()) return {};
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  if (open.valid && (status.st_dev != open.device || status.st_ino != open.inode)) return {};
  return std::to_string(static_cast<std::int64_t>(status.st_mtime)) + "." +
         std::to_string(static_cast<std::int64_t>(status.st_size)) + "." + CSplitPath(path).GetFileTitle();
}

}  // namespace

std::string GetCacheFileKey(const std::string& path) { return KeyOfOpenFile(path, CFileIdentity{}); }

std::string GetCacheFileKey(const CFileStream& stream) {
  return KeyOfOpenFile(stream.GetPath(), stream.GetIdentity());
}

}  // namespace WideUse

namespace RiffWave {

std::string GetCacheFileKey(const CDataChunk& data) {
  return WideUse::KeyOfOpenFile(data.GetPath(), data.GetIdentity());
}

}  // namespace RiffWave
