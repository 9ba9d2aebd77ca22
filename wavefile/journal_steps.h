#pragma once
// The steps on disk that a save's journal takes: putting a file back by it,
// removing it, setting it aside. Each says what it did, never more.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "wavefile/journal_policy.h"
#include "wavefile/journal_proof.h"
#include "wavefile/journal_recovery.h"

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
};
// For tests: each such step first asks `fault`, and fails with the errno
// it answers (0: goes on). An empty function ends it.
void SetJournalFault(std::function<int(JournalStep)> fault);
// The errno a test's fault gives `step`; 0 in use.
int InjectedFault(JournalStep step);

// A descriptor closed when it goes out of scope.
class CFd {
 public:
  CFd() = default;
  explicit CFd(int fd) : fd_(fd) {}
  ~CFd() { Reset(); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The folder of `path`, with its separator; "./" for a bare name.
std::string FolderOf(const std::string& path);
// ".<name>." of a target: the stem of the hidden files of its saves.
std::string HiddenStem(const std::string& target);
// The journal names the journal at `journal` takes when set aside.
std::string AsideName(const std::string& journal, bool waits, int attempt);
// Whether the file name `name` is that of a journal set aside for good
// (".aside") or to wait (".waiting"), when `waits` says which, of a journal
// named `journalName`; any journal name when `journalName` is empty.
bool IsAsideName(const std::string& name, const std::string& journalName, bool waits);

int SyncJournalFolder(const std::string& folder);

// What removing a journal came to.
struct CRemoval {
  int error = 0;        // errno of the unlink that failed: the journal stays
  int folderError = 0;  // errno of the folder commit that failed once it was gone
};
CRemoval Unjournal(const std::string& path);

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

// The reason a journal with `finding` is not used, as the user is told it.
JournalReason ReasonOf(JournalFinding finding);

// Tells in `told` that its journal stays where it is, unused, for `reason`
// (`error` the errno of the step that failed), and whether saves of its
// file wait for it. kKept.
JournalRecovery Keep(CJournalNotice& told, JournalReason reason, int error);

// Sets the journal at `path`, which the caller holds locked, aside as
// `action` says (for good or to wait) for `finding`, and tells it in
// `told`: kSetAside, or kKept when it could not be moved.
JournalRecovery SetAsideAndTell(const std::string& path, JournalAction action, JournalFinding finding,
                                CJournalNotice& told);

// How putting a file back by its journal ended.
struct CRestored {
  int error = 0;  // errno of the step of putting it back that failed; 0 when none did
  RollBackStep failedStep = RollBackStep::kNone;
  TargetHolds holds = TargetHolds::kUnknown;  // what it reads as after
  int removalError = 0;  // errno of the journal's removal that failed, once it was back
  bool journalStays = true;

  bool IsBack() const { return error == 0 && holds == TargetHolds::kOld; }
};

// Puts the file open on `fd` back by `journal` (its old bytes where it does
// not hold them, its old length, its modification time), never lengthening
// it, reads it again, and removes the journal at `path` only once the file
// reads as the one the save began with.
CRestored RestoreAndRemove(int fd, const CJournalContents& journal, const std::string& path);

// What the file open on `fd` holds by a journal read whole.
TargetHolds ReadWhatFileHolds(int fd, const CJournalContents& journal);

// Puts back the modification time `ns` of the file open on `fd` when it
// has another; 0 or the errno.
int PutBackTime(int fd, std::int64_t ns);

}  // namespace RiffWave
