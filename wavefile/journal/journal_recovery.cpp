#include "wavefile/journal/journal_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/paths.h"
#include "foundation/stale_file.h"
#include "wavefile/journal/hidden_files.h"
#include "wavefile/journal/journal_layout.h"
#include "wavefile/journal/journal_recording.h"

namespace RiffWave {
namespace {

// How long an open or a save waits for another program of ours that holds
// the target or its journal: the open of another file in the folder holds
// a journal only while it judges it.
constexpr auto kLockWait = std::chrono::seconds(1);
constexpr auto kLockPoll = std::chrono::milliseconds(5);

// Takes the exclusive lock of `fd`, waiting a while for another holder: 0,
// or the errno (EWOULDBLOCK when it was held all the while).
int LockWaiting(int fd) {
  const auto until = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return errno;
    if (std::chrono::steady_clock::now() >= until) return EWOULDBLOCK;
    std::this_thread::sleep_for(kLockPoll);
  }
  return 0;
}

// What the heads of journals at other files' names say of their samples,
// kept by each file's identity, so that a folder's journals are not opened
// again at every save. Only a file unchanged for a while is kept: any later
// change, or another file at its name, shows in its change time.
struct CSeenHead {
  struct stat identity {};
  CSamplesRecord samples;
};
constexpr std::time_t kSettledSeconds = 2;
constexpr std::size_t kMostSeenHeads = 4096;
std::mutex seenHeadsLock;
std::map<std::string, CSeenHead> seenHeads;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_uid == b.st_uid &&
         a.st_mode == b.st_mode && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::optional<CSamplesRecord> SeenSamples(const std::string& path, const struct stat& info) {
  const std::lock_guard<std::mutex> lock(seenHeadsLock);
  const auto found = seenHeads.find(path);
  if (found == seenHeads.end() || !SameFile(found->second.identity, info)) return std::nullopt;
  return found->second.samples;
}

void RememberSamples(const std::string& path, const struct stat& info, const CSamplesRecord& samples) {
  struct timespec now {};
  const bool fresh = ::clock_gettime(CLOCK_REALTIME, &now) != 0 || info.st_ctim.tv_sec > now.tv_sec - kSettledSeconds;
  if (fresh && InjectedFault(JournalStep::kSeenTooFresh) == 0) return;
  const std::lock_guard<std::mutex> lock(seenHeadsLock);
  if (seenHeads.size() >= kMostSeenHeads) seenHeads.clear();
  seenHeads[path] = {info, samples};
}

// The bytes of a file other than its samples: all of it when it shows none.
std::int64_t ChunkBytes(const CFileView& file) {
  CSamplesRecord samples;
  if (!FindSamples(file.read, file.length, samples)) return file.length;
  return file.length - std::clamp<std::int64_t>(std::min(samples.End(), file.length) - samples.start, 0, file.length);
}

// What the journal open on `fd`, `size` bytes long, shows about `file`.
// `onlyItsSamples`: a journal not found at the file's own journal name,
// read no further once the file does not hold its samples.
JournalFinding Judge(int fd, std::int64_t size, const CRecording& target, bool onlyItsSamples, CJournalHead& head) {
  const CFileView file = target.View();
  if (ReadHeadFields(fd, size, head) != ReadOutcome::kRead) return JournalFinding::kUnreadable;
  const CJournalContents& contents = head.contents;
  switch (head.kind) {
    case HeadKind::kNotJournal: return JournalFinding::kNotJournal;
    case HeadKind::kVoid: return JournalFinding::kVoid;
    case HeadKind::kOld: return JournalFinding::kOldLayout;
    case HeadKind::kTorn:
    case HeadKind::kCurrent: break;
  }
  const bool named = !contents.targetName.empty();
  const auto otherSamples = [&contents, &target, onlyItsSamples] {
    const std::optional<JournalProof> held = target.ProveItsSamples(contents.samples);
    return held == JournalProof::kOtherSamples || (onlyItsSamples && held == JournalProof::kUnreadable);
  };
  if (named && onlyItsSamples && otherSamples()) return JournalFinding::kOtherSamples;
  // Never read further than a journal of this file can be long. A longer
  // one of other samples may be that of a longer take than the file now at
  // its name: it waits for it.
  const auto limit = static_cast<std::uint64_t>(GetJournalLimit(ChunkBytes(file)));
  const auto tooLong = [&](JournalFinding finding) {
    return named && !onlyItsSamples && otherSamples() ? JournalFinding::kOtherSamples : finding;
  };
  if (head.kind == HeadKind::kTorn) {
    // Its save never wrote the file, unless a device acknowledged writes it
    // never made: removed only when the file is provably the one the save
    // began with.
    if (!named) return JournalFinding::kTornUnproven;
    if (HeadLength(contents.targetName.size(), head.runCount) > limit) return tooLong(JournalFinding::kTornUnproven);
    switch (ReadRunTable(fd, size, head)) {
      case ReadOutcome::kRead: break;
      case ReadOutcome::kBad: return JournalFinding::kTornUnproven;
      case ReadOutcome::kUnreadable: return JournalFinding::kUnreadable;
    }
    switch (ProveUntouchedByHead(contents, file)) {
      case JournalProof::kUntouched: return JournalFinding::kTornUntouched;
      case JournalProof::kUnreadable: return JournalFinding::kUnreadable;
      case JournalProof::kOtherSamples: return JournalFinding::kOtherSamples;
      default: return JournalFinding::kTornUnproven;
    }
  }
  if (head.length > limit) return tooLong(JournalFinding::kNotJournal);
  switch (ReadJournal(fd, size, head)) {
    case ReadOutcome::kRead: break;
    case ReadOutcome::kBad: return JournalFinding::kNotJournal;
    case ReadOutcome::kUnreadable: return JournalFinding::kUnreadable;
  }
  const CJournalProofResult proof = ProveJournal(contents, file);
  return FindingOfProof(proof.proof, proof.complete);
}

// The journal name a file named `name` has, without its folder.
std::string JournalNameOf(const std::string& name) { return WideUse::CSplitPath(GetSaveJournalPath(name)).GetFileName(); }

// Whether a journal named `journalName` stands at a name a save of the file
// named `name` gives its journal: its journal name or a stand-in one (of
// either form).
bool IsJournalNameOf(const std::string& journalName, const std::string& name) {
  return JournalNameOf(name) == journalName || IsStandInJournalName(journalName, name) ||
         IsOldStandInJournalName(journalName, name);
}

// Whether a journal named `journalName` stands at a name a save of the
// target gives its journal, by its name or another of its names (a hard
// link): whatever it records, it may be the target's own.
bool NamesItsFile(const std::string& journalName, const CRecording& target) {
  if (IsJournalNameOf(journalName, target.Name())) return true;
  const std::vector<std::string> names = NamesJournaledAs(journalName);
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return IsJournalNameOf(journalName, name) && target.IsAt(name);
  });
}

// Whose a journal named `journalName` may be by its name alone.
enum class NamedFor {
  kAnotherFile,      // no name of the target's
  kTheFile,          // the target's alone
  kTheFileOrAnother, // the target's, and that of another file of the folder too
};

NamedFor WhoseName(const std::string& journalName, const CRecording& target) {
  if (!NamesItsFile(journalName, target)) return NamedFor::kAnotherFile;
  DIR* dir = ::opendir(target.Folder().c_str());
  // What cannot be looked through cannot show another file: the target's.
  if (dir == nullptr) return NamedFor::kTheFile;
  NamedFor named = NamedFor::kTheFile;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsPlainName(name) || !IsJournalNameOf(journalName, name) || target.IsAt(name)) continue;
    // Only a file is saved under its own name.
    struct stat info {};
    if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      named = NamedFor::kTheFileOrAnother;
      break;
    }
  }
  ::closedir(dir);
  return named;
}

// Whose a journal found at another name that could not be read is, by its
// name (`journalName`) alone: at a name only the target's saves give their
// journals, its own, as one unread at its journal name is; at one another
// file's saves give theirs too, maybe its own (`facts.mayBeItsOwn`).
void PlaceUnread(const std::string& journalName, const CRecording& target, CJournalFacts& facts) {
  if (facts.place != JournalPlace::kOtherName || facts.trust == JournalTrust::kUntrusted) return;
  if (facts.finding != JournalFinding::kUnreadable && facts.finding != JournalFinding::kInUse) return;
  switch (WhoseName(journalName, target)) {
    case NamedFor::kAnotherFile: return;
    case NamedFor::kTheFile:
      facts.place = JournalPlace::kOwnName;
      facts.fileIsItsOwn = true;
      return;
    case NamedFor::kTheFileOrAnother: facts.mayBeItsOwn = true; return;
  }
}

// Whether the file at the name `contents` records, in `folder`, holds the
// samples it records, that is, whether the journal is that file's to
// judge. When that cannot be told, it is.
bool ItsFileHoldsItsSamples(const std::string& folder, const std::string& journalName,
                            const CJournalContents& contents) {
  const std::string& name = contents.targetName;
  if (!IsPlainName(name)) return true;
  if (!IsJournalNameOf(journalName, name)) return true;
  CFd fd(::open((WideUse::AddBackslash(folder) + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) return errno != ENOENT;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return true;
  if (!S_ISREG(info.st_mode)) return false;
  const std::optional<JournalProof> held =
      ProveSamples(contents.samples, ViewOfDescriptor(fd.Get(), static_cast<std::int64_t>(info.st_size)));
  return held != JournalProof::kOtherSamples;
}

JournalTime TimeOf(bool putBack, bool notPutBack) {
  if (notPutBack) return JournalTime::kNotPutBack;
  return putBack ? JournalTime::kPutBack : JournalTime::kUntouched;
}

// Does what DecideJournal says of `facts` with the journal at `path`, which the caller
// holds locked unless it is untrusted, for the target, and tells it in
// `told`. `error`: the errno that kept it from being judged.
JournalRecovery Act(const CJournalFacts& facts, int error, const std::string& path, int journalFd,
                    const CJournalContents& contents, const CRecording& target, CJournalNotice& told) {
  const CJournalDecision decision = DecideJournal(facts);
  switch (decision.action) {
    case JournalAction::kLeaveAlone:
      told.reason = decision.reason;
      told.saves = decision.saves;
      // What another user may have put there is told, never acted on; so
      // is another file's journal whose cut save this file is.
      if (decision.reason == JournalReason::kUntrusted || decision.reason == JournalReason::kCutSaveOfAnotherFile) {
        told.recovery = JournalRecovery::kKept;
      }
      return told.recovery;
    case JournalAction::kKeep:
      if (decision.reason == JournalReason::kNotWritable) error = target.WriteError();
      return Keep(told, decision.reason, error != 0 ? error : EIO, decision.saves);
    case JournalAction::kRemove:
    case JournalAction::kKeepSave: {
      // The old file, maybe put back by a rollback that was cut short
      // before its time or its sync, or the new one whole: on the device,
      // as it is, before its journal goes.
      const bool keepsSave = decision.action == JournalAction::kKeepSave;
      bool putBack = false, notPutBack = false;
      int failed = keepsSave ? 0 : PutBackTime(target.Fd(), contents.oldModifiedNs, &putBack, &notPutBack);
      told.time = TimeOf(putBack, notPutBack);
      if (failed == 0 && ::fsync(target.Fd()) != 0) failed = errno;
      if (failed != 0) return Keep(told, JournalReason::kNotCommitted, failed, decision.saves);
      const CRemoval removal = VoidAndUnjournal(path, journalFd);
      told.left = removal.Left();
      if (told.left == JournalLeft::kStays) {
        return Keep(told, JournalReason::kNotRemoved, removal.error, decision.saves);
      }
      // One left void at its name acts on nothing: it refuses no save.
      if (told.left == JournalLeft::kStaysVoid) told.error = removal.error;
      if (told.left == JournalLeft::kLinkedElsewhere) told.error = removal.voidError;
      told.recovery = keepsSave ? JournalRecovery::kSaveKept : JournalRecovery::kDiscarded;
      return told.recovery;
    }
    case JournalAction::kRollBack: {
      const CRestored restored = RestoreAndRemove(target.Fd(), contents, path, journalFd);
      target.Forget();
      told.time = restored.timeNotPutBack ? JournalTime::kNotPutBack : JournalTime::kPutBack;
      told.holds = restored.holds;
      told.left = restored.left;
      if (restored.left == JournalLeft::kStays) told.saves = JournalSaves::kRefuses;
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
    case JournalAction::kSetAsideToWait: return SetAsideAndTell(path, decision, told);
  }
  return JournalRecovery::kNone;
}

// Acts by DecideJournal on the journal at `path` that was not judged, for
// `finding` (`error` the errno that kept it from being judged).
JournalRecovery ActUnjudged(CJournalFacts facts, JournalFinding finding, int error, const std::string& path,
                            const CRecording& target, CJournalNotice& told) {
  facts.finding = finding;
  PlaceUnread(WideUse::CSplitPath(path).GetFileName(), target, facts);
  return Act(facts, error, path, -1, CJournalContents{}, target, told);
}

// Why a journal was judged: to settle it (held locked while it is), or to
// judge a save's result by it (only read).
enum class JudgeFor { kSettling, kSavedFile };

// One journal as the one judge found it.
struct CJudged {
  enum class State {
    kNothing,   // no regular file there, or one this file need not look at again
    kReplaced,  // another file took its name while it was looked at: look again
    kJudged,    // `facts` hold, `fd` is open on it
  };
  State state = State::kNothing;
  CJournalFacts facts;
  int error = 0;        // errno that kept it from being judged (facts.finding kUnreadable or kInUse)
  unsigned owner = 0;   // the owner of what stands there
  CFd fd;
  CJournalHead head;
};

// Marks `out` judged without its contents: `finding` for the errno `error`.
void Unjudged(CJudged& out, JournalFinding finding, int error) {
  out.state = CJudged::State::kJudged;
  out.facts.finding = finding;
  out.error = error;
  out.fd.Reset();
}

// Opens what stands at `path` when it is a regular file the trust rule
// allows, and only the entry looked at; `info` what was opened. False when
// `out` says all there is: nothing there, a journal of other samples seen
// before, untrusted, unreadable, or replaced while it was looked at.
bool OpenIfTrusted(const std::string& path, const CRecording& target, JudgeFor use, CJudged& out, struct stat& info) {
  // A symlink, a folder, a FIFO, a socket or a device is no journal of
  // ours, each of which is a file made with O_NOFOLLOW: looked at first,
  // so that only a file is ever opened.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) {
    if (errno != ENOENT) Unjudged(out, JournalFinding::kUnreadable, errno);
    return false;
  }
  if (!S_ISREG(seen.st_mode)) return false;
  out.owner = seen.st_uid;
  // A journal of other samples seen before, unchanged since, is one still:
  // known before anyone is asked whose it is. Not at a name this file's
  // saves give their journals: there it may be the file's own, which what
  // it records tells (another file's open judged it as another's).
  if (out.facts.place != JournalPlace::kOwnName) {
    if (const std::optional<CSamplesRecord> samples = SeenSamples(path, seen);
        samples && !NamesItsFile(WideUse::CSplitPath(path).GetFileName(), target)) {
      const std::optional<JournalProof> held = target.ProveItsSamples(*samples);
      if (held == JournalProof::kOtherSamples || held == JournalProof::kUnreadable) return false;
    }
  }
  // Whose it is, before it is opened.
  out.facts.trust = TrustOfJournal(WideUse::AccessAt(path, seen), target.Access(), target.User());
  if (out.facts.trust == JournalTrust::kUntrusted) {
    Unjudged(out, JournalFinding::kUnreadable, 0);
    return false;
  }
  if (const int error = InjectedFault(JournalStep::kOpenFound); error != 0) {
    Unjudged(out, JournalFinding::kUnreadable, error);
    return false;
  }
  // Open for writing where it may be, so that settling it makes it void
  // through this very descriptor.
  int notWritable = 0;
  out.fd.Reset(use == JudgeFor::kSettling ? OpenWritableOrReadOnly(path, O_NONBLOCK, notWritable)
                                          : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (const int error = out.fd.IsOpen() ? InjectedFault(JournalStep::kReadFound) : 0; error != 0) {
    out.fd.Reset();
    errno = error;
  }
  if (!out.fd.IsOpen()) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) {
      out.state = CJudged::State::kReplaced;
    } else {
      Unjudged(out, JournalFinding::kUnreadable, errno);
    }
    return false;
  }
  if (::fstat(out.fd.Get(), &info) != 0) {
    Unjudged(out, JournalFinding::kUnreadable, errno);
    return false;
  }
  // Only the file looked at above: another put in its place meanwhile is
  // looked at again.
  if (info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) {
    out.fd.Reset();
    out.state = CJudged::State::kReplaced;
    return false;
  }
  return true;
}

// How a journal to be settled is held.
enum class Hold {
  kHeld,           // locked, and still at its name
  kHeldElsewhere,  // another program holds it: neither locked nor waited for
  kLost,           // `out` says all there is
  kUnneeded,       // only read, never acted on: not locked
};

// Locks the journal open in `out`, `info` as opened, to settle it, and
// makes sure it still stands at `path`; waits a while for another holder
// when `wait`, and tells one held all the while as in use.
Hold HoldAtItsName(const std::string& path, const struct stat& info, bool wait, CJudged& out) {
  // The open of another file of the folder holds a journal a moment while
  // it judges it; one held all the while is left to its holder, and the
  // file to be judged once it lets go.
  if (const int error = wait ? LockWaiting(out.fd.Get()) : (::flock(out.fd.Get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno);
      error != 0) {
    if (error == EWOULDBLOCK && !wait) return Hold::kHeldElsewhere;
    Unjudged(out, error == EWOULDBLOCK ? JournalFinding::kInUse : JournalFinding::kUnreadable, error);
    return Hold::kLost;
  }
  // Whoever held it before may have moved it, or put another file in its
  // place: only the file still at that name is judged, and acted on by
  // that name.
  struct stat now {};
  const bool gone = ::lstat(path.c_str(), &now) != 0;
  if (gone || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    out.state = gone && errno == ENOENT ? CJudged::State::kNothing : CJudged::State::kReplaced;
    out.fd.Reset();
    return Hold::kLost;
  }
  return Hold::kHeld;
}

// Reads the journal open in `out` (`info` as opened) as far as judging it
// for the target takes: its finding and its head.
void ReadWhatItShows(const std::string& path, const struct stat& info, const CRecording& target, JudgeFor use,
                     CJudged& out) {
  CJournalFacts& facts = out.facts;
  // Read no further than its samples when it is not at this file's name.
  const bool own = facts.place == JournalPlace::kOwnName;
  facts.finding = Judge(out.fd.Get(), static_cast<std::int64_t>(info.st_size), target,
                        !own || use == JudgeFor::kSavedFile, out.head);
  // A void journal's name counts only where it tells whose journal one at
  // a stand-in name of the build before was; anywhere else a void one is
  // judged as it always was, naming nothing.
  CJournalContents& contents = out.head.contents;
  if (facts.finding == JournalFinding::kVoid &&
      !IsOldStandInJournalName(WideUse::CSplitPath(path).GetFileName(), contents.targetName)) {
    contents.targetName.clear();
  }
  if (!own && facts.finding == JournalFinding::kOtherSamples && !contents.targetName.empty()) {
    RememberSamples(path, info, contents.samples);
  }
  if (facts.finding == JournalFinding::kUnreadable) out.error = EIO;
}

// Whose the journal named `journalName` is, found at `facts.place` for the
// target, by its name and the name it records (`recorded`, empty when it
// records none that counts): `facts.place` and `facts.fileIsItsOwn`.
void PlaceByItsName(const std::string& journalName, const std::string& recorded, const CRecording& target,
                    CJournalFacts& facts) {
  const bool own = facts.place == JournalPlace::kOwnName;
  facts.fileIsItsOwn = recorded.empty() ? own : recorded == target.Name();
  if (own && !facts.fileIsItsOwn) {
    // A longer name cut to the same journal names, or a stand-in journal
    // the build before gave the file it records: that file's journal. One
    // that no other name would have here came along when its file was
    // renamed: this file's.
    if (HiddenStem(recorded) == HiddenStem(target.Name()) || IsOldStandInJournalName(journalName, recorded)) {
      facts.place = JournalPlace::kOtherName;
    } else {
      facts.fileIsItsOwn = true;
    }
  }
  if (facts.place == JournalPlace::kOtherName && IsJournalNameOf(journalName, recorded) &&
      (recorded == target.Name() || target.IsAt(recorded))) {
    // At a name of the journal of the file it records, which is this file:
    // under another name (a hard link), or at a stand-in name the build
    // before gave it.
    facts.place = JournalPlace::kOwnName;
    facts.fileIsItsOwn = true;
  }
}

// Reads the journal open in `out`, found at `place`, and tells whose it is.
void ReadAndPlace(const std::string& path, const std::string& journalName, JournalPlace place,
                  const struct stat& info, const CRecording& target, JudgeFor use, CJudged& out) {
  out.facts.place = place;
  out.facts.fileIsItsOwn = true;
  out.facts.itsFileHoldsItsSamples = true;
  ReadWhatItShows(path, info, target, use, out);
  PlaceByItsName(journalName, out.head.contents.targetName, target, out.facts);
  if (out.facts.place == JournalPlace::kOtherName && HoldsTheFilesSamples(out.facts.finding)) {
    out.facts.itsFileHoldsItsSamples = ItsFileHoldsItsSamples(target.Folder(), journalName, out.head.contents);
  }
}

// Whether the file judged is to settle the journal it read: its own, or
// one it would act on.
bool IsItsToSettle(const CJournalFacts& facts) {
  return facts.place == JournalPlace::kOwnName || DecideJournal(facts).action != JournalAction::kLeaveAlone;
}

// The one judge of a journal: judges what stands at `path`, found at
// `place`, for the target, by the same rule for an open, a save's start and
// a save's end.
void JudgeJournal(const std::string& path, JournalPlace place, const CRecording& target, JudgeFor use, CJudged& out) {
  out.facts.place = place;
  out.facts.fileWritable = target.WriteError() == 0;
  const std::string journalName = WideUse::CSplitPath(path).GetFileName();
  struct stat info {};
  if (!OpenIfTrusted(path, target, use, out, info)) {
    if (out.state == CJudged::State::kJudged) PlaceUnread(journalName, target, out.facts);
    return;
  }
  // One at another name that another program holds is read all the same:
  // only what it records tells whether it is this file's to settle, and
  // waited for.
  const Hold hold = use == JudgeFor::kSettling ? HoldAtItsName(path, info, place == JournalPlace::kOwnName, out)
                                               : Hold::kUnneeded;
  if (hold == Hold::kLost) return;
  out.state = CJudged::State::kJudged;
  try {
    ReadAndPlace(path, journalName, place, info, target, use, out);
    // One that records no name is the file's to settle where no other
    // file's saves name a journal so: its holder may be writing it.
    const auto namedForIt = [&] {
      return out.head.contents.targetName.empty() && WhoseName(journalName, target) == NamedFor::kTheFile;
    };
    if (hold == Hold::kHeldElsewhere && (IsItsToSettle(out.facts) || namedForIt())) {
      if (HoldAtItsName(path, info, true, out) != Hold::kHeld) {
        // Held all the while, it is told as the file's own journal held is.
        if (out.state == CJudged::State::kJudged && out.facts.finding == JournalFinding::kInUse) {
          out.facts.place = JournalPlace::kOwnName;
        }
      } else if (::fstat(out.fd.Get(), &info) != 0) {
        Unjudged(out, JournalFinding::kUnreadable, errno);
      } else {
        // Its holder may have changed it: read again, now held.
        ReadAndPlace(path, journalName, place, info, target, use, out);
      }
    }
  } catch (...) {
    // Whatever a journal does to the reader, it is not judged, and the open
    // or save goes on without it.
    Unjudged(out, JournalFinding::kUnreadable, EIO);
  }
  if (out.state == CJudged::State::kJudged) PlaceUnread(journalName, target, out.facts);
}

// Judges the journal at `path`, found at `place`, for the target and acts
// on it by DecideJournal. Nothing when another file took its name while it
// was looked at.
std::optional<JournalRecovery> SettleOnce(const std::string& path, JournalPlace place, const CRecording& target,
                                          CJournalNotice& told) {
  told = CJournalNotice{};
  told.target = target.Path();
  told.journal = path;
  CJudged judged;
  JudgeJournal(path, place, target, JudgeFor::kSettling, judged);
  switch (judged.state) {
    case CJudged::State::kNothing: return JournalRecovery::kNone;
    case CJudged::State::kReplaced: return std::nullopt;
    case CJudged::State::kJudged: break;
  }
  const CJournalFacts& facts = judged.facts;
  if (facts.trust == JournalTrust::kUntrusted) told.owner = judged.owner;
  // Held all the while by another program: the file is judged once it lets go.
  if (facts.finding == JournalFinding::kInUse && facts.place == JournalPlace::kOwnName) {
    told.reason = JournalReason::kInUse;
    told.error = judged.error;
    return told.recovery = JournalRecovery::kBusy;
  }
  const CJournalContents& contents = judged.head.contents;
  told.savedAtNs = contents.savedAtNs;
  told.journalOf = contents.targetName;
  return Act(facts, judged.error, path, judged.fd.Get(), contents, target, told);
}

JournalRecovery Settle(const std::string& path, JournalPlace place, const CRecording& target, CJournalNotice& told) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (const std::optional<JournalRecovery> done = SettleOnce(path, place, target, told)) return *done;
  }
  // Replaced again and again while it was looked at: not judged.
  told = CJournalNotice{};
  told.target = target.Path();
  told.journal = path;
  CJournalFacts facts;
  facts.place = place;
  facts.fileWritable = target.WriteError() == 0;
  return ActUnjudged(facts, JournalFinding::kInUse, EWOULDBLOCK, path, target, told);
}

// The journals in the target's folder other than the one at its journal
// name: those at its stand-in journal names (judged as at its own,
// kOwnName), those at other files' journal names (a stand-in name the
// build before gave it among them: also another file's journal name, it is
// the file's own once it proves to record the file's name), and those set
// aside to wait. One look at the folder finds them all.
std::vector<std::pair<std::string, JournalPlace>> FolderJournals(const CRecording& target) {
  const std::string own = JournalNameOf(target.Path());
  std::vector<std::pair<std::string, JournalPlace>> found;
  DIR* dir = ::opendir(target.Folder().c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] != '.') continue;
    const std::string path = WideUse::AddBackslash(target.Folder()) + name;
    if (name != own && IsJournalName(name)) {
      found.emplace_back(path, IsStandInJournalName(name, target.Name()) ? JournalPlace::kOwnName
                                                                         : JournalPlace::kOtherName);
    } else if (IsAsideName(name, "", true)) {
      found.emplace_back(path, JournalPlace::kWaiting);
    }
  }
  ::closedir(dir);
  // In the same order every time, the file's own first.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const bool aOwn = a.second == JournalPlace::kOwnName, bOwn = b.second == JournalPlace::kOwnName;
    return aOwn != bOwn ? aOwn : a.first < b.first;
  });
  return found;
}

JournalRecovery Recover(const std::string& path, CJournalNotice& told) {
  // Judged and restored through one descriptor: the file examined is the
  // file written. One that may only be read is judged, never written.
  int writeError = 0;
  CFd fd(OpenWritableOrReadOnly(path, 0, writeError));
  CRecording target;
  if (!target.Take(path, fd.Get(), writeError, ::geteuid())) return JournalRecovery::kNone;
  // Every journal of the folder that concerns the file is told, the first
  // that was acted on foremost; one left alone that keeps saves of the file
  // from being made goes along untold.
  std::vector<CJournalNotice> found;
  const auto settle = [&](const std::string& journal, JournalPlace place) {
    CJournalNotice one;
    const JournalRecovery result = Settle(journal, place, target, one);
    if (one.Any() || one.saves != JournalSaves::kFree) found.push_back(std::move(one));
    return result;
  };
  // A rollback that did not end leaves a file neither old nor new, and a
  // journal the file is to settle that another program holds (busy) may be
  // about to: nothing more is judged by it.
  const auto ends = [](JournalRecovery result) {
    return result == JournalRecovery::kFailed || result == JournalRecovery::kBusy;
  };
  if (!ends(settle(GetSaveJournalPath(path), JournalPlace::kOwnName))) {
    for (const auto& [journal, place] : FolderJournals(target)) {
      if (ends(settle(journal, place))) break;
    }
  }
  if (found.empty()) {
    told = CJournalNotice{};
    return JournalRecovery::kNone;
  }
  // Foremost: a rollback that did not end, or a journal of the file's own
  // that another program holds, then the first acted on, then the first
  // told.
  const auto rank = [](const CJournalNotice& notice) {
    if (notice.recovery == JournalRecovery::kFailed || notice.recovery == JournalRecovery::kBusy) return 0;
    if (notice.recovery != JournalRecovery::kNone && notice.reason != JournalReason::kUntrusted) return 1;
    return notice.Any() ? 2 : 3;
  };
  const auto first = std::min_element(found.begin(), found.end(), [&rank](const CJournalNotice& a, const CJournalNotice& b) {
    return rank(a) < rank(b);
  });
  told = std::move(*first);
  found.erase(first);
  told.more = std::move(found);
  return told.recovery;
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
    result = Keep(told, JournalReason::kUnreadable, ENOMEM, JournalSaves::kRefuses);
  }
  // A journal gone because the file proved untouched is nothing to tell;
  // one left void at its name is told, as it stays there.
  if (result == JournalRecovery::kDiscarded && told.left == JournalLeft::kGone) told.journal.clear();
  if (notice != nullptr && (result != JournalRecovery::kNone || told.Blocking() != nullptr || !told.Judging().empty())) {
    *notice = told;
  }
  // Partial files are only looked at once no journal stands in the way.
  if (result != JournalRecovery::kBusy && result != JournalRecovery::kFailed) RemoveInterruptedReplacements(target);
  RemoveAbandonedRecordingParts(FolderOf(target));
  // Copies of journals being set aside that were cut short: the journal
  // they copy is still at its name.
  WideUse::RemoveStaleFiles(FolderOf(target), [](const std::string& name) {
    static const std::string kPart = ".part";
    const std::size_t journal = name.find(".vadjournal.");
    return name.size() > kPart.size() && name[0] == '.' && journal != std::string::npos &&
           name.compare(name.size() - kPart.size(), kPart.size(), kPart) == 0;
  }, kFreshPartSeconds);
  return result;
}

std::optional<CJournalNotice> FindJournalTakingSave(const std::string& target, int fd, const CJournalNotice& told) {
  const std::vector<const CJournalNotice*> judging = told.Judging();
  if (judging.empty()) return std::nullopt;
  CRecording written;
  if (!written.Take(target, fd, 0, ::geteuid())) return *judging.front();
  for (const CJournalNotice* one : judging) {
    std::optional<CJudged> seen;
    for (int attempt = 0; attempt < 3; ++attempt) {
      seen.emplace();
      JudgeJournal(one->journal, JournalPlace::kWaiting, written, JudgeFor::kSavedFile, *seen);
      if (seen->state != CJudged::State::kReplaced) break;
    }
    const CJudged& judged = *seen;
    if (judged.state == CJudged::State::kNothing || judged.facts.trust == JournalTrust::kUntrusted) continue;
    // Whatever cannot be read again may be one that takes the file.
    const JournalFinding finding =
        judged.state == CJudged::State::kReplaced ? JournalFinding::kUnreadable : judged.facts.finding;
    if (finding != JournalFinding::kUnreadable && DecideOnSavedFile(finding).action != JournalAction::kRollBack) {
      continue;
    }
    CJournalNotice refusing = *one;
    refusing.more.clear();
    refusing.recovery = JournalRecovery::kKept;
    refusing.saves = JournalSaves::kRefuses;
    // One never read that still cannot be read is told as what it is, with
    // the error of this reading.
    const bool neverRead = one->reason == JournalReason::kUnreadable || one->reason == JournalReason::kInUse;
    if (neverRead && finding == JournalFinding::kUnreadable) {
      refusing.reason = JournalReason::kUnreadable;
      if (judged.error != 0) refusing.error = judged.error;
      return refusing;
    }
    refusing.reason = JournalReason::kOfAnotherFile;
    if (!judged.head.contents.targetName.empty()) refusing.journalOf = judged.head.contents.targetName;
    return refusing;
  }
  return std::nullopt;
}

JournalRecovery RecoverInterruptedSave(const std::string& path, CJournalNotice* notice) {
  // A link the save would not follow names no journal of ours: its own
  // name is opened, never followed. The folder is held once found, and
  // every step reaches the file and its journals through it.
  const WideUse::CSaveName name = ResolveSaveTarget(path);
  if (name.error != 0 || !name.folder) return JournalRecovery::kNone;
  const std::string target = name.HeldPath();
  // Under the target's lock, so that no save of ours is under way: every
  // save holds it from before its partial file exists until it is done.
  // Another open of the file holds it only while it judges its journals.
  CFd fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) return JournalRecovery::kNone;
  if (LockWaiting(fd.Get()) != 0) {
    if (notice != nullptr) {
      *notice = CJournalNotice{};
      notice->recovery = JournalRecovery::kBusy;
      notice->target = name.target;
      notice->error = EWOULDBLOCK;
    }
    return JournalRecovery::kBusy;
  }
  const JournalRecovery recovery = RecoverInterruptedSaveLocked(target, notice);
  if (notice != nullptr) TellAsShown(*name.folder, *notice);
  return recovery;
}

void TellAsShown(const Platform::CHeldFolder& folder, CJournalNotice& notice) {
  notice.target = folder.Show(notice.target);
  notice.journal = folder.Show(notice.journal);
  notice.movedTo = folder.Show(notice.movedTo);
  for (CJournalNotice& other : notice.more) TellAsShown(folder, other);
}

}  // namespace RiffWave
