#include "wavefile/journal_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/paths.h"
#include "foundation/stale_file.h"
#include "wavefile/journal_layout.h"
#include "wavefile/journal_policy.h"
#include "wavefile/journal_steps.h"
#include "wavefile/save_journal.h"

namespace RiffWave {
namespace {

constexpr char kJournalSuffix[] = ".vadjournal";

// The file a recovery is for, open for the while.
struct CTarget {
  std::string path;
  std::string name;  // its file name
  std::string folder;
  int fd = -1;

  CFileView View() const {
    struct stat info {};
    return ViewOfDescriptor(fd, ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0);
  }
};

// A candidate found in the folder, and how it relates to the target.
struct CCandidate {
  std::string path;
  JournalPlace place;
};

// The bytes of a file other than its samples: all of it when it shows none.
std::int64_t ChunkBytes(const CFileView& file) {
  CSamplesRecord samples;
  if (!FindSamples(file.read, file.length, samples)) return file.length;
  return file.length - std::clamp<std::int64_t>(std::min(samples.End(), file.length) - samples.start, 0, file.length);
}

// What the journal open on `fd`, `size` bytes long, shows about `file`.
// `onlyItsSamples`: a journal not found at the file's own journal name,
// read no further once the file does not hold its samples.
JournalFinding Judge(int fd, std::int64_t size, const CFileView& file, bool onlyItsSamples, CJournalHead& head) {
  if (ReadHeadFields(fd, size, head) != ReadOutcome::kRead) return JournalFinding::kUnreadable;
  const CJournalContents& contents = head.contents;
  switch (head.kind) {
    case HeadKind::kNotJournal: return JournalFinding::kNotJournal;
    case HeadKind::kOld: return JournalFinding::kOldLayout;
    case HeadKind::kTorn:
    case HeadKind::kCurrent: break;
  }
  const bool named = !contents.targetName.empty();
  if (named && onlyItsSamples) {
    const std::optional<JournalProof> held = ProveSamples(contents.samples, file);
    if (held == JournalProof::kOtherSamples || held == JournalProof::kUnreadable) return JournalFinding::kOtherSamples;
  }
  // Never read further than a journal of this file can be long.
  const auto limit = static_cast<std::uint64_t>(GetJournalLimit(ChunkBytes(file)));
  if (head.kind == HeadKind::kTorn) {
    // Its save never wrote the file, unless a device acknowledged writes it
    // never made: removed only when the file is provably the one the save
    // began with.
    if (!named || HeadLength(contents.targetName.size(), head.runCount) > limit) return JournalFinding::kTornUnproven;
    switch (ReadRunTable(fd, size, head)) {
      case ReadOutcome::kRead: break;
      case ReadOutcome::kBad: return JournalFinding::kTornUnproven;
      case ReadOutcome::kUnreadable: return JournalFinding::kUnreadable;
    }
    switch (ProveUntouchedByHead(contents, file)) {
      case JournalProof::kUntouched: return JournalFinding::kUntouched;
      case JournalProof::kUnreadable: return JournalFinding::kUnreadable;
      case JournalProof::kOtherSamples: return JournalFinding::kOtherSamples;
      default: return JournalFinding::kTornUnproven;
    }
  }
  if (head.length > limit) return JournalFinding::kNotJournal;
  switch (ReadJournal(fd, size, head)) {
    case ReadOutcome::kRead: break;
    case ReadOutcome::kBad: return JournalFinding::kNotJournal;
    case ReadOutcome::kUnreadable: return JournalFinding::kUnreadable;
  }
  const CJournalProofResult proof = ProveJournal(contents, file);
  return FindingOfProof(proof.proof, proof.complete);
}

// Whether the file at the name `contents` records, in `folder`, holds the
// samples it records, that is, whether the journal is that file's to
// judge. When that cannot be told, it is.
bool ItsFileHoldsItsSamples(const std::string& folder, const std::string& journalName,
                            const CJournalContents& contents) {
  const std::string& name = contents.targetName;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return true;
  const std::string path = WideUse::AddBackslash(folder) + name;
  if (WideUse::CSplitPath(GetSaveJournalPath(path)).GetFileName() != journalName) return true;
  CFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) return errno != ENOENT;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return true;
  if (!S_ISREG(info.st_mode)) return false;
  const std::optional<JournalProof> held =
      ProveSamples(contents.samples, ViewOfDescriptor(fd.Get(), static_cast<std::int64_t>(info.st_size)));
  return held != JournalProof::kOtherSamples;
}

// Does what `action` says with the journal at `path`, which the caller
// holds locked, for the target, and tells it in `told`.
JournalRecovery Act(JournalAction action, JournalFinding finding, const std::string& path,
                    const CJournalContents& contents, const CTarget& target, CJournalNotice& told) {
  switch (action) {
    case JournalAction::kLeaveAlone: return JournalRecovery::kNone;
    case JournalAction::kKeep: return Keep(told, ReasonOf(finding), told.error != 0 ? told.error : EIO);
    case JournalAction::kRemove: {
      // The old file, maybe put back by a rollback that was cut short
      // before its time or its sync: on the device, as it was, before its
      // journal goes.
      int error = PutBackTime(target.fd, contents.oldModifiedNs);
      if (error == 0 && ::fsync(target.fd) != 0) error = errno;
      if (error != 0) return Keep(told, JournalReason::kNotCommitted, error);
      if (const int removal = Unjournal(path).error; removal != 0) return Keep(told, JournalReason::kNotRemoved, removal);
      told.recovery = JournalRecovery::kDiscarded;
      return told.recovery;
    }
    case JournalAction::kRollBack: {
      const CRestored restored = RestoreAndRemove(target.fd, contents, path);
      told.holds = restored.holds;
      told.journalStays = restored.journalStays;
      told.blocksSaves = restored.journalStays;
      if (restored.IsBack()) {
        told.recovery = JournalRecovery::kRolledBack;
        told.error = restored.removalError;
      } else {
        told.recovery = JournalRecovery::kFailed;
        told.error = restored.error;
        told.failedStep = restored.failedStep;
      }
      return told.recovery;
    }
    case JournalAction::kSetAsideForGood:
    case JournalAction::kSetAsideToWait: return SetAsideAndTell(path, action, finding, told);
  }
  return JournalRecovery::kNone;
}

// Judges the journal at `path`, found at `place`, for the target and acts
// on it by DecideJournal. kNone when it is none of the target's business.
JournalRecovery Settle(const std::string& path, JournalPlace place, const CTarget& target, CJournalNotice& told) {
  const bool own = place == JournalPlace::kOwnName;
  told = CJournalNotice{};
  told.target = target.path;
  told.journal = path;
  CFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (const int error = fd.IsOpen() ? InjectedFault(JournalStep::kReadFound) : 0; error != 0) {
    fd.Reset();
    errno = error;
  }
  // A symlink there is none of ours: every journal is made with O_NOFOLLOW.
  if (!fd.IsOpen()) {
    if (errno == ENOENT || errno == ELOOP || !own) return JournalRecovery::kNone;
    return Keep(told, JournalReason::kUnreadable, errno);
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return own ? Keep(told, JournalReason::kUnreadable, errno) : JournalRecovery::kNone;
  // Nor is a folder or anything else but a file: it holds nothing to roll
  // back, and only keeps a save from journaling in place.
  if (!S_ISREG(info.st_mode)) return JournalRecovery::kNone;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (!own) return JournalRecovery::kNone;
    if (errno == EWOULDBLOCK) return told.recovery = JournalRecovery::kBusy;
    return Keep(told, JournalReason::kUnreadable, errno);
  }
  // Whoever held it before may have moved it: only the file still at that
  // name is judged, and acted on by that name.
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    return JournalRecovery::kNone;
  }
  try {
    CJournalHead head;
    const JournalFinding finding = Judge(fd.Get(), static_cast<std::int64_t>(info.st_size), target.View(), !own, head);
    const CJournalContents& contents = head.contents;
    told.savedAtNs = contents.savedAtNs;
    if (finding == JournalFinding::kUnreadable) told.error = EIO;
    const bool fileIsItsOwn = contents.targetName == target.name;
    // A longer name cut to the same journal name: that file's journal.
    if (own && !contents.targetName.empty() && !fileIsItsOwn) place = JournalPlace::kOtherName;
    const bool itsFileHolds =
        place != JournalPlace::kOtherName || finding != JournalFinding::kCutShort ||
        ItsFileHoldsItsSamples(target.folder, WideUse::CSplitPath(path).GetFileName(), contents);
    return Act(DecideJournal(place, fileIsItsOwn, itsFileHolds, finding), finding, path, contents, target, told);
  } catch (...) {
    // Whatever a journal does to the reader, it is not judged, and the open
    // or save goes on without it.
    if (!own) return JournalRecovery::kNone;
    return Keep(told, JournalReason::kUnreadable, EIO);
  }
}

// The journals in the target's folder other than its own that it may take:
// those at other files' journal names, and those set aside to wait.
std::vector<CCandidate> OtherJournals(const CTarget& target) {
  const std::string own = WideUse::CSplitPath(GetSaveJournalPath(target.path)).GetFileName();
  const std::size_t suffix = std::strlen(kJournalSuffix);
  std::vector<CCandidate> found;
  DIR* dir = ::opendir(target.folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= suffix + 1 || name[0] != '.') continue;
    const std::string path = WideUse::AddBackslash(target.folder) + name;
    if (name != own && name.compare(name.size() - suffix, suffix, kJournalSuffix) == 0) {
      found.push_back({path, JournalPlace::kOtherName});
    } else if (IsAsideName(name, "", true)) {
      found.push_back({path, JournalPlace::kWaiting});
    }
  }
  ::closedir(dir);
  // In the same order every time.
  std::sort(found.begin(), found.end(), [](const CCandidate& a, const CCandidate& b) { return a.path < b.path; });
  return found;
}

JournalRecovery Recover(const std::string& path, CJournalNotice& told) {
  CTarget target;
  target.path = path;
  target.name = WideUse::CSplitPath(path).GetFileName();
  target.folder = FolderOf(path);
  // Judged and restored through one descriptor: the file examined is the
  // file written. One that may only be read can still be judged.
  CFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen() && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
    fd.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat info {};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return JournalRecovery::kNone;
  target.fd = fd.Get();
  const JournalRecovery result = Settle(GetSaveJournalPath(path), JournalPlace::kOwnName, target, told);
  if (result != JournalRecovery::kNone) return result;
  for (const CCandidate& candidate : OtherJournals(target)) {
    CJournalNotice other;
    if (const JournalRecovery taken = Settle(candidate.path, candidate.place, target, other);
        taken != JournalRecovery::kNone) {
      told = other;
      return taken;
    }
  }
  told = CJournalNotice{};
  return JournalRecovery::kNone;
}

}  // namespace

JournalRecovery RecoverInterruptedSaveLocked(const std::string& target, CJournalNotice* notice) {
  CJournalNotice told;
  JournalRecovery result = JournalRecovery::kNone;
  try {
    result = Recover(target, told);
  } catch (...) {
    // Only memory can run out here: nothing was judged.
    told = CJournalNotice{};
    told.target = target;
    told.journal = GetSaveJournalPath(target);
    result = Keep(told, JournalReason::kUnreadable, ENOMEM);
  }
  if (result == JournalRecovery::kDiscarded) told.journal.clear();
  if (notice != nullptr && result != JournalRecovery::kNone) *notice = told;
  // Partial files are only looked at once no journal stands in the way.
  if (result != JournalRecovery::kBusy && result != JournalRecovery::kFailed) RemoveInterruptedReplacements(target);
  RemoveAbandonedRecordingParts(FolderOf(target));
  // Copies of journals being set aside that were cut short: the journal
  // they copy is still at its name.
  WideUse::RemoveStaleFiles(FolderOf(target), [](const std::string& name) {
    static const std::string kPart = ".part";
    return name.size() > kPart.size() && name[0] == '.' && name.find(std::string(kJournalSuffix) + ".") != std::string::npos &&
           name.compare(name.size() - kPart.size(), kPart.size(), kPart) == 0;
  }, kFreshPartSeconds);
  return result;
}

JournalRecovery RecoverInterruptedSave(const std::string& path, CJournalNotice* notice) {
  const std::string target = ResolveSaveTarget(path);
  // Under the target's lock, so that no save of ours is under way: every
  // save holds it from before its partial file exists until it is done.
  CFd fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) return JournalRecovery::kNone;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (notice != nullptr) {
      *notice = CJournalNotice{};
      notice->recovery = JournalRecovery::kBusy;
      notice->target = target;
      notice->error = EWOULDBLOCK;
    }
    return JournalRecovery::kBusy;
  }
  return RecoverInterruptedSaveLocked(target, notice);
}

}  // namespace RiffWave
