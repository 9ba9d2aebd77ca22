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

#include "wavefile/journal/journal_layout.h"

namespace RiffWave {

// Fills `out` with the `count` bytes at `offset`; false when they are not
// all there or a read fails.
using ReadView = std::function<bool(std::int64_t offset, std::size_t count, std::string& out)>;

// A file as a journal sees it: its length and its bytes.
struct CFileView {
  std::int64_t length = 0;
  ReadView read;
};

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
