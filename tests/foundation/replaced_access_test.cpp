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
// the owner's group, one of the saver's group, a stranger, and a user no
// database lists, in the saver's group and a named one.
const std::vector<CProbeUser>& Users() {
  static const std::vector<CProbeUser> users = {
      {"owner", kOwner, {kOwner}},
      {"saver", kSaver, {kSaver}},
      {"member", kMember, {kMember, kTeam}},
      {"named member", kNamedMember, {kNamedMember, kNamedTeam}},
      {"owner's group mate", kOwnersGroupMate, {kOwnersGroupMate, kOwner}},
      {"saver's group mate", kSaversGroupMate, {kSaversGroupMate, kSaver}},
      {"stranger", kStranger, {kStranger}},
      {"unlisted", 4999, {4999, kSaver, kNamedTeam}},
  };
  return users;
}

bool SetDefaultAcl(const fs::path& folder, const char* text) {
  acl_t acl = ::acl_from_text(text);
  const bool set = acl != nullptr && ::acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, acl) == 0;
  if (acl != nullptr) ::acl_free(acl);
  return set;
}

const char* FaultName(WideUse::TwinFault fault) {
  switch (fault) {
    case WideUse::TwinFault::kNone: return "twin";
    case WideUse::TwinFault::kNotOwner: return "not owner";
    case WideUse::TwinFault::kNotInGroup: return "not in group";
    case WideUse::TwinFault::kAclNotRead: return "ACL not read";
    case WideUse::TwinFault::kAclNotSet: return "ACL not set";
    case WideUse::TwinFault::kNotAlike: return "not alike";
    case WideUse::TwinFault::kFailed: return "failed";
  }
  return "?";
}

// A new file made by a saver takes the old one's owner, group, mode with its
// set-id and sticky bits, and ACL, read back equal, or answers why not; the
// kernel then answers every user as before, one no database lists too.
// Where no twin can be made before anything is given, the new file stays
// its maker's alone.
TEST(ReplacedAccess, ANewFileIsTheOldOnesExactTwinOrSaysWhyNot) {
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
    const char* outcome;
  } cases[] = {
      {"the owner's 0640 shared with u:saver:rw", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kOwner, {kOwner},
       nullptr, 0, "twin"},
      {"the same, saved by the named user", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kSaver, {kSaver}, nullptr,
       0, "not owner"},
      {"0660 shared by its group, saved by a member", "u::rw,g::rw,o::-", kTeam, 0, kMember, {kMember, kTeam},
       nullptr, 0, "not owner"},
      {"0660 of a group the owner is in", "u::rw,g::rw,o::-", kTeam, 0, kOwner, {kOwner, kTeam}, nullptr, 0, "twin"},
      {"0664 of a group the owner is not in", "u::rw,g::rw,o::r", kTeam, 0, kOwner, {kOwner}, nullptr, 0,
       "not in group"},
      {"0606: the group kept out", "u::rw,g::-,o::rw", kOwner, 0, kOwner, {kOwner}, nullptr, 0, "twin"},
      {"4664 saved by its owner", "u::rw,g::rw,o::r", kOwner, 04000, kOwner, {kOwner}, nullptr, 0, "twin"},
      {"2664 saved by its owner in the group", "u::rw,g::rw,o::r", kTeam, 02000, kOwner, {kOwner, kTeam}, nullptr, 0,
       "twin"},
      {"set-ids and sticky kept by root", "u::rw,u:4102:rw,g::rw,m::rw,o::-", kTeam, 07000, 0, {0}, nullptr, 0,
       "twin"},
      {"a mask that cuts a named group", "u::rw,u:4102:rw,g::rw,g:4301:r,m::r,o::r", kOwner, 0, kOwner, {kOwner},
       nullptr, 0, "twin"},
      {"the folder's default ACL names a stranger", "u::rw,g::r,o::-", kOwner, 0, kOwner, {kOwner},
       "u::rwx,u:4104:rwx,g::rwx,m::rwx,o::rwx", 0, "twin"},
      {"no ACLs, the mode alone", "u::rw,g::rw,o::r", kOwner, 0, kOwner, {kOwner}, nullptr, ENOTSUP, "twin"},
      {"no ACLs, a named user", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kOwner, {kOwner}, nullptr, ENOTSUP,
       "ACL not set"},
      {"no ACLs, and the folder's default names a stranger", "u::rw,g::r,o::-", kOwner, 0, kOwner, {kOwner},
       "u::rwx,u:4104:rwx,g::rwx,m::rwx,o::rwx", ENOTSUP, "not alike"},
      {"an ACL refused for another reason", "u::rw,u:4102:rw,g::r,m::rw,o::-", kOwner, 0, kOwner, {kOwner}, nullptr,
       EIO, "ACL not set"},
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
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          std::vector<gid_t> groups(c.saverGroups.begin(), c.saverGroups.end());
          if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups[0]) != 0 || ::setuid(c.saver) != 0)
            return "not the saver";
          if (c.aclError != 0 && !VadTest::FailSyscalls({SYS_fsetxattr}, c.aclError)) return "no filter";
          const int oldFd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (oldFd < 0 || fd < 0) return "not made";
          // The last write comes before the twin is made: it would clear set-ids.
          if (::write(fd, "RIFF", 4) != 4) return "not written";
          const WideUse::CTwin twin = WideUse::MakeTwin(fd, oldFd);
          if (twin.owner != kOwner || twin.group != c.group) return "whose?";
          return FaultName(twin.fault);
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    ASSERT_EQ(answer, c.outcome);
    if (std::string(c.outcome) == "twin") {
      EXPECT_EQ(VadTest::AccessText(made.string()), VadTest::AccessText(old.string()));
      EXPECT_EQ(VadTest::KernelRightsTable(Users(), made.string()),
                VadTest::KernelRightsTable(Users(), old.string()));
    } else if (std::string(c.outcome) != "not alike" && std::string(c.outcome) != "ACL not set") {
      // Refused before anything was given: its maker's alone.
      for (const CProbeUser& user : Users()) {
        if (user.uid != c.saver) {
          EXPECT_EQ(VadTest::KernelRights(user, made.string()), "--") << user.name;
        }
      }
    }
  }
}

// Whether a twin can be made is known before a byte is written, from the
// process's own ids and groups.
TEST(ReplacedAccess, WhetherATwinCanBeMadeIsAnsweredFromTheProcesssOwnIds) {
  struct stat old {};
  old.st_uid = ::geteuid() == 0 ? 4101 : ::geteuid();
  old.st_gid = ::getegid();
  EXPECT_TRUE(WideUse::CanMakeTwin(old).Made());
  if (::geteuid() == 0) {
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          const gid_t groups[] = {kOwner, kTeam};
          if (::setgroups(2, groups) != 0 || ::setgid(kOwner) != 0 || ::setuid(kOwner) != 0) return "not the owner";
          struct stat file {};
          file.st_uid = kOwner;
          std::string told;
          for (const unsigned group : {kOwner, kTeam, kNamedTeam}) {
            file.st_gid = group;
            told += std::string(FaultName(WideUse::CanMakeTwin(file).fault)) + ";";
          }
          file.st_uid = kSaver;
          file.st_gid = kOwner;
          return told + FaultName(WideUse::CanMakeTwin(file).fault);
        },
        status);
    EXPECT_EQ(answer, "twin;twin;not in group;not owner");
  }
}

}  // namespace
