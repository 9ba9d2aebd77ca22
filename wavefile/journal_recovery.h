#pragma once
// What becomes of the journal a save cut short left beside a recording,
// found at the next open or save of a file: which journal that file may use
// is DecideJournal's rule (journal_policy.h), what the file proves is
// JournalProof's; this is where the two meet the folder.

#include <cstdint>
#include <string>

namespace RiffWave {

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

// The step of a rollback that failed.
enum class RollBackStep {
  kNone,
  kWriteBack,  // writing the old bytes back (or the file was found cut by another program first)
  kCutLength,  // cutting the file to its old length
  kCommit,     // putting back its modification time and committing it to the device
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
  // After a rollback that failed: what the file holds now, and the step
  // that failed.
  TargetHolds holds = TargetHolds::kUnknown;
  RollBackStep failedStep = RollBackStep::kNone;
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

// Looks for the journal of the file at `path` (a symlink followed) and acts
// on it, then removes the stale hidden files of our saves beside it, those
// of other recordings' saves in its folder included. Its own journal first;
// then the journals in its folder that wait for the file that holds their
// samples, and those of other names whose file is gone or holds other
// samples, of which it takes only one it is provably torn by. Anything at a
// journal's name that is not a file is no journal. Takes the target's
// exclusive lock for the while, answering kBusy, with nothing done, when
// another writer holds it; kNone when there is no such file. Never throws,
// and leaves no descriptor or lock behind. `notice`, when given, tells what
// was done.
JournalRecovery RecoverInterruptedSave(const std::string& path, CJournalNotice* notice = nullptr);
// The same for a caller that holds the target's lock itself.
JournalRecovery RecoverInterruptedSaveLocked(const std::string& target, CJournalNotice* notice = nullptr);

}  // namespace RiffWave
