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
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/paths.h"
#include "foundation/save_name.h"
#include "wavefile/file_stream.h"

namespace RiffWave {

// The file a save to `path` writes: a symbolic link is followed as the
// kernel follows it with its link protection on (in a sticky folder others
// may write, only a link of the user's or of the folder's owner), so that
// the link stays and the file it names gets the new contents; a link that
// protection refuses is an error, nothing to write. `path` itself when no
// link is on the way.
WideUse::CSaveName ResolveSaveTarget(const std::string& path);

// The journal's name for a target: ".<name>.vadjournal" in its folder.
std::string GetSaveJournalPath(const std::string& target);
// Another name of a target's journal, taken when its journal's name holds a
// file the save may neither use nor remove (another user's, or a journal
// made void that the folder will not let go): ".<name>.vadjournal.<number>"
// in its folder, `number` from 1. No file's journal name ends so: the name
// alone says whose journal it is, and every open and save of the target
// finds it and judges it as the journal at its own name.
std::string GetStandInJournalPath(const std::string& target, int number);
// Whether the file name `name` is one of the stand-in journal names of a
// target named `targetName`.
bool IsStandInJournalName(const std::string& name, const std::string& targetName);
// Whether the file name `name` is a stand-in journal name of a target named
// `targetName` as the build before this one wrote it,
// ".<name>.<number>.vadjournal". That is also the journal name of a file
// named "<name>.<number>": only the name the journal records tells whose it
// is. Read so that no save cut short under such a name is stranded; no
// journal takes such a name any more.
bool IsOldStandInJournalName(const std::string& name, const std::string& targetName);
// Whether `name` is a journal's name of any target: its own, or a stand-in
// one (either form).
bool IsJournalName(const std::string& name);
// The names of the files whose saves give their journal the name `name`,
// as far as a name cut to fit a hidden file's name shows them: "<name>" of
// ".<name>.vadjournal" and of its stand-in names, and "<name>.<number>" and
// "<name>" of ".<name>.<number>.vadjournal", a journal name and a stand-in
// name of the build before at once. None when `name` is no journal's name.
std::vector<std::string> NamesJournaledAs(const std::string& name);

// The longest journal of a file whose chunks other than the samples take
// `chunkBytes`: a save never journals samples, and an in-place save whose
// journal would be longer writes the whole file instead. Every state a
// save leaves holds at least the chunks of the file it started from.
std::int64_t GetJournalLimit(std::int64_t chunkBytes);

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
  kVoid,        // a journal its save or rollback made void as it ended
};

struct CJournalHead {
  HeadKind kind = HeadKind::kNotJournal;
  std::uint64_t length = 0;    // as declared
  std::uint64_t runCount = 0;  // as declared
  CJournalContents contents;   // the fields; the runs only once ReadRunTable has read them
};

enum class ReadOutcome { kRead, kBad, kUnreadable };

// Makes the journal open for writing on `fd` void where it is, whatever
// names it has now: its head says so, and no file can take it any more.
// Committed to the device. 0, or the errno.
int VoidJournal(int fd);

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
