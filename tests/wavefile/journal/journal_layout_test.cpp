#include "wavefile/journal/journal_layout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/fnv_hash.h"
#include "tests/support/le_bytes.h"
#include "tests/support/test_support.h"
#include "wavefile/journal/hidden_files.h"

namespace RiffWave {

// Names in failure messages; of this file only.
static void PrintTo(HeadKind kind, std::ostream* out) {
  switch (kind) {
    case HeadKind::kNotJournal: *out << "kNotJournal"; return;
    case HeadKind::kOld: *out << "kOld"; return;
    case HeadKind::kTorn: *out << "kTorn"; return;
    case HeadKind::kCurrent: *out << "kCurrent"; return;
    case HeadKind::kVoid: *out << "kVoid"; return;
  }
  *out << "?";
}

static void PrintTo(ReadOutcome outcome, std::ostream* out) {
  switch (outcome) {
    case ReadOutcome::kRead: *out << "kRead"; return;
    case ReadOutcome::kBad: *out << "kBad"; return;
    case ReadOutcome::kUnreadable: *out << "kUnreadable"; return;
  }
  *out << "?";
}

}  // namespace RiffWave

namespace {

namespace fs = std::filesystem;
using RiffWave::CJournalContents;
using RiffWave::CJournalHead;
using RiffWave::CJournalRun;
using RiffWave::HeadKind;
using RiffWave::ReadOutcome;
using VadTest::Le64;

// The head's fixed fields after the name, in order, each 8 bytes.
enum Field { kDevice, kInode, kOldLength, kNewLength, kOldModified, kSavedAt, kSamplesStart, kSamplesSize,
             kFingerprint, kRunCount };
// Where the name length, and the name, lie: after the magic and the length.
constexpr std::size_t kNameLengthAt = 16;
constexpr std::size_t kNameAt = 24;

std::string Pattern(std::size_t count, int seed) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 37 + i / 251 + 11 + seed * 53);
  return bytes;
}

// A save: the file it begins with, and the bytes each run puts at its offset.
struct Save {
  std::string name = "take.wav";
  std::string oldFile;
  std::vector<std::pair<std::int64_t, std::string>> runs;
};

// What the file held under a run before the save: its bytes below the old end.
std::string OldBytesUnder(const std::string& oldFile, std::int64_t offset, std::size_t length) {
  const auto at = static_cast<std::size_t>(offset);
  return at < oldFile.size() ? oldFile.substr(at, length) : std::string();
}

// A journal on disk, what it records and where each of its pieces lies.
struct Written {
  fs::path path;
  CJournalContents contents;
  std::string bytes;
  std::size_t headLength = 0;

  std::size_t FieldAt(Field field) const { return kNameAt + contents.targetName.size() + 8 * field; }
  std::size_t TableAt(std::size_t run) const { return FieldAt(kRunCount) + 8 + 16 * run; }
  std::size_t BeforeHashAt() const { return headLength - 16; }
  std::size_t HeadHashAt() const { return headLength - 8; }
  std::size_t RunBytesAt(std::size_t run) const {
    std::size_t at = headLength;
    for (std::size_t i = 0; i < run; ++i) at += contents.runs[i].before.size() + contents.runs[i].after.size();
    return at;
  }
  std::size_t NewBytesAt(std::size_t run) const { return RunBytesAt(run) + contents.runs[run].before.size(); }
  std::size_t AfterHashAt() const { return bytes.size() - 16; }
  std::size_t TailAt() const { return bytes.size() - 8; }
};

// Writes the journal of `save` to `path` as a save does: the runs from the
// end of the head, then the head, which carries the hash of the old bytes.
Written WriteJournal(const fs::path& path, const Save& save) {
  Written written;
  written.path = path;
  CJournalContents& journal = written.contents;
  journal.targetName = save.name;
  journal.identity = {static_cast<dev_t>(0x0102030405060708ull), static_cast<ino_t>(0x1112131415161718ull), true};
  journal.oldLength = journal.newLength = static_cast<std::int64_t>(save.oldFile.size());
  journal.oldModifiedNs = 1'700'000'000'123'456'789;
  journal.savedAtNs = 1'700'000'100'987'654'321;
  journal.samples = {44, 64, 0x2122232425262728ull};
  for (const auto& [offset, bytes] : save.runs) {
    CJournalRun run;
    run.offset = offset;
    run.length = static_cast<std::int64_t>(bytes.size());
    run.before = OldBytesUnder(save.oldFile, offset, bytes.size());
    run.after = bytes;
    journal.newLength = std::max(journal.newLength, run.offset + run.length);
    journal.runs.push_back(run);
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  RiffWave::CJournalWriter out(
      fd, static_cast<std::int64_t>(RiffWave::HeadLength(journal.targetName.size(), journal.runs.size())));
  for (const CJournalRun& run : journal.runs) {
    out.PutBefore(run.before);
    out.PutAfter(run.after);
  }
  out.PutEnd();
  journal.beforeHash = out.GetBeforeHash();
  EXPECT_EQ(out.Flush(), 0);
  const std::string head = RiffWave::EncodeHead(journal, RiffWave::JournalLength(journal));
  EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ::close(fd);
  written.bytes = VadTest::ReadFile(path);
  written.headLength = head.size();
  return written;
}

// What the reader made of a journal: the head's kind, then, when asked,
// the run table read alone and the journal read whole.
struct Reading {
  HeadKind kind = HeadKind::kNotJournal;
  std::optional<ReadOutcome> table;
  std::optional<ReadOutcome> journal;
  CJournalHead tableHead;
  CJournalHead head;
};

Reading ReadBack(const fs::path& path, bool readTable, bool readJournal) {
  Reading reading;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  struct stat info {};
  EXPECT_EQ(::fstat(fd, &info), 0);
  EXPECT_EQ(RiffWave::ReadHeadFields(fd, info.st_size, reading.head), ReadOutcome::kRead);
  reading.kind = reading.head.kind;
  reading.tableHead = reading.head;
  if (readTable) reading.table = RiffWave::ReadRunTable(fd, info.st_size, reading.tableHead);
  if (readJournal) reading.journal = RiffWave::ReadJournal(fd, info.st_size, reading.head);
  ::close(fd);
  return reading;
}

void PutLe64(std::string& bytes, std::size_t at, std::uint64_t value) { bytes.replace(at, 8, Le64(value)); }

// The head's hash taken again over what precedes it, where a head of
// `written`'s name and run count keeps it.
void Rehash(std::string& bytes, const Written& written) {
  PutLe64(bytes, written.HeadHashAt(), WideUse::Fnv1a(std::string_view(bytes).substr(0, written.HeadHashAt())));
}

// The head replaced by that of `contents`, declaring `length`.
void Reencode(std::string& bytes, const CJournalContents& contents, std::uint64_t length) {
  const std::string head = RiffWave::EncodeHead(contents, length);
  ASSERT_EQ(head.size(), RiffWave::HeadLength(contents.targetName.size(), contents.runs.size()));
  bytes.replace(0, head.size(), head);
}

void Flip(std::string& bytes, std::size_t at) { bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01); }

void ExpectSameRecord(const CJournalContents& got, const CJournalContents& want) {
  EXPECT_EQ(got.targetName, want.targetName);
  EXPECT_EQ(got.identity, want.identity);
  EXPECT_EQ(got.oldLength, want.oldLength);
  EXPECT_EQ(got.newLength, want.newLength);
  EXPECT_EQ(got.oldModifiedNs, want.oldModifiedNs);
  EXPECT_EQ(got.savedAtNs, want.savedAtNs);
  EXPECT_EQ(got.samples, want.samples);
  EXPECT_EQ(got.beforeHash, want.beforeHash);
  ASSERT_EQ(got.runs.size(), want.runs.size());
  for (std::size_t i = 0; i < want.runs.size(); ++i) {
    EXPECT_EQ(got.runs[i].offset, want.runs[i].offset) << "run " << i;
    EXPECT_EQ(got.runs[i].length, want.runs[i].length) << "run " << i;
  }
}

// A 200-byte file; two runs of one shape below its end, one across it and
// one past it: every kind of run a save writes, each with bytes to corrupt.
Save FourRuns() {
  Save save;
  save.oldFile = Pattern(200, 0);
  save.runs = {{16, Pattern(12, 1)}, {40, Pattern(12, 2)}, {190, Pattern(30, 3)}, {230, Pattern(8, 4)}};
  return save;
}

class JournalLayoutTest : public ::testing::Test {
 protected:
  VadTest::ScratchFolder folder_;
};

TEST_F(JournalLayoutTest, JournalsASaveWritesReadBackWhole) {
  Save growsPastPiece;
  growsPastPiece.oldFile = Pattern((1 << 20) + 100, 5);
  // Longer than the reader takes at a time, on both sides of the old end.
  growsPastPiece.runs = {{7, Pattern((1 << 20) + 3, 6)}, {(1 << 20) + 90, Pattern((1 << 20) + 1, 7)}};
  Save adjacent;
  adjacent.oldFile = Pattern(64, 8);
  adjacent.runs = {{10, Pattern(5, 9)}, {15, Pattern(5, 10)}, {20, Pattern(60, 11)}};
  Save noRuns;
  noRuns.oldFile = Pattern(64, 12);
  Save longestName = FourRuns();
  longestName.name = std::string(4096, 'n');
  Save atOldEnd;
  atOldEnd.oldFile = Pattern(64, 13);
  atOldEnd.runs = {{64, Pattern(9, 14)}};
  const std::vector<std::pair<const char*, Save>> cases = {
      {"runs below, across and past the old end", FourRuns()},
      {"runs longer than a piece read at a time", growsPastPiece},
      {"runs that touch", adjacent},
      {"no runs", noRuns},
      {"the longest name", longestName},
      {"a run from the old end on", atOldEnd},
  };
  for (const auto& [name, save] : cases) {
    SCOPED_TRACE(name);
    const Written written = WriteJournal(folder_ / "journal", save);
    std::string joinedBefore;
    for (const auto& [offset, bytes] : save.runs) joinedBefore += OldBytesUnder(save.oldFile, offset, bytes.size());
    EXPECT_EQ(written.contents.beforeHash, WideUse::Fnv1a(joinedBefore));
    // The places the corruptions below count on.
    EXPECT_EQ(VadTest::LeAt(written.bytes, 8, 8), written.bytes.size());
    EXPECT_EQ(VadTest::LeAt(written.bytes, written.FieldAt(kRunCount), 8), save.runs.size());
    std::string rehashed = written.bytes;
    Rehash(rehashed, written);
    EXPECT_EQ(rehashed, written.bytes);

    const Reading reading = ReadBack(written.path, true, true);
    EXPECT_EQ(reading.kind, HeadKind::kCurrent);
    EXPECT_EQ(reading.head.length, written.bytes.size());
    EXPECT_EQ(reading.table, ReadOutcome::kRead);
    ExpectSameRecord(reading.tableHead.contents, written.contents);
    ASSERT_EQ(reading.journal, ReadOutcome::kRead);
    ExpectSameRecord(reading.head.contents, written.contents);
    for (std::size_t i = 0; i < save.runs.size() && i < reading.head.contents.runs.size(); ++i) {
      EXPECT_EQ(reading.head.contents.runs[i].before, written.contents.runs[i].before) << "run " << i;
      EXPECT_EQ(reading.head.contents.runs[i].after, save.runs[i].second) << "run " << i;
    }
  }
}

// Journals whole and consistent, every hash holding, of runs no save
// writes: the places alone condemn them.
TEST_F(JournalLayoutTest, RunsNoSaveWritesAreRefused) {
  Save outOfOrder = FourRuns();
  std::swap(outOfOrder.runs[0], outOfOrder.runs[1]);
  Save overlapping = FourRuns();
  overlapping.runs[1].first = 27;  // the first run ends at 28
  Save empty = FourRuns();
  empty.runs.insert(empty.runs.begin() + 1, {32, std::string()});
  const std::vector<std::pair<const char*, Save>> cases = {
      {"runs out of order", outOfOrder},
      {"runs sharing a byte", overlapping},
      {"a run of no bytes", empty},
  };
  for (const auto& [name, save] : cases) {
    SCOPED_TRACE(name);
    const Written written = WriteJournal(folder_ / "journal", save);
    const Reading reading = ReadBack(written.path, true, true);
    EXPECT_EQ(reading.kind, HeadKind::kCurrent);
    EXPECT_EQ(reading.table, ReadOutcome::kBad);
    EXPECT_EQ(reading.journal, ReadOutcome::kBad);
  }
}

struct Corruption {
  const char* name;
  std::function<void(std::string& bytes, const Written& written)> apply;
  HeadKind kind;
  // Not asked when absent: the head gave no fields to read further with.
  std::optional<ReadOutcome> table;
  std::optional<ReadOutcome> journal;
};

void ExpectReadAs(const Written& written, const std::vector<Corruption>& cases) {
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = written.bytes;
    c.apply(bytes, written);
    ASSERT_NE(bytes, written.bytes);
    VadTest::WriteFile(written.path, bytes);
    Reading reading;
    // Sizing a string by a count no file holds throws: a fault of this row.
    try {
      reading = ReadBack(written.path, c.table.has_value(), c.journal.has_value());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw " << e.what();
      continue;
    }
    EXPECT_EQ(reading.kind, c.kind);
    EXPECT_EQ(reading.table, c.table);
    EXPECT_EQ(reading.journal, c.journal);
  }
}

TEST_F(JournalLayoutTest, EveryByteOfTheJournalIsChecked) {
  const Written written = WriteJournal(folder_ / "journal", FourRuns());
  const auto flipAt = [](std::function<std::size_t(const Written&)> at) {
    return [at](std::string& bytes, const Written& w) { Flip(bytes, at(w)); };
  };
  // The head of the journal's own record changed by `change`, its hash holding.
  const auto reencoded = [](std::function<void(CJournalContents&)> change) {
    return [change](std::string& bytes, const Written& w) {
      CJournalContents contents = w.contents;
      change(contents);
      Reencode(bytes, contents, w.bytes.size());
    };
  };
  constexpr auto kNotJournal = HeadKind::kNotJournal;
  constexpr auto kCurrent = HeadKind::kCurrent;
  constexpr auto kTorn = HeadKind::kTorn;
  constexpr auto kRead = ReadOutcome::kRead;
  constexpr auto kBad = ReadOutcome::kBad;
  const std::vector<Corruption> cases = {
      // The head, which its hash guards.
      {"the magic's first byte", flipAt([](const Written&) { return std::size_t{0}; }), kNotJournal, {}, {}},
      {"the layout's digit", [](std::string& b, const Written&) { b[7] = '2'; }, HeadKind::kOld, {}, {}},
      {"a byte of the name", flipAt([](const Written&) { return kNameAt + 3; }), kCurrent, kBad, kBad},
      {"the save's time", flipAt([](const Written& w) { return w.FieldAt(kSavedAt); }), kCurrent, kBad, kBad},
      {"the samples' fingerprint", flipAt([](const Written& w) { return w.FieldAt(kFingerprint) + 7; }), kCurrent,
       kBad, kBad},
      {"a run's offset", flipAt([](const Written& w) { return w.TableAt(1); }), kCurrent, kBad, kBad},
      {"the hash of the old bytes", flipAt([](const Written& w) { return w.BeforeHashAt(); }), kCurrent, kBad, kBad},
      {"the head's hash", flipAt([](const Written& w) { return w.HeadHashAt() + 5; }), kCurrent, kBad, kBad},
      // The runs' bytes and the tail, which the hashes after the head guard.
      {"the hash of the old bytes, the head's hash holding",
       reencoded([](CJournalContents& c) { c.beforeHash ^= 1; }), kCurrent, kRead, kBad},
      {"an old byte of the first run", flipAt([](const Written& w) { return w.RunBytesAt(0); }), kCurrent, kRead,
       kBad},
      {"the last old byte, below the old end", flipAt([](const Written& w) { return w.NewBytesAt(2) - 1; }), kCurrent,
       kRead, kBad},
      {"a new byte of the first run", flipAt([](const Written& w) { return w.NewBytesAt(0); }), kCurrent, kRead,
       kBad},
      {"the last new byte", flipAt([](const Written& w) { return w.AfterHashAt() - 1; }), kCurrent, kRead, kBad},
      {"the hash of the new bytes", flipAt([](const Written& w) { return w.AfterHashAt() + 2; }), kCurrent, kRead,
       kBad},
      {"the tail's magic", flipAt([](const Written& w) { return w.TailAt() + 7; }), kCurrent, kRead, kBad},
      // The runs' places, the head's hash holding.
      {"two runs swapped", reencoded([](CJournalContents& c) { std::swap(c.runs[0], c.runs[1]); }), kCurrent, kBad,
       kBad},
      {"a run starting on the last byte of the one before",
       reencoded([](CJournalContents& c) { c.runs[1].offset = c.runs[0].offset + c.runs[0].length - 1; }), kCurrent,
       kBad, kBad},
      {"the last run a byte past the new end", reencoded([](CJournalContents& c) { c.newLength -= 1; }), kCurrent,
       kBad, kBad},
      {"the last run starting past the new end",
       reencoded([](CJournalContents& c) { c.runs[3].offset = c.newLength + 1; }), kCurrent, kBad, kBad},
      // The length.
      {"empty", [](std::string& b, const Written&) { b.clear(); }, kTorn, {}, {}},
      {"cut inside the head's fields", [](std::string& b, const Written&) { b.resize(40); }, kTorn, kBad, kBad},
      {"cut inside the runs", [](std::string& b, const Written& w) { b.resize(w.NewBytesAt(1) + 3); }, kTorn, kRead,
       kBad},
      {"a byte short", [](std::string& b, const Written&) { b.pop_back(); }, kTorn, kRead, kBad},
      {"a byte more", [](std::string& b, const Written&) { b.push_back('\0'); }, kNotJournal, {}, kBad},
      {"declared a byte longer, and as long",
       [](std::string& b, const Written& w) {
         Reencode(b, w.contents, w.bytes.size() + 1);
         b.push_back('\0');
       },
       kCurrent, kRead, kBad},
      {"declared a byte shorter, and as short",
       [](std::string& b, const Written& w) {
         Reencode(b, w.contents, w.bytes.size() - 1);
         b.pop_back();
       },
       kCurrent, kRead, kBad},
  };
  ExpectReadAs(written, cases);
}

TEST_F(JournalLayoutTest, TornJournalStillGivesItsRunsPlaces) {
  const Written written = WriteJournal(folder_ / "journal", FourRuns());
  VadTest::WriteFile(written.path, written.bytes.substr(0, written.headLength));
  const Reading reading = ReadBack(written.path, true, false);
  EXPECT_EQ(reading.kind, HeadKind::kTorn);
  ASSERT_EQ(reading.table, ReadOutcome::kRead);
  ExpectSameRecord(reading.tableHead.contents, written.contents);
}

// Counts that no journal of this size holds, the head's hash holding where
// the written head keeps it: refused before anything is sized by them.
TEST_F(JournalLayoutTest, CountsLargerThanTheJournalAreRefused) {
  const Written written = WriteJournal(folder_ / "journal", FourRuns());
  const auto runCount = [](std::uint64_t count) {
    return [count](std::string& bytes, const Written& w) {
      PutLe64(bytes, w.FieldAt(kRunCount), count);
      Rehash(bytes, w);
    };
  };
  const auto nameLength = [](std::uint64_t length) {
    return [length](std::string& bytes, const Written& w) {
      PutLe64(bytes, kNameLengthAt, length);
      Rehash(bytes, w);
    };
  };
  const std::vector<Corruption> cases = {
      {"runs more than the journal has room for", runCount(written.bytes.size() / 16 + 1), HeadKind::kCurrent,
       ReadOutcome::kBad, ReadOutcome::kBad},
      {"runs by the trillion", runCount(std::uint64_t{1} << 40), HeadKind::kCurrent, ReadOutcome::kBad,
       ReadOutcome::kBad},
      {"runs past any length", runCount(std::uint64_t{1} << 62), HeadKind::kCurrent, ReadOutcome::kBad,
       ReadOutcome::kBad},
      // A torn journal is read no further than it was written.
      {"runs by the trillion, torn declaring room for them",
       [](std::string& bytes, const Written& w) {
         PutLe64(bytes, 8, std::uint64_t{1} << 50);
         PutLe64(bytes, w.FieldAt(kRunCount), std::uint64_t{1} << 40);
         Rehash(bytes, w);
       },
       HeadKind::kTorn, ReadOutcome::kBad, ReadOutcome::kBad},
      {"a name a byte past the longest", nameLength(4097), HeadKind::kNotJournal, {}, {}},
      {"a name past any file", nameLength(std::uint64_t{1} << 62), HeadKind::kNotJournal, {}, {}},
  };
  ExpectReadAs(written, cases);
}

// A stand-in journal name is found by every look for journals, maps back
// to one file name only (a number from 1 after the file's journal name, its
// stem cut as every hidden file's is), and is no file's journal name, so
// that the name alone says whose journal it is. The names the build before
// gave stand-ins are still told for what they were.
TEST(JournalNames, AStandInNameIsAJournalNameThatMapsBackToItsFile) {
  const auto fileName = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
  const std::string longName(250, 'n');
  EXPECT_EQ(RiffWave::GetStandInJournalPath("/rec/take.wav", 1), "/rec/.take.wav.vadjournal.1");
  EXPECT_EQ(RiffWave::GetStandInJournalPath("take.wav", 12), ".take.wav.vadjournal.12");
  for (const std::string& target : {std::string("/rec/take.wav"), "/rec/" + longName}) {
    for (const int number : {1, 2, 16, 999, 999999999}) {
      const std::string name = fileName(RiffWave::GetStandInJournalPath(target, number));
      EXPECT_TRUE(RiffWave::IsJournalName(name)) << name;
      EXPECT_TRUE(RiffWave::IsStandInJournalName(name, fileName(target))) << name;
      EXPECT_FALSE(RiffWave::IsOldStandInJournalName(name, fileName(target))) << name;
      EXPECT_NE(name, fileName(RiffWave::GetSaveJournalPath(target)));
      // No file's journal name, a file named as the stand-in name included.
      for (const std::string& namesake : {name, name.substr(1), fileName(target) + "." + std::to_string(number)}) {
        EXPECT_NE(fileName(RiffWave::GetSaveJournalPath(namesake)), name) << namesake;
      }
    }
  }
  const struct {
    const char* name;
    const char* of;
    bool standIn;     // a stand-in name of `of`
    bool oldStandIn;  // a stand-in name of `of` as the build before wrote it
    bool journal;     // a journal's name of any file
  } cases[] = {
      {".take.wav.vadjournal.1", "take.wav", true, false, true},
      {".take.wav.vadjournal.10", "take.wav", true, false, true},
      {".take.wav.vadjournal.999999999", "take.wav", true, false, true},
      {".take.wav.vadjournal.1000000000", "take.wav", false, false, false},  // ten digits: more than any number taken
      {".take.wav.vadjournal", "take.wav", false, false, true},             // its own journal name
      {".take.wav.vadjournal.0", "take.wav", false, false, false},           // numbers begin at 1
      {".take.wav.vadjournal.01", "take.wav", false, false, false},          // written without a leading zero
      {".take.wav.vadjournal.1a", "take.wav", false, false, false},
      {".take.wav.vadjournal.-1", "take.wav", false, false, false},
      {".take.wav.vadjournal.", "take.wav", false, false, false},
      {".take.wav.vadjournal.1", "other.wav", false, false, true},
      {".take.wav.vadjournal.1", "take.wa", false, false, true},
      {".take.wav.vadjournal.1", "take.wav.1", false, false, true},
      {".take.wav.1.vadjournal.2", "take.wav", false, false, true},  // a stand-in name of "take.wav.1"
      {".take.wav.vadjournal.1.aside", "take.wav", false, false, false},
      {".take.wav.vadjournal.1.part", "take.wav", false, false, false},
      {"take.wav.vadjournal.1", "take.wav", false, false, false},
      {".take.wav.1.vadjournal", "take.wav", false, true, true},
      {".take.wav.10.vadjournal", "take.wav", false, true, true},
      {".take.wav.999999999.vadjournal", "take.wav", false, true, true},
      {".take.wav.1000000000.vadjournal", "take.wav", false, false, true},  // "take.wav.1000000000"'s own
      {".take.wav.0.vadjournal", "take.wav", false, false, true},
      {".take.wav.01.vadjournal", "take.wav", false, false, true},
      {".take.wav..vadjournal", "take.wav", false, false, true},
      {".take.wav.1.vadjournal", "other.wav", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + c.of);
    EXPECT_EQ(RiffWave::IsStandInJournalName(c.name, c.of), c.standIn);
    EXPECT_EQ(RiffWave::IsOldStandInJournalName(c.name, c.of), c.oldStandIn);
    EXPECT_EQ(RiffWave::IsJournalName(c.name), c.journal);
  }
  // A long name's stem is cut: the stand-in names of a longer name that
  // begins alike look the same, as its journal name does, and only the
  // name the journal records tells them apart.
  EXPECT_TRUE(RiffWave::IsStandInJournalName(fileName(RiffWave::GetStandInJournalPath(longName + "x", 3)), longName));
}

// A journal's name maps back to the names of the files whose saves give
// their journals that name: one for a journal name and its stand-in names,
// two for a stand-in name of the build before, which is the journal name of
// "<name>.<number>" as well; none for what is no journal's name. A long
// name comes back as far as its journal's name shows it.
TEST(JournalNames, AJournalNameMapsBackToTheFilesWhoseSavesGiveIt) {
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    Names files;
  } cases[] = {
      {".take.wav.vadjournal", {"take.wav"}},
      {".take.wav.vadjournal.3", {"take.wav"}},
      {".take.wav.1.vadjournal", {"take.wav.1", "take.wav"}},
      {".take.wav.999999999.vadjournal", {"take.wav.999999999", "take.wav"}},
      {".take.wav.1.vadjournal.2", {"take.wav.1"}},  // a stand-in name of "take.wav.1" alone
      {".take.wav.01.vadjournal", {"take.wav.01"}},  // no number a stand-in takes
      {".take.wav.0.vadjournal", {"take.wav.0"}},
      {".take.wav.vadjournal.01", {}},
      {".take.wav.vadjournal.aside", {}},
      {"take.wav.vadjournal", {}},
      {".vadjournal", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RiffWave::NamesJournaledAs(c.name), c.files) << c.name;
  }
  const auto fileName = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
  for (const std::string& target : {std::string("take.wav"), std::string(250, 'n')}) {
    const std::string shown = target.substr(0, RiffWave::kMaxNameInHiddenFile);
    const std::string journalName = fileName(RiffWave::GetSaveJournalPath(target));
    for (const std::string& name : {journalName, fileName(RiffWave::GetStandInJournalPath(target, 7)),
                                    journalName.substr(0, journalName.size() - 10) + "7.vadjournal"}) {
      SCOPED_TRACE(name);
      const Names files = RiffWave::NamesJournaledAs(name);
      EXPECT_NE(std::find(files.begin(), files.end(), shown), files.end());
      for (const std::string& file : files) {
        EXPECT_TRUE(fileName(RiffWave::GetSaveJournalPath(file)) == name ||
                    RiffWave::IsStandInJournalName(name, file) || RiffWave::IsOldStandInJournalName(name, file))
            << file;
      }
    }
  }
}

}  // namespace
