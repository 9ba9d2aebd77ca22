// What a journal leaves behind once its file is settled: the time of a save
// kept, a journal made void where it stays, the name it left, a void that
// failed; the end of a save on a volume that went away; a file at a
// journal's name whose ACL lets someone who may not write the recording
// write it; and journals at names other than the file's journal name: its
// stand-in names, those of the build before, another file's, a hard link's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/acl_text.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"
#include "tests/support/wave_builder.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/background_saver.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/journal/save_journal.h"

namespace {

namespace fs = std::filesystem;
using RiffWave::CRiffWaveModel;
using RiffWave::JournalRecovery;
using RiffWave::JournalStep;
using VadTest::Chunk;

std::string MarkedRecording(int marks, char sample = '\x11') {
  std::vector<VadTest::CuePointSpec> points;
  std::string labels;
  for (int i = 1; i <= marks; ++i) {
    points.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 10)});
    labels += Chunk("labl", VadTest::LabelBody(static_cast<std::uint32_t>(i), "label " + std::to_string(i)));
  }
  return VadTest::Riff(Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) + Chunk("data", std::string(4000, sample)) +
                       Chunk("cue ", VadTest::CueBody(points)) +
                       Chunk("voza", VadTest::VozaBody("2024/05/06", "07:08:09", "take")) +
                       VadTest::List("adtl", labels));
}

// One label changed (when a torn file shows any), one mark added.
void Edit(CRiffWaveModel& model) {
  if (!model.adtl.labels.empty()) model.adtl.labels.front().text = "a changed label that is longer";
  RiffWave::CCuePoint point;
  point.present = true;
  point.id = 100000;
  point.dwSampleOffset = 5;
  model.cue.AddCuePoint(point);
}

bool IsVoid(const std::string& path) { return VadTest::ReadFile(path).rfind("VADJVOID", 0) == 0; }

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

// The first journal `told` tells for `reason`, or nothing.
const RiffWave::CJournalNotice* FindTold(const RiffWave::CJournalNotice& told, RiffWave::JournalReason reason) {
  if (told.reason == reason) return &told;
  for (const RiffWave::CJournalNotice& other : told.more) {
    if (const RiffWave::CJournalNotice* found = FindTold(other, reason)) return found;
  }
  return nullptr;
}

// A file open on the journal at `path` holding its lock, as the writer of
// its save or another open judging it does.
class CHeldJournal {
 public:
  explicit CHeldJournal(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~CHeldJournal() {
    if (fd_ >= 0) ::close(fd_);
  }
  CHeldJournal(const CHeldJournal&) = delete;
  CHeldJournal& operator=(const CHeldJournal&) = delete;

 private:
  int fd_;
};

// The journal `told` tells at `path`, or nothing.
const RiffWave::CJournalNotice* FindJournal(const RiffWave::CJournalNotice& told, const std::string& path) {
  if (told.journal == path) return &told;
  for (const RiffWave::CJournalNotice& other : told.more) {
    if (const RiffWave::CJournalNotice* found = FindJournal(other, path)) return found;
  }
  return nullptr;
}

std::int64_t ModifiedNs(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Runs `body` as user `uid` (group `uid`, no other groups): "" when it
// answered "" and ended cleanly, else what went wrong.
std::string As(unsigned uid, const std::function<std::string()>& body) {
  int status = -1;
  const std::string report = VadTest::RunInChild(
      [&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return "setuid";
        return body();
      },
      status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with " + std::to_string(status) + report;
  return report;
}

class JournalGapsTest : public ::testing::Test {
 protected:
  JournalGapsTest() { WideUse::SetThreadPrioritiesApplied(false); }
  ~JournalGapsTest() override { WideUse::SetThreadPrioritiesApplied(true); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Saves `Edit` of the file at `path` in place, as the editor saves its
  // own file; the saver, once done.
  static std::unique_ptr<CBackgroundSaver> SaveInPlace(const std::string& path) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    Edit(model);
    auto saver = std::make_unique<CBackgroundSaver>();
    EXPECT_TRUE(saver->Start(path, model, true, WideUse::ThreadPriority::Idle, false, true));
    EXPECT_TRUE(VadTest::WaitUntil([&] { return !saver->IsRunning(); }));
    return saver;
  }

  // Saves `Edit` of the target in place, doing `take` to its journal once it
  // has its name (`journal`, the target's journal name when empty; as
  // another program may), with the journal's void failing with `voidError`
  // (0: made void); the saver, once done, after asserting that `take` was
  // done.
  std::unique_ptr<CBackgroundSaver> SaveTakingTheJournal(const std::function<void()>& take, int voidError = 0,
                                                         const std::string& journal = {}) {
    const std::string watched = journal.empty() ? journal_ : journal;
    bool taken = false;
    std::unique_ptr<CBackgroundSaver> saver;
    {
      WaveTest::ScopedJournalFault fault([&](JournalStep step) {
        if (step == JournalStep::kCommitFolder && !taken && fs::is_regular_file(watched)) {
          taken = true;
          take();
        }
        return step == JournalStep::kVoid ? voidError : 0;
      });
      saver = SaveInPlace(target_);
    }
    EXPECT_TRUE(taken);
    return saver;
  }

  // Leaves the journal of an in-place save of `Edit` of `path` beside it,
  // of whose bytes only those `reached` picks were written (all of them
  // when empty), as a crash would.
  static void CrashAfterWriting(const std::string& path, const std::function<bool(std::int64_t)>& reached = {}) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    Edit(model);
    WaveTest::CutInPlaceSaveShort(path, model, reached);
  }

  WaveTest::ScopedTempDir temp_;
  VadTest::ScratchFolder folder_;
  std::string target_ = Path("take.wav");
  std::string journal_ = RiffWave::GetSaveJournalPath(target_);
};

// A save found written whole is kept as it was written: its time is the
// save's, not the one the file had before it.
TEST_F(JournalGapsTest, ASaveKeptWholeKeepsItsOwnTime) {
  VadTest::WriteFile(target_, MarkedRecording(20));
  const std::array<timespec, 2> long_ago = {{{0, UTIME_OMIT}, {1000000000, 5}}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target_.c_str(), long_ago.data(), 0), 0);
  const std::int64_t before = ModifiedNs(target_);
  CrashAfterWriting(target_);
  const std::int64_t saved = ModifiedNs(target_);
  ASSERT_NE(saved, before);
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSaveKept);
  EXPECT_EQ(ModifiedNs(target_), saved);
  EXPECT_FALSE(fs::exists(journal_));
}

// In a sticky team folder only a journal's owner may remove it. A member's
// save cut short before it wrote a byte, or after it wrote every one, is
// settled at the owner's open: the file kept as it is, the member's
// journal made void where it stays, told, refusing nothing; the owner
// saves.
TEST_F(JournalGapsTest, AJournalLeftVoidInAStickyFolderIsToldAndRefusesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
  constexpr unsigned kOwner = 4242;
  constexpr unsigned kMember = 65534;
  const std::string old = MarkedRecording(20);
  const struct {
    const char* name;
    bool written;  // every byte of the cut save written, else none
    JournalRecovery expected;
  } cases[] = {{"nothing written", false, JournalRecovery::kDiscarded},
               {"everything written", true, JournalRecovery::kSaveKept}};
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 01777), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(journal_);
    VadTest::WriteFile(target_, old);
    ASSERT_EQ(::chown(target_.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(target_.c_str(), 0666), 0);
    const bool written = c.written;
    ASSERT_EQ(As(kMember,
                 [this, written]() -> std::string {
                   if (written) {
                     CrashAfterWriting(target_);
                   } else {
                     CrashAfterWriting(target_, [](std::int64_t) { return false; });
                   }
                   return ::chmod(journal_.c_str(), 0666) == 0 ? "" : "chmod";
                 }),
              "");
    const std::string left = VadTest::ReadFile(target_);
    ASSERT_EQ(left == old, !c.written);
    const JournalRecovery expected = c.expected;
    EXPECT_EQ(As(kOwner,
                 [&]() -> std::string {
                   RiffWave::CJournalNotice notice;
                   const JournalRecovery result = RiffWave::RecoverInterruptedSave(target_, &notice);
                   if (result != expected) return "recovery " + std::to_string(static_cast<int>(result));
                   if (VadTest::ReadFile(target_) != left) return "the file changed";
                   if (notice.left != RiffWave::JournalLeft::kStaysVoid) return "not told as left void";
                   if (!notice.Any() || notice.journal != journal_) return "not told";
                   if (notice.error != EPERM) return "the removal's error not told";
                   if (notice.saves != RiffWave::JournalSaves::kFree || notice.Blocking() != nullptr) {
                     return "saves refused";
                   }
                   CRiffWaveModel edited = RiffWave::ReadRiffWave(target_);
                   Edit(edited);
                   if (SaveInPlace(target_)->HasFailed()) return "the owner's save failed";
                   if (RiffWave::ReadRiffWave(target_).cue.GetCount() != edited.cue.GetCount()) return "not saved";
                   return "";
                 }),
              "");
    EXPECT_TRUE(IsVoid(journal_));
  }
}

// A journal that left its name while it was used (another program moved
// it, and put another file there) is settled where it went: what stands at
// its name is not the journal's, and stays.
TEST_F(JournalGapsTest, WhatStandsAtTheNameAJournalLeftStays) {
  const std::string old = MarkedRecording(20);
  const std::string away = Path("elsewhere");
  const std::string planted = "a file of someone else's, not the journal";
  const auto moveAndPlant = [&] {
    fs::rename(journal_, away);
    VadTest::WriteFile(journal_, planted);
  };
  {
    SCOPED_TRACE("a save, its journal moved once it took its name");
    VadTest::WriteFile(target_, old);
    const std::unique_ptr<CBackgroundSaver> saver = SaveTakingTheJournal(moveAndPlant);
    EXPECT_FALSE(saver->HasFailed()) << saver->GetFailure().what;
    EXPECT_EQ(saver->GetJournalNotice().reason, RiffWave::JournalReason::kLeftItsName);
    EXPECT_EQ(VadTest::ReadFile(journal_), planted);
    EXPECT_TRUE(IsVoid(away));
    fs::remove(journal_);
    fs::remove(away);
  }
  {
    SCOPED_TRACE("a rollback, its journal moved as it began");
    VadTest::WriteFile(target_, old);
    CrashAfterWriting(target_, [](std::int64_t at) { return at % 2 == 0; });
    bool moved = false;
    RiffWave::CJournalNotice notice;
    {
      WaveTest::ScopedJournalFault fault([&](JournalStep step) {
        if (step == JournalStep::kRestore && !moved) {
          moved = true;
          moveAndPlant();
        }
        return 0;
      });
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kRolledBack);
    }
    ASSERT_TRUE(moved);
    EXPECT_TRUE(VadTest::ReadFile(target_) == old);
    EXPECT_EQ(VadTest::ReadFile(journal_), planted);
    EXPECT_TRUE(IsVoid(away));
  }
}

// A save's journal that another program moved or linked while the save
// ran, and that could not be made void where it went, may act again: the
// save is made and says so, with the error, never as a journal made void.
TEST_F(JournalGapsTest, ASavesJournalThatCouldNotBeMadeVoidElsewhereIsToldSo) {
  const std::string old = MarkedRecording(20);
  const std::string away = Path("elsewhere");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "linked" : "moved");
    VadTest::WriteFile(target_, old);
    const std::unique_ptr<CBackgroundSaver> saver = SaveTakingTheJournal(
        [&] { link ? fs::create_hard_link(journal_, away) : fs::rename(journal_, away); }, EIO);
    ASSERT_FALSE(saver->HasFailed()) << saver->GetFailure().what;
    const RiffWave::CJournalNotice notice = saver->GetJournalNotice();
    EXPECT_EQ(notice.recovery, JournalRecovery::kDiscarded);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kLeftItsName);
    EXPECT_EQ(notice.error, EIO);
    EXPECT_EQ(notice.journal, journal_);
    EXPECT_TRUE(notice.Any());
    EXPECT_FALSE(fs::exists(journal_));
    EXPECT_FALSE(IsVoid(away));
    // What the message says holds: while the file holds the save, the
    // journal put back keeps it.
    const std::string saved = VadTest::ReadFile(target_);
    fs::rename(away, journal_);
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kSaveKept);
    EXPECT_TRUE(VadTest::ReadFile(target_) == saved);
  }
  // A link whose journal was made void says nothing: it acts on nothing.
  VadTest::WriteFile(target_, old);
  const std::unique_ptr<CBackgroundSaver> saver = SaveTakingTheJournal([&] { fs::create_hard_link(journal_, away); });
  ASSERT_FALSE(saver->HasFailed()) << saver->GetFailure().what;
  EXPECT_FALSE(saver->GetJournalNotice().Any());
  EXPECT_TRUE(IsVoid(away));
  // Nor does one whose void failed once no name holds it.
  VadTest::WriteFile(target_, old);
  const std::unique_ptr<CBackgroundSaver> unlinked = SaveTakingTheJournal([] {}, EIO);
  ASSERT_FALSE(unlinked->HasFailed()) << unlinked->GetFailure().what;
  EXPECT_FALSE(unlinked->GetJournalNotice().Any());
  EXPECT_FALSE(fs::exists(journal_));
}

// A journal settled at open that another name (a link) still holds and
// that could not be made void may act again if put back: told as such,
// with the error, on every path that settles it; made void, or linked
// nowhere else once removed, it is not.
TEST_F(JournalGapsTest, AJournalSettledAtOpenThatALinkStillHoldsLiveIsToldSo) {
  const std::string old = MarkedRecording(20);
  const std::string away = Path("elsewhere");
  const struct {
    const char* name;
    std::function<bool(std::int64_t)> reached;
    JournalRecovery expected;
  } cases[] = {
      {"cut short: rolled back", [](std::int64_t at) { return at % 2 == 0; }, JournalRecovery::kRolledBack},
      {"written whole: kept", {}, JournalRecovery::kSaveKept},
      {"never written: discarded", [](std::int64_t) { return false; }, JournalRecovery::kDiscarded},
  };
  for (const auto& c : cases) {
    for (const bool linked : {true, false}) {
      for (const bool voidFails : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (linked ? ", linked" : ", no link") +
                     (voidFails ? ", void fails" : ", made void"));
        fs::remove(away);
        VadTest::WriteFile(target_, old);
        CrashAfterWriting(target_, c.reached);
        if (linked) fs::create_hard_link(journal_, away);
        RiffWave::CJournalNotice notice;
        {
          WaveTest::ScopedJournalFault fault(
              [voidFails](JournalStep step) { return voidFails && step == JournalStep::kVoid ? EIO : 0; });
          EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), c.expected);
        }
        EXPECT_FALSE(fs::exists(journal_));
        if (linked) {
          EXPECT_EQ(IsVoid(away), !voidFails);
        }
        const bool live = linked && voidFails;
        EXPECT_EQ(notice.left, live ? RiffWave::JournalLeft::kLinkedElsewhere : RiffWave::JournalLeft::kGone);
        EXPECT_EQ(notice.error, live ? EIO : 0);
        EXPECT_EQ(notice.Any(), live || c.expected != JournalRecovery::kDiscarded);
        EXPECT_EQ(notice.saves, RiffWave::JournalSaves::kFree);
      }
    }
  }
}

// The volume of a file saved in place is unmounted lazily once the save
// read back what it wrote: the save holds the folder it began in, so it
// ends there, whole, judged by the journals of that folder, and is told
// as made; the volume, mounted again, shows it and no journal undoes it.
TEST_F(JournalGapsTest, ASaveWhoseVolumeGoesBeforeItsEndEndsWholeOnThatVolume) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string old = MarkedRecording(20);
  VadTest::ScratchFolder volume;
  // A journal of these samples at the name of a file that is gone judges
  // the save's result, and is looked at once more after it is read back:
  // the volume goes then.
  const std::string other = (volume / "0.wav").string();
  VadTest::WriteFile(other, old);
  {
    CRiffWaveModel model = RiffWave::ReadRiffWave(other);
    model.adtl.labels.back().text = "another edit";
    WaveTest::CutInPlaceSaveShort(other, model, [](std::int64_t at) { return at % 2 == 0; });
  }
  fs::remove(other);
  const std::string mountPoint = Path("card");
  fs::create_directory(mountPoint);
  int status = -1;
  const std::string report = VadTest::RunInChild(
      [&]() -> std::string {
        if (!VadTest::EnterPrivateMounts() ||
            ::mount(volume.Path().c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          return "skip";
        }
        const std::string take = mountPoint + "/take.wav";
        VadTest::WriteFile(take, old);
        const int held = ::open(take.c_str(), O_RDONLY | O_CLOEXEC);
        if (held < 0) return "open";
        bool journalMade = false;
        bool unmounted = false;
        std::unique_ptr<CBackgroundSaver> saver;
        {
          WaveTest::ScopedJournalFault fault([&](JournalStep step) {
            if (step == JournalStep::kCommitFolder) journalMade = true;
            if (step == JournalStep::kOpenFound && journalMade && !unmounted) {
              unmounted = ::umount2(mountPoint.c_str(), MNT_DETACH) == 0;
            }
            return 0;
          });
          saver = SaveInPlace(take);
        }
        ::close(held);
        if (!unmounted) return "not unmounted";
        if (saver->HasFailed()) return "failed: " + saver->GetFailure().what;
        return "";
      },
      status);
  if (report == "skip") GTEST_SKIP() << "no private mount here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, "");
  // Mounted again, the volume shows the save, and no journal there rolls
  // it back.
  const std::string take = (volume / "take.wav").string();
  const std::string saved = VadTest::ReadFile(take);
  EXPECT_FALSE(saved == old);
  EXPECT_NE(RiffWave::RecoverInterruptedSave(take), JournalRecovery::kRolledBack);
  EXPECT_TRUE(VadTest::ReadFile(take) == saved);
  const CRiffWaveModel read = RiffWave::ReadRiffWave(take);
  ASSERT_FALSE(read.adtl.labels.empty());
  EXPECT_EQ(read.adtl.labels.front().text, "a changed label that is longer");
  EXPECT_TRUE(std::any_of(read.cue.points.begin(), read.cue.points.end(),
                          [](const RiffWave::CCuePoint& point) { return point.id == 100000; }));
}

// A journal at the recording's journal name, of a save cut short, whose
// mode shows only the recording's writers but whose ACL lets a user who
// may not write the recording write it too: never read, never applied,
// told as untrusted; the save is not refused by it.
TEST_F(JournalGapsTest, AJournalWhoseAclLetsANonWriterWriteItIsNotApplied) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  constexpr unsigned kStranger = 65534;
  const std::string old = MarkedRecording(20);
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
  const struct {
    const char* name;
    const char* acl;
  } cases[] = {{"a named user", "u::rw,u:65534:rw,g::rw,m::rw,o::-"},
               {"a named group", "u::rw,g::rw,g:65534:rw,m::rw,o::-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    ASSERT_EQ(::chown(target_.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(target_.c_str(), 0664), 0);
    CrashAfterWriting(target_, [](std::int64_t at) { return at % 2 == 0; });
    ASSERT_TRUE(fs::exists(journal_));
    ASSERT_EQ(::chown(journal_.c_str(), 0, 0), 0);
    if (!VadTest::SetAclText(journal_, c.acl)) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
    // Its mode alone shows the recording's owner and group.
    struct stat info {};
    ASSERT_EQ(::stat(journal_.c_str(), &info), 0);
    ASSERT_EQ(info.st_mode & 0777, 0660u);
    // The kernel lets the stranger write the journal, not the recording.
    EXPECT_EQ(As(kStranger,
                 [this]() -> std::string {
                   if (::access(journal_.c_str(), W_OK) != 0) return "the journal is not writable";
                   if (::access(target_.c_str(), W_OK) == 0) return "the recording is writable";
                   return "";
                 }),
              "");
    const std::string torn = VadTest::ReadFile(target_);
    const std::string journal = VadTest::ReadFile(journal_);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kKept);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kUntrusted);
    EXPECT_EQ(notice.journal, journal_);
    EXPECT_EQ(notice.Blocking(), nullptr);
    EXPECT_TRUE(VadTest::ReadFile(target_) == torn);
    EXPECT_TRUE(VadTest::ReadFile(journal_) == journal);
    fs::remove(journal_);
  }
}

// A journal of the file's own at a stand-in name that another program
// holds is judged before any other journal of the folder, ends the look
// (what the holder may be about to do to the file comes first), and is
// told foremost, even after a journal at the file's own name was acted on;
// saves wait for it.
TEST_F(JournalGapsTest, AHeldJournalAtAStandInNameEndsTheLookAndIsToldFirst) {
  const std::string old = MarkedRecording(20);
  const std::string standIn = RiffWave::GetStandInJournalPath(target_, 1);
  const std::string other = Path("a.wav");
  const struct {
    const char* name;
    bool othersJournal;  // a journal at another file's name, sorted first, that would roll the file back
    bool ownSaveWhole;   // a save written whole, its journal at the file's own name
  } cases[] = {{"another file's journal beside it", true, false}, {"its own journal acted on first", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(RiffWave::GetSaveJournalPath(other));
    if (c.othersJournal) {
      // A.wav's save cut short, and the torn file moved to the target's name.
      VadTest::WriteFile(other, old);
      CrashAfterWriting(other, [](std::int64_t at) { return at % 2 == 0; });
      fs::rename(other, target_);
    } else {
      VadTest::WriteFile(target_, old);
    }
    if (c.ownSaveWhole) CrashAfterWriting(target_);
    const std::string left = VadTest::ReadFile(target_);
    VadTest::WriteFile(standIn, "VADJRNL3 held by its writer");
    RiffWave::CJournalNotice notice;
    {
      const CHeldJournal held(standIn);
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kBusy);
      const std::unique_ptr<CBackgroundSaver> saver = SaveInPlace(target_);
      ASSERT_TRUE(saver->HasFailed());
      EXPECT_TRUE(saver->GetFailure().busy);
      EXPECT_EQ(saver->GetFailure().journal, standIn);
    }
    EXPECT_EQ(notice.journal, standIn);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kInUse);
    EXPECT_TRUE(VadTest::ReadFile(target_) == left);
    fs::remove(standIn);
    if (c.othersJournal) {
      EXPECT_TRUE(fs::exists(RiffWave::GetSaveJournalPath(other))) << "judged after the held one";
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
      EXPECT_TRUE(VadTest::ReadFile(target_) == old);
    }
    if (c.ownSaveWhole) {
      ASSERT_EQ(notice.more.size(), 1u);
      EXPECT_EQ(notice.more.front().recovery, JournalRecovery::kSaveKept);
      EXPECT_EQ(notice.more.front().journal, journal_);
    }
  }
}

// A journal at a stand-in name of the file judged through another of its
// names (a hard link) is the file's own, as one at its journal name is.
TEST_F(JournalGapsTest, AJournalOfTheFileSeenThroughAHardLinkIsItsOwn) {
  const std::string old = MarkedRecording(20);
  const std::string link = Path("the same take.wav");
  const struct {
    const char* name;
    std::string journal;
  } cases[] = {
      {"its journal name", journal_},
      {"a stand-in name", RiffWave::GetStandInJournalPath(target_, 1)},
      {"a stand-in name of the build before", Path(".take.wav.1.vadjournal")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(link);
    VadTest::WriteFile(target_, old);
    const bool standIn = c.journal != journal_;
    // Its journal name holds a folder: the save journals under a stand-in name.
    if (standIn) fs::create_directory(journal_);
    CrashAfterWriting(target_, [](std::int64_t at) { return at % 2 == 0; });
    if (standIn) {
      fs::remove(journal_);
      fs::rename(RiffWave::GetStandInJournalPath(target_, 1), c.journal);
    }
    ASSERT_TRUE(fs::exists(c.journal));
    fs::create_hard_link(target_, link);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(link, &notice), JournalRecovery::kRolledBack);
    EXPECT_EQ(notice.journal, c.journal);
    EXPECT_TRUE(VadTest::ReadFile(target_) == old);
    EXPECT_FALSE(fs::exists(c.journal));
  }
}

// A save's journal at a stand-in name is told by that name, never by the
// journal name it could not take: when it left that name while the save
// ran, when it could not be removed as the save ended, and when it stays
// because the save could not commit it.
TEST_F(JournalGapsTest, ASavesJournalAtAStandInNameIsToldByThatName) {
  const std::string old = MarkedRecording(20);
  const std::string standIn = RiffWave::GetStandInJournalPath(target_, 1);
  const std::string away = Path("elsewhere");
  fs::create_directory(journal_);
  {
    SCOPED_TRACE("left its name");
    VadTest::WriteFile(target_, old);
    const std::unique_ptr<CBackgroundSaver> saver =
        SaveTakingTheJournal([&] { fs::rename(standIn, away); }, 0, standIn);
    ASSERT_FALSE(saver->HasFailed()) << saver->GetFailure().what;
    const RiffWave::CJournalNotice notice = saver->GetJournalNotice();
    const RiffWave::CJournalNotice* left = FindTold(notice, RiffWave::JournalReason::kLeftItsName);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->journal, standIn);
    fs::remove(away);
  }
  {
    SCOPED_TRACE("not removed as the save ended");
    VadTest::WriteFile(target_, old);
    std::unique_ptr<CBackgroundSaver> saver;
    {
      WaveTest::ScopedJournalFault fault(JournalStep::kRemove, EPERM);
      saver = SaveInPlace(target_);
    }
    ASSERT_FALSE(saver->HasFailed()) << saver->GetFailure().what;
    const RiffWave::CJournalNotice notice = saver->GetJournalNotice();
    const RiffWave::CJournalNotice* stays = FindTold(notice, RiffWave::JournalReason::kNotRemoved);
    ASSERT_NE(stays, nullptr);
    EXPECT_EQ(stays->journal, standIn);
    EXPECT_TRUE(IsVoid(standIn));
    fs::remove(standIn);
  }
  {
    SCOPED_TRACE("stays, its folder not committed");
    VadTest::WriteFile(target_, old);
    std::unique_ptr<CBackgroundSaver> saver;
    {
      WaveTest::ScopedJournalFault fault([](JournalStep step) {
        switch (step) {
          case JournalStep::kCommitFolder:
          case JournalStep::kRemove:
          case JournalStep::kVoid:
          case JournalStep::kSetAside: return EIO;
          default: return 0;
        }
      });
      saver = SaveInPlace(target_);
    }
    ASSERT_TRUE(saver->HasFailed());
    EXPECT_TRUE(saver->GetFailure().journalStays);
    EXPECT_EQ(saver->GetFailure().journal, standIn);
    EXPECT_TRUE(VadTest::ReadFile(target_) == old);
    ASSERT_TRUE(fs::exists(standIn));
  }
}

// Two recordings, one whose journal name a stand-in journal of the other
// had in the build before: a file named "<name>.<number>", and a long name
// cut to that. Each one's journal is its own alone: the other's, held by
// its save or unreadable, never makes an open busy nor refuses a save;
// each rolls back its own cut saves (one of them under a stand-in name),
// the other's left alone.
TEST_F(JournalGapsTest, ARecordingWhoseJournalNameWasAStandInOfAnothersLeavesItsJournalsToIt) {
  const std::string longTarget = std::string(194, 't') + ".wav";
  const struct {
    const char* name;
    std::string target;
    std::string namesake;
  } cases[] = {
      {"a file named <name>.<number>", "take.wav", "take.wav.1"},
      {"a long name cut to it", longTarget, longTarget + ".1 and then some more of a long name.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string target = (folder / c.target).string();
    const std::string namesake = (folder / c.namesake).string();
    const std::string namesakeJournal = RiffWave::GetSaveJournalPath(namesake);
    ASSERT_TRUE(RiffWave::IsOldStandInJournalName(FileName(namesakeJournal), c.target));
    const std::string old = MarkedRecording(20);
    const std::string namesakeOld = MarkedRecording(20, '\x33');
    VadTest::WriteFile(target, old);
    VadTest::WriteFile(namesake, namesakeOld);
    // The target's journal name holds a folder: its saves journal under a
    // stand-in name.
    fs::create_directory(RiffWave::GetSaveJournalPath(target));
    const auto cutShort = [](std::int64_t at) { return at % 2 == 0; };
    CrashAfterWriting(namesake, cutShort);
    const std::string namesakeTorn = VadTest::ReadFile(namesake);
    const std::string namesakeJournalBytes = VadTest::ReadFile(namesakeJournal);
    const auto namesakeUntouched = [&] {
      EXPECT_TRUE(VadTest::ReadFile(namesake) == namesakeTorn);
      EXPECT_TRUE(VadTest::ReadFile(namesakeJournal) == namesakeJournalBytes);
    };
    {
      SCOPED_TRACE("the other's journal held");
      CrashAfterWriting(target, cutShort);
      const std::string standIn = RiffWave::GetStandInJournalPath(target, 1);
      ASSERT_TRUE(fs::exists(standIn));
      const CHeldJournal held(namesakeJournal);
      RiffWave::CJournalNotice notice;
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target, &notice), JournalRecovery::kRolledBack);
      EXPECT_EQ(notice.journal, standIn);
      EXPECT_TRUE(VadTest::ReadFile(target) == old);
      EXPECT_FALSE(fs::exists(standIn));
      const std::unique_ptr<CBackgroundSaver> saver = SaveInPlace(target);
      EXPECT_FALSE(saver->HasFailed()) << saver->GetFailure().what;
      namesakeUntouched();
    }
    {
      SCOPED_TRACE("the other's journal unreadable");
      RiffWave::CJournalNotice notice;
      {
        WaveTest::ScopedJournalFault unreadable(JournalStep::kReadFound, EIO);
        RiffWave::RecoverInterruptedSave(target, &notice);
      }
      EXPECT_EQ(notice.Blocking(), nullptr);
      EXPECT_NE(notice.recovery, JournalRecovery::kBusy);
      namesakeUntouched();
    }
    {
      SCOPED_TRACE("the target's cut save beside the other's");
      VadTest::WriteFile(target, old);
      CrashAfterWriting(target, cutShort);
      const std::string standIn = RiffWave::GetStandInJournalPath(target, 1);
      const std::string standInBytes = VadTest::ReadFile(standIn);
      const std::string torn = VadTest::ReadFile(target);
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(namesake), JournalRecovery::kRolledBack);
      EXPECT_TRUE(VadTest::ReadFile(namesake) == namesakeOld);
      EXPECT_TRUE(VadTest::ReadFile(standIn) == standInBytes);
      EXPECT_TRUE(VadTest::ReadFile(target) == torn);
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target), JournalRecovery::kRolledBack);
      EXPECT_TRUE(VadTest::ReadFile(target) == old);
      EXPECT_FALSE(SaveInPlace(namesake)->HasFailed());
      EXPECT_FALSE(SaveInPlace(target)->HasFailed());
    }
  }
}

// A save cut short under a stand-in name of the build before,
// ".<name>.<number>.vadjournal", is still the file's: rolled back, or gone
// once void, at the file's open; the file whose journal name that is
// leaves it alone.
TEST_F(JournalGapsTest, AJournalAtAStandInNameOfTheBuildBeforeIsStillItsFiles) {
  const std::string old = MarkedRecording(20);
  const std::string namesake = Path("take.wav.1");
  const std::string namesakeOld = MarkedRecording(20, '\x33');
  const std::string oldStandIn = Path(".take.wav.1.vadjournal");
  ASSERT_TRUE(RiffWave::IsOldStandInJournalName(FileName(oldStandIn), "take.wav"));
  const struct {
    const char* name;
    bool makeVoid;
    JournalRecovery settled;
  } cases[] = {{"cut short", false, JournalRecovery::kRolledBack}, {"made void", true, JournalRecovery::kDiscarded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    VadTest::WriteFile(namesake, namesakeOld);
    CrashAfterWriting(target_, [](std::int64_t at) { return at % 2 == 0; });
    fs::rename(journal_, oldStandIn);
    if (c.makeVoid) {
      std::string bytes = VadTest::ReadFile(oldStandIn);
      bytes.replace(0, 8, "VADJVOID");
      VadTest::WriteFile(oldStandIn, bytes);
    }
    const std::string journal = VadTest::ReadFile(oldStandIn);
    const std::string torn = VadTest::ReadFile(target_);
    RiffWave::RecoverInterruptedSave(namesake);
    EXPECT_TRUE(VadTest::ReadFile(namesake) == namesakeOld);
    EXPECT_TRUE(VadTest::ReadFile(oldStandIn) == journal);
    EXPECT_TRUE(VadTest::ReadFile(target_) == torn);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), c.settled);
    EXPECT_FALSE(fs::exists(oldStandIn));
    if (!c.makeVoid) {
      EXPECT_EQ(notice.journal, oldStandIn);
      EXPECT_TRUE(VadTest::ReadFile(target_) == old);
    }
  }
}

// A journal of this file's cut save, left at a name other than its journal
// name, as the case says; `folder` holds "take.wav" (the recording as it
// was before that save, `old`) and whatever else the case needs.
struct COtherNameCase {
  const char* name;
  // Leaves the journal and answers its path.
  std::function<std::string(const VadTest::ScratchFolder& folder, const std::string& old)> leave;
};

// Where this file's cut save may leave its journal other than at its
// journal name: a stand-in name of the build before, with or without a
// file whose journal name that is beside it, and the journal name of
// another of its names (a hard link).
std::vector<COtherNameCase> ItsJournalsAtOtherNames() {
  const auto cut = [](const std::string& path) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    Edit(model);
    WaveTest::CutInPlaceSaveShort(path, model, [](std::int64_t at) { return at % 2 == 0; });
  };
  const auto atOldStandIn = [cut](const VadTest::ScratchFolder& folder, bool namesake) {
    const std::string target = (folder / "take.wav").string();
    if (namesake) VadTest::WriteFile(folder / "take.wav.1", MarkedRecording(20, '\x33'));
    cut(target);
    const std::string journal = (folder / ".take.wav.1.vadjournal").string();
    fs::rename(RiffWave::GetSaveJournalPath(target), journal);
    return journal;
  };
  return {
      {"a stand-in name of the build before",
       [atOldStandIn](const VadTest::ScratchFolder& folder, const std::string&) { return atOldStandIn(folder, false); }},
      {"a stand-in name of the build before, another file's journal name too",
       [atOldStandIn](const VadTest::ScratchFolder& folder, const std::string&) { return atOldStandIn(folder, true); }},
      {"a hard link's journal name",
       [cut](const VadTest::ScratchFolder& folder, const std::string&) {
         const std::string link = (folder / "link.wav").string();
         fs::create_hard_link(folder / "take.wav", link);
         cut(link);
         return RiffWave::GetSaveJournalPath(link);
       }},
  };
}

// A journal at another name that another program holds is read all the
// same to tell whose it is. One this file is to settle (its own, under a
// stand-in name of the build before or a hard link's journal name, or one
// of its samples whose file is gone, which the file would take) makes the
// open busy, ending the look, and keeps saves from being made, told with
// its name and the error, and is settled once let go; what another file's
// journal is to this file is told as such, never as in use, and saves are
// made.
TEST_F(JournalGapsTest, AHeldJournalAtAnotherNameIsToldInUseOnlyWhenTheFileIsToSettleIt) {
  const std::string old = MarkedRecording(20);
  struct Case {
    std::string name;
    std::function<std::string(const VadTest::ScratchFolder& folder, const std::string& old)> leave;
    bool settles;
    RiffWave::JournalReason told;  // of the held journal when it is not the file's to settle; kNone: untold
  };
  std::vector<Case> cases;
  for (const COtherNameCase& c : ItsJournalsAtOtherNames()) {
    cases.push_back({c.name, c.leave, true, RiffWave::JournalReason::kNone});
  }
  // Judged after it, a copy at another such name would roll the file back
  // while its holder may be at work: the look ends at the held one.
  const COtherNameCase atOldStandIn = ItsJournalsAtOtherNames().front();
  cases.push_back({"a stand-in name of the build before, a copy of it under another judged after it",
                   [leave = atOldStandIn.leave](const VadTest::ScratchFolder& folder, const std::string& old) {
                     const std::string journal = leave(folder, old);
                     fs::copy_file(journal, folder / ".take.wav.2.vadjournal");
                     return journal;
                   },
                   true, RiffWave::JournalReason::kNone});
  const auto othersCutSave = [](const VadTest::ScratchFolder& folder, const std::string& old) {
    const std::string other = (folder / "other.wav").string();
    VadTest::WriteFile(other, old);
    CrashAfterWriting(other, [](std::int64_t at) { return at % 2 == 0; });
    return other;
  };
  cases.push_back({"of its samples, its file gone: the file, which that save left cut short, takes it",
                   [othersCutSave](const VadTest::ScratchFolder& folder, const std::string& old) {
                     const std::string other = othersCutSave(folder, old);
                     fs::rename(other, folder / "take.wav");
                     return RiffWave::GetSaveJournalPath(other);
                   },
                   true, RiffWave::JournalReason::kNone});
  cases.push_back({"of its samples, its file holding them: the file is what that save left cut short",
                   [othersCutSave](const VadTest::ScratchFolder& folder, const std::string& old) {
                     const std::string other = othersCutSave(folder, old);
                     fs::copy_file(other, folder / "take.wav", fs::copy_options::overwrite_existing);
                     return RiffWave::GetSaveJournalPath(other);
                   },
                   false, RiffWave::JournalReason::kCutSaveOfAnotherFile});
  cases.push_back({"of other samples, at the journal name of the file it records",
                   [](const VadTest::ScratchFolder& folder, const std::string&) {
                     const std::string namesake = (folder / "take.wav.1").string();
                     VadTest::WriteFile(namesake, MarkedRecording(20, '\x33'));
                     CrashAfterWriting(namesake, [](std::int64_t at) { return at % 2 == 0; });
                     return RiffWave::GetSaveJournalPath(namesake);
                   },
                   false, RiffWave::JournalReason::kNone});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string target = (folder / "take.wav").string();
    VadTest::WriteFile(target, old);
    const std::string journal = c.leave(folder, old);
    ASSERT_TRUE(fs::is_regular_file(journal));
    const std::string left = VadTest::ReadFile(target);
    RiffWave::CJournalNotice notice;
    JournalRecovery recovery = JournalRecovery::kNone;
    std::unique_ptr<CBackgroundSaver> saver;
    {
      const CHeldJournal held(journal);
      recovery = RiffWave::RecoverInterruptedSave(target, &notice);
      if (c.settles) saver = SaveInPlace(target);
    }
    const RiffWave::CJournalNotice* told = FindJournal(notice, journal);
    if (c.settles) {
      EXPECT_EQ(recovery, JournalRecovery::kBusy);
      EXPECT_EQ(notice.journal, journal);
      EXPECT_EQ(notice.reason, RiffWave::JournalReason::kInUse);
      EXPECT_EQ(notice.error, EWOULDBLOCK);
      ASSERT_TRUE(saver->HasFailed());
      EXPECT_TRUE(saver->GetFailure().busy);
      EXPECT_EQ(saver->GetFailure().journal, journal);
      EXPECT_TRUE(VadTest::ReadFile(target) == left);
      // Let go, it is settled.
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target), JournalRecovery::kRolledBack);
      EXPECT_TRUE(VadTest::ReadFile(target) == old);
      EXPECT_FALSE(fs::exists(journal));
      continue;
    }
    EXPECT_NE(recovery, JournalRecovery::kBusy);
    EXPECT_EQ(FindTold(notice, RiffWave::JournalReason::kInUse), nullptr);
    if (c.told == RiffWave::JournalReason::kNone) {
      EXPECT_EQ(told, nullptr);
    } else {
      ASSERT_NE(told, nullptr);
      EXPECT_EQ(told->reason, c.told);
      EXPECT_EQ(told->error, 0);
    }
    EXPECT_TRUE(VadTest::ReadFile(target) == left);
    {
      const CHeldJournal held(journal);
      saver = SaveInPlace(target);
    }
    EXPECT_FALSE(saver->HasFailed()) << saver->GetFailure().what;
    EXPECT_TRUE(fs::exists(journal));
  }
}

// A journal at another name that cannot be opened or read, at a name a
// save of this file may have given it, is told with its name and errno,
// and no save over the file passes it: one at a name that is this file's
// alone refuses saves, as its own journal would; one at a name that is also
// another file's journal name judges them, refusing any it still cannot
// read once written. Once it reads, the file is rolled back by it. One at
// another file's journal name alone is nothing to this file.
TEST_F(JournalGapsTest, AnUnreadableJournalAtAnotherNameOfTheFilesIsToldAndPassedByNoSave) {
  const std::string old = MarkedRecording(20);
  using S = RiffWave::JournalSaves;
  const std::vector<COtherNameCase> names = ItsJournalsAtOtherNames();
  const struct {
    const COtherNameCase& at;
    JournalStep step;
    int error;
    S saves;
  } cases[] = {
      {names[0], JournalStep::kReadFound, EIO, S::kRefuses},
      {names[1], JournalStep::kOpenFound, EACCES, S::kJudges},
      {names[2], JournalStep::kReadFound, EACCES, S::kRefuses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.name);
    VadTest::ScratchFolder folder;
    const std::string target = (folder / "take.wav").string();
    VadTest::WriteFile(target, old);
    const std::string journal = c.at.leave(folder, old);
    const std::string left = VadTest::ReadFile(target);
    {
      WaveTest::ScopedJournalFault fault(c.step, c.error);
      RiffWave::CJournalNotice notice;
      RiffWave::RecoverInterruptedSave(target, &notice);
      const RiffWave::CJournalNotice* told = FindJournal(notice, journal);
      ASSERT_NE(told, nullptr);
      EXPECT_EQ(told->recovery, JournalRecovery::kKept);
      EXPECT_EQ(told->reason, RiffWave::JournalReason::kUnreadable);
      EXPECT_EQ(told->error, c.error);
      EXPECT_EQ(told->saves, c.saves);
      EXPECT_EQ(notice.Blocking() == told, c.saves == S::kRefuses);
      const std::unique_ptr<CBackgroundSaver> saver = SaveInPlace(target);
      ASSERT_TRUE(saver->HasFailed());
      EXPECT_TRUE(saver->GetFailure().journalInTheWay);
      EXPECT_EQ(saver->GetFailure().journal, journal);
      const RiffWave::CJournalNotice atSave = saver->GetJournalNotice();
      const RiffWave::CJournalNotice* refusing = atSave.Blocking();
      ASSERT_NE(refusing, nullptr);
      EXPECT_EQ(refusing->journal, journal);
      EXPECT_EQ(refusing->reason, RiffWave::JournalReason::kUnreadable);
      EXPECT_EQ(refusing->error, c.error);
      EXPECT_TRUE(VadTest::ReadFile(target) == left);
    }
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target), JournalRecovery::kRolledBack);
    EXPECT_TRUE(VadTest::ReadFile(target) == old);
  }
  {
    SCOPED_TRACE("another file's journal name alone");
    VadTest::ScratchFolder folder;
    const std::string target = (folder / "take.wav").string();
    VadTest::WriteFile(target, old);
    const std::string other = (folder / "other.wav").string();
    VadTest::WriteFile(other, MarkedRecording(20, '\x22'));
    CrashAfterWriting(other, [](std::int64_t at) { return at % 2 == 0; });
    WaveTest::ScopedJournalFault fault(JournalStep::kReadFound, EIO);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target, &notice), JournalRecovery::kNone);
    EXPECT_EQ(FindJournal(notice, RiffWave::GetSaveJournalPath(other)), nullptr);
    const std::unique_ptr<CBackgroundSaver> saver = SaveInPlace(target);
    EXPECT_FALSE(saver->HasFailed()) << saver->GetFailure().what;
  }
}

// What another file's open saw of a journal, of other samples than that
// file's, is never taken for what it is to the file whose own it is: read
// again, the journal is set aside to wait for the recording it records,
// the file at its name now holding others.
TEST_F(JournalGapsTest, AJournalSeenAtAnotherFilesOpenIsReadAgainByItsOwnFile) {
  const std::string old = MarkedRecording(20);
  std::vector<COtherNameCase> cases = {
      {"its journal name",
       [](const VadTest::ScratchFolder& folder, const std::string&) {
         const std::string target = (folder / "take.wav").string();
         CrashAfterWriting(target, [](std::int64_t at) { return at % 2 == 0; });
         return RiffWave::GetSaveJournalPath(target);
       }}};
  for (const COtherNameCase& c : ItsJournalsAtOtherNames()) cases.push_back(c);
  for (const COtherNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string target = (folder / "take.wav").string();
    const std::string stranger = (folder / "x.wav").string();
    VadTest::WriteFile(target, old);
    const std::string journal = c.leave(folder, old);
    const std::string bytes = VadTest::ReadFile(journal);
    VadTest::WriteFile(target, MarkedRecording(20, '\x55'));
    VadTest::WriteFile(stranger, MarkedRecording(20, '\x66'));
    {
      // Kept as seen however lately it changed.
      WaveTest::ScopedJournalFault settled(JournalStep::kSeenTooFresh, 1);
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(stranger), JournalRecovery::kNone);
    }
    ASSERT_TRUE(VadTest::ReadFile(journal) == bytes);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target, &notice), JournalRecovery::kSetAside);
    EXPECT_EQ(notice.journal, journal);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kOtherSamples);
    EXPECT_TRUE(notice.Waits());
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(VadTest::ReadFile(notice.movedTo) == bytes);
  }
}

// A journal at another name is read only as far as its samples record
// while the file holds other samples: one of this file's, there, whose
// last bytes are garbled, is set aside to wait for its recording as one of
// other samples. At the file's journal name, read whole, the same bytes
// are no journal, set aside for good.
TEST_F(JournalGapsTest, AJournalAtAnotherNameIsReadNoFurtherThanItsSamplesRecord) {
  const std::string old = MarkedRecording(20);
  struct Case {
    COtherNameCase at;
    bool readWhole;
  };
  std::vector<Case> cases = {{{"its journal name",
                               [](const VadTest::ScratchFolder& folder, const std::string&) {
                                 const std::string target = (folder / "take.wav").string();
                                 CrashAfterWriting(target, [](std::int64_t at) { return at % 2 == 0; });
                                 return RiffWave::GetSaveJournalPath(target);
                               }},
                              true}};
  for (const COtherNameCase& c : ItsJournalsAtOtherNames()) cases.push_back({c, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.name);
    VadTest::ScratchFolder folder;
    const std::string target = (folder / "take.wav").string();
    VadTest::WriteFile(target, old);
    const std::string journal = c.at.leave(folder, old);
    std::string bytes = VadTest::ReadFile(journal);
    ASSERT_EQ(bytes.compare(bytes.size() - 8, 8, "VADJEND3"), 0);
    bytes.replace(bytes.size() - 8, 8, "XXXXXXXX");
    VadTest::WriteFile(journal, bytes);
    VadTest::WriteFile(target, MarkedRecording(20, '\x55'));
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target, &notice), JournalRecovery::kSetAside);
    EXPECT_EQ(notice.journal, journal);
    EXPECT_EQ(notice.reason,
              c.readWhole ? RiffWave::JournalReason::kNotJournal : RiffWave::JournalReason::kOtherSamples);
    EXPECT_EQ(notice.Waits(), !c.readWhole);
    EXPECT_TRUE(VadTest::ReadFile(notice.movedTo) == bytes);
  }
}

}  // namespace
