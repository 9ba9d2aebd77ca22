#pragma once
// Keeps a cache folder small: only the newest files of a kind stay, as many
// as a count and a number of bytes allow. Shared by the waveform overview
// cache and the spectrogram cache. Any thread.
//
// A cache some process holds (CFileInUse, or any flock on it) is never
// deleted: it is an instance's open or building cache. It still counts
// towards the folder's bytes, so older files go in its place.

#include <cstdint>
#include <string>
#include <vector>

namespace Wave {

// What a cache folder may hold when the profile says nothing: enough for a
// few long recordings in both band widths, little for a laptop's disk.
inline constexpr std::int64_t kDefaultCacheFolderMaxBytes = std::int64_t{2048} << 20;

// The bytes each cache folder may hold, for every later pruning; a value
// below 1 restores the default.
void SetCacheFolderMaxBytes(std::int64_t bytes);
std::int64_t GetCacheFolderMaxBytes();

// The paths (folder, '/' added when missing, then the name) of the files of
// `folder` that match `pattern` ("*.*" when empty) and lie beyond the newest
// `maximum` files or beyond `maxBytes` bytes, counted newest first by
// last-write time; oldest first. Folders never count; held files count but
// are never listed. True when the list is not empty.
bool ListOldCacheFiles(const std::string& folder, int maximum, std::vector<std::string>& out,
                       const std::string& pattern, std::int64_t maxBytes);
// The same with the bytes GetCacheFolderMaxBytes allows.
bool ListOldCacheFiles(const std::string& folder, int maximum, std::vector<std::string>& out,
                       const std::string& pattern);
// Deletes the files ListOldCacheFiles names, one by one, each only while
// nobody holds it; a file that cannot be deleted is left for the next time.
// True when there was anything to delete.
bool DeleteOldCacheFiles(const std::string& folder, const std::string& pattern, int maximum);
bool DeleteOldCacheFiles(const std::string& folder, const std::string& pattern, int maximum,
                         std::int64_t maxBytes);

// A save kept the samples of the finished cache file `from` but gave the
// recording a new identity: the file takes the name `to` and, at byte `at`
// of its header, the fingerprint `now` in place of `was`. Renamed; with
// `keepOld` (a recording saved under another name, which keeps its own)
// copied, so that each file's header names its own recording. False,
// nothing changed, when the header holds another fingerprint than `was` (a
// cache of other samples) or a step fails.
bool CarryCacheFile(const std::string& from, const std::string& to, bool keepOld, std::int64_t at,
                    std::uint64_t was, std::uint64_t now);

// Whether a file can be made in `folder`, which is made first with its
// parents when missing; false with `why` saying what failed.
bool IsUsableCacheFolder(const std::string& folder, std::string& why);
// The folder caches go to: `wanted` when it is usable, otherwise the private
// temporary folder's `fallbackName` (under /tmp when TMPDIR names no usable
// folder), with one trailing '/'. `problem` says which folder failed and
// why, and is empty when `wanted` served. Empty when no folder is usable.
std::string ChooseCacheFolder(const std::string& wanted, const std::string& fallbackName, std::string& problem);

}  // namespace Wave
