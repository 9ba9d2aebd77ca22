#include "foundation/replaced_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/acl_text.h"
#include "tests/support/child_process.h"
#include "tests/support/exfat_volume.h"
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

// Folders open to every user, one a case, each holding "take.wav", in a
// scratch folder of the test's own (never the machine's temporary folder)
// that every user passes through.
class CaseFolders {
 public:
  CaseFolders() : tmpdir_("TMPDIR", outer_.Path().c_str()) {
    ready_ = ::chmod(scratch_.Path().parent_path().c_str(), 0711) == 0 && ::chmod(scratch_.Path().c_str(), 0755) == 0;
  }
  bool Ready() const { return ready_; }
  fs::path Next() {
    const fs::path folder = scratch_ / ("case" + std::to_string(++number_));
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    VadTest::WriteFile(folder / "take.wav", "RIFF");
    return folder;
  }

 private:
  VadTest::ScratchFolder outer_;
  VadTest::ScopedEnv tmpdir_;
  VadTest::ScratchFolder scratch_;
  int number_ = 0;
  bool ready_ = false;
};

const char* FaultName(WideUse::TwinFault fault) {
  switch (fault) {
    case WideUse::TwinFault::kNone: return "twin";
    case WideUse::TwinFault::kNotOwner: return "not owner";
    case WideUse::TwinFault::kNotInGroup: return "not in group";
    case WideUse::TwinFault::kOwnerNotGiven: return "owner not given";
    case WideUse::TwinFault::kAclNotRead: return "ACL not read";
    case WideUse::TwinFault::kAclNotSet: return "ACL not set";
    case WideUse::TwinFault::kXattrNotSet: return "xattr not set";
    case WideUse::TwinFault::kNotAlike: return "not alike";
    case WideUse::TwinFault::kFailed: return "failed";
  }
  return "?";
}

// A fault as told: its name, and the errno's where one is told.
std::string Told(const char* fault, int error) {
  if (error == 0) return fault;
  const char* name = ::strerrorname_np(error);
  return std::string(fault) + " " + (name != nullptr ? name : std::to_string(error));
}

std::string Told(const WideUse::CTwin& twin) {
  const bool withError = twin.fault == WideUse::TwinFault::kOwnerNotGiven ||
                         twin.fault == WideUse::TwinFault::kXattrNotSet || twin.fault == WideUse::TwinFault::kFailed;
  return Told(FaultName(twin.fault), withError ? twin.error : 0);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Attributes as "name=hex value;", sorted by name, so that a value with a
// zero byte or none at all shows too; a long value as its length and hash.
std::string AttributesText(Attributes attributes) {
  std::sort(attributes.begin(), attributes.end());
  std::string text;
  for (const auto& [name, value] : attributes) {
    text += name + "=";
    if (value.size() > 32) {
      std::uint32_t hash = 2166136261u;
      for (const unsigned char byte : value) hash = (hash ^ byte) * 16777619u;
      char summary[48];
      std::snprintf(summary, sizeof summary, "<%zu bytes, %08x>", value.size(), static_cast<unsigned>(hash));
      text += summary;
    } else {
      for (const unsigned char byte : value) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
      }
    }
    text += ";";
  }
  return text;
}

// Every extended attribute of `path` but the kernel's own (security.*,
// system.*: labels and ACLs).
std::string AttributesText(const fs::path& path) {
  std::string names(1 << 16, '\0');
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) return std::string("unread: ") + std::strerror(errno);
  names.resize(static_cast<std::size_t>(size));
  Attributes attributes;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.rfind("security.", 0) == 0 || name.rfind("system.", 0) == 0) continue;
    std::string value(1 << 16, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0) return name + " unread: " + std::strerror(errno);
    value.resize(static_cast<std::size_t>(got));
    attributes.emplace_back(name, value);
  }
  return AttributesText(attributes);
}

bool SetAttributes(const fs::path& path, const Attributes& attributes) {
  for (const auto& [name, value] : attributes) {
    if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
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
  CaseFolders folders;
  ASSERT_TRUE(folders.Ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folders.Next();
    const fs::path old = folder / "take.wav";
    const fs::path made = folder / "made";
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
          if (!VadTest::BecomeUser(c.saver, c.saverGroups)) return "not the saver";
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

// A twin carries every attribute its users set on the old file (user.*),
// whatever its value, and none the old file lacks; root's (trusted.*) stay
// behind. A volume that will not take them, for want of support, room or
// right, answers so with its reason, and one that takes them and keeps
// none shows in the comparison.
TEST(ReplacedAccess, AUsersAttributesGoWithTheTwinOrItIsNotMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's attributes and a volume of the test's own are made as root";
  const std::string binary("\0\xff\x01\x80\n", 5);
  std::string large;
  for (int i = 0; i < 3000; ++i) large += static_cast<char>('a' + i % 26);
  const Attributes one = {{"user.take", "3"}};
  const struct {
    const char* name;
    Attributes old;    // set on the old file
    Attributes stale;  // on the new one before it is made a twin
    bool ramfs;        // the new file on a volume without extended attributes
    std::vector<VadTest::SyscallAnswer> answers;
    const char* outcome;
    int error;
  } cases[] = {
      {"several: a binary value, an empty one, a long one; a stale one and an older value on the new file",
       {{"user.take", "3"}, {"user.bin", binary}, {"user.empty", ""}, {"user.long", large}},
       {{"user.stale", "x"}, {"user.take", "2"}}, false, {}, "twin", 0},
      {"none on the old file, a stale one on the new", {}, {{"user.stale", "x"}}, false, {}, "twin", 0},
      {"root's trusted.* stays behind", {{"user.take", "3"}, {"trusted.vad", "x"}}, {}, false, {}, "twin", 0},
      {"a volume without extended attributes", one, {}, true, {}, "xattr not set", EOPNOTSUPP},
      {"a volume without room", one, {}, false, {{SYS_fsetxattr, ENOSPC}}, "xattr not set", ENOSPC},
      {"a volume over the user's quota", one, {}, false, {{SYS_fsetxattr, EDQUOT}}, "xattr not set", EDQUOT},
      {"a value too long for the volume", one, {}, false, {{SYS_fsetxattr, E2BIG}}, "xattr not set", E2BIG},
      {"a volume that refuses them", one, {}, false, {{SYS_fsetxattr, EPERM}}, "xattr not set", EPERM},
      {"a stale one the volume will not remove", {}, {{"user.stale", "x"}}, false, {{SYS_fremovexattr, EPERM}},
       "xattr not set", EPERM},
      {"a volume that takes them and keeps none", one, {}, false, {{SYS_fsetxattr, 0}}, "not alike", 0},
  };
  VadTest::ScratchFolder scratch;
  std::vector<std::string> skipped;
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = scratch / ("case" + std::to_string(++number));
    fs::create_directory(folder);
    const fs::path old = folder / "take.wav";
    VadTest::WriteFile(old, "RIFF");
    ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
    if (!SetAttributes(old, c.old)) GTEST_SKIP() << "the scratch folder's filesystem takes no extended attributes";
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          fs::path made = folder / "made";
          if (c.ramfs) {
            // No extended attributes at all, where tmpfs has user.* now.
            const fs::path ramfs = folder / "ramfs";
            fs::create_directory(ramfs);
            if (!VadTest::EnterPrivateMounts() || ::mount("ramfs", ramfs.c_str(), "ramfs", 0, nullptr) != 0)
              return "no ramfs";
            made = ramfs / "made";
          }
          const int oldFd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (oldFd < 0 || fd < 0 || ::write(fd, "RIFF", 4) != 4) return "not made";
          if (!SetAttributes(made, c.stale)) return "no stale attributes";
          if (!c.answers.empty() && !VadTest::FailSyscalls(c.answers)) return "no filter";
          return Told(WideUse::MakeTwin(fd, oldFd));
        },
        status);
    if (answer == "no filter" || answer == "no ramfs") {
      skipped.push_back(std::string(c.name) + ": " + answer);
      continue;
    }
    ASSERT_EQ(answer, Told(c.outcome, c.error));
    if (std::string(c.outcome) == "twin") {
      Attributes users;
      std::copy_if(c.old.begin(), c.old.end(), std::back_inserter(users),
                   [](const auto& attribute) { return attribute.first.rfind("user.", 0) == 0; });
      EXPECT_EQ(AttributesText(folder / "made"), AttributesText(users));
      EXPECT_EQ(VadTest::AccessText((folder / "made").string()), VadTest::AccessText(old.string()));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "not tried here: " << testing::PrintToString(skipped);
}

// A volume without owners, ACLs or extended attributes (exFAT, FAT, NTFS
// through FUSE, some shares) refuses every change of owner, even to the
// ids a file has. A new file with the old one's ids already is a twin
// without one; one whose ids differ answers that the system would not give
// them, as does a change of owner refused alone (root without CAP_CHOWN),
// never blaming the group. A mode the volume will not change makes a twin
// where the one it shows is the old one's.
TEST(ReplacedAccess, AVolumeWithoutOwnersMakesATwinWhereTheFileReadsBackAlike) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  enum class Volume { kWithoutOwners, kChownRefused, kModeFixed };
  const struct {
    const char* name;
    unsigned owner, group, mode;  // the old file's
    unsigned saver;
    std::vector<unsigned> saverGroups;
    Volume volume;
    const char* outcome;
    int error;
  } cases[] = {
      {"the saver's own file in its own group", kOwner, kOwner, 0640, kOwner, {kOwner}, Volume::kWithoutOwners, "twin",
       0},
      {"root's own file", 0, 0, 0644, 0, {0}, Volume::kWithoutOwners, "twin", 0},
      {"another's file saved by root", kOwner, kOwner, 0644, 0, {0}, Volume::kWithoutOwners, "owner not given", EPERM},
      {"the owner's file in a group the new file lacks", kOwner, kTeam, 0640, kOwner, {kOwner, kTeam},
       Volume::kWithoutOwners, "owner not given", EPERM},
      {"a change of owner refused alone, to root", kOwner, kTeam, 0640, 0, {0}, Volume::kChownRefused,
       "owner not given", EPERM},
      {"a change of group refused alone, to a member", kOwner, kTeam, 0640, kOwner, {kOwner, kTeam},
       Volume::kChownRefused, "owner not given", EPERM},
      {"a mode the volume keeps, the old one's", 0, 0, 0600, 0, {0}, Volume::kModeFixed, "twin", 0},
      {"a mode the volume keeps, not the old one's", 0, 0, 0644, 0, {0}, Volume::kModeFixed, "failed", EPERM},
  };
  CaseFolders folders;
  ASSERT_TRUE(folders.Ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folders.Next();
    const fs::path old = folder / "take.wav";
    const fs::path made = folder / "made";
    ASSERT_EQ(::chown(old.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(old.c_str(), c.mode), 0);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          if (!VadTest::BecomeUser(c.saver, c.saverGroups)) return "not the saver";
          const int oldFd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (oldFd < 0 || fd < 0 || ::write(fd, "RIFF", 4) != 4) return "not made";
          bool filtered = false;
          switch (c.volume) {
            case Volume::kWithoutOwners: filtered = VadTest::ActAsVolumeWithoutOwners(); break;
            case Volume::kChownRefused: filtered = VadTest::FailSyscalls({SYS_fchown, SYS_fchownat}, EPERM); break;
            case Volume::kModeFixed:
              // Nor an ACL, which would carry the mode.
              filtered = VadTest::FailSyscalls(
                  {{SYS_fchmod, EPERM}, {SYS_fchmodat, EPERM}, {SYS_fsetxattr, EOPNOTSUPP}});
              break;
          }
          if (!filtered) return "no filter";
          return Told(WideUse::MakeTwin(fd, oldFd));
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    ASSERT_EQ(answer, Told(c.outcome, c.error));
    if (std::string(c.outcome) == "twin") {
      EXPECT_EQ(VadTest::AccessText(made.string()), VadTest::AccessText(old.string()));
    }
  }
}

// A real exFAT volume shows every file with the mounting user's ids and
// one mode, and holds no ACL or extended attribute. A file there replaced
// by one made there is a twin; one from a disk with owners is where it
// reads back alike, and otherwise answers what could not be given.
TEST(ReplacedAccess, OnAnExfatVolumeATwinIsMadeWhereTheFileReadsBackAlike) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users, and an image's loop device, are made as root";
  const struct {
    const char* name;
    bool oldOnDisk;
    unsigned owner, mode;  // the old file's, on the disk
    Attributes attributes;
    const char* outcome;
    int error;
  } cases[] = {
      {"both on the volume", false, 0, 0, {}, "twin", 0},
      {"from a disk: root's, the volume's mode", true, 0, 0755, {}, "twin", 0},
      {"from a disk: another's", true, kOwner, 0755, {}, "owner not given", EPERM},
      {"from a disk: root's, with a user's attribute", true, 0, 0755, {{"user.take", "3"}}, "xattr not set",
       EOPNOTSUPP},
      {"from a disk: root's, a mode the volume does not show", true, 0, 0644, {}, "not alike", 0},
  };
  VadTest::ScratchFolder scratch;
  std::string expected;
  for (const auto& c : cases) expected += std::string(c.name) + ": " + Told(c.outcome, c.error) + "\n";
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        if (!VadTest::EnterPrivateMounts()) return "skip: no mounts of the test's own";
        fs::create_directory(scratch / "exfat");
        const VadTest::ExfatVolume volume(scratch / "exfat");
        if (!volume.Mounted()) return "skip: " + volume.SkipReason();
        std::string told;
        int number = 0;
        for (const auto& c : cases) {
          const std::string name = "case" + std::to_string(++number);
          const fs::path old = c.oldOnDisk ? scratch / name : volume.Path() / name;
          const fs::path made = volume.Path() / (name + ".made");
          VadTest::WriteFile(old, "RIFF");
          if (c.oldOnDisk && (::chown(old.c_str(), c.owner, c.owner) != 0 || ::chmod(old.c_str(), c.mode) != 0 ||
                              !SetAttributes(old, c.attributes)))
            return "old file not made: " + name;
          const int oldFd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (oldFd < 0 || fd < 0 || ::write(fd, "RIFF", 4) != 4) return "new file not made: " + name;
          const WideUse::CTwin twin = WideUse::MakeTwin(fd, oldFd);
          ::close(fd);
          ::close(oldFd);
          told += std::string(c.name) + ": " + Told(twin);
          if (twin.Made() && VadTest::AccessText(made.string()) != VadTest::AccessText(old.string()))
            told += ", yet " + VadTest::AccessText(made.string()) + " for " + VadTest::AccessText(old.string());
          told += "\n";
        }
        return told;
      },
      status);
  if (answer.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.substr(6);
  EXPECT_EQ(answer, expected);
}

}  // namespace
