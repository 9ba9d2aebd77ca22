/*
 * Checks who may write a file and when a file may speak for a recording, using the WideUse
 * ownership rules. MayWrite takes a uid, the file's owner, group and mode, and a membership
 * callback. JudgeSpeaker applies MayWrite to the file and the recording to return a SpeakerFault.
 * JudgeSpeakerAt runs the same judgement on real paths and links, and IsGroupMember asks the
 * system user database. Table cases pass Member rather than the system database, so their results
 * do not depend on the machine's groups.
 */
#include "foundation/file_writers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using WideUse::CFileWriters;
using WideUse::SpeakerFault;

// Uids for the table cases; root is uid 0 and is used directly.
constexpr unsigned kMe = 1000, kColleague = 1001, kStranger = 1002;
// Gids, which Member pairs with the uids; kMyGroup shares its number with kMe only as a gid.
constexpr unsigned kTeam = 50, kMyGroup = 1000, kOtherGroup = 60;

// The colleague belongs to the team, the stranger to no group of ours.
bool Member(unsigned uid, unsigned gid) {
  // No uid is a member of kOtherGroup, and neither is root. The colleague is not in gid 1001, so a
  // file with group kColleague gives no one group access.
  return (uid == kMe && (gid == kMyGroup || gid == kTeam)) || (uid == kColleague && gid == kTeam);
}

// Only one permission class applies. For example, 0464 denies the owner even though the owner is
// in kTeam: the owner's bits are r--, and the group's rw- bits are never consulted.
TEST(FileWriters, WhoMayWriteAFile) {
  const struct {
    const char* name;
    unsigned uid;
    CFileWriters file;
    bool may;
  } cases[] = {
      {"owner, owner-writable", kMe, {kMe, kMyGroup, 0644}, true},
      {"owner, not owner-writable", kMe, {kMe, kMyGroup, 0444}, false},
      {"owner, only the group may write", kMe, {kMe, kTeam, 0464}, false},
      {"a member, group-writable", kColleague, {kMe, kTeam, 0664}, true},
      {"a member, not group-writable", kColleague, {kMe, kTeam, 0644}, false},
      {"not a member, group-writable", kStranger, {kMe, kTeam, 0664}, false},
      {"anyone, other-writable", kStranger, {kMe, kTeam, 0646}, true},
      {"root, whatever the mode", 0, {kMe, kTeam, 0400}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // MayWrite receives Member, so group access follows the table's memberships.
    EXPECT_EQ(WideUse::MayWrite(c.uid, c.file, Member), c.may);
  }
}

// By the table, the file's owner must be the asking user, root, or someone who may write the
// recording; otherwise the fault is kOwner. Group or other write bits on the file give kWritable
// unless the same writers may already write the recording. So 0666 beside 0644 gives a fault,
// while 0666 beside 0666, or a FUSE-style 0777 for all files, does not.
TEST(FileWriters, AFileSpeaksForARecordingOnlyWhenItsWritersMayWriteTheRecording) {
  const struct {
    const char* name;
    CFileWriters file;
    CFileWriters recording;
    SpeakerFault fault;
  } cases[] = {
      {"mine, private, beside my recording", {kMe, kMyGroup, 0600}, {kMe, kMyGroup, 0644}, SpeakerFault::kNone},
      {"mine beside a recording I may not write", {kMe, kMyGroup, 0600}, {kColleague, kTeam, 0644},
       SpeakerFault::kNone},
      {"root's", {0, 0, 0600}, {kColleague, kTeam, 0644}, SpeakerFault::kNone},
      {"a colleague's in the team, recording group-writable", {kColleague, kColleague, 0640}, {kMe, kTeam, 0664},
       SpeakerFault::kNone},
      {"a colleague's, recording not group-writable", {kColleague, kTeam, 0640}, {kMe, kTeam, 0644},
       SpeakerFault::kOwner},
      {"the recording's owner's, owner-writable", {kColleague, kColleague, 0600}, {kColleague, kTeam, 0644},
       SpeakerFault::kNone},
      {"the recording's owner's, recording read-only", {kColleague, kColleague, 0600}, {kColleague, kTeam, 0444},
       SpeakerFault::kOwner},
      {"a stranger's", {kStranger, kOtherGroup, 0600}, {kMe, kTeam, 0664}, SpeakerFault::kOwner},
      {"a stranger's, recording other-writable", {kStranger, kOtherGroup, 0600}, {kMe, kTeam, 0666},
       SpeakerFault::kNone},
      {"mine, world-writable", {kMe, kMyGroup, 0666}, {kMe, kMyGroup, 0644}, SpeakerFault::kWritable},
      {"mine, group-writable by another group", {kMe, kOtherGroup, 0660}, {kMe, kTeam, 0664},
       SpeakerFault::kWritable},
      {"mine, group-writable by the recording's writing group", {kMe, kTeam, 0660}, {kMe, kTeam, 0664},
       SpeakerFault::kNone},
      {"mine, group-writable, recording's group may not write", {kMe, kTeam, 0660}, {kMe, kTeam, 0644},
       SpeakerFault::kWritable},
      {"one mode and owner for every file (FUSE)", {kMe, kMyGroup, 0777}, {kMe, kMyGroup, 0777},
       SpeakerFault::kNone},
      {"world-writable beside a world-writable recording", {kStranger, kOtherGroup, 0666}, {kMe, kTeam, 0666},
       SpeakerFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // kMe is always the asking user here, so "mine" means owned by kMe.
    EXPECT_EQ(WideUse::JudgeSpeaker(c.file, c.recording, kMe, Member), c.fault);
  }
}

TEST(FileWriters, TheSystemUserDatabaseSaysWhoIsInAGroup) {
  EXPECT_TRUE(WideUse::IsGroupMember(0, 0));  // root's own group
  EXPECT_FALSE(WideUse::IsGroupMember(0, 65534));
  EXPECT_FALSE(WideUse::IsGroupMember(987654, 0));  // no such user
}

// A link and what it points to are judged both: either one that another
// user could have written keeps the file from speaking.
TEST(FileWriters, ALinkAndWhatItPointsToAreJudgedBoth) {
  // Both chown and lchown to another uid need root, and so does the judging as uid 0.
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
  VadTest::ScratchFolder scratch;
  const fs::path root = scratch.Path();
  // Only root may write this recording, so any file owned by uid 65534 must fail with kOwner.
  const CFileWriters recording{0, 0, 0644};
  VadTest::WriteFile(root / "mine.lab", "x");
  VadTest::WriteFile(root / "theirs.lab", "x");
  ASSERT_EQ(::chown((root / "theirs.lab").c_str(), 65534, 65534), 0);
  // The relative target is resolved against the link's own folder, not the working directory.
  fs::create_symlink("mine.lab", root / "to-mine");
  fs::create_symlink(root / "theirs.lab", root / "to-theirs");
  // Two links deep: the judgement must follow the whole chain to reach the file.
  fs::create_symlink("to-theirs", root / "to-link-to-theirs");
  fs::create_symlink("mine.lab", root / "their-link");
  // lchown changes the owner of the link itself, not its target. The target stays root's, so only
  // the link's ownership can cause the fault.
  ASSERT_EQ(::lchown((root / "their-link").c_str(), 65534, 65534), 0);
  // The target never exists, so following it must fail with errno ENOENT rather than with a fault.
  fs::create_symlink("nowhere", root / "dangling");
  const auto judge = [&](const char* name) {
    // Asks as uid 0, matching the recording's owner.
    return WideUse::JudgeSpeakerAt((root / name).string(), recording, 0, Member);
  };
  // Root's own files speak whoever asks; another user's never.
  EXPECT_TRUE(judge("mine.lab").Speaks());
  EXPECT_TRUE(judge("to-mine").Speaks());
  for (const char* name : {"theirs.lab", "to-theirs", "to-link-to-theirs"}) {
    SCOPED_TRACE(name);
    const WideUse::CSpeaker speaker = judge(name);
    EXPECT_EQ(speaker.fault, SpeakerFault::kOwner);
    // The reported path is that of the file that failed, here the end of each chain, not the name
    // that was judged.
    EXPECT_EQ(speaker.path, (root / "theirs.lab").string());
    EXPECT_EQ(speaker.owner, 65534u);
  }
  const WideUse::CSpeaker link = judge("their-link");
  EXPECT_EQ(link.fault, SpeakerFault::kOwner);
  // Here the failing object is the link itself, so its own path is reported.
  EXPECT_EQ(link.path, (root / "their-link").string());
  EXPECT_EQ(judge("dangling").error, ENOENT);
  EXPECT_FALSE(judge("dangling").Speaks());
}

}  // namespace
