#pragma once
// The steps on disk that a save's journal takes: putting a file back by it,
// removing it, setting it aside. Each says what it did, never more.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "wavefile/journal/hidden_files.h"
#include "wavefile/journal/journal_notice.h"
#include "wavefile/journal/journal_policy.h"

namespace RiffWave {

// For tests: the steps of a journal that a device error can stop.
enum class JournalStep {
  kWrite,          // writing and syncing the journal, before the target changes
  kRestore,        // writing the old bytes back
  kRestoreLength,  // cutting the file to its old length, once they are back
  kRestoreCommit,  // putting back its modification time and committing it
  kRemove,         // removing the journal
  kSetAside,       // moving the journal to a name of its own
  kCommitFolder,   // committing the journal's folder, after it was made or removed
  kReadFound,      // opening and reading a journal found beside a file
  kOpenFound,      // about to open a journal found, once its entry was looked at
  kVoid,           // making a journal void through its descriptor, once its file is settled
  kPutBackTime,    // setting the file's modification time back (its errno stands for the system's)
  // Not a step a device stops: telling a journal's head, seen at another
  // file's open, too lately changed to be kept as seen. A fault keeps it
  // however fresh, so that a test need not wait for it to settle.
  kSeenTooFresh,
};
// For tests: each such step first asks `fault`, and fails with the errno
// it answers (0: goes on). An empty function ends it.
void SetJournalFault(std::function<int(JournalStep)> fault);
// The errno a test's fault gives `step`; 0 in use.
int InjectedFault(JournalStep step);

using Platform::CFd;

// The journal names the journal at `journal` takes when set aside.
std::string AsideName(const std::string& journal, bool waits, int attempt);
// Whether the file name `name` is that of a journal set aside for good
// (".aside") or to wait (".waiting"), when `waits` says which, of a journal
// named `journalName`; any journal name when `journalName` is empty.
bool IsAsideName(const std::string& name, const std::string& journalName, bool waits);

int SyncJournalFolder(const std::string& folder);

// What removing a journal came to.
struct CRemoval {
  int error = 0;        // errno of the unlink that failed
  int folderError = 0;  // errno of the folder commit that failed once it was gone
  // The journal open on the descriptor given was no longer at its name:
  // what stands at the name was left.
  bool leftItsName = false;
  // Made void through the descriptor, committed; `voidError` the errno
  // when that failed, 0 when it was not tried (open only for reading).
  bool voided = false;
  int voidError = 0;
  // Once the void failed and the journal is gone from its name (removed,
  // or taken away meanwhile): another name still holds it, where it may
  // act again.
  bool stillNamed = false;

  JournalLeft Left() const {
    if (error == 0) return stillNamed ? JournalLeft::kLinkedElsewhere : JournalLeft::kGone;
    return voided ? JournalLeft::kStaysVoid : JournalLeft::kStays;
  }
};

CRemoval Unjournal(const std::string& path);
// Settles the journal open on `fd`, whose save or rollback the file now
// holds whole: removes it from `path` when it is still the file there, and
// makes it void through `fd` wherever it is, so that neither its name (when
// it cannot be removed) nor any other name of it (a link, a rename, a copy
// taken and put back) can act on the file again. What stands at the name
// when the journal left it is left alone. `fd` open only for reading
// cannot be made void; the name alone goes then.
CRemoval VoidAndUnjournal(const std::string& path, int fd);

// Gives the file at `path` the new name `aside`, never over a file of that
// name: 0, or the errno (EEXIST when the name is taken). Where the system
// cannot rename without replacing (exFAT or NTFS through FUSE, NFS), a hard
// link and an unlink do it, and where there are no links either, a copy
// (`copy`) written whole under a partial name and then given the new name,
// or a rename once the name shows no file, for a caller that holds the
// folder's only writer.
int RenameWithoutReplacing(const std::string& path, const std::string& aside, bool copy);

// Moves the journal at `path` (held locked by the caller) to a name of its
// own: one no search for journals finds (`waits` false), or one the files
// that may take it look at. The new name, or the errno of the move.
struct CSetAside {
  std::string movedTo;
  int error = 0;
};
CSetAside SetAside(const std::string& path, bool waits);

// Tells in `told` that its journal stays where it is, unused, for `reason`
// (`error` the errno of the step that failed), and whether saves of its
// file wait for it (`saves`, as DecideJournal answered). kKept.
JournalRecovery Keep(CJournalNotice& told, JournalReason reason, int error, JournalSaves saves);

// Sets the journal at `path`, which the caller holds locked, aside as
// `decision` says (for good or to wait), and tells it in `told`: kSetAside,
// or kKept when it could not be moved.
JournalRecovery SetAsideAndTell(const std::string& path, const CJournalDecision& decision, CJournalNotice& told);

// How putting a file back by its journal ended.
struct CRestored {
  int error = 0;  // errno of the step of putting it back that failed; 0 when none did
  bool timeNotPutBack = false;  // its bytes are back, but not its modification time (not the file's owner)
  RollBackStep failedStep = RollBackStep::kNone;
  TargetHolds holds = TargetHolds::kUnknown;  // what it reads as after
  // errno of the journal's removal that failed, once it was back; left
  // kLinkedElsewhere: of making it void
  int removalError = 0;
  JournalLeft left = JournalLeft::kStays;

  bool IsBack() const { return error == 0 && holds == TargetHolds::kOld; }
};

// Puts the file open on `fd` back by `journal` (its old bytes where it does
// not hold them, its old length, its modification time), never lengthening
// it, reads it again, and only once the file reads as the one the save
// began with makes the journal open on `journalFd` void and removes it from
// `path`. A time only the file's owner may set is left as the rollback's.
CRestored RestoreAndRemove(int fd, const CJournalContents& journal, const std::string& path, int journalFd);

// What the file open on `fd` holds by a journal read whole.
TargetHolds ReadWhatFileHolds(int fd, const CJournalContents& journal);

// Puts back the modification time `ns` of the file open on `fd` when it
// has another (`changed` says whether it had); 0 or the errno. A time only
// the file's owner may set is no failure: `notPutBack` says it stays.
int PutBackTime(int fd, std::int64_t ns, bool* changed = nullptr, bool* notPutBack = nullptr);

}  // namespace RiffWave
