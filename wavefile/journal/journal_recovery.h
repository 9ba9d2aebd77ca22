#pragma once
// What becomes of the journal a save cut short left beside a recording,
// found at the next open or save of a file: which journal that file may use
// is DecideJournal's rule (journal_policy.h), what the file proves is
// JournalProof's; this is where the two meet the folder.

#include <optional>
#include <string>

#include "platform/file_io.h"
#include "wavefile/journal/journal_steps.h"

namespace RiffWave {

// Looks for the journal of the file at `path` (a symlink followed) and acts
// on it, then removes the stale hidden files of our saves beside it, those
// of other recordings' saves in its folder included. Its own journal first,
// then those at its stand-in journal names (GetStandInJournalPath), each
// judged as at its own (one at a stand-in name of the build before, or at
// a journal name of a hard link of it, only once it proves to record the
// file's name); then the journals in its folder that wait for the file that
// holds their samples, and those of other names whose file is gone or
// holds other samples, of which it takes only one it is provably torn by.
// One at another name that another program holds is read all the same to
// tell whether the file is to settle it, and then waited for as its own
// journal is (kBusy when held all the while); one that cannot be read is
// judged by its name alone: kept and told as the file's own when only the
// file's saves name their journals so, kept and told judging saves when
// another file's may as well. Anything at a journal's name that is not a
// file is no journal. Takes the target's exclusive lock for the while,
// answering kBusy, with nothing done, when another writer holds it; kNone
// when there is no such file. Never throws, and leaves no descriptor or
// lock behind. `notice`, when given, tells what was done.
JournalRecovery RecoverInterruptedSave(const std::string& path, CJournalNotice* notice = nullptr);
// Tells the paths of `notice` that reach files through `folder` as the
// user named them.
void TellAsShown(const Platform::CHeldFolder& folder, CJournalNotice& notice);
// The same for a caller that holds the target's lock itself.
JournalRecovery RecoverInterruptedSaveLocked(const std::string& target, CJournalNotice* notice = nullptr);

// A save's result, open on `fd`, judged by the journals `told` (the notice
// of the recovery the save began with) lists as judging saves over
// `target`: the first that could take it, told as keeping that save from
// being made; nothing when none could, and the save may count.
std::optional<CJournalNotice> FindJournalTakingSave(const std::string& target, int fd, const CJournalNotice& told);

}  // namespace RiffWave
