#include "wavefile/cache_file_key.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "foundation/fnv_hash.h"
#include "foundation/paths.h"
#include "wavefile/riff_wave_error.h"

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

std::uint64_t GetSampleFingerprint(const CDataChunk& data) {
  if (!data.IsOpen()) return 0;
  // A copy of its own reads without moving the caller's position.
  CDataChunk copy;
  try {
    copy = data;
  } catch (RiffWaveError) {
    return 0;
  }
  const std::int64_t length = copy.size;
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(length) >> (8 * i)));
  std::uint64_t hash = WideUse::Fnv1a(bytes);
  const auto block = static_cast<std::int64_t>(kFingerprintBlockBytes);
  const bool whole = length <= block * kFingerprintBlocks;
  for (int i = 0; i < (whole ? 1 : kFingerprintBlocks); ++i) {
    bytes.resize(static_cast<std::size_t>(whole ? length : block));
    copy.Seek(whole ? 0 : (length - block) * i / (kFingerprintBlocks - 1));
    bytes.resize(copy.Read(bytes.data(), bytes.size()));
    hash = WideUse::Fnv1a(bytes, hash);
  }
  if (copy.HasReadFailed()) return 0;
  return std::max<std::uint64_t>(hash, 1);
}

}  // namespace RiffWave
