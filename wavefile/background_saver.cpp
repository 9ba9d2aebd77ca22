#include "wavefile/background_saver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/file_access.h"
#include "foundation/paths.h"
#include "foundation/replaced_access.h"
#include "foundation/stale_file.h"
#include "platform/file_io.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/save_failure.h"

namespace {

using RiffWave::CSaveFailure;

std::function<void()> g_lookedAtNameHook;

[[noreturn]] void Fail(int error, const std::string& what) { throw CSaveFailure(error, what); }

// Raised when the whole-file save would part a target from its other links.
struct CLinkedTarget {
  std::string what;
};

// Raised when an in-place save did not read back as meant.
struct CNotReadBack {
  std::string what;
};

// Raised when another writer of ours holds the target or its journal.
struct CHeldByAnother {
  std::string what;
  std::string journal;  // the journal held; empty when the target is
};

// Raised when the model's own file is no longer as the model read it.
struct CChangedOnDisk {
  bool replaced;
  std::string what;
};

// Raised when a journal of the folder could take what the save wrote.
struct CTakenByJournal {
  std::string journal;
  std::string what;
};

// Raised when the file a whole-file save would replace cannot have its
// exact twin take its place.
struct CAccessNotKept {
  WideUse::CTwin twin;
  std::string what;
};

// Raised when the save's name now holds another file or link than the one
// found when the save began, or a link the save would not follow.
struct CNameChanged {
  explicit CNameChanged(const std::string& target)
      : what(target + " holds another file or link than the one found when the save began") {}
  // Another program's file was moved off the name by the save's swap and
  // could not be put back, or a file put at the part name meanwhile stays.
  CNameChanged(const std::string& target, std::string displacedTo, bool holdsNew)
      : what(target + (holdsNew ? " holds the new file; what stood there is at " : " is as it was; a file is left at ") +
             displacedTo),
        displaced(std::move(displacedTo)),
        nameHoldsNew(holdsNew) {}
  std::string what;
  std::string displaced;
  bool nameHoldsNew = false;
};

// Raised when the volume cannot swap files in one step and others may
// write the folder, so that nothing would keep another's file from being
// replaced.
struct CNoSafeReplace {
  std::string what;
};
struct CLinkRefused {
  std::string link;
  unsigned owner;
  std::string what;
};

// Raised when the rollback of an earlier save's journal did not end.
struct CNotSettled {
  int error;
  RiffWave::TargetHolds holds;
  std::string what;
};

// The file at `path` (known as `shown`) read back anew (a descriptor of its own, which shares
// no lock with `stream`, the one the save wrote through), when it is that
// very file and holds the marks and labels `model` was written with, and
// its samples where they were: its chunk list, the cue points and the
// associated-data list, never the samples. Nothing otherwise.
std::optional<RiffWave::CRiffWaveModel> ReadBack(const RiffWave::CRiffWaveModel& model, const std::string& path,
                                                 const std::string& shown, const WideUse::CFileStream& stream) {
  std::optional<RiffWave::CRiffWaveModel> written;
  try {
    WideUse::CFileStream file;
    if (!file.Open(path, "r") || file.GetIdentity() != stream.GetIdentity()) return std::nullopt;
    file.SetPath(shown);
    // What reads as written shares the model's blocks: a million marks are
    // not held twice to be compared.
    written = RiffWave::ReadRiffWaveLike(file, model);
  } catch (...) {
    return std::nullopt;
  }
  const RiffWave::CCuePointList noPoints;
  const RiffWave::CLabelList noLabels;
  const auto& points = model.cue.present ? model.cue.points : noPoints;
  const auto& labels = model.adtl.HasAnyKind() && model.adtl.hasLabels ? model.adtl.labels : noLabels;
  const RiffWave::CSameInFile same;
  const RiffWave::CRiffWaveModel& read = *written;  // read through const: the blocks stay shared
  const bool alike =
      std::equal(points.begin(), points.end(), read.cue.points.begin(), read.cue.points.end(), same) &&
      std::equal(labels.begin(), labels.end(), read.adtl.labels.begin(), read.adtl.labels.end(), same) &&
      read.data.present == model.data.present && read.data.position == model.data.position &&
      read.data.size == model.data.size;
  if (!alike) return std::nullopt;
  return written;
}

// A new hidden file beside the target that replaces it once complete. Until
// Commit succeeds the target is never touched, and the file is removed when
// the object goes.
class CReplacement {
 public:
  // Creates the file exclusively beside the target `name` in the held
  // `folder`, private to the saver until its last byte is written
  // (`existingFd` is a descriptor open on the target, -1 when there is none
  // yet). A target whose twin this process cannot make is refused before
  // anything is written. Raises CSaveFailure.
  CReplacement(const Platform::CHeldFolderPtr& folder, const std::string& name, int existingFd)
      : target_(folder->Path(name)), existingFd_(existingFd) {
    Platform::CReplacementFile::Options options;
    options.prefix = "." + name.substr(0, RiffWave::kMaxNameInHiddenFile) + ".";
    options.suffix = ".part";
    // The stream commits the bytes, and reports a failed write as it does.
    options.syncFile = false;
    struct stat existing {};
    if (existingFd >= 0) {
      if (::fstat(existingFd, &existing) != 0) Fail(errno, "cannot examine " + target_);
      const WideUse::CTwin twin = WideUse::CanMakeTwin(existing);
      if (!twin.Made()) throw CAccessNotKept{twin, target_ + " cannot be replaced by a file just like it"};
      options.expect = Platform::CReplacementFile::Options::Expect::kFile;
      options.device = existing.st_dev;
      options.inode = existing.st_ino;
    } else {
      options.expect = Platform::CReplacementFile::Options::Expect::kNothing;
    }
    if (!file_.Create(folder, name, options)) Fail(errno, "cannot create a file in " + folder->Path(""));
    // Held until it is renamed into place and after (the stream's own lock
    // ends at its close, before the rename): a sweep for the parts of saves
    // that were killed never takes it.
    inUse_.Hold(file_.TempPath());
    if (!stream_.Open(file_.TempPath(), "r+S")) Fail(errno, "cannot open " + file_.TempPath());
    struct stat made {};
    const int fd = file_.Descriptor();
    const bool same = ::fstat(fd, &made) == 0 && S_ISREG(made.st_mode) && stream_.GetIdentity().Matches(made);
    if (!same) Fail(EEXIST, "cannot prepare " + file_.TempPath());
    // A new name gets what the user's umask leaves; an existing file's
    // access is given once the last byte is written.
    if (existingFd < 0 && ::fchmod(fd, 0666 & ~Platform::CurrentUmask()) != 0) {
      Fail(errno, "cannot prepare " + file_.TempPath());
    }
  }
  ~CReplacement() { stream_.Close(); }
  CReplacement(const CReplacement&) = delete;
  CReplacement& operator=(const CReplacement&) = delete;

  WideUse::CFileStream& Stream() { return stream_; }

  // Makes the file the twin of the target it replaces, commits it to the
  // device, puts it at the target's name only while that still holds what
  // was found there, and commits the folder, so that after a crash the
  // target is either the old file or the whole new one. Raises while the
  // target is as it was; once it is replaced, answers the errno of a folder
  // commit that failed (0 when done).
  int Commit() {
    const std::string path = file_.TempPath();
    if (existingFd_ >= 0) {
      const WideUse::CTwin twin = WideUse::MakeTwin(file_.Descriptor(), existingFd_);
      if (!twin.Made()) throw CAccessNotKept{twin, target_ + " cannot be replaced by a file just like it"};
    }
    if (!stream_.Sync()) Fail(stream_.GetErrorNumber(), "cannot write " + path);
    if (!stream_.Close()) Fail(EIO, "cannot close " + path);
    if (file_.Commit()) return 0;
    using Step = Platform::CReplacementFile::Step;
    const int error = file_.GetErrorNumber();
    switch (file_.GetFailedStep()) {
      case Step::kRename:
        if (!file_.GetDisplaced().empty()) throw CNameChanged(target_, file_.GetDisplaced(), file_.NameHoldsNewFile());
        if (error == ESTALE || error == EEXIST) throw CNameChanged(target_);
        // No swap on this volume, and others may write the folder.
        if (error == EOPNOTSUPP) throw CNoSafeReplace{target_ + " cannot be replaced in one step on its volume"};
        Fail(error, "cannot replace " + target_);
      case Step::kSyncFolder: return error;
      default: Fail(error, "cannot close " + path);
    }
  }

 private:
  std::string target_;
  int existingFd_;
  Platform::CReplacementFile file_;
  WideUse::CFileInUse inUse_;
  WideUse::CFileStream stream_;
};

}  // namespace

CBackgroundSaver::~CBackgroundSaver() { Reset(); }

void CBackgroundSaver::SetLookedAtNameHook(std::function<void()> hook) { g_lookedAtNameHook = std::move(hook); }

bool CBackgroundSaver::Start(const std::string& path, const RiffWave::CRiffWaveModel& model, bool overwrite,
                             WideUse::ThreadPriority priority, bool replaceLinked, bool ownFile) {
  // The name is resolved once, as the user chose it; the job writes only
  // to what was found there then.
  return Start(RiffWave::ResolveSaveTarget(path), path, model, overwrite, priority, replaceLinked, ownFile);
}

bool CBackgroundSaver::Start(const WideUse::CSaveName& name, const std::string& path,
                             const RiffWave::CRiffWaveModel& model, bool overwrite, WideUse::ThreadPriority priority,
                             bool replaceLinked, bool ownFile) {
  CCriticalSectionLock lock(lock_);
  if (IsRunning()) return false;
  try {
    Reset();
    model_ = model;
    overwrite_ = overwrite;
    replaceLinked_ = replaceLinked;
    ownFile_ = ownFile;
    path_ = path;
    name_ = name;
    if (name_.error == 0 && name_.exists) found_ = WideUse::CFileIdentity{name_.device, name_.inode, true};
    // An in-place save whose format no longer fits its slot fails here,
    // before a thread starts.
    expectedSize_ = GetExpectedFileSize(model_);
    jobEntered_.store(false);
    worker_ = std::make_unique<WideUse::CWorkerThread>(this, &CBackgroundSaver::ThreadMain, priority);
    // A job that started has either not ended yet or said it entered.
    if (!worker_->IsRunning() && !jobEntered_.load()) {
      Reset();
      return false;
    }
    return true;
  } catch (...) {
    Reset();
    return false;
  }
}

bool CBackgroundSaver::IsRunning() const {
  CCriticalSectionLock lock(lock_);
  return worker_ && worker_->IsRunning();
}

std::uint64_t CBackgroundSaver::GetExpectedFileSize(const RiffWave::CRiffWaveModel& model) const {
  CCriticalSectionLock lock(lock_);
  return GetSaveSize(model, overwrite_);
}

std::uint64_t CBackgroundSaver::GetSaveSize(const RiffWave::CRiffWaveModel& model, bool overwrite) {
  return overwrite ? model.GetOverwriteSaveSize() : model.GetFullSaveSize();
}

std::uint64_t CBackgroundSaver::GetSizeAtStart() const {
  CCriticalSectionLock lock(lock_);
  return expectedSize_;
}

void CBackgroundSaver::Reset() {
  CCriticalSectionLock lock(lock_);
  worker_.reset();
  model_.Reset();
  overwrite_ = true;
  replaceLinked_ = false;
  ownFile_ = false;
  path_.clear();
  name_ = {};
  found_ = {};
  SetOutcome(false, CFailure{});
  CCriticalSectionLock outcome(outcomeLock_);
  journalNotice_ = RiffWave::CJournalNotice{};
  folderSyncError_ = 0;
  readBack_.reset();
}

bool CBackgroundSaver::HasFailed() const {
  CCriticalSectionLock lock(outcomeLock_);
  return failed_;
}

CBackgroundSaver::CFailure CBackgroundSaver::GetFailure() const {
  CCriticalSectionLock lock(outcomeLock_);
  return failure_;
}

RiffWave::CJournalNotice CBackgroundSaver::GetJournalNotice() const {
  CCriticalSectionLock lock(outcomeLock_);
  return journalNotice_;
}

void CBackgroundSaver::NoteJournal(const RiffWave::CJournalNotice& notice) {
  CCriticalSectionLock lock(outcomeLock_);
  journalNotice_ = notice;
}

void CBackgroundSaver::NoteJournalToo(const RiffWave::CJournalNotice& notice) {
  CCriticalSectionLock lock(outcomeLock_);
  if (journalNotice_.Any()) {
    journalNotice_.more.push_back(notice);
  } else {
    journalNotice_ = notice;
  }
}

int CBackgroundSaver::GetFolderSyncError() const {
  CCriticalSectionLock lock(outcomeLock_);
  return folderSyncError_;
}

std::string CBackgroundSaver::GetTarget() const {
  CCriticalSectionLock lock(lock_);
  return TargetPath();
}

const std::string& CBackgroundSaver::TargetPath() const { return name_.error == 0 ? name_.target : path_; }

void CBackgroundSaver::SetOutcome(bool failed, CFailure failure) {
  CCriticalSectionLock lock(outcomeLock_);
  failed_ = failed;
  failure_ = std::move(failure);
}

void CBackgroundSaver::ThreadMain(WideUse::CWorkerThread* /*thread*/) {
  jobEntered_.store(true);
  putBack_.reset();
  ownJournal_.clear();
  // Nothing leaves the job: the caller learns of a failure from the outcome.
  CFailure failure;
  try {
    Write();
    SetOutcome(false, CFailure{});
    TellAsShown();
    return;
  } catch (const RiffWave::CJournalStays& error) {
    failure.errorNumber = error.code().value();
    failure.what = error.what();
    failure.journalStays = true;
    failure.journalInTheWay = true;
    failure.journal = error.journal.empty() ? StayingJournal() : error.journal;
  } catch (const CSaveFailure& error) {
    failure.errorNumber = error.code().value();
    failure.what = error.what();
  } catch (const CLinkedTarget& linked) {
    failure.errorNumber = EMLINK;
    failure.what = linked.what;
    failure.linked = true;
  } catch (const CNotReadBack& notReadBack) {
    failure.what = notReadBack.what;
    failure.notReadBack = true;
  } catch (const CHeldByAnother& held) {
    failure.errorNumber = EWOULDBLOCK;
    failure.what = held.what;
    failure.busy = true;
    failure.journal = held.journal;
  } catch (const CChangedOnDisk& changed) {
    failure.errorNumber = ESTALE;
    failure.what = changed.what;
    failure.changedOnDisk = !changed.replaced;
    failure.replacedOnDisk = changed.replaced;
  } catch (const CTakenByJournal& taken) {
    failure.errorNumber = EEXIST;
    failure.what = taken.what;
    failure.journalStays = true;
    failure.journalInTheWay = true;
    failure.journal = taken.journal;
  } catch (const CAccessNotKept& notKept) {
    failure.errorNumber = notKept.twin.error != 0 ? notKept.twin.error : EPERM;
    failure.what = notKept.what;
    failure.accessNotKept = true;
    failure.twin = notKept.twin;
  } catch (const CNameChanged& changed) {
    failure.errorNumber = ESTALE;
    failure.what = changed.what;
    failure.nameChanged = true;
    failure.displaced = changed.displaced;
    failure.nameHoldsNew = changed.nameHoldsNew;
  } catch (const CNoSafeReplace& noSwap) {
    failure.errorNumber = EOPNOTSUPP;
    failure.what = noSwap.what;
    failure.noSafeReplace = true;
  } catch (const CLinkRefused& refused) {
    failure.errorNumber = EACCES;
    failure.what = refused.what;
    failure.linkRefused = true;
    failure.link = refused.link;
    failure.linkOwner = refused.owner;
  } catch (const CNotSettled& notSettled) {
    failure.errorNumber = notSettled.error != 0 ? notSettled.error : EIO;
    failure.what = notSettled.what;
    failure.holds = notSettled.holds;
    failure.journalStays = true;
    failure.journal = StayingJournal();
    failure.notSettled = true;
  } catch (RiffWave::RiffWaveError error) {
    failure.formatError = error;
    failure.what = RiffWave::GetEnglishErrorMessage(error);
  } catch (const std::bad_alloc&) {
    failure.errorNumber = ENOMEM;
  } catch (...) {
    failure.errorNumber = EIO;
  }
  if (putBack_) {
    failure.holds = putBack_->holds;
    failure.putBack = putBack_->holds == RiffWave::TargetHolds::kOld;
    failure.journalStays = putBack_->left == RiffWave::JournalLeft::kStays;
    failure.putBackStep = putBack_->failedStep;
  }
  SetOutcome(true, std::move(failure));
  TellAsShown();
}

void CBackgroundSaver::TellAsShown() {
  if (!name_.folder) return;
  const Platform::CHeldFolder& folder = *name_.folder;
  CCriticalSectionLock lock(outcomeLock_);
  RiffWave::TellAsShown(folder, journalNotice_);
  failure_.what = folder.Show(failure_.what);
  failure_.journal = folder.Show(failure_.journal);
}

void CBackgroundSaver::Write() {
  if (name_.error == EACCES && !name_.refusedLink.empty()) {
    throw CLinkRefused{name_.refusedLink, name_.linkOwner,
                       name_.refusedLink + " is a link in a folder others may write, and not the user's"};
  }
  if (name_.error != 0) Fail(name_.error, "cannot reach " + path_);
  if (!name_.folder) Fail(EISDIR, path_ + " names a folder");
  // Every step below reaches the target through the folder held since the
  // name was resolved.
  const std::string target = name_.HeldPath();
  // Held until the target is replaced: no other writer of ours may change
  // it meanwhile, and one that holds it already makes the save fail.
  WideUse::CFileStream held;
  struct stat info {};
  const bool exists = ::fstatat(name_.folder->Descriptor(), name_.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  // The name was resolved once, when the save began: whatever stands there
  // now must be what was found then.
  if (exists != found_.valid || (exists && !found_.Matches(info))) {
    // The model's own file, found there, moved away or replaced since: told
    // as the editor's own check tells it.
    if (ownFile_ && found_.valid && model_.data.GetIdentity() == found_) {
      throw CChangedOnDisk{true, target + " is another file than the one read"};
    }
    throw CNameChanged(target);
  }
  if (g_lookedAtNameHook) g_lookedAtNameHook();
  if (exists) {
    if (!S_ISREG(info.st_mode)) Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, target + " is not a regular file");
    // What is opened is compared with what was found: another file moved
    // there since the look above is never written.
    if (!held.OpenShared(target, "r+S", WideUse::kShareDenyWrite)) {
      if (errno == EWOULDBLOCK) throw CHeldByAnother{target + " is held by another writer", {}};
      Fail(errno, "cannot open " + target);
    }
    if (held.GetIdentity() != found_) {
      throw CNameChanged(target);
    }
    // Only under the lock does the file stay what it is found to be; before
    // anything settles a journal, which would change it itself.
    if (ownFile_) RefuseChangedSource(target, held);
  } else if (errno != ENOENT || overwrite_) {
    Fail(errno, "cannot open " + target);
  } else {
    // A new name has no journal and no partial files of its own to settle,
    // but killed saves of others may have left theirs in its folder.
    RiffWave::RemoveAbandonedRecordingParts(name_.folder->Path(""));
  }

  // Whatever an earlier save cut short is settled before this one starts:
  // an interrupted in-place save is rolled back, partial files are removed.
  RiffWave::CJournalNotice notice;
  const RiffWave::JournalRecovery recovery =
      exists ? RiffWave::RecoverInterruptedSaveLocked(target, &notice) : RiffWave::JournalRecovery::kNone;
  if (notice.Any() || notice.Blocking() != nullptr || !notice.Judging().empty()) NoteJournal(notice);
  if (recovery == RiffWave::JournalRecovery::kFailed) {
    throw CNotSettled{notice.error, notice.holds, "cannot restore " + target + " from its journal"};
  }
  // Its journal's writer may be about to change the file.
  if (recovery == RiffWave::JournalRecovery::kBusy) {
    // At the journal's name, or at a stand-in name of it.
    const std::string held = notice.journal.empty() ? RiffWave::GetSaveJournalPath(target) : notice.journal;
    throw CHeldByAnother{held + " is held by another program", held};
  }
  // A journal that stays beside the target, or one in its folder that
  // holds its samples and is not settled, could undo this save: none is
  // made while it does.
  if (const RiffWave::CJournalNotice* stays = notice.Blocking()) {
    throw RiffWave::CJournalStays(stays->error != 0 ? stays->error : EEXIST,
                                  stays->journal + " stays beside " + target);
  }

  // The slots of the model are those of the file its samples come from; any
  // other target gets the whole file.
  const bool ownFile = exists && model_.data.present && model_.data.GetIdentity() == held.GetIdentity();
  if (overwrite_ && ownFile && WriteInPlace(target, held)) return;
  // The new file would take this name alone; the old one would live on
  // under the others.
  if (exists && info.st_nlink > 1 && !replaceLinked_) {
    throw CLinkedTarget{target + " has " + std::to_string(info.st_nlink - 1) + " other hard links"};
  }
  CReplacement file(name_.folder, name_.name, exists ? held.GetDescriptor() : -1);
  // The copy is dropped after the save: its marks need not learn where they went.
  model_.SaveFull(file.Stream(), RiffWave::EntryPositions::kSkip);
  if (!file.Stream().Flush()) Fail(file.Stream().GetErrorNumber(), "cannot write " + target);
  RefuseWhatAJournalCouldTake(target, file.Stream().GetDescriptor());
  NoteFolderSyncError(file.Commit());
}

void CBackgroundSaver::RefuseWhatAJournalCouldTake(const std::string& target, int written) {
  const RiffWave::CJournalNotice notice = GetJournalNotice();
  const std::optional<RiffWave::CJournalNotice> taking = RiffWave::FindJournalTakingSave(target, written, notice);
  if (!taking) return;
  // Told as the journal that keeps the save from being made.
  RiffWave::CJournalNotice told = notice;
  const auto mark = [&taking](RiffWave::CJournalNotice& one) {
    if (one.journal != taking->journal) return false;
    std::vector<RiffWave::CJournalNotice> more = std::move(one.more);
    one = *taking;
    one.more = std::move(more);
    return true;
  };
  if (!mark(told)) {
    for (RiffWave::CJournalNotice& other : told.more) {
      if (mark(other)) break;
    }
  }
  NoteJournal(told);
  throw CTakenByJournal{taking->journal, taking->journal + " could take what was written to " + target};
}

void CBackgroundSaver::RefuseChangedSource(const std::string& target, const WideUse::CFileStream& held) const {
  const WideUse::CFileIdentity& source = model_.data.GetIdentity();
  if (!source.valid) return;
  if (source != held.GetIdentity()) throw CChangedOnDisk{true, target + " is another file than the one read"};
  if (model_.data.HasSourceChanged()) throw CChangedOnDisk{false, target + " was changed since it was read"};
}

std::string CBackgroundSaver::StayingJournal() const {
  // One found under another name of the file is told by the notice.
  const RiffWave::CJournalNotice notice = GetJournalNotice();
  if (const RiffWave::CJournalNotice* stays = notice.Blocking(); stays != nullptr && !stays->journal.empty()) {
    return stays->journal;
  }
  const bool stays = notice.recovery == RiffWave::JournalRecovery::kKept ||
                     notice.recovery == RiffWave::JournalRecovery::kFailed ||
                     notice.left == RiffWave::JournalLeft::kStays;
  if (stays && !notice.journal.empty()) {
    return notice.journal;
  }
  if (!ownJournal_.empty()) return ownJournal_;
  return RiffWave::GetSaveJournalPath(name_.HeldPath().empty() ? TargetPath() : name_.HeldPath());
}

void CBackgroundSaver::NoteFolderSyncError(int error) {
  CCriticalSectionLock lock(outcomeLock_);
  folderSyncError_ = error;
}

bool CBackgroundSaver::PutBack(RiffWave::CSaveJournal& journal, const WideUse::CFileStream& stream) {
  const RiffWave::CPutBack back = journal.RollBack(stream.GetDescriptor());
  if (back.setAside.Any()) NoteJournal(back.setAside);
  putBack_ = back;
  return back.holds == RiffWave::TargetHolds::kOld && back.left != RiffWave::JournalLeft::kStays;
}

bool CBackgroundSaver::WriteInPlace(const std::string& target, WideUse::CFileStream& stream) {
  std::unique_ptr<RiffWave::CSaveJournal> journal;
  try {
    journal = std::make_unique<RiffWave::CSaveJournal>(
        target, stream, model_.PlanOverwrite(stream, RiffWave::EntryPositions::kSkip));
  } catch (RiffWave::RiffWaveError) {
    return false;  // error 10: the whole file is written instead
  } catch (const RiffWave::CJournalStays&) {
    throw;  // it would judge the whole file written instead
  } catch (const RiffWave::CJournalSetAside& aside) {
    // Never applied, so the target is not touched in place; the user is
    // told of the file left beside it.
    RiffWave::CJournalNotice notice;
    notice.recovery = RiffWave::JournalRecovery::kSetAside;
    notice.reason = RiffWave::JournalReason::kUnused;
    notice.target = target;
    notice.journal = aside.journal;
    notice.movedTo = aside.movedTo;
    NoteJournal(notice);
    return false;
  } catch (const CSaveFailure&) {
    return false;  // no journal, so the target is not touched in place
  }
  ownJournal_ = journal->Path();
  // Afterwards the stream only holds the target's lock: bytes of the save
  // still in its buffer must never reach the file, least of all after a
  // rollback.
  const auto refuseWrites = [](std::int64_t, std::size_t) { return false; };
  std::optional<RiffWave::CRiffWaveModel> written;
  try {
    journal->Apply(stream);
    written = ReadBack(model_, target, path_, stream);
    if (written && !stream.Sync()) Fail(stream.GetErrorNumber(), "cannot write " + target);
  } catch (...) {
    stream.SetWriteGuard(refuseWrites);
    // The whole file is written instead only once nothing is left of this
    // save: a journal that stays would be judged against the new file.
    if (!PutBack(*journal, stream)) throw;
    putBack_.reset();
    return false;
  }
  stream.SetWriteGuard(refuseWrites);
  if (!written) {
    PutBack(*journal, stream);
    throw CNotReadBack{target + ": the marks and labels written do not read back"};
  }
  try {
    RefuseWhatAJournalCouldTake(target, stream.GetDescriptor());
  } catch (...) {
    PutBack(*journal, stream);
    throw;
  }
  int folderError = 0;
  try {
    folderError = journal->Finish();
  } catch (...) {
    // The target holds the save, but its journal stays and would undo it at
    // the next open: put back at once, so that the failure told leaves the
    // file as it was.
    PutBack(*journal, stream);
    throw;
  }
  NoteFolderSyncError(folderError);
  const RiffWave::CRemoval& settled = journal->Settled();
  if (journal->TookStandInName()) {
    // The save stayed in place beside what holds the journal's name; the
    // user learns why that name was not used, and where the journal went.
    RiffWave::CJournalNotice standIn;
    standIn.recovery = RiffWave::JournalRecovery::kDiscarded;
    standIn.reason = RiffWave::JournalReason::kStandInName;
    standIn.target = target;
    standIn.journal = RiffWave::GetSaveJournalPath(target);
    standIn.movedTo = journal->Path();
    NoteJournalToo(standIn);
  }
  // Moved, or linked and not made void: another name holds it.
  const bool elsewhere = settled.leftItsName || settled.stillNamed;
  if (elsewhere || settled.Left() != RiffWave::JournalLeft::kGone) {
    RiffWave::CJournalNotice own;
    own.recovery = RiffWave::JournalRecovery::kDiscarded;
    own.reason = elsewhere ? RiffWave::JournalReason::kLeftItsName : RiffWave::JournalReason::kNotRemoved;
    own.left = settled.Left();
    // Under another name: whether it could be made void there.
    own.error = elsewhere ? settled.voidError : settled.error;
    own.target = target;
    own.journal = journal->Path();
    NoteJournalToo(own);
  }
  // The caller takes the file as read back instead of reading it again.
  CCriticalSectionLock lock(outcomeLock_);
  readBack_ = std::move(written);
  return true;
}

std::optional<RiffWave::CRiffWaveModel> CBackgroundSaver::TakeReadBack() {
  CCriticalSectionLock lock(outcomeLock_);
  std::optional<RiffWave::CRiffWaveModel> taken = std::move(readBack_);
  readBack_.reset();
  return taken;
}
