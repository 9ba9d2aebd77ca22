#pragma once
// A file that takes another's place (a whole-file save of a recording, a
// label file written over) is its exact twin: the kernel answers every
// user, listed in the user database or not, from a file's owner, group,
// mode and ACL alone, so a new file whose owner, group, mode (set-id and
// sticky bits too) and ACL equal the old one's gives everyone the very
// rights they had. The extended attributes its users set on it (`user.*`:
// tags, origins, a checksum) go with it too. Nothing is computed: the old
// file's access is copied, then read back from the new file and compared.
//
// A volume without owners, ACLs or extended attributes (exFAT, FAT, NTFS
// through FUSE, some network shares) shows every file with the same owner,
// group and mode and refuses to change them; a new file there is a twin
// when it reads back alike, though nothing could be set.
//
// Only root may give a file away, and only a member may give it a group,
// so a twin is made only by the old file's owner in its group, or by root.
// Where none can be made the file must not be replaced; the caller writes
// it in place or refuses.

#include <sys/stat.h>

namespace WideUse {

// Why no twin was made.
enum class TwinFault {
  kNone,
  kNotOwner,       // the saver is neither the old file's owner nor root
  kNotInGroup,     // the saver owns it but is not in its group
  kOwnerNotGiven,  // the system refused the new file the old owner or group (error)
  kAclNotRead,     // the old file's ACL, or the new one's, could not be read
  kAclNotSet,      // the new file would not take the old one's ACL
  kXattrNotSet,    // the new file would not take the old one's user attributes (error)
  kNotAlike,       // read back, the new file's owner, group, mode, ACL or user attributes differ
  kFailed,         // another step failed (error)
};

struct CTwin {
  TwinFault fault = TwinFault::kNone;
  int error = 0;  // errno of the step that failed, where one did
  // The old file's owner and group, for telling whose file it is.
  unsigned owner = 0, group = 0;
  bool Made() const { return fault == TwinFault::kNone; }
};

// Whether this process could make a twin of a file whose status is `old`
// (kNotOwner, kNotInGroup), asked before anything is written: the
// process's own ids and groups, as the kernel sees them.
CTwin CanMakeTwin(const struct stat& old);

// Makes the file open on `newFd` (made private by the saver, its last byte
// written) the twin of the file open on `oldFd`: the old owner and group,
// the old `user.*` attributes (and none besides), the old ACL, the old mode
// with its set-id and sticky bits, set after the last write (a write by
// anyone but root clears the set-id bits); then reads both files back and
// compares. Where it answers a fault the new
// file must not take the old one's place; it is left with no group's or
// others' rights beyond what it was given so far.
CTwin MakeTwin(int newFd, int oldFd);

}  // namespace WideUse
