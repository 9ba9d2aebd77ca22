#include "wavefile/journal/journal_policy.h"

#include <sys/stat.h>

namespace RiffWave {
namespace {

using Finding = JournalFinding;

// Whether the journal, staying where it is, could ever undo a save over
// the file judged. One not read is presumed to when it is the file's own.
bool CouldUndoASave(JournalPlace place, Finding finding) {
  if (finding == Finding::kUnreadable || finding == Finding::kInUse) return place == JournalPlace::kOwnName;
  return HoldsTheFilesSamples(finding);
}

// The file is what the save, or its rollback, left: put back, when it may
// be written.
CJournalDecision RollBack(const CJournalFacts& facts) {
  if (!facts.fileWritable) return {JournalAction::kKeep, JournalReason::kNotWritable, JournalSaves::kRefuses};
  return {JournalAction::kRollBack, JournalReason::kNone, JournalSaves::kRefuses};
}

}  // namespace

JournalFinding FindingOfProof(JournalProof proof, bool complete) {
  switch (proof) {
    case JournalProof::kUntouched: return Finding::kUntouched;
    case JournalProof::kRollBack: return complete ? Finding::kComplete : Finding::kCutShort;
    case JournalProof::kOtherSamples: return Finding::kOtherSamples;
    case JournalProof::kMovesSamples: return Finding::kMovesSamples;
    case JournalProof::kChangesFormat: return Finding::kChangesFormat;
    case JournalProof::kNotWhatSaveLeft: return Finding::kNotWhatSaveLeft;
    case JournalProof::kUnreadable: break;
  }
  return Finding::kUnreadable;
}

bool HoldsTheFilesSamples(JournalFinding finding) {
  switch (finding) {
    case Finding::kUntouched:
    case Finding::kCutShort:
    case Finding::kComplete:
    case Finding::kMovesSamples:
    case Finding::kChangesFormat:
    case Finding::kNotWhatSaveLeft: return true;
    default: return false;
  }
}

JournalReason ReasonOf(JournalFinding finding) {
  switch (finding) {
    case Finding::kUnreadable: return JournalReason::kUnreadable;
    case Finding::kInUse: return JournalReason::kInUse;
    case Finding::kNotJournal: return JournalReason::kNotJournal;
    case Finding::kOldLayout: return JournalReason::kOldLayout;
    case Finding::kTornUnproven: return JournalReason::kTorn;
    case Finding::kOtherSamples: return JournalReason::kOtherSamples;
    case Finding::kMovesSamples: return JournalReason::kMovesSamples;
    case Finding::kChangesFormat: return JournalReason::kChangesFormat;
    case Finding::kNotWhatSaveLeft: return JournalReason::kNotWhatSaveLeft;
    case Finding::kUntouched:
    case Finding::kTornUntouched:
    case Finding::kCutShort:
    case Finding::kComplete:
    case Finding::kVoid: break;
  }
  return JournalReason::kNone;
}

JournalTrust TrustOfJournal(const WideUse::CFileAccess& file, const WideUse::CFileAccess& recording, unsigned user,
                          const WideUse::GroupMembership& isMember) {
  return WideUse::JudgeTrust(file, recording, user, isMember) == WideUse::TrustFault::kNone
             ? JournalTrust::kTrusted
             : JournalTrust::kUntrusted;
}

CJournalDecision DecideOnSavedFile(JournalFinding finding) {
  // The worst that may become of it: the file moved to the name the
  // journal records, as its own.
  CJournalFacts facts;
  facts.finding = finding;
  return DecideJournal(facts);
}

CJournalDecision DecideJournal(const CJournalFacts& facts) {
  // An untrusted file is no journal, whatever it says: it never
  // steers the file, nor keeps it from being saved.
  if (facts.trust == JournalTrust::kUntrusted) return {JournalAction::kLeaveAlone, JournalReason::kUntrusted};
  const Finding finding = facts.finding;
  // Staying, what it does to saves: at the file's own journal name it
  // refuses them, elsewhere it judges them, when it could undo one.
  const bool couldUndo = CouldUndoASave(facts.place, finding);
  const JournalSaves ownName = couldUndo ? JournalSaves::kRefuses : JournalSaves::kFree;
  const JournalSaves elsewhere = couldUndo ? JournalSaves::kJudges : JournalSaves::kFree;
  // Its save, or its rollback, ended: nothing to undo, here or anywhere.
  if (finding == Finding::kVoid) {
    return facts.place == JournalPlace::kOwnName ? CJournalDecision{JournalAction::kRemove, JournalReason::kNone}
                                                 : CJournalDecision{};
  }
  if (facts.place == JournalPlace::kOwnName) {
    // A journal is judged by the file at its own name.
    switch (finding) {
      // One that cannot be read is not judged: it stays, and the user is told.
      case Finding::kUnreadable:
      case Finding::kInUse: return {JournalAction::kKeep, ReasonOf(finding), ownName};
      // Removed only when the file proves it untouched or fully rolled back.
      case Finding::kUntouched:
      case Finding::kTornUntouched: return {JournalAction::kRemove, JournalReason::kNone, ownName};
      // Rolled back when the file is what that save left cut short. A save
      // that finished writing is never undone, whoever kept its journal.
      case Finding::kCutShort: return RollBack(facts);
      case Finding::kComplete: return {JournalAction::kKeepSave, JournalReason::kNone, ownName};
      // The name's file holds other samples: the journal waits, set aside,
      // for the file that holds its samples.
      case Finding::kOtherSamples: return {JournalAction::kSetAsideToWait, ReasonOf(finding), ownName};
      // The file held the journal's samples and did not prove: set aside
      // for good, never applied again to any file. So is whatever can
      // never be applied at all.
      case Finding::kMovesSamples:
      case Finding::kChangesFormat:
      case Finding::kNotWhatSaveLeft:
      case Finding::kTornUnproven:
      case Finding::kOldLayout:
      case Finding::kNotJournal: return {JournalAction::kSetAsideForGood, ReasonOf(finding), ownName};
      case Finding::kVoid: break;
    }
    return {JournalAction::kKeep, ReasonOf(finding), ownName};
  }
  // Unread, it may be the file's own as well as another file's: it stays,
  // told, and a save counts only once it reads as no journal that could
  // take what was written.
  if (facts.place == JournalPlace::kOtherName && facts.mayBeItsOwn &&
      (finding == Finding::kUnreadable || finding == Finding::kInUse)) {
    return {JournalAction::kKeep, ReasonOf(finding), JournalSaves::kJudges};
  }
  // Any other journal that stays and holds the file's samples waits for
  // another file, or is that file's to judge; it could take this file
  // after a save that left it cut short, so each save is judged by it.
  const CJournalDecision leave{JournalAction::kLeaveAlone, JournalReason::kOfAnotherFile, elsewhere};
  // A journal at another file's name whose file holds its samples is that
  // file's to judge; this file may be what that save left cut short.
  if (facts.place == JournalPlace::kOtherName && facts.itsFileHoldsItsSamples) {
    if (finding == Finding::kCutShort) return {JournalAction::kLeaveAlone, JournalReason::kCutSaveOfAnotherFile, elsewhere};
    return leave;
  }
  // Only a file provably torn by that very save (neither its old nor its
  // new state) may take a journal that waits, once.
  if (finding == Finding::kCutShort) return RollBack(facts);
  // One that waits and that its own file, holding its samples, does not
  // prove, is set aside for good.
  if (facts.place == JournalPlace::kWaiting && facts.fileIsItsOwn &&
      (finding == Finding::kMovesSamples || finding == Finding::kChangesFormat ||
       finding == Finding::kNotWhatSaveLeft)) {
    return {JournalAction::kSetAsideForGood, ReasonOf(finding), elsewhere};
  }
  // The open or save of any other file never removes, sets aside or
  // applies a journal.
  return leave;
}

}  // namespace RiffWave
