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
// Whoever finds the journal later acts on it by journal_policy.h's rule
// and by what the file proves (journal_proof.h): the journal recovery
// (journal_recovery.h). Its bytes are those of journal_layout.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "wavefile/file_stream.h"
#include "wavefile/journal_recovery.h"
#include "wavefile/journal_steps.h"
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
