// Properties of who may do what with a recording and with the files made or
// trusted beside it, against the kernel itself (files made as each user,
// each user asked by access(2)) and against a model of how the kernel
// matches users, written here apart from the code it checks.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_access.h"
#include "tests/foundation/file_access_helpers.h"
#include "tests/support/acl_text.h"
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
using WideUse::kRead;
using WideUse::kWrite;
constexpr unsigned kReadWrite = kRead | kWrite;

// ---------------------------------------------------------------------------
// Files made beside a recording, asked of the kernel.

// Alice owns the recordings. Carol and Erin are her team mates; Bob and
// Frank share the lab (their own group, not a listed membership); Dave is
// in no group of theirs.
constexpr unsigned kAlice = 4101, kBob = 4102, kCarol = 4103, kDave = 4104, kErin = 4106, kFrank = 4107;
constexpr unsigned kTeam = 4200, kLab = 4300;

const VadTest::CMadeUpUsers kUsers = {
    "alice:x:4101:4101:Alice:/nonexistent:/bin/false\n"
    "bob:x:4102:4300:Bob:/nonexistent:/bin/false\n"
    "carol:x:4103:4103:Carol:/nonexistent:/bin/false\n"
    "dave:x:4104:4104:Dave:/nonexistent:/bin/false\n"
    "erin:x:4106:4106:Erin:/nonexistent:/bin/false\n"
    "frank:x:4107:4300:Frank:/nonexistent:/bin/false\n"
    "root:x:0:0:root:/root:/bin/sh\n",
    "alice:x:4101:\n"
    "carol:x:4103:\n"
    "dave:x:4104:\n"
    "erin:x:4106:\n"
    "team:x:4200:alice,carol,erin\n"
    "lab:x:4300:\n"
    "root:x:0:\n"};

// As the database above has them, the user's own group first.
const std::vector<VadTest::CProbeUser> kProbes = {
    {"alice", kAlice, {kAlice, kTeam}}, {"bob", kBob, {kLab}},           {"carol", kCarol, {kCarol, kTeam}},
    {"dave", kDave, {kDave}},           {"erin", kErin, {kErin, kTeam}}, {"frank", kFrank, {kLab}},
};

const VadTest::CProbeUser* ProbeOf(unsigned uid) {
  for (const VadTest::CProbeUser& probe : kProbes) {
    if (probe.uid == uid) return &probe;
  }
  return nullptr;
}

bool Become(const VadTest::CProbeUser& user) { return VadTest::BecomeUser(user.uid, user.groups); }

// What the kernel lets `user` do with each of `paths`, a digit each: 1 to
// read, 2 to write, 4 to read and write at once. One child for them all.
std::string RightsOn(const VadTest::CProbeUser& user, const std::vector<fs::path>& paths) {
  int status = -1;
  return VadTest::RunInChild(
      [&]() -> std::string {
        if (!Become(user)) return "not " + std::string(user.name);
        return VadTest::AccessDigits(paths);
      },
      status);
}

std::string PermText(unsigned perms) {
  return {(perms & 4) != 0 ? 'r' : '-', (perms & 2) != 0 ? 'w' : '-', (perms & 1) != 0 ? 'x' : '-'};
}

// Runs the inner test `inner` with the users above.
void ExpectInnerPasses(const std::string& inner) {
  VadTest::ScratchFolder scratch;
  // Each maker reads the made-up database.
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
  const VadTest::CInnerRun run = VadTest::RunWithMadeUpUsers(inner, kUsers, scratch.Path());
  EXPECT_TRUE(run.Passed()) << run.output;
}

TEST(RecordingAccess, WhoeverReadsAndWritesARecordingReadsAndWritesTheFileMadeBesideIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  ExpectInnerPasses(
      "RecordingAccessWithMadeUpUsers.DISABLED_WhoeverReadsAndWritesARecordingReadsAndWritesTheFileMadeBesideIt");
}

// Every mode of a recording of Alice's, of her team's group or her own,
// with no ACL, a named user, a named group or a named group under a mask
// that narrows it, in a team folder plain, set-gid or sticky; made by
// Alice, by Carol (a team mate), by Bob (in neither group) and by root, as
// a journal is (within 0666) and a side label file (within 0644). Asked of
// the kernel for every user: whoever may read and write the recording may
// read and write the file, or read it within 0644; no one but its maker
// may do with it what they may not with the recording, nor what the limit
// keeps from all but its owner; the maker and whoever writes the recording
// trust it; where the maker could give it the recording's owner and group
// it answers everyone as the recording does, within the limit, but for its
// owner's write.
TEST(RecordingAccessWithMadeUpUsers, DISABLED_WhoeverReadsAndWritesARecordingReadsAndWritesTheFileMadeBesideIt) {
  ASSERT_TRUE(VadTest::MadeUpUsersInEffect()) << "runs only under libnss_wrapper, from its outer test";
  VadTest::ScratchFolder scratch;
  const bool acls = TakesAcls(scratch.Path());
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
  const char* const layouts[] = {
      nullptr,
      "u::U,u:4102:rw-,g::G,m::rw-,o::O",  // Bob named
      "u::U,g::G,g:4300:rw-,m::rw-,o::O",  // the lab named
      "u::U,g::rw-,g:4300:rw-,m::G,o::O",  // the lab named, the mask the group's bits
  };
  const struct {
    const char* name;
    unsigned mode;
  } folders[] = {{"plain", 0777}, {"set-gid", 02777}, {"sticky", 01777}};
  const unsigned groups[] = {kTeam, kAlice};
  const unsigned makers[] = {kAlice, kCarol, kBob, 0};
  // A journal, and a side label file, which its team mates read but do not
  // write.
  const struct {
    unsigned limit;
    const char* suffix;
  } kinds[] = {{0666, ".journal"}, {0644, ".lab"}};
  struct CMade {
    unsigned maker, limit;
    const char* suffix;
  };
  std::vector<CMade> mades;
  for (const unsigned maker : makers) {
    for (const auto& kind : kinds) mades.push_back({maker, kind.limit, kind.suffix});
  }
  std::vector<std::string> failures;
  const auto fail = [&failures](const std::string& text) {
    if (failures.size() < 10000) failures.push_back(text);
  };
  for (const auto& folder : folders) {
    const fs::path at = scratch / folder.name;
    fs::create_directory(at);
    ASSERT_EQ(::chown(at.c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod(at.c_str(), folder.mode), 0);
    // Every recording of this folder, then every file made beside them.
    struct CTake {
      std::string what;
      fs::path path;
      CFileAccess access;
    };
    std::vector<CTake> takes;
    for (std::size_t layout = 0; layout < std::size(layouts); ++layout) {
      if (layouts[layout] != nullptr && !acls) continue;
      for (const unsigned group : groups) {
        for (unsigned mode = 0; mode <= 0777; ++mode) {
          char name[64];
          std::snprintf(name, sizeof name, "take-%zu-%u-%04o.wav", layout, group, mode);
          const fs::path take = at / name;
          VadTest::WriteFile(take, "RIFF");
          ASSERT_EQ(::chown(take.c_str(), kAlice, group), 0);
          ASSERT_EQ(::chmod(take.c_str(), mode), 0);
          if (layouts[layout] != nullptr) {
            std::string text = layouts[layout];
            for (std::size_t i = 0; i < text.size(); ++i) {
              const unsigned shift = text[i] == 'U' ? 6 : text[i] == 'G' ? 3 : text[i] == 'O' ? 0 : 9;
              if (shift != 9) text.replace(i, 1, PermText((mode >> shift) & 7));
            }
            ASSERT_TRUE(VadTest::SetAclText(take.string(), text.c_str())) << text;
          }
          char what[160];
          std::snprintf(what, sizeof what, "%s folder, %s, group %u, mode %04o", folder.name,
                        layouts[layout] != nullptr ? layouts[layout] : "no ACL", group, mode);
          takes.push_back({what, take, AccessOfPath(take)});
        }
      }
    }
    std::vector<fs::path> paths;
    for (const CTake& take : takes) paths.push_back(take.path);
    for (const CMade& made : mades) {
      for (const CTake& take : takes)
        paths.push_back(take.path.string() + "." + std::to_string(made.maker) + made.suffix);
    }
    int status = -1;
    for (std::size_t m = 0; m < mades.size(); ++m) {
      const unsigned maker = mades[m].maker;
      const std::string made = VadTest::RunInChild(
          [&]() -> std::string {
            if (maker != 0 && !Become(*ProbeOf(maker))) return "not the maker";
            for (std::size_t t = 0; t < takes.size(); ++t) {
              const fs::path& path = paths[takes.size() * (m + 1) + t];
              const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
              if (fd < 0) return "not made: " + path.string();
              const WideUse::CAccessGiven given =
                  WideUse::GiveRecordingAccess(fd, takes[t].access, maker, mades[m].limit);
              ::close(fd);
              if (given.error != 0) return "error " + std::to_string(given.error) + ": " + path.string();
            }
            return "made";
          },
          status);
      ASSERT_EQ(made, "made") << "by " << maker;
    }
    std::vector<std::string> rights;
    for (const VadTest::CProbeUser& probe : kProbes) {
      rights.push_back(RightsOn(probe, paths));
      ASSERT_EQ(rights.back().size(), paths.size()) << rights.back();
    }
    for (std::size_t m = 0; m < mades.size(); ++m) {
      const unsigned maker = mades[m].maker;
      // What the limit leaves all but the file's owner, a digit each: every
      // right, or reading alone; and the one owed to whoever reads and
      // writes the recording.
      const bool groupWrites = (mades[m].limit & 020) != 0;
      const unsigned kept = groupWrites ? 7u : 1u;
      const unsigned owedToReadWriters = groupWrites ? 4u : 1u;
      for (std::size_t t = 0; t < takes.size(); ++t) {
        const std::size_t f = takes.size() * (m + 1) + t;
        const std::string what = takes[t].what + ", a " + mades[m].suffix + " made by " + std::to_string(maker);
        const CFileAccess& recording = takes[t].access;
        const CFileAccess file = AccessOfPath(paths[f]);
        // The recording's owner and group given: the recording's twin.
        const bool twin = maker == 0 || maker == kAlice;
        if (twin && (file.owner != recording.owner || file.group != recording.group))
          fail(what + ": not the recording's owner and group");
        const auto writes = [&](std::size_t u) { return ((rights[u][t] - '0') & 2) != 0; };
        const std::size_t makerAt =
            maker == 0 ? kProbes.size() : static_cast<std::size_t>(ProbeOf(maker) - kProbes.data());
        const bool makerWrites = maker == 0 || writes(makerAt);
        for (std::size_t u = 0; u < kProbes.size(); ++u) {
          const VadTest::CProbeUser& probe = kProbes[u];
          const unsigned onRecording = static_cast<unsigned>(rights[u][t] - '0');
          const unsigned onFile = static_cast<unsigned>(rights[u][f] - '0');
          const std::string who = what + ": " + probe.name;
          if (twin) {
            // Its owner, who may give themselves write on either, writes it.
            const unsigned owed = probe.uid != recording.owner ? onRecording & kept
                                  : (onRecording & 1) != 0      ? 7u
                                                                : 2u;
            if (onFile != owed)
              fail(who + " may do " + std::to_string(onFile) + " with the twin, " + std::to_string(onRecording) +
                   " with the recording");
          } else if (probe.uid != maker) {
            if ((onFile & ~onRecording) != 0)
              fail(who + " may do more with it (" + std::to_string(onFile) + ") than with the recording (" +
                   std::to_string(onRecording) + ")");
            if ((onFile & ~kept) != 0)
              fail(who + " may do with it (" + std::to_string(onFile) + ") what the limit keeps from them");
            if ((onRecording & 4) != 0 && (onFile & owedToReadWriters) == 0)
              fail(who + " reads and writes the recording, not the file (" + std::to_string(onFile) + ")");
          }
          // Judged by whoever writes the recording, as by the maker, when
          // the file's owner is one of them.
          const bool judges = probe.uid == maker || (makerWrites && writes(u));
          const bool ownerWrites = file.owner == 0 || file.owner == probe.uid ||
                                   (ProbeOf(file.owner) != nullptr &&
                                    writes(static_cast<std::size_t>(ProbeOf(file.owner) - kProbes.data())));
          if (judges && ownerWrites && WideUse::JudgeTrust(file, recording, probe.uid) != TrustFault::kNone)
            fail(who + " does not trust it");
        }
      }
    }
    // The next folder's files take their place.
    fs::remove_all(at);
  }
  std::string shown;
  for (std::size_t i = 0; i < failures.size() && i < 30; ++i) shown += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, among them:\n" << shown;
}

TEST(RecordingAccess, AMateInTheFoldersGroupIsNamedWithinTheLimitThoughTheDatabaseCannotTell) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  ExpectInnerPasses(
      "RecordingAccessWithMadeUpUsers.DISABLED_AMateInTheFoldersGroupIsNamedWithinTheLimitThoughTheDatabaseCannotTell");
}

// Bob, outside the group of Alice's recording, makes a file beside it in a
// set-gid team folder: the file keeps the team's group, whose entry grants
// no more than the recording's others and group both do. Carol and Erin,
// team mates who write the recording as its others, are named on it with
// what they may do with the recording within the limit: a side label file
// (0644) they read and do not write. Erin is named though the database
// could not tell a moment ago whether she is in the team, an answer kept
// for a while: held to the team's entry she would lose the file.
TEST(RecordingAccessWithMadeUpUsers,
     DISABLED_AMateInTheFoldersGroupIsNamedWithinTheLimitThoughTheDatabaseCannotTell) {
  ASSERT_TRUE(VadTest::MadeUpUsersInEffect()) << "runs only under libnss_wrapper, from its outer test";
  VadTest::ScratchFolder scratch;
  if (!TakesAcls(scratch.Path())) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
  const fs::path folder = scratch / "team";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 0, kTeam), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02777), 0);
  // Erin's membership of the team asked while the database does not list
  // her, then listed again.
  const std::string passwd = VadTest::ReadFile(std::getenv("NSS_WRAPPER_PASSWD"));
  const std::size_t erinAt = passwd.find("\nerin:");
  ASSERT_NE(erinAt, std::string::npos);
  std::string withoutErin = passwd;
  withoutErin.erase(erinAt + 1, passwd.find('\n', erinAt + 1) - erinAt);
  ASSERT_TRUE(VadTest::ReplaceMadeUpPasswd(withoutErin));
  ASSERT_FALSE(WideUse::IsGroupMember(kErin, kTeam).IsKnown());
  ASSERT_TRUE(VadTest::ReplaceMadeUpPasswd(passwd));
  ASSERT_EQ(WideUse::LookUpGroupMember(kErin, kTeam), CMembership::Known(true));
  ASSERT_FALSE(WideUse::IsGroupMember(kErin, kTeam).IsKnown()) << "the unknown answer is kept";
  const struct {
    const char* name;
    unsigned mode;  // of Alice's recording, of her own group
    unsigned limit;
    const char* access;  // the file's owner, group, mode and ACL
    const char* rights;  // the kernel's answers
  } cases[] = {
      {"a journal, the team writing as others", 0606, 0666,
       "4102:4200 0666 u::rw-,u:4101:rw-,u:4103:rw-,u:4106:rw-,g::---,g:4101:---,m::rw-,o::rw-",
       "alice RW, bob RW, carol RW, dave RW, erin RW, frank RW"},
      {"a side label file, the team writing as others", 0606, 0644,
       "4102:4200 0644 u::rw-,u:4101:r--,u:4103:r--,u:4106:r--,g::---,g:4101:---,m::r--,o::r--",
       "alice R-, bob RW, carol R-, dave R-, erin R-, frank R-"},
      {"a journal, the recording's group reading", 0646, 0666,
       "4102:4200 0666 u::rw-,u:4101:rw-,u:4103:rw-,u:4106:rw-,g::r--,g:4101:r--,m::rw-,o::rw-",
       "alice RW, bob RW, carol RW, dave RW, erin RW, frank RW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = (folder / ("take" + std::to_string(&c - cases))).string();
    const std::string take = stem + ".wav";
    const std::string made = stem + (c.limit == 0666 ? ".journal" : ".lab");
    VadTest::WriteFile(take, "RIFF");
    ASSERT_EQ(::chown(take.c_str(), kAlice, kAlice), 0);
    ASSERT_EQ(::chmod(take.c_str(), c.mode), 0);
    const CFileAccess recording = AccessOfPath(take);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          if (!Become(*ProbeOf(kBob))) return "not Bob";
          const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd < 0) return "not made";
          const WideUse::CAccessGiven given = WideUse::GiveRecordingAccess(fd, recording, kBob, c.limit);
          ::close(fd);
          return std::string(given.groupGiven ? "group" : "no group") + ", error " + std::to_string(given.error);
        },
        status);
    ASSERT_EQ(answer, "no group, error 0");
    EXPECT_EQ(VadTest::AccessText(made), c.access);
    EXPECT_EQ(VadTest::KernelRightsTable(kProbes, made), c.rights);
  }
}

// ---------------------------------------------------------------------------
// The trust rule and the rights it asks, against a model of the kernel.

// Three groups and one no listed user is in. For each set of them there is
// a user in just those, whom no ACL names (anyone else, as JudgeTrust must
// reckon with), and there are users an ACL may name; one of them the
// database does not list, who may run with any of the groups.
constexpr unsigned kGroups[] = {7001, 7002, 7003, 7009};
constexpr unsigned kGroupSets = 1u << 4;
constexpr unsigned kAnyone = 5000;  // + the set of groups
constexpr unsigned kNameable[] = {6001, 6002, 6003, 6999};
constexpr unsigned kGhost = 6999;

// The groups of a listed user, as a set over kGroups.
unsigned GroupSetOf(unsigned uid) {
  if (uid >= kAnyone && uid < kAnyone + kGroupSets) return uid - kAnyone;
  if (uid == 6001) return 0b0001;
  if (uid == 6002) return 0b0110;
  return 0;
}

CMembership ModelMember(unsigned uid, unsigned gid) {
  if (uid == kGhost) return CMembership::Unknown();
  for (unsigned g = 0; g < std::size(kGroups); ++g) {
    if (kGroups[g] == gid) return CMembership::Known(((GroupSetOf(uid) >> g) & 1) != 0);
  }
  return CMembership::Known(false);
}

bool InSet(unsigned set, unsigned gid) {
  for (unsigned g = 0; g < std::size(kGroups); ++g) {
    if (kGroups[g] == gid) return ((set >> g) & 1) != 0;
  }
  return false;
}

// Whether the kernel lets `uid`, run with the groups of `set`, do all of
// `want` with a file whose ACL is `access` (read). Linux reads the ACL
// only while the mode's group bits (its mask) grant something.
bool KernelMay(unsigned uid, unsigned set, const CFileAccess& access, unsigned want) {
  const auto grants = [want](unsigned perms) { return (perms & want) == want; };
  if (uid == 0) return true;
  if (uid == access.owner) return grants(access.ownerPerms);
  const bool aclRead = access.extended && (access.mask & 7) != 0;
  if (aclRead) {
    for (const CAccessEntry& entry : access.named) {
      if (!entry.isGroup && entry.id == uid) return grants(entry.perms & access.mask);
    }
  }
  bool matched = false, granted = false;
  const unsigned groupBits = access.extended ? access.mask : access.groupPerms;
  if (InSet(set, access.group)) {
    matched = true;
    granted = grants(aclRead ? access.groupPerms & access.mask : groupBits);
  }
  if (aclRead) {
    for (const CAccessEntry& entry : access.named) {
      if (entry.isGroup && InSet(set, entry.id)) {
        matched = true;
        granted = granted || grants(entry.perms & access.mask);
      }
    }
  }
  return matched ? granted : grants(access.otherPerms);
}

// What a file whose ACL could not be read lets `uid` do, at least and at
// most, over every ACL its mode could show: its mode holds the owner's and
// others' rights and the mask; any other entry may be anything, but a
// member of its group is matched by that group's entry or a named one.
bool UnreadMay(unsigned uid, unsigned set, const CFileAccess& access, unsigned want, bool most) {
  const auto grants = [want](unsigned perms) { return (perms & want) == want; };
  if (uid == 0) return true;
  if (uid == access.owner) return grants(access.ownerPerms);
  if ((access.mask & 7) == 0) {
    // Passed over: the mode alone, its group granting nothing.
    return !InSet(set, access.group) && grants(access.otherPerms);
  }
  // Named with nothing, or with everything the mask lets, or matched by
  // no entry and falling to others.
  return most && (grants(access.mask) || (!InSet(set, access.group) && grants(access.otherPerms)));
}

// The sets of groups `uid` may run with.
std::vector<unsigned> SetsOf(unsigned uid) {
  if (uid != kGhost) return {GroupSetOf(uid)};
  std::vector<unsigned> sets;
  for (unsigned set = 0; set < kGroupSets; ++set) sets.push_back(set);
  return sets;
}

struct CModelUser {
  unsigned uid;
  unsigned set;
};

// Every user there may be, the one the database does not list once for
// each set of groups.
std::vector<CModelUser> EveryUser() {
  std::vector<CModelUser> users{{0, 0}};
  for (unsigned set = 0; set < kGroupSets; ++set) users.push_back({kAnyone + set, set});
  for (const unsigned uid : kNameable) {
    for (const unsigned set : SetsOf(uid)) users.push_back({uid, set});
  }
  return users;
}

// Trusted by `judge`: whoever may write the file (its owner may always
// change its rights) is root, the judge, or surely writes the recording.
bool ModelTrusts(const CFileAccess& file, const CFileAccess& recording, unsigned judge) {
  for (const CModelUser& user : EveryUser()) {
    const bool writesFile = user.uid == file.owner || (file.known ? KernelMay(user.uid, user.set, file, kWrite)
                                                                  : UnreadMay(user.uid, user.set, file, kWrite, true));
    if (!writesFile || user.uid == 0 || user.uid == judge) continue;
    const bool writesRecording = recording.known ? KernelMay(user.uid, user.set, recording, kWrite)
                                                 : UnreadMay(user.uid, user.set, recording, kWrite, false);
    if (!writesRecording) return false;
  }
  return true;
}

// A file's rights drawn at random: an owner and group, each class's bits,
// mostly an ACL naming a few of the users and groups, now and then one
// that could not be read (as reading it shows it).
CFileAccess RandomAccess(std::mt19937& random) {
  const auto pick = [&random](unsigned count) { return std::uniform_int_distribution<unsigned>(0, count - 1)(random); };
  const unsigned owners[] = {0, 6001, 6002, 6003, kGhost, kAnyone + pick(kGroupSets)};
  CFileAccess access;
  access.owner = owners[pick(std::size(owners))];
  access.group = kGroups[pick(std::size(kGroups))];
  access.ownerPerms = pick(8);
  access.groupPerms = pick(8);
  access.otherPerms = pick(8);
  access.mask = access.groupPerms;
  if (pick(5) < 3) {
    access.extended = true;
    access.mask = pick(8);
    const unsigned count = pick(4);
    for (unsigned i = 0; i < count; ++i) {
      const bool isGroup = pick(2) == 0;
      const unsigned id = isGroup ? kGroups[pick(std::size(kGroups))] : kNameable[pick(std::size(kNameable))];
      const bool taken = std::any_of(access.named.begin(), access.named.end(), [&](const CAccessEntry& entry) {
        return entry.isGroup == isGroup && entry.id == id;
      });
      if (!taken) access.named.push_back({isGroup, id, pick(8)});
    }
  }
  access.mode = (access.ownerPerms << 6) | (access.mask << 3) | access.otherPerms;
  if (pick(8) == 0) {
    access.known = false;
    access.named.clear();
    access.groupPerms = access.mask;
  }
  return access;
}

std::string Describe(const CFileAccess& access) {
  std::string text = "owner " + std::to_string(access.owner) + " group " + std::to_string(access.group) + " u::" +
                     PermText(access.ownerPerms) + " g::" + PermText(access.groupPerms);
  for (const CAccessEntry& entry : access.named) {
    text += (entry.isGroup ? " g:" : " u:") + std::to_string(entry.id) + ":" + PermText(entry.perms);
  }
  text += std::string(access.extended ? " m::" + PermText(access.mask) : "") + " o::" + PermText(access.otherPerms);
  return text + (access.known ? "" : " (not read)");
}

// What MayAccess answers, for every user and every want, is what the
// kernel does: for a user the database does not list, the least and the
// most of every set of groups they may run with; for an ACL that could
// not be read, the least and the most of every ACL its mode could show.
TEST(RecordingAccess, MayAccessAnswersAsTheKernelDoes) {
  std::mt19937 random(20240611);
  std::vector<std::string> failures;
  for (int round = 0; round < 20000 && failures.size() < 20; ++round) {
    const CFileAccess file = RandomAccess(random);
    for (const unsigned want : {kRead, kWrite, kReadWrite}) {
      std::vector<unsigned> uids{0, file.owner};
      for (unsigned set = 0; set < kGroupSets; ++set) uids.push_back(kAnyone + set);
      uids.insert(uids.end(), std::begin(kNameable), std::end(kNameable));
      for (const unsigned uid : uids) {
        bool least = true, most = false;
        for (const unsigned set : SetsOf(uid)) {
          const bool low = file.known ? KernelMay(uid, set, file, want) : UnreadMay(uid, set, file, want, false);
          const bool high = file.known ? KernelMay(uid, set, file, want) : UnreadMay(uid, set, file, want, true);
          least = least && low;
          most = most || high;
        }
        const bool denies = WideUse::MayAccess(uid, file, want, Doubt::kDenies, ModelMember);
        const bool grants = WideUse::MayAccess(uid, file, want, Doubt::kGrants, ModelMember);
        if (denies != least || grants != most)
          failures.push_back(Describe(file) + ": user " + std::to_string(uid) + " wanting " + PermText(want) +
                             " told " + std::to_string(denies) + "/" + std::to_string(grants) + ", kernel " +
                             std::to_string(least) + "/" + std::to_string(most));
      }
    }
  }
  std::string shown;
  for (const std::string& failure : failures) shown += failure + "\n";
  EXPECT_TRUE(failures.empty()) << shown;
}

// JudgeTrust never trusts a file some user may write who is not root, the
// judge, nor surely a writer of the recording. Where no group and no
// others may write the file, its writers are its owner and the users it
// names, each known: it trusts every such file the model trusts too.
TEST(RecordingAccess, TheTrustRuleIsNeverLooserThanWhoMayWrite) {
  std::mt19937 random(7);
  std::vector<std::string> failures;
  int trusted = 0, exact = 0;
  const unsigned judges[] = {0, 6001, 6002, 6003, kGhost, kAnyone + 3};
  for (int round = 0; round < 30000 && failures.size() < 20; ++round) {
    const CFileAccess recording = RandomAccess(random);
    CFileAccess file = RandomAccess(random);
    // Files beside a recording are mostly its owner's or the judge's.
    if (round % 3 == 0) file.owner = recording.owner;
    const CFileAccess read = WideUse::AsTheKernelReadsIt(file);
    bool groupWrites = !read.known && (read.mask & kWrite) != 0;
    if (read.known) {
      groupWrites = (read.groupPerms & read.mask & kWrite) != 0;
      for (const CAccessEntry& entry : read.named) {
        groupWrites = groupWrites || (entry.isGroup && (entry.perms & read.mask & kWrite) != 0);
      }
    }
    const bool onlyNamed = !groupWrites && (read.otherPerms & kWrite) == 0;
    for (const unsigned judge : judges) {
      const TrustFault fault = WideUse::JudgeTrust(file, recording, judge, ModelMember);
      const bool modelTrusts = ModelTrusts(file, recording, judge);
      const bool looser = fault == TrustFault::kNone && !modelTrusts;
      const bool stricter = onlyNamed && fault != TrustFault::kNone && modelTrusts;
      trusted += fault == TrustFault::kNone ? 1 : 0;
      exact += onlyNamed && modelTrusts ? 1 : 0;
      if (looser || stricter)
        failures.push_back(std::string(looser ? "trusted" : "not trusted") + " by " + std::to_string(judge) +
                           ": file " + Describe(file) + "; recording " + Describe(recording));
    }
  }
  std::string shown;
  for (const std::string& failure : failures) shown += failure + "\n";
  EXPECT_TRUE(failures.empty()) << shown;
  // The draw reaches both answers.
  EXPECT_GT(trusted, 1000);
  EXPECT_GT(exact, 1000);
}

}  // namespace
