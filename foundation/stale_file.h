#pragma once
// Debris of runs that ended badly: working copies, partial saves, caches
// being built and save journals that nobody finished or removed.
//
// Every such file of ours is held open under an flock (shared or exclusive)
// for as long as its writer lives, so a file that nobody holds locked is one
// whose writer is gone. Age is never a criterion: a slow writer of a long
// recording may leave a file untouched for minutes.

#include <functional>
#include <string>

namespace WideUse {

// True when some open file description holds an flock on the regular file
// at `path`. A missing file, a symlink or anything but a regular file counts
// as not held (and is never ours to remove).
bool IsFileLockHeld(const std::string& path);

// Removes the regular file at `path` when no process holds a lock on it.
// The check and the unlink happen under our own exclusive lock, so a writer
// cannot take the file between them. Returns true when the file was removed.
// Never follows a symlink.
bool RemoveIfStale(const std::string& path);

// Removes every entry of `folder` (not recursing) whose name `isOurs` accepts
// and that RemoveIfStale would remove. Returns how many were removed.
int RemoveStaleFiles(const std::string& folder,
                     const std::function<bool(const std::string& name)>& isOurs);

}  // namespace WideUse
