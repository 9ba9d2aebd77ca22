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

#include "wavefile/journal_proof.h"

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
  kUntouched,      // the file the save began with (or its rollback ended)
  kCutShort,       // what the save, or its rollback, left cut short: neither the old file nor the new one
  kComplete,       // every byte the save writes
  kOtherSamples,   // the file holds other samples than the save's recording
  kMovesSamples,   // those samples, but using the journal would move, resize or cut them
  kChangesFormat,  // those samples, but using the journal would change the `fmt ` chunk
  kNotWhatSaveLeft,  // those samples, but a length or bytes that save could not leave
};

// The finding of a journal read whole, by what the file proves.
JournalFinding FindingOfProof(JournalProof proof, bool complete);

// What is done with the journal.
enum class JournalAction {
  kRollBack,         // the file is put back by it, and then it is removed
  kRemove,           // the file proves it harmless: removed
  kSetAsideForGood,  // renamed where no file looks for a journal: never applied again
  kSetAsideToWait,   // renamed to wait for the file that holds its samples
  kKeep,             // left where it is, told: it could not be judged
  kLeaveAlone,       // not this file's business: nothing done, nothing told
};

// The one rule. `fileIsItsOwn`: the file judged stands at the name the
// journal records. `itsFileHoldsItsSamples`: the file at that name holds
// the journal's samples (for a journal at another file's name).
JournalAction DecideJournal(JournalPlace place, bool fileIsItsOwn, bool itsFileHoldsItsSamples,
                            JournalFinding finding);

}  // namespace RiffWave
