#include "wavefile/journal/journal_steps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "foundation/paths.h"
#include "wavefile/journal/journal_layout.h"
#include "platform/file_io.h"

namespace RiffWave {
namespace {

constexpr char kAsideSuffix[] = ".aside";
constexpr char kWaitingSuffix[] = ".waiting";
constexpr char kPartSuffix[] = ".part";
constexpr std::size_t kCopyPieceBytes = 1 << 20;

std::mutex journalFaultLock;
std::function<int(JournalStep)> journalFault;

// The file's length, or -1 with errno.
std::int64_t LengthOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// Writes the old bytes back where the file does not hold them, cuts the
// file to its old length, puts back its modification time, and commits it.
// A file shorter than the old length was cut by another program meanwhile:
// it is neither written nor lengthened. 0, or the errno of the first step
// that failed, and that step.
int Restore(int fd, const CJournalContents& journal, RollBackStep& step, bool& timeNotPutBack) {
  step = RollBackStep::kWriteBack;
  int error = InjectedFault(JournalStep::kRestore);
  const ReadView read = ViewOfDescriptor(fd, LengthOf(fd)).read;
  std::string now;
  for (std::size_t i = 0; i < journal.runs.size() && error == 0; ++i) {
    const CJournalRun& run = journal.runs[i];
    if (run.before.empty()) continue;
    if (read(run.offset, run.before.size(), now) && now == run.before) continue;
    const std::int64_t length = LengthOf(fd);
    if (length < 0) {
      error = errno;
    } else if (length < journal.oldLength) {
      error = ESTALE;
    } else if (Platform::PWriteFully(fd, run.before.data(), run.before.size(), run.offset).Failed()) {
      error = errno != 0 ? errno : EIO;
    }
  }
  if (error != 0) return error;
  step = RollBackStep::kCutLength;
  error = InjectedFault(JournalStep::kRestoreLength);
  if (error == 0) {
    const std::int64_t length = LengthOf(fd);
    if (length < 0) {
      error = errno;
    } else if (length < journal.oldLength) {
      error = ESTALE;
    } else if (length > journal.oldLength && ::ftruncate(fd, static_cast<off_t>(journal.oldLength)) != 0) {
      error = errno;
    }
  }
  if (error != 0) return error;
  step = RollBackStep::kCommit;
  error = InjectedFault(JournalStep::kRestoreCommit);
  if (error == 0) error = PutBackTime(fd, journal.oldModifiedNs, nullptr, &timeNotPutBack);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0) step = RollBackStep::kNone;
  return error;
}

}  // namespace

void SetJournalFault(std::function<int(JournalStep)> fault) {
  const std::lock_guard<std::mutex> lock(journalFaultLock);
  journalFault = std::move(fault);
}

int InjectedFault(JournalStep step) {
  const std::lock_guard<std::mutex> lock(journalFaultLock);
  return journalFault ? journalFault(step) : 0;
}

std::string AsideName(const std::string& journal, bool waits, int attempt) {
  return journal + (waits ? kWaitingSuffix : kAsideSuffix) + (attempt == 0 ? std::string() : "-" + std::to_string(attempt));
}

bool IsAsideName(const std::string& name, const std::string& journalName, bool waits) {
  const std::string suffix = waits ? kWaitingSuffix : kAsideSuffix;
  const std::size_t at = name.rfind(suffix);
  if (at == std::string::npos || at == 0) return false;
  // ".aside", or ".aside-<number>" when that was taken.
  const std::string rest = name.substr(at + suffix.size());
  if (!rest.empty() && (rest.size() < 2 || rest[0] != '-' ||
                        !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
    return false;
  }
  const std::string journal = name.substr(0, at);
  if (!journalName.empty()) return journal == journalName;
  return IsJournalName(journal);
}

int SyncJournalFolder(const std::string& folder) {
  if (const int error = InjectedFault(JournalStep::kCommitFolder); error != 0) return error;
  return Platform::SyncFolder(folder);
}

CRemoval Unjournal(const std::string& path) {
  CRemoval removal;
  if (const int error = InjectedFault(JournalStep::kRemove); error != 0) {
    removal.error = error;
    return removal;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    removal.error = errno;
    return removal;
  }
  removal.folderError = SyncJournalFolder(FolderOf(path));
  return removal;
}

CRemoval VoidAndUnjournal(const std::string& path, int fd) {
  struct stat held {}, named {};
  if (fd < 0 || ::fstat(fd, &held) != 0) return Unjournal(path);
  // Opened only for reading (another user's journal of a recording we may
  // write) it cannot be voided; but then that user alone may link it.
  const int flags = ::fcntl(fd, F_GETFL);
  const bool writable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  CRemoval removal;
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    removal.leftItsName = true;
  } else {
    removal = Unjournal(path);
  }
  // The file holds what the journal's save or rollback left whole: nothing
  // is left for it to do, under any name.
  if (writable) {
    removal.voidError = InjectedFault(JournalStep::kVoid);
    if (removal.voidError == 0) removal.voidError = VoidJournal(fd);
    removal.voided = removal.voidError == 0;
    struct stat after {};
    // Gone from its name, yet linked elsewhere.
    removal.stillNamed = !removal.voided && removal.error == 0 && ::fstat(fd, &after) == 0 && after.st_nlink > 0;
  }
  return removal;
}

int RenameWithoutReplacing(const std::string& path, const std::string& aside, bool copy) {
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::link(path.c_str(), aside.c_str()) == 0) {
    if (::unlink(path.c_str()) == 0) return 0;
    const int error = errno;
    ::unlink(aside.c_str());
    return error;
  }
  if (errno == EEXIST) return EEXIST;
  const auto taken = [&aside]() -> int {
    struct stat info {};
    if (::lstat(aside.c_str(), &info) == 0) return EEXIST;
    return errno == ENOENT ? 0 : errno;
  };
  if (!copy) {
    if (const int error = taken(); error != 0) return error;
    return ::rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
  }
  // Written whole under a partial name first, held while it is written: a
  // copy cut short is a partial file the next open removes, never a journal
  // set aside with bytes missing.
  CFd source(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source.IsOpen()) return errno;
  const std::string partial = aside + "." + std::to_string(::getpid()) + kPartSuffix;
  CFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.IsOpen()) return errno;
  int error = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  // A piece at a time: a journal may be as long as a recording's chunks
  // four times over.
  std::string piece(kCopyPieceBytes, '\0');
  for (std::int64_t at = 0; error == 0;) {
    const Platform::IoResult got = Platform::PReadFully(source.Get(), piece.data(), piece.size(), at);
    if (got.Failed()) {
      error = got.error != 0 ? got.error : EIO;
    } else if (got.count > 0 && !Platform::WriteFully(fd.Get(), std::string_view(piece.data(), got.count))) {
      error = errno != 0 ? errno : EIO;
    }
    if (got.count < piece.size()) break;
    at += static_cast<std::int64_t>(got.count);
  }
  if (error == 0 && ::fsync(fd.Get()) != 0) error = errno;
  if (error == 0) error = taken();
  if (error == 0 && ::rename(partial.c_str(), aside.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(partial.c_str());
    return error;
  }
  if (::unlink(path.c_str()) != 0) {
    error = errno;
    ::unlink(aside.c_str());
  }
  return error;
}

CSetAside SetAside(const std::string& path, bool waits) {
  CSetAside result;
  if (const int error = InjectedFault(JournalStep::kSetAside); error != 0) {
    result.error = error;
    return result;
  }
  // The journal's own name, whatever name it is found under now.
  std::string journal = path;
  for (const bool kind : {true, false}) {
    const std::string name = WideUse::CSplitPath(journal).GetFileName();
    if (IsAsideName(name, "", kind)) journal = journal.substr(0, journal.rfind(kind ? kWaitingSuffix : kAsideSuffix));
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string aside = AsideName(journal, waits, attempt);
    const int error = RenameWithoutReplacing(path, aside, true);
    if (error == 0) {
      Platform::SyncFolder(FolderOf(path));
      result.movedTo = aside;
      return result;
    }
    result.error = error;
    if (error != EEXIST) return result;
  }
  return result;
}

JournalRecovery Keep(CJournalNotice& told, JournalReason reason, int error, JournalSaves saves) {
  told.recovery = JournalRecovery::kKept;
  told.reason = reason;
  told.error = error;
  told.saves = saves;
  return told.recovery;
}

JournalRecovery SetAsideAndTell(const std::string& path, const CJournalDecision& decision, CJournalNotice& told) {
  told.reason = decision.reason;
  const CSetAside aside = SetAside(path, decision.action == JournalAction::kSetAsideToWait);
  if (aside.movedTo.empty()) return Keep(told, told.reason, aside.error, decision.saves);
  told.recovery = JournalRecovery::kSetAside;
  told.movedTo = aside.movedTo;
  return told.recovery;
}

TargetHolds ReadWhatFileHolds(int fd, const CJournalContents& journal) {
  const std::int64_t length = LengthOf(fd);
  if (length < 0) return TargetHolds::kUnknown;
  const CJournalProofResult result = ProveJournal(journal, ViewOfDescriptor(fd, length));
  switch (result.proof) {
    case JournalProof::kUntouched: return TargetHolds::kOld;
    case JournalProof::kRollBack: return result.complete ? TargetHolds::kNew : TargetHolds::kPart;
    case JournalProof::kUnreadable: return TargetHolds::kUnknown;
    default: return TargetHolds::kOther;
  }
}

CRestored RestoreAndRemove(int fd, const CJournalContents& journal, const std::string& path, int journalFd) {
  CRestored restored;
  restored.error = Restore(fd, journal, restored.failedStep, restored.timeNotPutBack);
  restored.holds = ReadWhatFileHolds(fd, journal);
  if (restored.IsBack()) {
    const CRemoval removal = VoidAndUnjournal(path, journalFd);
    restored.left = removal.Left();
    // Gone from its name: why it could not be made void under another.
    restored.removalError = restored.left == JournalLeft::kLinkedElsewhere ? removal.voidError : removal.error;
  }
  return restored;
}

int PutBackTime(int fd, std::int64_t ns, bool* changed, bool* notPutBack) {
  if (changed != nullptr) *changed = false;
  if (notPutBack != nullptr) *notPutBack = false;
  if (ns < 0) return 0;
  constexpr std::int64_t kNs = 1000000000;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNs + info.st_mtim.tv_nsec == ns) return 0;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / kNs), static_cast<long>(ns % kNs)}};
  const int injected = InjectedFault(JournalStep::kPutBackTime);
  if (injected != 0) errno = injected;
  if (injected != 0 || ::futimens(fd, times) != 0) {
    // Only the file's owner may set a time of its choosing.
    if (errno != EPERM) return errno;
    if (notPutBack != nullptr) *notPutBack = true;
    return 0;
  }
  if (changed != nullptr) *changed = true;
  return 0;
}

}  // namespace RiffWave
