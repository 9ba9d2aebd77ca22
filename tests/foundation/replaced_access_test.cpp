#include "foundation/replaced_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/acl_text.h"
#include "tests/support/child_process.h"
#include "tests/support/kernel_rights.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using VadTest::CProbeUser;

constexpr unsigned kOwner = 4101, kSaver = 4102, kMember = 4103, kStranger = 4104, kNamedMember = 4105,
                   kOwnersGroupMate = 4106, kSaversGroupMate = 4107;
constexpr unsigned kTeam = 4300, kNamedTeam = 4301;

// The users whose rights are asked before and after: the owner, the saver
// (a named user), a member of a shared group, one of a named group, one of
// the owner's group, one of the saver's group, and a stranger.
const std::vector<CProbeUser>& Users() {
  static const std::vector<CProbeUser> users = {
      {"owner", kOwner, {kOwner}},
      {"saver", kSaver, {kSaver}},
      {"member", kMember, {kMember, kTeam}},
      {"named member", kNamedMember, {kNamedMember, kNamedTeam}},
      {"owner's group mate", kOwnersGroupMate, {kOwnersGroupMate, kOwner}},
      {"saver's group mate", kSaversGroupMate, {kSaversGroupMate, kSaver}},
      {"stranger", kStranger, {kStranger}},
  };
  return users;
}

WideUse::CFileAccess AccessOfPath(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  EXPECT_TRUE(fd >= 0 && ::fstat(fd, &info) == 0) << path;
  const WideUse::CFileAccess access = WideUse::AccessOf(fd, info);
  ::close(fd);
  return access;
}

bool SetDefaultAcl(const fs::path& folder, const char* text) {
  acl_t acl = ::acl_from_text(text);
  const bool set = acl != nullptr && ::acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, acl) == 0;
  if (acl != nullptr) ::acl_free(acl);
  return set;
}

// A file replaced by a new one made by another user: the kernel answers
// every user for the new file as it did for the old one, whoever saves,
// or the replacement is refused and the new file is its maker's alone;
// the saver's own file may only lose rights where its ACL cannot be given.
TEST(ReplacedAccess, EveryUserKeepsTheRightsTheyHadOrTheReplacementIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  const struct {
    const char* name;
    const char* acl;  // the old file's, owned by kOwner
    unsigned group;   // the old file's
    unsigned special;
    unsigned saver;
    std::vector<unsigned> saverGroups;
    const char* folderDefault;  // the folder's default ACL, or none
    int aclError;               // what setting an ACL fails with, or 0
    const char* outcome;        // kept, refused, narrowed
  } cases[] = {
      {"0640 shared with u:saver:rw", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kSaver, {kSaver}, nullptr, 0,
       "kept"},
      {"0600 shared with u:saver:rw", "u::rw,u:4102:rw,g::-,m::rw,o::-", kOwner, 0, kSaver, {kSaver}, nullptr, 0,
       "kept"},
      {"0660 shared by its group, saved by a member", "u::rw,g::rw,o::-", kTeam, 0, kMember, {kMember, kTeam},
       nullptr, 0, "kept"},
      {"a named group under a mask, saved by its member", "u::rw,g::r,g:4300:rw,m::rw,o::-", kOwner, 0, kMember,
       {kMember, kTeam}, nullptr, 0, "kept"},
      {"a mask that cuts the saver's entry", "u::rw,u:4102:rw,g::rw,g:4301:r,m::r,o::r", kOwner, 0, kSaver,
       {kSaver}, nullptr, 0, "kept"},
      {"the folder's default ACL names a stranger", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kSaver,
       {kSaver}, "u::rwx,u:4104:rwx,g::rwx,m::rwx,o::rwx", 0, "kept"},
      {"the owner saves their own file", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kOwner, {kOwner}, nullptr,
       0, "kept"},
      {"a privileged saver keeps set-id and sticky bits", "u::rw,u:4102:rw,g::rw,m::rw,o::-", kOwner, 07000, 0,
       {0}, nullptr, 0, "kept"},
      {"a saver who takes the file keeps its sticky bit, not its set-ids", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner,
       07000, kSaver, {kSaver}, nullptr, 0, "kept"},
      {"no ACLs: u:saver:rw cannot be said", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kSaver, {kSaver},
       nullptr, ENOTSUP, "refused"},
      {"no ACLs: the owner is not in the shared group", "u::rw,g::rw,o::-", kTeam, 0, kMember, {kMember, kTeam},
       nullptr, ENOTSUP, "refused"},
      {"no ACLs: everyone writes, the mode says it", "u::rw,g::rw,o::rw", kOwner, 0, kSaver, {kSaver}, nullptr,
       ENOTSUP, "kept"},
      {"an ACL refused for another reason", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kSaver, {kSaver}, nullptr,
       EIO, "refused"},
      {"no ACLs, the owner's own file: narrowed", "u::rw,u:4102:rw,g::r,m::rw,o::r", kOwner, 02000, kOwner,
       {kOwner}, nullptr, ENOTSUP, "narrowed"},
      {"no ACLs, the owner's own file: no read a named user lacked", "u::rw,u:4102:-,g::r,m::r,o::r", kOwner, 0,
       kOwner, {kOwner}, nullptr, ENOTSUP, "narrowed"},
      {"no ACLs, the owner's own file: no read the mask kept from the group", "u::rw,u:4102:rw,g::rw,m::w,o::-",
       kOwner, 0, kOwner, {kOwner}, nullptr, ENOTSUP, "narrowed"},
      {"the owner's own file, an ACL refused for another reason", "u::rw,u:4102:rw,g::r,m::rw,o::r", kOwner, 0,
       kOwner, {kOwner}, nullptr, EIO, "error 5"},
  };
  // Its parent is opened to every user below: one of the test's own, never the
  // machine's temporary folder.
  VadTest::ScratchFolder outer;
  VadTest::ScopedEnv tmpdir("TMPDIR", outer.Path().c_str());
  VadTest::ScratchFolder scratch;
  // Every user passes through to the folder of the files.
  ASSERT_EQ(::chmod(scratch.Path().parent_path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = scratch / ("case" + std::to_string(++number));
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const fs::path old = folder / "take.wav";
    const fs::path made = folder / "made";
    VadTest::WriteFile(old, "RIFF");
    ASSERT_EQ(::chown(old.c_str(), kOwner, c.group), 0);
    if (!VadTest::SetAclText(old.string(), c.acl)) GTEST_SKIP() << "the scratch folder's filesystem takes no ACLs";
    if (c.special != 0) {
      struct stat info {};
      ASSERT_EQ(::stat(old.c_str(), &info), 0);
      ASSERT_EQ(::chmod(old.c_str(), (info.st_mode & 0777) | c.special), 0);
    }
    if (c.folderDefault != nullptr) {
      ASSERT_TRUE(SetDefaultAcl(folder, c.folderDefault));
    }
    const WideUse::CFileAccess access = AccessOfPath(old);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          std::vector<gid_t> groups(c.saverGroups.begin(), c.saverGroups.end());
          if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups[0]) != 0 || ::setuid(c.saver) != 0)
            return "not the saver";
          if (c.aclError != 0 && !VadTest::FailSyscalls({SYS_fsetxattr}, c.aclError)) return "no filter";
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd < 0) return "not made";
          const WideUse::CReplacedAccess kept = WideUse::KeepReplacedAccess(fd, access);
          if (kept.refused) return std::string("refused");
          if (kept.error != 0) return "error " + std::to_string(kept.error);
          return std::string(kept.rightsKept ? "kept" : kept.aclGiven ? "?" : "narrowed");
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    ASSERT_EQ(answer, c.outcome);
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.saver == 0 ? kOwner : c.saver);
    // Set-ids speak for an owner and a group: kept only with them.
    const unsigned specialAfter = c.saver == 0 || c.saver == kOwner ? c.special : c.special & S_ISVTX;
    const std::string before = VadTest::KernelRightsTable(Users(), old.string());
    const std::string after = VadTest::KernelRightsTable(Users(), made.string());
    if (std::string(c.outcome) == "kept") {
      EXPECT_EQ(after, before) << VadTest::AclTextOf(made.string());
      EXPECT_EQ(info.st_mode & 07000, specialAfter) << std::oct << info.st_mode;
    } else if (std::string(c.outcome) != "narrowed") {
      // Its maker's alone: no one else may read or write it.
      for (const CProbeUser& user : Users()) {
        if (user.uid != c.saver) {
          EXPECT_EQ(VadTest::KernelRights(user, made.string()), "--") << user.name;
        }
      }
    } else {
      EXPECT_EQ(VadTest::GainedRights(Users(), old.string(), made.string()), "") << after;
      for (const CProbeUser& user : Users()) {
        if (user.uid != info.st_uid) {
          EXPECT_NE(VadTest::KernelRights(user, made.string())[1], 'W') << user.name;
        }
      }
      EXPECT_EQ(info.st_mode & 07000, specialAfter) << std::oct << info.st_mode;
    }
  }
}

// A member of the saver's group who is in a group the old file granted
// less than others would have others' rights through the new file's
// owning group: the plan says it cannot keep every user's rights, as it
// does where the user database cannot list that group. An entry naming
// the new group keeps its members' rights.
TEST(ReplacedAccess, ANewOwningGroupThatCouldWidenSomeonesRightsIsNoExactPlan) {
  WideUse::CFileAccess old = WideUse::AccessOfMode(kOwner, kOwner, 0644);
  old.extended = true;
  old.named = {{true, kNamedTeam, 0}};
  old.mask = WideUse::kRead;
  const auto inNamedTeam = [](unsigned uid, unsigned gid) {
    return WideUse::CMembership::Known(uid == kSaversGroupMate && gid == kNamedTeam);
  };
  const auto listed = [](std::vector<unsigned> members) {
    return [members](unsigned) { return std::optional<std::vector<unsigned>>(members); };
  };
  const unsigned rw = WideUse::kRead | WideUse::kWrite;
  EXPECT_TRUE(WideUse::PlanReplacedAccess(old, kSaver, kSaver, rw, inNamedTeam, listed({kSaver})).exact);
  EXPECT_FALSE(
      WideUse::PlanReplacedAccess(old, kSaver, kSaver, rw, inNamedTeam, listed({kSaver, kSaversGroupMate})).exact);
  EXPECT_FALSE(WideUse::PlanReplacedAccess(old, kSaver, kSaver, rw, inNamedTeam, [](unsigned) {
                 return std::optional<std::vector<unsigned>>();
               }).exact);
  // A mate whose groups the database cannot tell may be in the named one.
  const auto notKnown = [](unsigned uid, unsigned) {
    return uid == kSaversGroupMate ? WideUse::CMembership::Unknown() : WideUse::CMembership::Known(false);
  };
  EXPECT_FALSE(
      WideUse::PlanReplacedAccess(old, kSaver, kSaver, rw, notKnown, listed({kSaver, kSaversGroupMate})).exact);
  // Others read; the new group's entry gives read, the named one none.
  const WideUse::CAccessPlan plan =
      WideUse::PlanReplacedAccess(old, kSaver, kSaver, rw, inNamedTeam, listed({kSaver}));
  EXPECT_EQ(plan.access.groupPerms, WideUse::kRead);
  // Named, the saver's group keeps what its entry gave.
  old.named.push_back({true, kSaver, 0});
  const WideUse::CAccessPlan named =
      WideUse::PlanReplacedAccess(old, kSaver, kSaver, rw, inNamedTeam, listed({kSaver, kSaversGroupMate}));
  EXPECT_TRUE(named.exact);
  EXPECT_EQ(named.access.groupPerms, 0u);
}

// An old file whose ACL could not be read: another user's is not replaced,
// the saver's own keeps only its owner's rights.
TEST(ReplacedAccess, AnOldAclThatCouldNotBeReadLeavesTheNewFileItsOwnersAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  // Its parent is opened to every user below: one of the test's own, never the
  // machine's temporary folder.
  VadTest::ScratchFolder outer;
  VadTest::ScopedEnv tmpdir("TMPDIR", outer.Path().c_str());
  VadTest::ScratchFolder scratch;
  ASSERT_EQ(::chmod(scratch.Path().parent_path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  for (const unsigned owner : {kOwner, kSaver}) {
    SCOPED_TRACE(owner);
    WideUse::CFileAccess old = WideUse::AccessOfMode(owner, kOwner, 0666);
    old.known = false;
    const fs::path made = scratch / ("made" + std::to_string(owner));
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          const gid_t groups[] = {kSaver};
          if (::setgroups(1, groups) != 0 || ::setgid(kSaver) != 0 || ::setuid(kSaver) != 0) return "not the saver";
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd < 0) return "not made";
          const WideUse::CReplacedAccess kept = WideUse::KeepReplacedAccess(fd, old);
          return std::string(kept.refused ? "refused" : kept.aclGiven ? "given" : "not given") +
                 (kept.rightsKept ? ", kept" : "");
        },
        status);
    EXPECT_EQ(answer, owner == kSaver ? "not given" : "refused");
    for (const CProbeUser& user : Users()) {
      if (user.uid != kSaver) {
        EXPECT_EQ(VadTest::KernelRights(user, made.string()), "--") << user.name;
      }
    }
  }
}

// Without ACLs a named user falls to the owning group's bits or to others':
// the mode alone holds only where that gives the entry's rights, and for a
// user the database cannot place, only where both do.
TEST(ReplacedAccess, TheModeAloneHoldsOnlyWhereEveryNamedUserGetsTheSameRights) {
  const unsigned rw = WideUse::kRead | WideUse::kWrite, r = WideUse::kRead;
  const auto member = WideUse::CMembership::Known(true), not_ = WideUse::CMembership::Known(false),
             unknown = WideUse::CMembership::Unknown();
  const struct {
    unsigned group, other, entry;
    WideUse::CMembership membership;
    bool holds;
  } cases[] = {
      {rw, r, rw, member, true},    {rw, r, rw, not_, false},    {rw, r, r, not_, true},
      {rw, r, rw, unknown, false},  {rw, r, r, unknown, false},  {rw, rw, rw, unknown, true},
  };
  for (const auto& c : cases) {
    WideUse::CFileAccess planned = WideUse::AccessOfMode(kSaver, kSaver, (6u << 6) | (c.group << 3) | c.other);
    planned.extended = true;
    planned.named = {{false, kOwner, c.entry}};
    const auto membership = [&c](unsigned, unsigned) { return c.membership; };
    EXPECT_EQ(WideUse::ModeAloneHolds(planned, membership), c.holds)
        << "group " << c.group << " other " << c.other << " entry " << c.entry;
  }
}

}  // namespace
