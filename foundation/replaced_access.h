#pragma once
// The access a file keeps when a new file takes its place (a whole-file
// save of a recording, a label file written over): every user may do with
// the new file what they could do with the old one, as the kernel answers
// them.
//
// Only a privileged process may give the new file to the old one's owner,
// and only a member may give it the old one's group. Where the saver
// cannot, the new file is the saver's, and its ACL carries what the old
// file's owner entry and group entry said: the old owner and the old group
// are named with the rights they had, the owner entry holds the saver's
// own rights, and every other entry keeps what it granted within the old
// mask. Where that cannot be given (a filesystem without ACLs whose mode
// cannot say it, an ACL refused), the replacement of another user's file
// is refused; the saver's own file is given no more than the old one gave
// anyone, and the caller says so.

#include <functional>
#include <optional>
#include <vector>

#include "foundation/file_access.h"

namespace WideUse {

// The users of group `gid` as the user database lists them (its member
// list and the users whose own group it is); nothing when it cannot say.
using GroupMemberList = std::function<std::optional<std::vector<unsigned>>(unsigned gid)>;
std::optional<std::vector<unsigned>> LookUpGroupMembers(unsigned gid);

// The access a file owned by `owner` and `group` must carry to give every
// user the rights `old` gave; `saverPerms` are the rights the new owner had
// to `old` (used only when the owner changes).
struct CAccessPlan {
  CFileAccess access;
  // Every user keeps their rights with it: false where the old file's
  // access is not known, or where a member of the new group who was in a
  // group the old file granted less than others could gain (or, unknown,
  // might).
  bool exact = true;
};
CAccessPlan PlanReplacedAccess(const CFileAccess& old, unsigned owner, unsigned group, unsigned saverPerms,
                               const GroupMembership& isMember = IsGroupMember,
                               const GroupMemberList& members = LookUpGroupMembers);

// Whether the mode alone (owner entry, the owning group's own entry in the
// group bits, others) gives every user what `planned` does, for a
// filesystem without ACLs.
bool ModeAloneHolds(const CFileAccess& planned, const GroupMembership& isMember = IsGroupMember);

// What KeepReplacedAccess gave.
struct CReplacedAccess {
  unsigned oldOwner = 0, newOwner = 0;
  unsigned oldGroup = 0, newGroup = 0;
  // Every user may do with the new file what they could with the old one.
  bool rightsKept = true;
  // The old file was another user's and their rights, or another user's,
  // could not be kept: the new file is left private to the saver and must
  // not take the old one's place.
  bool refused = false;
  // The ACL meant could not be given to the saver's own file: the group
  // and others may neither write it nor do more than every entry of the
  // old file allowed.
  bool aclGiven = true;
  // errno of a step that failed beyond those: the file is left private.
  int error = 0;
};

// Gives the file open on `newFd`, made private (0600) by the saver to take
// the place of the file whose access is `old`, the old owner and group
// where the saver may, then the access that keeps every user's rights
// (PlanReplacedAccess); its set-uid bit where the owner is kept, set-gid
// where the group is, the sticky bit always. The file never has more than
// its owner's rights before its group and ACL are given.
CReplacedAccess KeepReplacedAccess(int newFd, const CFileAccess& old);

}  // namespace WideUse
