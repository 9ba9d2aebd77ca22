#pragma once
// The rollback journal of an in-place save. The save is first made in
// memory; before the first byte of the target changes, the journal (a hidden
// file beside the target, 0600, held under an exclusive flock while its
// writer lives) receives the target's name, identity, old and new length,
// and for every run of bytes the save writes both the bytes the file holds
// and those the save puts there, with a checksum, and is synced with its
// folder. The save then writes the runs, syncs the target, and removes the
// journal.
//
// Whoever finds the journal later (the next open or save of the target)
// rolls it back only when the file's length and bytes prove it is what a
// save cut short at any moment, or a rollback cut short, leaves: a length
// between the old and the new one, nothing beyond the old end but the runs,
// in every run each byte either the old one or the new one (beyond the old
// end, the new one or a zero), and a rollback that keeps every sample where
// it is and cuts none of them off. The identity it records need not be the
// file's (a card mounted again numbers its files anew, a copy put back under
// the name is a new file); without it the file must show a good number of
// the bytes the save changes. A journal that does not prove it, one of an
// older layout without the proof, or anything else under a journal's name
// is set aside under a new name, never applied nor deleted, and the file is
// left as it is; one that cannot be moved stays, and the caller is told. A
// journal torn by a crash while it was written (empty, or shorter than its
// header declares) is removed: the target was not touched yet.
//
// A candidate is judged by its header before anything else is read: one
// longer than the header declares, than a journal of the target can be
// (GetJournalLimit of its chunks other than the samples), or whose lengths
// the file does not fit, is no journal and is never read. The rest is read
// a piece at a time.
//
// Layout: "VADJRNL2", the journal's length, the length of the target's file
// name and the name, device, inode, old length, new length, run count
// (64-bit little endian each), then per run its offset, its length, the old
// bytes of the part below the old length and the new bytes, then the FNV-1a
// 64-bit hash of all that, then "VADJEND2".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wavefile/file_stream.h"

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
  kDiscarded,   // a journal torn while written, or one the target shows was never applied: removed
  kSetAside,    // a journal that is not the file's, or no journal: renamed, the target left alone
  kBusy,        // a writer holds it or the target: left alone
  kKept,        // a journal not used that could not be set aside or removed: it stays, the target left as it is
  kFailed,      // the target could not be restored, or the journal not read; the journal stays
};

// What was set aside, for telling the user.
struct CSetAsideJournal {
  std::string target;   // the file it was found for
  std::string journal;  // the name it had
  std::string movedTo;  // the name it has now; empty when it could not be moved (kKept)
  bool isJournal = true;  // false: what stood there is no journal at all
};

// The longest journal of a file whose chunks other than the samples take
// `chunkBytes`: a save never journals samples, and an in-place save whose
// journal would be longer writes the whole file instead. Every state a
// save leaves holds at least the chunks of the file it started from.
std::int64_t GetJournalLimit(std::int64_t chunkBytes);

// For tests: the steps of ending a journal that a device error can stop.
enum class JournalStep {
  kRestore,       // writing the old bytes back
  kRemove,        // removing the journal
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
// another writer holds it; kNone when there is no such file. `setAside`,
// when given, is filled on kSetAside and kKept.
JournalRecovery RecoverInterruptedSave(const std::string& path, CSetAsideJournal* setAside = nullptr);
// The same for a caller that holds the target's lock itself.
JournalRecovery RecoverInterruptedSaveLocked(const std::string& target, CSetAsideJournal* setAside = nullptr);

class CSaveJournal {
 public:
  // Writes and commits the journal of `target`, open on `stream`, for the
  // runs an in-place save writes (sorted, disjoint, as CWriteCapture::Merge
  // gives them for the file's length). Raises CSaveFailure, also when the
  // journal would be longer than GetJournalLimit allows; nothing of the
  // target has changed then.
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
  // Puts the target back as it was, its modification time too, through a
  // descriptor of its own, then removes the journal. Raises CSaveFailure
  // when the target could not be put back; the journal then stays. False
  // when the target is back but the journal stays (the next open finds it
  // untouched and removes it).
  bool RollBack();

 private:
  std::string target_;
  std::string path_;
  std::string folder_;
  int fd_ = -1;
  std::int64_t oldModifiedNs_ = -1;
  std::vector<WideUse::CByteRun> runs_;
};

}  // namespace RiffWave
