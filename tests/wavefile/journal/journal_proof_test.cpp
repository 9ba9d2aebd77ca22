/*
 * Tests the journal proofs of an in-place WAV save: ProveJournal for a journal read whole,
 * ProveUntouchedByHead for a torn journal that keeps only the places of its runs, and ProveSamples
 * for the recorded samples. A fixture builds one recording, old_, and two saves of it: one
 * lengthens the file and one keeps its length. JournalOf derives journals from them, and Written
 * builds the file a save torn at any byte would leave. Each test is a table of named cases, each
 * with a journal (possibly altered through Changed), a file, an optional byte range whose reads
 * fail through View, and the proof expected.
 */
#include "wavefile/journal/journal_proof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/fnv_hash.h"
#include "tests/support/le_bytes.h"
#include "tests/support/wave_builder.h"

namespace RiffWave {

// Names in failure messages; of this file only.
static const char* NameOf(JournalProof proof) {
  // Every enumerator has its own name, and "?" covers any other value the enum can hold.
  switch (proof) {
    case JournalProof::kUntouched: return "kUntouched";
    case JournalProof::kRollBack: return "kRollBack";
    case JournalProof::kOtherSamples: return "kOtherSamples";
    case JournalProof::kMovesSamples: return "kMovesSamples";
    case JournalProof::kChangesFormat: return "kChangesFormat";
    case JournalProof::kNotWhatSaveLeft: return "kNotWhatSaveLeft";
    case JournalProof::kUnreadable: return "kUnreadable";
  }
  return "?";
}

// gtest finds this PrintTo by argument-dependent lookup in the enum's namespace, so a failed
// EXPECT_EQ prints the enumerator's name and not its number.
static void PrintTo(JournalProof proof, std::ostream* out) { *out << NameOf(proof); }

}  // namespace RiffWave

namespace {

using RiffWave::CFileView;
using RiffWave::CJournalContents;
using RiffWave::CJournalRun;
using RiffWave::CSamplesRecord;
using RiffWave::JournalProof;
using VadTest::Chunk;

// kMax serves as an extreme offset or length in crafted journals, and as an upTo or badTo that
// bounds nothing; kMin is the most negative size.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The layout of Recording() with its default filler: the RIFF header and
// the `fmt ` chunk, the filler, then the samples and the chunks after them.
constexpr std::int64_t kFormatBodyAt = 20;
// The RIFF header takes 12 bytes and the `fmt ` chunk header 8, so the 16-byte body spans 20 to
// 36.
constexpr std::int64_t kFormatEnd = 36;
// 36 plus the filler's 8-byte header and 24 bytes of filler puts the `data` chunk header at 68.
constexpr std::int64_t kDataAt = 68;
constexpr std::int64_t kSampleBytes = 4096;
// The samples start after the 8-byte data header and end at 68 + 8 + 4096 = 4172, where the tail
// run of each fixture save begins.
constexpr std::int64_t kSamplesEnd = kDataAt + 8 + kSampleBytes;

std::string SampleBytes(int seed = 1) {
  std::string bytes(static_cast<std::size_t>(kSampleBytes), '\0');
  // Byte i is i * 131 + i / 251 + 7 * seed, cut to a char, so the seeds 1, 2 and 3 used here give
  // samples that differ in every byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 251 + seed * 7);
  return bytes;
}

std::string Format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  return VadTest::FormatBody(channels, rate, bits);
}

// A recording with a filler before its samples, and marks and a label after
// them, which an in-place save rewrites.
std::string Recording(const std::string& label, std::size_t filler = 24, const std::string& samples = SampleBytes()) {
  // Mono, 16 kHz and 16-bit. The filler's size sets where `data` begins: a filler of 40 instead of
  // 24 moves the samples 16 bytes later, to 92 through 4188.
  return VadTest::Riff(Chunk("fmt ", Format(1, 16000, 16)) + Chunk("JUNK", std::string(filler, '\0')) +
                       Chunk("data", samples) + Chunk("cue ", VadTest::CueBody({{1, 10}, {2, 20}})) +
                       VadTest::List("adtl", Chunk("labl", VadTest::LabelBody(1, label))));
}

// `bytes` as a file whose reads of any byte in [badFrom, badTo) fail.
CFileView View(const std::string& bytes, std::int64_t badFrom = 0, std::int64_t badTo = 0) {
  // The returned reader captures `bytes` by reference, so the string must outlive the view.
  const auto size = static_cast<std::int64_t>(bytes.size());
  return {size, [&bytes, size, badFrom, badTo](std::int64_t offset, std::size_t count, std::string& out) {
            // This compares count with size - offset, not offset + count with size, so no sum can
            // overflow. A read up to the exact end passes; one past it fails.
            if (offset < 0 || offset > size || count > static_cast<std::size_t>(size - offset)) return false;
            // Any read that overlaps [badFrom, badTo) fails. The default range, 0 to 0, fails
            // none, because offset is not negative by now. After the check above, offset + count
            // cannot overflow.
            if (offset < badTo && offset + static_cast<std::int64_t>(count) > badFrom) return false;
            out = bytes.substr(static_cast<std::size_t>(offset), count);
            return true;
          }};
}

// The journal, read whole, of an in-place save that makes `saved` of `old`
// by writing the runs at `places` (offset, length) of `saved`.
CJournalContents JournalOf(const std::string& old, const std::string& saved,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>& places) {
  CJournalContents journal;
  // Both lengths start at the old size, and newLength rises only to the end of a run that reaches
  // past it.
  journal.oldLength = journal.newLength = static_cast<std::int64_t>(old.size());
  const CFileView file = View(old);
  // The samples' place, size and fingerprint are all taken from the old file; the helper fails its
  // test if no samples are found there.
  EXPECT_TRUE(RiffWave::FindSamples(file.read, file.length, journal.samples));
  journal.samples.fingerprint = RiffWave::FingerprintSamples(file.read, journal.samples.start, journal.samples.size);
  // beforeHash chains FNV-1a over each run's old bytes in run order, starting from the offset
  // basis, so reordering runs changes it.
  journal.beforeHash = WideUse::kFnv1aOffset;
  for (const auto& [offset, length] : places) {
    const auto at = static_cast<std::size_t>(offset);
    CJournalRun run;
    run.offset = offset;
    run.length = length;
    // A run wholly past the old end has no old bytes. substr clamps a run that straddles the end,
    // so the tail run of grows_ keeps only the old bytes up to old_'s end, while its new bytes
    // span its full length.
    run.before = at < old.size() ? old.substr(at, static_cast<std::size_t>(length)) : "";
    run.after = saved.substr(at, static_cast<std::size_t>(length));
    journal.beforeHash = WideUse::Fnv1a(run.before, journal.beforeHash);
    journal.newLength = std::max(journal.newLength, offset + length);
    journal.runs.push_back(run);
  }
  return journal;
}

// The same journal as its torn head gives it: the places of its runs alone.
CJournalContents HeadOf(CJournalContents journal) {
  // Offsets, lengths, both file lengths, the samples record and beforeHash stay; only the bytes of
  // each run go.
  for (CJournalRun& run : journal.runs) run.before = run.after = "";
  return journal;
}

// What the save leaves of `old` once every byte it writes before `upTo`
// is written, run after run.
std::string Written(const std::string& old, const CJournalContents& journal, std::int64_t upTo) {
  std::string file = old;
  // Runs land in order, each only for its bytes below upTo. With upTo = kFormatEnd only the head
  // run lands; with kMax every byte does.
  for (const CJournalRun& run : journal.runs) {
    for (std::int64_t k = 0; k < run.length && run.offset + k < upTo; ++k) {
      const auto at = static_cast<std::size_t>(run.offset + k);
      // A byte past the current end first grows the string with '\0', so any gap no run covers
      // stays zero.
      if (file.size() <= at) file.resize(at + 1, '\0');
      file[at] = run.after[static_cast<std::size_t>(k)];
    }
  }
  return file;
}

// The change alters a copy, so each case starts from the fixture's journal as built.
CJournalContents Changed(CJournalContents journal, const std::function<void(CJournalContents&)>& change) {
  change(journal);
  return journal;
}

std::string Replaced(std::string bytes, std::int64_t at, const std::string& with) {
  // Overwrites with.size() bytes at `at` in a copy; the length is unchanged as long as the
  // replacement fits.
  bytes.replace(static_cast<std::size_t>(at), with.size(), with);
  return bytes;
}

class JournalProofTest : public ::testing::Test {
 protected:
  JournalProofTest() {
    // Checks the fixture's premises before any test: `data` sits at kDataAt, each journal's runs
    // turn old_ into its save exactly, and one save keeps the length while the other grows it.
    // Every table's expectations rest on these.
    EXPECT_EQ(old_.substr(static_cast<std::size_t>(kDataAt), 4), "data");
    EXPECT_EQ(Written(old_, grows_, kMax), grown_);
    EXPECT_EQ(Written(old_, keeps_, kMax), relabelled_);
    EXPECT_EQ(relabelled_.size(), old_.size());
    EXPECT_GT(grown_.size(), old_.size());
  }

  // Where the save writes: the RIFF header with the `fmt ` chunk, which it
  // writes again as it was, and everything after the samples.
  static std::vector<std::pair<std::int64_t, std::int64_t>> Places(const std::string& saved,
                                                                   std::int64_t head = kFormatEnd) {
    // The head run covers 0 up to head, which includes the RIFF size at 4 to 8. The tail run
    // starts at kSamplesEnd and reaches the end of the saved file, so neither run touches the
    // samples.
    return {{0, head}, {kSamplesEnd, static_cast<std::int64_t>(saved.size()) - kSamplesEnd}};
  }

  // `grows_` whose old bytes give the `fmt ` chunk the body `format`: its
  // rollback would change the format.
  CJournalContents OldFormat(const std::string& format) const {
    // The head run starts at offset 0, so index kFormatBodyAt in its old bytes is file offset 20,
    // the format body.
    return Changed(grows_, [&](CJournalContents& j) { j.runs[0].before.replace(kFormatBodyAt, 16, format); });
  }

  // `grows_` with a run that writes the data chunk's size: `before` and `after`.
  CJournalContents WritesSamplesSize(std::uint32_t before, std::uint32_t after) const {
    return Changed(grows_, [&](CJournalContents& j) {
      // Inserted at index 1, offset 72 falls between the head run ending at 36 and the tail run at
      // 4172, keeping the runs in offset order.
      j.runs.insert(j.runs.begin() + 1, CJournalRun{kDataAt + 4, 4, VadTest::Le32(before), VadTest::Le32(after)});
    });
  }

  // Every journal and expected file in the tests derives from this recording.
  const std::string old_ = Recording("first take");
  // A save that lengthens the file: a longer label.
  const std::string grown_ = Recording("the first take, with a longer label");
  const CJournalContents grows_ = JournalOf(old_, grown_, Places(grown_));
  // A save that leaves the length: a label of the same length.
  const std::string relabelled_ = Recording("FIRST TAKE");
  const CJournalContents keeps_ = JournalOf(old_, relabelled_, Places(relabelled_));
  // A save whose head run writes only the RIFF chunk's size.
  const CJournalContents sizeOnly_ = JournalOf(old_, grown_, {{4, 4}, Places(grown_)[1]});
};

// Every check of a journal read whole, each alone failing in its row, and
// the files a save or its rollback leaves cut short, which prove.
TEST_F(JournalProofTest, AJournalReadWholeProvesOnlyWhatItsSaveCouldLeave) {
  // The bytes the longer label adds; the torn case cuts the tail run half-way through them.
  const auto grownBy = static_cast<std::int64_t>(grown_.size() - old_.size());
  std::string oneSampleOff = old_;
  // Flips one bit 100 bytes before the samples end, at 4072, inside the samples.
  oneSampleOff[static_cast<std::size_t>(kSamplesEnd - 100)] ^= 1;
  std::string newByteOff = grown_;
  // 20 bytes from the end lies within the tail run, so the flipped byte matches neither the run's
  // old nor its new byte.
  newByteOff[grown_.size() - 20] ^= 0x40;
  std::string headByteOff = grown_;
  // Byte 5 lies in the RIFF size field, which the head run writes.
  headByteOff[5] ^= 0x40;
  // Sixteen zero bytes past the old end that no run covers, then 32 bytes that one run does.
  const std::string gapped = old_ + std::string(16, '\0') + std::string(32, 'x');
  // This file has no `fmt ` chunk before `data`; its format comes only after the samples.
  const std::string formatAfterSamples =
      VadTest::Riff(Chunk("JUNK", std::string(24, '\0')) + Chunk("data", SampleBytes()) +
                    Chunk("fmt ", Format(1, 16000, 16)) + Chunk("cue ", VadTest::CueBody({{1, 10}})));
  // The `fmt ` chunk grows over the filler's head, which moves to follow it:
  // the samples stay where they are.
  const CJournalContents formatOverFiller =
      Changed(JournalOf(old_, grown_, Places(grown_, kFormatEnd + 10)), [](CJournalContents& j) {
        // The old `fmt ` size becomes 18, so the old body would run from 20 to 38.
        j.runs[0].before.replace(16, 4, VadTest::Le32(18));
        // At 36 come the two extra body bytes, then the filler header moved to 38 with size 22.
        // Since 38 + 8 + 22 = 68, `data` stays where it was.
        j.runs[0].before.replace(kFormatEnd, 10, std::string(2, '\0') + "JUNK" + VadTest::Le32(22));
      });
  const struct {
    const char* name;
    CJournalContents journal;
    std::string file;
    JournalProof proof;
    // complete is expected only where the file holds every new byte of the save.
    bool complete = false;
    // Reads in [badFrom, badTo) fail; 0 to 0 fails none.
    std::int64_t badFrom = 0, badTo = 0;
  } cases[] = {
      {"the old file", grows_, old_, JournalProof::kUntouched},
      {"the old file, by a save that keeps its length", keeps_, old_, JournalProof::kUntouched},
      {"every new byte", grows_, grown_, JournalProof::kRollBack, true},
      {"every new byte, at the old length", keeps_, relabelled_, JournalProof::kRollBack, true},
      {"torn half-way through the marks", grows_,
       Written(old_, grows_, static_cast<std::int64_t>(old_.size()) + grownBy / 2), JournalProof::kRollBack},
      {"torn half-way, at the old length", keeps_, Written(old_, keeps_, static_cast<std::int64_t>(old_.size()) - 7),
       JournalProof::kRollBack},
      {"only the head written", grows_, Written(old_, grows_, kFormatEnd), JournalProof::kRollBack},
      {"lengthened, no byte written yet", grows_, old_ + std::string(static_cast<std::size_t>(grownBy), '\0'),
       JournalProof::kRollBack},
      // The samples.
      {"a sample changed", grows_, oneSampleOff, JournalProof::kOtherSamples},
      {"the samples cut short", grows_, old_.substr(0, kSamplesEnd - 100), JournalProof::kMovesSamples},
      {"the same samples behind a longer filler", grows_, Recording("first take", 40), JournalProof::kMovesSamples},
      {"other samples behind a longer filler", grows_, Recording("first take", 40, SampleBytes(2)),
       JournalProof::kOtherSamples},
      {"a run that reaches into the samples",
       Changed(grows_,
               [this](CJournalContents& j) {
                 // The last two sample bytes become both old and new bytes of the widened run, so
                 // every byte still agrees with the file and only the run's reach differs.
                 const std::string last = old_.substr(kSamplesEnd - 2, 2);
                 j.runs[1] = {kSamplesEnd - 2, j.runs[1].length + 2, last + j.runs[1].before, last + j.runs[1].after};
               }),
       old_, JournalProof::kMovesSamples},
      {"an old length that cuts the samples",
       Changed(grows_,
               [](CJournalContents& j) {
                 // 4162 is ten bytes short of the samples' end at 4172, so the recorded samples
                 // cannot fit the old file.
                 j.oldLength = kSamplesEnd - 10;
                 // With the old length below the tail run, that run keeps no old bytes.
                 j.runs[1].before.clear();
               }),
       old_, JournalProof::kMovesSamples},
      {"a rollback that declares fewer samples", WritesSamplesSize(4000, kSampleBytes), grown_,
       JournalProof::kMovesSamples},
      {"a save that declares fewer samples", WritesSamplesSize(kSampleBytes, 4000), old_, JournalProof::kMovesSamples},
      // The format.
      {"old bytes of another rate", OldFormat(Format(1, 44100, 16)), grown_, JournalProof::kChangesFormat},
      {"old bytes of two channels", OldFormat(Format(2, 16000, 16)), grown_, JournalProof::kChangesFormat},
      {"old bytes of another depth", OldFormat(Format(1, 16000, 24)), grown_, JournalProof::kChangesFormat},
      {"old bytes that break the format's id",
       Changed(grows_, [](CJournalContents& j) { j.runs[0].before.replace(12, 4, "fmt\x01"); }), grown_,
       JournalProof::kChangesFormat},
      {"old bytes that grow the format over the filler", formatOverFiller, grown_, JournalProof::kChangesFormat},
      {"new bytes of another rate",
       Changed(grows_, [](CJournalContents& j) { j.runs[0].after.replace(kFormatBodyAt, 16, Format(1, 8000, 16)); }),
       old_, JournalProof::kChangesFormat},
      {"a file whose format's id is broken where no run writes", sizeOnly_, Replaced(old_, 12, "fmt\x01"),
       JournalProof::kChangesFormat},
      {"a file whose format follows its samples", JournalOf(formatAfterSamples, formatAfterSamples, {{4, 4}}),
       formatAfterSamples, JournalProof::kChangesFormat},
      // The length.
      {"shorter than the old file", grows_, old_.substr(0, old_.size() - 4), JournalProof::kNotWhatSaveLeft},
      {"longer than the save leaves it", grows_, grown_ + "zz", JournalProof::kNotWhatSaveLeft},
      {"longer than its runs reach",
       JournalOf(old_, gapped, {{4, 4}, {static_cast<std::int64_t>(gapped.size()) - 32, 32}}), gapped,
       JournalProof::kNotWhatSaveLeft},
      // The bytes.
      {"a byte of the marks neither old nor new", grows_, newByteOff, JournalProof::kNotWhatSaveLeft},
      {"a byte of the head neither old nor new", grows_, headByteOff, JournalProof::kNotWhatSaveLeft},
      {"a byte neither old nor new, at the old length", keeps_,
       Replaced(relabelled_, static_cast<std::int64_t>(relabelled_.size()) - 6, "?"), JournalProof::kNotWhatSaveLeft},
      // The reads.
      {"no byte can be read", grows_, grown_, JournalProof::kUnreadable, false, 0, kMax},
      {"the format's body cannot be read", grows_, grown_, JournalProof::kUnreadable, false, kFormatBodyAt, kFormatEnd},
      {"the marks cannot be read", grows_, grown_, JournalProof::kUnreadable, false, kSamplesEnd + 20,
       kSamplesEnd + 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view refers to c.file, which lives in cases for the whole loop.
    const RiffWave::CJournalProofResult result = RiffWave::ProveJournal(c.journal, View(c.file, c.badFrom, c.badTo));
    EXPECT_EQ(result.proof, c.proof);
    // Every row checks both the proof and whether the result is complete.
    EXPECT_EQ(result.complete, c.complete);
  }
}

// A torn journal is dropped only beside the file the save began with: each
// of its checks alone turns a file of the old length away.
TEST_F(JournalProofTest, ATornJournalProvesOnlyTheFileBeforeTheSave) {
  std::string oneSampleOff = old_;
  // Byte 10 of the samples, at 86.
  oneSampleOff[static_cast<std::size_t>(kDataAt + 8 + 10)] ^= 1;
  const struct {
    const char* name;
    CJournalContents journal;
    std::string file;
    JournalProof proof;
    std::int64_t badFrom = 0, badTo = 0;
  } cases[] = {
      {"the old file", grows_, old_, JournalProof::kUntouched},
      {"the old file, by a save that keeps its length", keeps_, old_, JournalProof::kUntouched},
      {"every new byte, at the old length", keeps_, relabelled_, JournalProof::kNotWhatSaveLeft},
      {"torn half-way, at the old length", keeps_, Written(old_, keeps_, static_cast<std::int64_t>(old_.size()) - 7),
       JournalProof::kNotWhatSaveLeft},
      {"every new byte", grows_, grown_, JournalProof::kNotWhatSaveLeft},
      {"the old file lengthened", grows_, old_ + std::string(16, '\0'), JournalProof::kNotWhatSaveLeft},
      {"a sample changed", grows_, oneSampleOff, JournalProof::kOtherSamples},
      {"the samples no longer declared", grows_, Replaced(old_, kDataAt, "dat\x01"), JournalProof::kMovesSamples},
      {"the same samples behind a longer filler", grows_, Recording("first take", 40), JournalProof::kMovesSamples},
      {"the format's id broken where no run writes", sizeOnly_, Replaced(old_, 12, "fmt\x01"),
       JournalProof::kChangesFormat},
      {"no byte can be read", grows_, old_, JournalProof::kUnreadable, 0, kMax},
      {"the marks cannot be read", grows_, old_, JournalProof::kUnreadable, kSamplesEnd + 20, kSamplesEnd + 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The torn head keeps no bytes, so only the old file itself passes; even the save's full
    // output is kNotWhatSaveLeft here.
    EXPECT_EQ(RiffWave::ProveUntouchedByHead(HeadOf(c.journal), View(c.file, c.badFrom, c.badTo)), c.proof);
  }
}

// The samples where the file declares them elsewhere are told apart: the
// recording moved, or another one.
TEST_F(JournalProofTest, SamplesDeclaredElsewhereAreTheRecordingMovedOnlyWhenTheyAreTheSame) {
  // The samples that grows_ recorded of old_; every case proves them against another file.
  const CSamplesRecord& samples = grows_.samples;
  // A 40-byte filler moves `data` to 84 and the same samples to 92 through 4188.
  const std::string moved = Recording("first take", 40);
  // Drops the last 2248 bytes of the moved file: half the samples' 4096, plus 200.
  const std::string cutAfterMove = moved.substr(0, moved.size() - 200 - 4096 / 2);
  const struct {
    const char* name;
    std::string file;
    // nullopt where the samples still lie at their recorded place; otherwise the proof that turns
    // the file away.
    std::optional<JournalProof> proof;
    std::int64_t badFrom = 0, badTo = 0;
  } cases[] = {
      {"where they were", old_, std::nullopt},
      {"where they were, the marks rewritten", grown_, std::nullopt},
      {"moved", moved, JournalProof::kMovesSamples},
      {"moved and changed", Recording("first take", 40, SampleBytes(3)), JournalProof::kOtherSamples},
      {"moved, their end cut", cutAfterMove, JournalProof::kOtherSamples},
      {"fewer where they were",
       VadTest::Riff(Chunk("fmt ", Format(1, 16000, 16)) + Chunk("JUNK", std::string(24, '\0')) +
                     Chunk("data", SampleBytes().substr(0, 4000))),
       JournalProof::kOtherSamples},
      {"moved, unreadable there", moved, JournalProof::kUnreadable, kSamplesEnd + 10, kSamplesEnd + 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RiffWave::ProveSamples(samples, View(c.file, c.badFrom, c.badTo)), c.proof);
  }
}

// Numbers no save of ours writes, at the ends of their range: nothing
// overflows, nothing huge is read, and nothing proves.
TEST_F(JournalProofTest, CraftedNumbersNeverProve) {
  // Each helper returns a change for Changed: one sets the samples record, one appends a run with
  // no old bytes and `bytes` new ones, and one sets both file lengths.
  const auto samples = [](std::int64_t start, std::int64_t size) {
    return [start, size](CJournalContents& j) {
      j.samples.start = start;
      j.samples.size = size;
    };
  };
  const auto run = [](std::int64_t offset, std::int64_t length, std::size_t bytes = 0) {
    return [offset, length, bytes](CJournalContents& j) {
      // Appended after the tail run, so the crafted run comes last in run order.
      j.runs.push_back({offset, length, "", std::string(bytes, 'r')});
    };
  };
  const auto lengths = [](std::int64_t oldLength, std::int64_t newLength) {
    return [oldLength, newLength](CJournalContents& j) {
      j.oldLength = oldLength;
      j.newLength = newLength;
    };
  };
  const struct {
    const char* name;
    std::function<void(CJournalContents&)> change;
    JournalProof whole;
    std::optional<JournalProof> torn;  // none: only a journal read whole has bytes to be wrong
  } cases[] = {
      {"samples that start near the end of offsets", samples(kMax - 8, 100), JournalProof::kMovesSamples,
       JournalProof::kMovesSamples},
      {"samples as long as offsets go", samples(kDataAt + 8, kMax), JournalProof::kMovesSamples,
       JournalProof::kMovesSamples},
      {"samples at the very end of offsets", samples(kMax, 0), JournalProof::kOtherSamples,
       JournalProof::kOtherSamples},
      {"samples before the file", samples(-8, kSampleBytes), JournalProof::kMovesSamples, JournalProof::kMovesSamples},
      {"samples of a negative size", samples(kDataAt + 8, kMin), JournalProof::kMovesSamples,
       JournalProof::kMovesSamples},
      {"a run whose end overflows", run(kMax - 50, 100, 100), JournalProof::kNotWhatSaveLeft,
       JournalProof::kNotWhatSaveLeft},
      {"a run over the samples as long as offsets go", run(8, kMax), JournalProof::kMovesSamples,
       JournalProof::kNotWhatSaveLeft},
      {"a run at the end of offsets", run(kMax - 50, 50, 50), JournalProof::kNotWhatSaveLeft,
       JournalProof::kNotWhatSaveLeft},
      {"a run as long as offsets go", run(kSamplesEnd + 8, kMax), JournalProof::kNotWhatSaveLeft,
       JournalProof::kNotWhatSaveLeft},
      {"a run before the file", run(-kMax, 8, 8), JournalProof::kNotWhatSaveLeft, JournalProof::kNotWhatSaveLeft},
      {"a run of a negative length", run(kSamplesEnd + 8, -kMax), JournalProof::kNotWhatSaveLeft,
       JournalProof::kNotWhatSaveLeft},
      {"an old length as long as offsets go", lengths(kMax, kMax), JournalProof::kNotWhatSaveLeft,
       JournalProof::kNotWhatSaveLeft},
      {"a new length as long as offsets go", lengths(static_cast<std::int64_t>(old_.size()), kMax),
       JournalProof::kNotWhatSaveLeft, JournalProof::kNotWhatSaveLeft},
      {"a negative old length", lengths(-1, kMax), JournalProof::kMovesSamples, JournalProof::kNotWhatSaveLeft},
      {"a new length below the old one", lengths(static_cast<std::int64_t>(old_.size()), kSamplesEnd),
       JournalProof::kNotWhatSaveLeft, JournalProof::kNotWhatSaveLeft},
      {"fewer new bytes than the run's length",
       [](CJournalContents& j) { j.runs[1].after.resize(j.runs[1].after.size() - 1); }, JournalProof::kNotWhatSaveLeft,
       std::nullopt},
      {"more old bytes than the file had there", [](CJournalContents& j) { j.runs[1].before += "old"; },
       JournalProof::kNotWhatSaveLeft, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old file, which the journal unchanged proves untouched.
    const CJournalContents journal = Changed(grows_, c.change);
    EXPECT_EQ(RiffWave::ProveJournal(journal, View(old_)).proof, c.whole);
    // Only changes to offsets, lengths or the samples record have a torn expectation, because
    // HeadOf drops the bytes the other changes alter.
    if (c.torn) {
      EXPECT_EQ(RiffWave::ProveUntouchedByHead(HeadOf(journal), View(old_)), *c.torn);
    }
  }
  // The unchanged journal, read whole and torn: the baseline every row departs from.
  EXPECT_EQ(RiffWave::ProveJournal(grows_, View(old_)).proof, JournalProof::kUntouched);
  EXPECT_EQ(RiffWave::ProveUntouchedByHead(HeadOf(grows_), View(old_)), JournalProof::kUntouched);
}

}  // namespace
