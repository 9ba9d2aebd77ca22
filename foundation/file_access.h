#pragma once
// Who may read and who may write a file, as the system grants it: its
// owner, group and mode, and its POSIX ACL where it has one. On a file with
// an ACL the mode's group bits are the ACL's mask, not its group's rights,
// so no decision about another user's rights is made from the mode alone.
//
// Besides the rights themselves, three uses of them live here:
// - whether a file beside a recording (a save's journal, its side label
//   file) may be trusted for it (JudgeTrust, JudgeTrustAt);
// - the rights such a file is made with (GiveRecordingAccess);
// - the rights set on a file (SetFileAccess), which the replacement of a
//   file keeps (foundation/replaced_access.h).
//
// A volume that shows every file with one owner and mode (exFAT or NTFS
// through FUSE: 0777, no ACL) gives the recording and the files beside it
// the same writers, so they are trusted.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace WideUse {

// Rights as ACL entries and the mode's classes hold them.
constexpr unsigned kRead = 4, kWrite = 2, kExecute = 1;

// A named entry of an ACL: a user's (ACL_USER) or a group's (ACL_GROUP).
struct CAccessEntry {
  bool isGroup = false;
  unsigned id = 0;
  unsigned perms = 0;  // as set, before the mask
};

struct CFileAccess {
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mode = 0;  // st_mode & 07777
  // An ACL with named entries and a mask. Without one the rights are the
  // mode's: groupPerms are the group bits, and so is the mask.
  bool extended = false;
  // False when the ACL could not be read (any failure but a filesystem
  // without ACLs): ownerPerms and otherPerms are still exact (the mode
  // holds them), the group class is known only to grant no more than the
  // mask (the group bits). Such a file grants no one but its owner and
  // root anything (MayAccess), and may be written by anyone the mask lets
  // (JudgeTrust): the fewer rights where rights are relied on, the more
  // writers where writers are feared.
  bool known = true;
  unsigned ownerPerms = 0, groupPerms = 0, otherPerms = 0;
  unsigned mask = 0;
  std::vector<CAccessEntry> named;
};

// The rights of a file without an ACL (or whose ACL is not looked at).
CFileAccess AccessOfMode(unsigned owner, unsigned group, unsigned mode);
CFileAccess AccessOfMode(const struct stat& info);
// The rights of the file open on `fd`, whose status is `info`.
CFileAccess AccessOf(int fd, const struct stat& info);
// The rights of the regular file at `path`, which lstat showed as `seen`,
// read without opening it. Another file found there by the time its ACL
// was read gives an access not known.
CFileAccess AccessAt(const std::string& path, const struct stat& seen);

// Whether user `uid` belongs to group `gid`.
using GroupMembership = std::function<bool(unsigned uid, unsigned gid)>;
// As the system's user database says, asked every time: the user's own
// group, or one that lists the user.
bool LookUpGroupMember(unsigned uid, unsigned gid);
// LookUpGroupMember's answers kept for the process for a minute, a few
// thousand at most: a folder of journals of many owners asks each user and
// group once.
bool IsGroupMember(unsigned uid, unsigned gid);

// Answers of `lookup` kept `keep` long, at most `capacity` of them;
// thread-safe. `now` tells the time.
class CMembershipCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  CMembershipCache(GroupMembership lookup, std::chrono::steady_clock::duration keep, std::size_t capacity,
                   Clock now = std::chrono::steady_clock::now);
  bool IsMember(unsigned uid, unsigned gid);

 private:
  struct CAnswer {
    bool member = false;
    std::chrono::steady_clock::time_point until;
  };
  GroupMembership lookup_;
  std::chrono::steady_clock::duration keep_;
  std::size_t capacity_;
  Clock now_;
  std::mutex lock_;
  std::map<std::pair<unsigned, unsigned>, CAnswer> answers_;
};

// Whether user `uid` has every right of `want` (kRead, kWrite, kExecute)
// on `file`, as the kernel decides: root may read and write anything; the
// owner has the owner entry's rights; a user named by an entry has its
// rights within the mask; a member of the owning group or of named groups
// has them when any of those entries grants all of `want` within the
// mask, and none when none does; anyone else has the other entry's.
bool MayAccess(unsigned uid, const CFileAccess& file, unsigned want, const GroupMembership& isMember = IsGroupMember);
bool MayRead(unsigned uid, const CFileAccess& file, const GroupMembership& isMember = IsGroupMember);
bool MayWrite(unsigned uid, const CFileAccess& file, const GroupMembership& isMember = IsGroupMember);

// Why a file beside a recording is not trusted for it.
enum class TrustFault {
  kNone,
  kOwner,     // its owner is none of root, the user, or one who may write the recording
  kWritable,  // a user, group or others may write it who may not all write the recording
};

// Whether `file` may be trusted for `recording` by user `user`: only when
// whoever could have written it may already write the recording.
// - Its owner (who may always change its rights) is root, `user`, or may
//   write the recording.
// - When everyone may write the recording (others may, and so may its
//   owner and every entry), so may anyone write the file.
// - Otherwise others may not write the file.
// - Every user named with write (within the mask) is root, `user`, or may
//   write the recording.
// - Every group with write (the owning group's or a named group's entry,
//   within the mask) is one all of whose members may write the recording,
//   as far as can be told without listing them: the recording grants that
//   group write by one of its group entries within its mask, and no user
//   the recording names and denies write (its owner without write, a named
//   user without it) is a member, unless the file matches that user before
//   its groups (its owner, or a user it names), or the user is root or
//   `user`.
// - A file whose ACL could not be read is writable by its group class when
//   its mask grants write.
// Stricter than the kernel where it must guess; never looser.
TrustFault JudgeTrust(const CFileAccess& file, const CFileAccess& recording, unsigned user,
                      const GroupMembership& isMember = IsGroupMember);

// A file at a path judged by JudgeTrust, a symlink and the file it points
// to both; a link's own mode means nothing, its owner does.
struct CTrustAt {
  TrustFault fault = TrustFault::kNone;
  std::string path;    // the file judged that failed: the link, or what it points to
  unsigned owner = 0;  // its owner
  int error = 0;       // errno when it could not be looked at (fault kNone then)
  // The identity of the file it ends at, for a reader that opened it
  // before: only that very file is trusted.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool Trusted() const { return fault == TrustFault::kNone && error == 0; }
};
// Never opens the file nor what a link points to.
CTrustAt JudgeTrustAt(const std::string& path, const CFileAccess& recording, unsigned user,
                      const GroupMembership& isMember = IsGroupMember);

// What GiveRecordingAccess could give.
struct CAccessGiven {
  // The file has the group meant for it; when not, none of a group's or
  // others' rights.
  bool groupGiven = true;
  // The named entries meant for it are set; when not, the mode alone
  // stands, no wider than what the recording gave anyone.
  bool aclGiven = true;
  // errno of a step that failed beyond those: the file is left with no
  // more than its owner's rights then.
  int error = 0;
};

// Gives the file open on `fd`, just made by `user` beside the recording
// whose access is `recording`, the recording's access within `limit`
// (mode bits; 0666 for a journal): the recording's group; the recording's
// ACL or mode, each entry cut to read and write, to the recording's mask
// and to `limit`; the owner entry read and write within `limit`, without
// read when `user` owns the recording and may not read it; the recording's
// owner, when that is not `user`, named with the rights of the recording's
// owner entry. No one may do more with the file than with the recording,
// and whoever may read and write the recording may read and write the file
// (within `limit`). Where the group cannot be given the file is private:
// its owner's and the recording owner's. Where the filesystem has no ACLs
// the mode holds the owner, the owning group's own entry and others.
CAccessGiven GiveRecordingAccess(int fd, const CFileAccess& recording, unsigned user, unsigned limit);

// Sets `access`'s rights on the file open on `fd` as its whole ACL (one
// the folder's default gave it goes), with the set-id and sticky bits of
// `special`: 0, or the errno of the step that failed (ENOTSUP or
// EOPNOTSUPP where the filesystem takes no ACL: nothing was set then).
// The replacement of a file keeps its access through it
// (foundation/replaced_access.h).
int SetFileAccess(int fd, const CFileAccess& access, unsigned special);

}  // namespace WideUse
