#pragma once
// Which journal a file may use, and what becomes of it.
//
// A journal is judged by the file at its own name (the name it records,
// ".<name>.vadjournal" beside it). What that file proves decides: rolled
// back, removed, or set aside — for good when the file held the journal's
// samples and did not prove, to wait when the file holds other samples.
// A journal that waits, or one whose own file is gone or holds other
// samples, may be taken by one file only: one that holds its samples and is
// provably torn by that very save. Any other file leaves it alone.

#include "foundation/file_access.h"
#include "wavefile/journal/journal_proof.h"

namespace RiffWave {

// Where a journal was found, seen from the file judged.
enum class JournalPlace {
  kOwnName,    // at the journal name of the file judged, recording that file's name
  kWaiting,    // set aside earlier to wait for the file that holds its samples
  kOtherName,  // at the journal name of another file
};

// What the journal and the file judged showed.
enum class JournalFinding {
  kUnreadable,     // the journal, or the file, could not be read: not judged
  kNotJournal,     // no journal of this layout that holds together
  kOldLayout,      // a journal of a layout that carries no proof
  kTornUnproven,   // torn while written, and the file not provably the one before the save
  kTornUntouched,  // torn while written, and the file the one before the save: it never can be applied
  kUntouched,      // the file the save began with (or its rollback ended)
  kCutShort,       // what the save, or its rollback, left cut short: neither the old file nor the new one
  kComplete,       // every byte the save writes
  kOtherSamples,   // the file holds other samples than the save's recording
  kMovesSamples,   // those samples, but using the journal would move, resize or cut them
  kChangesFormat,  // those samples, but using the journal would change the `fmt ` chunk
  kNotWhatSaveLeft,  // those samples, but a length or bytes that save could not leave
  kInUse,          // another program held the journal all the while: not judged
  kVoid,           // made void by its save or rollback as it ended: it records nothing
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
  kOfAnotherFile,    // the journal of a save of another file that holds these samples, which it waits for or is that file's to judge
  kCutSaveOfAnotherFile,  // the same, and the file judged is what that save left cut short: its marks may be that save's
  kNotWritable,      // the file is to be put back by it, but the program may not write the file (`error`)
  kInUse,            // another program held the journal all the while: it was not judged
  kUntrusted,        // what stands at a journal's name may have been written by users who may not write the file: not read (`owner`)
  kLeftItsName,      // the journal of this very save left its name, or another name took it too, while the save ran (`error`: why it could not be made void there)
  kStandInName,      // the journal's name held a file this save could neither use nor remove: its journal took another name
};

// The finding of a journal read whole, by what the file proves.
JournalFinding FindingOfProof(JournalProof proof, bool complete);

// What is done with the journal.
enum class JournalAction {
  kRollBack,         // the file is put back by it, and then it is removed
  kKeepSave,         // the file holds its save whole: the save stays, the journal is settled as done
  kRemove,           // the file proves it harmless: removed
  kSetAsideForGood,  // renamed where no file looks for a journal: never applied again
  kSetAsideToWait,   // renamed to wait for the file that holds its samples
  kKeep,             // left where it is, told: it could not be judged or used
  kLeaveAlone,       // not this file's business: nothing done
};

// Whether what stands at a journal's name may be believed.
enum class JournalTrust {
  kTrusted,    // only users who may write the recording could have written it: read and acted on
  kUntrusted,  // another user could have written it: never read, applied, moved or removed
};

// A regular file at a journal's name is trusted only when whoever could
// have written it may already write the recording (WideUse::JudgeTrust):
// any other user could have put there what it says.
JournalTrust TrustOfJournal(const WideUse::CFileAccess& file, const WideUse::CFileAccess& recording, unsigned user,
                            const WideUse::GroupMembership& isMember = WideUse::IsGroupMember);

// Everything known of one journal, seen from the file judged.
struct CJournalFacts {
  JournalPlace place = JournalPlace::kOwnName;
  JournalTrust trust = JournalTrust::kTrusted;
  // The file judged stands at the name the journal records (or the journal
  // was moved along with it to this file's journal name).
  bool fileIsItsOwn = true;
  // The file at the name the journal records holds the journal's samples;
  // true when that cannot be told.
  bool itsFileHoldsItsSamples = true;
  // Not read (kUnreadable, kInUse), at another name: a name a save of the
  // file judged may have given its journal, and a save of another file of
  // the folder too; only what it records would tell whose it is.
  bool mayBeItsOwn = false;
  // The program may write the file judged.
  bool fileWritable = true;
  JournalFinding finding = JournalFinding::kUnreadable;
};

// What a journal that stays does to saves over the file judged.
enum class JournalSaves {
  kFree,     // nothing
  kRefuses,  // at the file's own journal name, it could undo a save of it: none is made while it stays
  kJudges,   // elsewhere, holding the file's samples (or unread, maybe the file's own): a save counts only once what it wrote is no file it could take
};

struct CJournalDecision {
  JournalAction action = JournalAction::kLeaveAlone;
  // Why it is not used, or stays: what the user is told.
  JournalReason reason = JournalReason::kNone;
  // What it does to saves over the file while it stays (kRefuses: kept,
  // or the action not carried out, at the file's own journal name).
  JournalSaves saves = JournalSaves::kFree;
};

// The one rule: what becomes of a journal, what is told, and whether it
// keeps saves of the file judged from being made.
CJournalDecision DecideJournal(const CJournalFacts& facts);

// What a journal that judges saves over a file (kJudges) makes of a
// save's result in which it found `finding`: a rollback when it could take
// it, wherever the journal stays, were the file moved to the journal's
// name.
CJournalDecision DecideOnSavedFile(JournalFinding finding);

// Whether a journal with `finding` holds the samples of the file judged and
// may some day be applied to it: one that could take the file, or undo a
// save of it. Torn, old, unread journals and those of other samples never can.
bool HoldsTheFilesSamples(JournalFinding finding);

// The reason a journal with `finding` is not used, as the user is told it.
JournalReason ReasonOf(JournalFinding finding);

}  // namespace RiffWave
