#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
  // target and of the bytes the save writes those `reached` picks (all of
  // them when empty), as a crash would. The runs the save writes.
  std::vector<WideUse::CByteRun> CrashAfterWriting(const std::function<bool(std::int64_t)>& reached = {}) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    Edit(model);
    return WaveTest::CutInPlaceSaveShort(target_, model, reached);
  }

  // The journals set aside in the folder.
  std::vector<std::string> SetAside() const {
    std::vector<std::string> found;
    for (const std::string& name : HiddenFiles(folder_.Path()))
      if (name.find(".vadjournal.aside") != std::string::npos) found.push_back(name);
    return found;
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
  Edit(model);
  WideUse::CFileStream stream;
  ASSERT_TRUE(stream.Open(target_, "r+"));
  const std::vector<WideUse::CByteRun> runs = model.PlanOverwrite(stream);
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(VadTest::ReadFile(target_), old) << "planning wrote to the file";
  std::int64_t covered = 0;
  for (const auto& run : runs) covered += static_cast<std::int64_t>(run.bytes.size());
  // A few kilobytes of a megabyte: the samples are not among them.
  EXPECT_LT(covered, 8192);
  std::string planned = old;
  planned.resize(saved.size());
  for (const auto& run : runs) planned.replace(static_cast<std::size_t>(run.offset), run.bytes.size(), run.bytes);
  EXPECT_EQ(planned, saved) << "the save wrote other bytes than it planned";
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

// A crash after the journal was committed, at any point of the writes that
// followed, or of a rollback that followed: each byte the save writes is the
// old or the new one (beyond the old end, a zero where a block never
// reached the disk), and the next recovery gives the old file back, length
// included.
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

  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    VadTest::WriteFile(target_, old);
    const int share = round % 4;  // none, some, most or all of the bytes
    CrashAfterWriting([&](std::int64_t) { return static_cast<int>(random() % 3) < share; });
    const JournalRecovery expected = share == 0 ? JournalRecovery::kDiscarded : JournalRecovery::kRolledBack;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), expected) << round;
    EXPECT_EQ(VadTest::ReadFile(target_), old) << round;
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{}) << round;
  }
}

// The journal of a save of many marks is written a piece at a time, the old
// bytes of a run read from the file in pieces too: runs longer than a piece
// roll back whole.
TEST_F(SaveJournalTest, AJournalOfRunsLongerThanItsPiecesRollsBackWhole) {
  const std::string old = MarkedRecording(4000, 60000);
  VadTest::WriteFile(target_, old);
  std::mt19937 random(11);
  CrashAfterWriting([&](std::int64_t) { return random() % 2 == 0; });
  ASSERT_GT(fs::file_size(journal_), 2u * 2 * 1048576) << "the runs are not longer than a piece";
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
  EXPECT_EQ(VadTest::ReadFile(target_), old);
  EXPECT_FALSE(fs::exists(journal_));
}

// A power cut while the journal was written: it lacks its last writes. The
// target was not touched yet; recovery removes the journal and leaves the
// file alone. A whole journal whose checksum fails is not used either, but
// set aside.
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
    JournalRecovery recovery;
  } cases[] = {
      {"empty", "", JournalRecovery::kDiscarded},
      {"magic cut", complete.substr(0, 5), JournalRecovery::kDiscarded},
      {"header only", complete.substr(0, 40), JournalRecovery::kDiscarded},
      {"last page dropped", complete.substr(0, size > 4096 ? size - size % 4096 : size / 2),
       JournalRecovery::kDiscarded},
      {"last byte dropped", complete.substr(0, size - 1), JournalRecovery::kDiscarded},
      {"hash garbled", complete.substr(0, size - 12) + "XXXX" + complete.substr(size - 8), JournalRecovery::kSetAside},
      {"a saved byte garbled", complete.substr(0, size / 2) + "?" + complete.substr(size / 2 + 1),
       JournalRecovery::kSetAside},
      {"a byte too many", complete + "!", JournalRecovery::kSetAside},
  };
  for (const auto& c : cases) {
    // The target as it was when the journal was being written: untouched.
    VadTest::WriteFile(target_, old);
    VadTest::WriteFile(journal_, c.journal);
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), c.recovery) << c.name;
    EXPECT_EQ(VadTest::ReadFile(target_), old) << c.name;
    EXPECT_FALSE(fs::exists(journal_)) << c.name;
    EXPECT_EQ(SetAside().size(), c.recovery == JournalRecovery::kSetAside ? 1u : 0u) << c.name;
    for (const std::string& name : SetAside()) fs::remove(Path(name));
  }
  // The complete journal over the saved file is rolled back.
  VadTest::WriteFile(target_, saved);
  VadTest::WriteFile(journal_, complete);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
  EXPECT_EQ(VadTest::ReadFile(target_), old);
}

// A journal stays after a save was cut short; the file under its name (the
// same inode: restored by "cp backup.wav take.wav", or a new recording that
// got the inode back) is not what the save could have left. The journal is
// set aside under a name of its own, the file left as it is, and the caller
// told which file and journal. Only the old file itself, which a save
// killed before its first write leaves, just loses the journal.
TEST_F(SaveJournalTest, AJournalThatDoesNotProveItIsTheFilesIsSetAside) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  const std::vector<WideUse::CByteRun> runs = CrashAfterWriting();
  const std::string saved = VadTest::ReadFile(target_);
  const std::string journal = VadTest::ReadFile(journal_);
  std::string oneByteOff = saved;
  oneByteOff[static_cast<std::size_t>(runs.front().offset + 1)] ^= 0x40;
  std::string relabelled = old;
  relabelled.replace(relabelled.find("label 1"), 7, "LABEL 1");
  const struct {
    const char* name;
    std::string file;
    JournalRecovery recovery;
  } cases[] = {
      {"another recording", MarkedRecording(2000, 3), JournalRecovery::kSetAside},
      {"a longer recording", MarkedRecording(160000, 20), JournalRecovery::kSetAside},
      {"an older backup of the same length", relabelled, JournalRecovery::kSetAside},
      {"the saved file with a byte neither old nor new", oneByteOff, JournalRecovery::kSetAside},
      {"the old file with bytes appended", old + std::string(saved.size() - old.size(), '\x7f'),
       JournalRecovery::kSetAside},
      {"the old file itself", old, JournalRecovery::kDiscarded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, c.file);
    VadTest::WriteFile(journal_, journal);
    RiffWave::CSetAsideJournal aside;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &aside), c.recovery);
    EXPECT_EQ(VadTest::ReadFile(target_), c.file);
    EXPECT_FALSE(fs::exists(journal_));
    if (c.recovery == JournalRecovery::kSetAside) {
      EXPECT_EQ(aside.target, target_);
      EXPECT_EQ(aside.journal, journal_);
      ASSERT_EQ(SetAside().size(), 1u);
      EXPECT_EQ(aside.movedTo, Path(SetAside().front()));
      EXPECT_EQ(VadTest::ReadFile(aside.movedTo), journal) << "the journal was changed";
      fs::remove(aside.movedTo);
    }
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

// A journal of the layout that carried no proof is never applied: set
// aside when whole, removed when torn (its save never began writing).
TEST_F(SaveJournalTest, AnOldJournalWithoutProofIsNotApplied) {
  const std::string old = MarkedRecording(4000, 5);
  std::string layout = "VADJRNL1";
  const auto put64 = [&layout](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) layout.push_back(static_cast<char>(value >> (8 * i)));
  };
  const struct stat info = [this, &old] {
    VadTest::WriteFile(target_, old);
    struct stat status {};
    ::stat(target_.c_str(), &status);
    return status;
  }();
  put64(8);
  layout += "take.wav";
  put64(info.st_dev);
  put64(info.st_ino);
  put64(40);  // the old length: the file cut to 40 bytes on rollback
  put64(1);
  put64(0);
  put64(12);
  layout += std::string(12, 'Z');
  put64(0);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "torn");
    VadTest::WriteFile(journal_, whole ? layout + "VADJEND1" : layout);
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), whole ? JournalRecovery::kSetAside : JournalRecovery::kDiscarded);
    EXPECT_EQ(VadTest::ReadFile(target_), old);
    EXPECT_EQ(SetAside().size(), whole ? 1u : 0u);
    for (const std::string& name : SetAside()) fs::remove(Path(name));
  }
}

// A large file named like a journal (beside the recording under its own
// name, or under another's) is judged by its first bytes and never read
// whole: it is no journal of a recording of a few kilobytes.
TEST_F(SaveJournalTest, AFileLargerThanAJournalCanBeIsNotReadWhole) {
  const std::string old = MarkedRecording(4000, 5);
  VadTest::WriteFile(target_, old);
  const struct stat info = [this] {
    struct stat status {};
    ::stat(target_.c_str(), &status);
    return status;
  }();
  constexpr std::int64_t kLarge = std::int64_t{256} << 20;
  // A header that claims to be this file's journal, of that length.
  std::string header = "VADJRNL2";
  const auto put64 = [&header](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) header.push_back(static_cast<char>(value >> (8 * i)));
  };
  put64(kLarge);
  put64(8);
  header += "take.wav";
  put64(info.st_dev);
  put64(info.st_ino);
  const auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value) {
      if (key == "rchar:") return value;
    }
    return std::int64_t{-1};
  };
  const struct {
    const char* name;
    std::string path;
    std::string head;
    JournalRecovery recovery;
  } cases[] = {
      {"zeros under the journal's name", journal_, "", JournalRecovery::kSetAside},
      {"a journal's header under the journal's name", journal_, header, JournalRecovery::kSetAside},
      {"zeros under another recording's", Path(".other.wav.vadjournal"), "", JournalRecovery::kNone},
      {"a header of this file under another recording's", Path(".other.wav.vadjournal"), header,
       JournalRecovery::kSetAside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(c.path, c.head);
    fs::resize_file(c.path, kLarge);
    const std::int64_t before = bytesRead();
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), c.recovery);
    EXPECT_LT(bytesRead() - before, std::int64_t{1} << 20);
    EXPECT_EQ(VadTest::ReadFile(target_), old);
    EXPECT_EQ(fs::exists(c.path), c.recovery == JournalRecovery::kNone);
    for (const std::string& name : SetAside()) fs::remove(Path(name));
    fs::remove(c.path);
  }
}

TEST_F(SaveJournalTest, AJournalOfAnotherFileOrOfALiveSaveIsLeftAlone) {
  const std::string old = MarkedRecording(4000, 5);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting();
  const std::string saved = VadTest::ReadFile(target_);

  // The target was replaced by another file since, even one with the same
  // bytes: the journal was not written for it, and is set aside without
  // touching the new file.
  VadTest::WriteFile(Path("replacement"), saved);
  fs::rename(Path("replacement"), target_);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kSetAside);
  EXPECT_EQ(VadTest::ReadFile(target_), saved);
  ASSERT_EQ(SetAside().size(), 1u);
  fs::remove(Path(SetAside().front()));

  // A save that runs holds its journal, and a writer holds the target: even
  // partial files that look stale are left for later.
  VadTest::WriteFile(target_, old);
  VadTest::WriteFile(Path(".take.wav.5.part"), "partial");
  {
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open(target_, "r+"));
    RiffWave::CSaveJournal live(target_, stream, {{0, std::string(12, 'x')}});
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
