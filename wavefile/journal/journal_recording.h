#pragma once
// The recording a journal is judged for, as the judge sees it: the file at
// a name, open for the while, with its identity, who may read and write it,
// whether the program may write it, and its samples, read once for every
// journal of its folder. What a journal makes of it is the judge's (journal_recovery.cpp).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "foundation/file_access.h"
#include "wavefile/journal/journal_proof.h"

namespace RiffWave {

// Whether `name` names a file in the folder itself: no path, no "." or "..".
bool IsPlainName(const std::string& name);

// Opens `path` (never through a symlink) for reading and writing, or, where
// it may only be read, for reading, with `writeError` the errno that kept
// it from being written (0 when it may be).
int OpenWritableOrReadOnly(const std::string& path, int flags, int& writeError);

class CRecording {
 public:
  // The file at `path`, open on `fd` (not closed here), as `user` sees it;
  // `writeError` the errno of opening it for writing (0: the program may
  // write it). False when it is no regular file or cannot be looked at.
  bool Take(const std::string& path, int fd, int writeError, unsigned user);

  const std::string& Path() const { return path_; }
  // Its file name, and its folder with its separator.
  const std::string& Name() const { return name_; }
  const std::string& Folder() const { return folder_; }
  int Fd() const { return fd_; }
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }
  // Its owner, group, mode and ACL: who may read it and who may write it,
  // as the system grants it.
  const WideUse::CFileAccess& Access() const { return access_; }
  unsigned User() const { return user_; }
  int WriteError() const { return writeError_; }
  bool Writable() const { return writeError_ == 0; }

  // A view of its bytes; reads of up to a few pages are kept, as each
  // journal of the folder reads the same chunk headers and fingerprint
  // blocks.
  CFileView View() const;
  // ProveSamples of `samples` for the file, the fingerprint of the samples
  // the file declares worked out once for every journal of its folder.
  std::optional<JournalProof> ProveItsSamples(const CSamplesRecord& samples) const;
  // Whether the file named `name` in its folder is this very file (a hard
  // link of it).
  bool IsAt(const std::string& name) const;
  // Once the file was written: what was read of it is read again.
  void Forget() const;

 private:
  std::string path_;
  std::string name_;
  std::string folder_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  WideUse::CFileAccess access_;
  unsigned user_ = 0;
  int writeError_ = 0;
  mutable std::map<std::pair<std::int64_t, std::size_t>, std::string> reads_;
  mutable std::optional<CSamplesRecord> declared_;
  mutable std::int64_t length_ = -1;
};

}  // namespace RiffWave
