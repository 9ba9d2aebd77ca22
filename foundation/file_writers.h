#pragma once
// Who may write a file, as its owner, group and mode tell, and whether a
// file beside a recording (a save's journal, its label file) may speak for
// it: only when whoever could have written that file may already write the
// recording. Anything else another user could have put there.
//
// A volume that shows every file with one owner and mode (exFAT or NTFS
// through FUSE: 0777) gives the recording and the files beside it the same
// writers, so they speak for it.

#include <sys/stat.h>

#include <functional>
#include <string>

namespace WideUse {

// The owner, group and permission bits of a file.
struct CFileWriters {
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mode = 0;
};

// The writers of the file `info` describes.
CFileWriters WritersOf(const struct stat& info);

// Whether user `uid` belongs to group `gid`.
using GroupMembership = std::function<bool(unsigned uid, unsigned gid)>;
// As the system's user database says: the user's own group, or one that
// lists the user.
bool IsGroupMember(unsigned uid, unsigned gid);

// Whether user `uid` may write a file with `file`'s owner, group and mode
// by its permission bits; root may write any.
bool MayWrite(unsigned uid, const CFileWriters& file, const GroupMembership& isMember = IsGroupMember);

// Why a file may not speak for a recording.
enum class SpeakerFault {
  kNone,
  kOwner,     // its owner is none of root, the user, or one who may write the recording
  kWritable,  // its group or others may write it, and not all of them may write the recording
};

// Whether `file` may speak for `recording` to user `user`: owned by root,
// by `user`, or by one who may write the recording, and writable by no one
// who may not write it.
SpeakerFault JudgeSpeaker(const CFileWriters& file, const CFileWriters& recording, unsigned user,
                          const GroupMembership& isMember = IsGroupMember);

// A file at a path judged by JudgeSpeaker, a symlink and the file it
// points to both.
struct CSpeaker {
  SpeakerFault fault = SpeakerFault::kNone;
  std::string path;   // the file judged that failed: the link, or what it points to
  unsigned owner = 0;  // its owner
  int error = 0;       // errno when it could not be looked at (fault kNone then)
  // The identity of the file it ends at, for a reader that opened it
  // before: only that very file speaks.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool Speaks() const { return fault == SpeakerFault::kNone && error == 0; }
};
CSpeaker JudgeSpeakerAt(const std::string& path, const CFileWriters& recording, unsigned user,
                        const GroupMembership& isMember = IsGroupMember);

}  // namespace WideUse
