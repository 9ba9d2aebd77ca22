#pragma once
// Who may read and who may write a file, as the system grants it: its
// owner, group and mode, and its POSIX ACL where it has one. On a file with
// an ACL the mode's group bits are the ACL's mask, not its group's rights,
// so no decision about another user's rights is made from the mode alone.
//
// Besides the rights themselves, two uses of them live here:
// - whether a file beside a recording (a save's journal, its side label
//   file) may be trusted for it (JudgeTrust, JudgeTrustAt);
// - the rights such a file is made with (GiveRecordingAccess).
//
// Group membership is the user database's, which cannot always tell: each
// question says which way an unknown counts, never the way that trusts
// more.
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
#include <optional>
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
  // An ACL beyond the mode: a mask, mostly with named entries. Without one
  // the rights are the mode's: groupPerms are the group bits, and so is
  // the mask. Linux reads the ACL only while the mask grants something;
  // with a mask of nothing the mode alone decides, the users and groups it
  // names falling to others (MayAccess and JudgeTrust read it so).
  bool extended = false;
  // False when the ACL could not be read (any failure but a filesystem
  // without ACLs): ownerPerms and otherPerms are still exact (the mode
  // holds them), the group class is known only to grant no more than the
  // mask (the group bits). Such a file surely grants no one but its owner
  // and root anything (MayAccess, Doubt::kDenies), and may be written by
  // anyone the mask lets, and by anyone outside its group others may
  // (Doubt::kGrants, JudgeTrust): any entry may name a user, none takes a
  // member of its group to others. The fewer rights where rights are
  // relied on, the more writers where writers are feared.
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

// Whether a user belongs to a group, as far as the user database can
// tell. A user it does not list, or a lookup that failed, leaves it
// unknown: the kernel goes by the groups a process was given (at login, by
// newgrp), which may be any. There is no plain yes or no: whoever asks
// says which way an unknown counts for the question at hand.
class CMembership {
 public:
  static CMembership Known(bool member) { return CMembership(member ? Answer::kMember : Answer::kNot); }
  static CMembership Unknown() { return CMembership(Answer::kUnknown); }
  // A member, as the database says.
  bool Surely() const { return answer_ == Answer::kMember; }
  // A member, or one the database cannot rule out.
  bool Possibly() const { return answer_ != Answer::kNot; }
  bool IsKnown() const { return answer_ != Answer::kUnknown; }
  bool operator==(const CMembership&) const = default;

 private:
  enum class Answer : unsigned char { kNot, kMember, kUnknown };
  explicit CMembership(Answer answer) : answer_(answer) {}
  Answer answer_;
};

// The names the user database gives a user and a group; none where it
// lists none or does not answer.
std::optional<std::string> UserName(unsigned uid);
std::optional<std::string> GroupName(unsigned gid);

// Whether user `uid` belongs to group `gid`.
using GroupMembership = std::function<CMembership(unsigned uid, unsigned gid)>;
// As the system's user database says, asked every time: the user's own
// group, or one that lists the user; unknown for a user it does not list
// or when it does not answer.
CMembership LookUpGroupMember(unsigned uid, unsigned gid);
// LookUpGroupMember's answers kept for the process for a minute, a few
// thousand at most: a folder of journals of many owners asks each user and
// group once. So a member taken out of a group is still taken for one, and
// trusted as one, until the minute is up.
CMembership IsGroupMember(unsigned uid, unsigned gid);

// Answers of `lookup` kept `keep` long, at most `capacity` of them;
// thread-safe. `now` tells the time.
class CMembershipCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  CMembershipCache(GroupMembership lookup, std::chrono::steady_clock::duration keep, std::size_t capacity,
                   Clock now = std::chrono::steady_clock::now);
  CMembership IsMember(unsigned uid, unsigned gid);

 private:
  struct CAnswer {
    CMembership member = CMembership::Unknown();
    std::chrono::steady_clock::time_point until;
  };
  GroupMembership lookup_;
  std::chrono::steady_clock::duration keep_;
  std::size_t capacity_;
  Clock now_;
  std::mutex lock_;
  std::map<std::pair<unsigned, unsigned>, CAnswer> answers_;
};

// `access` as Linux reads it: the kernel reads a file's ACL only while the
// mode's group bits (the mask) grant something; without, the mode alone
// decides, and whoever the ACL names falls to the owning group's bits
// (none) or to others'. Then even an ACL that could not be read is known.
CFileAccess AsTheKernelReadsIt(const CFileAccess& access);

// Which answer MayAccess gives where a membership is unknown (or a file's
// ACL could not be read): the one the kernel could give that grants least
// (kDenies: the user surely has the right) or most (kGrants: the user may
// have it).
enum class Doubt { kDenies, kGrants };

// Whether user `uid` has every right of `want` (kRead, kWrite, kExecute)
// on `file`, as the kernel decides: root may read and write anything; the
// owner has the owner entry's rights; a user named by an entry has its
// rights within the mask; a member of the owning group or of named groups
// has them when any of those entries grants all of `want` within the
// mask, and none when none does; anyone else has the other entry's.
bool MayAccess(unsigned uid, const CFileAccess& file, unsigned want, Doubt doubt,
               const GroupMembership& isMember = IsGroupMember);
bool MayRead(unsigned uid, const CFileAccess& file, Doubt doubt, const GroupMembership& isMember = IsGroupMember);
bool MayWrite(unsigned uid, const CFileAccess& file, Doubt doubt, const GroupMembership& isMember = IsGroupMember);

// Why a file beside a recording is not trusted for it.
enum class TrustFault {
  kNone,
  kOwner,     // its owner is none of root, the user, or one who may write the recording
  kWritable,  // a user, group or others may write it who may not all write the recording
};

// Whether `file` may be trusted for `recording` by user `user`: only when
// every user the kernel lets write it is root, `user`, or may write the
// recording, judged class by class as the kernel matches users:
// - Its owner (who may always change its rights) surely writes the
//   recording.
// - Each user either file names (the recording's owner, a named user of
//   either) who could write the file, by whichever entry the kernel
//   matches them, surely writes the recording.
// - Anyone else (matched by no user entry of either) who writes the file
//   through a group entry of it: that group's entry in the recording
//   grants write within its mask, or everyone else writes the recording
//   (others do, and every group entry grants within the mask).
// - Anyone else who writes the file as others: others write the recording
//   too, and each group the recording matches without granting write is
//   one the file matches as well, so that none of its members falls to
//   the file's others.
// - A file whose ACL could not be read is written by its group class when
//   its mask grants write; a recording's unread group class grants no one.
//   An ACL is read as the kernel reads it: passed over while its mask
//   grants nothing.
// A membership the user database cannot tell counts as one where that
// trusts less. Stricter than the kernel where it must guess (a member of
// a group the recording denies who is also in one it grants); never looser.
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
// Never opens the file nor what a link points to; reads the ACL of the
// file it ends at.
CTrustAt JudgeTrustAt(const std::string& path, const CFileAccess& recording, unsigned user,
                      const GroupMembership& isMember = IsGroupMember);

// What GiveRecordingAccess could give.
struct CAccessGiven {
  // The file has the recording's group. When not (its maker is not in
  // that group), it keeps the group it was made with, and its ACL names
  // the recording's group instead; where no ACL could be set, or the
  // recording's was not read, it has none of a group's or others' rights.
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
// (mode bits; 0666 for a journal), so that no one may do more with the
// file than with the recording, whoever may read and write the recording
// may read and write the file (within `limit`), where ACLs can say it, and
// the file is trusted for the recording (JudgeTrust) by `user` and by
// whoever may write the recording. The kernel matches a user by the first
// of: owner, named user, the group entries (owning and named, any that
// grants), others; so:
// - Where `user` may give the file the recording's owner and group (owns
//   the recording and is in its group, or is root), it is the recording's
//   twin: its owner, group, mode and ACL, each entry cut to read and write
//   within `limit`, but for the owner's write, which its owner may give
//   themselves on either.
// - Else the file is `user`'s, read and write within `limit` (without read
//   when `user` owns the recording and may not read it); the recording's
//   owner is named with the rights of its owner entry; every named entry
//   and others as the recording's, cut to read and write, its mask and
//   `limit`.
// - Where `user` cannot give it the recording's group, the file keeps its
//   own (the folder's, in a set-gid folder) and names the recording's; its
//   own group's entry grants only what others and every group entry of the
//   recording grant, which none of its members lacks on the recording; and
//   each user the database has in that group whom its entry keeps from
//   what they may do with the recording (a team mate who writes it as one
//   of its others) is named with those rights, read and write at once or
//   the one of them alone. Too many of them for the filesystem's ACL: they
//   keep what their group gives.
// - A mask that would grant nothing keeps execute, which no entry has, so
//   that the kernel still reads the entries that keep users out.
// - Where the recording's ACL could not be read (and its mask grants
//   something) the file is private: its owner's and the recording
//   owner's.
// - Where the filesystem has no ACLs the mode holds the owner, the owning
//   group's own entry and others, each no wider than any user or group the
//   ACL named; without the recording's group, the owner alone.
// A user the database does not list, run with groups of the maker's, is
// held to the file's group entry, as one of the recording's others or
// less.
CAccessGiven GiveRecordingAccess(int fd, const CFileAccess& recording, unsigned user, unsigned limit);

// The mode that gives no one more than `access` did, for a filesystem
// without ACLs: the owner's bits; the owning group's within every named
// user's (any of whom may be in the group); others' within every named
// entry's (whose users fall to others then); all within the mask.
unsigned ModeWithinEveryEntry(const CFileAccess& access);

}  // namespace WideUse
