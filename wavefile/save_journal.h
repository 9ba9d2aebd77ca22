#pragma once
// The rollback journal of an in-place save. Before the first byte of the
// target changes, the journal (a hidden file beside the target, 0600, held
// under an exclusive flock while its writer lives) receives the target's
// identity and length and the original bytes of every range the save will
// overwrite, with a checksum, and is synced with its folder. The save then
// writes in place, syncs the target, and removes the journal.
//
// Whoever finds the journal later (the next open or save of the target)
// rolls a complete one back: the ranges are restored and the file cut to its
// old length, so a save cut short by a crash leaves the old file. An
// incomplete journal (torn by a crash while it was written) is removed: the
// target was not touched yet.
//
// Layout: "VADJRNL1", the length of the target's file name and the name,
// device, inode, old length, range count (64-bit little endian each), then
// per range its offset, its length and its bytes, then the FNV-1a 64-bit hash
// of all that, then "VADJEND1".

#include <cstddef>
#include <cstdint>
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
  kRolledBack,  // a complete journal: the target is the old file again
  kDiscarded,   // an incomplete journal, or one of another file: removed
  kBusy,        // a writer holds it or the target: left alone
  kFailed,      // the target could not be restored; the journal stays
};

// Looks for the journal of the file at `path` (a symlink followed) and acts
// on it, then removes the stale hidden files of our saves beside it, those
// of other recordings' saves in its folder included. A journal left in the
// folder under another name of the same file (the name it had before a
// move, another hard link) is found by the identity it records. Anything at
// a journal's name that is not a file is no journal. Takes the target's
// exclusive lock for the while, answering kBusy, with nothing done, when
// another writer holds it; kNone when there is no such file.
JournalRecovery RecoverInterruptedSave(const std::string& path);
// The same for a caller that holds the target's lock itself.
JournalRecovery RecoverInterruptedSaveLocked(const std::string& target);

class CSaveJournal {
 public:
  // Writes and commits the journal of `target`, open on `stream`, for the
  // ranges given (sorted, disjoint, inside the file). Raises CSaveFailure;
  // nothing of the target has changed then.
  CSaveJournal(const std::string& target, WideUse::CFileStream& stream,
               const std::vector<WideUse::CByteRange>& ranges);
  // A journal not yet finished or rolled back is left on disk for recovery.
  ~CSaveJournal();
  CSaveJournal(const CSaveJournal&) = delete;
  CSaveJournal& operator=(const CSaveJournal&) = delete;

  // True when writing [offset, offset + count) changes only journaled bytes
  // or bytes beyond the old end.
  bool Covers(std::int64_t offset, std::size_t count) const;
  // The target has been written and synced: removes the journal and commits
  // the folder. Raises CSaveFailure.
  void Finish();
  // Puts the target back as it was, its modification time too, through a
  // descriptor of its own, then removes the journal. Raises CSaveFailure;
  // the journal then stays.
  void RollBack();

 private:
  void Remove();

  std::string target_;
  std::string path_;
  std::string folder_;
  int fd_ = -1;
  std::int64_t oldLength_ = 0;
  std::int64_t oldModifiedNs_ = -1;
  std::vector<WideUse::CByteRange> ranges_;
};

}  // namespace RiffWave
