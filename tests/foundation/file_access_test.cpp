#include "foundation/file_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/foundation/file_access_helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/kernel_rights.h"
#include "tests/support/made_up_users.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using FileAccessTest::AccessOfPath;
using FileAccessTest::TakesAcls;
using WideUse::CAccessEntry;
using WideUse::CFileAccess;
using WideUse::CMembership;
using WideUse::Doubt;
using WideUse::TrustFault;

constexpr unsigned kMe = 1000, kColleague = 1001, kStranger = 1002;
constexpr unsigned kTeam = 50, kMyGroup = 1000, kOtherGroup = 60;

// The colleague belongs to the team, the stranger to no group of ours.
WideUse::CMembership Member(unsigned uid, unsigned gid) {
  return WideUse::CMembership::Known((uid == kMe && (gid == kMyGroup || gid == kTeam)) ||
                                     (uid == kColleague && gid == kTeam));
}

// The users of the ACL cases: Alice owns the recordings, Bob is named in
// their ACLs, Carol is in their group and only reads, Dave is in none.
constexpr unsigned kAlice = 4101, kBob = 4102, kCarol = 4103, kDave = 4104;
constexpr unsigned kShared = 4200, kLab = 4300;  // Alice and Carol are in kShared, Bob in kLab

WideUse::CMembership AclMember(unsigned uid, unsigned gid) {
  return WideUse::CMembership::Known(uid == gid || (gid == kShared && (uid == kAlice || uid == kCarol)) ||
                                     (gid == kLab && uid == kBob));
}

CFileAccess Mode(unsigned owner, unsigned group, unsigned mode) { return WideUse::AccessOfMode(owner, group, mode); }

CAccessEntry User(unsigned id, unsigned perms) { return {false, id, perms}; }
CAccessEntry Group(unsigned id, unsigned perms) { return {true, id, perms}; }

// A file with an ACL: its owner's, owning group's, mask's and others'
// rights, and its named entries.
CFileAccess Acl(unsigned owner, unsigned group, unsigned user, unsigned groupPerms, unsigned mask, unsigned other,
                std::vector<CAccessEntry> named) {
  CFileAccess access = Mode(owner, group, (user << 6) | (mask << 3) | other);
  access.extended = true;
  access.groupPerms = groupPerms;
  access.mask = mask;
  access.named = std::move(named);
  return access;
}

// As a file whose ACL could not be read shows it.
CFileAccess Unread(CFileAccess access) {
  access.known = false;
  access.named.clear();
  access.groupPerms = access.mask;
  return access;
}

TEST(FileAccess, WhoMayReadOrWriteAFile) {
  // Alice's recording shared with Bob by ACL, which makes its group bits rw.
  const CFileAccess shared = Acl(kAlice, kShared, 6, 4, 6, 0, {User(kBob, 6)});
  const struct {
    const char* name;
    unsigned uid;
    CFileAccess file;
    unsigned want;
    bool may;
    WideUse::CMembership (*member)(unsigned, unsigned);
  } cases[] = {
      // The mode alone.
      {"owner, owner-writable", kMe, Mode(kMe, kMyGroup, 0644), 2, true, Member},
      {"owner, not owner-writable", kMe, Mode(kMe, kMyGroup, 0444), 2, false, Member},
      {"owner, only the group may write", kMe, Mode(kMe, kTeam, 0464), 2, false, Member},
      {"a member, group-writable", kColleague, Mode(kMe, kTeam, 0664), 2, true, Member},
      {"a member, not group-writable", kColleague, Mode(kMe, kTeam, 0644), 2, false, Member},
      {"not a member, group-writable", kStranger, Mode(kMe, kTeam, 0664), 2, false, Member},
      {"anyone, other-writable", kStranger, Mode(kMe, kTeam, 0646), 2, true, Member},
      {"root, whatever the mode", 0, Mode(kMe, kTeam, 0400), 6, true, Member},
      {"a member the group keeps out, others may write", kColleague, Mode(kMe, kTeam, 0606), 2, false, Member},
      // An ACL.
      {"a named user", kBob, shared, 6, true, AclMember},
      {"a group member of an ACL'd file: its group reads only", kCarol, shared, 2, false, AclMember},
      {"a group member of an ACL'd file reads", kCarol, shared, 4, true, AclMember},
      {"anyone else", kDave, shared, 4, false, AclMember},
      {"a named user cut by the mask", kBob, Acl(kAlice, kShared, 6, 4, 4, 0, {User(kBob, 6)}), 2, false, AclMember},
      {"the owner by the owner entry, not a named one", kAlice, Acl(kAlice, kShared, 4, 6, 6, 0, {User(kAlice, 6)}), 2,
       false, AclMember},
      {"a named group", kBob, Acl(kAlice, kShared, 6, 4, 6, 0, {Group(kLab, 6)}), 2, true, AclMember},
      {"a named group cut by the mask", kBob, Acl(kAlice, kShared, 6, 4, 4, 0, {Group(kLab, 6)}), 2, false,
       AclMember},
      {"any group entry that grants", kCarol, Acl(kAlice, kShared, 6, 4, 6, 0, {Group(kCarol, 6)}), 2, true,
       AclMember},
      {"a matched group that grants nothing keeps out what others may", kBob,
       Acl(kAlice, kShared, 6, 4, 6, 6, {Group(kLab, 4)}), 2, false, AclMember},
      {"a named user granted nothing keeps out what others may", kBob,
       Acl(kAlice, kShared, 6, 4, 6, 6, {User(kBob, 0)}), 4, false, AclMember},
      {"others, past every group entry", kDave, Acl(kAlice, kShared, 6, 4, 6, 6, {Group(kLab, 4)}), 2, true,
       AclMember},
      {"root on an ACL'd file", 0, Acl(kAlice, kShared, 0, 0, 0, 0, {User(kBob, 0)}), 6, true, AclMember},
      // An ACL that could not be read grants no one but the owner.
      {"unread ACL: others writable by the mode", kDave, Unread(Mode(kAlice, kShared, 0666)), 2, false, AclMember},
      {"unread ACL: a group member", kCarol, Unread(Mode(kAlice, kShared, 0664)), 4, false, AclMember},
      {"unread ACL: the owner", kAlice, Unread(Mode(kAlice, kShared, 0600)), 6, true, AclMember},
      // Linux reads the ACL only while the mask grants something.
      {"a named user kept out, the mask granting nothing", kBob, Acl(kAlice, kShared, 6, 6, 0, 2, {User(kBob, 0)}),
       2, true, AclMember},
      {"a named group kept out, the mask granting nothing", kBob, Acl(kAlice, kShared, 6, 6, 0, 4, {Group(kLab, 0)}),
       4, true, AclMember},
      {"the owning group, the mask granting nothing", kCarol, Acl(kAlice, kShared, 6, 6, 0, 6, {User(kBob, 6)}), 2,
       false, AclMember},
      {"a named user kept out, the mask granting execute only", kBob,
       Acl(kAlice, kShared, 6, 6, 1, 2, {User(kBob, 6)}), 2, false, AclMember},
      {"unread ACL with no group bits: others by the mode", kDave, Unread(Mode(kAlice, kShared, 0602)), 2, true,
       AclMember},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideUse::MayAccess(c.uid, c.file, c.want, Doubt::kDenies, c.member), c.may);
    if (c.want == WideUse::kWrite) {
      EXPECT_EQ(WideUse::MayWrite(c.uid, c.file, Doubt::kDenies, c.member), c.may);
    }
    if (c.want == WideUse::kRead) {
      EXPECT_EQ(WideUse::MayRead(c.uid, c.file, Doubt::kDenies, c.member), c.may);
    }
  }
}

TEST(FileAccess, AFileIsTrustedForARecordingOnlyWhenItsWritersMayWriteTheRecording) {
  const struct {
    const char* name;
    CFileAccess file;
    CFileAccess recording;
    TrustFault fault;
  } cases[] = {
      {"mine, private, beside my recording", Mode(kMe, kMyGroup, 0600), Mode(kMe, kMyGroup, 0644), TrustFault::kNone},
      {"mine beside a recording I may not write", Mode(kMe, kMyGroup, 0600), Mode(kColleague, kTeam, 0644),
       TrustFault::kNone},
      {"root's", Mode(0, 0, 0600), Mode(kColleague, kTeam, 0644), TrustFault::kNone},
      {"a colleague's in the team, recording group-writable", Mode(kColleague, kColleague, 0640),
       Mode(kMe, kTeam, 0664), TrustFault::kNone},
      {"a colleague's, recording not group-writable", Mode(kColleague, kTeam, 0640), Mode(kMe, kTeam, 0644),
       TrustFault::kOwner},
      {"the recording's owner's, owner-writable", Mode(kColleague, kColleague, 0600), Mode(kColleague, kTeam, 0644),
       TrustFault::kNone},
      {"the recording's owner's, recording read-only", Mode(kColleague, kColleague, 0600),
       Mode(kColleague, kTeam, 0444), TrustFault::kOwner},
      {"a stranger's", Mode(kStranger, kOtherGroup, 0600), Mode(kMe, kTeam, 0664), TrustFault::kOwner},
      {"a stranger's, recording other-writable", Mode(kStranger, kOtherGroup, 0600), Mode(kMe, kTeam, 0666),
       TrustFault::kNone},
      {"mine, world-writable", Mode(kMe, kMyGroup, 0666), Mode(kMe, kMyGroup, 0644), TrustFault::kWritable},
      {"mine, group-writable by another group", Mode(kMe, kOtherGroup, 0660), Mode(kMe, kTeam, 0664),
       TrustFault::kWritable},
      {"mine, group-writable by the recording's writing group", Mode(kMe, kTeam, 0660), Mode(kMe, kTeam, 0664),
       TrustFault::kNone},
      {"mine, group-writable, recording's group may not write", Mode(kMe, kTeam, 0660), Mode(kMe, kTeam, 0644),
       TrustFault::kWritable},
      {"one mode and owner for every file (FUSE)", Mode(kMe, kMyGroup, 0777), Mode(kMe, kMyGroup, 0777),
       TrustFault::kNone},
      {"world-writable beside a world-writable recording", Mode(kStranger, kOtherGroup, 0666), Mode(kMe, kTeam, 0666),
       TrustFault::kNone},
      // The team may write the recording, but its owner, a member, may not:
      // the team's file could be the owner's.
      {"the team's, recording's owner in the team and kept from writing", Mode(kMe, kTeam, 0660),
       Mode(kColleague, kTeam, 0464), TrustFault::kWritable},
      {"the team's, its owner the one the recording keeps from writing", Mode(kColleague, kTeam, 0660),
       Mode(kColleague, kTeam, 0464), TrustFault::kOwner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideUse::JudgeTrust(c.file, c.recording, kMe, Member), c.fault);
  }
}

// Alice's recording, 0640 to her group, shared with Bob by ACL: the mask
// makes its group bits rw, though the group only reads. Judged by Alice.
TEST(FileAccess, AFileBesideARecordingSharedByAclIsTrustedOnlyForItsWriters) {
  const CFileAccess recording = Acl(kAlice, kShared, 6, 4, 6, 0, {User(kBob, 6)});
  const CFileAccess teamWrites = Acl(kAlice, kShared, 6, 6, 6, 0, {User(kBob, 6), User(kCarol, 4)});
  const struct {
    const char* name;
    CFileAccess file;
    CFileAccess recording;
    TrustFault fault;
  } cases[] = {
      {"Bob's, private", Mode(kBob, kBob, 0600), recording, TrustFault::kNone},
      {"Carol's (a reader of the group)", Mode(kCarol, kCarol, 0644), recording, TrustFault::kOwner},
      {"Carol's, in the recording's group", Mode(kCarol, kShared, 0600), recording, TrustFault::kOwner},
      {"Bob's, the recording's group may write it", Mode(kBob, kShared, 0660), recording, TrustFault::kWritable},
      {"Alice's, the recording's group may write it", Mode(kAlice, kShared, 0660), recording, TrustFault::kWritable},
      {"Alice's, Bob may write it", Acl(kAlice, kShared, 6, 4, 6, 0, {User(kBob, 6)}), recording, TrustFault::kNone},
      {"Alice's, Carol may write it", Acl(kAlice, kShared, 6, 0, 6, 0, {User(kCarol, 6)}), recording,
       TrustFault::kWritable},
      {"Alice's, Carol named, the mask keeps her from writing", Acl(kAlice, kShared, 6, 0, 4, 0, {User(kCarol, 6)}),
       recording, TrustFault::kNone},
      {"Alice's, Bob's group may write it", Acl(kAlice, kShared, 6, 0, 6, 0, {Group(kLab, 6)}), recording,
       TrustFault::kWritable},
      {"Alice's, others may write it", Acl(kAlice, kShared, 6, 0, 0, 2, {}), recording, TrustFault::kWritable},
      // The group may write the recording, all but Carol, whom it names.
      {"the group's, Carol among them", Mode(kAlice, kShared, 0660), teamWrites, TrustFault::kWritable},
      {"the group's, Carol kept from it", Acl(kAlice, kShared, 6, 6, 6, 0, {User(kCarol, 4)}), teamWrites,
       TrustFault::kNone},
      {"Carol's, the group's", Mode(kCarol, kShared, 0660), teamWrites, TrustFault::kOwner},
      {"a named group that may write the recording", Acl(kAlice, kAlice, 6, 0, 6, 0, {Group(kLab, 6)}),
       Acl(kAlice, kShared, 6, 4, 6, 0, {Group(kLab, 6)}), TrustFault::kNone},
      // An ACL that could not be read: its group class writes what its mask lets.
      {"unread ACL, mask rw", Unread(Mode(kAlice, kShared, 0660)), recording, TrustFault::kWritable},
      {"unread ACL, mask r", Unread(Mode(kAlice, kShared, 0640)), recording, TrustFault::kNone},
      {"Bob's, beside a recording whose ACL could not be read", Mode(kBob, kBob, 0600),
       Unread(Mode(kAlice, kShared, 0660)), TrustFault::kOwner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideUse::JudgeTrust(c.file, c.recording, kAlice, AclMember), c.fault);
  }
}

// Others write both files: the file's others are the recording's others,
// but for the users the recording matches before them (its owner, a user
// it names, the members of its groups), who must write it.
TEST(FileAccess, AFileWhoseOthersAreTheRecordingsOthersIsTrusted) {
  const struct {
    const char* name;
    CFileAccess file;
    CFileAccess recording;
    TrustFault fault;
  } cases[] = {
      // As the owner's own journal of such a recording is made.
      {"0606, own group", Mode(kAlice, kAlice, 0606), Mode(kAlice, kAlice, 0606), TrustFault::kNone},
      {"0606, a team", Mode(kAlice, kShared, 0606), Mode(kAlice, kShared, 0606), TrustFault::kNone},
      {"0602", Mode(kAlice, kShared, 0602), Mode(kAlice, kShared, 0602), TrustFault::kNone},
      {"0646, the group only reads", Mode(kAlice, kShared, 0646), Mode(kAlice, kShared, 0646), TrustFault::kNone},
      {"an ACL that shuts out one group", Acl(kAlice, kShared, 6, 6, 6, 6, {Group(kLab, 0)}),
       Acl(kAlice, kShared, 6, 6, 6, 6, {Group(kLab, 0)}), TrustFault::kNone},
      // The recording's group may not write it, and the file does not
      // match its members: they fall to the file's others.
      {"0606, the file of another group", Mode(kAlice, kAlice, 0606), Mode(kAlice, kShared, 0606),
       TrustFault::kWritable},
      {"a shut-out group the file does not name", Acl(kAlice, kShared, 6, 6, 6, 6, {}),
       Acl(kAlice, kShared, 6, 6, 6, 6, {Group(kLab, 0)}), TrustFault::kWritable},
      {"a shut-out group the mask shuts out", Mode(kAlice, kAlice, 0666),
       Acl(kAlice, kShared, 6, 6, 4, 6, {User(kBob, 6)}), TrustFault::kWritable},
      // Everyone writes the recording but one user it names, who is
      // others to the file.
      {"all but one named user", Mode(kAlice, kShared, 0666), Acl(kAlice, kShared, 6, 6, 6, 6, {User(kBob, 4)}),
       TrustFault::kWritable},
      {"all but one named user, whom the file names too", Acl(kAlice, kShared, 6, 6, 6, 6, {User(kBob, 4)}),
       Acl(kAlice, kShared, 6, 6, 6, 6, {User(kBob, 4)}), TrustFault::kNone},
      {"all but one named user, the mask cutting them", Mode(kAlice, kShared, 0666),
       Acl(kAlice, kShared, 6, 6, 4, 6, {User(kBob, 6)}), TrustFault::kWritable},
      // The recording's owner may not write it, and is others to the file.
      {"the owner kept from writing", Mode(kBob, kLab, 0606), Mode(kDave, kShared, 0066), TrustFault::kWritable},
      {"the owner kept from writing, named by the file", Acl(kBob, kLab, 6, 0, 4, 6, {User(kDave, 4)}),
       Mode(kDave, kShared, 0066), TrustFault::kNone},
      // Others may not write the recording: no file of others is trusted.
      {"others write the file only", Mode(kAlice, kShared, 0662), Mode(kAlice, kShared, 0660),
       TrustFault::kWritable},
      // Everyone else writes the recording: others, and every group entry.
      {"every group entry and others write the recording", Mode(kAlice, kAlice, 0666),
       Acl(kAlice, kShared, 6, 6, 6, 6, {Group(kLab, 6)}), TrustFault::kNone},
      {"a group of the file that the recording does not name", Acl(kAlice, kShared, 6, 6, 6, 0, {Group(kLab, 6)}),
       Mode(kAlice, kShared, 0666), TrustFault::kNone},
      {"a group of the file, the recording shutting out another", Mode(kAlice, kAlice, 0660),
       Acl(kAlice, kShared, 6, 6, 6, 6, {Group(kLab, 0)}), TrustFault::kWritable},
      {"a group of the file, the recording denying another", Acl(kAlice, kAlice, 6, 6, 6, 0, {}),
       Mode(kAlice, kShared, 0606), TrustFault::kWritable},
      // A recording whose ACL could not be read gives no group class.
      {"others write both, the recording's ACL unread", Mode(kAlice, kShared, 0646),
       Unread(Mode(kAlice, kShared, 0646)), TrustFault::kWritable},
      // Nor would the kernel read it while its mask grants nothing.
      {"others write both, the recording's ACL unread but passed over", Mode(kAlice, kShared, 0606),
       Unread(Mode(kAlice, kShared, 0606)), TrustFault::kNone},
      // A mask of nothing: the kernel passes over the entries, and the users
      // and groups they name fall to others.
      {"a named user kept out by a mask of nothing", Mode(kAlice, kShared, 0606),
       Acl(kAlice, kShared, 6, 6, 0, 6, {User(kBob, 0), Group(kLab, 0)}), TrustFault::kNone},
      {"the file's mask of nothing lets a shut-out group write as others",
       Acl(kAlice, kShared, 6, 0, 0, 6, {Group(kLab, 0)}), Acl(kAlice, kShared, 6, 6, 6, 6, {Group(kLab, 0)}),
       TrustFault::kWritable},
      {"the recording's mask of nothing lets a shut-out group write as others", Mode(kAlice, kShared, 0606),
       Acl(kAlice, kShared, 6, 6, 0, 6, {Group(kLab, 0)}), TrustFault::kNone},
      {"the file's mask of nothing lets the named user write as others", Acl(kAlice, kShared, 6, 0, 0, 6, {User(kBob, 0)}),
       Acl(kAlice, kShared, 6, 0, 1, 6, {User(kBob, 6)}), TrustFault::kWritable},
      {"private, the recording's ACL unread", Mode(kAlice, kShared, 0600), Unread(Mode(kAlice, kShared, 0606)),
       TrustFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideUse::JudgeTrust(c.file, c.recording, kAlice, AclMember), c.fault);
  }
}

// A group's file is trusted only for a group that writes the recording by
// its entry there, within the mask.
TEST(FileAccess, AGroupsFileIsTrustedWhenThatGroupsEntryInTheRecordingGrantsWrite) {
  const CFileAccess labWrites = Acl(kAlice, kShared, 6, 4, 6, 0, {Group(kLab, 6)});
  const struct {
    const char* name;
    CFileAccess file;
    CFileAccess recording;
    TrustFault fault;
  } cases[] = {
      {"the owning group writes", Mode(kAlice, kShared, 0660), Acl(kAlice, kShared, 6, 6, 6, 0, {}),
       TrustFault::kNone},
      {"the owning group's write cut by the mask", Mode(kAlice, kShared, 0660),
       Acl(kAlice, kShared, 6, 6, 4, 0, {User(kBob, 4)}), TrustFault::kWritable},
      {"a named group writes", Acl(kAlice, kAlice, 6, 0, 6, 0, {Group(kLab, 6)}), labWrites, TrustFault::kNone},
      {"a named group's file by its owning group", Mode(kAlice, kLab, 0660), labWrites, TrustFault::kNone},
      {"a named group that only reads the recording", Acl(kAlice, kAlice, 6, 0, 6, 0, {Group(kLab, 6)}),
       Acl(kAlice, kShared, 6, 4, 6, 0, {Group(kLab, 4)}), TrustFault::kWritable},
      {"a named group's write cut by the recording's mask", Acl(kAlice, kAlice, 6, 0, 6, 0, {Group(kLab, 6)}),
       Acl(kAlice, kShared, 6, 4, 4, 0, {Group(kLab, 6)}), TrustFault::kWritable},
      {"another named group beside one that writes", Acl(kAlice, kAlice, 6, 0, 6, 0, {Group(kLab, 6), Group(kShared, 6)}),
       labWrites, TrustFault::kWritable},
      {"a named group the file's mask keeps from writing", Acl(kAlice, kAlice, 6, 0, 4, 0, {Group(kShared, 6)}),
       labWrites, TrustFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideUse::JudgeTrust(c.file, c.recording, kAlice, AclMember), c.fault);
  }
}

// A user the database cannot answer for may be in any group: counted as a
// member where that trusts less, never where it trusts more.
constexpr unsigned kGhost = 4105;  // no passwd entry

CMembership GhostMember(unsigned uid, unsigned gid) {
  return uid == kGhost ? CMembership::Unknown() : AclMember(uid, gid);
}

TEST(FileAccess, AMembershipNotKnownCountsWhereItTrustsLess) {
  const struct {
    const char* name;
    CFileAccess file;
    CFileAccess recording;
    TrustFault fault;
  } cases[] = {
      // Named by the recording without write: in the file's group, perhaps.
      {"a named reader, perhaps in the file's writing group", Mode(kAlice, kShared, 0660),
       Acl(kAlice, kShared, 6, 6, 6, 0, {User(kGhost, 4)}), TrustFault::kWritable},
      {"the owner kept from writing, perhaps in the file's group", Mode(kAlice, kShared, 0660),
       Acl(kGhost, kShared, 4, 6, 6, 0, {User(kAlice, 6)}), TrustFault::kWritable},
      {"named by the file too", Acl(kAlice, kShared, 6, 6, 6, 0, {User(kGhost, 4)}),
       Acl(kAlice, kShared, 6, 6, 6, 0, {User(kGhost, 4)}), TrustFault::kNone},
      // Its owner writes the recording only as others, perhaps shut out
      // as a member of the group that may not write it.
      {"the owner of the file, perhaps in a shut-out group", Mode(kGhost, kGhost, 0600),
       Mode(kAlice, kShared, 0606), TrustFault::kOwner},
      // ... or perhaps a member of the only group that writes it.
      {"the owner of the file, perhaps in the writing group", Mode(kGhost, kGhost, 0600),
       Mode(kAlice, kShared, 0660), TrustFault::kOwner},
      // Named with write by the file, and writing the recording only if in
      // its group.
      {"named with write by the file, perhaps in the recording's group",
       Acl(kAlice, kShared, 6, 0, 6, 0, {User(kGhost, 6)}), Mode(kAlice, kShared, 0660), TrustFault::kWritable},
      // Named with write by the recording: no group is asked.
      {"the owner of the file, named with write", Mode(kGhost, kGhost, 0600),
       Acl(kAlice, kShared, 6, 4, 6, 0, {User(kGhost, 6)}), TrustFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideUse::JudgeTrust(c.file, c.recording, kAlice, GhostMember), c.fault);
  }
  // Rights asked of the kernel on their own: the least for rights relied
  // on, the most for writers feared.
  const struct {
    const char* name;
    CFileAccess file;
    bool least, most;
  } rights[] = {
      {"a group that writes", Mode(kAlice, kShared, 0660), false, true},
      {"others write, a group that does not", Mode(kAlice, kShared, 0606), false, true},
      {"a named group writes, others too, the owning group not", Acl(kAlice, kShared, 6, 0, 6, 6, {Group(kLab, 6)}),
       false, true},
      {"others write, no group entry but the owner's", Mode(kAlice, kAlice, 0602), false, true},
      {"named", Acl(kAlice, kShared, 6, 0, 6, 0, {User(kGhost, 6)}), true, true},
      {"nothing for anyone", Mode(kAlice, kShared, 0600), false, false},
      {"an ACL not read, others write", Unread(Mode(kAlice, kShared, 0602)), false, true},
      {"an ACL not read, the mask writes", Unread(Mode(kAlice, kShared, 0620)), false, true},
  };
  for (const auto& r : rights) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(WideUse::MayWrite(kGhost, r.file, Doubt::kDenies, GhostMember), r.least);
    EXPECT_EQ(WideUse::MayWrite(kGhost, r.file, Doubt::kGrants, GhostMember), r.most);
  }
}

TEST(FileAccess, GroupAnswersAreKeptForAWhileAndNoMoreThanSoMany) {
  int asked = 0;
  auto now = std::chrono::steady_clock::time_point{};
  WideUse::CMembershipCache cache(
      [&asked](unsigned uid, unsigned gid) {
        ++asked;
        return CMembership::Known(uid == gid);
      },
      std::chrono::minutes(1), 3, [&now] { return now; });
  EXPECT_TRUE(cache.IsMember(7, 7).Surely());
  EXPECT_FALSE(cache.IsMember(7, 8).Possibly());
  EXPECT_EQ(asked, 2);
  // A folder of journals asks again and again: the database once.
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(cache.IsMember(7, 7).Surely());
    EXPECT_FALSE(cache.IsMember(7, 8).Possibly());
  }
  EXPECT_EQ(asked, 2);
  // A minute on, the database again: the answer may have changed.
  now += std::chrono::seconds(61);
  EXPECT_TRUE(cache.IsMember(7, 7).Surely());
  EXPECT_EQ(asked, 3);
  // Past its size it forgets, and answers rightly still.
  for (unsigned gid = 10; gid < 20; ++gid) EXPECT_TRUE(cache.IsMember(gid, gid).Surely());
  EXPECT_TRUE(cache.IsMember(7, 7).Surely());
  EXPECT_EQ(asked, 3 + 10 + 1);
}

// The users and groups the inner tests of this program see.
const VadTest::CMadeUpUsers kUsers = {
    "alice:x:4101:4101:Alice:/nonexistent:/bin/false\n"
    "bob:x:4102:4300:Bob:/nonexistent:/bin/false\n"
    "carol:x:4103:4103:Carol:/nonexistent:/bin/false\n"
    "dave:x:4104:4104:Dave:/nonexistent:/bin/false\n"
    "root:x:0:0:root:/root:/bin/sh\n",
    "alice:x:4101:\n"
    "carol:x:4103:\n"
    "dave:x:4104:\n"
    "shared:x:4200:alice,carol\n"
    "lab:x:4300:\n"
    "root:x:0:\n"};

void ExpectInnerPasses(const std::string& inner) {
  VadTest::ScratchFolder scratch;
  const VadTest::CInnerRun run = VadTest::RunWithMadeUpUsers(inner, kUsers, scratch.Path());
  EXPECT_TRUE(run.Passed()) << run.output;
}

TEST(FileAccess, TheUserDatabaseSaysWhoIsInAGroup) {
  ExpectInnerPasses("FileAccessWithMadeUpUsers.DISABLED_TheUserDatabaseSaysWhoIsInAGroup");
}

TEST(FileAccessWithMadeUpUsers, DISABLED_TheUserDatabaseSaysWhoIsInAGroup) {
  ASSERT_TRUE(VadTest::MadeUpUsersInEffect()) << "runs only under libnss_wrapper, from its outer test";
  const CMembership yes = CMembership::Known(true), no = CMembership::Known(false);
  const struct {
    unsigned uid, gid;
    CMembership member;
  } cases[] = {
      {kAlice, kAlice, yes}, {kAlice, kShared, yes}, {kCarol, kShared, yes}, {kBob, kShared, no},
      {kBob, kLab, yes},     {kDave, kShared, no},   {0, 0, yes},            {0, kShared, no},
      // A user the database does not list may have been given any group.
      {987654, kShared, CMembership::Unknown()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.uid) + " in " + std::to_string(c.gid));
    EXPECT_EQ(WideUse::LookUpGroupMember(c.uid, c.gid), c.member);
    EXPECT_EQ(WideUse::IsGroupMember(c.uid, c.gid), c.member);
    EXPECT_EQ(WideUse::IsGroupMember(c.uid, c.gid), c.member);
  }
}

// The ACL of `path` from text as setfacl takes it ("u::rw,u:4102:rw,...").
void SetAcl(const fs::path& path, const char* text) {
  acl_t acl = ::acl_from_text(text);
  ASSERT_NE(acl, nullptr) << text;
  const int set = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
  ::acl_free(acl);
  ASSERT_EQ(set, 0) << text << ": " << std::strerror(errno);
}

// The ACL of the file open on `fd` as text, ids numeric, with every entry,
// even those the mode could hold.
std::string AclText(int fd) {
  acl_t acl = ::acl_get_fd(fd);
  if (acl == nullptr) return std::string("error ") + std::strerror(errno);
  char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS | TEXT_ABBREVIATE);
  std::string result = text != nullptr ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

// Files beside an ACL'd recording on the disk, judged with the system's
// user database (here the made-up one) through JudgeTrustAt.
TEST(FileAccess, FilesOnDiskAreJudgedByTheirAclsAndTheUserDatabase) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  ExpectInnerPasses("FileAccessWithMadeUpUsers.DISABLED_FilesOnDiskAreJudgedByTheirAclsAndTheUserDatabase");
}

TEST(FileAccessWithMadeUpUsers, DISABLED_FilesOnDiskAreJudgedByTheirAclsAndTheUserDatabase) {
  ASSERT_TRUE(VadTest::MadeUpUsersInEffect()) << "runs only under libnss_wrapper, from its outer test";
  VadTest::ScratchFolder scratch;
  if (!TakesAcls(scratch.Path())) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
  // Alice's recording, shared with Bob by ACL, and one her group writes.
  const fs::path take = scratch / "take.wav";
  VadTest::WriteFile(take, "RIFF");
  ASSERT_EQ(::chown(take.c_str(), kAlice, kShared), 0);
  SetAcl(take, "u::rw,u:4102:rw,g::r,m::rw,o::-");
  const CFileAccess shared = AccessOfPath(take);
  ASSERT_TRUE(shared.extended);
  ASSERT_EQ(shared.mode & 0777, 0660u);  // the mask shows as the group's bits
  const fs::path teams = scratch / "teams.wav";
  VadTest::WriteFile(teams, "RIFF");
  ASSERT_EQ(::chown(teams.c_str(), kAlice, kShared), 0);
  ASSERT_EQ(::chmod(teams.c_str(), 0660), 0);
  const CFileAccess teamWrites = AccessOfPath(teams);
  ASSERT_FALSE(teamWrites.extended);
  // Alice's group writes it, and a user the database does not list reads.
  const fs::path ghosts = scratch / "ghosts.wav";
  VadTest::WriteFile(ghosts, "RIFF");
  ASSERT_EQ(::chown(ghosts.c_str(), kAlice, kShared), 0);
  SetAcl(ghosts, "u::rw,u:987654:r,g::rw,m::rw,o::-");
  const CFileAccess ghostReads = AccessOfPath(ghosts);
  const struct {
    const char* name;
    const CFileAccess& recording;
    unsigned owner, group, mode;
    const char* acl;  // set after the mode, when given
    TrustFault fault;
  } cases[] = {
      {"Alice's", shared, kAlice, kAlice, 0644, nullptr, TrustFault::kNone},
      {"Bob's", shared, kBob, kLab, 0644, nullptr, TrustFault::kNone},
      {"Carol's: she only reads the recording", shared, kCarol, kShared, 0644, nullptr, TrustFault::kOwner},
      {"Bob's, the recording's group may write it", shared, kBob, kShared, 0660, nullptr, TrustFault::kWritable},
      {"Alice's, Carol named with write", shared, kAlice, kShared, 0600, "u::rw,u:4103:rw,g::-,m::rw,o::-",
       TrustFault::kWritable},
      {"Alice's, Bob named with write", shared, kAlice, kShared, 0600, "u::rw,u:4102:rw,g::r,m::rw,o::-",
       TrustFault::kNone},
      {"Alice's, Bob's group named with write", shared, kAlice, kShared, 0600, "u::rw,g::-,g:4300:rw,m::rw,o::-",
       TrustFault::kWritable},
      {"Carol's, beside a recording her group writes", teamWrites, kCarol, kCarol, 0644, nullptr, TrustFault::kNone},
      // The mode shows only the group that writes the recording; the ACL
      // lets Dave write too.
      {"Alice's, the group's, Dave named with write", teamWrites, kAlice, kShared, 0660,
       "u::rw,u:4104:rw,g::rw,m::rw,o::-", TrustFault::kWritable},
      {"Alice's, the group's, Dave named without", teamWrites, kAlice, kShared, 0660,
       "u::rw,u:4104:r,g::rw,m::rw,o::-", TrustFault::kNone},
      {"Dave's, beside a recording Alice's group writes", teamWrites, kDave, kDave, 0644, nullptr,
       TrustFault::kOwner},
      // The reader may have been given the group, whatever the database
      // says: the group's file is not trusted.
      {"the group's, beside a recording a user unknown to the database reads", ghostReads, kAlice, kShared, 0660,
       nullptr, TrustFault::kWritable},
      {"Alice's, private, beside it", ghostReads, kAlice, kShared, 0600, nullptr, TrustFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = scratch / ("take" + std::to_string(&c - cases) + ".lab");
    VadTest::WriteFile(file, "0\t1\tx\n");
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.acl != nullptr) SetAcl(file, c.acl);
    const WideUse::CTrustAt trust = WideUse::JudgeTrustAt(file.string(), c.recording, kAlice);
    EXPECT_EQ(trust.fault, c.fault);
    EXPECT_EQ(trust.error, 0);
    EXPECT_EQ(trust.owner, c.owner);
  }
}

// The groups each made-up user runs with, as the made-up database lists
// them: the primary group first.
struct CRunAs {
  unsigned uid;
  std::vector<gid_t> groups;
};
const CRunAs kRunAs[] = {
    {kAlice, {kAlice, kShared}}, {kBob, {kLab}}, {kCarol, {kCarol, kShared}}, {kDave, {kDave}}};

bool BecomeUser(unsigned uid) {
  for (const CRunAs& user : kRunAs) {
    if (user.uid != uid) continue;
    return ::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.groups[0]) == 0 &&
           ::setuid(uid) == 0;
  }
  return false;
}

// Whether the kernel lets `uid` write each of `paths`: '1' or '0' each.
std::string KernelWriters(unsigned uid, const std::vector<fs::path>& paths) {
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        if (!BecomeUser(uid)) return "not the user";
        std::string may;
        for (const fs::path& path : paths) may += ::access(path.c_str(), W_OK) == 0 ? '1' : '0';
        return may;
      },
      status);
  EXPECT_EQ(answer.size(), paths.size()) << answer;
  return answer;
}

// What the kernel lets `uid` do with each of `paths`, a digit each: 1 to
// read, 2 to write, 4 to read and write at once (which one group entry
// must grant whole).
std::string KernelRights(unsigned uid, const std::vector<fs::path>& paths) {
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        if (!BecomeUser(uid)) return "not the user";
        return VadTest::AccessDigits(paths);
      },
      status);
  EXPECT_EQ(answer.size(), paths.size()) << answer;
  return answer;
}

std::string PermText(unsigned perms) {
  return {(perms & 4) != 0 ? 'r' : '-', (perms & 2) != 0 ? 'w' : '-', (perms & 1) != 0 ? 'x' : '-'};
}

// A journal or side label file the program makes for a recording is
// trusted for it by whoever made it and by whoever may write the
// recording: every mode, with and without ACL entries, made by the owner, a
// named user, a group member or anyone else. The kernel lets no one but
// its maker read or write it who may not do so with the recording, and
// everyone else keeps with it what they may do with the recording (within
// the limit), even where its maker is not in the recording's group.
TEST(FileAccess, AFileMadeBesideARecordingIsTrustedByItsMakerAndTheRecordingsWriters) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  ExpectInnerPasses(
      "FileAccessWithMadeUpUsers.DISABLED_AFileMadeBesideARecordingIsTrustedByItsMakerAndTheRecordingsWriters");
}

TEST(FileAccessWithMadeUpUsers, DISABLED_AFileMadeBesideARecordingIsTrustedByItsMakerAndTheRecordingsWriters) {
  ASSERT_TRUE(VadTest::MadeUpUsersInEffect()) << "runs only under libnss_wrapper, from its outer test";
  VadTest::ScratchFolder scratch;
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  const bool acls = TakesAcls(scratch.Path());
  // The recording's ACL beyond its mode ("U", "G", "O": the mode's owner,
  // group and other bits); none for the mode alone.
  const char* const layouts[] = {
      nullptr,
      "u::U,u:4102:rw-,g::G,m::rw-,o::O",                   // Bob named
      "u::U,u:4102:rw-,g::rw-,m::G,o::O",                   // Bob named, the mask the group bits
      "u::U,g::G,g:4300:rw-,m::rwx,o::O",                   // the lab named
      "u::U,u:4104:---,g::G,g:4300:---,m::rwx,o::O",        // Dave and the lab shut out
      "u::U,g::rw-,m::G,o::O",                              // a mask and no named entry
      "u::U,u:4102:r--,g::G,g:4300:rw-,m::rw-,o::O",        // Bob kept to reading, his lab writes
      "u::U,u:4103:rw-,u:4104:r--,g::G,m::rwx,o::O",        // Carol named, Dave a reader
      "u::U,g::G,g:4200:r--,m::rwx,o::O",                   // its own group named too
      "u::U,u:4102:-w-,g::G,g:4300:r--,m::rwx,o::O",        // Bob writes blind, his lab reads
  };
  const unsigned users[] = {kAlice, kBob, kCarol, kDave};
  const unsigned limits[] = {0666, 0644};
  std::vector<std::string> failures;
  int layoutIndex = 0;
  for (const char* layout : layouts) {
    const int at = layoutIndex++;
    if (layout != nullptr && !acls) continue;
    SCOPED_TRACE(layout != nullptr ? layout : "the mode alone");
    std::vector<fs::path> takes;
    std::vector<CFileAccess> recordings;
    for (unsigned mode = 0; mode <= 0777; ++mode) {
      const fs::path take = scratch / ("take" + std::to_string(at) + "-" + std::to_string(mode) + ".wav");
      VadTest::WriteFile(take, "RIFF");
      ASSERT_EQ(::chown(take.c_str(), kAlice, kShared), 0);
      ASSERT_EQ(::chmod(take.c_str(), mode), 0);
      if (layout != nullptr) {
        std::string text = layout;
        for (std::size_t i = 0; i < text.size(); ++i) {
          const unsigned shift = text[i] == 'U' ? 6 : text[i] == 'G' ? 3 : text[i] == 'O' ? 0 : 9;
          if (shift != 9) text.replace(i, 1, PermText((mode >> shift) & 7));
        }
        SetAcl(take, text.c_str());
      }
      takes.push_back(take);
      recordings.push_back(AccessOfPath(take));
    }
    std::map<unsigned, std::string> mayTake;
    for (const unsigned uid : users) mayTake[uid] = KernelRights(uid, takes);
    for (const unsigned maker : users) {
      for (const unsigned limit : limits) {
        std::vector<fs::path> made;
        for (unsigned mode = 0; mode <= 0777; ++mode) {
          made.push_back(scratch / ("made" + std::to_string(at) + "-" + std::to_string(maker) + "-" +
                                    std::to_string(limit) + "-" + std::to_string(mode)));
        }
        int status = -1;
        const std::string answer = VadTest::RunInChild(
            [&]() -> std::string {
              if (!BecomeUser(maker)) return "not the maker";
              for (unsigned mode = 0; mode <= 0777; ++mode) {
                const int fd = ::open(made[mode].c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0) return "not made";
                const WideUse::CAccessGiven given = WideUse::GiveRecordingAccess(fd, recordings[mode], maker, limit);
                ::close(fd);
                if (given.error != 0) return "error " + std::to_string(given.error);
              }
              return "made";
            },
            status);
        ASSERT_EQ(answer, "made") << "by " << maker;
        std::map<unsigned, std::string> mayMade;
        for (const unsigned uid : users) mayMade[uid] = KernelRights(uid, made);
        for (unsigned mode = 0; mode <= 0777; ++mode) {
          char what[160];
          std::snprintf(what, sizeof what, "%s, mode %04o, made by %u within %04o",
                        layout != nullptr ? layout : "the mode alone", mode, maker, limit);
          const CFileAccess file = AccessOfPath(made[mode]);
          // Whoever may write the recording judges, and its maker.
          const auto rights = [&](std::map<unsigned, std::string>& may, unsigned uid) {
            return static_cast<unsigned>(may[uid][mode] - '0');
          };
          const bool makerWrites = (rights(mayTake, maker) & 2) != 0;
          for (const unsigned judge : users) {
            if (judge != maker && !(makerWrites && (rights(mayTake, judge) & 2) != 0)) continue;
            if (WideUse::JudgeTrust(file, recordings[mode], judge) != TrustFault::kNone)
              failures.push_back(std::string(what) + ": not trusted by " + std::to_string(judge));
          }
          // What the limit leaves the group class: reading alone, or all.
          const unsigned kept = (limit & 020) != 0 ? 7 : 1;
          for (const unsigned uid : users) {
            // Who may do what with each, as this side tells it, is what the
            // kernel says.
            const CFileAccess& recording = recordings[mode];
            for (const auto& [may, access] : {std::pair{&mayMade, &file}, std::pair{&mayTake, &recording}}) {
              const unsigned told = (WideUse::MayRead(uid, *access, Doubt::kDenies) ? 1 : 0) +
                                    (WideUse::MayWrite(uid, *access, Doubt::kDenies) ? 2 : 0) +
                                    (WideUse::MayAccess(uid, *access, 6, Doubt::kDenies) ? 4 : 0);
              if (told != rights(*may, uid))
                failures.push_back(std::string(what) + ": " + std::to_string(uid) + " told otherwise than the kernel");
            }
            if (uid == maker) continue;
            const unsigned onFile = rights(mayMade, uid), onRecording = rights(mayTake, uid);
            if ((onFile & ~onRecording) != 0)
              failures.push_back(std::string(what) + ": " + std::to_string(uid) + " may do more with it (" +
                                 std::to_string(onFile) + ") than with the recording (" +
                                 std::to_string(onRecording) + ")");
            // One the recording lets read or write, each alone but not both
            // (two of its group entries), is owed either: one entry of the
            // file cannot grant just that.
            const bool eitherAlone = kept == 7 && onRecording == 3;
            if (eitherAlone ? onFile == 0 : (onRecording & kept & ~onFile) != 0)
              failures.push_back(std::string(what) + ": " + std::to_string(uid) + " may do less with it (" +
                                 std::to_string(onFile) + ") than with the recording (" +
                                 std::to_string(onRecording) + ")");
          }
        }
      }
    }
  }
  std::string shown;
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) shown += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, among them:\n" << shown;
}

// A link and what it points to are judged both: either one that another
// user could have written keeps the file from being trusted.
TEST(FileAccess, ALinkAndWhatItPointsToAreJudgedBoth) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
  VadTest::ScratchFolder scratch;
  const fs::path root = scratch.Path();
  const CFileAccess recording = Mode(0, 0, 0644);
  VadTest::WriteFile(root / "mine.lab", "x");
  VadTest::WriteFile(root / "theirs.lab", "x");
  ASSERT_EQ(::chown((root / "theirs.lab").c_str(), 65534, 65534), 0);
  fs::create_symlink("mine.lab", root / "to-mine");
  fs::create_symlink(root / "theirs.lab", root / "to-theirs");
  fs::create_symlink("to-theirs", root / "to-link-to-theirs");
  fs::create_symlink("mine.lab", root / "their-link");
  ASSERT_EQ(::lchown((root / "their-link").c_str(), 65534, 65534), 0);
  fs::create_symlink("nowhere", root / "dangling");
  const auto judge = [&](const char* name) {
    return WideUse::JudgeTrustAt((root / name).string(), recording, 0, Member);
  };
  // Root's own files are trusted whoever asks; another user's never.
  EXPECT_TRUE(judge("mine.lab").Trusted());
  EXPECT_TRUE(judge("to-mine").Trusted());
  for (const char* name : {"theirs.lab", "to-theirs", "to-link-to-theirs"}) {
    SCOPED_TRACE(name);
    const WideUse::CTrustAt trust = judge(name);
    EXPECT_EQ(trust.fault, TrustFault::kOwner);
    EXPECT_EQ(trust.path, (root / "theirs.lab").string());
    EXPECT_EQ(trust.owner, 65534u);
  }
  const WideUse::CTrustAt link = judge("their-link");
  EXPECT_EQ(link.fault, TrustFault::kOwner);
  EXPECT_EQ(link.path, (root / "their-link").string());
  EXPECT_EQ(judge("dangling").error, ENOENT);
  EXPECT_FALSE(judge("dangling").Trusted());
}

// A file looked at before it is trusted is never opened: a FIFO would hang
// the reader, and a watcher would see it.
TEST(FileAccess, AFileIsJudgedWithoutBeingOpened) {
  VadTest::ScratchFolder scratch;
  const fs::path file = scratch / "take.lab";
  VadTest::WriteFile(file, "x");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS), 0);
  struct stat seen {};
  ASSERT_EQ(::lstat(file.c_str(), &seen), 0);
  const CFileAccess access = WideUse::AccessAt(file.string(), seen);
  EXPECT_TRUE(access.known);
  EXPECT_TRUE(WideUse::JudgeTrustAt(file.string(), Mode(0, 0, 0644), ::geteuid(), Member).Trusted());
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file was opened";
  EXPECT_EQ(errno, EAGAIN);
  ::close(watch);
}

// Whatever keeps an ACL from being read leaves rights that are relied on
// unknown, except where the filesystem has no ACLs: then the mode is all
// there is.
TEST(FileAccess, AnAclThatCannotBeReadGrantsNothingButWhereTheFilesystemHasNone) {
  VadTest::ScratchFolder scratch;
  const fs::path file = scratch / "take.wav";
  VadTest::WriteFile(file, "x");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  const struct {
    const char* name;
    int error;
    bool known;
  } cases[] = {{"no ACLs on this filesystem", ENOTSUP, true}, {"a failing device", EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          if (!VadTest::FailSyscalls({SYS_fgetxattr, SYS_getxattr}, c.error)) return "no filter";
          const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
          struct stat info {};
          if (fd < 0 || ::fstat(fd, &info) != 0) return "not opened";
          const CFileAccess byFd = WideUse::AccessOf(fd, info);
          struct stat seen {};
          ::lstat(file.c_str(), &seen);
          const CFileAccess byPath = WideUse::AccessAt(file.string(), seen);
          const auto tell = [](const CFileAccess& a) {
            return std::string(a.known ? "known" : "unknown") +
                   (WideUse::MayWrite(kDave, a, Doubt::kDenies, AclMember) ? " writable" : " not writable");
          };
          return tell(byFd) + ", " + tell(byPath);
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    const std::string expected = c.known ? "known writable" : "unknown not writable";
    EXPECT_EQ(answer, expected + ", " + expected);
  }
}

// Another file put at the name while its ACL is read is not the one seen.
TEST(FileAccess, AFileReplacedWhileLookedAtIsNotKnown) {
  VadTest::ScratchFolder scratch;
  const fs::path file = scratch / "take.lab";
  VadTest::WriteFile(file, "x");
  struct stat seen {};
  ASSERT_EQ(::lstat(file.c_str(), &seen), 0);
  VadTest::WriteFile(scratch / "other.lab", "y");
  fs::rename(scratch / "other.lab", file);
  EXPECT_FALSE(WideUse::AccessAt(file.string(), seen).known);
}

// Checks that no one of `users` may do more with the file than with the
// recording, and that whoever may read and write the recording may read
// and write the file, unless `narrowed`.
void ExpectNoWiderThanTheRecording(const CFileAccess& file, const CFileAccess& recording, bool narrowed) {
  for (const unsigned uid : {kAlice, kBob, kCarol, kDave}) {
    SCOPED_TRACE("uid " + std::to_string(uid));
    for (const unsigned want : {WideUse::kRead, WideUse::kWrite}) {
      if (WideUse::MayAccess(uid, file, want, Doubt::kGrants, AclMember)) {
        EXPECT_TRUE(WideUse::MayAccess(uid, recording, want, Doubt::kDenies, AclMember)) << "gains " << want;
      }
    }
    if (!narrowed && WideUse::MayAccess(uid, recording, 6, Doubt::kDenies, AclMember)) {
      EXPECT_TRUE(WideUse::MayAccess(uid, file, 6, Doubt::kDenies, AclMember)) << "loses the file";
    }
  }
}

// A file made beside a recording (a journal, a side label file) is open to
// whom the recording is open, no wider, as its ACL tells.
TEST(FileAccess, AFileMadeBesideARecordingGetsTheRecordingsAccess) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  VadTest::ScratchFolder scratch;
  if (!TakesAcls(scratch.Path())) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  struct Case {
    const char* name;
    const char* recordingAcl;  // Alice's, of group kShared
    unsigned maker;            // who makes the file (root makes it as them)
    bool inGroup;              // the maker may give the file the recording's group
    unsigned limit;
    const char* expected;  // the file's ACL, abbreviated
    bool groupGiven;
  };
  const Case cases[] = {
      {"shared with Bob, made by Alice", "u::rw,u:4102:rw,g::r,m::rw,o::-", kAlice, true, 0666,
       "u::rw-,u:4102:rw-,g::r--,m::rw-,o::---", true},
      {"shared with Bob, made by Bob", "u::rw,u:4102:rw,g::r,m::rw,o::-", kBob, true, 0666,
       "u::rw-,u:4101:rw-,g::r--,m::rw-,o::---", true},
      {"private, shared with Bob", "u::rw,u:4102:rw,g::-,m::rw,o::-", kAlice, true, 0666,
       "u::rw-,u:4102:rw-,g::---,m::rw-,o::---", true},
      {"the group writes and does not read", "u::rw,g::w,o::-", kAlice, true, 0666, "u::rw-,g::-w-,o::---", true},
      {"a label file's wished mode", "u::rw,g::rw,o::r", kAlice, true, 0644, "u::rw-,g::r--,o::r--", true},
      // Root gives it the recording's owner: the recording's twin.
      {"made by root", "u::rw,u:4102:r,g::rw,m::r,o::-", 0, true, 0666, "u::rw-,u:4102:r--,g::rw-,m::r--,o::---",
       true},
      {"a named user kept from what others may", "u::rw,u:4103:-,g::r,m::r,o::r", kAlice, true, 0666,
       "u::rw-,u:4103:---,g::r--,m::r--,o::r--", true},
      {"named entries under the mask, made by Alice", "u::rw,u:4102:rw,g::r,g:4300:rw,m::r,o::-", kAlice, true, 0666,
       "u::rw-,u:4102:rw-,g::r--,g:4300:rw-,m::r--,o::---", true},
      {"a named user kept out, the mask cut by the limit", "u::rw,u:4102:-,g::-,m::r,o::rw", kAlice, true, 0644,
       "u::rw-,u:4102:---,g::---,m::r--,o::r--", true},
      {"a named user kept out, nothing left in the mask", "u::w,u:4102:rw,u:4103:-,g::-,m::rw,o::rw", kBob, true,
       0644, "u::rw-,u:4101:---,u:4103:---,g::---,m::--x,o::r--", true},
      // Bob's own group gets what every group entry and others grant, all
      // its members (but him) may do with the recording.
      {"Bob outside the group: its group named", "u::rw,u:4102:rw,g::r,m::rw,o::r", kBob, false, 0666,
       "u::rw-,u:4101:rw-,g::r--,g:4200:r--,m::rw-,o::r--", false},
      {"Bob outside the group, his lab named", "u::rw,g::rw,g:4300:rw,m::rw,o::r", kBob, false, 0666,
       "u::rw-,u:4101:rw-,g::r--,g:4200:rw-,g:4300:rw-,m::rw-,o::r--", false},
      {"Bob outside the group, others kept out", "u::rw,u:4102:rw,g::rw,m::rw,o::-", kBob, false, 0666,
       "u::rw-,u:4101:rw-,g::---,g:4200:rw-,m::rw-,o::---", false},
      // Its group, kept out, falls to others, who are kept out too.
      {"Bob outside the group, the recording Alice's and his", "u::rw,u:4102:rw,g::-,m::rw,o::-", kBob, false, 0666,
       "u::rw-,u:4101:rw-,g::---,m::rw-,o::---", false},
      // Its members may read or write the recording, each alone, not both.
      {"the recording's group named too, neither entry holding the other", "u::rw,u:4102:rw,g::r,g:4200:w,m::rw,o::-", kBob,
       false, 0666, "u::rw-,u:4101:rw-,g::---,g:4200:-w-,m::rw-,o::---", false},
      {"Bob outside the group, a label file's wished mode", "u::rw,u:4102:rw,g::rw,m::rw,o::r", kBob, false, 0644,
       "u::rw-,u:4101:r--,g::r--,g:4200:r--,m::r--,o::r--", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path take = scratch / ("take" + std::to_string(&c - cases) + ".wav");
    VadTest::WriteFile(take, "RIFF");
    ASSERT_EQ(::chown(take.c_str(), kAlice, kShared), 0);
    SetAcl(take, c.recordingAcl);
    const CFileAccess recording = AccessOfPath(take);
    const fs::path made = scratch / ("made" + std::to_string(&c - cases));
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          const gid_t groups[] = {kShared};
          if (::setgroups(c.inGroup ? 1 : 0, groups) != 0 || ::setgid(c.maker) != 0 || ::setuid(c.maker) != 0)
            return "not the maker";
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd < 0) return "not made";
          const WideUse::CAccessGiven given = WideUse::GiveRecordingAccess(fd, recording, c.maker, c.limit);
          return (given.groupGiven ? "group " : "no group ") + std::to_string(given.error) + " " + AclText(fd);
        },
        status);
    EXPECT_EQ(answer, std::string(c.groupGiven ? "group " : "no group ") + "0 " + c.expected);
    const CFileAccess file = AccessOfPath(made);
    EXPECT_EQ(file.group, c.groupGiven ? kShared : c.maker);
    ExpectNoWiderThanTheRecording(file, recording, c.limit != 0666);
  }
}

// A file made beside a recording whose ACL could not be read gets neither
// its group nor its entries: only its maker and the recording's owner.
TEST(FileAccess, AFileMadeBesideARecordingWhoseAclWasNotReadIsPrivate) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  VadTest::ScratchFolder scratch;
  if (!TakesAcls(scratch.Path())) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  const fs::path take = scratch / "take.wav";
  VadTest::WriteFile(take, "RIFF");
  ASSERT_EQ(::chown(take.c_str(), kAlice, kShared), 0);
  SetAcl(take, "u::rw,u:4102:rw,g::rw,m::rw,o::r");
  const CFileAccess recording = Unread(AccessOfPath(take));
  const fs::path made = scratch / "made";
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        if (!BecomeUser(kCarol)) return "not Carol";
        const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return "not made";
        const WideUse::CAccessGiven given = WideUse::GiveRecordingAccess(fd, recording, kCarol, 0666);
        return (given.groupGiven ? "group " : "no group ") + std::to_string(given.error) + " " + AclText(fd);
      },
      status);
  EXPECT_EQ(answer, "no group 0 u::rw-,u:4101:rw-,g::---,m::rw-,o::---");
}

// An ACL of a mask and no named entry is an ACL: the mask, shown as the
// group's bits, cuts the group's own entry.
TEST(FileAccess, AnAclOfAMaskAloneIsReadAsOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  VadTest::ScratchFolder scratch;
  if (!TakesAcls(scratch.Path())) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
  const fs::path take = scratch / "take.wav";
  VadTest::WriteFile(take, "RIFF");
  ASSERT_EQ(::chown(take.c_str(), kAlice, kShared), 0);
  SetAcl(take, "u::rw,g::rw,m::r,o::-");
  const CFileAccess recording = AccessOfPath(take);
  EXPECT_TRUE(recording.extended);
  ASSERT_EQ(KernelWriters(kCarol, {take}), "0");
  EXPECT_FALSE(WideUse::MayWrite(kCarol, recording, Doubt::kDenies, AclMember));
  // So the group's file is not the recording's.
  EXPECT_EQ(WideUse::JudgeTrust(Mode(kAlice, kShared, 0660), recording, kAlice, AclMember), TrustFault::kWritable);
}

// Where the filesystem refuses ACLs the mode stands alone: the owning
// group's own entry, never the mask, which would widen it.
TEST(FileAccess, WithoutAclsAFileMadeBesideARecordingHasNoWiderAMode) {
  VadTest::ScratchFolder scratch;
  if (!TakesAcls(scratch.Path())) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
  const struct {
    const char* name;
    const char* acl;
    const char* expected;
    unsigned maker = 0;  // made by the test's own user, or by this one (root makes it as them)
  } cases[] = {
      {"the group's own entry, not the mask", "u::rw,u:4102:rw,g::r,m::rw,o::-", "no acl 0 0640"},
      // Bob, named, falls to the group or to others now.
      {"a named user who reads only", "u::rw,u:4102:r,g::rw,m::rw,o::r", "no acl 0 0644"},
      {"a named user kept out", "u::rw,u:4102:-,g::rw,m::rw,o::r", "no acl 0 0600"},
      // The lab's members fall to others.
      {"a named group kept out", "u::rw,g::r,g:4300:-,m::r,o::r", "no acl 0 0640"},
      {"nothing named", "u::rw,g::rw,o::r", "acl 0 0664"},
      // Its own group's members may be kept from the recording by its
      // group, which the mode cannot name.
      {"made outside the recording's group", "u::rw,g::r,o::rw", "no acl 0 0600", kBob},
      {"made outside the recording's group by a named user", "u::rw,u:4102:rw,g::rw,m::rw,o::rw", "no acl 0 0600",
       kBob},
  };
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.maker != 0 && ::geteuid() != 0) continue;
    const fs::path take = scratch / "take.wav";
    const fs::path made = scratch / "made";
    fs::remove(made);
    VadTest::WriteFile(take, "RIFF");
    SetAcl(take, c.acl);
    const CFileAccess recording = AccessOfPath(take);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          if (c.maker != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(c.maker) != 0 || ::setuid(c.maker) != 0))
            return "not the maker";
          if (!VadTest::FailSyscalls({SYS_fsetxattr}, ENOTSUP)) return "no filter";
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          const WideUse::CAccessGiven given = WideUse::GiveRecordingAccess(fd, recording, ::geteuid(), 0666);
          struct stat info {};
          ::fstat(fd, &info);
          char mode[8];
          std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
          return std::string(given.aclGiven ? "acl" : "no acl") + " " + std::to_string(given.error) + " " + mode;
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(answer, c.expected);
  }
}

}  // namespace
