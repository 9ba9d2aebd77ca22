#pragma once
// What became of a journal, as the user is told it: one state
// (JournalRecovery) with its reason (JournalReason), and the facts that
// state has. Every open and save that settles a file's journals answers one.

#include <cstdint>
#include <string>
#include <vector>

#include "wavefile/journal/journal_policy.h"

namespace RiffWave {

enum class JournalRecovery {
  kNone,        // no journal
  kRolledBack,  // a journal of the file as it is: the target is the old file again
  kSaveKept,    // the target holds every byte of the journal's save: the save is kept, the journal settled
  kDiscarded,   // a journal the target proves it was never applied to: removed
  kSetAside,    // a journal the target does not prove, or no journal: renamed, the target left alone
  kBusy,        // a writer holds it or the target: left alone
  kKept,        // a journal not used that stays where it was (not read, not removed, not moved): the target left as it is
  kFailed,      // a rollback was tried and did not end: the journal stays, `holds` says what the file holds
};

// The step of a rollback that failed.
enum class RollBackStep {
  kNone,
  kWriteBack,  // writing the old bytes back (or the file was found cut by another program first)
  kCutLength,  // cutting the file to its old length
  kCommit,     // putting back its modification time and committing it to the device
};

// Where a journal that was done with is left.
enum class JournalLeft {
  kGone,       // removed from its name
  kStaysVoid,  // its name could not be removed (a sticky folder, another's journal): made void there, it acts on nothing
  kStays,      // neither removed nor made void: it stays, and may still act
  // Removed from its name, but another name (a link) still holds it and it
  // could not be made void: put back, it cannot undo what the file holds
  // while the file holds it, but after a later save it rarely may.
  kLinkedElsewhere,
};

// What a file holds by its save's journal.
enum class TargetHolds {
  kOld,      // the file the save began with, byte for byte
  kNew,      // every byte the save writes
  kPart,     // some of them: a save or a rollback cut short
  kOther,    // neither: another program changed it
  kUnknown,  // it could not be read
};

// What became of the file's modification time.
enum class JournalTime {
  kUntouched,   // not set: already the one before the save, or nothing was put back
  kPutBack,     // set back to its time before the save
  kNotPutBack,  // the bytes are back, but only the file's owner may set its time: it is the rollback's
};

// What became of one journal, for telling the user: one state, `recovery`
// with its `reason`, and the facts that state has.
//   kNone        nothing done; `saves` may say it refuses or judges saves
//                (left alone: kOfAnotherFile; never told until a save is refused)
//   kRolledBack  put back by it: savedAtNs, journalOf, time, left, saves (kRefuses
//                only while it stays able to act)
//   kSaveKept    the file holds its save whole, kept: savedAtNs, left
//   kDiscarded   the file proved untouched (or it was void): time, left; told
//                only when it stays void at its name (left kStaysVoid) or
//                another name still holds it (kLinkedElsewhere); reason
//                kLeftItsName / kNotRemoved for the journal of a save just made;
//                kStandInName: `journal` the journal name held by a file the
//                save could neither use nor remove, `movedTo` the stand-in
//                name its journal took instead (gone once the save ended)
//   kSetAside    moved to movedTo: reason says why; Waits() when it waits for
//                the file that holds its samples, else set aside for good
//   kKept        stays where it was, unused: reason, error, saves; owner for
//                kUntrusted; journalOf for kOfAnotherFile / kCutSaveOfAnotherFile
//   kBusy        another program holds one the file is to settle, at whatever
//                name: reason kInUse, error
//   kFailed      a rollback that did not end: holds, failedStep, error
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
  // Where the journal was left once the file was settled by it.
  JournalLeft left = JournalLeft::kGone;
  // What it does, staying, to saves over the target (saving to another
  // file is never kept from being made).
  JournalSaves saves = JournalSaves::kFree;
  // errno of the step that failed (reading, removing or moving the
  // journal, a step of the rollback); 0 when none did.
  int error = 0;
  // The name of the file the journal records ("" unknown).
  std::string journalOf;
  JournalTime time = JournalTime::kUntouched;
  // kUntrusted: the owner (uid) of what stands at the journal's name.
  unsigned owner = 0;
  // The other journals of the folder told at the same open or save, or
  // left alone while they keep saves of the file from being made.
  std::vector<CJournalNotice> more;

  // Something the user is to be told of (a journal left alone that keeps
  // saves from being made is told only when a save is refused).
  bool Any() const {
    return recovery == JournalRecovery::kRolledBack || (recovery != JournalRecovery::kNone && !journal.empty());
  }
  // Set aside to wait for the file that holds its samples (another file
  // holds the journal's name), not for good.
  bool Waits() const { return recovery == JournalRecovery::kSetAside && reason == JournalReason::kOtherSamples; }
  // The journals told here that judge saves over the file.
  std::vector<const CJournalNotice*> Judging() const {
    std::vector<const CJournalNotice*> found;
    if (saves == JournalSaves::kJudges) found.push_back(this);
    for (const CJournalNotice& other : more) {
      for (const CJournalNotice* one : other.Judging()) found.push_back(one);
    }
    return found;
  }
  // The first journal told here that keeps saves of the file from being
  // made; null when none does.
  const CJournalNotice* Blocking() const {
    if (saves == JournalSaves::kRefuses) return this;
    for (const CJournalNotice& other : more) {
      if (const CJournalNotice* found = other.Blocking()) return found;
    }
    return nullptr;
  }
};

}  // namespace RiffWave
