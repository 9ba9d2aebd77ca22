#pragma once
// Writes a WAVE file on an idle worker thread while the user interface goes
// on. The document hands over the target path and its model; the saver
// keeps a copy, so the document's model is free again as soon as Start
// returns.
//
// A full save never writes the target in place. The file is written whole
// into a new hidden file beside it (".<name>.<number>.part", created
// exclusively and held under a lock while it is written), synced, and renamed
// over the target; the folder is synced after. A save that fails or is cut
// short (a full disk, an I/O error, the process killed) leaves the target
// exactly as it was, and a failed job removes its hidden file. The caller
// learns the outcome from HasFailed and GetFailure once IsRunning has turned
// false.
//
// An in-place save (overwrite) rewrites only the records of the target
// (SaveOverwrite, made in memory first), under a rollback journal
// (CSaveJournal) that holds the bytes it overwrites and those it writes: it
// costs what changed, not the length of the recording, and a crash leaves a
// journal that the next open or save rolls back. When that cannot be done
// (the model was not read from this file, bytes beyond the RIFF chunk or
// chunks that do not end with it, a format that no longer fits, a failed
// write, which is rolled back at once) the whole file is written instead.
// The written file's chunk list is read back before the save counts: when
// its marks and labels are not those meant, the save is rolled back and
// fails (notReadBack).
//
// Every job first takes the target's lock; a save of the file the model was
// read from (Start's ownFile) is refused, nothing written, when the file at
// the name is then another one or was written since the model read it: a
// check made before the lock would let another writer slip in between.
// Then it settles what an earlier save of the target cut short; a
// rollback, or a journal that did not prove to be the target's and was set
// aside (or, when it cannot be moved, left where it is), is told by
// GetJournalNotice; no save of the target is made while a journal stays
// that could undo it, nor while another writer holds its journal. An
// in-place save that fails after the target changed rolls it back at once,
// reads it again, and its failure says what the target holds; a save whose
// folder could not be committed is a save, told by GetFolderSyncError.
//
// A whole new file takes the target's name, not its other hard links: a
// linked target is replaced so only when the caller says so. It takes an
// existing file's place only as its exact twin (owner, group, mode and
// ACL, WideUse::MakeTwin), so a save by anyone but the file's owner in its
// group, or root, never replaces it. The name is resolved once, at Start,
// following links only as the kernel's link protection would
// (ResolveSaveTarget); the new file takes it only while it holds what was
// found there then.
//
// Start, IsRunning, Reset and the outcome are for one thread (the user
// interface) at a time; the job touches only the saver's own copy.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/critical_section.h"
#include "foundation/paths.h"
#include "foundation/save_name.h"
#include "foundation/replaced_access.h"
#include "foundation/worker_thread.h"
#include "wavefile/journal/journal.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_error.h"

class CBackgroundSaver {
 public:
  // Why the last job failed.
  struct CFailure {
    // errno of the failing system call (ENOSPC for a full disk,
    // EWOULDBLOCK when another writer holds the target); 0 when the cause
    // was a file-format error.
    int errorNumber = 0;
    // The file-format error that stopped the save; kNormallyCompleted when
    // the cause was a system call.
    RiffWave::RiffWaveError formatError = RiffWave::RiffWaveError::kNormallyCompleted;
    // What failed, in English, for a log or a detail line.
    std::string what;
    // The target has other hard links, which the whole-file save it needed
    // would have parted from it: nothing was written. Start again with
    // replaceLinked to save all the same.
    bool linked = false;
    // The in-place save was written, but the file did not read back with
    // the marks and labels meant: it was rolled back to what it was.
    bool notReadBack = false;
    // What the target holds after the failure: the file the job began with
    // when the job never wrote it (every refusal, and a whole-file save,
    // which only renames into place once done); otherwise as read after the
    // in-place save was put back, or after the rollback of an earlier
    // save's journal that did not end (notSettled): part of a save when it
    // could not be put back (its journal then stays for the next open or
    // save to roll back), other bytes when another program changed it
    // meanwhile, unknown when it could not be read.
    RiffWave::TargetHolds holds = RiffWave::TargetHolds::kOld;
    // The in-place save had written the target, and it was put back: read
    // again, it is the old file.
    bool putBack = false;
    // A journal stays beside the target: one the save could not remove
    // once the target was the old file again, or one that could undo any
    // save of it, which no save may pass (journalInTheWay).
    bool journalStays = false;
    bool journalInTheWay = false;
    // The step of putting the in-place save back that failed, which kept
    // its journal; kNone when only the journal's removal failed.
    RiffWave::RollBackStep putBackStep = RiffWave::RollBackStep::kNone;
    // The journal that stays in the way or unsettled, or that another
    // program holds (busy); empty when none does.
    std::string journal;
    // The journal an earlier save left was rolled back first, and that did
    // not end: `holds` is what the file holds as read after it, and the
    // journal stays (GetJournalNotice tells which, and why).
    bool notSettled = false;
    // Another writer of ours holds the target (a save under way) or its
    // journal (EWOULDBLOCK): nothing was written.
    bool busy = false;
    // A save of the model's own file (Start's ownFile) found, under the
    // target's lock, that it was written or cut since the model read it
    // (changedOnDisk), or that another file took its name (replacedOnDisk):
    // nothing was written (ESTALE).
    bool changedOnDisk = false;
    bool replacedOnDisk = false;
    // A whole-file save would have replaced a file, and no exact twin of
    // it could be made (`twin` says why and whose the file is: only its
    // owner in its group, or root, can make one): the file is as it was
    // (EPERM, or the errno of the step that failed). Saving under another
    // name is the way on.
    bool accessNotKept = false;
    WideUse::CTwin twin;
    // What stands at the save's name is no longer the file (or the nothing)
    // found there when the save began: nothing was written there, nor
    // anywhere else (ESTALE).
    bool nameChanged = false;
    // The save's swap moved another program's file (one put at the name
    // meanwhile) off the name, and it could not be put back: it is left at
    // `displaced`, and the name holds the new file when `nameHoldsNew`.
    // Or a file put at the new file's own name meanwhile, left there.
    std::string displaced;
    bool nameHoldsNew = false;
    // The volume cannot swap two files in one step (FUSE volumes, some
    // shares), and others may write the folder: an existing file is not
    // replaced there, as nothing would keep a file put at its name meanwhile
    // from being replaced instead (EOPNOTSUPP).
    bool noSafeReplace = false;
    // The save's name goes through a link in a folder others may write,
    // neither the user's nor the folder owner's, which the save never
    // follows (EACCES): `link`, owned by `linkOwner`.
    bool linkRefused = false;
    std::string link;
    unsigned linkOwner = 0;
  };

  CBackgroundSaver() = default;
  // For tests: called by the job once it has looked at what stands at the
  // name and before it opens it; none when empty.
  static void SetLookedAtNameHook(std::function<void()> hook);
  // Waits until a running job has written its file.
  ~CBackgroundSaver();
  CBackgroundSaver(const CBackgroundSaver&) = delete;
  CBackgroundSaver& operator=(const CBackgroundSaver&) = delete;

  // Starts saving a copy of `model` to `path`: in place (overwrite) or as a
  // whole new file. False, with nothing written and nothing started, while
  // a job runs, when the model cannot be copied, when an in-place save is
  // refused before a byte is written (its format no longer fits: what
  // GetOverwriteSaveSize raises), or when no thread could be started. The
  // outcome of the previous job is cleared. A save nobody waits for runs at
  // idle priority; one the user waits for gives a higher one. A target with
  // other hard links is replaced by a whole new file only with
  // `replaceLinked`: its other names keep the old contents then.
  // `ownFile`: `path` names the file `model` was read from, as the caller
  // last saw it; the job saves only while it still is that very file,
  // unchanged since (a file deleted meanwhile is written anew).
  bool Start(const std::string& path, const RiffWave::CRiffWaveModel& model, bool overwrite,
             WideUse::ThreadPriority priority = WideUse::ThreadPriority::Idle, bool replaceLinked = false,
             bool ownFile = false);
  // The same for a name the caller resolved (RiffWave::ResolveSaveTarget of
  // `path`) and holds for steps of its own around the save: the job works
  // in the folder it holds.
  bool Start(const WideUse::CSaveName& name, const std::string& path, const RiffWave::CRiffWaveModel& model,
             bool overwrite, WideUse::ThreadPriority priority = WideUse::ThreadPriority::Idle,
             bool replaceLinked = false, bool ownFile = false);
  // True while a job runs.
  bool IsRunning() const;
  // The length the target will have once `model` is saved by this saver:
  // its GetOverwriteSaveSize when the overwrite flag (set by Start, true
  // after Reset) says in place, otherwise its GetFullSaveSize. Raises as
  // they do (an in-place save whose format no longer fits).
  std::uint64_t GetExpectedFileSize(const RiffWave::CRiffWaveModel& model) const;
  // The same for a save not started yet, in place or not: for a caller
  // that weighs a save before it starts one.
  static std::uint64_t GetSaveSize(const RiffWave::CRiffWaveModel& model, bool overwrite);
  // What the last Start that got that far computed; Reset keeps it.
  std::uint64_t GetSizeAtStart() const;
  // Back to idle: waits for a running job, drops the model copy, clears the
  // path, the outcome, and sets the overwrite flag.
  void Reset();

  // The outcome of the last job that ran to its end; false while a job runs
  // and after Reset.
  bool HasFailed() const;
  CFailure GetFailure() const;
  // What the last job did with a journal it found beside the target (a
  // rollback, a journal set aside or left where it was), or with one of its
  // own it could not remove, for the caller to tell; Any() is false when
  // there is nothing to tell.
  RiffWave::CJournalNotice GetJournalNotice() const;
  // The last job saved the file, but its folder could not be committed to
  // the device (the errno; 0 when it was): until the system writes it, a
  // power cut may bring back the old file, or the journal that undoes the
  // save at the next open.
  int GetFolderSyncError() const;
  // The file the job writes: the name Start was given, or the file a link
  // there names, as resolved when the job began.
  std::string GetTarget() const;
  // The file the last job wrote in place, as it read it back to check it:
  // what reading the file anew gives. Handed over once; nothing after a
  // whole-file save, a failure, or Reset.
  std::optional<RiffWave::CRiffWaveModel> TakeReadBack();

 private:
  void ThreadMain(WideUse::CWorkerThread* thread);
  // The file the job writes: the resolved name, or the name given where it
  // could not be resolved.
  const std::string& TargetPath() const;
  void Write();
  // The in-place save under a journal; false, with the target as it was,
  // where the whole file has to be written instead.
  bool WriteInPlace(const std::string& target, WideUse::CFileStream& stream);
  // Rolls the target back after a failure of the in-place save, and notes
  // what it holds then; true when it is the old file again and its journal
  // gone.
  bool PutBack(RiffWave::CSaveJournal& journal, const WideUse::CFileStream& stream);
  // Raises when the model's own file, held locked as `held`, is another
  // file than the one the model was read from, or changed since.
  void RefuseChangedSource(const std::string& target, const WideUse::CFileStream& held) const;
  // Raises, noting the journal, when a journal of the folder that judges
  // saves over the target could take what was written, open on `written`.
  void RefuseWhatAJournalCouldTake(const std::string& target, int written);
  void NoteJournal(const RiffWave::CJournalNotice& notice);
  // Tells `notice` beside what is told already.
  void NoteJournalToo(const RiffWave::CJournalNotice& notice);
  // The journal that stays after the job failed for it.
  std::string StayingJournal() const;
  void NoteFolderSyncError(int error);
  void SetOutcome(bool failed, CFailure failure);
  // The outcome's paths, which the job names through the held folder, told
  // as the user named them.
  void TellAsShown();

  // Serialises Start and Reset, and guards the worker pointer.
  mutable CCriticalSectionHolder lock_;
  std::unique_ptr<WideUse::CWorkerThread> worker_;
  // Set by the job as its first step: tells a thread that started and ended
  // at once from one that never started.
  std::atomic<bool> jobEntered_{false};

  // The length the target will have, computed by Start; under lock_.
  std::uint64_t expectedSize_ = 0;

  // Owned by the job while it runs.
  RiffWave::CRiffWaveModel model_;
  std::string path_;
  // What the path named when Start resolved it: the target, and the file
  // found there (none when the name was free).
  WideUse::CSaveName name_;
  WideUse::CFileIdentity found_;
  bool overwrite_ = true;
  bool replaceLinked_ = false;
  bool ownFile_ = false;

  mutable CCriticalSectionHolder outcomeLock_;
  bool failed_ = false;
  CFailure failure_;
  RiffWave::CJournalNotice journalNotice_;
  int folderSyncError_ = 0;
  // How the job put the target back after its in-place save failed.
  std::optional<RiffWave::CPutBack> putBack_;
  std::optional<RiffWave::CRiffWaveModel> readBack_;
  // The name of the in-place save's journal once it had one (its own, or a
  // stand-in one); owned by the job.
  std::string ownJournal_;
};
