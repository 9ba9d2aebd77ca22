#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cstddef>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/fnv_hash.h"
#include "foundation/little_endian.h"
#include "foundation/stale_file.h"
#include "foundation/worker_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/made_up_users.h"
#include "tests/support/process_io.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/wavefile/wave_test_support.h"
#include "tests/support/wait.h"
#include "tests/support/acl_text.h"
#include "wavefile/background_saver.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/journal/journal_proof.h"
#include "wavefile/journal/save_journal.h"

namespace {

namespace fs = std::filesystem;
using WaveTest::HiddenFiles;
using RiffWave::CRiffWaveModel;
using RiffWave::JournalRecovery;
using VadTest::Chunk;

// A recording with many marks and labels, so that an in-place save writes
// several slots and a filler.
std::string MarkedRecording(std::size_t sampleBytes, int marks, char sample = '\x11') {
  std::vector<VadTest::CuePointSpec> points;
  std::string labels;
  for (int i = 1; i <= marks; ++i) {
    points.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 10)});
    labels += Chunk("labl", VadTest::LabelBody(static_cast<std::uint32_t>(i), "label " + std::to_string(i)));
  }
  return VadTest::Riff(Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) +
                       Chunk("data", std::string(sampleBytes, sample)) + Chunk("cue ", VadTest::CueBody(points)) +
                       Chunk("voza", VadTest::VozaBody("2024/05/06", "07:08:09", "take")) +
                       VadTest::List("adtl", labels));
}

// The edit of the saves below: one label changed, one mark added.
void Edit(CRiffWaveModel& model) {
  if (!model.adtl.labels.empty()) model.adtl.labels.front().text = "a changed label that is longer";
  RiffWave::CCuePoint point;
  point.present = true;
  point.id = 100000;
  point.dwSampleOffset = 5;
  model.cue.AddCuePoint(point);
}

// A journal of the current layout, written by hand: its head names `name`,
// the identity of the file at `identityOf` and, unless `samples` is given,
// the samples that file holds; then the runs, the hash and the tail.
std::string HandMadeJournal(const std::string& name, const std::string& identityOf, std::uint64_t oldLength,
                            std::uint64_t newLength, const std::vector<std::pair<std::uint64_t, std::string>>& runs,
                            const std::vector<std::string>& before,
                            std::optional<RiffWave::CSamplesRecord> samples = std::nullopt) {
  struct stat info {};
  ::stat(identityOf.c_str(), &info);
  if (!samples) {
    const std::string file = VadTest::ReadFile(identityOf);
    const RiffWave::ReadView read = [&file](std::int64_t offset, std::size_t count, std::string& out) {
      if (offset < 0 || offset + static_cast<std::int64_t>(count) > static_cast<std::int64_t>(file.size())) return false;
      out = file.substr(static_cast<std::size_t>(offset), count);
      return true;
    };
    samples.emplace();
    EXPECT_TRUE(RiffWave::FindSamples(read, static_cast<std::int64_t>(file.size()), *samples));
    samples->fingerprint = RiffWave::FingerprintSamples(read, samples->start, samples->size);
  }
  std::string body = "VADJRNL3";
  const auto put64 = [&body](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>(value >> (8 * i)));
  };
  put64(0);  // the length, filled in below
  put64(name.size());
  body += name;
  for (const std::uint64_t value : {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                    oldLength, newLength, std::uint64_t{0}, std::uint64_t{0},
                                    static_cast<std::uint64_t>(samples->start),
                                    static_cast<std::uint64_t>(samples->size), samples->fingerprint,
                                    static_cast<std::uint64_t>(runs.size())}) {
    put64(value);
  }
  std::uint64_t beforeHash = WideUse::kFnv1aOffset;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    put64(runs[i].first);
    put64(runs[i].second.size());
    beforeHash = WideUse::Fnv1a(before[i], beforeHash);
  }
  put64(beforeHash);
  put64(WideUse::Fnv1a(body));
  for (std::size_t i = 0; i < runs.size(); ++i) body += before[i] + runs[i].second;
  const std::uint64_t length = body.size() + 16;
  for (int i = 0; i < 8; ++i) body[8 + i] = static_cast<char>(length >> (8 * i));
  // The length is part of the head: its hash is taken again.
  const std::size_t headEnd = 8 + 8 + 8 + name.size() + 80 + 16 * runs.size() + 16;
  const std::uint64_t headHash = WideUse::Fnv1a(std::string_view(body).substr(0, headEnd - 8));
  for (int i = 0; i < 8; ++i) body[headEnd - 8 + static_cast<std::size_t>(i)] = static_cast<char>(headHash >> (8 * i));
  std::string journal = body;
  std::uint64_t hash = WideUse::kFnv1aOffset;
  for (const auto& run : runs) hash = WideUse::Fnv1a(run.second, hash);
  for (int i = 0; i < 8; ++i) journal.push_back(static_cast<char>(hash >> (8 * i)));
  return journal + "VADJEND3";
}

// A journal of the current layout whose head says what a crafted file may
// say: `fields` are the ten after the name (device, inode, old and new
// length, old time, the save's time, samples' start, size and fingerprint,
// run count), `table` the places of its runs; `body` follows the head, and
// the head's length field is the whole file's, its hash valid.
std::string CraftedJournal(const std::vector<std::uint64_t>& fields,
                           const std::vector<std::pair<std::uint64_t, std::uint64_t>>& table, std::size_t body) {
  std::string head = "VADJRNL3";
  const auto put64 = [&head](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) head.push_back(static_cast<char>(value >> (8 * i)));
  };
  put64(0);
  put64(8);
  head += "take.wav";
  for (const std::uint64_t value : fields) put64(value);
  for (const auto& [offset, length] : table) {
    put64(offset);
    put64(length);
  }
  put64(0);
  const std::uint64_t length = head.size() + 8 + body;
  for (int i = 0; i < 8; ++i) head[8 + i] = static_cast<char>(length >> (8 * i));
  put64(WideUse::Fnv1a(head));
  return head + std::string(body, 'j');
}

// The notice among `told` and the ones it carries that gives `reason`; null
// when none does.
const RiffWave::CJournalNotice* FindTold(const RiffWave::CJournalNotice& told, RiffWave::JournalReason reason) {
  if (told.reason == reason) return &told;
  for (const RiffWave::CJournalNotice& other : told.more) {
    if (const RiffWave::CJournalNotice* found = FindTold(other, reason)) return found;
  }
  return nullptr;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The descriptors this process has open.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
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

  // Saves `Edit` of the file as it is now to `path` (in place when it is the
  // target) and answers how it failed; nothing when it did not.
  std::optional<CBackgroundSaver::CFailure> TrySave(const std::string& path) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    Edit(model);
    CBackgroundSaver saver;
    EXPECT_TRUE(saver.Start(path, model, path == target_));
    EXPECT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
    if (!saver.HasFailed()) return std::nullopt;
    return saver.GetFailure();
  }

  // Saves `Edit` of the file at `path` in place, as the editor saves its
  // own file, and answers how it failed; nothing when it did not.
  std::optional<CBackgroundSaver::CFailure> SaveInPlace(const std::string& path) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    Edit(model);
    CBackgroundSaver saver;
    EXPECT_TRUE(saver.Start(path, model, true, WideUse::ThreadPriority::Idle, false, true));
    EXPECT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
    if (!saver.HasFailed()) return std::nullopt;
    return saver.GetFailure();
  }

  // The file's modification time, in ns.
  std::int64_t ModifiedNs(const std::string& path) const {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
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

  // The journals set aside in the folder, for good and to wait.
  std::vector<std::string> SetAside() const {
    std::vector<std::string> found;
    for (const std::string& name : HiddenFiles(folder_.Path()))
      if (name.find(".vadjournal.aside") != std::string::npos || name.find(".vadjournal.waiting") != std::string::npos)
        found.push_back(name);
    return found;
  }

  // Runs `body` in a child process as uid 65534, a writer of the folder
  // (made writable by all) who owns nothing in it: "" when the body
  // answered "" and the child ended cleanly, else what went wrong.
  std::string AsAnotherWriter(const std::function<std::string()>& body) {
    EXPECT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
    EXPECT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0755), 0);
    int status = -1;
    const std::string report = VadTest::RunInChild(
        [&body]() -> std::string {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "setuid";
          return body();
        },
        status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with " + std::to_string(status) + report;
    return report;
  }

  // SaveInPlace, and what the save told of the journals beside the file.
  std::optional<CBackgroundSaver::CFailure> SaveInPlace(const std::string& path, RiffWave::CJournalNotice& told) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    Edit(model);
    CBackgroundSaver saver;
    EXPECT_TRUE(saver.Start(path, model, true, WideUse::ThreadPriority::Idle, false, true));
    EXPECT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
    told = saver.GetJournalNotice();
    if (!saver.HasFailed()) return std::nullopt;
    return saver.GetFailure();
  }

  // Runs `body` in a child process as the user and group `uid`, with no
  // other groups: "" when the body answered "" and the child ended
  // cleanly, else what went wrong.
  static std::string AsUser(unsigned uid, const std::function<std::string()>& body) {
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

// The journal's checksums are FNV-1a, the zeros of the fillers included,
// as any reader of the layout computes them: of its head before the head's
// hash, of the old bytes of the runs (in the head), and of their new bytes
// (before the tail).
TEST_F(SaveJournalTest, TheChecksumsAreFnv1aOfTheHeadTheOldBytesAndTheNewBytes) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
  Edit(model);
  const std::vector<WideUse::CByteRun> runs =
      WaveTest::CutInPlaceSaveShort(target_, model, [](std::int64_t) { return false; });
  const bool zeros = std::any_of(runs.begin(), runs.end(), [](const WideUse::CByteRun& run) {
    return run.bytes.find(std::string(200, '\0')) != std::string::npos;
  });
  EXPECT_TRUE(zeros) << "no filler to hash";
  const std::string journal = VadTest::ReadFile(journal_);
  const std::size_t name = WideUse::GetLe(journal, 16, 8);
  ASSERT_EQ(WideUse::GetLe(journal, 24 + name + 72, 8), runs.size());
  const std::size_t head = 24 + name + 80 + 16 * runs.size() + 16;
  ASSERT_GT(journal.size(), head + 16);
  EXPECT_EQ(WideUse::GetLe(journal, head - 8, 8), WideUse::Fnv1a(std::string_view(journal).substr(0, head - 8)));
  std::uint64_t before = WideUse::kFnv1aOffset, after = WideUse::kFnv1aOffset;
  std::size_t at = head;
  for (const WideUse::CByteRun& run : runs) {
    const std::size_t kept = std::min(run.bytes.size(), old.size() - std::min<std::size_t>(old.size(), run.offset));
    EXPECT_EQ(journal.substr(at, kept), old.substr(static_cast<std::size_t>(run.offset), kept));
    before = WideUse::Fnv1a(std::string_view(journal).substr(at, kept), before);
    at += kept;
    EXPECT_EQ(journal.substr(at, run.bytes.size()), run.bytes);
    after = WideUse::Fnv1a(run.bytes, after);
    at += run.bytes.size();
  }
  EXPECT_EQ(WideUse::GetLe(journal, head - 16, 8), before);
  EXPECT_EQ(WideUse::GetLe(journal, at, 8), after);
  EXPECT_EQ(journal.substr(at + 8), "VADJEND3");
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
// reached the disk). The next recovery gives the old file back, length
// included, unless the file holds every byte of the save: a save that
// finished writing is kept.
TEST_F(SaveJournalTest, AJournalRollsBackASaveCutShortAndKeepsOneWrittenWhole) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting();
  ASSERT_TRUE(fs::exists(journal_));
  const std::string whole = VadTest::ReadFile(target_);
  ASSERT_NE(whole, old);
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSaveKept);
  EXPECT_EQ(notice.left, RiffWave::JournalLeft::kGone);
  EXPECT_EQ(VadTest::ReadFile(target_), whole);
  EXPECT_FALSE(fs::exists(journal_));
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);

  std::mt19937 random(7);
  int kinds[3] = {};
  for (int round = 0; round < 20; ++round) {
    VadTest::WriteFile(target_, old);
    const int share = round % 4;  // none, some, most or all of the bytes
    CrashAfterWriting([&](std::int64_t) { return static_cast<int>(random() % 3) < share; });
    const std::string left = VadTest::ReadFile(target_);
    const JournalRecovery expected = left == old     ? JournalRecovery::kDiscarded
                                     : left == whole ? JournalRecovery::kSaveKept
                                                     : JournalRecovery::kRolledBack;
    ++kinds[expected == JournalRecovery::kDiscarded ? 0 : expected == JournalRecovery::kSaveKept ? 1 : 2];
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), expected) << round;
    EXPECT_EQ(VadTest::ReadFile(target_), expected == JournalRecovery::kSaveKept ? whole : old) << round;
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{}) << round;
  }
  // Every outcome was met.
  EXPECT_GT(kinds[0], 0);
  EXPECT_GT(kinds[1], 0);
  EXPECT_GT(kinds[2], 0);
}

// A save finished writing, and its journal was taken away meanwhile: a
// copy made while the save ran (a folder sync, a backup), or a link kept
// while making the journal void failed. Put back at the journal's name
// after the save ended, it never undoes that save: the file, holding it
// whole, keeps it, and the journal is settled as done, told once.
TEST_F(SaveJournalTest, ACopyOrLinkOfAJournalPutBackAfterItsSaveEndedUndoesNothing) {
  const std::string old = MarkedRecording(4000, 20);
  const std::string kept = Path("kept-journal");
  const struct {
    const char* name;
    bool link;  // a hard link, and making the journal void fails; else a copy
  } cases[] = {{"a copy taken while the save ran", false}, {"a link, the journal not made void", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    {
      WaveTest::ScopedJournalFault fault([&](RiffWave::JournalStep step) {
        // The save has written and synced the file; its journal is about to go.
        if (step == RiffWave::JournalStep::kRemove && !fs::exists(kept)) {
          if (c.link) {
            fs::create_hard_link(journal_, kept);
          } else {
            fs::copy_file(journal_, kept);
          }
        }
        return c.link && step == RiffWave::JournalStep::kVoid ? EIO : 0;
      });
      EXPECT_EQ(SaveInPlace(target_), std::nullopt);
    }
    const std::string saved = VadTest::ReadFile(target_);
    ASSERT_NE(saved, old);
    ASSERT_FALSE(fs::exists(journal_));
    fs::rename(kept, journal_);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSaveKept);
    EXPECT_EQ(VadTest::ReadFile(target_), saved);
    EXPECT_FALSE(fs::exists(journal_));
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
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

// A journal a device dropped the last writes of (it acknowledged a flush it
// never made), found beside the file. It is removed only when the file is
// provably the one its head recorded before the save began: its samples,
// its length and the hash of its bytes where the save writes. Beside the
// file the save left, or one its head cannot be read to prove, it is set
// aside and told, never deleted: it may be the only copy of the old marks.
// A whole journal whose checksum fails is not used either, but set aside.
TEST_F(SaveJournalTest, ATornJournalGoesOnlyWhenTheFileIsProvablyTheOneBeforeTheSave) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting();
  const std::string complete = VadTest::ReadFile(journal_);
  const std::string saved = VadTest::ReadFile(target_);
  ASSERT_NE(saved, old);
  const std::size_t size = complete.size();
  // The head: the fields, the runs' places and the two hashes.
  const std::size_t name = WideUse::GetLe(complete, 16, 8);
  const std::size_t runs = WideUse::GetLe(complete, 24 + name + 72, 8);
  const std::size_t head = 24 + name + 80 + 16 * runs + 16;
  ASSERT_LT(head + 64, size);
  std::string headGarbled = complete.substr(0, head + 40);
  headGarbled[head - 20] ^= 1;
  const struct {
    const char* name;
    std::string journal;
    JournalRecovery recovery;  // beside the old file; beside the saved one it is always set aside
  } cases[] = {
      {"empty", "", JournalRecovery::kSetAside},
      {"magic cut", complete.substr(0, 5), JournalRecovery::kSetAside},
      {"three bytes", "VAD", JournalRecovery::kSetAside},
      {"fields cut", complete.substr(0, 40), JournalRecovery::kSetAside},
      {"head cut", complete.substr(0, head - 1), JournalRecovery::kSetAside},
      {"head whole", complete.substr(0, head), JournalRecovery::kDiscarded},
      {"head garbled", headGarbled, JournalRecovery::kSetAside},
      {"last page dropped", complete.substr(0, size > 4096 ? size - size % 4096 : size / 2),
       JournalRecovery::kDiscarded},
      {"last byte dropped", complete.substr(0, size - 1), JournalRecovery::kDiscarded},
      {"hash garbled", complete.substr(0, size - 12) + "XXXX" + complete.substr(size - 8), JournalRecovery::kSetAside},
      {"a saved byte garbled", complete.substr(0, size / 2) + "?" + complete.substr(size / 2 + 1),
       JournalRecovery::kSetAside},
      {"a byte too many", complete + "!", JournalRecovery::kSetAside},
  };
  for (const auto& c : cases) {
    for (const bool oldFile : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (oldFile ? ", old file" : ", saved file"));
      // The old file: the save never wrote it; the saved one: it wrote it all.
      const std::string& file = oldFile ? old : saved;
      VadTest::WriteFile(target_, file);
      VadTest::WriteFile(journal_, c.journal);
      RiffWave::CJournalNotice notice;
      const JournalRecovery expected = oldFile ? c.recovery : JournalRecovery::kSetAside;
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), expected);
      EXPECT_EQ(VadTest::ReadFile(target_), file);
      EXPECT_FALSE(fs::exists(journal_));
      EXPECT_EQ(notice.Any(), expected == JournalRecovery::kSetAside);
      ASSERT_EQ(SetAside().size(), expected == JournalRecovery::kSetAside ? 1u : 0u);
      // What was set aside keeps every byte.
      for (const std::string& name : SetAside()) {
        EXPECT_EQ(VadTest::ReadFile(Path(name)), c.journal);
        fs::remove(Path(name));
      }
    }
  }
  // The complete journal over the file its save wrote whole keeps that save.
  VadTest::WriteFile(target_, saved);
  VadTest::WriteFile(journal_, complete);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kSaveKept);
  EXPECT_EQ(VadTest::ReadFile(target_), saved);
  EXPECT_FALSE(fs::exists(journal_));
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
  // Another recording under the name: the journal waits for its own.
  // Its samples, unproven: set aside for good.
  const struct {
    const char* name;
    std::string file;
    JournalRecovery recovery;
    bool waits;
  } cases[] = {
      {"another recording", MarkedRecording(2000, 3), JournalRecovery::kSetAside, true},
      {"a longer recording", MarkedRecording(160000, 20), JournalRecovery::kSetAside, true},
      {"an older backup of the same length", relabelled, JournalRecovery::kSetAside, false},
      {"the saved file with a byte neither old nor new", oneByteOff, JournalRecovery::kSetAside, false},
      {"the old file with bytes appended", old + std::string(saved.size() - old.size(), '\x7f'),
       JournalRecovery::kSetAside, false},
      {"the old file itself", old, JournalRecovery::kDiscarded, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, c.file);
    VadTest::WriteFile(journal_, journal);
    RiffWave::CJournalNotice aside;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &aside), c.recovery);
    EXPECT_EQ(VadTest::ReadFile(target_), c.file);
    EXPECT_FALSE(fs::exists(journal_));
    if (c.recovery == JournalRecovery::kSetAside) {
      EXPECT_EQ(aside.target, target_);
      EXPECT_EQ(aside.journal, journal_);
      EXPECT_EQ(aside.Waits(), c.waits);
      EXPECT_NE(aside.saves, RiffWave::JournalSaves::kRefuses);
      ASSERT_EQ(SetAside().size(), 1u);
      EXPECT_EQ(aside.movedTo, Path(SetAside().front()));
      EXPECT_EQ(VadTest::ReadFile(aside.movedTo), journal) << "the journal was changed";
      fs::remove(aside.movedTo);
    }
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

// A journal of a layout that carried no proof of the samples is never
// applied nor removed, whole or torn: set aside and told.
TEST_F(SaveJournalTest, AnOldJournalWithoutProofIsNotApplied) {
  const std::string old = MarkedRecording(4000, 5);
  VadTest::WriteFile(target_, old);
  for (const char* magic : {"VADJRNL1", "VADJRNL2"}) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::string(magic) + (whole ? " whole" : " torn"));
      std::string layout = magic;
      layout += std::string(40, '\0') + "take.wav" + std::string(40, '\0');
      VadTest::WriteFile(journal_, whole ? layout + "VADJEND" + magic[7] : layout);
      RiffWave::CJournalNotice notice;
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSetAside);
      EXPECT_EQ(notice.reason, RiffWave::JournalReason::kOldLayout);
      EXPECT_EQ(VadTest::ReadFile(target_), old);
      ASSERT_EQ(SetAside().size(), 1u);
      for (const std::string& name : SetAside()) fs::remove(Path(name));
    }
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
  // A head that claims to be this file's journal, of that length.
  std::string header = "VADJRNL3";
  const auto put64 = [&header](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) header.push_back(static_cast<char>(value >> (8 * i)));
  };
  put64(kLarge);
  put64(8);
  header += "take.wav";
  put64(info.st_dev);
  put64(info.st_ino);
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
       JournalRecovery::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(c.path, c.head);
    fs::resize_file(c.path, kLarge);
    const std::int64_t before = VadTest::ReadBytes();
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), c.recovery);
    EXPECT_LT(VadTest::ReadBytes() - before, std::int64_t{1} << 20);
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

  // The target was replaced by another file since, one whose bytes the
  // save did not write: the journal is set aside without touching it.
  std::string other = saved;
  other.replace(other.rfind("label 5"), 7, "LABEL 5");
  VadTest::WriteFile(Path("replacement"), other);
  fs::rename(Path("replacement"), target_);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kSetAside);
  EXPECT_EQ(VadTest::ReadFile(target_), other);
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

// A journal is judged by the file at its own name, which may be the file
// opened under another of its names (a hard link); another file opened in
// the folder never uses it up, sets it aside or removes it, whatever inode
// number it has, but is told when it is what that save left cut short. Only
// when no file at the journal's name holds its samples (the torn file was
// moved) may a file take it, and only one provably torn by that very save.
// A save over another file is refused only when the journal could take
// what it wrote.
TEST_F(SaveJournalTest, AJournalIsJudgedByTheFileAtItsOwnName) {
  const std::string old = MarkedRecording(4000, 20);
  const std::string other = Path("other.wav");
  const std::string anotherTake = MarkedRecording(4000, 20, '\x22');
  const auto half = [](std::int64_t at) { return at % 2 == 0; };
  enum class Reach { kMoved, kLinked, kCopied, kOldCopy, kAnotherTake };
  const struct {
    const char* name;
    Reach reach;
    bool wholeSave;          // every byte of the save reached the file
    JournalRecovery atOther;  // opening other.wav
    const char* otherHolds;  // "old", "torn", "take"
    // A save of `Edit` over other.wav is refused: what it writes is what
    // the journal's save left (the same edit of the same file), which the
    // journal could take.
    bool savesRefused;
  } cases[] = {
      {"moved away, cut short", Reach::kMoved, false, JournalRecovery::kRolledBack, "old", false},
      {"moved away, every byte written", Reach::kMoved, true, JournalRecovery::kNone, "torn", false},
      {"a second hard link", Reach::kLinked, false, JournalRecovery::kRolledBack, "old", false},
      {"a copy of the torn file", Reach::kCopied, false, JournalRecovery::kKept, "torn", false},
      // What a save over it writes is that save whole, which no journal undoes.
      {"a copy from before the save", Reach::kOldCopy, false, JournalRecovery::kNone, "old", false},
      {"another take", Reach::kAnotherTake, false, JournalRecovery::kNone, "take", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    if (c.reach == Reach::kOldCopy) fs::copy_file(target_, other);
    if (c.reach == Reach::kAnotherTake) VadTest::WriteFile(other, anotherTake);
    c.wholeSave ? CrashAfterWriting() : CrashAfterWriting(half);
    const std::string torn = VadTest::ReadFile(target_);
    ASSERT_NE(torn, old);
    const std::string journal = VadTest::ReadFile(journal_);
    switch (c.reach) {
      case Reach::kMoved: fs::rename(target_, other); break;
      case Reach::kLinked: fs::create_hard_link(target_, other); break;
      case Reach::kCopied: fs::copy_file(target_, other); break;
      default: break;
    }
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(other, &notice), c.atOther);
    const std::string holds = c.otherHolds;
    EXPECT_EQ(VadTest::ReadFile(other), holds == "old" ? old : holds == "torn" ? torn : anotherTake);
    // Told that its marks may be those of the cut save.
    EXPECT_EQ(notice.reason == RiffWave::JournalReason::kCutSaveOfAnotherFile, c.reach == Reach::kCopied);
    if (c.atOther == JournalRecovery::kRolledBack) {
      EXPECT_EQ(notice.journal, journal_);
      EXPECT_FALSE(fs::exists(journal_)) << "taken once";
    } else {
      EXPECT_EQ(VadTest::ReadFile(journal_), journal) << "left alone";
      EXPECT_EQ(SetAside(), std::vector<std::string>{});
    }
    const std::string before = VadTest::ReadFile(other);
    const std::optional<CBackgroundSaver::CFailure> failure = SaveInPlace(other);
    EXPECT_EQ(failure.has_value(), c.savesRefused);
    if (c.savesRefused && failure) {
      EXPECT_TRUE(failure->journalInTheWay);
      EXPECT_EQ(failure->journal, journal_);
      EXPECT_EQ(VadTest::ReadFile(other), before);
      EXPECT_EQ(VadTest::ReadFile(journal_), journal);
    }
    if (c.reach != Reach::kMoved && c.reach != Reach::kLinked) {
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
      EXPECT_EQ(VadTest::ReadFile(target_), old);
      // Settled by its own file: nothing stands in the way any more.
      EXPECT_EQ(SaveInPlace(other), std::nullopt);
    }
    for (const std::string& name : HiddenFiles(folder_.Path())) fs::remove(Path(name));
    fs::remove(other);
    fs::remove(target_);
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

// A save cut short, and then the file given another inode (or device)
// number: a card mounted again, or the torn file copied and moved back
// over its name. Its samples, length and bytes prove it is what that save
// left, and it is rolled back however few bytes the save changed; the old
// file itself just loses the journal. One whose bytes the save did not
// write proves nothing: its journal is set aside. The journal of another
// name is still found only by the identity it records.
TEST_F(SaveJournalTest, AJournalIsRolledBackWhateverNumberTheFileHasNow) {
  const std::string old = MarkedRecording(4000, 20);
  const auto renumber = [this] {
    // cp -p take.wav x && mv x take.wav
    fs::copy_file(target_, Path("x"), fs::copy_options::overwrite_existing);
    fs::rename(Path("x"), target_);
  };
  std::mt19937 random(3);
  for (int share = 0; share < 4; ++share) {
    SCOPED_TRACE(share);
    VadTest::WriteFile(target_, old);
    CrashAfterWriting([&](std::int64_t) { return static_cast<int>(random() % 3) < share; });
    const std::string torn = VadTest::ReadFile(target_);
    struct stat was {};
    ::stat(target_.c_str(), &was);
    renumber();
    struct stat now {};
    ::stat(target_.c_str(), &now);
    ASSERT_NE(was.st_ino, now.st_ino);
    ASSERT_EQ(VadTest::ReadFile(target_), torn);
    // Every byte written (share 3) is a save that finished: kept.
    const JournalRecovery expected = share == 0   ? JournalRecovery::kDiscarded
                                     : share == 3 ? JournalRecovery::kSaveKept
                                                  : JournalRecovery::kRolledBack;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), expected);
    EXPECT_EQ(VadTest::ReadFile(target_), expected == JournalRecovery::kSaveKept ? torn : old);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }

  // A save that changes two bytes, cut short after the first: the samples
  // prove the file whatever inode it has.
  VadTest::WriteFile(target_, old);
  const std::size_t at = old.find("label 7");
  {
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open(target_, "r+"));
    RiffWave::CSaveJournal journal(target_, stream, {{static_cast<std::int64_t>(at), "LA"}});
  }
  std::string changed = old;
  changed.replace(at, 1, "L");
  const std::string small = VadTest::ReadFile(journal_);
  for (const bool sameFile : {true, false}) {
    SCOPED_TRACE(sameFile ? "same inode" : "another inode");
    VadTest::WriteFile(target_, changed);
    if (!sameFile) renumber();
    VadTest::WriteFile(journal_, small);
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
    EXPECT_EQ(VadTest::ReadFile(target_), old);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }

  // Another recording put under the name, of a length in range: set aside.
  VadTest::WriteFile(target_, old);
  CrashAfterWriting();
  std::string another = VadTest::ReadFile(target_);
  another.replace(another.rfind("label 9"), 7, "label X");
  VadTest::WriteFile(Path("x"), another);
  fs::rename(Path("x"), target_);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kSetAside);
  EXPECT_EQ(VadTest::ReadFile(target_), another);
  for (const std::string& name : SetAside()) fs::remove(Path(name));

  // The torn file copied under another name: the journal is not its own.
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  const std::string torn = VadTest::ReadFile(target_);
  fs::copy_file(target_, Path("copy.wav"));
  // Told that it is what that save left cut short, and left as it is.
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(Path("copy.wav")), JournalRecovery::kKept);
  EXPECT_EQ(VadTest::ReadFile(Path("copy.wav")), torn);
  EXPECT_TRUE(fs::exists(journal_));
  fs::remove(Path("copy.wav"));
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
}

// Two takes of one length, labelled alike: take1's save is cut short, and
// take2, saved whole, is then copied or moved to take1's name. take1.wav
// holds take2's samples, and take1's journal is not applied to them, nor
// removed: it is set aside and told (the samples are another recording's),
// and take2's marks stay. Where the torn take1 was only renamed and a new
// recording with the same chunks made under its name, the journal is set
// aside by the new one and still rolls the renamed take back when that is
// opened.
TEST_F(SaveJournalTest, AJournalIsNeverAppliedToAnotherRecordingsSamples) {
  const std::string take1 = MarkedRecording(4000, 20, '\x11');
  const std::string take2 = MarkedRecording(4000, 20, '\x22');
  const std::string other = Path("take2.wav");
  const auto copyPreserving = [&] {
    fs::copy_file(other, Path("x"), fs::copy_options::overwrite_existing);
    fs::rename(Path("x"), target_);
  };
  const struct {
    const char* name;
    std::function<void()> put;
  } cases[] = {
      {"cp", [&] { fs::copy_file(other, target_, fs::copy_options::overwrite_existing); }},
      {"cp -p", copyPreserving},
      {"mv", [&] { fs::rename(other, target_); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, take1);
    CrashAfterWriting();
    VadTest::WriteFile(other, take2);
    {
      CRiffWaveModel model = RiffWave::ReadRiffWave(other);
      Edit(model);
      CBackgroundSaver saver;
      ASSERT_TRUE(saver.Start(other, model, true));
      ASSERT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
      ASSERT_FALSE(saver.HasFailed());
    }
    const std::string saved2 = VadTest::ReadFile(other);
    c.put();
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSetAside);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kOtherSamples);
    EXPECT_EQ(VadTest::ReadFile(target_), saved2);
    ASSERT_EQ(SetAside().size(), 1u);
    fs::remove(Path(SetAside().front()));
    fs::remove(other);
  }

  // Renamed away, and a recording with the same chunks made under its name:
  // the journal waits for the file that holds its samples. Files that are
  // not provably torn by that save (the old take, the saved take, the
  // lookalike saved again) leave it waiting; the torn take, once moved,
  // takes it once.
  VadTest::WriteFile(target_, take1);
  const std::string copyOfOld = Path("backup.wav");
  fs::copy_file(target_, copyOfOld);
  CrashAfterWriting([](std::int64_t at) { return at % 3 != 0; });
  const std::string moved = Path("renamed.wav");
  fs::rename(target_, moved);
  const std::string copyOfTorn = Path("copy.wav");
  fs::copy_file(moved, copyOfTorn);
  std::string lookalike = VadTest::ReadFile(moved);
  const std::size_t data = lookalike.find("data") + 8;
  lookalike.replace(data, 4000, std::string(4000, '\x33'));
  VadTest::WriteFile(target_, lookalike);
  RiffWave::CJournalNotice waiting;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &waiting), JournalRecovery::kSetAside);
  EXPECT_TRUE(waiting.Waits());
  EXPECT_EQ(VadTest::ReadFile(target_), lookalike);
  SaveAndWait([this] {
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    Edit(model);
    return model;
  }(), true);
  const std::string lookalikeSaved = VadTest::ReadFile(target_);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(copyOfOld), JournalRecovery::kNone);
  EXPECT_EQ(VadTest::ReadFile(copyOfOld), take1);
  EXPECT_EQ(VadTest::ReadFile(target_), lookalikeSaved);
  ASSERT_TRUE(fs::exists(waiting.movedTo));
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(moved, &notice), JournalRecovery::kRolledBack);
  EXPECT_EQ(VadTest::ReadFile(moved), take1);
  EXPECT_GT(notice.savedAtNs, 0);
  EXPECT_FALSE(fs::exists(waiting.movedTo));
  const std::string torn = VadTest::ReadFile(copyOfTorn);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(copyOfTorn), JournalRecovery::kNone);
  EXPECT_EQ(VadTest::ReadFile(copyOfTorn), torn);
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

// Journals that name the recording, with its identity, its samples and a
// valid hash, whose rollback would cut off, resize or change samples, or
// drop what lies beyond the old length without a run there, or whose file
// is now shorter than its samples' end: never applied, set aside and told,
// the recording left as it is, no byte invented.
TEST_F(SaveJournalTest, AJournalThatWouldCutTheRecordingIsNotApplied) {
  const std::string recording = MarkedRecording(4000, 5);
  const std::uint64_t length = recording.size();
  const std::size_t dataAt = recording.find("data");
  const std::uint64_t samplesEnd = dataAt + 8 + 4000;
  std::string emptyData = recording.substr(dataAt, 8);
  for (int i = 4; i < 8; ++i) emptyData[static_cast<std::size_t>(i)] = '\0';
  const struct {
    const char* name;
    std::uint64_t oldLength;
    std::vector<std::pair<std::uint64_t, std::string>> runs;
    std::vector<std::string> before;
  } cases[] = {
      {"no runs, old length 0", 0, {}, {}},
      {"no runs, old length 12", 12, {}, {}},
      {"no runs, old length 44", 44, {}, {}},
      {"no runs, old length at the end of the samples", samplesEnd, {}, {}},
      {"the data header made empty, old length 44", dataAt + 8,
       {{dataAt, recording.substr(dataAt, 8)}, {dataAt + 8, recording.substr(dataAt + 8)}}, {emptyData, ""}},
      {"a run inside the samples", length, {{dataAt + 100, std::string(4, '\x11')}}, {std::string(4, '\x22')}},
      {"the data chunk's size made smaller", length, {{dataAt + 4, recording.substr(dataAt + 4, 4)}},
       {std::string("\x10\0\0\0", 4)}},
      {"the data chunk's size made 0", length, {{dataAt + 4, recording.substr(dataAt + 4, 4)}},
       {std::string(4, '\0')}},
      {"the file cut into its samples", length, {{length - 10, recording.substr(length - 10)}},
       {std::string(10, 'z')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, recording);
    const std::string journal = HandMadeJournal("take.wav", target_, c.oldLength, length, c.runs, c.before);
    const bool cut = std::string(c.name) == "the file cut into its samples";
    const std::string file = cut ? recording.substr(0, samplesEnd - 100) : recording;
    VadTest::WriteFile(target_, file);
    VadTest::WriteFile(journal_, journal);
    RiffWave::CJournalNotice aside;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &aside), JournalRecovery::kSetAside);
    // Only the chunks after the samples would go without a run there.
    EXPECT_EQ(aside.reason, c.oldLength == samplesEnd ? RiffWave::JournalReason::kNotWhatSaveLeft
                                                      : RiffWave::JournalReason::kMovesSamples);
    EXPECT_EQ(VadTest::ReadFile(target_), file);
    ASSERT_EQ(SetAside().size(), 1u);
    EXPECT_EQ(VadTest::ReadFile(aside.movedTo), journal);
    fs::remove(aside.movedTo);
  }
}

// A candidate with a valid header that claims the length of a large file
// is judged by what a save of this recording could journal: its chunks
// other than the samples, twice over and a little more. Its body is never
// read, however long the recording is.
TEST_F(SaveJournalTest, ALongCandidateOfALongRecordingIsNotRead) {
  constexpr std::int64_t kSamples = std::int64_t{256} << 20;
  // A sparse recording of 256 MB of samples, with its marks after them.
  const std::string small = MarkedRecording(2, 5);
  const std::size_t dataAt = small.find("data");
  std::string head = small.substr(0, dataAt + 8);
  for (int i = 0; i < 4; ++i) head[dataAt + 4 + i] = static_cast<char>(kSamples >> (8 * i));
  const std::string tail = small.substr(dataAt + 8 + 2);
  const std::int64_t length = static_cast<std::int64_t>(head.size()) + kSamples + static_cast<std::int64_t>(tail.size());
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((length - 8) >> (8 * i));
  {
    std::ofstream out(target_, std::ios::binary);
    out << head;
    out.seekp(static_cast<std::streamoff>(head.size()) + kSamples);
    out << tail;
  }
  ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(target_)), length);
  ASSERT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 5);
  std::string journal = HandMadeJournal("take.wav", target_, length, length, {}, {});
  const std::int64_t declared = kSamples;
  for (int i = 0; i < 8; ++i) journal[8 + i] = static_cast<char>(declared >> (8 * i));
  VadTest::WriteFile(journal_, journal.substr(0, journal.size() - 16));
  fs::resize_file(journal_, static_cast<std::uintmax_t>(declared));
  const std::int64_t before = VadTest::ReadBytes();
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kSetAside);
  EXPECT_LT(VadTest::ReadBytes() - before, std::int64_t{1} << 20);
  for (const std::string& name : SetAside()) fs::remove(Path(name));
}

// A journal the file shows untouched is removed only once the file is on
// the device: a rollback cut short before its sync leaves the old bytes in
// the cache alone. When the file cannot be synced, the journal stays and
// the caller is told.
TEST_F(SaveJournalTest, AnUntouchedJournalGoesOnlyOnceTheFileIsSynced) {
  const std::string old = MarkedRecording(4000, 5);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t) { return false; });
  ASSERT_EQ(VadTest::ReadFile(target_), old);
  int status = 0;
  const std::string text = VadTest::RunInChild(
      [this]() -> std::string {
        // Every sync fails from here on, as on a device that went away.
        if (!VadTest::FailSyscalls({__NR_fsync}, EIO)) ::_exit(77);
        RiffWave::CJournalNotice kept;
        const JournalRecovery recovery = RiffWave::RecoverInterruptedSave(target_, &kept);
        return std::to_string(static_cast<int>(recovery)) + " " + std::to_string(fs::exists(journal_)) + " " +
               std::to_string(kept.movedTo.empty()) + " " + std::to_string(kept.journal == journal_) + " " +
               std::to_string(kept.reason == RiffWave::JournalReason::kNotCommitted) + " " +
               std::to_string(kept.error == EIO);
      },
      status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "syncs cannot be made to fail here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, std::to_string(static_cast<int>(JournalRecovery::kKept)) + " 1 1 1 1 1");
  EXPECT_EQ(VadTest::ReadFile(target_), old);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded);
  EXPECT_FALSE(fs::exists(journal_));
}

// Where the system refuses to rename without replacing (EINVAL: exFAT or
// NTFS through FUSE, NFS), a journal is still set aside, by a hard link
// and an unlink, or where links are refused too, by a copy made
// exclusively; never over a file already there, and every byte kept.
TEST_F(SaveJournalTest, AJournalIsSetAsideWhereRenamingWithoutReplacingIsRefused) {
  const struct {
    bool links;
    int marks;  // enough for a journal longer than a piece of the copy
  } cases[] = {{true, 5}, {false, 5}, {false, 12000}};
  for (const auto& c : cases) {
    const bool links = c.links;
    SCOPED_TRACE(std::string(links ? "hard links" : "no hard links") + ", marks " + std::to_string(c.marks));
    const std::string old = MarkedRecording(4000, c.marks);
    VadTest::WriteFile(target_, old);
    CrashAfterWriting();
    VadTest::WriteFile(target_, MarkedRecording(2000, 3));
    const std::string journal = VadTest::ReadFile(journal_);
    VadTest::WriteFile(journal_ + ".waiting", "taken");
    int status = 0;
    const std::string text = VadTest::RunInChild(
        [&]() -> std::string {
          if (!VadTest::FailSyscalls({__NR_renameat2}, EINVAL)) ::_exit(77);
          if (!links && !VadTest::FailSyscalls({__NR_link, __NR_linkat}, EPERM)) ::_exit(77);
          RiffWave::CJournalNotice notice;
          const JournalRecovery recovery = RiffWave::RecoverInterruptedSave(target_, &notice);
          return std::to_string(static_cast<int>(recovery)) + "|" + notice.movedTo;
        },
        status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "system calls cannot be made to fail here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, std::to_string(static_cast<int>(JournalRecovery::kSetAside)) + "|" + journal_ + ".waiting-1");
    EXPECT_FALSE(fs::exists(journal_));
    EXPECT_EQ(VadTest::ReadFile(journal_ + ".waiting"), "taken");
    EXPECT_EQ(VadTest::ReadFile(journal_ + ".waiting-1"), journal);
    for (const std::string& name : HiddenFiles(folder_.Path())) fs::remove(Path(name));
  }
}

// A journal that proves nothing and cannot be moved aside (every name for
// it taken) stays where it is, the file is left as it is, and the caller is
// told what was found: it can be opened without it.
TEST_F(SaveJournalTest, AJournalThatCannotBeSetAsideStaysAndIsTold) {
  const std::string old = MarkedRecording(4000, 5);
  for (const bool isJournal : {true, false}) {
    SCOPED_TRACE(isJournal ? "a journal of another file" : "no journal");
    VadTest::WriteFile(target_, old);
    CrashAfterWriting();
    const std::string other = MarkedRecording(2000, 3);
    VadTest::WriteFile(target_, other);
    if (!isJournal) VadTest::WriteFile(journal_, "VAD");
    const std::string found = VadTest::ReadFile(journal_);
    for (const char* kind : {".aside", ".waiting"})
      for (int i = 0; i < 100; ++i) VadTest::WriteFile(journal_ + kind + (i == 0 ? "" : "-" + std::to_string(i)), "taken");
    RiffWave::CJournalNotice kept;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &kept), JournalRecovery::kKept);
    EXPECT_EQ(VadTest::ReadFile(target_), other);
    EXPECT_EQ(VadTest::ReadFile(journal_), found);
    EXPECT_EQ(kept.target, target_);
    EXPECT_EQ(kept.journal, journal_);
    EXPECT_EQ(kept.movedTo, "");
    EXPECT_EQ(kept.reason, isJournal ? RiffWave::JournalReason::kOtherSamples : RiffWave::JournalReason::kNotJournal);
    EXPECT_EQ(kept.error, EEXIST);
    // Neither can ever be applied to this file: saves of it go on.
    EXPECT_NE(kept.saves, RiffWave::JournalSaves::kRefuses);
    for (const std::string& name : HiddenFiles(folder_.Path())) fs::remove(Path(name));
  }
}


// A save is cut short, then another program changes a byte it wrote: the
// file held the journal's samples and did not prove, so the journal is set
// aside for good. The user saves again in place, told done: no later open
// undoes that save, not even when the file holds that save's torn bytes
// again.
TEST_F(SaveJournalTest, AJournalSetAsideForGoodNeverUndoesALaterSave) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting();
  const std::string torn = VadTest::ReadFile(target_);
  {
    // A byte of a label the save wrote.
    std::fstream out(target_, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(torn.find("a changed label")));
    out.put('A');
  }
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSetAside);
  EXPECT_EQ(notice.reason, RiffWave::JournalReason::kNotWhatSaveLeft);
  EXPECT_FALSE(notice.Waits());
  ASSERT_TRUE(fs::exists(notice.movedTo));
  const std::string aside = VadTest::ReadFile(notice.movedTo);

  EXPECT_EQ(TrySave(target_), std::nullopt);
  const std::string saved = VadTest::ReadFile(target_);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  EXPECT_EQ(VadTest::ReadFile(target_), saved);
  VadTest::WriteFile(target_, torn);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  EXPECT_EQ(VadTest::ReadFile(target_), torn);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(Path("nothing.wav")), JournalRecovery::kNone);
  EXPECT_EQ(VadTest::ReadFile(notice.movedTo), aside);
}

// Journals whose numbers wrap or overflow where they are added or
// multiplied: judged no journal, set aside, nothing thrown, the recording
// untouched, and no descriptor or lock left behind.
TEST_F(SaveJournalTest, ACraftedJournalIsSetAsideWithoutThrowingOrLeaking) {
  const std::string old = MarkedRecording(4000, 5);
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t length = old.size();
  const struct {
    const char* name;
    std::string journal;
  } cases[] = {
      {"a run count that wraps its table's length",
       CraftedJournal({1, 2, length, kMax, 0, 0, 44, 4000, 1, (std::uint64_t{1} << 60) + 1}, {{0, 12}}, 16)},
      {"runs whose lengths wrap the journal's",
       CraftedJournal({1, 2, kMax, kMax, 0, 0, 44, 4000, 1, 1}, {{0, kMax}}, 0)},
      {"samples that end past the largest offset", CraftedJournal({1, 2, length, length, 0, 0, kMax - 8, 100, 1, 0}, {}, 16)},
      {"a torn head with a run count that wraps",
       CraftedJournal({1, 2, length, length, 0, 0, 44, 4000, 1, ~std::uint64_t{0}}, {}, 0).substr(0, 130)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    VadTest::WriteFile(journal_, c.journal);
    const int descriptors = OpenDescriptors();
    RiffWave::CJournalNotice notice;
    JournalRecovery recovery = JournalRecovery::kNone;
    EXPECT_NO_THROW(recovery = RiffWave::RecoverInterruptedSave(target_, &notice));
    EXPECT_EQ(recovery, JournalRecovery::kSetAside);
    EXPECT_FALSE(notice.Waits());
    EXPECT_EQ(VadTest::ReadFile(target_), old);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    const int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the target stays locked";
    ::close(fd);
    for (const std::string& name : SetAside()) fs::remove(Path(name));
  }
}

// A journal the user cannot read (another user's, a failing device) is not
// judged: it stays, the file is left as it is and the caller told with the
// errno; no save of the file counts while it stays, a save to another file
// does. One that cannot be removed says so, and only so: no move was tried.
TEST_F(SaveJournalTest, AJournalThatCannotBeReadOrRemovedStaysAndKeepsOnlySavesOfItsFileBack) {
  const std::string old = MarkedRecording(4000, 5);
  const auto half = [](std::int64_t at) { return at % 2 == 0; };
  const auto none = [](std::int64_t) { return false; };
  const struct {
    const char* name;
    std::function<bool(std::int64_t)> reached;
    RiffWave::JournalStep step;
    int error;
    RiffWave::JournalReason reason;
  } cases[] = {
      {"cannot be read", half, RiffWave::JournalStep::kReadFound, EACCES, RiffWave::JournalReason::kUnreadable},
      {"cannot be read, of a save that never wrote", none, RiffWave::JournalStep::kReadFound, EIO,
       RiffWave::JournalReason::kUnreadable},
      // Nor made void: one made void where it stays refuses nothing.
      {"cannot be removed", none, RiffWave::JournalStep::kRemove, EPERM, RiffWave::JournalReason::kNotRemoved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    CrashAfterWriting(c.reached);
    const std::string file = VadTest::ReadFile(target_);
    const std::string journal = VadTest::ReadFile(journal_);
    {
      WaveTest::ScopedJournalFault fault([&c](RiffWave::JournalStep step) {
        const bool voids = c.step == RiffWave::JournalStep::kRemove && step == RiffWave::JournalStep::kVoid;
        return step == c.step || voids ? c.error : 0;
      });
      RiffWave::CJournalNotice notice;
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kKept);
      EXPECT_EQ(notice.reason, c.reason);
      EXPECT_EQ(notice.error, c.error);
      EXPECT_EQ(notice.journal, journal_);
      EXPECT_EQ(notice.movedTo, "");
      EXPECT_EQ(notice.saves, RiffWave::JournalSaves::kRefuses);
      EXPECT_EQ(VadTest::ReadFile(target_), file);
      EXPECT_EQ(VadTest::ReadFile(journal_), journal);
      const std::optional<CBackgroundSaver::CFailure> failure = TrySave(target_);
      ASSERT_TRUE(failure.has_value());
      EXPECT_TRUE(failure->journalInTheWay);
      EXPECT_EQ(VadTest::ReadFile(target_), file);
      EXPECT_EQ(TrySave(Path("elsewhere.wav")), std::nullopt);
      EXPECT_NO_THROW(RiffWave::ReadRiffWave(Path("elsewhere.wav")));
    }
    fs::remove(Path("elsewhere.wav"));
    EXPECT_NE(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kKept);
    EXPECT_FALSE(fs::exists(journal_));
  }
  if (::geteuid() != 0) {
    SCOPED_TRACE("another user's journal");
    VadTest::WriteFile(target_, old);
    CrashAfterWriting(half);
    ::chmod(journal_.c_str(), 0);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kKept);
    EXPECT_EQ(notice.error, EACCES);
    ::chmod(journal_.c_str(), 0600);
  }
}

// After a step that fails the caller is told of that step only: a journal
// removed whose folder could not be committed is gone, not kept; a
// rollback cut short after its bytes were back is finished at the next
// open, the modification time with it.
TEST_F(SaveJournalTest, AJournalSettledLaterSaysOnlyWhatWasTriedAndPutsBackTheTime) {
  const std::string old = MarkedRecording(4000, 5);
  VadTest::WriteFile(target_, old);
  const std::int64_t oldTime = ModifiedNs(target_);
  CrashAfterWriting([](std::int64_t) { return false; });
  {
    WaveTest::ScopedJournalFault fault(RiffWave::JournalStep::kCommitFolder, EIO);
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded);
  }
  EXPECT_FALSE(fs::exists(journal_));

  VadTest::WriteFile(target_, old);
  ::utimensat(AT_FDCWD, target_.c_str(), std::array<timespec, 2>{{{0, UTIME_OMIT}, {1000000, 5}}}.data(), 0);
  const std::int64_t before = ModifiedNs(target_);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  ASSERT_NE(ModifiedNs(target_), before);
  {
    WaveTest::ScopedJournalFault fault(RiffWave::JournalStep::kRestoreCommit, EIO);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kFailed);
    EXPECT_EQ(notice.holds, RiffWave::TargetHolds::kOld);
    EXPECT_EQ(notice.error, EIO);
    EXPECT_EQ(notice.failedStep, RiffWave::RollBackStep::kCommit);
    EXPECT_EQ(notice.saves, RiffWave::JournalSaves::kRefuses);
  }
  EXPECT_EQ(VadTest::ReadFile(target_), old);
  EXPECT_NE(ModifiedNs(target_), before);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded);
  EXPECT_EQ(ModifiedNs(target_), before);
  EXPECT_FALSE(fs::exists(journal_));
  (void)oldTime;
}

// Another program changes the file while it is rolled back: cut into its
// samples, it is never lengthened again nor written; a byte it changed in a
// run keeps the journal, since the file no longer reads back as the old one.
TEST_F(SaveJournalTest, ARollBackWritesNothingIntoAFileChangedMeanwhileAndKeepsItsJournal) {
  const std::string old = MarkedRecording(4000, 20);
  const std::size_t samplesEnd = old.find("data") + 8 + 4000;
  const struct {
    const char* name;
    RiffWave::JournalStep step;
    bool cut;
    RiffWave::RollBackStep failed;  // none: every step ended, the file did not read back as the old one
  } cases[] = {
      {"cut before the bytes go back", RiffWave::JournalStep::kRestore, true, RiffWave::RollBackStep::kWriteBack},
      {"cut before the length goes back", RiffWave::JournalStep::kRestoreLength, true,
       RiffWave::RollBackStep::kCutLength},
      {"a byte changed once the bytes are back", RiffWave::JournalStep::kRestoreLength, false,
       RiffWave::RollBackStep::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    const std::vector<WideUse::CByteRun> runs = CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
    const std::string journal = VadTest::ReadFile(journal_);
    std::int64_t cutTo = -1;
    {
      WaveTest::ScopedJournalFault fault([&](RiffWave::JournalStep step) {
        if (step != c.step) return 0;
        if (c.cut) {
          cutTo = static_cast<std::int64_t>(samplesEnd) - 100;
          fs::resize_file(target_, static_cast<std::uintmax_t>(cutTo));
        } else {
          std::string file = VadTest::ReadFile(target_);
          file[static_cast<std::size_t>(runs.back().offset)] ^= 0x55;
          std::fstream out(target_, std::ios::in | std::ios::out | std::ios::binary);
          out.seekp(runs.back().offset);
          out.put(file[static_cast<std::size_t>(runs.back().offset)]);
        }
        return 0;
      });
      RiffWave::CJournalNotice notice;
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kFailed);
      EXPECT_EQ(notice.holds, RiffWave::TargetHolds::kOther);
      EXPECT_EQ(notice.failedStep, c.failed);
      EXPECT_EQ(notice.error != 0, c.failed != RiffWave::RollBackStep::kNone);
      EXPECT_EQ(notice.left, RiffWave::JournalLeft::kStays);
    }
    if (c.cut) {
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(target_)), cutTo);
    }
    EXPECT_EQ(VadTest::ReadFile(journal_), journal);
    for (const std::string& name : HiddenFiles(folder_.Path())) fs::remove(Path(name));
  }
}

// A copy of a journal being set aside that was cut short (a filesystem
// without links) is a partial file: removed at a later open once nobody
// holds it, never left as a journal set aside with bytes missing.
TEST_F(SaveJournalTest, ACopyOfAJournalCutShortIsRemoved) {
  VadTest::WriteFile(target_, MarkedRecording(4000, 5));
  const std::string stale = Path(".take.wav.vadjournal.aside.4242.part");
  const std::string held = Path(".take.wav.vadjournal.waiting.4243.part");
  VadTest::WriteFile(stale, "");
  VadTest::WriteFile(held, "VADJ");
  for (const std::string& path : {stale, held}) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  WideUse::CFileInUse inUse;
  ASSERT_TRUE(inUse.Hold(held));
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held));
}


// A journal whose old bytes would change the recording's format (its rate,
// its channels, its `fmt ` chunk's id) is never applied, whatever its hash
// says: set aside for good and told why. The same samples found at another
// place are told as moved, not as another recording.
TEST_F(SaveJournalTest, AJournalThatWouldChangeTheFormatOrMoveTheSamplesIsSetAsideAndSaysWhy) {
  const std::string recording = MarkedRecording(4000, 5);
  const std::uint64_t length = recording.size();
  const std::size_t fmtAt = recording.find("fmt ");
  const auto withHead = [&](std::size_t at, const std::string& bytes) {
    std::string head = recording.substr(0, 44);
    head.replace(at, bytes.size(), bytes);
    return head;
  };
  const struct {
    const char* name;
    std::string before;
  } formats[] = {
      {"8 kHz", withHead(fmtAt + 12, std::string("\x40\x1f\0\0", 4))},
      {"stereo", withHead(fmtAt + 10, std::string("\x02\0", 2))},
      {"a broken chunk id", withHead(fmtAt, "fmX ")},
  };
  for (const auto& c : formats) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, recording);
    VadTest::WriteFile(journal_,
                       HandMadeJournal("take.wav", target_, length, length, {{0, recording.substr(0, 44)}}, {c.before}));
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSetAside);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kChangesFormat);
    EXPECT_FALSE(notice.Waits());
    EXPECT_EQ(VadTest::ReadFile(target_), recording);
    for (const std::string& name : SetAside()) fs::remove(Path(name));
  }

  SCOPED_TRACE("the same samples behind a chunk put before them");
  VadTest::WriteFile(target_, recording);
  const std::string journal = HandMadeJournal("take.wav", target_, length, length, {}, {});
  std::string moved = recording;
  moved.insert(recording.find("data"), Chunk("JUNK", std::string(20, '\0')));
  for (int i = 0; i < 4; ++i) moved[4 + i] = static_cast<char>((moved.size() - 8) >> (8 * i));
  VadTest::WriteFile(target_, moved);
  VadTest::WriteFile(journal_, journal);
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSetAside);
  EXPECT_EQ(notice.reason, RiffWave::JournalReason::kMovesSamples);
  EXPECT_FALSE(notice.Waits());
  EXPECT_EQ(VadTest::ReadFile(target_), moved);
}

}  // namespace

// What stands at a journal's name is a journal of ours only when no other
// user could have written it: one group- or world-writable, or another
// user's, is never read, applied, moved or removed, never keeps a save
// from being made, and is told with its owner. A save over the file whose
// journal name it holds is made whole.
TEST_F(SaveJournalTest, AFileAnotherUserCouldHaveWrittenIsNoJournal) {
  const std::string old = MarkedRecording(4000, 20);
  const std::string moved = Path("moved.wav");
  const bool root = ::geteuid() == 0;
  enum class Place { kOwn, kWaiting, kOtherName };
  const struct {
    const char* name;
    Place place;
    mode_t mode;
    bool stranger;  // owned by another user (only root can make one)
  } cases[] = {
      {"at its own name, world-writable", Place::kOwn, 0666, false},
      {"at its own name, group-writable", Place::kOwn, 0620, false},
      {"at its own name, another user's", Place::kOwn, 0600, true},
      {"waiting, world-writable", Place::kWaiting, 0602, false},
      {"waiting, another user's", Place::kWaiting, 0644, true},
      {"at another name, group-writable", Place::kOtherName, 0660, false},
      {"at another name, another user's", Place::kOtherName, 0600, true},
  };
  for (const auto& c : cases) {
    if (c.stranger && !root) continue;
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
    std::string judged = target_;
    std::string at = journal_;
    if (c.place != Place::kOwn) {
      // The torn file moved away: ours, its journal would be taken.
      fs::rename(target_, moved);
      judged = moved;
      if (c.place == Place::kWaiting) {
        at = journal_ + ".waiting";
        fs::rename(journal_, at);
      }
    }
    ASSERT_EQ(::chmod(at.c_str(), c.mode), 0);
    if (c.stranger) {
      ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
    }
    const std::string torn = VadTest::ReadFile(judged);
    const std::string journal = VadTest::ReadFile(at);
    struct stat before {};
    ::stat(judged.c_str(), &before);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(judged, &notice), JournalRecovery::kKept);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kUntrusted);
    EXPECT_EQ(notice.journal, at);
    EXPECT_EQ(notice.owner, c.stranger ? 65534u : ::geteuid());
    EXPECT_NE(notice.saves, RiffWave::JournalSaves::kRefuses);
    EXPECT_EQ(notice.Blocking(), nullptr);
    EXPECT_EQ(VadTest::ReadFile(judged), torn);
    EXPECT_EQ(VadTest::ReadFile(at), journal);
    // The save is made, and told done only once made: whole, where the
    // journal's name is taken.
    EXPECT_EQ(SaveInPlace(judged), std::nullopt);
    EXPECT_NE(VadTest::ReadFile(judged), torn);
    EXPECT_NO_THROW(RiffWave::ReadRiffWave(judged));
    struct stat after {};
    ::stat(judged.c_str(), &after);
    if (c.place == Place::kOwn) {
      EXPECT_NE(after.st_ino, before.st_ino) << "written whole";
    }
    EXPECT_EQ(VadTest::ReadFile(at), journal);
    EXPECT_EQ(SetAside(), c.place == Place::kWaiting ? std::vector<std::string>{".take.wav.vadjournal.waiting"}
                                                     : std::vector<std::string>{});
    for (const std::string& name : HiddenFiles(folder_.Path())) fs::remove(Path(name));
    fs::remove(moved);
    fs::remove(target_);
  }
}

// A journal held by the open of another file of the folder, which judges
// it a moment, is waited for: the file's own open then settles it.
TEST_F(SaveJournalTest, AJournalHeldAMomentByAnotherOpenIsWaitedFor) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  const int held = ::open(journal_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::thread other([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(held);
  });
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kRolledBack);
  other.join();
  EXPECT_EQ(VadTest::ReadFile(target_), old);
  EXPECT_FALSE(fs::exists(journal_));
}

// A journal is judged by the file at its own name even when the two were
// renamed together; and of two names too long for a journal name of their
// own, each is judged by the file at the name it records.
TEST_F(SaveJournalTest, AJournalRenamedWithItsFileOrSharingALongNameIsJudgedByItsFile) {
  const std::string old = MarkedRecording(4000, 20);
  {
    SCOPED_TRACE("renamed together");
    VadTest::WriteFile(target_, old);
    CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
    const std::string renamed = Path("renamed.wav");
    fs::rename(target_, renamed);
    fs::rename(journal_, RiffWave::GetSaveJournalPath(renamed));
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(renamed, &notice), JournalRecovery::kRolledBack);
    EXPECT_EQ(notice.journalOf, "take.wav");
    EXPECT_EQ(VadTest::ReadFile(renamed), old);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
    fs::remove(renamed);
  }
  {
    SCOPED_TRACE("two long names, one journal name");
    const std::string stem(RiffWave::kMaxNameInHiddenFile + 5, 'n');
    const std::string first = Path(stem + "1.wav");
    const std::string second = Path(stem + "2.wav");
    ASSERT_EQ(RiffWave::GetSaveJournalPath(first), RiffWave::GetSaveJournalPath(second));
    const std::string journalPath = RiffWave::GetSaveJournalPath(first);
    VadTest::WriteFile(first, old);
    VadTest::WriteFile(second, old);
    CRiffWaveModel model = RiffWave::ReadRiffWave(first);
    Edit(model);
    WaveTest::CutInPlaceSaveShort(first, model, [](std::int64_t at) { return at % 2 == 0; });
    const std::string journal = VadTest::ReadFile(journalPath);
    // The other name holds the samples and the bytes from before that
    // save: neither removes nor applies the first's journal.
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(second), JournalRecovery::kNone);
    EXPECT_EQ(VadTest::ReadFile(second), old);
    EXPECT_EQ(VadTest::ReadFile(journalPath), journal);
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(first), JournalRecovery::kRolledBack);
    EXPECT_EQ(VadTest::ReadFile(first), old);
    EXPECT_FALSE(fs::exists(journalPath));
  }
}

// A journal longer than the take now at its name allows is judged by that
// take's samples first: of another recording, it waits, and the torn
// recording it belongs to takes it.
TEST_F(SaveJournalTest, AJournalLongerThanTheTakeAtItsNameWaitsForItsRecording) {
  const std::string old = MarkedRecording(4000, 12000);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  ASSERT_GT(static_cast<std::int64_t>(fs::file_size(journal_)),
            RiffWave::GetJournalLimit(static_cast<std::int64_t>(MarkedRecording(0, 1, '\x22').size())));
  const std::string moved = Path("moved.wav");
  fs::rename(target_, moved);
  const std::string shortTake = MarkedRecording(4000, 1, '\x22');
  VadTest::WriteFile(target_, shortTake);
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSetAside);
  EXPECT_EQ(notice.reason, RiffWave::JournalReason::kOtherSamples);
  EXPECT_TRUE(notice.Waits());
  EXPECT_EQ(VadTest::ReadFile(target_), shortTake);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(moved), JournalRecovery::kRolledBack);
  EXPECT_EQ(VadTest::ReadFile(moved), old);
}

// Nothing but a file at a journal's name is looked at: a socket there is
// neither read nor told, and keeps no save from being made.
TEST_F(SaveJournalTest, ASocketAtTheJournalsNameIsNoJournal) {
  const std::string old = MarkedRecording(4000, 5);
  VadTest::WriteFile(target_, old);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(journal_.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, journal_.c_str(), journal_.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kNone);
  EXPECT_FALSE(notice.Any());
  EXPECT_EQ(SaveInPlace(target_), std::nullopt);
  const CRiffWaveModel saved = RiffWave::ReadRiffWave(target_);
  ASSERT_FALSE(saved.adtl.labels.empty());
  EXPECT_EQ(saved.adtl.labels.front().text, "a changed label that is longer");
  struct stat info {};
  EXPECT_EQ(::lstat(journal_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  ::close(sock);
}

// A journal another file put in the place of the one opened, between its
// open and its lock, is not acted on by what the first one said: it is
// judged on its own.
TEST_F(SaveJournalTest, AJournalReplacedBetweenItsOpenAndItsLockIsJudgedAsItIs) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  const std::string torn = VadTest::ReadFile(target_);
  VadTest::WriteFile(Path("replacement"), "no journal at all");
  ::chmod(Path("replacement").c_str(), 0600);
  bool replaced = false;
  RiffWave::CJournalNotice notice;
  {
    WaveTest::ScopedJournalFault fault([&](RiffWave::JournalStep step) {
      if (step == RiffWave::JournalStep::kReadFound && !replaced) {
        replaced = true;
        fs::rename(Path("replacement"), journal_);
      }
      return 0;
    });
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSetAside);
  }
  EXPECT_TRUE(replaced);
  EXPECT_EQ(notice.reason, RiffWave::JournalReason::kNotJournal);
  EXPECT_EQ(VadTest::ReadFile(target_), torn);
  EXPECT_EQ(VadTest::ReadFile(notice.movedTo), "no journal at all");
}

// A torn journal of a save that never wrote, at another file's name, can
// never undo a save: a copy of its file saves, and its own file removes it.
TEST_F(SaveJournalTest, ATornJournalAtAnotherNameKeepsNoSaveFromBeingMade) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t) { return false; });
  // Torn while it was written: its head alone.
  const std::string whole = VadTest::ReadFile(journal_);
  VadTest::WriteFile(journal_, whole.substr(0, whole.size() / 2));
  ::chmod(journal_.c_str(), 0600);
  const std::string copy = Path("copy.wav");
  fs::copy_file(target_, copy);
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(copy, &notice), JournalRecovery::kNone);
  EXPECT_EQ(notice.Blocking(), nullptr);
  EXPECT_EQ(SaveInPlace(copy), std::nullopt);
  EXPECT_TRUE(fs::exists(journal_));
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded);
  EXPECT_FALSE(fs::exists(journal_));
}

// A journal a moved file took, which could be neither removed nor made
// void, keeps saves of that file from being made until the file is judged
// again: a save that writes that journal's save whole is then made, since
// no journal undoes a save that finished writing.
TEST_F(SaveJournalTest, AJournalTakenButNotRemovedRefusesSavesUntilJudgedAgain) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  const std::string moved = Path("moved.wav");
  fs::rename(target_, moved);
  {
    WaveTest::ScopedJournalFault fault([](RiffWave::JournalStep step) {
      return step == RiffWave::JournalStep::kRemove ? EPERM : step == RiffWave::JournalStep::kVoid ? EIO : 0;
    });
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(moved, &notice), JournalRecovery::kRolledBack);
    EXPECT_EQ(notice.left, RiffWave::JournalLeft::kStays);
    EXPECT_EQ(notice.saves, RiffWave::JournalSaves::kRefuses);
  }
  EXPECT_EQ(VadTest::ReadFile(moved), old);
  EXPECT_EQ(SaveInPlace(moved), std::nullopt);
  EXPECT_EQ(RiffWave::ReadRiffWave(moved).cue.GetCount(), 21);
  // What it wrote is that save whole, which the journal keeps.
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(moved), JournalRecovery::kNone);
  EXPECT_EQ(RiffWave::ReadRiffWave(moved).cue.GetCount(), 21);
}

// A journal of other samples that the folder's opens no longer read, once
// seen, is read again as soon as another file stands at its name.
TEST_F(SaveJournalTest, AJournalSeenBeforeIsReadAgainOnceAnotherFileTakesItsName) {
  const std::string old = MarkedRecording(4000, 20);
  const std::string otherTake = Path("other.wav");
  VadTest::WriteFile(otherTake, MarkedRecording(4000, 20, '\x22'));
  {
    CRiffWaveModel model = RiffWave::ReadRiffWave(otherTake);
    Edit(model);
    WaveTest::CutInPlaceSaveShort(otherTake, model, [](std::int64_t at) { return at % 2 == 0; });
  }
  const std::string otherJournal = RiffWave::GetSaveJournalPath(otherTake);
  ASSERT_TRUE(fs::exists(otherJournal));
  // Settled long enough to be kept as seen.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  VadTest::WriteFile(target_, old);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  // Now the journal of a save cut short of this recording, made under
  // that name, stands there; the torn recording has moved on.
  fs::remove(otherTake);
  fs::remove(otherJournal);
  VadTest::WriteFile(otherTake, old);
  {
    CRiffWaveModel model = RiffWave::ReadRiffWave(otherTake);
    Edit(model);
    WaveTest::CutInPlaceSaveShort(otherTake, model, [](std::int64_t at) { return at % 2 == 0; });
  }
  const std::string moved = Path("moved.wav");
  fs::rename(otherTake, moved);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(moved), JournalRecovery::kRolledBack);
  EXPECT_TRUE(VadTest::ReadFile(moved) == old);
  EXPECT_FALSE(fs::exists(otherJournal));
}

// A whole journal of the recording's samples longer than any save of the
// file now at its name could write (its marks stripped by another program)
// is no journal of that file, and is never read whole.
TEST_F(SaveJournalTest, AJournalLongerThanTheFileCouldJournalIsNeverReadWhole) {
  const std::string old = MarkedRecording(4000, 20000);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  const std::string stripped = MarkedRecording(4000, 1);
  const auto journalLength = static_cast<std::int64_t>(fs::file_size(journal_));
  ASSERT_GT(journalLength, RiffWave::GetJournalLimit(static_cast<std::int64_t>(stripped.size())));
  VadTest::WriteFile(target_, stripped);
  RiffWave::CJournalNotice notice;
  const std::int64_t before = VadTest::ReadBytes();
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSetAside);
  EXPECT_LT(VadTest::ReadBytes() - before, journalLength / 4);
  EXPECT_EQ(notice.reason, RiffWave::JournalReason::kNotJournal);
  EXPECT_FALSE(notice.Waits());
  EXPECT_TRUE(VadTest::ReadFile(target_) == stripped);
}

namespace {

// Whether the file at `path` is a journal made void.
bool IsVoid(const std::string& path) { return VadTest::ReadFile(path).rfind("VADJVOID", 0) == 0; }

// The rights a file's journal takes: its recording's, read and write at
// most, and its recording's group, as the ACL tells them: whoever may write
// the recording may put its journal back, and no one may read or write the
// journal who may not read or write the recording (a group that may only
// write reads no journal, a group an ACL's mask shows as writing writes
// none).
TEST_F(SaveJournalTest, AJournalIsOpenToWhomItsRecordingIsOpenAndNoWider) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file a group of another needs root";
  const std::string old = MarkedRecording(4000, 20);
  const struct {
    const char* recording;  // its ACL as setfacl takes it
    const char* journal;
  } cases[] = {
      {"u::rw,g::rw,o::r", "u::rw-,g::rw-,o::r--"},
      {"u::rw,g::r,o::r", "u::rw-,g::r--,o::r--"},
      {"u::rwx,g::rwx,o::rwx", "u::rw-,g::rw-,o::rw-"},
      {"u::rw,g::w,o::-", "u::rw-,g::-w-,o::---"},
      {"u::rw,g::-,o::-", "u::rw-,g::---,o::---"},
      {"u::rw,u:4343:rw,g::r,m::rw,o::-", "u::rw-,u:4343:rw-,g::r--,m::rw-,o::---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recording);
    VadTest::WriteFile(target_, old);
    ASSERT_EQ(::chown(target_.c_str(), 0, 4242), 0);
    if (!VadTest::SetAclText(target_, c.recording)) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
    CrashAfterWriting();
    struct stat info {};
    ASSERT_EQ(::stat(journal_.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, 4242u);
    EXPECT_EQ(VadTest::AclTextOf(journal_), c.journal);
    fs::remove(journal_);
  }
}

// The owner's own journal of a recording that others may write and its
// group may not has the recording's rights: its others are the
// recording's others, and a save cut short is put back at the next open.
TEST_F(SaveJournalTest, TheOwnersCutSaveIsPutBackWhenOthersMayWriteTheRecordingAndItsGroupMayNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::string old = MarkedRecording(4000, 20);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0755), 0);
  const struct {
    const char* name;
    gid_t group;
    const char* acl;
  } cases[] = {
      {"0606, own group", 65534, "u::rw,g::-,o::rw"},
      {"0606, a team", 4242, "u::rw,g::-,o::rw"},
      {"0602", 4242, "u::rw,g::-,o::w"},
      {"0646", 4242, "u::rw,g::r,o::rw"},
      {"an ACL that shuts out one group", 4242, "u::rw,g::rw,g:4300:-,m::rw,o::rw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    ASSERT_EQ(::chown(target_.c_str(), 65534, c.group), 0);
    if (!VadTest::SetAclText(target_, c.acl)) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
    int status = -1;
    const std::string report = VadTest::RunInChild(
        [&]() -> std::string {
          const gid_t groups[] = {65534, 4242};
          if (::setgroups(2, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return "setuid";
          CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
          if (VadTest::ReadFile(target_) == old) return "not torn";
          RiffWave::CJournalNotice notice;
          const JournalRecovery result = RiffWave::RecoverInterruptedSave(target_, &notice);
          if (result != JournalRecovery::kRolledBack)
            return "not rolled back: " + std::to_string(static_cast<int>(result)) + ", reason " +
                   std::to_string(static_cast<int>(notice.reason));
          return VadTest::ReadFile(target_) == old ? "" : "other bytes";
        },
        status);
    EXPECT_EQ(report, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(journal_));
    fs::remove(journal_);
  }
}

// A user the recording's ACL names, outside its group, makes a journal the
// recording's team may read and write as they may the recording: whoever
// of them opens it next puts back that user's save cut short.
TEST_F(SaveJournalTest, ANamedUsersCutSaveIsPutBackByAMemberOfTheRecordingsTeam) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::string old = MarkedRecording(4000, 20);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0755), 0);
  constexpr uid_t kNamed = 4102, kMember = 4103;
  constexpr gid_t kNamedsGroup = 4300;
  const struct {
    const char* name;
    const char* acl;      // of nobody's recording, of group 4242
    gid_t membersGroup;  // the member's only group
  } cases[] = {
      {"its group writes", "u::rw,u:4102:rw,g::rw,m::rw,o::-", 4242},
      {"its group writes, others read", "u::rw,u:4102:rw,g::rw,m::rw,o::r", 4242},
      {"a named group writes, its own reads", "u::rw,u:4102:rw,g::r,g:4343:rw,m::rw,o::-", 4343},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    ASSERT_EQ(::chown(target_.c_str(), 65534, 4242), 0);
    if (!VadTest::SetAclText(target_, c.acl)) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
    const auto as = [](uid_t uid, gid_t group, const std::function<std::string()>& body) {
      int status = -1;
      const std::string report = VadTest::RunInChild(
          [&]() -> std::string {
            const gid_t groups[] = {group};
            if (::setgroups(1, groups) != 0 || ::setgid(group) != 0 || ::setuid(uid) != 0) return "setuid";
            return body();
          },
          status);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      return report;
    };
    EXPECT_EQ(as(kNamed, kNamedsGroup,
                 [&]() -> std::string {
                   CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
                   return VadTest::ReadFile(target_) == old ? "not torn" : "";
                 }),
              "");
    ASSERT_TRUE(fs::exists(journal_));
    EXPECT_EQ(as(kMember, c.membersGroup,
                 [&]() -> std::string {
                   RiffWave::CJournalNotice notice;
                   const JournalRecovery result = RiffWave::RecoverInterruptedSave(target_, &notice);
                   if (result != JournalRecovery::kRolledBack)
                     return "not rolled back: " + std::to_string(static_cast<int>(result)) + ", reason " +
                            std::to_string(static_cast<int>(notice.reason));
                   return VadTest::ReadFile(target_) == old ? "" : "other bytes";
                 }),
              "");
    EXPECT_FALSE(fs::exists(journal_));
    fs::remove(journal_);
  }
}

// Lets every user pass through `folder` and the folders above it, up to the
// machine's temporary folder: the test's own.
void OpenTheWayTo(const fs::path& folder) {
  for (fs::path up = folder; up != "/" && up != "/tmp"; up = up.parent_path()) {
    struct stat info {};
    ASSERT_EQ(::stat(up.c_str(), &info), 0) << up;
    ASSERT_EQ(::chmod(up.c_str(), (info.st_mode & 07777) | 0111), 0) << up;
  }
}

// In a set-gid team folder, the owner's recording of the owner's own group
// that every member writes as one of its others (0606, 0626): a member's
// save cut short leaves a journal of the team's group that another member,
// who writes the recording too, may read and write, and that member's open
// puts the recording back.
TEST_F(SaveJournalTest, AMembersCutSaveIsPutBackAtAnotherMembersOpenInASetGidTeamFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
  // The team's members as the user database lists them: whom the journal
  // names.
  const VadTest::CMadeUpUsers users = {
      "owner:x:4401:4401::/nonexistent:/bin/false\n"
      "cutter:x:4402:4402::/nonexistent:/bin/false\n"
      "opener:x:4403:4403::/nonexistent:/bin/false\n"
      "root:x:0:0:root:/root:/bin/sh\n",
      "owner:x:4401:\ncutter:x:4402:\nopener:x:4403:\nteam:x:4242:cutter,opener\nroot:x:0:\n"};
  // The members read the database's files themselves.
  OpenTheWayTo(folder_.Path());
  const VadTest::CInnerRun run = VadTest::RunWithMadeUpUsers(
      "SaveJournalWithMadeUpUsersTest.DISABLED_AMembersCutSaveIsPutBackAtAnotherMembersOpenInASetGidTeamFolder",
      users, folder_.Path());
  EXPECT_TRUE(run.Passed()) << run.output;
}

// Run by the test above only.
class SaveJournalWithMadeUpUsersTest : public SaveJournalTest {};

TEST_F(SaveJournalWithMadeUpUsersTest, DISABLED_AMembersCutSaveIsPutBackAtAnotherMembersOpenInASetGidTeamFolder) {
  ASSERT_TRUE(VadTest::MadeUpUsersInEffect()) << "runs only under libnss_wrapper, from its outer test";
  const std::string old = MarkedRecording(4000, 20);
  constexpr uid_t kOwner = 4401, kCutter = 4402, kOpener = 4403;
  constexpr gid_t kTeam = 4242;
  OpenTheWayTo(folder_.Path().parent_path());
  ASSERT_EQ(::chown(folder_.Path().c_str(), 0, kTeam), 0);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 02777), 0);
  const auto as = [](uid_t uid, const std::function<std::string()>& body) {
    int status = -1;
    const std::string report = VadTest::RunInChild(
        [&]() -> std::string {
          const gid_t groups[] = {static_cast<gid_t>(uid), kTeam};
          if (::setgroups(2, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return "setuid";
          return body();
        },
        status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return report;
  };
  for (const mode_t mode : {0606, 0626}) {
    SCOPED_TRACE(mode);
    VadTest::WriteFile(target_, old);
    ASSERT_EQ(::chown(target_.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(target_.c_str(), mode), 0);
    EXPECT_EQ(as(kCutter,
                 [&]() -> std::string {
                   CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
                   return VadTest::ReadFile(target_) == old ? "not torn" : "";
                 }),
              "");
    ASSERT_TRUE(fs::exists(journal_));
    EXPECT_EQ(as(kOpener,
                 [&]() -> std::string {
                   RiffWave::CJournalNotice notice;
                   const JournalRecovery result = RiffWave::RecoverInterruptedSave(target_, &notice);
                   if (result != JournalRecovery::kRolledBack)
                     return "not rolled back: " + std::to_string(static_cast<int>(result)) + ", reason " +
                            std::to_string(static_cast<int>(notice.reason)) + ", error " +
                            std::to_string(notice.error);
                   return VadTest::ReadFile(target_) == old ? "" : "other bytes";
                 }),
              "");
    EXPECT_FALSE(fs::exists(journal_));
    fs::remove(journal_);
  }
}

// The rights of what stands at a journal's name are read from its ACL, and
// the recording's from its own: a planted journal that a user who may not
// write the recording could write, or whose owner only reads it, though
// their modes say otherwise, is never applied.
TEST_F(SaveJournalTest, AJournalIsJudgedByItsAclAndTheRecordingsNotByTheirModes) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  const std::string old = MarkedRecording(4000, 20);
  const struct {
    const char* name;
    gid_t group;                 // the recording's and the journal's
    const char* recordingAcl;    // shown as 0664 either way
    uid_t journalOwner;
    const char* journalAcl;      // after its mode: 0600, or 0664 shown
  } cases[] = {
      // The group writes both; the journal's ACL lets nobody (65534), who
      // may only read the recording, write it too.
      {"a non-writer named by the journal", 4242, "u::rw,g::rw,o::r", 0, "u::rw,u:65534:rw,g::rw,m::rw,o::r"},
      // The recording's mask shows its group as writing, but the group's
      // entry only reads: the journal of one of its members was not theirs
      // to make.
      {"the owner a reader of the recording's group", 65534, "u::rw,u:4343:rw,g::r,m::rw,o::r", 65534,
       "u::rw,g::-,o::-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, old);
    ASSERT_EQ(::chown(target_.c_str(), 0, c.group), 0);
    if (!VadTest::SetAclText(target_, c.recordingAcl)) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
    struct stat shown {};
    ASSERT_EQ(::stat(target_.c_str(), &shown), 0);
    ASSERT_EQ(shown.st_mode & 0777, 0664u);
    CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
    ASSERT_EQ(::chown(journal_.c_str(), c.journalOwner, c.group), 0);
    ASSERT_TRUE(VadTest::SetAclText(journal_, c.journalAcl));
    const std::string torn = VadTest::ReadFile(target_);
    ASSERT_NE(torn, old);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kKept);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kUntrusted);
    EXPECT_TRUE(VadTest::ReadFile(target_) == torn);
    fs::remove(journal_);
  }
}

// On a volume that shows every file with one mode and owner (0777 on exFAT
// through FUSE), the journal beside the recording is as writable as the
// recording itself: it is ours, and a save cut short is put back.
TEST_F(SaveJournalTest, OnAVolumeThatShowsEveryFileAsWorldWritableTheJournalIsStillUsed) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  ASSERT_EQ(::chmod(target_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(journal_.c_str(), 0777), 0);
  RiffWave::CJournalNotice notice;
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kRolledBack);
  EXPECT_EQ(VadTest::ReadFile(target_), old);
  EXPECT_FALSE(fs::exists(journal_));
}

// Putting back the file's time is the last step of a rollback: a time only
// the owner may set leaves the rollback's own, told; any other failure
// there is a rollback that did not end, and its journal stays.
TEST_F(SaveJournalTest, ARollBackWhoseTimeCannotBePutBackEndsOnlyWhenOnlyTheOwnerMaySetIt) {
  const std::string old = MarkedRecording(4000, 20);
  const struct {
    int error;
    JournalRecovery result;
    bool timeNotPutBack;
  } cases[] = {
      {EPERM, JournalRecovery::kRolledBack, true},
      {EIO, JournalRecovery::kFailed, false},
      {EROFS, JournalRecovery::kFailed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    VadTest::WriteFile(target_, old);
    CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
    {
      WaveTest::ScopedJournalFault fault(RiffWave::JournalStep::kPutBackTime, c.error);
      RiffWave::CJournalNotice notice;
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), c.result);
      EXPECT_EQ(notice.time == RiffWave::JournalTime::kNotPutBack, c.timeNotPutBack);
      if (c.result == JournalRecovery::kFailed) {
        EXPECT_EQ(notice.failedStep, RiffWave::RollBackStep::kCommit);
        EXPECT_EQ(notice.error, c.error);
      }
    }
    EXPECT_TRUE(VadTest::ReadFile(target_) == old);
    EXPECT_EQ(fs::exists(journal_), c.result == JournalRecovery::kFailed);
    // Once the time may be put back, the rollback ends.
    if (c.result == JournalRecovery::kFailed) {
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded);
      EXPECT_FALSE(fs::exists(journal_));
    }
  }
}

// Another writer of the recording who is not its owner puts back a save cut
// short: the bytes go back and are verified, the journal goes, and the
// time, which only the owner may set, is the rollback's, told so.
TEST_F(SaveJournalTest, ARollBackByAWriterWhoIsNotTheOwnerEndsWithTheTimeOfTheRollBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  ASSERT_EQ(::chmod(target_.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(journal_.c_str(), 0644), 0);
  EXPECT_EQ(AsAnotherWriter([this]() -> std::string {
              RiffWave::CJournalNotice notice;
              const JournalRecovery result = RiffWave::RecoverInterruptedSave(target_, &notice);
              if (result != JournalRecovery::kRolledBack) return "recovery " + std::to_string(static_cast<int>(result));
              if (notice.time != RiffWave::JournalTime::kNotPutBack) return "time told as put back";
              if (notice.left != RiffWave::JournalLeft::kGone || notice.saves == RiffWave::JournalSaves::kRefuses) return "journal stays";
              return "";
            }),
            "");
  EXPECT_TRUE(VadTest::ReadFile(target_) == old);
  EXPECT_FALSE(fs::exists(journal_));
  // Settled for good: saves go on.
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  EXPECT_EQ(SaveInPlace(target_), std::nullopt);
}

// Another program links or renames a save's journal while the save runs
// and puts it back at its name afterwards: it was made void as the save
// ended, and undoes nothing; a journal that left its name is told.
TEST_F(SaveJournalTest, AJournalTakenAwayDuringItsSaveAndPutBackUndoesNothing) {
  const std::string old = MarkedRecording(4000, 20);
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "linked" : "renamed");
    VadTest::WriteFile(target_, old);
    const std::string away = Path(link ? ".take.wav.vadjournal.waiting" : "elsewhere");
    bool done = false;
    WaveTest::ScopedJournalFault fault([&](RiffWave::JournalStep step) {
      // The journal has just taken its name.
      if (step == RiffWave::JournalStep::kCommitFolder && !done && fs::exists(journal_)) {
        done = true;
        link ? fs::create_hard_link(journal_, away) : fs::rename(journal_, away);
      }
      return 0;
    });
    CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
    Edit(model);
    CBackgroundSaver saver;
    ASSERT_TRUE(saver.Start(target_, model, true, WideUse::ThreadPriority::Idle, false, true));
    ASSERT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
    ASSERT_FALSE(saver.HasFailed()) << saver.GetFailure().what;
    ASSERT_TRUE(done);
    const RiffWave::CJournalNotice notice = saver.GetJournalNotice();
    EXPECT_EQ(notice.reason == RiffWave::JournalReason::kLeftItsName, !link);
    const std::string saved = VadTest::ReadFile(target_);
    ASSERT_NE(saved, old);
    EXPECT_TRUE(IsVoid(away));
    fs::rename(away, journal_);
    RiffWave::CJournalNotice found;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &found), JournalRecovery::kDiscarded);
    EXPECT_FALSE(found.Any());
    EXPECT_EQ(VadTest::ReadFile(target_), saved);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

// A backup copy, and a copy saved under another name, of a recording whose
// save was cut short and which then left the folder, are saved: what they
// write is nothing that save left. Only a save that writes what that save
// left (the same edit of a copy of the file before it), which the journal,
// waiting or at its file's name, could take, is refused, naming the file
// the journal is of, and the copy is put back.
TEST_F(SaveJournalTest, ASaveIsRefusedOnlyWhenAJournalCouldTakeWhatItWrites) {
  const std::string old = MarkedRecording(4000, 20);
  // The cut save changed two labels in place; a save that changes only the
  // first leaves what that save left cut short, which its journal could
  // roll back. One that makes the whole edit leaves that save whole.
  const auto editFirst = [](CRiffWaveModel& model) { model.adtl.labels.front().text = "LABEL 1"; };
  const auto editBoth = [&editFirst](CRiffWaveModel& model) {
    editFirst(model);
    model.adtl.labels.back().text = "LABEL 20";
  };
  const auto save = [](const std::string& path, bool inPlace, const std::function<void(CRiffWaveModel&)>& edit,
                       CBackgroundSaver& saver) {
    CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    edit(model);
    EXPECT_TRUE(saver.Start(path, model, true, WideUse::ThreadPriority::Idle, false, inPlace));
    EXPECT_TRUE(VadTest::WaitUntil([&] { return !saver.IsRunning(); }));
    return !saver.HasFailed();
  };
  for (const bool waiting : {false, true}) {
    for (const bool inPlace : {true, false}) {
      SCOPED_TRACE(std::string(waiting ? "waiting" : "at its file's name") + (inPlace ? ", in place" : ", whole"));
      VadTest::WriteFile(target_, old);
      const std::string backup = Path("backup.wav");
      const std::string copy = Path("copy.wav");
      fs::copy_file(target_, backup, fs::copy_options::overwrite_existing);
      fs::copy_file(target_, copy, fs::copy_options::overwrite_existing);
      // First in the folder's order, a journal of these samples that judges
      // each save too but takes none of these: its save made another edit.
      const std::string early = Path("0.wav");
      fs::copy_file(target_, early, fs::copy_options::overwrite_existing);
      {
        CRiffWaveModel model = RiffWave::ReadRiffWave(early);
        Edit(model);
        WaveTest::CutInPlaceSaveShort(early, model, [](std::int64_t at) { return at % 2 == 0; });
      }
      fs::remove(early);
      {
        CRiffWaveModel model = RiffWave::ReadRiffWave(target_);
        editBoth(model);
        WaveTest::CutInPlaceSaveShort(target_, model, [](std::int64_t at) { return at % 3 == 0; });
      }
      VadTest::ScratchFolder elsewhere;
      fs::rename(target_, elsewhere / "take.wav");
      std::string journal = journal_;
      if (waiting) {
        journal = journal_ + ".waiting";
        fs::rename(journal_, journal);
      }
      const std::string kept = VadTest::ReadFile(journal);
      // Told before it at each save: what anyone could have written at
      // another journal's name.
      const std::string planted = Path(".a.wav.vadjournal");
      VadTest::WriteFile(planted, "VADJRNL3 written by anyone");
      ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
      // The whole edit, and another edit, are saves no journal undoes.
      CBackgroundSaver whole;
      EXPECT_TRUE(save(backup, inPlace, editBoth, whole)) << whole.GetFailure().what;
      CBackgroundSaver another;
      EXPECT_TRUE(save(backup, inPlace, [](CRiffWaveModel& model) { model.adtl.labels.back().text = "other"; },
                       another))
          << another.GetFailure().what;
      // Half of it is refused, whichever way it is written.
      const std::string before = VadTest::ReadFile(copy);
      CBackgroundSaver saver;
      ASSERT_FALSE(save(copy, inPlace, editFirst, saver));
      const CBackgroundSaver::CFailure failure = saver.GetFailure();
      EXPECT_TRUE(failure.journalInTheWay);
      if (inPlace) {
        EXPECT_TRUE(failure.putBack);
      }
      EXPECT_EQ(failure.journal, journal);
      const RiffWave::CJournalNotice notice = saver.GetJournalNotice();
      const RiffWave::CJournalNotice* blocking = notice.Blocking();
      ASSERT_NE(blocking, nullptr);
      EXPECT_EQ(blocking->journalOf, "take.wav");
      EXPECT_EQ(blocking->reason, RiffWave::JournalReason::kOfAnotherFile);
      EXPECT_TRUE(VadTest::ReadFile(copy) == before);
      EXPECT_TRUE(VadTest::ReadFile(journal) == kept);
      // A judging journal that can no longer be read once the save is
      // written may be one that takes it: refused too.
      int reads = 0;
      {
        WaveTest::ScopedJournalFault fault([&reads, &journal](RiffWave::JournalStep step) {
          (void)journal;
          return step == RiffWave::JournalStep::kReadFound && ++reads > 3 ? EIO : 0;
        });
        CBackgroundSaver unread;
        EXPECT_FALSE(save(backup, inPlace, [](CRiffWaveModel& model) { model.adtl.labels.back().text = "more"; },
                          unread));
        EXPECT_TRUE(unread.GetFailure().journalInTheWay);
      }
      EXPECT_GT(reads, 3) << "the journals were read again once the save was written";
      for (const std::string& name : HiddenFiles(folder_.Path())) fs::remove(Path(name));
    }
  }
}

// The open waits a moment for another program of ours that holds the
// recording's own lock, and goes on once it lets go.
TEST_F(SaveJournalTest, TheOpenWaitsForTheRecordingsOwnLockAMoment) {
  VadTest::WriteFile(target_, MarkedRecording(4000, 5));
  const int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  std::thread holder([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::close(fd);
  });
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  holder.join();
}

// What another user could have written at a journal's name, and a symlink
// there to a journal of the file, are never even opened.
TEST_F(SaveJournalTest, AnotherUsersFileOrASymlinkAtAJournalsNameIsNeverOpened) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  const std::string torn = VadTest::ReadFile(target_);
  const std::string real = Path("real-journal");
  fs::rename(journal_, real);
  const bool root = ::geteuid() == 0;
  for (const std::string& at : {journal_, journal_ + ".waiting", Path(".other.wav.vadjournal")}) {
    for (const bool symlink : {false, true}) {
      if (!symlink && !root) continue;
      SCOPED_TRACE(at + (symlink ? " symlink" : " another user's"));
      if (symlink) {
        fs::create_symlink(real, at);
      } else {
        fs::copy_file(real, at);
        ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
      }
      const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, (symlink ? real : at).c_str(), IN_OPEN | IN_ACCESS), 0);
      RiffWave::RecoverInterruptedSave(target_);
      char events[4096];
      EXPECT_LT(::read(watch, events, sizeof events), 0) << "opened";
      ::close(watch);
      EXPECT_EQ(VadTest::ReadFile(target_), torn);
      fs::remove(at);
    }
  }
}

// What stands at a journal's name is judged only when the file opened is
// the very entry looked at: one put in its place between the look and the
// open is looked at again, and another user's is then no journal. One
// replaced again and again is not judged, and keeps saves of the file from
// being made.
TEST_F(SaveJournalTest, OnlyTheEntryLookedAtIsOpenedAsAJournal) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  const std::string torn = VadTest::ReadFile(target_);
  const std::string journal = VadTest::ReadFile(journal_);
  const std::string swap = Path("swap");
  const auto putInPlace = [&](bool stranger) {
    VadTest::WriteFile(swap, journal);
    if (stranger) {
      EXPECT_EQ(::chown(swap.c_str(), 65534, 65534), 0);
    }
    fs::rename(swap, journal_);
  };
  if (::geteuid() == 0) {
    SCOPED_TRACE("another user's, once");
    bool swapped = false;
    WaveTest::ScopedJournalFault fault([&](RiffWave::JournalStep step) {
      if (step == RiffWave::JournalStep::kOpenFound && !swapped) {
        swapped = true;
        putInPlace(true);
      }
      return 0;
    });
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kKept);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kUntrusted);
    EXPECT_TRUE(VadTest::ReadFile(target_) == torn);
    EXPECT_TRUE(VadTest::ReadFile(journal_) == journal);
    putInPlace(false);
  }
  {
    SCOPED_TRACE("ours, again and again");
    WaveTest::ScopedJournalFault fault([&](RiffWave::JournalStep step) {
      if (step == RiffWave::JournalStep::kOpenFound) putInPlace(false);
      return 0;
    });
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kKept);
    EXPECT_EQ(notice.reason, RiffWave::JournalReason::kInUse);
    EXPECT_EQ(notice.saves, RiffWave::JournalSaves::kRefuses);
    EXPECT_TRUE(VadTest::ReadFile(target_) == torn);
  }
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
  EXPECT_TRUE(VadTest::ReadFile(target_) == old);
}

// A journal of other samples seen before and rewritten in place since (the
// same inode) is read again: now that of a save cut short of this file,
// it is taken.
TEST_F(SaveJournalTest, AJournalSeenBeforeAndRewrittenInPlaceIsReadAgain) {
  const std::string old = MarkedRecording(4000, 20);
  const std::string otherTake = Path("other.wav");
  const std::string otherJournal = RiffWave::GetSaveJournalPath(otherTake);
  // The journal of a save of this recording cut short under that name.
  VadTest::WriteFile(otherTake, old);
  CRiffWaveModel model = RiffWave::ReadRiffWave(otherTake);
  Edit(model);
  WaveTest::CutInPlaceSaveShort(otherTake, model, [](std::int64_t at) { return at % 2 == 0; });
  const std::string ofThisRecording = VadTest::ReadFile(otherJournal);
  fs::rename(otherTake, target_);
  // First, at its name, that of another take's save.
  VadTest::WriteFile(otherTake, MarkedRecording(4000, 20, '\x22'));
  CRiffWaveModel other = RiffWave::ReadRiffWave(otherTake);
  Edit(other);
  fs::remove(otherJournal);
  WaveTest::CutInPlaceSaveShort(otherTake, other, [](std::int64_t at) { return at % 2 == 0; });
  fs::remove(otherTake);
  // Settled long enough to be kept as seen.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kNone);
  struct stat before {};
  ASSERT_EQ(::stat(otherJournal.c_str(), &before), 0);
  {
    std::ofstream rewrite(otherJournal, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    rewrite << ofThisRecording;
  }
  struct stat after {};
  ASSERT_EQ(::stat(otherJournal.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kRolledBack);
  EXPECT_TRUE(VadTest::ReadFile(target_) == old);
}

// A torn recording on a volume that may only be read is judged, never
// written: its journal stays, told with the volume's error.
TEST_F(SaveJournalTest, ATornRecordingOnAReadOnlyVolumeKeepsItsJournal) {
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  const std::string torn = VadTest::ReadFile(target_);
  const std::string folder = folder_.Path().string();
  int status = -1;
  const std::string report = VadTest::RunInChild(
      [&]() -> std::string {
        if (!VadTest::EnterPrivateMounts() || ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
          return "skip";
        }
        RiffWave::CJournalNotice notice;
        const JournalRecovery result = RiffWave::RecoverInterruptedSave(target_, &notice);
        if (result != JournalRecovery::kKept) return "recovery " + std::to_string(static_cast<int>(result));
        if (notice.reason != RiffWave::JournalReason::kNotWritable) return "reason";
        if (notice.error != EROFS) return "error " + std::to_string(notice.error);
        return "";
      },
      status);
  if (report == "skip") GTEST_SKIP() << "no private read-only mount here";
  EXPECT_EQ(report, "");
  EXPECT_TRUE(VadTest::ReadFile(target_) == torn);
  EXPECT_TRUE(fs::exists(journal_));
}

// The volume of a file saved in place is unmounted lazily once its journal
// is in place: the save holds the folder it began in, so it ends there,
// whole, as an in-place save of that file ends, and no journal is left.
TEST_F(SaveJournalTest, ASaveWhoseVolumeIsUnmountedMeanwhileEndsWholeOnThatVolume) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string old = MarkedRecording(4000, 20);
  const std::string expected = SavedInPlace(old);
  VadTest::ScratchFolder volume;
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
        bool unmounted = false;
        WaveTest::ScopedJournalFault fault([&](RiffWave::JournalStep step) {
          // Once the journal is in place, before the file is written.
          if (step == RiffWave::JournalStep::kCommitFolder && !unmounted) {
            unmounted = ::umount2(mountPoint.c_str(), MNT_DETACH) == 0;
          }
          return 0;
        });
        const std::optional<CBackgroundSaver::CFailure> failure = SaveInPlace(take);
        if (!unmounted) return "not unmounted";
        if (failure) return "failed: " + failure->what;
        return "";
      },
      status);
  if (report == "skip") GTEST_SKIP() << "no private mount here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, "");
  // The volume, mounted again, shows the save and no journal beside it.
  const std::string take = (volume / "take.wav").string();
  EXPECT_TRUE(VadTest::ReadFile(take) == expected);
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(take), JournalRecovery::kNone);
  EXPECT_FALSE(fs::exists(RiffWave::GetSaveJournalPath(take)));
}

// In a sticky team folder only a journal's owner may remove it. The
// recording's owner puts back a member's cut save; the member's journal,
// which the folder will not let go, is made void where it stays, refuses
// nothing, and the owner saves again (in place, the journal under a
// stand-in name, the journal's name being taken).
TEST_F(SaveJournalTest, InAStickyFolderAJournalThatCannotBeRemovedIsMadeVoidAndRefusesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
  constexpr unsigned kOwner = 4242;
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  ASSERT_EQ(::chown(target_.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(::chmod(target_.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 01777), 0);
  const auto as = [](unsigned uid, const std::function<std::string()>& body) {
    int status = -1;
    const std::string report = VadTest::RunInChild(
        [&]() -> std::string {
          if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return "setuid";
          return body();
        },
        status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with " + std::to_string(status) + report;
    return report;
  };
  EXPECT_EQ(as(65534,
               [this]() -> std::string {
                 CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
                 // Read and written by whoever may write the recording.
                 return ::chmod(journal_.c_str(), 0666) == 0 ? "" : "chmod";
               }),
            "");
  EXPECT_EQ(as(kOwner,
               [this, &old]() -> std::string {
                 RiffWave::CJournalNotice notice;
                 const JournalRecovery result = RiffWave::RecoverInterruptedSave(target_, &notice);
                 if (result != JournalRecovery::kRolledBack) return "recovery " + std::to_string(static_cast<int>(result));
                 if (VadTest::ReadFile(target_) != old) return "not put back";
                 if (notice.left != RiffWave::JournalLeft::kStaysVoid) return "journal not left void";
                 if (notice.Blocking() != nullptr) return "saves refused";
                 if (SaveInPlace(target_)) return "the next save failed";
                 if (RiffWave::ReadRiffWave(target_).cue.GetCount() != 21) return "not saved";
                 return "";
               }),
            "");
  // It stays, void: nothing it says is ever applied again.
  ASSERT_TRUE(fs::exists(journal_));
  EXPECT_EQ(VadTest::ReadFile(journal_).substr(0, 8), "VADJVOID");
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded);
  EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 21);
}

// A writer of the recording who is not its owner saves in place, and the
// save fails once its bytes are written: it is put back at once, the time
// the owner's alone to set, and the next save is made.
TEST_F(SaveJournalTest, AFailedSaveOfAWriterWhoIsNotTheOwnerIsPutBackAndRefusesNoLaterSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  ASSERT_EQ(::chmod(target_.c_str(), 0666), 0);
  EXPECT_EQ(AsAnotherWriter([this]() -> std::string {
              {
                int removals = 0;
                // Neither removed nor made void: the journal could still act.
                WaveTest::ScopedJournalFault fault([&removals](RiffWave::JournalStep step) {
                  if (step == RiffWave::JournalStep::kVoid) return removals == 1 ? EIO : 0;
                  return step == RiffWave::JournalStep::kRemove && removals++ == 0 ? EIO : 0;
                });
                const std::optional<CBackgroundSaver::CFailure> failure = SaveInPlace(target_);
                if (!failure) return "the first save was made";
                if (!failure->putBack || failure->journalStays) return "not put back";
              }
              if (SaveInPlace(target_)) return "the next save was refused";
              return "";
            }),
            "");
  EXPECT_FALSE(fs::exists(journal_));
  EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 21);
}

// What stands at the journal's name and no save may use or remove (another
// user's file, a folder, a link) never makes the save a whole-file one: the
// file keeps its inode and its hard links, save after save; the journal
// takes a stand-in name, told once a save, and goes with the save; what
// stands at the name is left as it is.
TEST_F(SaveJournalTest, WhatNoSaveMayUseOrRemoveAtTheJournalsNameLeavesSavesInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file is made as root";
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"another user's file",
       [](const std::string& at) {
         VadTest::WriteFile(at, "VADJRNL3 planted by another user");
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chmod(at.c_str(), 0644), 0);
       }},
      {"a folder", [](const std::string& at) { fs::create_directory(at); }},
      {"a link", [](const std::string& at) { fs::create_symlink("/nonexistent/elsewhere", at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(target_, MarkedRecording(4000, 20));
    const std::string link = Path("same-take.wav");
    fs::create_hard_link(target_, link);
    c.make(journal_);
    struct stat planted {};
    ASSERT_EQ(::lstat(journal_.c_str(), &planted), 0);
    const ino_t inode = InodeOf(target_);
    for (int save = 1; save <= 2; ++save) {
      RiffWave::CJournalNotice told;
      const std::optional<CBackgroundSaver::CFailure> failure = SaveInPlace(target_, told);
      ASSERT_FALSE(failure) << failure->what;
      EXPECT_EQ(InodeOf(target_), inode) << "save " << save << " wrote the whole file";
      EXPECT_EQ(RiffWave::ReadRiffWave(link).cue.GetCount(), 20u + static_cast<unsigned>(save));
      const RiffWave::CJournalNotice* standIn = FindTold(told, RiffWave::JournalReason::kStandInName);
      ASSERT_NE(standIn, nullptr) << "save " << save << " not told";
      EXPECT_EQ(standIn->journal, journal_);
      EXPECT_EQ(standIn->movedTo, RiffWave::GetStandInJournalPath(target_, 1));
      EXPECT_EQ(told.Blocking(), nullptr);
    }
    struct stat now {};
    ASSERT_EQ(::lstat(journal_.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, planted.st_ino);
    EXPECT_EQ(now.st_uid, planted.st_uid);
    EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{".take.wav.vadjournal"});
    fs::remove_all(journal_);
    fs::remove(link);
  }
}

// Files planted at the first stand-in names too leave the save in place:
// its journal takes a number no one could take ahead of it.
TEST_F(SaveJournalTest, FilesPlantedAtTheFirstStandInNamesLeaveTheSaveInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file is made as root";
  VadTest::WriteFile(target_, MarkedRecording(4000, 20));
  std::vector<std::string> planted = {journal_};
  for (int number = 1; number <= 40; ++number) planted.push_back(RiffWave::GetStandInJournalPath(target_, number));
  for (const std::string& path : planted) {
    VadTest::WriteFile(path, "VADJRNL3 planted by another user");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  const ino_t inode = InodeOf(target_);
  RiffWave::CJournalNotice told;
  const std::optional<CBackgroundSaver::CFailure> failure = SaveInPlace(target_, told);
  ASSERT_FALSE(failure) << failure->what;
  EXPECT_EQ(InodeOf(target_), inode);
  EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 21u);
  const RiffWave::CJournalNotice* standIn = FindTold(told, RiffWave::JournalReason::kStandInName);
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(std::find(planted.begin(), planted.end(), standIn->movedTo), planted.end()) << standIn->movedTo;
  EXPECT_TRUE(RiffWave::IsStandInJournalName(fs::path(standIn->movedTo).filename().string(), "take.wav"));
  for (const std::string& path : planted) EXPECT_TRUE(VadTest::ReadFile(path) == "VADJRNL3 planted by another user");
  EXPECT_EQ(HiddenFiles(folder_.Path()).size(), planted.size());
}

// A journal at a stand-in name is the file's own to every open and save:
// a save cut short under it is rolled back (after a rollback that failed
// first, once more), one written whole is kept, one that never wrote the
// file goes; each as at the journal's own name, told with the stand-in's
// path. A file named as the stand-in's number says ("take.wav.1") never
// touches it.
TEST_F(SaveJournalTest, ASaveJournaledUnderAStandInNameIsSettledAsAtItsOwnName) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file is made as root";
  const std::string standIn = RiffWave::GetStandInJournalPath(target_, 1);
  const std::string namesake = Path("take.wav.1");
  const struct {
    const char* name;
    std::function<bool(std::int64_t)> reached;
    JournalRecovery settled;
    bool backToOld;
  } cases[] = {
      {"cut short", [](std::int64_t at) { return at % 2 == 0; }, JournalRecovery::kRolledBack, true},
      {"written whole", {}, JournalRecovery::kSaveKept, false},
      {"never written", [](std::int64_t) { return false; }, JournalRecovery::kDiscarded, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = MarkedRecording(4000, 20);
    VadTest::WriteFile(target_, old);
    VadTest::WriteFile(namesake, MarkedRecording(4000, 20, '\x33'));
    VadTest::WriteFile(journal_, "VADJRNL3 planted by another user");
    ASSERT_EQ(::chown(journal_.c_str(), 65534, 65534), 0);
    CrashAfterWriting(c.reached);
    ASSERT_TRUE(fs::exists(standIn));
    const std::string written = VadTest::ReadFile(target_);
    const std::string journal = VadTest::ReadFile(standIn);
    // The namesake's open leaves another file's journal alone.
    const std::string namesakeBefore = VadTest::ReadFile(namesake);
    RiffWave::RecoverInterruptedSave(namesake);
    EXPECT_TRUE(VadTest::ReadFile(namesake) == namesakeBefore);
    ASSERT_TRUE(fs::exists(standIn));
    EXPECT_TRUE(VadTest::ReadFile(standIn) == journal);
    EXPECT_TRUE(VadTest::ReadFile(target_) == written);
    if (c.settled == JournalRecovery::kRolledBack) {
      // One that cannot be read refuses saves, as at its own name.
      WaveTest::ScopedJournalFault unread(RiffWave::JournalStep::kReadFound, EIO);
      RiffWave::CJournalNotice notice;
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kKept);
      ASSERT_NE(notice.Blocking(), nullptr);
      EXPECT_EQ(notice.Blocking()->journal, standIn);
      EXPECT_TRUE(VadTest::ReadFile(target_) == written);
    }
    if (c.settled == JournalRecovery::kRolledBack) {
      WaveTest::ScopedJournalFault fault(RiffWave::JournalStep::kRestore, EIO);
      RiffWave::CJournalNotice notice;
      EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kFailed);
      EXPECT_EQ(notice.journal, standIn);
      EXPECT_TRUE(fs::exists(standIn));
      // No save is made while it stays.
      const std::optional<CBackgroundSaver::CFailure> refused = SaveInPlace(target_);
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->journal, standIn);
    }
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), c.settled);
    if (c.settled != JournalRecovery::kDiscarded) {
      EXPECT_EQ(notice.journal, standIn);
    }
    EXPECT_TRUE(VadTest::ReadFile(target_) == (c.backToOld ? old : written));
    EXPECT_FALSE(fs::exists(standIn));
    EXPECT_TRUE(VadTest::ReadFile(journal_) == "VADJRNL3 planted by another user");
    fs::remove(journal_);
    fs::remove(namesake);
  }
}

// A journal at a stand-in name is the file's alone: a file named as its
// number says ("take.wav.1") never takes it; and one another user may have
// written is never read, there as at the journal's own name.
TEST_F(SaveJournalTest, AJournalAtAStandInNameIsTheFilesOnlyWhenTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file is made as root";
  const std::string old = MarkedRecording(4000, 20);
  const std::string standIn = RiffWave::GetStandInJournalPath(target_, 1);
  const std::string namesake = Path("take.wav.1");
  VadTest::WriteFile(target_, old);
  VadTest::WriteFile(namesake, old);
  VadTest::WriteFile(journal_, "VADJRNL3 planted by another user");
  ASSERT_EQ(::chown(journal_.c_str(), 65534, 65534), 0);
  CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
  ASSERT_TRUE(fs::exists(standIn));
  const std::string torn = VadTest::ReadFile(target_);
  const std::string journal = VadTest::ReadFile(standIn);
  RiffWave::RecoverInterruptedSave(namesake);
  EXPECT_TRUE(VadTest::ReadFile(namesake) == old);
  EXPECT_TRUE(VadTest::ReadFile(standIn) == journal) << "the file's journal was taken";

  // The file's own cut save, its journal then another user's.
  ASSERT_EQ(::chown(standIn.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(standIn.c_str(), 0644), 0);
  RiffWave::CJournalNotice notice;
  RiffWave::RecoverInterruptedSave(target_, &notice);
  EXPECT_TRUE(VadTest::ReadFile(target_) == torn);
  EXPECT_TRUE(fs::exists(standIn));
  const RiffWave::CJournalNotice* untrusted = FindTold(notice, RiffWave::JournalReason::kUntrusted);
  ASSERT_NE(untrusted, nullptr);
  EXPECT_EQ(notice.Blocking(), nullptr);
}

// A journal at a stand-in name that was settled but could not be removed
// stays void there; the next open that may remove it does, as it would at
// the journal's own name (the void journal still names its file), and a
// save then takes that stand-in name again.
TEST_F(SaveJournalTest, AVoidJournalLeftAtAStandInNameGoesAtTheNextOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file is made as root";
  const std::string standIn = RiffWave::GetStandInJournalPath(target_, 1);
  VadTest::WriteFile(target_, MarkedRecording(4000, 20));
  VadTest::WriteFile(journal_, "VADJRNL3 planted by another user");
  ASSERT_EQ(::chown(journal_.c_str(), 65534, 65534), 0);
  CrashAfterWriting();
  {
    WaveTest::ScopedJournalFault fault(RiffWave::JournalStep::kRemove, EPERM);
    RiffWave::CJournalNotice notice;
    EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_, &notice), JournalRecovery::kSaveKept);
    EXPECT_EQ(notice.left, RiffWave::JournalLeft::kStaysVoid);
  }
  ASSERT_EQ(VadTest::ReadFile(standIn).substr(0, 8), "VADJVOID");
  EXPECT_EQ(RiffWave::RecoverInterruptedSave(target_), JournalRecovery::kDiscarded);
  EXPECT_FALSE(fs::exists(standIn));
  RiffWave::CJournalNotice told;
  ASSERT_FALSE(SaveInPlace(target_, told));
  const RiffWave::CJournalNotice* taken = FindTold(told, RiffWave::JournalReason::kStandInName);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->movedTo, standIn);
}

// A member of the recording's group saves beside a file another user, who
// may not write the recording, left at the journal's name in an open
// folder: the save stays in place, so the recording keeps its owner, group
// and mode (a whole-file save by the member would have made the file the
// member's), and the owner saves after.
TEST_F(SaveJournalTest, AMembersSaveBesideAnotherUsersFileAtTheJournalsNameLeavesTheRecordingTheOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
  constexpr unsigned kOwner = 4242;
  constexpr unsigned kMember = 4343;
  constexpr gid_t kTeam = 4200;
  VadTest::WriteFile(target_, MarkedRecording(4000, 20));
  ASSERT_EQ(::chown(target_.c_str(), kOwner, kTeam), 0);
  ASSERT_EQ(::chmod(target_.c_str(), 0660), 0);
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
  VadTest::WriteFile(journal_, "VADJRNL3 planted by another user");
  ASSERT_EQ(::chown(journal_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(journal_.c_str(), 0644), 0);
  const ino_t inode = InodeOf(target_);
  int status = -1;
  const std::string report = VadTest::RunInChild(
      [this, inode]() -> std::string {
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setgid(kMember) != 0 || ::setuid(kMember) != 0) return "setuid";
        RiffWave::CJournalNotice told;
        if (const std::optional<CBackgroundSaver::CFailure> failure = SaveInPlace(target_, told)) {
          return "save refused: " + failure->what;
        }
        if (InodeOf(target_) != inode) return "written whole";
        return FindTold(told, RiffWave::JournalReason::kStandInName) != nullptr ? "" : "not told";
      },
      status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, "");
  struct stat info {};
  ASSERT_EQ(::stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOwner);
  EXPECT_EQ(info.st_gid, kTeam);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(AsUser(kOwner,
                   [this, inode]() -> std::string {
                     if (SaveInPlace(target_)) return "the owner's save refused";
                     return InodeOf(target_) == inode ? "" : "written whole";
                   }),
            "");
  EXPECT_EQ(RiffWave::ReadRiffWave(target_).cue.GetCount(), 22u);
  EXPECT_TRUE(VadTest::ReadFile(journal_) == "VADJRNL3 planted by another user");
}

// In a sticky team folder a member's journal that another cannot remove
// stays void at the journal's name. A third member then saves in place
// beside it (no rename over the owner's file, which the folder forbids),
// and so does the recording's owner: the file keeps its inode.
TEST_F(SaveJournalTest, InAStickyFolderAThirdMemberAndTheOwnerSaveInPlaceBesideAMembersVoidJournal) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
  constexpr unsigned kOwner = 4242;
  constexpr unsigned kThird = 4343;
  const std::string old = MarkedRecording(4000, 20);
  VadTest::WriteFile(target_, old);
  ASSERT_EQ(::chown(target_.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(::chmod(target_.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder_.Path().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 01777), 0);
  const ino_t inode = InodeOf(target_);
  EXPECT_EQ(AsUser(65534,
                   [this]() -> std::string {
                     CrashAfterWriting([](std::int64_t at) { return at % 2 == 0; });
                     return ::chmod(journal_.c_str(), 0666) == 0 ? "" : "chmod";
                   }),
            "");
  EXPECT_EQ(AsUser(kOwner,
                   [this]() -> std::string {
                     RiffWave::CJournalNotice notice;
                     if (RiffWave::RecoverInterruptedSave(target_, &notice) != JournalRecovery::kRolledBack) {
                       return "not rolled back";
                     }
                     return notice.left == RiffWave::JournalLeft::kStaysVoid ? "" : "journal not left void";
                   }),
            "");
  const auto saves = [this, inode](unsigned count) -> std::string {
    for (int save = 0; save < 2; ++save) {
      RiffWave::CJournalNotice told;
      if (const std::optional<CBackgroundSaver::CFailure> failure = SaveInPlace(target_, told)) {
        return "save refused: " + failure->what;
      }
      if (InodeOf(target_) != inode) return "written whole";
      if (static_cast<unsigned>(RiffWave::ReadRiffWave(target_).cue.GetCount()) != count + static_cast<unsigned>(save)) {
        return "not saved";
      }
      const RiffWave::CJournalNotice* standIn = FindTold(told, RiffWave::JournalReason::kStandInName);
      if (standIn == nullptr || standIn->journal != journal_) return "not told";
    }
    return "";
  };
  EXPECT_EQ(AsUser(kThird, [&saves] { return saves(21); }), "");
  EXPECT_EQ(AsUser(kOwner, [&saves] { return saves(23); }), "");
  EXPECT_EQ(InodeOf(target_), inode);
  struct stat info {};
  ASSERT_EQ(::stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOwner);
  EXPECT_EQ(VadTest::ReadFile(journal_).substr(0, 8), "VADJVOID");
  EXPECT_EQ(HiddenFiles(folder_.Path()), std::vector<std::string>{".take.wav.vadjournal"});
}

}  // namespace
