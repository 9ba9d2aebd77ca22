#pragma once
// When a save's rollback journal may act on the file found under its
// target's name, whatever inode, device or name that file has now.
//
// A journal is applied only to a file that holds the samples it recorded
// (their place, their length and a fingerprint of them), whose rollback and
// whose completed save both declare those samples where they lie, and whose
// length and the bytes of every run are what that save, or a rollback of
// it, could have left cut short at any moment. It is removed only when the
// file proves to be untouched by it, or fully rolled back. Anything else is
// not proven: the journal is set aside and told, never applied or deleted.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "wavefile/file_stream.h"

namespace RiffWave {

// Fills `out` with the `count` bytes at `offset`; false when they are not
// all there or a read fails.
using ReadView = std::function<bool(std::int64_t offset, std::size_t count, std::string& out)>;

// A file as a journal sees it: its length and its bytes.
struct CFileView {
  std::int64_t length = 0;
  ReadView read;
};

// The samples of the recording a save began with: the body of its `data`
// chunk, wholly inside the file, and the fingerprint of that body.
struct CSamplesRecord {
  std::int64_t start = 0;
  std::int64_t size = 0;
  std::uint64_t fingerprint = 0;

  // Saturates where a crafted record would overflow: an end no file reaches.
  std::int64_t End() const {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (size > 0 && start > kMax - size) return kMax;
    if (size < 0 && start < kMin - size) return kMin;
    return start + size;
  }
  bool operator==(const CSamplesRecord&) const = default;
};

// One run a save writes: where it lies, the bytes the file held there
// below its old length, and the bytes the save puts there.
struct CJournalRun {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::string before;
  std::string after;
};

// What a journal records. `runs` carry their bytes only once the whole
// journal was read; a journal torn while written gives their places alone.
struct CJournalContents {
  std::string targetName;
  WideUse::CFileIdentity identity;
  std::int64_t oldLength = 0;
  std::int64_t newLength = 0;
  std::int64_t oldModifiedNs = -1;  // the file's modification time before the save; -1 unknown
  std::int64_t savedAtNs = -1;      // when the save began; -1 unknown
  CSamplesRecord samples;
  // The hash (FNV-1a) of the file's bytes in every run below the old
  // length, run after run: what the file held there before the save.
  std::uint64_t beforeHash = 0;
  std::vector<CJournalRun> runs;
};

// How many of the `length` bytes at `offset` lie below `limit`: for a run
// and the old length, the bytes of the file the journal keeps.
std::int64_t BytesBelow(std::int64_t limit, std::int64_t offset, std::int64_t length);

// What the file is to a journal.
enum class JournalProof {
  kUntouched,        // the file the save began with: no byte of it reached the file, or its rollback ended
  kRollBack,         // what the save, or a rollback of it, left cut short: to be rolled back
  kOtherSamples,     // the samples are not (all) those of the recording the save was for
  kMovesSamples,     // applying it would move, resize or cut the samples
  kChangesFormat,    // applying it would change the `fmt ` chunk (an in-place save never does)
  kNotWhatSaveLeft,  // a length or bytes that save could not leave
  kUnreadable,       // the file could not be read
};

// What the file holds, by a journal read whole: the proof, and whether every
// byte the save writes is there (the save was complete).
struct CJournalProofResult {
  JournalProof proof = JournalProof::kNotWhatSaveLeft;
  bool complete = false;
};

// Whether the file holds, every byte of them and where the record says,
// the samples `samples` records: nothing when it does, otherwise why not
// (kOtherSamples, kMovesSamples for those very samples at another place or
// cut short, kUnreadable). Reads only the chunk headers and the
// fingerprint's blocks.
std::optional<JournalProof> ProveSamples(const CSamplesRecord& samples, const CFileView& file);

// Proves the file by a journal read whole.
CJournalProofResult ProveJournal(const CJournalContents& journal, const CFileView& file);

// Proves the file by a journal torn while it was written, of which only the
// head (its record of the file and the places of its runs) was read:
// kUntouched only when the file is the one it recorded before the save
// began, never kRollBack.
JournalProof ProveUntouchedByHead(const CJournalContents& journal, const CFileView& file);

// The body of the `data` chunk of the RIFF WAVE file `read` shows, `length`
// bytes long, found by walking its chunk headers; false when it has none.
bool FindSamples(const ReadView& read, std::int64_t length, CSamplesRecord& samples);

// The fingerprint of the `size` bytes at `start`; 0 when a read fails.
std::uint64_t FingerprintSamples(const ReadView& read, std::int64_t start, std::int64_t size);

// A view of the file open on `fd`.
CFileView ViewOfDescriptor(int fd, std::int64_t length);

}  // namespace RiffWave
