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

// Marks a file of ours as in use for as long as it is held: a shared flock
// on a descriptor of its own keeps RemoveIfStale of every process away.
class CFileInUse {
 public:
  CFileInUse() = default;
  ~CFileInUse() { Release(); }
  CFileInUse(const CFileInUse&) = delete;
  CFileInUse& operator=(const CFileInUse&) = delete;

  // Holds the regular file at `path` (never through a symlink), letting go
  // of any file held before. False when it cannot be opened or locked.
  bool Hold(const std::string& path);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }
  const std::string& GetPath() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace WideUse
