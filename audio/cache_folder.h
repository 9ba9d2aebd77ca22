#pragma once
// Keeps a cache folder small: only the newest files of a kind stay. Shared by
// the waveform overview cache and the spectrogram cache. Any thread.

#include <string>
#include <vector>

namespace Wave {

// The paths (folder, '/' added when missing, then the name) of the files of
// `folder` that match `pattern` ("*.*" when empty) beyond the newest
// `maximum` by last-write time, oldest first. Folders never count. True when
// the list is not empty.
bool ListOldCacheFiles(const std::string& folder, int maximum, std::vector<std::string>& out,
                       const std::string& pattern);
// Deletes the files ListOldCacheFiles names, one by one; a file that cannot
// be deleted is left for the next time. True when there was anything to delete.
bool DeleteOldCacheFiles(const std::string& folder, const std::string& pattern, int maximum);

}  // namespace Wave
