#pragma once
// The bytes of a save's rollback journal, written and read.
//
// The head: "VADJRNL3", the journal's length, the length of the target's
// file name and the name, device, inode, old length, new length, old
// modification time (ns), the save's time (ns), the samples' start, size
// and fingerprint, the run count (64-bit little endian each), per run its
// offset and length, the FNV-1a hash of the file's old bytes in the runs,
// and the FNV-1a hash of the head before it. Then per run the old bytes of
// the part below the old length and the new bytes, the FNV-1a hash of the
// new bytes, run after run, and "VADJEND3".
//
// Every number read from a journal is outside input: the reader checks each
// against the file it came from before it counts, allocates or adds with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wavefile/journal_proof.h"

namespace RiffWave {

// The length of a head naming a file of `nameLength` bytes, with `runs`
// runs; UINT64_MAX when that would not fit.
std::uint64_t HeadLength(std::uint64_t nameLength, std::uint64_t runs);

// The length of the whole journal of `journal`'s runs; UINT64_MAX when that
// would not fit.
std::uint64_t JournalLength(const CJournalContents& journal);

// The head of `journal`, `length` bytes long in all, with its hash.
std::string EncodeHead(const CJournalContents& journal, std::uint64_t length);

// Writes the runs of a journal front to back, from the end of its head,
// through a buffer of its own, hashing the old bytes and the new ones apart.
class CJournalWriter {
 public:
  CJournalWriter(int fd, std::int64_t start);

  void PutBefore(std::string_view bytes);
  void PutAfter(std::string_view bytes);
  // The hash of the new bytes, then the tail.
  void PutEnd();
  std::uint64_t GetBeforeHash() const { return beforeHash_; }
  // 0, or the errno of the first write that failed.
  int Flush();

 private:
  void Put(std::string_view bytes);
  void Write(std::string_view bytes);

  int fd_;
  std::string buffer_;
  std::int64_t written_;
  std::uint64_t beforeHash_;
  std::uint64_t afterHash_;
  int error_ = 0;
};

// What the first bytes of a candidate say it is.
enum class HeadKind {
  kNotJournal,  // anything else, a few bytes that only begin like a journal included
  kOld,         // a journal of a layout without the proof
  kTorn,        // a journal of this layout shorter than it declares, or empty: torn while written
  kCurrent,     // a journal of this layout, as long as it declares
};

struct CJournalHead {
  HeadKind kind = HeadKind::kNotJournal;
  std::uint64_t length = 0;    // as declared
  std::uint64_t runCount = 0;  // as declared
  CJournalContents contents;   // the fields; the runs only once ReadRunTable has read them
};

enum class ReadOutcome { kRead, kBad, kUnreadable };

// Reads the fields of the head of the candidate open on `fd`, `size` bytes
// long, and nothing more: kUnreadable when a read fails.
ReadOutcome ReadHeadFields(int fd, std::int64_t size, CJournalHead& head);

// Reads the places of the runs and the hashes that end the head, whose
// fields ReadHeadFields read; kRead only when the head's hash holds and the
// runs are in order inside the file the save makes.
ReadOutcome ReadRunTable(int fd, std::int64_t size, CJournalHead& head);

// Reads the whole journal open on `fd` whose fields are read: its run table
// and, a piece at a time, the runs' bytes; kRead only when every byte is
// there, the journal is as long as its head says, and every hash holds.
ReadOutcome ReadJournal(int fd, std::int64_t size, CJournalHead& head);

}  // namespace RiffWave
