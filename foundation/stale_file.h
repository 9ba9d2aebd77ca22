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

// Removes the regular file at `path` when it is the user's own (effective
// uid), no process holds a lock on it and it was not written in the last
// `minimumAgeSeconds` (a writer may not yet have locked a file it has only
// just made or renamed into place). The check and the unlink happen under
// our own exclusive lock, relative to the folder opened once, so a writer
// cannot take the file between them. Returns true when the file was
// removed. Never follows a symlink.
bool RemoveIfStale(const std::string& path, int minimumAgeSeconds = 0);

// Removes every entry of `folder` (not recursing) whose name `isOurs` accepts
// and that RemoveIfStale would remove. Returns how many were removed.
int RemoveStaleFiles(const std::string& folder,
                     const std::function<bool(const std::string& name)>& isOurs,
                     int minimumAgeSeconds = 0);

// Removes every folder of `parent` (not recursing into the choice) whose
// name `isOurs` accepts, that this user owns and on which no process holds
// a lock, with all it holds. The sweep holds `parent` locked exclusively, and is skipped while
// another process holds it (CFileInUse::HoldToCreate); answers how many
// folders were removed. Never follows a symlink.
int RemoveStaleFolders(const std::string& parent, const std::function<bool(const std::string& name)>& isOurs);

// Marks a file or folder of ours as in use for as long as it is held: a
// shared flock on a descriptor of its own keeps RemoveIfStale and
// RemoveStaleFolders of every process away.
class CFileInUse {
 public:
  CFileInUse() = default;
  ~CFileInUse() { Release(); }
  CFileInUse(const CFileInUse&) = delete;
  CFileInUse& operator=(const CFileInUse&) = delete;

  // Holds the regular file or folder at `path` (never through a symlink),
  // letting go of any held before. False when it cannot be opened or locked.
  bool Hold(const std::string& path);
  // Holds the folder `parent` while a folder is made in it, waiting for a
  // sweep of it to end, so that no sweep sees the new folder before its
  // maker holds it.
  bool HoldToCreate(const std::string& parent);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }
  const std::string& GetPath() const { return path_; }

 private:
  // Holds `path` under the flock `operation` (shared, waiting or not).
  bool HoldWith(const std::string& path, int operation);

  int fd_ = -1;
  std::string path_;
};

}  // namespace WideUse
