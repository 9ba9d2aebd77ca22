/*
 * Builds the key and file stamp that name a recording's caches, and fingerprints its sample bytes.
 * IdentityOfOpenFile does the work behind every key and identity call. The stream and data-region
 * overloads pass the open file's identity, so a path that now names another file yields an empty
 * key. GetSampleFingerprint hashes the region's length and evenly spread blocks through a reader
 * callback; the data-region overload reads through a copy so the caller's position stays put.
 * GetCacheFingerprint folds the file stamp into a nonzero sample fingerprint.
 */
#include "wavefile/cache_file_key.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "foundation/fnv_hash.h"
#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "wavefile/riff_wave_error.h"

namespace WideUse {

namespace {

// The key and stamp of `path`; an empty key when the path now names another
// file than the open one, whose samples a cache would then be built from
// under the new file's name.
RiffWave::CCacheIdentity IdentityOfOpenFile(const std::string& path, const CFileIdentity& open) {
  if (path.empty()) return {};
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  // The status is compared with the open file's identity only when that identity is valid; a
  // mismatch means the path was replaced or renamed over, so no key is given.
  if (open.valid && !open.Matches(status)) return {};
  std::string stamp;
  for (const std::uint64_t value :
       {static_cast<std::uint64_t>(status.st_size), static_cast<std::uint64_t>(status.st_mtim.tv_sec),
        static_cast<std::uint64_t>(status.st_mtim.tv_nsec)}) {
    // Size, modification seconds and nanoseconds, each as 8 little-endian bytes, so a change in
    // any of them changes the stamp.
    AppendLe(stamp, value, 8);
  }
  // Every way of naming the file gives one stamp.
  stamp += GetRealPath(path);
  // For a modification time of 100 and a size of 44, the key is "100.44." followed by the file
  // title. The stamp is raised to at least 1 because 0 means unknown.
  return {std::to_string(static_cast<std::int64_t>(status.st_mtime)) + "." +
              std::to_string(static_cast<std::int64_t>(status.st_size)) + "." + CSplitPath(path).GetFileTitle(),
          std::max<std::uint64_t>(Fnv1a(stamp), 1)};
}

}  // namespace

std::string GetCacheFileKey(const std::string& path) { return IdentityOfOpenFile(path, CFileIdentity{}).key; }

std::string GetCacheFileKey(const CFileStream& stream) {
  return IdentityOfOpenFile(stream.GetPath(), stream.GetIdentity()).key;
}

}  // namespace WideUse

namespace RiffWave {

std::string GetCacheFileKey(const CDataChunk& data) { return GetCacheIdentity(data).key; }

CCacheIdentity GetCacheIdentity(const std::string& path) {
  return WideUse::IdentityOfOpenFile(path, WideUse::CFileIdentity{});
}

CCacheIdentity GetCacheIdentity(const CDataChunk& data) {
  return WideUse::IdentityOfOpenFile(data.GetPath(), data.GetIdentity());
}

std::uint64_t GetCacheFingerprint(std::uint64_t sampleFingerprint, std::uint64_t fileStamp) {
  // A zero sample fingerprint means the region was closed or a read failed, so it stays 0 and
  // matches no cache.
  if (sampleFingerprint == 0) return 0;
  std::string bytes;
  WideUse::AppendLe(bytes, fileStamp, 8);
  // The sample fingerprint seeds the hash, so both inputs shape the result.
  return std::max<std::uint64_t>(WideUse::Fnv1a(bytes, sampleFingerprint), 1);
}

std::uint64_t GetSampleFingerprint(std::int64_t length, const RegionReader& read) {
  std::string bytes;
  WideUse::AppendLe(bytes, static_cast<std::uint64_t>(length), 8);
  std::uint64_t hash = WideUse::Fnv1a(bytes);
  const auto block = static_cast<std::int64_t>(kFingerprintBlockBytes);
  // The region is hashed in one piece when it is at most 16 × 4096 = 65536 bytes long.
  const bool whole = length <= block * kFingerprintBlocks;
  for (int i = 0; i < (whole ? 1 : kFingerprintBlocks); ++i) {
    bytes.resize(static_cast<std::size_t>(whole ? length : block));
    // Block i starts at (length − 4096)·i/15. For a length of 100000, block 0 starts at 0 and
    // block 15 at 95904, so the last block ends exactly at the region's end.
    if (!read(whole ? 0 : (length - block) * i / (kFingerprintBlocks - 1), bytes)) return 0;
    hash = WideUse::Fnv1a(bytes, hash);
  }
  // A successful result is never 0, which is reserved for failure.
  return std::max<std::uint64_t>(hash, 1);
}

std::uint64_t GetSampleFingerprint(const CDataChunk& data) {
  if (!data.IsOpen()) return 0;
  // A copy of its own reads without moving the caller's position.
  CDataChunk copy;
  // Copying duplicates the open handle and raises RiffWaveError when the duplicate cannot be
  // opened.
  try {
    copy = data;
  } catch (RiffWaveError) {
    return 0;
  }
  return GetSampleFingerprint(copy.size, [&copy](std::int64_t offset, std::string& out) {
    copy.Seek(offset);
    // The output shrinks to the count read, so a short read near the end hashes only the bytes
    // that exist.
    out.resize(copy.Read(out.data(), out.size()));
    return !copy.HasReadFailed();
  });
}

}  // namespace RiffWave
