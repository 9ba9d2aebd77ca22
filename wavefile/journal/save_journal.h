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
// before leaves no journal. Where that name holds what the open before the
// save left there (a file no save may use or remove, such as another
// user's, or a journal made void that the folder will not let go), the
// journal takes a stand-in name instead (GetStandInJournalPath), and the
// save stays in place. The save then writes the runs, syncs the target,
// and removes the journal.
//
// Whoever finds the journal later acts on it by journal_policy.h's rule
// and by what the file proves (journal_proof.h): the journal recovery
// (journal_recovery.h). Its bytes are those of journal_layout.h.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "wavefile/file_stream.h"
#include "wavefile/journal/hidden_files.h"
#include "wavefile/journal/journal_recovery.h"
#include "wavefile/save_failure.h"

namespace RiffWave {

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
  CJournalStays(int error, const std::string& what, std::string journal)
      : CSaveFailure(error, what), journal(std::move(journal)) {}
  // Where it stays; empty when at the target's journal name.
  std::string journal;
};

// Raised by CSaveJournal when the journal could not be made, and what was
// made of it could not be removed but was moved to `movedTo`.
class CJournalSetAside : public CSaveFailure {
 public:
  CJournalSetAside(int error, const std::string& what, std::string journal, std::string movedTo)
      : CSaveFailure(error, what), journal(std::move(journal)), movedTo(std::move(movedTo)) {}
  std::string journal;  // the name it had
  std::string movedTo;
};

// How putting the target back after a failed save ended.
struct CPutBack {
  TargetHolds holds = TargetHolds::kUnknown;  // what the file holds now, as read
  JournalLeft left = JournalLeft::kStays;
  int error = 0;                // errno of the step that failed; 0 when none did
  // The step of putting it back that failed; kNone when the file was put
  // back and only the journal's removal failed.
  RollBackStep failedStep = RollBackStep::kNone;
  CJournalNotice setAside;      // when the file proved other than the save left: the journal set aside
  bool timeNotPutBack = false;  // its bytes are back, but only its owner may put back its modification time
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
  // The target has been written and synced: removes the journal, makes it
  // void and commits the folder. Raises CSaveFailure when the journal stays
  // able to act, or the target's folder is no longer where it was; answers
  // the errno of a folder commit that failed once it was gone (0 when
  // done): the save is made, and a journal a power cut may bring back
  // finds it whole and keeps it.
  int Finish();
  // What Finish did with the journal: it may have left its name while the
  // save ran (another program linked or renamed it; whatever stands at its
  // name was left as it is), or stay void at its name where the folder
  // would not let it go, and it may not have been made void.
  const CRemoval& Settled() const { return left_; }
  // The journal's name: the target's journal name, or a stand-in one
  // (GetStandInJournalPath) when that held a file the save may neither use
  // nor remove.
  const std::string& Path() const { return path_; }
  bool TookStandInName() const { return path_ != GetSaveJournalPath(target_); }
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
  dev_t folderDevice_ = 0;
  ino_t folderInode_ = 0;
  CRemoval left_;
  std::vector<WideUse::CByteRun> runs_;
};

}  // namespace RiffWave
