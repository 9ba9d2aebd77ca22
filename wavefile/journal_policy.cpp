#include "wavefile/journal_policy.h"

namespace RiffWave {

JournalFinding FindingOfProof(JournalProof proof, bool complete) {
  switch (proof) {
    case JournalProof::kUntouched: return JournalFinding::kUntouched;
    case JournalProof::kRollBack: return complete ? JournalFinding::kComplete : JournalFinding::kCutShort;
    case JournalProof::kOtherSamples: return JournalFinding::kOtherSamples;
    case JournalProof::kMovesSamples: return JournalFinding::kMovesSamples;
    case JournalProof::kChangesFormat: return JournalFinding::kChangesFormat;
    case JournalProof::kNotWhatSaveLeft: return JournalFinding::kNotWhatSaveLeft;
    case JournalProof::kUnreadable: break;
  }
  return JournalFinding::kUnreadable;
}

JournalAction DecideJournal(JournalPlace place, bool fileIsItsOwn, bool itsFileHoldsItsSamples,
                            JournalFinding finding) {
  using Finding = JournalFinding;
  if (place == JournalPlace::kOwnName) {
    // A journal is judged by the file at its own name.
    switch (finding) {
      // One that cannot be read is not judged: it stays, and the user is told.
      case Finding::kUnreadable: return JournalAction::kKeep;
      // Removed only when the file proves it untouched or fully rolled back.
      case Finding::kUntouched: return JournalAction::kRemove;
      // Rolled back when the file is what that save could have left.
      case Finding::kCutShort:
      case Finding::kComplete: return JournalAction::kRollBack;
      // The name's file holds other samples: the journal waits, set aside,
      // for the file that holds its samples.
      case Finding::kOtherSamples: return JournalAction::kSetAsideToWait;
      // The file held the journal's samples and did not prove: set aside
      // for good, never applied again to any file. So is whatever can
      // never be applied at all.
      case Finding::kMovesSamples:
      case Finding::kChangesFormat:
      case Finding::kNotWhatSaveLeft:
      case Finding::kTornUnproven:
      case Finding::kOldLayout:
      case Finding::kNotJournal: return JournalAction::kSetAsideForGood;
    }
    return JournalAction::kKeep;
  }
  // A journal at another file's name whose file holds its samples is that
  // file's to judge.
  if (place == JournalPlace::kOtherName && itsFileHoldsItsSamples) return JournalAction::kLeaveAlone;
  // Only a file provably torn by that very save (neither its old nor its
  // new state) may take a journal that waits, once.
  if (finding == Finding::kCutShort) return JournalAction::kRollBack;
  // One that waits and that its own file, holding its samples, does not
  // prove, is set aside for good.
  if (place == JournalPlace::kWaiting && fileIsItsOwn &&
      (finding == Finding::kMovesSamples || finding == Finding::kChangesFormat ||
       finding == Finding::kNotWhatSaveLeft)) {
    return JournalAction::kSetAsideForGood;
  }
  // The open or save of any other file never removes, sets aside or
  // applies a journal.
  return JournalAction::kLeaveAlone;
}

}  // namespace RiffWave
