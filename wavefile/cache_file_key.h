#pragma once
// The identity of a recording in the names of the cache files made from it:
// "<modification time>.<size>.<base name>". A rewritten recording (new time or
// size) gets a new name, so a cache is never read for a version it was not
// made from.

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace RiffWave
