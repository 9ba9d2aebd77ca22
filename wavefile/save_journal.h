#pragma once
// The rollback journal of an in-place save. The save is first made in
// memory; before the first byte of the target changes, the journal (a hidden
// file beside the target, 0600, held under an exclusive flock while its
// writer lives) receives what it knows of the file the save begins with
// (its name, identity, length and modification time, and its samples: the
// place and size of the `data` chunk's body and a fingerprint of it), the
// time the save began, and for every run of bytes the save writes both the
// bytes the file holds and those the save puts there, with checksums. It is
// written under the name of a partial file of the target, synced, and only
// then given the journal's name, and its folder synced: a save cut short
// before leaves no journal. The save then writes the runs, syncs the
// target, and removes the journal.
//
// Whoever finds the journal later (the next open or save of the target)
// acts on it only by what the file proves (JournalProof): rolled back,
// its modification time too, when it is what that save or its rollback
// left cut short; removed when it is the file the save began with, and
// only then; otherwise set aside under a new name, never applied nor
// deleted, and the caller told. A journal torn by a crash while it was
// written is removed only when the file is provably the one it recorded
// before the save began (a device that acknowledged writes it never made
// leaves one). Every rollback is told with the time of the save it undid.
//
// A candidate is judged by its head before anything else is read: one
// longer than its head declares, than a journal of the target can be
// (GetJournalLimit of its chunks other than the samples), or whose lengths
// the file does not fit, is no journal and is never read. The rest is read
// a piece at a time.
//
// Layout: the head: "VADJRNL3", the journal's length, the length of the
// target's file name and the name, device, inode, old length, new length,
// old modification time (ns), the save's time (ns), the samples' start, size
// and fingerprint, the run count (64-bit little endian each), per run its
// offset and length, the FNV-1a hash of the file's old bytes in the runs,
// and the FNV-1a hash of the head before it. Then per run the old bytes of
// the part below the old length and the new bytes, the FNV-1a hash of the
// new bytes, run after run, and "VADJEND3".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "wavefile/file_stream.h"
#include "wavefile/save_failure.h"

namespace RiffWave {

// Leaves room in a hidden file's name for its dot, number and suffix.
inline constexpr std::size_t kMaxNameInHiddenFile = 200;

// The file a save replaces. A symlink is followed, so that the link stays
// and the file it names gets the new contents.
std::string ResolveSaveTarget(const std::string& path);

// The journal's name for a target: ".<name>.vadjournal" in its folder.
std::string GetSaveJournalPath(const std::string& target);

// True for a name of the form the full save's hidden files beside a target
// named `targetName` take: ".<name>.<number>.part".
bool IsPartialSaveName(const std::string& name, const std::string& targetName);

// Removes the hidden partial files of whole-file saves of `path` (a label
// file, say) that a crash left beside it and no writer holds. How many.
int RemoveInterruptedReplacements(const std::string& path);

// Removes from `folder` ("" for the working folder) the hidden partial files
// of whole-file saves of recordings (".<name>.wav.<number>.part") whose
// writer is gone: a Save As killed midway leaves one beside a target that
// may not exist, and no save of that name may ever come. A writer holds its
// file from a moment after making it until it is renamed into place; only
// files no one holds and not written in the last kFreshPartSeconds count.
// How many.
inline constexpr int kFreshPartSeconds = 60;
int RemoveAbandonedRecordingParts(const std::string& folder);

enum class JournalRecovery {
  kNone,        // no journal
  kRolledBack,  // a journal of the file as it is: the target is the old file again
  kDiscarded,   // a journal the target proves it was never applied to: removed
  kSetAside,    // a journal the target does not prove, or no journal: renamed, the target left alone
  kBusy,        // a writer holds it or the target: left alone
  kKept,        // a journal not used that stays where it was (not read, not removed, not moved): the target left as it is
  kFailed,      // a rollback was tried and did not end: the journal stays, `holds` says what the file holds
};

// Why a journal was not used, or stays.
enum class JournalReason {
  kNone,
  kOtherSamples,     // the file holds other samples than the recording the save was for
  kMovesSamples,     // using it would move, resize, cut or invent samples
  kNotWhatSaveLeft,  // the file's length or bytes are not what that save could leave
  kTorn,             // torn while written, and the file is not provably the one before the save
  kOldLayout,        // of an older layout, which carries no proof
  kNotJournal,       // what stood at a journal's name is no journal
  kNotRemoved,       // the file is the one before the save, but the journal could not be removed
  kUnused,           // the journal of a save that never wrote the file, which could not be removed
  kUnreadable,       // the journal could not be opened or read (`error`): it was not judged
  kChangesFormat,    // its old bytes would change the recording's format (the `fmt ` chunk)
  kNotCommitted,     // the file proved untouched, but could not be committed to the device: the journal was kept
};

// What a file holds by its save's journal.
enum class TargetHolds {
  kOld,      // the file the save began with, byte for byte
  kNew,      // every byte the save writes
  kPart,     // some of them: a save or a rollback cut short
  kOther,    // neither: another program changed it
  kUnknown,  // it could not be read
};

// What became of a journal, for telling the user.
struct CJournalNotice {
  JournalRecovery recovery = JournalRecovery::kNone;
  JournalReason reason = JournalReason::kNone;
  std::string target;   // the file it was found for
  std::string journal;  // the name it had
  std::string movedTo;  // the name it has now when set aside; empty when it stays (kKept) or went
  std::int64_t savedAtNs = -1;  // when the save it records began (ns since 1970), -1 unknown
  // After a rollback that failed: what the file holds now.
  TargetHolds holds = TargetHolds::kUnknown;
  // A rollback that ended, whose journal could not be removed: the next
  // open finds the file untouched and removes it.
  bool journalStays = false;
  // Set aside to wait for the file that holds its samples (another file
  // holds the journal's name); false: set aside for good, never applied.
  bool waits = false;
  // The journal stays beside the target, and a save of it could later
  // make the journal prove and undo that save: no save of the target may
  // be made while it stays (saving to another file may).
  bool blocksSaves = false;
  // errno of the step that failed (reading, removing or moving the
  // journal, a step of the rollback); 0 when none did.
  int error = 0;

  // Something the user is to be told of.
  bool Any() const { return recovery == JournalRecovery::kRolledBack || !journal.empty(); }
};

// The longest journal of a file whose chunks other than the samples take
// `chunkBytes`: a save never journals samples, and an in-place save whose
// journal would be longer writes the whole file instead. Every state a
// save leaves holds at least the chunks of the file it started from.
std::int64_t GetJournalLimit(std::int64_t chunkBytes);
// The room a journal of an in-place save takes at most, for a file of
// `oldLength` bytes that becomes `newLength` bytes long, `sampleBytes` of
// them samples: the old and the new bytes of everything but the samples,
// and room for its head.
std::uint64_t GetJournalSpace(std::uint64_t oldLength, std::uint64_t newLength, std::uint64_t sampleBytes);

// For tests: the steps of a journal that a device error can stop.
enum class JournalStep {
  kWrite,         // writing and syncing the journal, before the target changes
  kRestore,       // writing the old bytes back
  kRestoreLength, // cutting the file to its old length, once they are back
  kRestoreCommit, // putting back its modification time and committing it
  kRemove,        // removing the journal
  kSetAside,      // moving the journal to a name of its own
  kCommitFolder,  // committing the journal's folder, after it was made or removed
};
// For tests: each such step first asks `fault`, and fails with the errno
// it answers (0: goes on). An empty function ends it.
void SetJournalFault(std::function<int(JournalStep)> fault);

// Looks for the journal of the file at `path` (a symlink followed) and acts
// on it, then removes the stale hidden files of our saves beside it, those
// of other recordings' saves in its folder included. A journal left in the
// folder under another name of the same file (the name it had before a
// move, another hard link) is found by the identity it records. Anything at
// a journal's name that is not a file is no journal. Takes the target's
// exclusive lock for the while, answering kBusy, with nothing done, when
// another writer holds it; kNone when there is no such file. `notice`,
// when given, tells what was done.
JournalRecovery RecoverInterruptedSave(const std::string& path, CJournalNotice* notice = nullptr);
// The same for a caller that holds the target's lock itself.
JournalRecovery RecoverInterruptedSaveLocked(const std::string& target, CJournalNotice* notice = nullptr);

// Raised by CSaveJournal when the journal could not be made and what was
// made of it stays at the journal's name: no save of the target may count
// while it does.
class CJournalStays : public CSaveFailure {
 public:
  using CSaveFailure::CSaveFailure;
};

// Raised by CSaveJournal when the journal could not be made, and what was
// made of it could not be removed but was moved to `movedTo`.
class CJournalSetAside : public CSaveFailure {
 public:
  CJournalSetAside(int error, const std::string& what, std::string movedTo)
      : CSaveFailure(error, what), movedTo(std::move(movedTo)) {}
  std::string movedTo;
};

// How putting the target back after a failed save ended.
struct CPutBack {
  TargetHolds holds = TargetHolds::kUnknown;  // what the file holds now, as read
  bool journalStays = true;
  int error = 0;                // errno of the step that failed; 0 when none did
  CJournalNotice setAside;      // when the file proved other than the save left: the journal set aside
};

class CSaveJournal {
 public:
  // Writes and commits the journal of `target`, open on `stream`, for the
  // runs an in-place save writes (sorted, disjoint, as CWriteCapture::Merge
  // gives them for the file's length). Raises CSaveFailure, also when the
  // journal would be longer than GetJournalLimit allows or the file shows
  // no samples; nothing of the target has changed then, and no journal is
  // left at its name, or CJournalStays says one is.
  CSaveJournal(const std::string& target, WideUse::CFileStream& stream, std::vector<WideUse::CByteRun> runs);
  // A journal not yet finished or rolled back is left on disk for recovery.
  ~CSaveJournal();
  CSaveJournal(const CSaveJournal&) = delete;
  CSaveJournal& operator=(const CSaveJournal&) = delete;

  // Writes the journaled runs into the target through `stream` and flushes
  // them, then lets them go: a rollback reads them from the journal. Raises
  // CSaveFailure.
  void Apply(WideUse::CFileStream& stream);
  // The target has been written and synced: removes the journal and commits
  // the folder. Raises CSaveFailure when the journal stays; answers the
  // errno of a folder commit that failed once it was gone (0 when done):
  // the save is made, but a power cut before the system writes the folder
  // may bring the journal back.
  int Finish();
  // Puts the target, open on `fd` (the descriptor the save wrote through),
  // back as it was, its modification time too, when the file proves to be
  // what this save left; then reads it again and removes the journal only
  // when it is the old file. A file that proves other is not written, and
  // the journal is set aside.
  CPutBack RollBack(int fd);

 private:
  std::string target_;
  std::string path_;
  std::string folder_;
  int fd_ = -1;
  std::vector<WideUse::CByteRun> runs_;
};

}  // namespace RiffWave
