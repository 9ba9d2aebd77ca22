#include "wavefile/journal/save_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "foundation/file_access.h"
#include "foundation/fnv_hash.h"
#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "platform/file_io.h"
#include "wavefile/journal/journal_layout.h"
#include "wavefile/journal/journal_policy.h"

namespace RiffWave {
namespace {

constexpr char kPartSuffix[] = ".part";
// The old bytes a journal keeps are read this much at a time.
constexpr std::size_t kJournalPieceBytes = 1 << 20;
// The stand-in names a journal tries when its own is taken, each taken one
// a file left there that no save could remove: the first few in order,
// then numbers no one can take ahead of the save.
constexpr int kOrderedStandInNames = 8;
constexpr int kStandInNames = 32;
constexpr int kMostStandInNumber = 999999999;

int StandInNumber(int attempt) {
  if (attempt < kOrderedStandInNames) return attempt + 1;
  static std::mutex lock;
  static std::mt19937 numbers{std::random_device{}()};
  const std::lock_guard<std::mutex> held(lock);
  return std::uniform_int_distribution<int>(kOrderedStandInNames + 1, kMostStandInNumber)(numbers);
}

[[noreturn]] void Fail(int error, const std::string& what) { throw CSaveFailure(error, what); }

// A journal is open to whom its recording is open, so that whoever may
// write the recording may put back a save of another's that was cut short,
// and no one reads or writes it who may not read or write the recording.
// Where the recording's group cannot be given, its ACL names that group;
// where no ACL can be set, it stays the writer's (and the recording
// owner's) alone.
void ShareWithTheRecordingsWriters(int journal, int recording) {
  struct stat info {};
  if (::fstat(recording, &info) != 0) return;
  WideUse::GiveRecordingAccess(journal, WideUse::AccessOf(recording, info), ::geteuid(), 0666);
}

}  // namespace

std::uint64_t GetJournalSpace(std::uint64_t oldLength, std::uint64_t newLength, std::uint64_t sampleBytes) {
  const auto others = [sampleBytes](std::uint64_t length) { return length > sampleBytes ? length - sampleBytes : 0; };
  // The head, the places of the runs (a save writes a few, one a chunk or
  // so) and the tail.
  constexpr std::uint64_t kHeadRoom = 4096;
  return others(oldLength) + others(newLength) + kHeadRoom;
}

CSaveJournal::CSaveJournal(const std::string& target, WideUse::CFileStream& stream,
                           std::vector<WideUse::CByteRun> runs)
    : target_(target), path_(GetSaveJournalPath(target)), folder_(FolderOf(target)), runs_(std::move(runs)) {
  const CFileView file{stream.GetSize(), [&stream](std::int64_t offset, std::size_t count, std::string& out) {
                         out.assign(count, '\0');
                         return (stream.SetPosition(offset) || stream.GetPosition() == offset) &&
                                stream.Read(out) == count;
                       }};
  CJournalContents journal;
  journal.targetName = WideUse::CSplitPath(target).GetFileName();
  journal.identity = stream.GetIdentity();
  journal.oldLength = journal.newLength = file.length;
  const WideUse::CFileVersion version = stream.GetVersion();
  journal.oldModifiedNs = version.size >= 0 ? version.modifiedNs : -1;
  journal.savedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // What proves, later, that a file is this recording.
  if (!FindSamples(file.read, file.length, journal.samples) || journal.samples.End() > file.length) {
    Fail(EINVAL, target + " shows no samples to keep");
  }
  journal.samples.fingerprint = FingerprintSamples(file.read, journal.samples.start, journal.samples.size);
  if (journal.samples.fingerprint == 0) Fail(stream.HasFailed() ? stream.GetErrorNumber() : EIO, "cannot read " + target);

  std::int64_t previousEnd = 0;
  for (const WideUse::CByteRun& run : runs_) {
    if (run.offset < previousEnd || run.bytes.empty()) Fail(EINVAL, "runs out of order for " + target);
    previousEnd = run.End();
    journal.newLength = std::max(journal.newLength, run.End());
    CJournalRun place;
    place.offset = run.offset;
    place.length = static_cast<std::int64_t>(run.bytes.size());
    journal.runs.push_back(place);
  }
  const std::uint64_t length = JournalLength(journal);
  // The samples found above lie inside the file: the rest is its chunks.
  if (length > static_cast<std::uint64_t>(GetJournalLimit(file.length - journal.samples.size))) {
    Fail(EFBIG, "the journal of " + target + " would be longer than the file allows");
  }
  // Written whole under a name of its own, a partial file of the target's
  // that the next open removes once nobody holds it, and given the
  // journal's name only once it is on the device: a save cut short before
  // leaves no journal to judge.
  std::string written;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    written = folder_ + HiddenStem(target) + std::to_string(::getpid()) + std::to_string(attempt) + kPartSuffix;
    fd_ = ::open(written.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) Fail(errno, "cannot create a journal beside " + target);
  struct stat folder {};
  if (::stat(folder_.c_str(), &folder) == 0) {
    folderDevice_ = folder.st_dev;
    folderInode_ = folder.st_ino;
  }
  ShareWithTheRecordingsWriters(fd_, stream.GetDescriptor());
  // Held for as long as this object lives: a journal nobody holds is one
  // whose save ended without finishing. Held before it is written.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::unlink(written.c_str());
    ::close(fd_);
    fd_ = -1;
    Fail(error, "cannot write " + written);
  }
  // The runs first, then the head, which holds the hash of the old bytes
  // read on the way: each is read from the target once, a piece at a time.
  CJournalWriter out(fd_, static_cast<std::int64_t>(HeadLength(journal.targetName.size(), runs_.size())));
  int error = 0;
  std::string piece;
  for (std::size_t i = 0; i < runs_.size() && error == 0; ++i) {
    const CJournalRun& run = journal.runs[i];
    const std::int64_t end = run.offset + BytesBelow(journal.oldLength, run.offset, run.length);
    for (std::int64_t at = run.offset; at < end && error == 0; at += static_cast<std::int64_t>(piece.size())) {
      if (file.read(at, static_cast<std::size_t>(std::min<std::int64_t>(end - at, kJournalPieceBytes)), piece)) {
        out.PutBefore(piece);
      } else {
        error = stream.HasFailed() ? stream.GetErrorNumber() : ENODATA;
      }
    }
    out.PutAfter(runs_[i].bytes);
  }
  out.PutEnd();
  journal.beforeHash = out.GetBeforeHash();
  if (error == 0) error = InjectedFault(JournalStep::kWrite);
  if (error == 0) error = out.Flush();
  if (error == 0) {
    const std::string head = EncodeHead(journal, length);
    error = Platform::PWriteFully(fd_, head.data(), head.size(), 0).error;
  }
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (error == 0) error = RenameWithoutReplacing(written, path_, false);
  // What the open before this save left at the journal's name is no
  // journal that could act on the target (another user's file, one made
  // void that the folder will not let go, or no file at all): the journal
  // takes another name that every open and save of the target finds, and
  // the save stays in place.
  for (int attempt = 0; error == EEXIST && attempt < kStandInNames; ++attempt) {
    const std::string standIn = GetStandInJournalPath(target, StandInNumber(attempt));
    error = RenameWithoutReplacing(written, standIn, false);
    if (error == 0) path_ = standIn;
  }
  if (error != 0) {
    ::unlink(written.c_str());
    ::close(fd_);
    fd_ = -1;
    Fail(error, "cannot write the journal of " + target);
  }
  error = SyncJournalFolder(folder_);
  if (error == 0) return;
  // In place, but perhaps not on the device: what a power cut may bring
  // back must not be a journal of a save that never wrote the file, so it
  // goes, or at least leaves the journal's name.
  const CRemoval removal = VoidAndUnjournal(path_, fd_);
  CSetAside aside;
  // Gone, or void where it stays, it can never act.
  const bool harmless = removal.Left() != JournalLeft::kStays;
  if (!harmless) aside = SetAside(path_, false);
  ::close(fd_);
  fd_ = -1;
  if (harmless) Fail(error, "cannot write the journal of " + target);
  if (aside.movedTo.empty()) throw CJournalStays(removal.error, path_ + " cannot be removed", path_);
  throw CJournalSetAside(error, "cannot write the journal of " + target, path_, aside.movedTo);
}

CSaveJournal::~CSaveJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void CSaveJournal::Apply(WideUse::CFileStream& stream) {
  for (const WideUse::CByteRun& run : runs_) {
    stream.SetPosition(run.offset);
    if (stream.Write(run.bytes) != run.bytes.size()) break;
  }
  // A rollback reads the journal from its file: the runs are not kept.
  std::vector<WideUse::CByteRun>().swap(runs_);
  if (!stream.Flush()) Fail(stream.GetErrorNumber(), "cannot write " + target_);
}

int CSaveJournal::Finish() {
  if (fd_ < 0) return 0;
  // A folder gone from its place (a volume unmounted lazily) shows none of
  // the save's names: what the user would open there is not what was
  // written. The file is put back through its descriptor instead.
  struct stat folder {};
  if (::stat(folder_.c_str(), &folder) != 0 || folder.st_dev != folderDevice_ || folder.st_ino != folderInode_) {
    Fail(ENOENT, "the folder of " + target_ + " is no longer where it was");
  }
  const CRemoval removal = VoidAndUnjournal(path_, fd_);
  // The file holds the save whole: a journal made void acts on nothing,
  // wherever it stays.
  if (removal.Left() == JournalLeft::kStays) Fail(removal.error, "cannot remove " + path_);
  left_ = removal;
  ::close(fd_);
  fd_ = -1;
  return removal.folderError;
}

CPutBack CSaveJournal::RollBack(int fd) {
  CPutBack result;
  if (fd_ < 0) {
    result.holds = TargetHolds::kOld;
    result.left = JournalLeft::kGone;
    return result;
  }
  struct stat info {}, targetInfo {};
  CJournalHead head;
  if (::fstat(fd_, &info) != 0 || ReadHeadFields(fd_, info.st_size, head) != ReadOutcome::kRead ||
      head.kind != HeadKind::kCurrent ||
      ReadJournal(fd_, info.st_size, head) != ReadOutcome::kRead || ::fstat(fd, &targetInfo) != 0) {
    result.error = EIO;
    return result;
  }
  const CJournalContents& journal = head.contents;
  const JournalProof proof = ProveJournal(journal, ViewOfDescriptor(fd, targetInfo.st_size)).proof;
  if (proof == JournalProof::kUnreadable) {
    result.error = EIO;
    return result;
  }
  if (proof != JournalProof::kUntouched && proof != JournalProof::kRollBack) {
    // Another program changed the file meanwhile: none of its bytes is
    // written, and the journal, which no longer fits it, is set aside as
    // any other file at its name would have it.
    result.holds = TargetHolds::kOther;
    CJournalNotice& aside = result.setAside;
    aside.target = target_;
    aside.journal = path_;
    aside.savedAtNs = journal.savedAtNs;
    CJournalFacts facts;
    facts.finding = FindingOfProof(proof, false);
    if (SetAsideAndTell(path_, DecideJournal(facts), aside) == JournalRecovery::kSetAside) {
      result.left = JournalLeft::kGone;
      ::close(fd_);
      fd_ = -1;
    }
    return result;
  }
  const CRestored restored = RestoreAndRemove(fd, journal, path_, fd_);
  result.timeNotPutBack = restored.timeNotPutBack;
  result.error = restored.error != 0 ? restored.error : restored.removalError;
  result.failedStep = restored.failedStep;
  result.holds = restored.holds;
  result.left = restored.left;
  if (restored.left != JournalLeft::kStays) {
    ::close(fd_);
    fd_ = -1;
  }
  return result;
}

}  // namespace RiffWave
