#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/stale_file.h"
#include "foundation/worker_thread.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/wavefile/wave_test_support.h"
#include "tests/support/wait.h"
#include "wavefile/background_saver.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/save_journal.h"

namespace {

namespace fs = std::filesystem;
using WaveTest::HiddenFiles;
using RiffWave::CRiffWaveModel;
using RiffWave::JournalRecovery;
using VadTest::Chunk;

// A recording with many marks and labels, so that an in-place save writes
// several slots and a filler.
std::string MarkedRecording(std::size_t sampleBytes, int marks) {
  std::vector<VadTest::CuePointSpec> points;
  std::string labels;
  for (int i = 1; i <= marks; ++i) {
    points.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 10)});
    labels += Chunk("labl", VadTest::LabelBody(static_cast<std::uint32_t>(i), "label " + std::to_string(i)));
  }
  return VadTest::Riff(Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) +
                       Chunk("data", std::string(sampleBytes, '\x11')) + Chunk("cue ", VadTest::CueBody(points)) +
                       Chunk("voza", VadTest::VozaBody("2024/05/06", "07:08:09", "take")) +
                       VadTest::List("adtl", labels));
}

// The edit of the saves below: one label changed, one mark added.
void Edit(CRiffWaveModel& model) {
  model.adtl.labels.front().text = "a changed label that is longer";
  RiffWave::CCuePoint point;
  point.present = true;
  point.id = 100000;
  point.dwSampleOffset = 5;
  model.cue.AddCuePoint(point);
}

class SaveJournalTest : public ::testing::Test {
 protected:
  SaveJournalTest() { WideUse::SetThreadPrioritiesApplied(false); }
  ~SaveJournalTest() override { WideUse::SetThreadPrioritiesApplied(true); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  void SaveAndWait(const CRiffWaveModel& model, bool overwrite) {
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(target_, model, overwrite));
    ASSERT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
    EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
  }

  // The file an in-place save of `Edit` makes of `old`, found by a saver.
  std::string SavedInPlace(const std::string& old) {
    VadTest::WriteFile(target_, old);
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    Edit(model);
    SaveAndWait(model, true);
    const std::string saved = VadTest::ReadFile(target_);
    VadTest::WriteFile(target_, old);
    return saved;
  }

  // Leaves a complete journal of an in-place save of `Edit` beside the
  // target and the target itself fully rewritten, as a crash just before
  // the journal's removal would.
  void CrashAfterWriting() {
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    Edit(model);
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open(target_, "r+"));
    RiffWave::CSaveJournal journal(target_, stream, model.GetOverwriteRanges(stream.GetSize(), stream.GetIdentity()));
    stream.SetWriteGuard([&journal](std::int64_t offset, std::size_t count) { return journal.Covers(offset, count); });
    model.SaveOverwrite(stream);
    ASSERT_TRUE(stream.Close());
  }

  WaveTest::ScopedTempDir temp_;
  VadTest::ScratchFolder folder_;
  std::string target_ = Path("take.wav");
  std::string journal_ = RiffWave::GetSaveJournalPath(target_);
};

TEST_F(SaveJournalTest, TheInPlaceSaveTouchesOnlyTheJournaledRanges) {
  const std::string old = MarkedRecording(1 << 20, 50);
  const std::string saved = SavedInPlace(old);
  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  const std::vector<WideUse::CByteRange> ranges = model.GetOverwriteRanges(old.size(), WideUse::CFileIdentity{});
  std::int64_t covered = 0;
  for (const auto& range : ranges) covered += range.length;
  // A few kilobytes of a megabyte: the samples are not among them.
  EXPECT_LT(covered, 8192);
  for (std::size_t at = 0; at < old.size(); ++at) {
    bool inRange = false;
    for (const auto& range : ranges) inRange = inRange || (range.offset <= std::int64_t(at) && std::int64_t(at) < range.End());
    if (!inRange && old[at] != saved[at]) FAIL() << "byte " << at << " changed outside the journal";
  }
  EXPECT_GT(saved.size(), old.size());
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

// The in-place save fails part way (a chunk to append has lost its source)
// and so does the whole-file save it falls back on: what the in-place save
// had written is rolled back at once, and the target is the old file.
TEST_F(SaveJournalTest, ASaveThatFailsBothWaysLeavesTheOldFile) {
  const std::string old = MarkedRecording(4000, 5);
  VadTest::WriteFile(target_, old);
  VadTest::WriteFile(Path("other.wav"), VadTest::Riff(Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) +
                                                      Chunk("data", "") + Chunk("junk", "its body")));
  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  Edit(model);
  RiffWave::CRawChunk foreign = RiffWave::ReadRiffWave(Path("other.wav")).others.at(0);
  foreign.position = 0;  // a chunk new to the target: appended
  foreign.source.sourceFile.reset();  // read by its path, which is about to go
  model.others.push_back(foreign);
  fs::remove(Path("other.wav"));

  CBackgroundSaver saver;
  ASSERT_TRUE(saver.Start(target_, model, true));
  ASSERT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
  EXPECT_TRUE(saver.HasFailed());
  saver.Reset();
  EXPECT_EQ(VadTest::ReadFile(target_), old);
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

TEST_F(SaveJournalTest, CoversOnlyJournaledBytesOrBytesBeyondTheOldEnd) {
  VadTest::WriteFile(target_, std::string(100, 'x'));
  WideUse::CFileStream stream;
  ASSERT_TRUE(stream.Open(target_, "r+"));
  RiffWave::CSaveJournal journal(target_, stream, {{0, 12}, {20, 10}, {30, 5}, {90, 10}});
  const struct {
    std::int64_t offset;
    std::size_t count;
    bool covered;
  } cases[] = {
      {0, 12, true}, {4, 4, true},    {0, 13, false},  {12, 1, false}, {20, 15, true},
      {19, 2, false}, {34, 2, false}, {90, 50, true},  {100, 7, true}, {85, 6, false},
  };
  for (const auto& c : cases) EXPECT_EQ(journal.Covers(c.offset, c.count), c.covered) << c.offset << "+" << c.count;
  journal.Finish();
}

// A crash after the journal was committed, at any point of the writes that
// followed: the next recovery gives the old file back, length included.
TEST_F(SaveJournalTest, ACompleteJournalRollsTheTargetBack) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting();
  ASSERT_TRUE(fs::exists(journal_));
  ASSERT_NE(VadTest::ReadFile(target_), old);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
  EXPECT_EQ(VadTest::ReadFile(target_), old);
  EXPECT_FALSE(fs::exists(journal_));
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);

  // Writes cut short anywhere: garbage in the journaled ranges, the file
  // grown by part of an appended chunk.
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    VadTest::WriteFile(target_, old);
    CrashAfterWriting();
    std::string torn = VadTest::ReadFile(target_);
    torn.resize(old.size() + random() % 64);
    for (int i = 0; i < 20; ++i) torn[random() % 16] = static_cast<char>(random());
    VadTest::WriteFile(target_, torn);
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
    EXPECT_EQ(VadTest::ReadFile(target_), old) << round;
  }
}

// A power cut while the journal was written: the journal lacks its last
// write, or its tail holds other bytes. The target was not touched yet;
// recovery removes the journal and leaves the file alone.
TEST_F(SaveJournalTest, ATornJournalIsDiscardedAndTheTargetLeftAsItIs) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting();
  const std::string complete = VadTest::ReadFile(journal_);
  const std::string saved = VadTest::ReadFile(target_);
  ASSERT_GT(complete.size(), 64u);
  const std::size_t size = complete.size();
  const struct {
    const char* name;
    std::string journal;
  } cases[] = {
      {"empty", ""},
      {"header only", complete.substr(0, 40)},
      {"last page dropped", complete.substr(0, size > 4096 ? size - size % 4096 : size / 2)},
      {"last byte dropped", complete.substr(0, size - 1)},
      {"hash garbled", complete.substr(0, size - 12) + "XXXX" + complete.substr(size - 8)},
      {"a saved byte garbled", complete.substr(0, size / 2) + "?" + complete.substr(size / 2 + 1)},
  };
  for (const auto& c : cases) {
    // The target as it was when the journal was being written: untouched.
    VadTest::WriteFile(target_, old);
    VadTest::WriteFile(journal_, c.journal);
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded) << c.name;
    EXPECT_EQ(VadTest::ReadFile(target_), old) << c.name;
    EXPECT_FALSE(fs::exists(journal_)) << c.name;
  }
  // The complete journal over the saved file is rolled back.
  VadTest::WriteFile(target_, saved);
  VadTest::WriteFile(journal_, complete);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
  EXPECT_EQ(VadTest::ReadFile(target_), old);
}

TEST_F(SaveJournalTest, AJournalOfAnotherFileOrOfALiveSaveIsLeftAlone) {
  const std::string old = MarkedRecording(4000, 5);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting();
  const std::string saved = VadTest::ReadFile(target_);

  // The target was replaced by another file since: the journal no longer
  // describes it and is removed without touching the new file.
  VadTest::WriteFile(Path("replacement"), saved);
  fs::rename(Path("replacement"), target_);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded);
  EXPECT_EQ(VadTest::ReadFile(target_), saved);

  // A save that runs holds its journal, and a writer holds the target: even
  // partial files that look stale are left for later.
  VadTest::WriteFile(target_, old);
  VadTest::WriteFile(Path(".take.wav.5.part"), "partial");
  {
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open(target_, "r+"));
    RiffWave::CSaveJournal live(target_, stream, {{0, 12}});
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kBusy);
    EXPECT_EQ(RiffWave::RecoverInterruptedSaveLocked(target_), JournalRecovery::kBusy);
    EXPECT_TRUE(fs::exists(journal_));
    EXPECT_TRUE(fs::exists(Path(".take.wav.5.part")));
    live.Finish();
  }
  EXPECT_FALSE(fs::exists(journal_));
  EXPECT_EQ(VadTest::ReadFile(target_), old);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

// A save cut short under one name, and the file then reached by another:
// moved within its folder, or a second hard link. The journal names the old
// name but records the file's identity, by which it is found and rolled
// back. A copy is another file: the journal stays for its own.
TEST_F(SaveJournalTest, AJournalIsFoundAgainUnderAnotherNameOfTheFile) {
  const std::string old = MarkedRecording(4000, 20);
  const std::string other = Path("moved.wav");
  enum class Reach { kMoved, kLinked, kCopied };
  const struct {
    const char* name;
    Reach reach;
  } cases[] = {{"moved", Reach::kMoved}, {"second hard link", Reach::kLinked}, {"copied", Reach::kCopied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    CrashAfterWriting();
    const std::string torn = VadTest::ReadFile(target_);
    ASSERT_NE(torn, old);
    switch (c.reach) {
      case Reach::kMoved: fs::rename(target_, other); break;
      case Reach::kLinked: fs::create_hard_link(target_, other); break;
      case Reach::kCopied: fs::copy_file(target_, other); break;
    }
    if (c.reach == Reach::kCopied) {
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(other), JournalRecovery::kNone);
      EXPECT_EQ(VadTest::ReadFile(other), torn);
      EXPECT_TRUE(fs::exists(journal_));
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
    } else {
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(other), JournalRecovery::kRolledBack);
      EXPECT_EQ(VadTest::ReadFile(other), old);
    }
    EXPECT_FALSE(fs::exists(journal_));
    fs::remove(other);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

// A folder (or a symlink) where the journal would go is nothing to roll
// back: the file opens as it is, and a save writes the whole file, since no
// journal can be made; what stands there is left alone.
TEST_F(SaveJournalTest, AFolderOnTheJournalsNameIsNoJournal) {
  const std::string old = MarkedRecording(4000, 5);
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "folder" : "symlink");
    VadTest::WriteFile(target_, old);
    if (folder) {
      fs::create_directory(journal_);
    } else {
      fs::create_symlink(Path("elsewhere"), journal_);
    }
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    Edit(model);
    SaveAndWait(model, true);
    EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 6);
    EXPECT_EQ(fs::is_directory(fs::symlink_status(journal_)), folder);
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(journal_)), !folder);
    fs::remove(journal_);
  }
}

// Partial files of full saves that ended badly are removed at the next open
// or save of their target; a live one, and names not ours, stay.
TEST_F(SaveJournalTest, StalePartialFilesOfTheTargetAreRemoved) {
  const std::string old = MarkedRecording(4000, 5);
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {".take.wav.12345.part", true},  {".take.wav.-77.part", true},   {".take.wav.live.part", false},
      {".take.wav.1x.part", false},    {".other.wav.5.part", false},   {"take.wav.5.part", false},
      {".take.wav.5.part.keep", false},
  };
  for (const bool bySave : {false, true}) {
    VadTest::WriteFile(target_, old);
    for (const auto& c : cases) VadTest::WriteFile(Path(c.name), "partial");
    VadTest::WriteFile(Path(".take.wav.999.part"), "held by a live save");
    WideUse::CFileStream live;
    ASSERT_TRUE(live.Open(Path(".take.wav.999.part"), "r+"));
    if (bySave) {
      CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
      Edit(model);
      SaveAndWait(model, false);
    } else {
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
    }
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(Path(c.name)), c.removed) << c.name << (bySave ? " save" : " open");
    EXPECT_TRUE(fs::exists(Path(".take.wav.999.part")));
    for (const auto& c : cases) fs::remove(Path(c.name));
    live.Close();
    fs::remove(Path(".take.wav.999.part"));
  }
}

// A Save As killed midway leaves its part beside a name that may never be
// saved or opened: the next open or save of any recording in the folder
// removes it once its writer is gone. Parts still held, parts written a
// moment ago (a writer may not hold its part yet) and names not of a
// recording's save stay.
TEST_F(SaveJournalTest, PartsOfKilledSavesOfOtherRecordingsGoAtTheNextOpenOrSaveInTheFolder) {
  VadTest::WriteFile(target_, MarkedRecording(32 << 20, 5));
  const std::string saveAs = Path("copy.wav");
  const auto parts = [this] {
    std::vector<std::string> found;
    for (const std::string& name : HiddenFiles(folder_.Path()))
      if (name.rfind(".copy.wav.", 0) == 0) found.push_back(name);
    return found;
  };
  WaveTest::RunSaveInChildAndKill(
      [&](int started) {
        WideUse::SetThreadPrioritiesApplied(false);
        CBackgroundSaver saver;
        if (!saver.Start(saveAs, RiffWave::ReadRiffWave(target_), false)) return 3;
        while (parts().empty()) {
          if (!saver.IsRunning()) return 5;  // done before it could be caught
          ::usleep(50);
        }
        if (::write(started, "s", 1) != 1) return 2;
        for (;;) ::pause();
      },
      std::chrono::microseconds(0), true);
  ASSERT_EQ(parts().size(), 1u);
  ASSERT_FALSE(fs::exists(saveAs));
  const std::string killed = Path(parts().front());

  const auto old = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) -
                   2 * RiffWave::kFreshPartSeconds;
  const struct {
    const char* name;
    bool held, fresh, removed;
  } cases[] = {
      {".gone.wav.12345.part", false, false, true},
      {".GONE.WAV.-77.part", false, false, true},
      {".live.wav.5.part", true, false, false},
      {".new.wav.6.part", false, true, false},
      {".notes.txt.7.part", false, false, false},
      {".gone.wav.x.part", false, false, false},
      {"gone.wav.8.part", false, false, false},
  };
  // The open of another recording, then a save under a new name.
  for (const bool bySave : {false, true}) {
    std::vector<std::unique_ptr<WideUse::CFileInUse>> holds;
    for (const auto& c : cases) {
      VadTest::WriteFile(Path(c.name), "partial");
      if (!c.fresh) VadTest::SetModificationTime(Path(c.name), old);
      if (c.held) {
        holds.push_back(std::make_unique<WideUse::CFileInUse>());
        ASSERT_TRUE(holds.back()->Hold(Path(c.name)));
      }
    }
    if (!bySave) {
      VadTest::SetModificationTime(killed, old);
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
      EXPECT_FALSE(fs::exists(killed)) << "the killed Save As's part";
    } else {
      CBackgroundSaver saver;
      ASSERT_TRUE(saver.Start(Path("another.wav"), RiffWave::ReadRiffWave(target_), false));
      ASSERT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
      EXPECT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
    }
    for (const auto& c : cases) {
      EXPECT_EQ(!fs::exists(Path(c.name)), c.removed) << c.name << (bySave ? " save" : " open");
      fs::remove(Path(c.name));
    }
  }
}

// A child killed at random moments of an in-place save of a recording with
// marks: read through our recovery and reader, the file is the old one or
// the new one, byte for byte, and nothing is left beside it.
TEST_F(SaveJournalTest, AnInPlaceSaveKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
  const std::string old = MarkedRecording(1 << 20, 400);
  const std::string fresh = SavedInPlace(old);
  ASSERT_NE(fresh, old);

  auto saveAndKill = [this](std::chrono::microseconds delay, bool kill) {
    return WaveTest::SaveInChildAndKill(target_, Edit, true, delay, kill);
  };

  VadTest::WriteFile(target_, old);
  const auto whole = saveAndKill({}, false);
  ASSERT_EQ(VadTest::ReadFile(target_), fresh);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> spread(0, whole.count() * 3 / 2 + 1);
  int oldSeen = 0, newSeen = 0, journalsFound = 0;
  for (int round = 0; round < 100; ++round) {
    VadTest::WriteFile(target_, old);
    saveAndKill(std::chrono::microseconds(spread(random)), true);
    journalsFound += fs::exists(journal_);
    const JournalRecovery recovery = RiffWave::RecoverInterruptedSave(target_);
    EXPECT_NE(recovery, JournalRecovery::kFailed);
    EXPECT_NE(recovery, JournalRecovery::kBusy);
    ASSERT_NO_THROW(RiffWave::ReadRiffWave(target_)) << round;
    const std::string now = VadTest::ReadFile(target_);
    EXPECT_TRUE(now == old || now == fresh) << "round " << round;
    oldSeen += now == old;
    newSeen += now == fresh;
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{}) << "round " << round;
  }
  std::cout << "in place: " << oldSeen << " old, " << newSeen << " new, " << journalsFound
            << " journals found (a save takes " << whole.count() << " us)\n";
}

}  // namespace
