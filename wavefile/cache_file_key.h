#pragma once
// The identity of a recording in the names of the cache files made from it:
// "<modification time>.<size>.<base name>". A rewritten recording (new time or
// size) gets a new name, so a cache is never read for a version it was not
// made from.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "wavefile/data_chunk.h"
#include "wavefile/file_stream.h"

namespace WideUse {

// The key of the file at `path`: its modification time in seconds since 1970
// (UTC), ".", its size in bytes, ".", the file name without folder and
// extension (case kept). Both numbers are signed decimals. Empty when the
// path is empty or its status cannot be read.
std::string GetCacheFileKey(const std::string& path);
// The key of the file the stream has open; empty when closed, or when its
// path now names another file (it was replaced or renamed over).
std::string GetCacheFileKey(const CFileStream& stream);

}  // namespace WideUse

namespace RiffWave {

// The key of the file the data region reads from; empty when it is closed or
// its path now names another file.
std::string GetCacheFileKey(const CDataChunk& data);

// What tells apart recordings that share a key (takes of one length from two
// sessions, a/rec.wav and b/rec.wav; a take replaced and its time put back):
// a hash of the region's length and of kFingerprintBlocks blocks of
// kFingerprintBlockBytes spread evenly over it, first to last (all of a
// shorter region). A cache records it and is used only for samples that give
// the same. A save keeps the samples, and so the fingerprint. Never 0, so a
// field of zeros matches nothing; 0 when the region is closed or a read fails.
inline constexpr int kFingerprintBlocks = 16;
inline constexpr std::size_t kFingerprintBlockBytes = 4096;
std::uint64_t GetSampleFingerprint(const CDataChunk& data);
// The same of a region `length` bytes long that `read` reads: it fills
// `out` from `offset` within the region and answers the count read, fewer
// at its end; false when a read fails.
using RegionReader = std::function<bool(std::int64_t offset, std::string& out)>;
std::uint64_t GetSampleFingerprint(std::int64_t length, const RegionReader& read);

// What a recording's caches go by: the key that names them, and the stamp
// of the recording's file: where it lies (links resolved), its size and its
// modification time to the nanosecond, as one number, 0 when unknown. Files
// that share a key in two folders differ in the stamp; the same file keeps
// it through anything that leaves its place and bytes alone (its mode,
// owner or links changed, a move away and back, a copy with its time kept,
// a mount that gives it another inode). A take written over another at the
// same place with its time put back to the nanosecond is told apart only by
// the sample fingerprint. A save changes the stamp, and its carrying of the
// caches takes the new one.
struct CCacheIdentity {
  CCacheIdentity() = default;
  CCacheIdentity(std::string key, std::uint64_t fileStamp = 0) : key(std::move(key)), fileStamp(fileStamp) {}

  std::string key;
  std::uint64_t fileStamp = 0;
};
// Those of the file at `path`; an empty key when its status cannot be read.
CCacheIdentity GetCacheIdentity(const std::string& path);
// Those of the file the data region reads; an empty key when it is closed or
// its path now names another file.
CCacheIdentity GetCacheIdentity(const CDataChunk& data);
// What a cache records of what it was made from: the samples' fingerprint
// and the recording's file stamp together. Never 0; 0 when the samples'
// fingerprint is 0.
std::uint64_t GetCacheFingerprint(std::uint64_t sampleFingerprint, std::uint64_t fileStamp);

}  // namespace RiffWave
