#pragma once
// The save journal as its users see it: the saver and the document's save
// and open include this header, never the room's inner ones.
//
// - Write a journal around an in-place save: CSaveJournal, with what it
//   raises (CJournalStays, CJournalSetAside) and tells (CPutBack), and the
//   room it takes (GetJournalSpace); a journal's name beside its target
//   (GetSaveJournalPath, the stand-in names GetStandInJournalPath,
//   ResolveSaveTarget).
// - Settle a file's journals at open or before a save:
//   RecoverInterruptedSave, RecoverInterruptedSaveLocked; the hidden files
//   saves leave beside a target (RemoveInterruptedReplacements,
//   RemoveAbandonedRecordingParts, FolderOf, kMaxNameInHiddenFile).
// - Judge a save by the journals that stay: FindJournalTakingSave.
// - What became of a journal: CJournalNotice and its states
//   (journal_notice.h: JournalRecovery, JournalLeft, JournalTime,
//   TargetHolds, RollBackStep; with JournalReason and JournalSaves of the
//   rule), and CRemoval.
//
// Inside, one way down: save_journal (the writer) → journal_recovery (the
// judge) → journal_recording (the file judged) → journal_steps →
// journal_notice → journal_policy (DecideJournal, the one rule) →
// journal_proof → journal_layout (the bytes); hidden_files names the files
// beside a target. The room uses the RIFF model and the layers below it,
// never the other way round (scripts/check-layers.sh).

#include "wavefile/journal/hidden_files.h"
#include "wavefile/journal/journal_layout.h"
#include "wavefile/journal/journal_notice.h"
#include "wavefile/journal/journal_recovery.h"
#include "wavefile/journal/save_journal.h"
