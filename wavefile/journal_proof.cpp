#include "wavefile/journal_proof.h"

#include <algorithm>
#include <optional>

#include "foundation/fnv_hash.h"
#include "foundation/little_endian.h"
#include "platform/file_io.h"
#include "wavefile/cache_file_key.h"

namespace RiffWave {
namespace {

// No chunk list this long comes before the samples in a file a save of
// ours touched: the walk stops rather than read a file of tiny chunks.
constexpr int kMaxChunksBeforeSamples = 1 << 16;
// Bytes of a run compared or hashed at a time.
constexpr std::size_t kPieceBytes = 1 << 20;

// The file as it would be with the bytes of `journal`'s runs that `pick`
// gives put in, `length` bytes long: beyond the file's end a byte no run
// covers reads as zero.
ReadView Overlay(const CJournalContents& journal, const CFileView& file, std::int64_t length,
                 const std::string CJournalRun::*pick) {
  return [&journal, &file, length, pick](std::int64_t offset, std::size_t count, std::string& out) {
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (offset < 0 || end > length) return false;
    out.assign(count, '\0');
    const std::int64_t inFile = std::clamp<std::int64_t>(file.length - offset, 0, static_cast<std::int64_t>(count));
    std::string part;
    if (inFile > 0) {
      if (!file.read(offset, static_cast<std::size_t>(inFile), part)) return false;
      out.replace(0, part.size(), part);
    }
    for (const CJournalRun& run : journal.runs) {
      const std::string& bytes = run.*pick;
      const std::int64_t from = std::max(offset, run.offset);
      const std::int64_t to = std::min(end, run.offset + static_cast<std::int64_t>(bytes.size()));
      if (from < to) {
        out.replace(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from), bytes,
                    static_cast<std::size_t>(from - run.offset), static_cast<std::size_t>(to - from));
      }
    }
    return true;
  };
}

// Why the file does not hold every byte of the samples the journal
// recorded (a rollback would have to invent some), or other samples;
// nothing when it holds those very samples.
}  // namespace

std::optional<JournalProof> ProveSamples(const CSamplesRecord& samples, const CFileView& file) {
  if (samples.start < 0 || samples.size < 0) return JournalProof::kMovesSamples;
  // Where the file declares its samples, when its chunk headers can be
  // walked (a save cut short in one of them may leave them not).
  CSamplesRecord declared;
  const bool declares = FindSamples(file.read, file.length, declared);
  if (declares && (declared.start != samples.start || declared.size != samples.size)) return JournalProof::kOtherSamples;
  // Cut short where it still declares those samples; otherwise another recording.
  if (samples.End() > file.length) return declares ? JournalProof::kMovesSamples : JournalProof::kOtherSamples;
  const std::uint64_t now = FingerprintSamples(file.read, samples.start, samples.size);
  if (now == 0) return JournalProof::kUnreadable;
  if (now != samples.fingerprint) return JournalProof::kOtherSamples;
  return std::nullopt;
}

namespace {

// A length a save cut short, or its rollback cut short, leaves: from the
// old length to the new one, with nothing beyond the old end that the runs
// do not cover.
bool IsLengthTheSaveCouldLeave(const CJournalContents& journal, std::int64_t length) {
  if (length < journal.oldLength || length > journal.newLength) return false;
  std::int64_t covered = journal.oldLength;
  for (const CJournalRun& run : journal.runs) {
    if (run.offset <= covered) covered = std::max(covered, run.offset + run.length);
  }
  return covered >= length;
}

// Whether the rollback keeps the samples where they lie: no run reaches
// into them, the old length does not cut them, and both the file the
// rollback leaves and the one the save leaves declare them at that place
// and that size.
bool KeepsSamples(const CJournalContents& journal, const CFileView& file) {
  const CSamplesRecord& samples = journal.samples;
  if (samples.End() > journal.oldLength) return false;
  for (const CJournalRun& run : journal.runs) {
    if (run.offset < samples.End() && run.offset + run.length > samples.start) return false;
  }
  CSamplesRecord before, after;
  return FindSamples(Overlay(journal, file, journal.oldLength, &CJournalRun::before), journal.oldLength, before) &&
         FindSamples(Overlay(journal, file, journal.newLength, &CJournalRun::after), journal.newLength, after) &&
         before.start == samples.start && before.size == samples.size && after.start == samples.start &&
         after.size == samples.size;
}

// Compares every byte of every run the file holds with the old one and the
// new one (beyond the old end the file had none: a block not yet written
// there reads as zeros).
CJournalProofResult CompareRuns(const CJournalContents& journal, const CFileView& file) {
  bool untouched = file.length == journal.oldLength;
  bool complete = file.length == journal.newLength;
  std::string now;
  for (const CJournalRun& run : journal.runs) {
    const std::int64_t inFile = std::clamp<std::int64_t>(file.length - run.offset, 0, run.length);
    complete = complete && inFile == run.length;
    for (std::int64_t at = 0; at < inFile; at += static_cast<std::int64_t>(now.size())) {
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(inFile - at, kPieceBytes));
      if (!file.read(run.offset + at, count, now)) return {JournalProof::kUnreadable};
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = static_cast<std::size_t>(at) + i;
        const char old = k < run.before.size() ? run.before[k] : '\0';
        if (now[i] != old && now[i] != run.after[k]) return {JournalProof::kNotWhatSaveLeft};
        untouched = untouched && now[i] == old;
        complete = complete && now[i] == run.after[k];
      }
    }
  }
  return {untouched ? JournalProof::kUntouched : JournalProof::kRollBack, complete};
}

// The hash of the file's bytes in every run below the old length.
bool HashBeforeBytes(const CJournalContents& journal, const CFileView& file, std::uint64_t& hash) {
  hash = WideUse::kFnv1aOffset;
  std::string now;
  for (const CJournalRun& run : journal.runs) {
    const std::int64_t end = std::min(run.offset + run.length, journal.oldLength);
    for (std::int64_t at = run.offset; at < end; at += static_cast<std::int64_t>(now.size())) {
      if (!file.read(at, static_cast<std::size_t>(std::min<std::int64_t>(end - at, kPieceBytes)), now)) return false;
      hash = WideUse::Fnv1a(now, hash);
    }
  }
  return true;
}

}  // namespace

CJournalProofResult ProveJournal(const CJournalContents& journal, const CFileView& file) {
  // The samples the save's recording had, every byte of them.
  if (const std::optional<JournalProof> why = ProveSamples(journal.samples, file)) return {*why};
  // A rollback that neither moves, resizes nor cuts them.
  if (!KeepsSamples(journal, file)) return {JournalProof::kMovesSamples};
  // A length that save could leave.
  if (!IsLengthTheSaveCouldLeave(journal, file.length)) return {JournalProof::kNotWhatSaveLeft};
  // Every byte of every run the old one or the new one.
  return CompareRuns(journal, file);
}

JournalProof ProveUntouchedByHead(const CJournalContents& journal, const CFileView& file) {
  if (const std::optional<JournalProof> why = ProveSamples(journal.samples, file)) return *why;
  if (file.length != journal.oldLength) return JournalProof::kNotWhatSaveLeft;
  CSamplesRecord declared;
  if (!FindSamples(file.read, file.length, declared) || declared.start != journal.samples.start ||
      declared.size != journal.samples.size) {
    return JournalProof::kMovesSamples;
  }
  std::uint64_t hash = 0;
  if (!HashBeforeBytes(journal, file, hash)) return JournalProof::kUnreadable;
  return hash == journal.beforeHash ? JournalProof::kUntouched : JournalProof::kNotWhatSaveLeft;
}

bool FindSamples(const ReadView& read, std::int64_t length, CSamplesRecord& samples) {
  std::string bytes;
  if (length < 12 || !read(0, 12, bytes) || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return false;
  }
  std::int64_t at = 12;
  for (int chunk = 0; chunk < kMaxChunksBeforeSamples && at <= length - 8; ++chunk) {
    if (!read(at, 8, bytes)) return false;
    const auto size = static_cast<std::int64_t>(WideUse::GetLe(bytes, 4, 4));
    if (bytes.compare(0, 4, "data") == 0) {
      samples.start = at + 8;
      samples.size = size;
      return true;
    }
    at += 8 + size + size % 2;
  }
  return false;
}

std::uint64_t FingerprintSamples(const ReadView& read, std::int64_t start, std::int64_t size) {
  return GetSampleFingerprint(size, [&read, start, size](std::int64_t offset, std::string& out) {
    const std::size_t count = out.size();
    return offset + static_cast<std::int64_t>(count) <= size && read(start + offset, count, out);
  });
}

CFileView ViewOfDescriptor(int fd, std::int64_t length) {
  return {length, [fd](std::int64_t offset, std::size_t count, std::string& out) {
            out.resize(count);
            const Platform::IoResult got = Platform::PReadFully(fd, out.data(), count, offset);
            return !got.Failed() && got.count == count;
          }};
}

}  // namespace RiffWave
