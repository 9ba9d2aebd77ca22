#include "wavefile/save_journal.h"

#include <dirent.h>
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
#include <string_view>
#include <utility>

#include "foundation/fnv_hash.h"
#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "foundation/stale_file.h"
#include "platform/file_io.h"
#include "wavefile/journal_proof.h"

namespace RiffWave {
namespace {

constexpr char kHeadMagic[] = "VADJRNL3";
constexpr char kTailMagic[] = "VADJEND3";
// Every layout begins so; those before this one carry no proof and are
// never applied.
constexpr char kMagicStem[] = "VADJRNL";
constexpr std::size_t kMagicLength = 8;
constexpr char kJournalSuffix[] = ".vadjournal";
constexpr char kPartSuffix[] = ".part";
constexpr char kAsideSuffix[] = ".aside";
// A file name is at most this long: a longer one in a head is no journal.
constexpr std::uint64_t kMaxNameLength = 4096;
// Room for the head's fields, the hashes and the tail.
constexpr std::int64_t kJournalOverhead = 1 << 20;
// The head's fields after the name: device, inode, old and new length, old
// modification time, the save's time, the samples' start, size and
// fingerprint, and the run count.
constexpr std::uint64_t kFieldsAfterName = 10 * 8;
// A journal is written, and the old bytes it keeps are read, this much at a
// time: one of many marks is as long as their chunks twice over, and is
// never held whole in memory.
constexpr std::size_t kJournalPieceBytes = 1 << 20;

[[noreturn]] void Fail(int error, const std::string& what) { throw CSaveFailure(error, what); }

std::mutex journalFaultLock;
std::function<int(JournalStep)> journalFault;

int InjectedFault(JournalStep step) {
  const std::lock_guard<std::mutex> lock(journalFaultLock);
  return journalFault ? journalFault(step) : 0;
}

std::string FolderOf(const std::string& path) {
  const std::string folder = WideUse::CSplitPath(path).GetFolder();
  return folder.empty() ? "./" : folder;
}

std::string HiddenStem(const std::string& target) {
  return "." + WideUse::CSplitPath(target).GetFileName().substr(0, kMaxNameInHiddenFile) + ".";
}

bool ReadAt(int fd, std::string& bytes, std::int64_t offset) {
  const Platform::IoResult got = Platform::PReadFully(fd, bytes.data(), bytes.size(), offset);
  bytes.resize(got.count);
  return !got.Failed();
}

bool WriteWhole(int fd, const std::string& bytes, std::int64_t offset) {
  return !Platform::PWriteFully(fd, bytes.data(), bytes.size(), offset).Failed();
}

// The bytes of a run below the old length: those the file had before.
std::int64_t BeforeLength(std::int64_t offset, std::int64_t length, std::int64_t oldLength) {
  return std::clamp<std::int64_t>(oldLength - offset, 0, length);
}

// The length of a head naming a file of `nameLength` bytes, with `runs` runs.
std::uint64_t HeadLength(std::uint64_t nameLength, std::uint64_t runs) {
  return kMagicLength + 8 + 8 + nameLength + kFieldsAfterName + 16 * runs + 8 + 8;
}

// The length of the whole journal of `journal`'s runs.
std::uint64_t JournalLength(const CJournalContents& journal) {
  std::uint64_t length = HeadLength(journal.targetName.size(), journal.runs.size()) + 8 + kMagicLength;
  for (const CJournalRun& run : journal.runs) {
    length += static_cast<std::uint64_t>(BeforeLength(run.offset, run.length, journal.oldLength) + run.length);
  }
  return length;
}

// The head of `journal`, `length` bytes long in all, with its hash.
std::string EncodeHead(const CJournalContents& journal, std::uint64_t length) {
  std::string head(kHeadMagic, kMagicLength);
  const auto put = [&head](std::uint64_t value) { WideUse::AppendLe(head, value, 8); };
  put(length);
  put(journal.targetName.size());
  head += journal.targetName;
  for (const std::int64_t value :
       {static_cast<std::int64_t>(journal.identity.device), static_cast<std::int64_t>(journal.identity.inode),
        journal.oldLength, journal.newLength, journal.oldModifiedNs, journal.savedAtNs, journal.samples.start,
        journal.samples.size}) {
    put(static_cast<std::uint64_t>(value));
  }
  put(journal.samples.fingerprint);
  put(journal.runs.size());
  for (const CJournalRun& run : journal.runs) {
    put(static_cast<std::uint64_t>(run.offset));
    put(static_cast<std::uint64_t>(run.length));
  }
  put(journal.beforeHash);
  put(WideUse::Fnv1a(head));
  return head;
}

// Writes the runs of a journal front to back, from the end of its head,
// through a buffer of its own, hashing the old bytes and the new ones apart.
class CJournalWriter {
 public:
  CJournalWriter(int fd, std::int64_t start) : fd_(fd), written_(start) { buffer_.reserve(kJournalPieceBytes); }

  void PutBefore(std::string_view bytes) {
    beforeHash_ = WideUse::Fnv1a(bytes, beforeHash_);
    Put(bytes);
  }
  void PutAfter(std::string_view bytes) {
    afterHash_ = WideUse::Fnv1a(bytes, afterHash_);
    Put(bytes);
  }
  // The hash of the new bytes, then the tail.
  void PutEnd() {
    std::string bytes;
    WideUse::AppendLe(bytes, afterHash_, 8);
    Put(bytes);
    Put(std::string_view(kTailMagic, kMagicLength));
  }
  std::uint64_t GetBeforeHash() const { return beforeHash_; }
  // 0, or the errno of the first write that failed.
  int Flush() {
    Write(buffer_);
    buffer_.clear();
    return error_;
  }

 private:
  void Put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kJournalPieceBytes) Flush();
    if (bytes.size() >= kJournalPieceBytes) {
      Write(bytes);
      return;
    }
    buffer_.append(bytes);
  }

  void Write(std::string_view bytes) {
    if (error_ != 0 || bytes.empty()) return;
    error_ = Platform::PWriteFully(fd_, bytes.data(), bytes.size(), written_).error;
    written_ += static_cast<std::int64_t>(bytes.size());
  }

  int fd_;
  std::string buffer_;
  std::int64_t written_;
  std::uint64_t beforeHash_ = WideUse::kFnv1aOffset;
  std::uint64_t afterHash_ = WideUse::kFnv1aOffset;
  int error_ = 0;
};

// Reads little-endian values off the front of a byte string.
class CReader {
 public:
  explicit CReader(const std::string& bytes) : bytes_(bytes) {}
  bool UInt64(std::uint64_t& value) {
    if (bytes_.size() - at_ < 8) return false;
    value = WideUse::GetLe(bytes_, at_, 8);
    at_ += 8;
    return true;
  }
  bool Int64(std::int64_t& value) {
    std::uint64_t raw = 0;
    if (!UInt64(raw)) return false;
    value = static_cast<std::int64_t>(raw);
    return true;
  }
  bool Bytes(std::uint64_t count, std::string& out) {
    if (bytes_.size() - at_ < count) return false;
    out.assign(bytes_, at_, count);
    at_ += count;
    return true;
  }
  std::size_t Offset() const { return at_; }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// What the first bytes of a candidate say it is.
enum class HeadKind {
  kNotJournal,  // anything else, a few bytes that only begin like a journal included
  kOld,         // a journal of a layout without the proof
  kTorn,        // a journal of this layout shorter than it declares, or empty: torn while written
  kCurrent,     // a journal of this layout, as long as it declares
};

struct CJournalHead {
  HeadKind kind = HeadKind::kNotJournal;
  std::uint64_t length = 0;     // as declared
  std::uint64_t runCount = 0;   // as declared
  CJournalContents contents;    // the fields; the runs only once ReadRunTable has read them
};

// Reads the fields of the head of the candidate open on `fd`, `size` bytes
// long, and nothing more; false when a read fails.
bool ReadHeadFields(int fd, std::int64_t size, CJournalHead& head) {
  head.kind = size == 0 ? HeadKind::kTorn : HeadKind::kNotJournal;
  std::string start(kMagicLength + 16, '\0');
  if (size == 0 || !ReadAt(fd, start, 0)) return size == 0;
  if (start.compare(0, kMagicLength - 1, kMagicStem, kMagicLength - 1) != 0) return true;
  if (start.compare(0, kMagicLength, kHeadMagic, kMagicLength) != 0) {
    head.kind = HeadKind::kOld;
    return true;
  }
  CReader in(start);
  std::string magic;
  std::uint64_t nameLength = 0;
  // A journal takes its name only once written whole: one that holds less
  // than its fields was torn by a device that dropped writes it had taken.
  head.kind = HeadKind::kTorn;
  if (!in.Bytes(kMagicLength, magic) || !in.UInt64(head.length) || !in.UInt64(nameLength)) return true;
  if (nameLength > kMaxNameLength) {
    head.kind = HeadKind::kNotJournal;
    return true;
  }
  std::string rest(static_cast<std::size_t>(nameLength + kFieldsAfterName), '\0');
  if (!ReadAt(fd, rest, static_cast<std::int64_t>(in.Offset()))) return false;
  CReader values(rest);
  CJournalContents& contents = head.contents;
  std::int64_t device = 0, inode = 0;
  if (!values.Bytes(nameLength, contents.targetName) || !values.Int64(device) || !values.Int64(inode) ||
      !values.Int64(contents.oldLength) || !values.Int64(contents.newLength) ||
      !values.Int64(contents.oldModifiedNs) || !values.Int64(contents.savedAtNs) ||
      !values.Int64(contents.samples.start) || !values.Int64(contents.samples.size) ||
      !values.UInt64(contents.samples.fingerprint) || !values.UInt64(head.runCount)) {
    return true;
  }
  contents.identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode), true};
  if (contents.oldLength < 0 || contents.newLength < contents.oldLength) {
    head.kind = HeadKind::kNotJournal;
    return true;
  }
  const auto declared = static_cast<std::uint64_t>(size);
  head.kind = declared < head.length ? HeadKind::kTorn : declared == head.length ? HeadKind::kCurrent : HeadKind::kNotJournal;
  return true;
}

enum class ReadOutcome { kRead, kBad, kUnreadable };

// Reads the places of the runs and the hashes that end the head, whose
// fields ReadHeadFields read; kRead only when the head's hash holds and
// the runs are in order inside the file the save makes.
ReadOutcome ReadRunTable(int fd, std::int64_t size, CJournalHead& head) {
  CJournalContents& contents = head.contents;
  const std::uint64_t nameLength = contents.targetName.size();
  // Each run holds a byte at least: more runs than the new length are no journal's.
  if (head.runCount > static_cast<std::uint64_t>(contents.newLength)) return ReadOutcome::kBad;
  const std::uint64_t headLength = HeadLength(nameLength, head.runCount);
  if (headLength > head.length || headLength > static_cast<std::uint64_t>(size)) return ReadOutcome::kBad;
  std::string bytes(static_cast<std::size_t>(headLength), '\0');
  if (!ReadAt(fd, bytes, 0)) return ReadOutcome::kUnreadable;
  if (bytes.size() != headLength ||
      WideUse::GetLe(bytes, static_cast<std::size_t>(headLength - 8), 8) !=
          WideUse::Fnv1a(std::string_view(bytes).substr(0, static_cast<std::size_t>(headLength - 8)))) {
    return ReadOutcome::kBad;
  }
  CReader in(bytes);
  std::string skipped;
  in.Bytes(HeadLength(nameLength, 0) - 16, skipped);
  contents.runs.clear();
  contents.runs.reserve(static_cast<std::size_t>(head.runCount));
  std::int64_t previousEnd = 0;
  for (std::uint64_t i = 0; i < head.runCount; ++i) {
    std::uint64_t offset = 0, length = 0;
    in.UInt64(offset);
    in.UInt64(length);
    const auto newLength = static_cast<std::uint64_t>(contents.newLength);
    if (length == 0 || offset > newLength || length > newLength - offset ||
        static_cast<std::int64_t>(offset) < previousEnd) {
      return ReadOutcome::kBad;
    }
    CJournalRun run;
    run.offset = static_cast<std::int64_t>(offset);
    run.length = static_cast<std::int64_t>(length);
    previousEnd = run.offset + run.length;
    contents.runs.push_back(std::move(run));
  }
  in.UInt64(contents.beforeHash);
  return ReadOutcome::kRead;
}

// Reads the runs' bytes of a journal whose head ReadRunTable read, front to
// back a piece at a time, hashing as it goes: kRead only when every byte is
// there, the journal is as long as its head says, the old bytes give the
// head's hash of them and the new ones the hash before the tail.
ReadOutcome ReadRunBytes(int fd, CJournalHead& head) {
  CJournalContents& contents = head.contents;
  if (JournalLength(contents) != head.length) return ReadOutcome::kBad;
  const std::uint64_t headLength = HeadLength(contents.targetName.size(), contents.runs.size());
  std::uint64_t beforeHash = WideUse::kFnv1aOffset, afterHash = WideUse::kFnv1aOffset;
  auto at = static_cast<std::int64_t>(headLength);
  const auto take = [&](std::int64_t count, std::string& out, std::uint64_t& hash) {
    out.resize(static_cast<std::size_t>(count));
    for (std::int64_t got = 0; got < count;) {
      const auto part = static_cast<std::size_t>(std::min<std::int64_t>(count - got, kJournalPieceBytes));
      const Platform::IoResult read = Platform::PReadFully(fd, out.data() + got, part, at);
      if (read.Failed() || read.count != part) return false;
      hash = WideUse::Fnv1a(std::string_view(out.data() + got, part), hash);
      got += static_cast<std::int64_t>(part);
      at += static_cast<std::int64_t>(part);
    }
    return true;
  };
  for (CJournalRun& run : contents.runs) {
    if (!take(BeforeLength(run.offset, run.length, contents.oldLength), run.before, beforeHash) ||
        !take(run.length, run.after, afterHash)) {
      return ReadOutcome::kUnreadable;
    }
  }
  std::string tail(8 + kMagicLength, '\0');
  if (!ReadAt(fd, tail, at) || tail.size() != 8 + kMagicLength) return ReadOutcome::kUnreadable;
  if (beforeHash != contents.beforeHash || WideUse::GetLe(tail, 0, 8) != afterHash ||
      tail.compare(8, kMagicLength, kTailMagic, kMagicLength) != 0) {
    return ReadOutcome::kBad;
  }
  return ReadOutcome::kRead;
}

// Reads the whole journal open on `fd` whose fields are read.
ReadOutcome ReadJournal(int fd, std::int64_t size, CJournalHead& head) {
  const ReadOutcome table = ReadRunTable(fd, size, head);
  return table == ReadOutcome::kRead ? ReadRunBytes(fd, head) : table;
}

// The bytes of a file of `length` bytes other than its samples: all of it
// when it shows none.
std::int64_t ChunkBytes(const CFileView& file) {
  CSamplesRecord samples;
  if (!FindSamples(file.read, file.length, samples)) return file.length;
  return file.length - std::clamp<std::int64_t>(std::min(samples.End(), file.length) - samples.start, 0, file.length);
}

// Writes the old bytes back where the file does not hold them, cuts the
// file to its old length, puts back its modification time, and commits it.
// 0, or the errno of the first step that failed.
int Restore(int fd, const CJournalContents& journal) {
  int error = InjectedFault(JournalStep::kRestore);
  std::string now;
  for (std::size_t i = 0; i < journal.runs.size() && error == 0; ++i) {
    const CJournalRun& run = journal.runs[i];
    now.resize(run.before.size());
    if (ReadAt(fd, now, run.offset) && now == run.before) continue;
    if (!WriteWhole(fd, run.before, run.offset)) error = errno;
  }
  if (error == 0) error = InjectedFault(JournalStep::kRestoreLength);
  if (error == 0 && ::ftruncate(fd, static_cast<off_t>(journal.oldLength)) != 0) error = errno;
  if (error == 0) error = InjectedFault(JournalStep::kRestoreCommit);
  if (error == 0 && journal.oldModifiedNs >= 0) {
    constexpr std::int64_t kNs = 1000000000;
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(journal.oldModifiedNs / kNs), static_cast<long>(journal.oldModifiedNs % kNs)}};
    if (::futimens(fd, times) != 0) error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  return error;
}

// What the file open on `fd` holds by a journal read whole.
TargetHolds ReadWhatFileHolds(int fd, const CJournalContents& journal) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return TargetHolds::kUnknown;
  const CJournalProofResult result = ProveJournal(journal, ViewOfDescriptor(fd, info.st_size));
  switch (result.proof) {
    case JournalProof::kUntouched: return TargetHolds::kOld;
    case JournalProof::kRollBack: return result.complete ? TargetHolds::kNew : TargetHolds::kPart;
    case JournalProof::kUnreadable: return TargetHolds::kUnknown;
    default: return TargetHolds::kOther;
  }
}

JournalReason ReasonOf(JournalProof proof) {
  switch (proof) {
    case JournalProof::kOtherSamples: return JournalReason::kOtherSamples;
    case JournalProof::kMovesSamples: return JournalReason::kMovesSamples;
    default: return JournalReason::kNotWhatSaveLeft;
  }
}

int SyncJournalFolder(const std::string& folder) {
  if (const int error = InjectedFault(JournalStep::kCommitFolder); error != 0) return error;
  return Platform::SyncFolder(folder);
}

// What removing a journal came to.
struct CRemoval {
  int error = 0;        // errno of the unlink that failed: the journal stays
  int folderError = 0;  // errno of the folder commit that failed once it was gone
};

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

// How putting a file back by its journal ended.
struct CRestored {
  int error = 0;         // errno of the step of putting it back that failed; 0 when none did
  TargetHolds holds = TargetHolds::kUnknown;  // what it reads as after
  int removalError = 0;  // errno of the journal's removal that failed, once it was back
  bool journalStays = true;

  bool IsBack() const { return error == 0 && holds == TargetHolds::kOld; }
};

// Puts the file open on `fd` back by `journal`, reads it again, and removes
// the journal at `path` only once the file reads as the one the save began
// with.
CRestored RestoreAndRemove(int fd, const CJournalContents& journal, const std::string& path) {
  CRestored restored;
  restored.error = Restore(fd, journal);
  restored.holds = ReadWhatFileHolds(fd, journal);
  if (restored.IsBack()) {
    restored.removalError = Unjournal(path).error;
    restored.journalStays = restored.removalError != 0;
  }
  return restored;
}

// Removes a journal we hold locked, and commits its folder.
int RemoveJournal(const std::string& path) {
  const CRemoval removal = Unjournal(path);
  return removal.error != 0 ? removal.error : removal.folderError;
}

// Gives the file at `path` the new name `aside`, never over a file of that
// name: 0, or the errno (EEXIST when the name is taken). Where the system
// cannot rename without replacing (exFAT or NTFS through FUSE, NFS), a hard
// link and an unlink do it, and where there are no links either, a copy
// made exclusively under the new name (`copy`), or a rename once the name
// shows no file, for a caller that holds the folder's only writer.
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
  if (!copy) {
    struct stat info {};
    if (::lstat(aside.c_str(), &info) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
  }
  std::string bytes;
  if (const int error = Platform::ReadWholeFile(path, bytes); error != 0) return error;
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = Platform::WriteFully(fd, bytes) && ::fsync(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::unlink(path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(aside.c_str());
  return error;
}

// Moves the journal at `path` to a name of its own that no search for
// journals finds; the new name, or nothing when it cannot be moved.
std::optional<std::string> MoveAside(const std::string& path) {
  if (InjectedFault(JournalStep::kSetAside) != 0) return std::nullopt;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string aside = path + kAsideSuffix + (attempt == 0 ? std::string() : "-" + std::to_string(attempt));
    const int error = RenameWithoutReplacing(path, aside, true);
    if (error == 0) {
      Platform::SyncFolder(FolderOf(path));
      return aside;
    }
    if (error != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// What a journal found for a file comes to.
struct CVerdict {
  enum class Action { kNotOurs, kRemove, kRollBack, kSetAside, kUnreadable };
  Action action = Action::kSetAside;
  JournalReason reason = JournalReason::kNone;
  CJournalHead head;
};

// Judges the journal open on `fd` for the file at `target`, open on
// `targetFd`, by what the file proves (JournalProof). `byIdentity`: found
// under another name, so it is the target's only when it records the
// target's identity.
CVerdict Judge(int fd, const std::string& target, int targetFd, bool byIdentity) {
  using Action = CVerdict::Action;
  CVerdict verdict;
  const auto setAside = [&verdict](JournalReason reason) {
    verdict.action = Action::kSetAside;
    verdict.reason = reason;
    return verdict;
  };
  const auto unreadable = [&verdict] {
    verdict.action = Action::kUnreadable;
    return verdict;
  };
  struct stat targetInfo {}, info {};
  CJournalHead& head = verdict.head;
  if (::fstat(targetFd, &targetInfo) != 0 || ::fstat(fd, &info) != 0 || !ReadHeadFields(fd, info.st_size, head)) {
    return unreadable();
  }
  const CJournalContents& contents = head.contents;
  const bool named = contents.identity.valid;
  if ((byIdentity && !(named && contents.identity.Matches(targetInfo))) ||
      // A longer name cut to the same stem: that file's journal, not ours.
      (!byIdentity && named && contents.targetName != WideUse::CSplitPath(target).GetFileName())) {
    verdict.action = Action::kNotOurs;
    return verdict;
  }
  const CFileView file = ViewOfDescriptor(targetFd, targetInfo.st_size);
  // Never read further than a journal of this file can be long.
  const auto limit = static_cast<std::uint64_t>(GetJournalLimit(ChunkBytes(file)));
  switch (head.kind) {
    case HeadKind::kNotJournal: return setAside(JournalReason::kNotJournal);
    case HeadKind::kOld: return setAside(JournalReason::kOldLayout);
    case HeadKind::kTorn: {
      // Its save never wrote the file, unless a device acknowledged writes
      // it never made: removed only when the file is provably the one the
      // save began with.
      if (!named || HeadLength(contents.targetName.size(), head.runCount) > limit) {
        return setAside(JournalReason::kTorn);
      }
      const ReadOutcome table = ReadRunTable(fd, info.st_size, head);
      if (table == ReadOutcome::kUnreadable) return unreadable();
      if (table == ReadOutcome::kBad) return setAside(JournalReason::kTorn);
      switch (ProveUntouchedByHead(contents, file)) {
        case JournalProof::kUntouched: verdict.action = Action::kRemove; return verdict;
        case JournalProof::kUnreadable: return unreadable();
        default: return setAside(JournalReason::kTorn);
      }
    }
    case HeadKind::kCurrent: break;
  }
  if (head.length > limit) return setAside(JournalReason::kNotJournal);
  switch (ReadJournal(fd, info.st_size, head)) {
    case ReadOutcome::kRead: break;
    case ReadOutcome::kBad: return setAside(JournalReason::kNotJournal);
    case ReadOutcome::kUnreadable: return unreadable();
  }
  switch (const JournalProof proof = ProveJournal(contents, file).proof) {
    case JournalProof::kUntouched: verdict.action = Action::kRemove; return verdict;
    case JournalProof::kRollBack: verdict.action = Action::kRollBack; return verdict;
    case JournalProof::kUnreadable: return unreadable();
    default: return setAside(ReasonOf(proof));
  }
}

// Acts on the journal at `path` for the file at `target`. One found under
// another name (`byIdentity`: the name a hard link or a moved file had when
// it was saved, or one set aside, `setAside`) is the target's only when it
// records the target's identity; any other is left to its own file. One set
// aside already that the target does not prove stays as it is.
JournalRecovery SettleJournal(const std::string& path, const std::string& target, bool byIdentity,
                              CJournalNotice* notice, bool setAside = false) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A symlink there is none of ours: every journal is made with O_NOFOLLOW.
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? JournalRecovery::kNone : JournalRecovery::kFailed;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return JournalRecovery::kFailed;
  }
  // Nor is a folder or anything else but a file: it holds nothing to roll
  // back, and only keeps a save from journaling in place.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return JournalRecovery::kNone;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return byIdentity ? JournalRecovery::kNone : JournalRecovery::kBusy;
  }
  // Judged and restored through one descriptor: the file examined is the
  // file written. One that may only be read can still be judged.
  int targetFd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (targetFd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    targetFd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (targetFd < 0) {
    const bool gone = errno == ENOENT;
    ::close(fd);
    return gone ? JournalRecovery::kNone : JournalRecovery::kFailed;
  }
  CVerdict verdict = Judge(fd, target, targetFd, byIdentity);
  if (setAside && verdict.action == CVerdict::Action::kSetAside) verdict.action = CVerdict::Action::kNotOurs;
  const CJournalContents& contents = verdict.head.contents;
  CJournalNotice told;
  told.target = target;
  told.journal = path;
  told.savedAtNs = contents.savedAtNs;
  // A journal that is not used and cannot be moved or removed stays where
  // it is: the target is left as it is, and the caller told what was found.
  const auto kept = [&told](JournalReason reason) {
    told.reason = reason;
    return JournalRecovery::kKept;
  };
  using Action = CVerdict::Action;
  switch (verdict.action) {
    case Action::kNotOurs: told.recovery = JournalRecovery::kNone; break;
    case Action::kUnreadable: told.recovery = JournalRecovery::kFailed; break;
    case Action::kRemove:
      // The old file, maybe put back by a rollback that was cut short
      // before its sync: on the device before its journal goes.
      told.recovery = ::fsync(targetFd) == 0 && RemoveJournal(path) == 0 ? JournalRecovery::kDiscarded
                                                                          : kept(JournalReason::kNotRemoved);
      break;
    case Action::kRollBack: {
      const CRestored restored = RestoreAndRemove(targetFd, contents, path);
      told.holds = restored.holds;
      told.journalStays = restored.journalStays;
      told.recovery = restored.IsBack() ? JournalRecovery::kRolledBack : JournalRecovery::kFailed;
      break;
    }
    case Action::kSetAside:
      if (const std::optional<std::string> aside = MoveAside(path)) {
        told.recovery = JournalRecovery::kSetAside;
        told.reason = verdict.reason;
        told.movedTo = *aside;
      } else {
        told.recovery = kept(verdict.reason);
      }
      break;
  }
  ::close(targetFd);
  ::close(fd);
  if (told.recovery == JournalRecovery::kNone || told.recovery == JournalRecovery::kDiscarded) told.journal.clear();
  if (notice != nullptr && told.recovery != JournalRecovery::kNone) *notice = told;
  return told.recovery;
}

JournalRecovery RecoverJournal(const std::string& target, CJournalNotice* notice) {
  return SettleJournal(GetSaveJournalPath(target), target, false, notice);
}

// The journals of the other names of `target` in its folder, and those set
// aside there: a save cut short under one name is rolled back when the file
// is opened under another (moved, or a second hard link), also when its
// journal was set aside because another file took the name meanwhile.
JournalRecovery RecoverJournalOfOtherName(const std::string& target, CJournalNotice* notice) {
  const std::string folder = FolderOf(target);
  const std::string own = WideUse::CSplitPath(GetSaveJournalPath(target)).GetFileName();
  const std::string asideMark = std::string(kJournalSuffix) + kAsideSuffix;
  std::vector<std::pair<std::string, bool>> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    const std::size_t suffix = std::strlen(kJournalSuffix);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() <= suffix + 1 || name[0] != '.' || name == own) continue;
      if (name.compare(name.size() - suffix, suffix, kJournalSuffix) == 0) {
        names.emplace_back(name, false);
      } else if (const std::size_t at = name.rfind(asideMark); at != std::string::npos) {
        // ".aside", or ".aside-<number>" when that was taken.
        const std::string rest = name.substr(at + asideMark.size());
        if (rest.empty() || (rest.size() > 1 && rest[0] == '-' &&
                             std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
          names.emplace_back(name, true);
        }
      }
    }
    ::closedir(dir);
  }
  // Journals under their own names first.
  std::stable_partition(names.begin(), names.end(), [](const auto& name) { return !name.second; });
  for (const auto& [name, setAside] : names) {
    const JournalRecovery result =
        SettleJournal(WideUse::AddBackslash(folder) + name, target, true, notice, setAside);
    if (result != JournalRecovery::kNone) return result;
  }
  return JournalRecovery::kNone;
}

}  // namespace

std::string ResolveSaveTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  return WideUse::GetRealPath(path);
}

std::string GetSaveJournalPath(const std::string& target) {
  return WideUse::CSplitPath(target).GetFolder() + HiddenStem(target) + (kJournalSuffix + 1);
}

bool IsPartialSaveName(const std::string& name, const std::string& targetName) {
  const std::string stem = HiddenStem(targetName);
  const std::size_t suffix = std::strlen(kPartSuffix);
  if (name.size() <= stem.size() + suffix || name.compare(0, stem.size(), stem) != 0 ||
      name.compare(name.size() - suffix, suffix, kPartSuffix) != 0) {
    return false;
  }
  std::string number = name.substr(stem.size(), name.size() - stem.size() - suffix);
  if (!number.empty() && number[0] == '-') number.erase(0, 1);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int RemoveInterruptedReplacements(const std::string& path) {
  const std::string targetName = WideUse::CSplitPath(path).GetFileName();
  return WideUse::RemoveStaleFiles(FolderOf(path),
                                   [&targetName](const std::string& name) { return IsPartialSaveName(name, targetName); });
}

int RemoveAbandonedRecordingParts(const std::string& folder) {
  return WideUse::RemoveStaleFiles(
      folder.empty() ? "./" : folder,
      [](const std::string& name) {
        if (name.empty() || name[0] != '.') return false;
        // ".<name>.wav." then the number and ".part": the stem is that of
        // the name the part would take.
        const std::size_t stem = WideUse::MakeLowerString(name).rfind(".wav.");
        return stem != std::string::npos &&
               IsPartialSaveName(name, name.substr(1, stem + std::strlen(".wav") - 1));
      },
      kFreshPartSeconds);
}

std::int64_t GetJournalLimit(std::int64_t chunkBytes) { return 4 * std::max<std::int64_t>(chunkBytes, 0) + kJournalOverhead; }

std::uint64_t GetJournalSpace(std::uint64_t oldLength, std::uint64_t newLength, std::uint64_t sampleBytes) {
  const auto others = [sampleBytes](std::uint64_t length) { return length > sampleBytes ? length - sampleBytes : 0; };
  // The head, the places of the runs (a save writes a few, one a chunk or
  // so) and the tail.
  constexpr std::uint64_t kHeadRoom = 4096;
  return others(oldLength) + others(newLength) + kHeadRoom;
}

void SetJournalFault(std::function<int(JournalStep)> fault) {
  const std::lock_guard<std::mutex> lock(journalFaultLock);
  journalFault = std::move(fault);
}

JournalRecovery RecoverInterruptedSaveLocked(const std::string& target, CJournalNotice* notice) {
  JournalRecovery result = RecoverJournal(target, notice);
  if (result == JournalRecovery::kNone) result = RecoverJournalOfOtherName(target, notice);
  // Partial files are only looked at once no journal stands in the way.
  if (result != JournalRecovery::kBusy && result != JournalRecovery::kFailed) RemoveInterruptedReplacements(target);
  RemoveAbandonedRecordingParts(FolderOf(target));
  return result;
}

JournalRecovery RecoverInterruptedSave(const std::string& path, CJournalNotice* notice) {
  const std::string target = ResolveSaveTarget(path);
  // Under the target's lock, so that no save of ours is under way: every
  // save holds it from before its partial file exists until it is done.
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return JournalRecovery::kNone;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return JournalRecovery::kBusy;
  }
  const JournalRecovery result = RecoverInterruptedSaveLocked(target, notice);
  ::close(fd);
  return result;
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
    const std::int64_t end = run.offset + BeforeLength(run.offset, run.length, journal.oldLength);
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
  const int removal = Unjournal(path_).error;
  std::optional<std::string> aside;
  if (removal != 0) aside = MoveAside(path_);
  ::close(fd_);
  fd_ = -1;
  if (removal == 0) Fail(error, "cannot write the journal of " + target);
  if (!aside) throw CJournalStays(removal, path_ + " cannot be removed");
  throw CJournalSetAside(error, "cannot write the journal of " + target, *aside);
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
  const CRemoval removal = Unjournal(path_);
  if (removal.error != 0) Fail(removal.error, "cannot remove " + path_);
  ::close(fd_);
  fd_ = -1;
  return removal.folderError;
}

CPutBack CSaveJournal::RollBack(int fd) {
  CPutBack result;
  if (fd_ < 0) {
    result.holds = TargetHolds::kOld;
    result.journalStays = false;
    return result;
  }
  struct stat info {}, targetInfo {};
  CJournalHead head;
  if (::fstat(fd_, &info) != 0 || !ReadHeadFields(fd_, info.st_size, head) || head.kind != HeadKind::kCurrent ||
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
    // written, and the journal, which no longer fits it, is set aside.
    result.holds = TargetHolds::kOther;
    CJournalNotice& aside = result.setAside;
    aside.target = target_;
    aside.journal = path_;
    aside.reason = ReasonOf(proof);
    aside.savedAtNs = journal.savedAtNs;
    aside.recovery = JournalRecovery::kKept;
    if (const std::optional<std::string> movedTo = MoveAside(path_)) {
      aside.recovery = JournalRecovery::kSetAside;
      aside.movedTo = *movedTo;
      result.journalStays = false;
      ::close(fd_);
      fd_ = -1;
    }
    return result;
  }
  const CRestored restored = RestoreAndRemove(fd, journal, path_);
  result.error = restored.error != 0 ? restored.error : restored.removalError;
  result.holds = restored.holds;
  result.journalStays = restored.journalStays;
  if (!restored.journalStays) {
    ::close(fd_);
    fd_ = -1;
  }
  return result;
}

}  // namespace RiffWave
