#include "wavefile/journal/journal_proof.h"

#include <algorithm>
#include <limits>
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
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int64_t>::max();

// Every number below may come from a crafted journal: sums of them
// saturate rather than overflow.

// The end of the `length` bytes at `offset`, the furthest offset when that
// overflows: no file reaches it. A run of no bytes ends where it starts.
std::int64_t EndOf(std::int64_t offset, std::int64_t length) {
  if (length <= 0) return offset;
  return offset > kMaxOffset - length ? kMaxOffset : offset + length;
}

std::int64_t EndOf(const CJournalRun& run) { return EndOf(run.offset, run.length); }

// Whether the journal's numbers are those of a save of ours, which never
// shortens the file: runs that lie in it, a new length where the last of
// them ends (the old one when none goes further), and, once its bytes were
// read (`withBytes`), the old bytes below the old length and the new bytes
// of every run, no more and no fewer.
bool IsSound(const CJournalContents& journal, bool withBytes) {
  if (journal.oldLength < 0 || journal.newLength < journal.oldLength) return false;
  std::int64_t reach = journal.oldLength;
  for (const CJournalRun& run : journal.runs) {
    if (run.offset < 0 || run.length < 0 || run.length > journal.newLength - run.offset) return false;
    reach = std::max(reach, run.offset + run.length);
    if (withBytes &&
        (static_cast<std::int64_t>(run.after.size()) != run.length ||
         static_cast<std::int64_t>(run.before.size()) != BytesBelow(journal.oldLength, run.offset, run.length))) {
      return false;
    }
  }
  return reach == journal.newLength;
}

// The file as it would be with the bytes of `journal`'s runs that `pick`
// gives put in, `length` bytes long: beyond the file's end a byte no run
// covers reads as zero.
ReadView Overlay(const CJournalContents& journal, const CFileView& file, std::int64_t length,
                 const std::string CJournalRun::*pick) {
  return [&journal, &file, length, pick](std::int64_t offset, std::size_t count, std::string& out) {
    if (offset < 0 || offset > length || count > static_cast<std::uint64_t>(length - offset)) return false;
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    out.assign(count, '\0');
    const std::int64_t inFile = BytesBelow(file.length, offset, static_cast<std::int64_t>(count));
    std::string part;
    if (inFile > 0) {
      if (!file.read(offset, static_cast<std::size_t>(inFile), part)) return false;
      out.replace(0, part.size(), part);
    }
    for (const CJournalRun& run : journal.runs) {
      const std::string& bytes = run.*pick;
      const std::int64_t from = std::max(offset, run.offset);
      const std::int64_t to = std::min(end, EndOf(run.offset, static_cast<std::int64_t>(bytes.size())));
      if (from < to) {
        out.replace(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from), bytes,
                    static_cast<std::size_t>(from - run.offset), static_cast<std::size_t>(to - from));
      }
    }
    return true;
  };
}

// The file's reads, noting whether one failed: a check that fails for want
// of bytes tells an unreadable file from a journal that does not fit it.
struct CTrackedView {
  explicit CTrackedView(const CFileView& file)
      : view{file.length, [this, &file](std::int64_t offset, std::size_t count, std::string& out) {
               if (file.read(offset, count, out)) return true;
               failed = true;
               return false;
             }} {}
  CTrackedView(const CTrackedView&) = delete;
  CTrackedView& operator=(const CTrackedView&) = delete;

  bool failed = false;
  CFileView view;
};

// Walks the chunk headers of the RIFF WAVE file `read` shows, `length`
// bytes long, from the first, handing `stop` each one's id and the place
// and size of its body until it answers true. False when none stops it.
template <typename Stop>
bool WalkChunks(const ReadView& read, std::int64_t length, const Stop& stop) {
  std::string bytes;
  if (length < 12 || !read(0, 12, bytes) || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return false;
  }
  std::int64_t at = 12;
  for (int chunk = 0; chunk < kMaxChunksBeforeSamples && at <= length - 8; ++chunk) {
    if (!read(at, 8, bytes)) return false;
    const auto size = static_cast<std::int64_t>(WideUse::GetLe(bytes, 4, 4));
    if (stop(bytes.substr(0, 4), at + 8, size)) return true;
    at += 8 + size + size % 2;
  }
  return false;
}

// Where a file's `fmt ` chunk lies.
struct CFormatPlace {
  std::int64_t start = 0;
  std::int64_t size = 0;
  bool operator==(const CFormatPlace&) const = default;
};

// The `fmt ` chunk the RIFF WAVE file `read` shows, `length` bytes long,
// when one comes before its samples, every byte of its body in the file.
bool FindFormat(const ReadView& read, std::int64_t length, CFormatPlace& format) {
  bool found = false;
  WalkChunks(read, length, [&](const std::string& id, std::int64_t start, std::int64_t size) {
    found = id == "fmt " && size <= length - start;
    format = {start, size};
    return id == "fmt " || id == "data";
  });
  return found;
}

// Whether the `size` bytes at `start` read the same through `a` and `b`.
bool SameBytes(const ReadView& a, const ReadView& b, std::int64_t start, std::int64_t size) {
  std::string one, other;
  for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(one.size())) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - at, kPieceBytes));
    if (!a(start + at, count, one) || !b(start + at, count, other) || one != other) return false;
  }
  return true;
}

// Why the file as it is, the file the rollback leaves and the one the save
// leaves do not hold one `fmt ` chunk, at one place and byte for byte;
// nothing when they do. An in-place save never changes the format, so a
// journal whose old or new bytes would is none of its.
std::optional<JournalProof> WhyNotTheFormat(const CJournalContents& journal, const CFileView& file) {
  CTrackedView tracked(file);
  const ReadView rolledBack = Overlay(journal, tracked.view, journal.oldLength, &CJournalRun::before);
  const ReadView saved = Overlay(journal, tracked.view, journal.newLength, &CJournalRun::after);
  CFormatPlace now, before, after;
  const bool same = FindFormat(tracked.view.read, file.length, now) &&
                    FindFormat(rolledBack, journal.oldLength, before) && FindFormat(saved, journal.newLength, after) &&
                    before == now && after == now && SameBytes(tracked.view.read, rolledBack, now.start, now.size) &&
                    SameBytes(tracked.view.read, saved, now.start, now.size);
  if (same) return std::nullopt;
  return tracked.failed ? JournalProof::kUnreadable : JournalProof::kChangesFormat;
}

// A length a save cut short, or its rollback cut short, leaves: from the
// old length to the new one, with nothing beyond the old end that the runs
// do not cover.
bool IsLengthTheSaveCouldLeave(const CJournalContents& journal, std::int64_t length) {
  if (length < journal.oldLength || length > journal.newLength) return false;
  std::int64_t covered = journal.oldLength;
  for (const CJournalRun& run : journal.runs) {
    if (run.offset <= covered) covered = std::max(covered, EndOf(run));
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
    if (run.offset < samples.End() && EndOf(run) > samples.start) return false;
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
    const std::int64_t inFile = BytesBelow(file.length, run.offset, run.length);
    complete = complete && inFile == run.length;
    for (std::int64_t at = 0; at < inFile; at += static_cast<std::int64_t>(now.size())) {
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(inFile - at, kPieceBytes));
      if (!file.read(run.offset + at, count, now)) return {JournalProof::kUnreadable};
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = static_cast<std::size_t>(at) + i;
        const char old = k < run.before.size() ? run.before[k] : '\0';
        const bool isNew = k < run.after.size() && now[i] == run.after[k];
        if (now[i] != old && !isNew) return {JournalProof::kNotWhatSaveLeft};
        untouched = untouched && now[i] == old;
        complete = complete && isNew;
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
    const std::int64_t end = run.offset + BytesBelow(journal.oldLength, run.offset, run.length);
    for (std::int64_t at = run.offset; at < end; at += static_cast<std::int64_t>(now.size())) {
      if (!file.read(at, static_cast<std::size_t>(std::min<std::int64_t>(end - at, kPieceBytes)), now)) return false;
      hash = WideUse::Fnv1a(now, hash);
    }
  }
  return true;
}

}  // namespace

std::optional<JournalProof> ProveSamples(const CSamplesRecord& samples, const CFileView& file) {
  // No file holds samples whose end overflows.
  if (samples.start < 0 || samples.size < 0 || samples.size > kMaxOffset - samples.start) {
    return JournalProof::kMovesSamples;
  }
  // Where the file declares its samples, when its chunk headers can be
  // walked (a save cut short in one of them may leave them not).
  CSamplesRecord declared;
  const bool declares = FindSamples(file.read, file.length, declared);
  if (declares && (declared.start != samples.start || declared.size != samples.size)) {
    // Those very samples declared at another place are the recording moved.
    if (declared.size != samples.size || declared.End() > file.length) return JournalProof::kOtherSamples;
    const std::uint64_t there = FingerprintSamples(file.read, declared.start, declared.size);
    if (there == 0) return JournalProof::kUnreadable;
    return there == samples.fingerprint ? JournalProof::kMovesSamples : JournalProof::kOtherSamples;
  }
  // Cut short where it still declares those samples; otherwise another recording.
  if (samples.End() > file.length) return declares ? JournalProof::kMovesSamples : JournalProof::kOtherSamples;
  const std::uint64_t now = FingerprintSamples(file.read, samples.start, samples.size);
  if (now == 0) return JournalProof::kUnreadable;
  if (now != samples.fingerprint) return JournalProof::kOtherSamples;
  return std::nullopt;
}

CJournalProofResult ProveJournal(const CJournalContents& journal, const CFileView& file) {
  // The samples the save's recording had, every byte of them.
  if (const std::optional<JournalProof> why = ProveSamples(journal.samples, file)) return {*why};
  // A rollback that neither moves, resizes nor cuts them.
  if (!KeepsSamples(journal, file)) return {JournalProof::kMovesSamples};
  // Numbers a save of ours could have journaled.
  if (!IsSound(journal, true)) return {JournalProof::kNotWhatSaveLeft};
  // A rollback and a save that leave the format the samples are read by.
  if (const std::optional<JournalProof> why = WhyNotTheFormat(journal, file)) return {*why};
  // A length that save could leave.
  if (!IsLengthTheSaveCouldLeave(journal, file.length)) return {JournalProof::kNotWhatSaveLeft};
  // Every byte of every run the old one or the new one.
  return CompareRuns(journal, file);
}

JournalProof ProveUntouchedByHead(const CJournalContents& journal, const CFileView& file) {
  if (const std::optional<JournalProof> why = ProveSamples(journal.samples, file)) return *why;
  if (!IsSound(journal, false) || file.length != journal.oldLength) return JournalProof::kNotWhatSaveLeft;
  CSamplesRecord declared;
  if (!FindSamples(file.read, file.length, declared) || declared.start != journal.samples.start ||
      declared.size != journal.samples.size) {
    return JournalProof::kMovesSamples;
  }
  // The save began with a format before the samples; the hash below covers
  // its bytes only where the save writes.
  CTrackedView tracked(file);
  CFormatPlace format;
  if (!FindFormat(tracked.view.read, file.length, format)) {
    return tracked.failed ? JournalProof::kUnreadable : JournalProof::kChangesFormat;
  }
  std::uint64_t hash = 0;
  if (!HashBeforeBytes(journal, file, hash)) return JournalProof::kUnreadable;
  return hash == journal.beforeHash ? JournalProof::kUntouched : JournalProof::kNotWhatSaveLeft;
}

bool FindSamples(const ReadView& read, std::int64_t length, CSamplesRecord& samples) {
  return WalkChunks(read, length, [&samples](const std::string& id, std::int64_t start, std::int64_t size) {
    if (id != "data") return false;
    samples.start = start;
    samples.size = size;
    return true;
  });
}

std::uint64_t FingerprintSamples(const ReadView& read, std::int64_t start, std::int64_t size) {
  // The fingerprint spreads its blocks by multiplying the size: no file is
  // that long.
  if (start < 0 || size < 0 || size > kMaxOffset / kFingerprintBlocks || size > kMaxOffset - start) return 0;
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
