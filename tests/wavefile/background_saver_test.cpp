#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <cstddef>
#include <iterator>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/worker_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"
#include "tests/support/wave_builder.h"
#include "tests/support/acl_text.h"
#include "tests/support/kernel_rights.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/background_saver.h"
#include "wavefile/journal/save_journal.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_reader.h"

namespace {

namespace fs = std::filesystem;
using WaveTest::HiddenFiles;
using RiffWave::CRiffWaveModel;
using VadTest::Chunk;
using VadTest::Riff;

std::string Samples(std::size_t count) {
  std::string bytes(count, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// A recording with two marks and their labels, as this system writes it,
// and then `tail` inside the RIFF chunk.
std::string Recording(std::size_t sampleBytes, const std::string& tail = "") {
  return Riff(Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) + Chunk("data", Samples(sampleBytes)) +
              Chunk("cue ", VadTest::CueBody({{1, 100}, {2, 200}})) +
              Chunk("voza", VadTest::VozaBody("2024/05/06", "07:08:09", "take")) +
              VadTest::List("adtl", Chunk("labl", VadTest::LabelBody(1, "a")) + Chunk("labl", VadTest::LabelBody(2, "b"))) +
              tail);
}

// The edit every save below carries: a third mark, which makes the cue
// chunk move in an in-place save.
void AddMark(CRiffWaveModel& model) {
  RiffWave::CCuePoint point;
  point.present = true;
  point.id = 3;
  point.dwSampleOffset = 300;
  model.cue.AddCuePoint(point);
}

using VadTest::WaitUntil;

bool WaitForJob(const CBackgroundSaver& saver) {
  return WaitUntil([&saver] { return !saver.IsRunning(); });
}

// What the writers produce when called directly, for comparison.
std::string FullSaveBytes(CRiffWaveModel model, const std::string& path) {
  WideUse::CFileStream stream;
  EXPECT_TRUE(stream.Open(path, "w+"));
  model.SaveFull(stream);
  EXPECT_TRUE(stream.Close());
  return VadTest::ReadFile(path);
}

// The in-place save applied directly to a copy of `source`.
std::string InPlaceSaveBytes(const std::string& source, const std::string& copy,
                             const std::function<void(CRiffWaveModel&)>& edit) {
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  CRiffWaveModel model = RiffWave::ReadRiffWave(copy);
  edit(model);
  WideUse::CFileStream stream;
  EXPECT_TRUE(stream.Open(copy, "r+"));
  model.SaveOverwrite(stream);
  EXPECT_TRUE(stream.Close());
  return VadTest::ReadFile(copy);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class BackgroundSaverTest : public ::testing::Test {
 protected:
  // Idle threads may wait long on a busy machine; the tests need the job to
  // run, not its priority.
  BackgroundSaverTest() { WideUse::SetThreadPrioritiesApplied(false); }
  ~BackgroundSaverTest() override { WideUse::SetThreadPrioritiesApplied(true); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Saves the target in place with `saver`, read and given the third mark
  // and `edit`, and waits for the job.
  void SaveInPlace(CBackgroundSaver& saver, const std::function<void(CRiffWaveModel&)>& edit = {}) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    AddMark(model);
    if (edit) edit(model);
    ASSERT_TRUE(saver.Start(target_, model, true));
    ASSERT_TRUE(WaitForJob(saver));
  }

  WaveTest::ScopedTempDir temp_;
  VadTest::ScratchFolder folder_;
  std::string target_ = Path("take.wav");
};

TEST_F(BackgroundSaverTest, AWholeFileSaveReplacesTheTargetAndKeepsItsPermissions) {
  VadTest::WriteFile(target_, Recording(3001));
  ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  AddMark(model);
  const CRiffWaveModel unchanged = model;
  const std::string expected = FullSaveBytes(model, Path("reference.wav"));

  CBackgroundSaver saver;
  ASSERT_TRUE(saver.Start(target_, model, false));
  ASSERT_TRUE(WaitForJob(saver));
  EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  EXPECT_EQ(VadTest::ReadFile(target_), expected);
  EXPECT_EQ(model.GetFullSaveSize(), expected.size());
  EXPECT_EQ(ModeOf(target_), 0640u);
  EXPECT_TRUE(model == unchanged);
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});

  // The model's samples are still read from the file just replaced, so it
  // saves whole again. A new file gets the permissions the creation mask
  // allows.
  const mode_t mask = ::umask(027);
  const std::string fresh = Path("new.wav");
  ASSERT_TRUE(saver.Start(fresh, model, false));
  ASSERT_TRUE(WaitForJob(saver));
  ::umask(mask);
  EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  EXPECT_EQ(VadTest::ReadFile(fresh), expected);
  EXPECT_EQ(ModeOf(fresh), 0640u);
}

// Another program moves a file over the name between the job's look at it
// and its open: the file opened is not the one found, so nothing is
// written, neither in place nor as a whole file, and the file moved there
// keeps its bytes.
TEST_F(BackgroundSaverTest, AFileMovedOverTheNameBetweenTheLookAndTheOpenIsNeverWritten) {
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "whole file");
    VadTest::WriteFile(target_, Recording(3001));
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    AddMark(model);
    const std::string theirs = Recording(2000);
    VadTest::WriteFile(Path("theirs.wav"), theirs);
    CBackgroundSaver::SetLookedAtNameHook([&] { fs::rename(Path("theirs.wav"), target_); });
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(target_, model, inPlace));
    ASSERT_TRUE(WaitForJob(saver));
    CBackgroundSaver::SetLookedAtNameHook({});
    ASSERT_TRUE(saver.HasFailed());
    EXPECT_TRUE(saver.GetFailure().nameChanged || saver.GetFailure().replacedOnDisk) << saver.GetFailure().what;
    EXPECT_TRUE(VadTest::ReadFile(target_) == theirs);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

// A whole-file save replaces a file only by its exact twin: owner, group,
// mode with its set-id bits, and ACL as before, so that every user, one no
// database lists too, keeps exactly their rights. Whoever cannot make one
// (neither the owner in the file's group nor root; an ACL the new file
// cannot take) is refused, told why and whose the file is, and the file is
// left byte for byte with nothing beside it.
TEST_F(BackgroundSaverTest, AWholeFileSaveReplacesAFileOnlyByItsExactTwin) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as one user over another's file";
  constexpr unsigned kOwner = 4501, kMember = 4502, kNamed = 4503, kTeam = 4510, kOther = 4511;
  const std::vector<VadTest::CProbeUser> users = {
      {"owner", kOwner, {kOwner, kTeam}},
      {"member", kMember, {kMember, kTeam}},
      {"named", kNamed, {kNamed}},
      {"owner's group mate", 4504, {4504, kOwner}},
      {"other group's member", 4505, {4505, kOther}},
      {"stranger", 4506, {4506}},
      {"unlisted", 4999, {4999, kTeam, kOther}},
  };
  const struct {
    const char* name;
    const char* acl;
    unsigned group;
    unsigned special;
    unsigned saver;
    std::vector<unsigned> saverGroups;
    bool noAcls;  // the new file can take none
    const char* outcome;
  } cases[] = {
      {"0640 + a named writer, by the owner", "u::rw,u:4503:rw,g::r,m::rw,o::-", kOwner, 0, kOwner, {kOwner}, false,
       "saved"},
      {"0640 + a named writer, by the named writer", "u::rw,u:4503:rw,g::r,m::rw,o::-", kOwner, 0, kNamed, {kNamed},
       false, "refused: not owner"},
      {"0606, by the owner", "u::rw,g::-,o::rw", kOwner, 0, kOwner, {kOwner}, false, "saved"},
      {"0606, by another writer", "u::rw,g::-,o::rw", kOwner, 0, kMember, {kMember, kTeam}, false,
       "refused: not owner"},
      {"4664, by the owner", "u::rw,g::rw,o::r", kTeam, 04000, kOwner, {kOwner, kTeam}, false, "saved"},
      {"4664, by a member", "u::rw,g::rw,o::r", kTeam, 04000, kMember, {kMember, kTeam}, false, "refused: not owner"},
      {"a group the owner is not in, by the owner", "u::rw,g::rw,o::r", kOther, 0, kOwner, {kOwner}, false,
       "refused: not in group"},
      {"0664 of the team, by the owner", "u::rw,g::rw,o::r", kTeam, 0, kOwner, {kOwner, kTeam}, false, "saved"},
      {"0664 of the team, by a member", "u::rw,g::rw,o::r", kTeam, 0, kMember, {kMember, kTeam}, false,
       "refused: not owner"},
      {"0664 of the team, by root", "u::rw,g::rw,o::r", kTeam, 02000, 0, {0}, false, "saved"},
      {"no ACLs: 0664, by the owner", "u::rw,g::rw,o::r", kTeam, 0, kOwner, {kOwner, kTeam}, true, "saved"},
      {"no ACLs: a named writer, by the owner", "u::rw,u:4503:rw,g::r,m::rw,o::-", kOwner, 0, kOwner, {kOwner}, true,
       "refused: ACL not set"},
      {"no ACLs: 0664, by a member", "u::rw,g::rw,o::r", kTeam, 0, kMember, {kMember, kTeam}, true,
       "refused: not owner"},
  };
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, Recording(3001));
    ASSERT_EQ(::chown(target_.c_str(), kOwner, c.group), 0);
    if (!VadTest::SetAclText(target_, c.acl)) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
    if (c.special != 0) {
      struct stat info {};
      ASSERT_EQ(::stat(target_.c_str(), &info), 0);
      ASSERT_EQ(::chmod(target_.c_str(), (info.st_mode & 0777) | c.special), 0);
    }
    const std::string bytes = VadTest::ReadFile(target_);
    const std::string access = VadTest::AccessText(target_);
    const std::string rights = VadTest::KernelRightsTable(users, target_);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          if (!VadTest::BecomeUser(c.saver, c.saverGroups)) return "not the saver";
          ::setenv("TMPDIR", folder_.Path().c_str(), 1);
          if (c.noAcls && !VadTest::FailSyscalls({SYS_fsetxattr}, ENOTSUP)) return "no filter";
          CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
          AddMark(model);
          CBackgroundSaver saver;
          if (!saver.Start(target_, model, false) || !WaitForJob(saver)) return "no job";
          if (!saver.HasFailed()) return "saved";
          const CBackgroundSaver::CFailure failure = saver.GetFailure();
          if (!failure.accessNotKept) return "failed: " + failure.what;
          if (failure.twin.owner != kOwner || failure.twin.group != c.group) return "whose?";
          switch (failure.twin.fault) {
            case WideUse::TwinFault::kNotOwner: return "refused: not owner";
            case WideUse::TwinFault::kNotInGroup: return "refused: not in group";
            case WideUse::TwinFault::kAclNotSet: return "refused: ACL not set";
            default: return "refused: " + failure.what;
          }
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(answer, c.outcome);
    if (answer == "saved") {
      EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.points.size(), 3u);
    } else {
      EXPECT_EQ(VadTest::ReadFile(target_), bytes);
    }
    EXPECT_EQ(VadTest::AccessText(target_), access);
    EXPECT_EQ(VadTest::KernelRightsTable(users, target_), rights);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

// A link at the save's name is followed as the kernel follows links with
// its protection on, whatever the system's setting: in a sticky folder
// every user may write, another user's link to a third user's recording
// is refused, and that recording is left byte for byte; the user's own
// link there leads the save, whole or in place, to its recording, and
// stays a link.
TEST_F(BackgroundSaverTest, ASaveFollowsALinkOnlyAsTheKernelsLinkProtectionWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  constexpr unsigned kOwner = 4521, kMember = 4522, kPlanter = 4523;
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
  const fs::path team = folder_.Path() / "team";
  const fs::path shared = folder_.Path() / "shared";
  fs::create_directory(team);
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victim = (team / "P.wav").string();
  VadTest::WriteFile(victim, Recording(3001));
  ASSERT_EQ(::chown(victim.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
  const std::string victimBytes = VadTest::ReadFile(victim);
  const std::string planted = (shared / "out.wav").string();
  fs::create_symlink(victim, planted);
  ASSERT_EQ(::lchown(planted.c_str(), kPlanter, kPlanter), 0);
  const std::string own = (team / "S.wav").string();
  VadTest::WriteFile(own, Recording(2001));
  ASSERT_EQ(::chown(own.c_str(), kMember, kMember), 0);
  const std::string ownLink = (shared / "mine.wav").string();
  fs::create_symlink(own, ownLink);
  ASSERT_EQ(::lchown(ownLink.c_str(), kMember, kMember), 0);
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        const gid_t groups[] = {kMember};
        if (::setgroups(1, groups) != 0 || ::setgid(kMember) != 0 || ::setuid(kMember) != 0) return "not the member";
        ::setenv("TMPDIR", folder_.Path().c_str(), 1);
        std::string told;
        const auto save = [&](const std::string& path, const std::string& from, bool inPlace) {
          CRiffWaveModel model = RiffWave::ReadRiffWave(from);
          // The second save through the link takes the first mark away.
          if (inPlace) {
            model.cue.points.erase(model.cue.points.begin());
          } else {
            AddMark(model);
          }
          CBackgroundSaver saver;
          if (!saver.Start(path, model, inPlace) || !WaitForJob(saver)) return std::string("no job");
          const std::string target = saver.GetTarget();
          if (!saver.HasFailed()) return "saved to " + fs::path(target).filename().string();
          const CBackgroundSaver::CFailure failure = saver.GetFailure();
          if (failure.linkRefused && failure.link == planted && failure.linkOwner == kPlanter) return std::string("refused");
          return "failed: " + failure.what;
        };
        told += save(planted, own, false) + "; ";
        told += save(ownLink, own, false) + "; ";
        told += save(ownLink, ownLink, true);
        return told;
      },
      status);
  EXPECT_EQ(answer, "refused; saved to S.wav; saved to S.wav");
  EXPECT_EQ(VadTest::ReadFile(victim), victimBytes);
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_TRUE(fs::is_symlink(ownLink));
  EXPECT_EQ(RiffWave::ReadRiffWave(own).cue.points.size(), 2u);
  EXPECT_EQ(HiddenFiles(shared), std::vector<std::string>{});
}

TEST_F(BackgroundSaverTest, AnInPlaceSaveRewritesTheRecordsOfTheTarget) {
  VadTest::WriteFile(target_, Recording(3001));
  const std::string expected = InPlaceSaveBytes(target_, Path("reference.wav"), AddMark);
  ASSERT_NE(expected, VadTest::ReadFile(target_));

  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  AddMark(model);
  CBackgroundSaver saver;
  ASSERT_TRUE(saver.Start(target_, model, true));
  ASSERT_TRUE(WaitForJob(saver));
  EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  EXPECT_EQ(VadTest::ReadFile(target_), expected);
  EXPECT_EQ(model.GetOverwriteSaveSize(), expected.size());
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});

  // Saved again without a change, the file keeps every byte.
  model = RiffWave::ReadRiffWave(target_);
  ASSERT_TRUE(saver.Start(target_, model, true));
  ASSERT_TRUE(WaitForJob(saver));
  EXPECT_FALSE(saver.HasFailed());
  EXPECT_EQ(VadTest::ReadFile(target_), expected);
}

// Start works out the length of what it will write, whole or in place, and
// the caller can ask the same before it starts a save.
TEST_F(BackgroundSaverTest, TheExpectedSizeIsTheLengthOfTheFileWritten) {
  const auto dropLabel = [](CRiffWaveModel& model) { model.adtl.labels.erase(model.adtl.labels.begin()); };
  const auto longLabel = [](CRiffWaveModel& model) { model.adtl.labels.front().text = std::string(500, 'x'); };
  const struct {
    const char* name;
    bool overwrite;
    std::function<void(CRiffWaveModel&)> edit;  // besides the third mark
  } cases[] = {
      {"whole, a mark added", false, {}},
      {"whole, a label dropped", false, dropLabel},
      {"in place, a mark added", true, {}},
      {"in place, a label dropped", true, dropLabel},
      {"in place, a label grown", true, longLabel},
  };
  CBackgroundSaver saver;
  for (const auto& c : cases) {
    VadTest::WriteFile(target_, Recording(3001));
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    AddMark(model);
    if (c.edit) c.edit(model);
    const std::uint64_t asked = CBackgroundSaver::GetSaveSize(model, c.overwrite);
    ASSERT_TRUE(saver.Start(target_, model, c.overwrite)) << c.name;
    ASSERT_TRUE(WaitForJob(saver));
    ASSERT_FALSE(saver.HasFailed()) << c.name << ": " << saver.GetFailure().what;
    const std::uint64_t written = fs::file_size(target_);
    EXPECT_EQ(saver.GetSizeAtStart(), written) << c.name;
    EXPECT_EQ(asked, written) << c.name;
    // Until Reset the saver's own flag is that of this save.
    EXPECT_EQ(saver.GetExpectedFileSize(model), written) << c.name;
    saver.Reset();
    EXPECT_EQ(saver.GetSizeAtStart(), written) << c.name << ": Reset keeps it";
  }

  // The two ways differ where the file keeps room in place: a dropped label
  // leaves a filler behind in place, while a whole file is shorter.
  VadTest::WriteFile(target_, Recording(3001));
  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  dropLabel(model);
  const std::uint64_t inPlace = CBackgroundSaver::GetSaveSize(model, true);
  const std::uint64_t whole = CBackgroundSaver::GetSaveSize(model, false);
  EXPECT_GT(inPlace, whole);
  EXPECT_EQ(saver.GetExpectedFileSize(model), inPlace) << "after Reset the flag is in place";

  // A Start refused while it prepares keeps the size of the last save.
  const std::uint64_t before = saver.GetSizeAtStart();
  CRiffWaveModel grown = RiffWave::ReadRiffWave(target_);
  grown.format.extension = {0, 0};
  EXPECT_THROW(CBackgroundSaver::GetSaveSize(grown, true), RiffWave::RiffWaveError);
  EXPECT_FALSE(saver.Start(target_, grown, true));
  EXPECT_EQ(saver.GetSizeAtStart(), before);
}

// Where the in-place save refuses, the whole file is written instead.
TEST_F(BackgroundSaverTest, AnInPlaceSaveThatCannotBeDoneWritesTheWholeFile) {
  const std::string recording = Recording(3001);
  const struct {
    const char* name;
    std::string target;   // the file saved to
    std::string modelOf;  // the file the model is read from
    std::string bytes;    // of the target
  } cases[] = {
      {"bytes behind the RIFF chunk", target_, target_, recording + "TAG and more"},
      {"a chunk header cut short inside the RIFF chunk", target_, target_, Recording(3001, "LIS")},
      {"one stray byte inside the RIFF chunk", target_, target_, Recording(3000, "\x01")},
      {"a target that is not the model's file", Path("other.wav"), target_, recording},
  };
  for (const auto& c : cases) {
    VadTest::WriteFile(target_, c.bytes);
    VadTest::WriteFile(c.target, c.bytes);
    CRiffWaveModel model = RiffWave::ReadRiffWave(c.modelOf);
    AddMark(model);
    const std::string expected = FullSaveBytes(model, Path("reference.wav"));
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(c.target, model, true)) << c.name;
    ASSERT_TRUE(WaitForJob(saver));
    EXPECT_FALSE(saver.HasFailed()) << c.name << ": " << saver.GetFailure().what;
    EXPECT_EQ(VadTest::ReadFile(c.target), expected) << c.name;
    EXPECT_EQ(RiffWave::ReadRiffWave(c.target).cue.GetCount(), 3) << c.name;
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{}) << c.name;
  }
}

// What stands under the target's journal name and is no journal of the
// target is set aside before the save, which goes on, and the caller learns
// of it.
TEST_F(BackgroundSaverTest, WhatIsNoJournalOfTheTargetIsSetAsideAndTold) {
  VadTest::WriteFile(target_, Recording(3001));
  const std::string journal = RiffWave::GetSaveJournalPath(target_);
  VadTest::WriteFile(journal, "not a journal");
  CBackgroundSaver saver;
  SaveInPlace(saver);
  EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 3);
  const RiffWave::CJournalNotice aside = saver.GetJournalNotice();
  EXPECT_EQ(aside.recovery, RiffWave::JournalRecovery::kSetAside);
  EXPECT_EQ(aside.reason, RiffWave::JournalReason::kNotJournal);
  EXPECT_EQ(aside.target, target_);
  EXPECT_EQ(aside.journal, journal);
  EXPECT_EQ(VadTest::ReadFile(aside.movedTo), "not a journal");
  EXPECT_FALSE(fs::exists(journal));
  saver.Reset();
  EXPECT_FALSE(saver.GetJournalNotice().Any());
}

// Device errors during an in-place save. Whatever fails, the failure says
// what the file holds as read back after it (the old file, put back or
// never written; every byte of the save; part of it), and a journal that
// stays is one the next open settles the way the file shows: an untouched
// file loses it, a changed one is rolled back. A journal that could not be
// written never takes the journal's name, and the whole file is written
// instead; one that took it but whose folder could not be committed is
// removed or set aside first, and when it can be neither the save fails:
// no save counts while a journal that could undo it stands beside the file.
// A journal removed whose folder could not be committed is a save, told
// with its error.
TEST_F(BackgroundSaverTest, AnInPlaceSaveThatFailsSaysWhatTheFileHoldsAsReadAndLeavesNoJournalThatUndoesASave) {
  const std::string recording = Recording(3001);
  VadTest::WriteFile(target_, recording);
  const std::string fresh = InPlaceSaveBytes(target_, Path("reference.wav"), AddMark);
  fs::remove(Path("reference.wav"));
  ASSERT_GT(fresh.size(), recording.size());
  const std::string journal = RiffWave::GetSaveJournalPath(target_);
  using Step = RiffWave::JournalStep;
  using Holds = RiffWave::TargetHolds;
  const auto failing = [](std::initializer_list<Step> steps) {
    const std::vector<Step> list(steps);
    return [list](Step step) { return std::find(list.begin(), list.end(), step) != list.end() ? EIO : 0; };
  };
  // The old bytes written back, the file not yet cut to its old length.
  const std::string halfRestored = recording + fresh.substr(recording.size());
  const struct {
    const char* name;
    std::function<int(Step)> fault;
    bool failed;
    Holds holds;
    bool putBack, journalStays;
    std::string file;
    int folderError;
    RiffWave::JournalRecovery next;
  } cases[] = {
      // Made void where it stays, the journal acts on nothing: the save is kept.
      {"the journal cannot be removed, but is made void", failing({Step::kRemove}), false, Holds::kNew, false, true,
       fresh, 0, RiffWave::JournalRecovery::kDiscarded},
      {"the journal can be neither removed nor made void", failing({Step::kRemove, Step::kVoid}), true, Holds::kOld,
       true, true, recording, 0, RiffWave::JournalRecovery::kDiscarded},
      {"nor the old bytes written back", failing({Step::kRemove, Step::kVoid, Step::kRestore}), true, Holds::kNew,
       false, true, fresh, 0, RiffWave::JournalRecovery::kSaveKept},
      {"nor the file cut to its old length", failing({Step::kRemove, Step::kVoid, Step::kRestoreLength}), true,
       Holds::kPart, false, true, halfRestored, 0, RiffWave::JournalRecovery::kRolledBack},
      {"nor its time put back and committed", failing({Step::kRemove, Step::kVoid, Step::kRestoreCommit}), true,
       Holds::kOld, true, true, recording, 0, RiffWave::JournalRecovery::kDiscarded},
      // The whole file is written instead: the mark is there, in a layout of its own.
      {"the journal cannot be written", failing({Step::kWrite}), false, Holds::kOld, false, false, "", 0,
       RiffWave::JournalRecovery::kNone},
      {"the journal's folder cannot be committed, nor the journal removed, but made void",
       failing({Step::kCommitFolder, Step::kRemove}), false, Holds::kOld, false, true, "", 0,
       RiffWave::JournalRecovery::kDiscarded},
      {"nor made void, but set aside", failing({Step::kCommitFolder, Step::kRemove, Step::kVoid}), false,
       Holds::kOld, false, false, "", 0, RiffWave::JournalRecovery::kNone},
      {"nor set aside", failing({Step::kCommitFolder, Step::kRemove, Step::kVoid, Step::kSetAside}), true,
       Holds::kOld, false, true, recording, 0, RiffWave::JournalRecovery::kDiscarded},
      {"the folder cannot be committed once the journal is gone",
       [&journal](Step step) { return step == Step::kCommitFolder && !fs::exists(journal) ? EIO : 0; }, false,
       Holds::kOld, false, false, fresh, EIO, RiffWave::JournalRecovery::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, recording);
    CBackgroundSaver saver;
    {
      WaveTest::ScopedJournalFault fault(c.fault);
      SaveInPlace(saver);
    }
    const CBackgroundSaver::CFailure failure = saver.GetFailure();
    EXPECT_EQ(saver.HasFailed(), c.failed) << failure.what;
    const std::string saved = VadTest::ReadFile(target_);
    EXPECT_TRUE(c.file.empty() ? RiffWave::ReadRiffWave(target_).cue.GetCount() == 3 : saved == c.file);
    if (c.failed) {
      EXPECT_EQ(failure.errorNumber, EIO);
      EXPECT_EQ(failure.holds, c.holds);
      EXPECT_EQ(failure.putBack, c.putBack);
      EXPECT_EQ(failure.journalStays, c.journalStays);
    }
    EXPECT_EQ(fs::exists(journal), c.journalStays);
    EXPECT_EQ(saver.GetFolderSyncError(), c.folderError);
    // A journal of its own that never reached the file is set aside and told.
    const RiffWave::CJournalNotice notice = saver.GetJournalNotice();
    EXPECT_EQ(notice.reason == RiffWave::JournalReason::kUnused,
              !c.failed && c.fault(Step::kRemove) != 0 && c.fault(Step::kVoid) != 0);
    // One that stays made void is told so, and keeps no save from being made.
    if (!c.failed && c.fault(Step::kRemove) != 0 && c.fault(Step::kVoid) == 0 && c.fault(Step::kCommitFolder) == 0) {
      EXPECT_EQ(notice.left, RiffWave::JournalLeft::kStaysVoid);
      EXPECT_EQ(notice.Blocking(), nullptr);
    }
    if (notice.reason == RiffWave::JournalReason::kUnused) {
      EXPECT_EQ(notice.journal, journal);
      EXPECT_TRUE(fs::exists(notice.movedTo));
      fs::remove(notice.movedTo);
    }
    // What the next open finds: an untouched file, the save's own bytes, or
    // no journal; what a save reported done is never undone.
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), c.next);
    // A file left holding the failed save whole keeps it.
    const bool kept = !c.failed || c.next == RiffWave::JournalRecovery::kSaveKept;
    EXPECT_TRUE(VadTest::ReadFile(target_) == (kept ? saved : recording));
    for (const std::string& name : HiddenFiles(folder_.Path()))
      if (name.find(".aside") != std::string::npos) fs::remove(Path(name));
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

// Another program cuts the recording short while an in-place save is under
// way: the save fails, and nothing is written to put it back, least of all
// zeros where samples were; the journal, which fits the file no longer, is
// set aside and told, and the failure says the file was changed by another
// program.
TEST_F(BackgroundSaverTest, AFileCutByAnotherProgramDuringTheSaveIsNotPutBackWithInventedBytes) {
  const std::string recording = Recording(30001);
  VadTest::WriteFile(target_, recording);
  const std::int64_t cut = 1000;
  CBackgroundSaver saver;
  {
    // The other program strikes after the save wrote the file, before its
    // journal goes; that removal then fails, and so does making it void.
    WaveTest::ScopedJournalFault fault([this, cut](RiffWave::JournalStep step) {
      if (step == RiffWave::JournalStep::kVoid) return EIO;
      if (step != RiffWave::JournalStep::kRemove) return 0;
      ::truncate(target_.c_str(), cut);
      return EIO;
    });
    SaveInPlace(saver);
  }
  ASSERT_TRUE(saver.HasFailed());
  EXPECT_EQ(saver.GetFailure().holds, RiffWave::TargetHolds::kOther);
  EXPECT_FALSE(saver.GetFailure().putBack);
  // The samples left are those the file had, no more: nothing written.
  const std::size_t samples = recording.find("data") + 8;
  EXPECT_EQ(fs::file_size(target_), static_cast<std::uintmax_t>(cut));
  EXPECT_EQ(VadTest::ReadFile(target_).substr(samples), recording.substr(samples, cut - samples));
  const RiffWave::CJournalNotice notice = saver.GetJournalNotice();
  EXPECT_EQ(notice.recovery, RiffWave::JournalRecovery::kSetAside);
  EXPECT_EQ(notice.reason, RiffWave::JournalReason::kMovesSamples);
  EXPECT_TRUE(fs::exists(notice.movedTo));
  EXPECT_FALSE(fs::exists(RiffWave::GetSaveJournalPath(target_)));
}

// Another file is moved over the target's name while its in-place save
// fails: the rollback writes through the descriptor the save wrote, into
// the file it judged, never into the one now under the name.
TEST_F(BackgroundSaverTest, TheRollBackWritesOnlyIntoTheFileItJudged) {
  const std::string recording = Recording(3001);
  VadTest::WriteFile(target_, recording);
  const std::string other = Recording(5001);
  const std::string kept = Path("kept.wav");
  CBackgroundSaver saver;
  {
    WaveTest::ScopedJournalFault fault([&](RiffWave::JournalStep step) {
      if (step == RiffWave::JournalStep::kVoid) return EIO;
      if (step != RiffWave::JournalStep::kRemove || fs::exists(kept)) return 0;
      fs::create_hard_link(target_, kept);
      VadTest::WriteFile(Path("other.wav"), other);
      fs::rename(Path("other.wav"), target_);
      return EIO;
    });
    SaveInPlace(saver);
  }
  ASSERT_TRUE(saver.HasFailed());
  EXPECT_TRUE(saver.GetFailure().putBack);
  EXPECT_EQ(VadTest::ReadFile(target_), other);
  EXPECT_EQ(VadTest::ReadFile(kept), recording);
}

// An in-place save whose file does not read back with the marks and labels
// meant (here a label the reader ends at its NUL byte) is rolled back and
// fails, saying so; nothing is left beside the file.
TEST_F(BackgroundSaverTest, AnInPlaceSaveThatDoesNotReadBackIsRolledBack) {
  const std::string recording = Recording(3001);
  VadTest::WriteFile(target_, recording);
  CBackgroundSaver saver;
  SaveInPlace(saver, [](CRiffWaveModel& model) { model.adtl.labels.front().text = std::string("cut\0here", 8); });
  EXPECT_TRUE(saver.HasFailed());
  EXPECT_TRUE(saver.GetFailure().notReadBack) << saver.GetFailure().what;
  EXPECT_EQ(VadTest::ReadFile(target_), recording);
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

// An in-place save hands over the file as it read it back to check it, once:
// the marks, labels and samples that reading the file anew gives, so that
// the caller need not read it again. A whole-file save, and one that did not
// read back, hand over nothing.
TEST_F(BackgroundSaverTest, AnInPlaceSaveHandsOverTheFileAsItReadItBack) {
  VadTest::WriteFile(target_, Recording(3001));
  CBackgroundSaver saver;
  SaveInPlace(saver);
  ASSERT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  std::optional<CRiffWaveModel> readBack = saver.TakeReadBack();
  ASSERT_TRUE(readBack.has_value());
  const CRiffWaveModel file = RiffWave::ReadRiffWave(target_);
  EXPECT_EQ(readBack->cue.GetCount(), 3);
  EXPECT_TRUE(std::equal(file.cue.points.begin(), file.cue.points.end(), readBack->cue.points.begin(),
                         readBack->cue.points.end(), [](const RiffWave::CCuePoint& a, const RiffWave::CCuePoint& b) {
                           return a.id == b.id && a.dwSampleOffset == b.dwSampleOffset;
                         }));
  ASSERT_EQ(readBack->adtl.labels.size(), file.adtl.labels.size());
  for (std::size_t i = 0; i < file.adtl.labels.size(); ++i) EXPECT_EQ(readBack->adtl.labels[i].text, file.adtl.labels[i].text);
  EXPECT_EQ(readBack->data.position, file.data.position);
  EXPECT_EQ(readBack->data.GetIdentity(), file.data.GetIdentity());
  EXPECT_FALSE(saver.TakeReadBack().has_value()) << "handed over twice";
  // The read-back holds no lock of the save: the next save goes on.
  SaveInPlace(saver);
  EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 4);

  CBackgroundSaver whole;
  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  AddMark(model);
  ASSERT_TRUE(whole.Start(target_, model, false));
  ASSERT_TRUE(WaitForJob(whole));
  EXPECT_FALSE(whole.HasFailed()) << whole.GetFailure().what;
  EXPECT_FALSE(whole.TakeReadBack().has_value());

  CBackgroundSaver notReadBack;
  SaveInPlace(notReadBack, [](CRiffWaveModel& edited) { edited.adtl.labels.front().text = std::string("cut\0here", 8); });
  EXPECT_TRUE(notReadBack.GetFailure().notReadBack);
  EXPECT_FALSE(notReadBack.TakeReadBack().has_value());
  // What reads back as written is the model's own marks and labels, not a
  // second copy of them.
  {
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    for (std::uint32_t id = 10; id < 1200; ++id) {
      RiffWave::CCuePoint point;
      point.id = id;
      point.dwSampleOffset = id;
      model.cue.AddCuePoint(point);
      model.adtl.labels.push_back(RiffWave::CLabelRecord(id, "many"));
      model.adtl.labels.back().present = true;
    }
    CBackgroundSaver many;
    ASSERT_TRUE(many.Start(target_, model, true));
    ASSERT_TRUE(WaitForJob(many));
    ASSERT_FALSE(many.HasFailed()) << many.GetFailure().what;
    const std::optional<CRiffWaveModel> manyBack = many.TakeReadBack();
    ASSERT_TRUE(manyBack.has_value());
    ASSERT_EQ(manyBack->cue.points.GetBlockCount(), model.cue.points.GetBlockCount());
    for (std::size_t b = 0; b < model.cue.points.GetBlockCount(); ++b)
      EXPECT_EQ(manyBack->cue.points.GetBlockIdentity(b), model.cue.points.GetBlockIdentity(b)) << b;
    ASSERT_EQ(manyBack->adtl.labels.GetBlockCount(), model.adtl.labels.GetBlockCount());
    for (std::size_t b = 0; b < model.adtl.labels.GetBlockCount(); ++b)
      EXPECT_EQ(manyBack->adtl.labels.GetBlockIdentity(b), model.adtl.labels.GetBlockIdentity(b)) << b;
  }
}

// A file with a second hard link: the in-place save keeps the link, as it
// writes the file itself. A whole new file would take one name only, so the
// saver writes none unless told to replace the linked file.
TEST_F(BackgroundSaverTest, AHardLinkedTargetIsReplacedWholeOnlyWhenAllowed) {
  const std::string recording = Recording(3001);
  const std::string link = Path("link.wav");
  const struct {
    const char* name;
    std::string trailing;  // bytes behind the RIFF chunk: no in-place save
    bool replaceLinked;
    bool saved;
    bool linkFollows;  // the other name sees the new contents
  } cases[] = {
      {"in place", "", false, true, true},
      {"whole file, not allowed", "TAG and more", false, false, false},
      {"whole file, allowed", "TAG and more", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = recording + c.trailing;
    VadTest::WriteFile(target_, old);
    fs::remove(link);
    fs::create_hard_link(target_, link);
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    AddMark(model);
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(target_, model, true, WideUse::ThreadPriority::Idle, c.replaceLinked));
    ASSERT_TRUE(WaitForJob(saver));
    EXPECT_EQ(saver.HasFailed(), !c.saved) << saver.GetFailure().what;
    EXPECT_EQ(saver.GetFailure().linked, !c.saved);
    const std::string now = VadTest::ReadFile(target_);
    EXPECT_EQ(now != old, c.saved);
    if (c.saved) {
      EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 3);
    }
    EXPECT_EQ(VadTest::ReadFile(link), c.linkFollows ? now : old);
    EXPECT_EQ(fs::hard_link_count(target_), c.linkFollows || !c.saved ? 2u : 1u);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

TEST_F(BackgroundSaverTest, StartRefusesWhatItCannotPrepare) {
  const std::string recording = Recording(3001);
  VadTest::WriteFile(target_, recording);
  CBackgroundSaver saver;

  // The format can never grow in place.
  CRiffWaveModel grown = RiffWave::ReadRiffWave(target_);
  grown.format.extension = {0, 0};
  EXPECT_FALSE(saver.Start(target_, grown, true));
  EXPECT_FALSE(saver.IsRunning());
  EXPECT_FALSE(saver.HasFailed());

  EXPECT_EQ(VadTest::ReadFile(target_), recording);
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});

  // A model whose samples' file was replaced since still saves whole, from
  // the file it was read from.
  CRiffWaveModel stale = RiffWave::ReadRiffWave(target_);
  const std::string replacement = Recording(100);
  VadTest::WriteFile(Path("replacement"), replacement);
  ASSERT_EQ(::rename(Path("replacement").c_str(), target_.c_str()), 0);
  ASSERT_TRUE(saver.Start(Path("copy.wav"), stale, false));
  ASSERT_TRUE(WaitForJob(saver));
  EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  EXPECT_EQ(VadTest::ReadFile(Path("copy.wav")), recording);
  EXPECT_EQ(VadTest::ReadFile(target_), replacement);
}

// Every failure of the job leaves the target as it was, removes the hidden
// file, and is reported with its cause.
TEST_F(BackgroundSaverTest, AFailedJobLeavesTheTargetAsItWasAndSaysWhy) {
  const std::string recording = Recording(3001);
  const CRiffWaveModel source = [&] {
    VadTest::WriteFile(Path("source.wav"), recording);
    return RiffWave::ReadRiffWave(Path("source.wav"));
  }();
  const struct {
    const char* name;
    std::string target;
    bool overwrite;
    std::function<void(CRiffWaveModel&)> edit;
    int error;
  } cases[] = {
      {"in place onto a file that does not exist", Path("missing.wav"), true, AddMark, ENOENT},
      {"into a folder that does not exist", Path("no/such/folder.wav"), false, AddMark, ENOENT},
      {"onto a folder", folder_.Path().string(), false, AddMark, EISDIR},
      {"a chunk whose source has gone",
       target_,
       false,
       [this](CRiffWaveModel& m) {
         RiffWave::CRawChunk gone;
         gone.present = true;
         gone.code = RiffWave::MakeFourCC("gone");
         gone.source = {4, true, Path("vanished"), 0, {}, {}, {}};
         m.others.push_back(gone);
       },
       ENOENT},
  };
  for (const auto& c : cases) {
    VadTest::WriteFile(target_, recording);
    CRiffWaveModel model = source;
    c.edit(model);
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(c.target, model, c.overwrite)) << c.name;
    ASSERT_TRUE(WaitForJob(saver));
    EXPECT_TRUE(saver.HasFailed()) << c.name;
    EXPECT_EQ(saver.GetFailure().errorNumber, c.error) << c.name << ": " << saver.GetFailure().what;
    EXPECT_EQ(VadTest::ReadFile(target_), recording) << c.name;
    EXPECT_FALSE(fs::exists(Path("missing.wav"))) << c.name;
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{}) << c.name;
    saver.Reset();
    EXPECT_FALSE(saver.HasFailed());
  }
}

// Another writer of ours that has the target open keeps the save off it.
TEST_F(BackgroundSaverTest, ATargetHeldByAnotherWriterIsNotReplaced) {
  const std::string recording = Recording(3001);
  VadTest::WriteFile(target_, recording);
  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  AddMark(model);
  WideUse::CFileStream other;
  ASSERT_TRUE(other.Open(target_, "r+"));
  for (bool overwrite : {false, true}) {
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(target_, model, overwrite));
    ASSERT_TRUE(WaitForJob(saver));
    EXPECT_TRUE(saver.HasFailed()) << overwrite;
    EXPECT_EQ(saver.GetFailure().errorNumber, EWOULDBLOCK) << overwrite;
  }
  other.Close();
  EXPECT_EQ(VadTest::ReadFile(target_), recording);
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

// A save of the file the model was read from checks it under the lock it
// saves under: when another program wrote into it, cut it, or moved
// another file over its name after the caller last looked, nothing is
// written, in place or whole, and the failure says which. A file deleted
// meanwhile is written anew, and an unchanged one saved.
TEST_F(BackgroundSaverTest, ASaveOfTheModelsOwnFileIsRefusedWhenItChangedBeforeTheLock) {
  const std::string recording = Recording(3001);
  enum class Change { kNone, kWritten, kCut, kReplaced, kDeleted };
  const struct {
    const char* name;
    Change change;
    bool changed, replaced;
  } cases[] = {
      {"unchanged", Change::kNone, false, false},
      {"written in place", Change::kWritten, true, false},
      {"cut short", Change::kCut, true, false},
      {"another file moved over it", Change::kReplaced, false, true},
      {"deleted", Change::kDeleted, false, false},
  };
  for (const auto& c : cases) {
    for (const bool overwrite : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (overwrite ? ", in place" : ", whole"));
      VadTest::WriteFile(target_, recording);
      CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
      AddMark(model);
      switch (c.change) {
        case Change::kNone: break;
        case Change::kWritten: {
          const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
          ASSERT_EQ(::pwrite(fd, "\x7f\x7f", 2, 100), 2);
          const struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
          ::futimens(fd, later);
          ::close(fd);
          break;
        }
        case Change::kCut: fs::resize_file(target_, 1000); break;
        case Change::kReplaced:
          VadTest::WriteFile(Path("other.wav"), Recording(5001));
          fs::rename(Path("other.wav"), target_);
          break;
        case Change::kDeleted: fs::remove(target_); break;
      }
      const std::string found = VadTest::ReadFile(target_);
      CBackgroundSaver saver;
      ASSERT_TRUE(saver.Start(target_, model, overwrite && c.change != Change::kDeleted,
                              WideUse::ThreadPriority::Normal, false, true));
      ASSERT_TRUE(WaitForJob(saver));
      const CBackgroundSaver::CFailure failure = saver.GetFailure();
      const bool refused = c.changed || c.replaced;
      EXPECT_EQ(saver.HasFailed(), refused) << failure.what;
      EXPECT_EQ(failure.changedOnDisk, c.changed);
      EXPECT_EQ(failure.replacedOnDisk, c.replaced);
      if (refused) {
        EXPECT_EQ(failure.errorNumber, ESTALE);
        EXPECT_TRUE(VadTest::ReadFile(target_) == found);
      } else {
        EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 3);
      }
      EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
    }
  }
}

// Another writer of ours holds the target (a save under way) or its
// journal (a save writing it, or settling it): the save fails as busy,
// writes nothing, and leaves the journal to its writer.
TEST_F(BackgroundSaverTest, ASaveFailsWhileAnotherWriterHoldsTheTargetOrItsJournal) {
  const std::string recording = Recording(3001);
  const std::string journal = RiffWave::GetSaveJournalPath(target_);
  for (const bool holdJournal : {false, true}) {
    SCOPED_TRACE(holdJournal ? "the journal held" : "the target held");
    VadTest::WriteFile(target_, recording);
    if (holdJournal) VadTest::WriteFile(journal, "a journal being written");
    const int held = ::open((holdJournal ? journal : target_).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, holdJournal ? LOCK_EX : LOCK_SH), 0);
    for (const bool overwrite : {true, false}) {
      CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
      AddMark(model);
      CBackgroundSaver saver;
      ASSERT_TRUE(saver.Start(target_, model, overwrite));
      ASSERT_TRUE(WaitForJob(saver));
      EXPECT_TRUE(saver.HasFailed()) << overwrite;
      EXPECT_EQ(saver.GetFailure().errorNumber, EWOULDBLOCK) << overwrite;
      EXPECT_TRUE(saver.GetFailure().busy) << overwrite;
      EXPECT_EQ(VadTest::ReadFile(target_), recording);
    }
    ::close(held);
    EXPECT_EQ(fs::exists(journal), holdJournal);
    if (holdJournal) {
      EXPECT_EQ(VadTest::ReadFile(journal), "a journal being written");
    }
    fs::remove(journal);
  }
}

// A journal beside the target that the job cannot read could undo any save
// of it: no save of the target is made, in place or whole, and the failure
// names the journal and the error of the step that failed. A save to
// another file goes on.
TEST_F(BackgroundSaverTest, AJournalThatCouldUndoASaveKeepsOnlySavesOfItsFileFromBeingMade) {
  const std::string recording = Recording(3001);
  VadTest::WriteFile(target_, recording);
  const std::string journal = RiffWave::GetSaveJournalPath(target_);
  VadTest::WriteFile(journal, "a journal no one may read");
  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  AddMark(model);
  WaveTest::ScopedJournalFault fault(
      [](RiffWave::JournalStep step) { return step == RiffWave::JournalStep::kReadFound ? EACCES : 0; });
  for (const bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite ? "in place" : "whole");
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(target_, model, overwrite));
    ASSERT_TRUE(WaitForJob(saver));
    const CBackgroundSaver::CFailure failure = saver.GetFailure();
    ASSERT_TRUE(saver.HasFailed());
    EXPECT_TRUE(failure.journalInTheWay);
    EXPECT_EQ(failure.journal, journal);
    EXPECT_EQ(failure.errorNumber, EACCES) << failure.what;
    const RiffWave::CJournalNotice notice = saver.GetJournalNotice();
    EXPECT_EQ(notice.recovery, RiffWave::JournalRecovery::kKept);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kUnreadable);
    EXPECT_TRUE(VadTest::ReadFile(target_) == recording);
    EXPECT_EQ(VadTest::ReadFile(journal), "a journal no one may read");
  }
  CBackgroundSaver saver;
  ASSERT_TRUE(saver.Start(Path("copy.wav"), model, false));
  ASSERT_TRUE(WaitForJob(saver));
  EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  EXPECT_EQ(RiffWave::ReadRiffWave(Path("copy.wav")).cue.GetCount(), 3);
}

// The journal an earlier save left is rolled back before a save, and that
// rollback does not end: the save fails, and says what the file holds as
// read after it (the old bytes never written back; the file not cut to its
// old length), never that the file is the old one, with the error of the
// step that failed. The journal stays, and once the device works the next
// save rolls it back and saves.
TEST_F(BackgroundSaverTest, ASaveWhoseEarlierJournalCannotBeRolledBackSaysWhatTheFileHolds) {
  const std::string recording = Recording(3001);
  const std::string journal = RiffWave::GetSaveJournalPath(target_);
  using Step = RiffWave::JournalStep;
  using Holds = RiffWave::TargetHolds;
  const struct {
    const char* name;
    Step failing;
    Holds holds;
  } cases[] = {
      // (One left holding the save whole keeps it: nothing to roll back.)
      {"the file cannot be cut to its old length", Step::kRestoreLength, Holds::kPart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, recording);
    const auto failing = [&c](Step step) {
      return step == c.failing || step == Step::kRemove || step == Step::kVoid ? EROFS : 0;
    };
    {
      // The first save fails at its end, and cannot put the file back.
      CBackgroundSaver first;
      WaveTest::ScopedJournalFault fault(failing);
      SaveInPlace(first);
      ASSERT_TRUE(first.HasFailed());
      ASSERT_TRUE(fs::exists(journal));
    }
    const std::string left = VadTest::ReadFile(target_);
    CBackgroundSaver saver;
    {
      WaveTest::ScopedJournalFault fault([&c](Step step) { return step == c.failing ? EROFS : 0; });
      CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
      AddMark(model);
      ASSERT_TRUE(saver.Start(target_, model, true));
      ASSERT_TRUE(WaitForJob(saver));
    }
    const CBackgroundSaver::CFailure failure = saver.GetFailure();
    ASSERT_TRUE(saver.HasFailed());
    EXPECT_TRUE(failure.notSettled);
    EXPECT_EQ(failure.holds, c.holds);
    EXPECT_FALSE(failure.putBack);
    EXPECT_TRUE(failure.journalStays);
    EXPECT_EQ(failure.journal, journal);
    EXPECT_EQ(failure.errorNumber, EROFS) << failure.what;
    EXPECT_EQ(saver.GetJournalNotice().recovery, RiffWave::JournalRecovery::kFailed);
    EXPECT_EQ(saver.GetJournalNotice().holds, c.holds);
    EXPECT_EQ(VadTest::ReadFile(target_), left);
    ASSERT_TRUE(fs::exists(journal));

    // The model comes from a copy: the file it would be read from is half
    // a save.
    VadTest::WriteFile(Path("copy.wav"), recording);
    CRiffWaveModel whole = RiffWave::ReadRiffWave(Path("copy.wav"));
    AddMark(whole);
    CBackgroundSaver next;
    ASSERT_TRUE(next.Start(target_, whole, false));
    ASSERT_TRUE(WaitForJob(next));
    EXPECT_FALSE(next.HasFailed()) << next.GetFailure().what;
    EXPECT_EQ(next.GetJournalNotice().recovery, RiffWave::JournalRecovery::kRolledBack);
    EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 3);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

TEST_F(BackgroundSaverTest, ASymlinkStaysALinkToTheSavedFile) {
  fs::create_directory(folder_ / "real");
  const std::string real = Path("real/take.wav");
  VadTest::WriteFile(real, Recording(3001));
  const std::string link = Path("link.wav");
  fs::create_symlink(real, link);
  CRiffWaveModel model = RiffWave::ReadRiffWave(link);
  AddMark(model);
  for (bool overwrite : {false, true}) {
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(link, model, overwrite));
    ASSERT_TRUE(WaitForJob(saver));
    EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(RiffWave::ReadRiffWave(real).cue.points.size(), 3u);
    model = RiffWave::ReadRiffWave(link);
  }
}

// A job held up at a source that blocks (a FIFO nobody writes to yet), to
// look at the saver while it runs. The FIFO, once opened, cannot be read at
// offsets, so the job then fails.
class BlockedSave : public BackgroundSaverTest {
 protected:
  void SetUp() override {
    VadTest::WriteFile(target_, Recording(3001));
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    model_ = RiffWave::ReadRiffWave(target_);
    RiffWave::CRawChunk blocking;
    blocking.present = true;
    blocking.code = RiffWave::MakeFourCC("fifo");
    blocking.source = {4, true, fifo_, 0, {}, {}, {}};
    model_.others.push_back(blocking);
  }

  bool WaitForHiddenFile() const {
    return WaitUntil([this] { return !HiddenFiles(folder_.Path()).empty(); });
  }

  // Lets the job past the FIFO: the open returns once the job has opened
  // its end. Nothing is written; the job fails at its first read anyway.
  void Release() const {
    const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }

  std::string fifo_ = Path("fifo");
  CRiffWaveModel model_;
};

// Threads of this process that run at background priority.
int IdleThreads() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    count += ::sched_getscheduler(tid) == SCHED_BATCH;
  }
  return count;
}

// A save nobody waits for yields the processor to the user's work; one the
// user waits for does not.
TEST_F(BlockedSave, OnlyASaveNobodyWaitsForRunsAtBackgroundPriority) {
  WideUse::SetThreadPrioritiesApplied(true);
  const struct {
    WideUse::ThreadPriority priority;
    bool idle;
  } cases[] = {{WideUse::ThreadPriority::Idle, true}, {WideUse::ThreadPriority::Normal, false}};
  for (const auto& c : cases) {
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(target_, model_, false, c.priority));
    ASSERT_TRUE(WaitForHiddenFile());
    EXPECT_EQ(IdleThreads() > 0, c.idle);
    Release();
    ASSERT_TRUE(WaitForJob(saver));
  }
}

TEST_F(BlockedSave, WhileAJobRunsTheTargetIsUntouchedAndStartIsRefused) {
  const std::string before = VadTest::ReadFile(target_);
  CBackgroundSaver saver;
  ASSERT_TRUE(saver.Start(target_, model_, false));
  ASSERT_TRUE(WaitForHiddenFile());
  const std::vector<std::string> hidden = HiddenFiles(folder_.Path());
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].rfind(".take.wav.", 0), 0u) << hidden[0];
  EXPECT_TRUE(saver.IsRunning());
  EXPECT_FALSE(saver.HasFailed());
  EXPECT_EQ(VadTest::ReadFile(target_), before);

  EXPECT_FALSE(saver.Start(Path("second.wav"), model_, false));
  EXPECT_TRUE(saver.IsRunning());

  Release();
  ASSERT_TRUE(WaitForJob(saver));
  EXPECT_TRUE(saver.HasFailed());
  EXPECT_EQ(saver.GetFailure().errorNumber, ESPIPE) << saver.GetFailure().what;
  EXPECT_EQ(VadTest::ReadFile(target_), before);
  EXPECT_FALSE(fs::exists(Path("second.wav")));
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

TEST_F(BlockedSave, DestroyingTheSaverWaitsForTheJob) {
  auto saver = std::make_unique<CBackgroundSaver>();
  ASSERT_TRUE(saver->Start(target_, model_, false));
  ASSERT_TRUE(WaitForHiddenFile());
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    saver.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(destroyed);
  Release();
  destroyer.join();
  EXPECT_TRUE(destroyed);
  // The job ended and cleaned up before the destructor returned.
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

// --- Saves in a child process -------------------------------------------

// What a save in a child process saw.
struct SaveReport {
  int started = 0;
  int failed = 0;
  int error = 0;
  int unchanged = 0;  // the target kept every byte
  int hidden = 0;     // hidden files left in the folder
};

std::string ToText(const SaveReport& r) {
  return std::to_string(r.started) + " " + std::to_string(r.failed) + " " + std::to_string(r.error) + " " +
         std::to_string(r.unchanged) + " " + std::to_string(r.hidden) + "\n";
}

SaveReport FromText(std::istream& in) {
  SaveReport r;
  in >> r.started >> r.failed >> r.error >> r.unchanged >> r.hidden;
  return r;
}

// Reads the reports of a whole-file save and an in-place save that both
// failed with `error`, leaving the target as it was and no hidden file.
void ExpectFailedSaves(std::istream& in, int error) {
  for (const char* save : {"whole file", "in place"}) {
    const SaveReport r = FromText(in);
    EXPECT_EQ(r.started, 1) << save;
    EXPECT_EQ(r.failed, 1) << save;
    EXPECT_EQ(r.error, error) << save;
    EXPECT_EQ(r.unchanged, 1) << save;
    EXPECT_EQ(r.hidden, 0) << save;
  }
}

SaveReport SaveWithMark(const std::string& target, bool overwrite) {
  SaveReport report;
  const std::string before = VadTest::ReadFile(target);
  CRiffWaveModel model = RiffWave::ReadRiffWave(target);
  AddMark(model);
  CBackgroundSaver saver;
  report.started = saver.Start(target, model, overwrite);
  while (saver.IsRunning()) ::usleep(1000);
  report.failed = saver.HasFailed();
  report.error = saver.GetFailure().errorNumber;
  report.unchanged = VadTest::ReadFile(target) == before;
  report.hidden = static_cast<int>(HiddenFiles(fs::path(target).parent_path()).size());
  return report;
}

using VadTest::RunInChild;

// Mounts a small tmpfs on `folder` in a mount namespace of this process's own.
bool MountSmallDisk(const std::string& folder, const char* size) {
  return VadTest::EnterPrivateMounts() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size) == 0;
}

// Makes every later attempt of this process to start a thread fail, as
// when the system has no room for one.
bool RefuseNewThreads() {
#if defined(__NR_clone3)
  return VadTest::FailSyscalls({__NR_clone, __NR_clone3}, EAGAIN);
#else
  return false;
#endif
}

TEST_F(BackgroundSaverTest, StartAnswersFalseWhenNoThreadStarts) {
  const std::string recording = Recording(3001);
  VadTest::WriteFile(target_, recording);
  int status = 0;
  const std::string text = RunInChild(
      [this]() -> std::string {
        CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
        AddMark(model);
        if (!RefuseNewThreads()) ::_exit(77);
        CBackgroundSaver saver;
        const bool started = saver.Start(target_, model, false);
        return std::to_string(started) + " " + std::to_string(saver.IsRunning()) + " " +
               std::to_string(saver.HasFailed());
      },
      status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "threads cannot be refused here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, "0 0 0");
  EXPECT_EQ(VadTest::ReadFile(target_), recording);
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

// A disk with too little room for the new file: the whole-file save fails
// with the disk's own error, the target keeps every byte, and no hidden file
// is left behind. The in-place save needs room only for what changed and
// succeeds. With room again, the whole-file save succeeds too.
TEST_F(BackgroundSaverTest, AFullDiskLeavesTheOldFileAndReportsTheFailure) {
  fs::create_directory(folder_ / "disk");
  const std::string disk = Path("disk");
  int status = 0;
  const std::string text = RunInChild(
      [&disk]() -> std::string {
        WideUse::SetThreadPrioritiesApplied(false);
        if (!MountSmallDisk(disk, "size=256k")) ::_exit(77);
        const std::string target = disk + "/take.wav";
        VadTest::WriteFile(target, Recording(100000));
        // Ballast until the disk is full, then room for a little less than
        // a new copy of the recording.
        const std::string ballast = disk + "/ballast";
        const int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'b');
        off_t size = 0;
        while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) size += block.size();
        if (::ftruncate(fd, size - 60 * 1024) != 0) ::_exit(4);
        ::close(fd);
        std::string report = ToText(SaveWithMark(target, false)) + ToText(SaveWithMark(target, true));
        ::unlink(ballast.c_str());
        return report + ToText(SaveWithMark(target, false));
      },
      status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small file system can be mounted here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::istringstream in(text);
  const SaveReport whole = FromText(in);
  EXPECT_EQ(whole.failed, 1);
  EXPECT_EQ(whole.error, ENOSPC);
  EXPECT_EQ(whole.unchanged, 1);
  EXPECT_EQ(whole.hidden, 0);
  const SaveReport inPlace = FromText(in);
  EXPECT_EQ(inPlace.failed, 0);
  EXPECT_EQ(inPlace.unchanged, 0);
  EXPECT_EQ(inPlace.hidden, 0);
  const SaveReport again = FromText(in);
  EXPECT_EQ(again.failed, 0);
  EXPECT_EQ(again.unchanged, 0);
}

// The same with a write that fails part way for any process, privileged or
// not: the file-size limit stops the new file at half the recording.
TEST_F(BackgroundSaverTest, AWriteThatFailsPartWayLeavesTheOldFile) {
  VadTest::WriteFile(target_, Recording(200000));
  int status = 0;
  const std::string text = RunInChild(
      [this]() -> std::string {
        WideUse::SetThreadPrioritiesApplied(false);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        return ToText(SaveWithMark(target_, false)) + ToText(SaveWithMark(target_, true));
      },
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::istringstream in(text);
  ExpectFailedSaves(in, EFBIG);
}

// A process killed while it saves leaves the target readable and whole:
// the old file or the new one, never a mixture or a part.
TEST_F(BackgroundSaverTest, ASaveKilledAtAnyPointLeavesTheOldFileOrTheNewOne) {
  const std::string old = Recording(4 << 20);
  VadTest::WriteFile(target_, old);
  const std::string fresh[2] = {
      [&] {
        CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
        AddMark(model);
        return FullSaveBytes(model, Path("reference.wav"));
      }(),
      InPlaceSaveBytes(target_, Path("reference.wav"), AddMark),
  };
  fs::remove(Path("reference.wav"));

  auto saveAndKill = [this](bool overwrite, std::chrono::microseconds delay, bool kill) {
    return WaveTest::SaveInChildAndKill(target_, AddMark, overwrite, delay, kill);
  };
  auto restore = [&] {
    VadTest::WriteFile(Path("restore"), old);
    ASSERT_EQ(::rename(Path("restore").c_str(), target_.c_str()), 0);
    for (const std::string& name : HiddenFiles(folder_.Path())) {
      EXPECT_EQ(name.rfind(".take.wav.", 0), 0u) << name;
      fs::remove(folder_ / name);
    }
  };

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int overwrite = 0; overwrite < 2; ++overwrite) {
    // One whole save sets the range the kills are spread over.
    restore();
    const auto whole = saveAndKill(overwrite, {}, false);
    EXPECT_TRUE(VadTest::ReadFile(target_) == fresh[overwrite]);
    std::uniform_int_distribution<long> spread(0, whole.count() * 3 / 2 + 1);
    int oldSeen = 0;
    int newSeen = 0;
    for (int round = 0; round < 12; ++round) {
      restore();
      saveAndKill(overwrite, std::chrono::microseconds(spread(random)), true);
      // What the next open or save does first.
      EXPECT_NE(RiffWave::RecoverInterruptedSave(target_), RiffWave::JournalRecovery::kFailed);
      EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{}) << "overwrite " << overwrite;
      const std::string now = VadTest::ReadFile(target_);
      EXPECT_TRUE(now == old || now == fresh[overwrite]) << "overwrite " << overwrite << ", round " << round;
      oldSeen += now == old;
      newSeen += now == fresh[overwrite];
      EXPECT_NO_THROW(RiffWave::ReadRiffWave(target_));
    }
    std::cout << (overwrite ? "in place" : "whole file") << ": " << oldSeen << " kills left the old file, "
              << newSeen << " the new one (a save takes " << whole.count() << " us)\n";
  }
  restore();
}

}  // namespace
