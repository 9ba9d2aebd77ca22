#include "wavefile/save_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "wavefile/save_failure.h"

namespace RiffWave {
namespace {

constexpr char kHeadMagic[] = "VADJRNL2";
constexpr char kTailMagic[] = "VADJEND2";
// The layout before journals carried their proof: never applied.
constexpr char kOldHeadMagic[] = "VADJRNL1";
constexpr char kOldTailMagic[] = "VADJEND1";
constexpr std::size_t kMagicLength = 8;
constexpr char kJournalSuffix[] = ".vadjournal";
constexpr char kPartSuffix[] = ".part";
constexpr char kAsideSuffix[] = ".aside";
// A file name is at most this long: a longer one in a header is no journal.
constexpr std::uint64_t kMaxNameLength = 4096;
// Room for the header, the hash and the runs' offsets and lengths.
constexpr std::int64_t kJournalOverhead = 1 << 20;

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

// One run of a journal: where it lies, the bytes the file held below its
// old length, and the bytes the save writes.
struct CJournalRun {
  std::int64_t offset = 0;
  std::string before;
  std::string after;
};

struct CJournalContents {
  std::string targetName;
  WideUse::CFileIdentity identity;
  std::int64_t oldLength = 0;
  std::int64_t newLength = 0;
  std::vector<CJournalRun> runs;
};

// The bytes of a run below the old length: those the file had before.
std::uint64_t BeforeLength(std::int64_t offset, std::uint64_t length, std::int64_t oldLength) {
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(oldLength - offset, 0, static_cast<std::int64_t>(length)));
}

// A journal is written, and the old bytes it keeps are read, this much at a
// time: one of many marks is as long as their chunks twice over, and is
// never held whole in memory.
constexpr std::size_t kJournalPieceBytes = 1 << 20;

// Writes a journal front to back through a buffer of its own, hashing as it
// goes.
class CJournalWriter {
 public:
  explicit CJournalWriter(int fd) : fd_(fd) { buffer_.reserve(kJournalPieceBytes); }

  void Put(std::string_view bytes) {
    hash_ = WideUse::Fnv1a(bytes, hash_);
    PutUnhashed(bytes);
  }
  void PutUInt64(std::uint64_t value) {
    std::string bytes;
    WideUse::AppendLe(bytes, value, 8);
    Put(bytes);
  }
  // The hash of everything put so far, then the tail.
  void PutEnd() {
    std::string bytes;
    WideUse::AppendLe(bytes, hash_, 8);
    PutUnhashed(bytes);
    PutUnhashed(std::string_view(kTailMagic, kMagicLength));
  }
  // 0, or the errno of the first write that failed.
  int Flush() {
    Write(buffer_);
    buffer_.clear();
    return error_;
  }

 private:
  void PutUnhashed(std::string_view bytes) {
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
  std::int64_t written_ = 0;
  std::uint64_t hash_ = WideUse::kFnv1aOffset;
  int error_ = 0;
};

// What the first bytes of a candidate say it is.
enum class HeaderKind {
  kTorn,        // a journal being written when a crash came: empty, or shorter than its header declares
  kNotJournal,  // anything else, a few bytes that only begin like a journal included
  kOld,         // a whole journal of the layout without the proof
  kCurrent,     // a journal of this layout, whole as far as the header tells
};

struct CJournalHeader {
  HeaderKind kind = HeaderKind::kNotJournal;
  // As declared (this layout only).
  std::uint64_t length = 0;
  std::int64_t oldLength = 0;
  std::int64_t newLength = 0;
  std::string targetName;
  WideUse::CFileIdentity identity;
};

bool ReadAt(int fd, std::string& bytes, std::int64_t offset) {
  const Platform::IoResult got = Platform::PReadFully(fd, bytes.data(), bytes.size(), offset);
  bytes.resize(got.count);
  return !got.Failed();
}

// Reads the header of the candidate open on `fd`, `size` bytes long, and
// nothing more; false when a read fails. A journal is written from its
// first byte to the end of its runs in one stream, so a crash leaves it
// empty or with at least its whole header: a file that holds less than a
// header is no journal, whatever its first bytes.
bool ReadHeader(int fd, std::int64_t size, CJournalHeader& header) {
  header.kind = size == 0 ? HeaderKind::kTorn : HeaderKind::kNotJournal;
  std::string head(kMagicLength + 16, '\0');
  if (size == 0 || !ReadAt(fd, head, 0)) return size == 0;
  const bool current = head.compare(0, kMagicLength, kHeadMagic, kMagicLength) == 0;
  const bool old = head.compare(0, kMagicLength, kOldHeadMagic, kMagicLength) == 0;
  if (!current && !old) return true;
  // Both layouts begin with the magic; the current one then declares its
  // length, and both the name's length.
  CReader in(head);
  std::string magic;
  std::uint64_t declared = 0, nameLength = 0;
  if (!in.Bytes(kMagicLength, magic) || (current && !in.UInt64(declared)) || !in.UInt64(nameLength) ||
      nameLength > kMaxNameLength) {
    return true;
  }
  // The name, device and inode; then in this layout the old and new
  // lengths and the run count.
  const std::uint64_t fields = current ? 40 : 16;
  std::string rest(static_cast<std::size_t>(nameLength + fields), '\0');
  if (!ReadAt(fd, rest, static_cast<std::int64_t>(in.Offset()))) return false;
  CReader values(rest);
  std::uint64_t device = 0, inode = 0, oldLength = 0, newLength = 0;
  if (!values.Bytes(nameLength, header.targetName) || !values.UInt64(device) || !values.UInt64(inode) ||
      (current && (!values.UInt64(oldLength) || !values.UInt64(newLength)))) {
    return true;
  }
  header.identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode), true};
  if (current) {
    if (rest.size() < fields + nameLength) return true;
    header.kind = HeaderKind::kCurrent;
    header.length = declared;
    header.oldLength = static_cast<std::int64_t>(std::min<std::uint64_t>(oldLength, INT64_MAX));
    header.newLength = static_cast<std::int64_t>(std::min<std::uint64_t>(newLength, INT64_MAX));
    return true;
  }
  // The old layout declares no length: whole when its tail is there.
  std::string tail(kMagicLength, '\0');
  if (size < static_cast<std::int64_t>(kMagicLength) || !ReadAt(fd, tail, size - static_cast<std::int64_t>(kMagicLength))) {
    header.kind = HeaderKind::kTorn;
    return true;
  }
  header.kind = tail == std::string(kOldTailMagic, kMagicLength) ? HeaderKind::kOld : HeaderKind::kTorn;
  return true;
}

// Reads a journal of the current layout front to back a piece at a time,
// hashing as it goes, never past the length its header declares: what it
// holds at once is the runs it hands out and one piece.
class CJournalReader {
 public:
  CJournalReader(int fd, std::uint64_t length)
      : fd_(fd), bodyEnd_(length >= 2 * kMagicLength + 8 ? length - kMagicLength - 8 : 0), length_(length) {}

  bool UInt64(std::uint64_t& value) {
    std::string bytes;
    if (!Bytes(8, bytes)) return false;
    value = WideUse::GetLe(bytes, 0, 8);
    return true;
  }
  // `count` bytes of the body; false past its end or when a read fails.
  bool Bytes(std::uint64_t count, std::string& out) {
    if (count > bodyEnd_ - at_) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(count));
    while (out.size() < count) {
      if (piece_.size() == pieceAt_ && !Fill()) return false;
      const std::size_t take = std::min<std::size_t>(piece_.size() - pieceAt_, count - out.size());
      out.append(piece_, pieceAt_, take);
      pieceAt_ += take;
    }
    at_ += count;
    return true;
  }
  // Whether the whole body was read and the hash and tail after it hold.
  bool EndsWell() {
    if (at_ != bodyEnd_ || bodyEnd_ == 0) return false;
    std::string tail(kMagicLength + 8, '\0');
    if (!ReadAt(fd_, tail, static_cast<std::int64_t>(bodyEnd_))) {
      failed_ = true;
      return false;
    }
    return tail.size() == kMagicLength + 8 && WideUse::GetLe(tail, 0, 8) == hash_ &&
           tail.compare(8, kMagicLength, kTailMagic, kMagicLength) == 0 && length_ == bodyEnd_ + tail.size();
  }
  // A read failed: the journal could not be judged.
  bool Failed() const { return failed_; }

 private:
  bool Fill() {
    piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bodyEnd_ - pieceEnd_, kJournalPieceBytes)));
    if (!ReadAt(fd_, piece_, static_cast<std::int64_t>(pieceEnd_))) failed_ = true;
    pieceAt_ = 0;
    pieceEnd_ += piece_.size();
    if (piece_.empty()) return false;
    hash_ = WideUse::Fnv1a(piece_, hash_);
    return true;
  }

  int fd_;
  std::uint64_t bodyEnd_;
  std::uint64_t length_;
  std::uint64_t at_ = 0;        // the body bytes handed out
  std::uint64_t pieceEnd_ = 0;  // the body bytes read
  std::string piece_;
  std::size_t pieceAt_ = 0;
  std::uint64_t hash_ = WideUse::kFnv1aOffset;
  bool failed_ = false;
};

enum class ReadOutcome { kRead, kBad, kUnreadable };

// Reads the journal of the current layout open on `fd`, `length` bytes
// long: kRead only when every byte is there and the hash holds.
ReadOutcome ReadJournal(int fd, std::uint64_t length, CJournalContents& contents) {
  CJournalReader in(fd, length);
  const auto bad = [&in] { return in.Failed() ? ReadOutcome::kUnreadable : ReadOutcome::kBad; };
  std::string magic;
  std::uint64_t total = 0, nameLength = 0, device = 0, inode = 0, oldLength = 0, newLength = 0, count = 0;
  if (!in.Bytes(kMagicLength, magic) || magic.compare(0, kMagicLength, kHeadMagic, kMagicLength) != 0 ||
      !in.UInt64(total) || total != length || !in.UInt64(nameLength) || nameLength > kMaxNameLength ||
      !in.Bytes(nameLength, contents.targetName) || !in.UInt64(device) || !in.UInt64(inode) ||
      !in.UInt64(oldLength) || !in.UInt64(newLength) || !in.UInt64(count)) {
    return bad();
  }
  contents.identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode), true};
  if (oldLength > INT64_MAX || newLength > INT64_MAX || newLength < oldLength) return ReadOutcome::kBad;
  contents.oldLength = static_cast<std::int64_t>(oldLength);
  contents.newLength = static_cast<std::int64_t>(newLength);
  contents.runs.clear();
  std::int64_t previousEnd = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t offset = 0, runLength = 0;
    CJournalRun run;
    if (!in.UInt64(offset) || !in.UInt64(runLength)) return bad();
    if (offset > newLength || runLength > newLength - offset ||
        static_cast<std::int64_t>(offset) < previousEnd) {
      return ReadOutcome::kBad;
    }
    run.offset = static_cast<std::int64_t>(offset);
    if (!in.Bytes(BeforeLength(run.offset, runLength, contents.oldLength), run.before) ||
        !in.Bytes(runLength, run.after)) {
      return bad();
    }
    previousEnd = run.offset + static_cast<std::int64_t>(runLength);
    contents.runs.push_back(std::move(run));
  }
  if (!in.EndsWell()) return bad();
  return ReadOutcome::kRead;
}

bool WriteWhole(int fd, const std::string& bytes, std::int64_t offset) {
  return !Platform::PWriteFully(fd, bytes.data(), bytes.size(), offset).Failed();
}

// Reads `count` bytes at `offset` of some view of a file into `out`;
// false when they are not all there.
using ReadView = std::function<bool(std::int64_t offset, std::size_t count, std::string& out)>;

// The body of a file's `data` chunk: where it begins and where its header
// says it ends.
struct CSamples {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// No chunk list this long comes before the samples in a file a save of
// ours touched: the walk stops rather than read a file of tiny chunks.
constexpr int kMaxChunksBeforeSamples = 1 << 16;

// Finds the samples of the RIFF WAVE file `read` shows, `length` bytes
// long, by walking its chunk headers; nothing when it has none.
std::optional<CSamples> FindSamples(const ReadView& read, std::int64_t length) {
  std::string bytes;
  if (length < 12 || !read(0, 12, bytes) || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return std::nullopt;
  }
  std::int64_t at = 12;
  for (int chunk = 0; chunk < kMaxChunksBeforeSamples && at <= length - 8; ++chunk) {
    if (!read(at, 8, bytes)) return std::nullopt;
    const auto size = static_cast<std::int64_t>(WideUse::GetLe(bytes, 4, 4));
    if (bytes.compare(0, 4, "data") == 0) return CSamples{at + 8, at + 8 + size};
    at += 8 + size + size % 2;
  }
  return std::nullopt;
}

ReadView ViewOfFile(int fd) {
  return [fd](std::int64_t offset, std::size_t count, std::string& out) {
    out.assign(count, '\0');
    return ReadAt(fd, out, offset) && out.size() == count;
  };
}

// The bytes of a file of `length` bytes other than its samples: all of it
// when it shows none.
std::int64_t ChunkBytes(const ReadView& read, std::int64_t length) {
  const std::optional<CSamples> samples = FindSamples(read, length);
  if (!samples) return length;
  return length - std::clamp<std::int64_t>(std::min(samples->end, length) - samples->start, 0, length);
}

// What the file open on `fd` is to a journal.
enum class FileState {
  kUntouched,  // the old file: no byte of the save reached it, or a rollback ended
  kPartly,     // what a save or a rollback cut short at some moment leaves
  kOther,      // a file the save did not write
};

struct CExamination {
  FileState state = FileState::kOther;
  // Bytes the save changes (the old and the new differ, or beyond the old
  // end the new is not a zero) that the file shows as one of the two: what
  // tells this file from another that shares the rest of the runs' bytes.
  std::int64_t telling = 0;
};

// Judges the file open on `fd`, `length` bytes long, by a journal: what a
// save cut short, or its rollback cut short, leaves is the old length or
// more, no more than the new, nothing beyond the old end but what the runs
// cover, and in every run each byte the old one or the new one (beyond the
// old end, the new one or a zero). Its rollback must keep every sample the
// file holds, and change none: the journal of a save of ours never reaches
// into the samples.
CExamination Examine(int fd, std::int64_t length, const CJournalContents& contents) {
  CExamination other;
  if (length < contents.oldLength || length > contents.newLength) return other;
  std::int64_t covered = contents.oldLength;
  for (const CJournalRun& run : contents.runs) {
    if (run.offset <= covered) covered = std::max(covered, run.offset + static_cast<std::int64_t>(run.after.size()));
  }
  if (covered < length) return other;
  CExamination result;
  bool untouched = length == contents.oldLength;
  std::string now;
  for (const CJournalRun& run : contents.runs) {
    if (run.offset >= length) break;
    const std::size_t inFile = std::min<std::size_t>(run.after.size(), static_cast<std::size_t>(length - run.offset));
    now.resize(inFile);
    if (!ReadAt(fd, now, run.offset) || now.size() != inFile) return other;
    for (std::size_t i = 0; i < now.size(); ++i) {
      // Beyond the old end the file had nothing; a block not yet written
      // there reads as zeros.
      const char before = i < run.before.size() ? run.before[i] : '\0';
      if (now[i] != before && now[i] != run.after[i]) return other;
      untouched = untouched && now[i] == before;
      result.telling += before != run.after[i];
    }
  }
  // The file the rollback leaves: this one with the old bytes put back,
  // cut to the old length.
  const ReadView current = ViewOfFile(fd);
  const ReadView rolledBack = [&](std::int64_t offset, std::size_t count, std::string& out) {
    if (!current(offset, count, out)) return false;
    for (const CJournalRun& run : contents.runs) {
      const std::int64_t from = std::max(offset, run.offset);
      const std::int64_t to = std::min(offset + static_cast<std::int64_t>(count),
                                       run.offset + static_cast<std::int64_t>(run.before.size()));
      if (from < to) {
        out.replace(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from), run.before,
                    static_cast<std::size_t>(from - run.offset), static_cast<std::size_t>(to - from));
      }
    }
    return true;
  };
  const std::optional<CSamples> kept = FindSamples(rolledBack, contents.oldLength);
  if (!kept || kept->end > contents.oldLength) return other;
  for (const CJournalRun& run : contents.runs) {
    if (run.offset < kept->end && run.offset + static_cast<std::int64_t>(run.after.size()) > kept->start) return other;
  }
  // The samples as the file declares them now, wherever a torn header
  // before them leaves them to be found.
  if (const std::optional<CSamples> held = FindSamples(current, length);
      held && std::min(held->end, length) > contents.oldLength) {
    return other;
  }
  result.state = untouched ? FileState::kUntouched : FileState::kPartly;
  return result;
}

// Writes the old bytes back and cuts the file to its old length, then
// commits it: the target is the old file, whatever part of the save had
// reached it. 0, or the errno of the failure.
// `modifiedNs`, when not negative, becomes the target's modification time
// again, so that a rolled-back file is, to its readers, the old one.
int Restore(int fd, const CJournalContents& contents, std::int64_t modifiedNs = -1) {
  int error = InjectedFault(JournalStep::kRestore);
  std::string now;
  for (std::size_t i = 0; i < contents.runs.size() && error == 0; ++i) {
    const CJournalRun& run = contents.runs[i];
    // Only what the save changed is written back: a save stopped by a limit
    // on the file's size never reached the bytes beyond it, and a writer
    // under that limit could not write them either.
    now.resize(run.before.size());
    if (ReadAt(fd, now, run.offset) && now == run.before) continue;
    if (!WriteWhole(fd, run.before, run.offset)) error = errno;
  }
  if (error == 0 && ::ftruncate(fd, static_cast<off_t>(contents.oldLength)) != 0) error = errno;
  if (error == 0 && modifiedNs >= 0) {
    constexpr std::int64_t kNs = 1000000000;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modifiedNs / kNs), static_cast<long>(modifiedNs % kNs)}};
    if (::futimens(fd, times) != 0) error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  return error;
}

int SyncJournalFolder(const std::string& folder) {
  if (const int error = InjectedFault(JournalStep::kCommitFolder); error != 0) return error;
  return Platform::SyncFolder(folder);
}

// What removing a journal came to.
struct CRemoval {
  int error = 0;            // errno of the unlink that failed: the journal stays
  int folderError = 0;      // errno of the folder commit that failed once it was gone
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

// Removes a journal we hold locked, and commits its folder.
int RemoveJournal(const std::string& path) {
  const CRemoval removal = Unjournal(path);
  return removal.error != 0 ? removal.error : removal.folderError;
}

// Moves the journal at `path` to a name of its own that no search for
// journals finds; the new name, or nothing when it cannot be moved.
std::optional<std::string> MoveAside(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string aside = path + kAsideSuffix + (attempt == 0 ? std::string() : "-" + std::to_string(attempt));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      Platform::SyncFolder(FolderOf(path));
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// How a journal found for the target ends.
enum class Verdict { kNotOurs, kTorn, kSetAside, kUntouched, kRollBack, kUnreadable };

// A journal whose file has another identity than the one it records (a
// card mounted again numbers its files anew; a copy put back under the
// name is a new file) is the file's only when the file shows at least this
// many of the bytes the save changes, each as the old or the new one: the
// rest of the runs' bytes (headers, the format, zeros) are much the same in
// any recording.
constexpr std::int64_t kTellingBytesWithoutIdentity = 16;

// Judges the journal open on `fd` for the file at `target`, open on
// `targetFd`. `byIdentity`: found under another name, so it is the
// target's only when it records the target's identity. `notJournal` is set
// when what was found is no journal at all.
Verdict Judge(int fd, const std::string& target, int targetFd, bool byIdentity, CJournalContents& contents,
              bool& notJournal) {
  struct stat targetInfo {};
  if (::fstat(targetFd, &targetInfo) != 0) return Verdict::kUnreadable;
  const std::int64_t fileLength = targetInfo.st_size;
  struct stat info {};
  CJournalHeader header;
  if (::fstat(fd, &info) != 0 || !ReadHeader(fd, info.st_size, header)) return Verdict::kUnreadable;
  const bool identified = header.kind == HeaderKind::kOld || header.kind == HeaderKind::kCurrent;
  if (byIdentity && !(identified && header.identity.Matches(targetInfo))) return Verdict::kNotOurs;
  // A longer name cut to the same stem: that file's journal, not ours.
  if (!byIdentity && identified && header.targetName != WideUse::CSplitPath(target).GetFileName()) {
    return Verdict::kNotOurs;
  }
  notJournal = header.kind == HeaderKind::kNotJournal;
  switch (header.kind) {
    case HeaderKind::kTorn: return Verdict::kTorn;
    case HeaderKind::kNotJournal:
    case HeaderKind::kOld: return Verdict::kSetAside;
    case HeaderKind::kCurrent: break;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size < header.length) return Verdict::kTorn;
  // Judged by its header first: a file the save could not have left, or a
  // journal longer than a save of this file could write, is never read.
  if (size > header.length || fileLength < header.oldLength || fileLength > header.newLength ||
      header.length > static_cast<std::uint64_t>(GetJournalLimit(ChunkBytes(ViewOfFile(targetFd), fileLength)))) {
    return Verdict::kSetAside;
  }
  switch (ReadJournal(fd, header.length, contents)) {
    case ReadOutcome::kRead: break;
    case ReadOutcome::kBad: return Verdict::kSetAside;
    case ReadOutcome::kUnreadable: return Verdict::kUnreadable;
  }
  const CExamination file = Examine(targetFd, fileLength, contents);
  if (!contents.identity.Matches(targetInfo) && file.telling < kTellingBytesWithoutIdentity) return Verdict::kSetAside;
  switch (file.state) {
    case FileState::kUntouched: return Verdict::kUntouched;
    case FileState::kPartly: return Verdict::kRollBack;
    case FileState::kOther: break;
  }
  return Verdict::kSetAside;
}

// Acts on the journal at `path` for the file at `target`. One found under
// another name (`byIdentity`: the name a hard link or a moved file had when
// it was saved) is the target's only when it records the target's
// identity; any other is left to its own file.
JournalRecovery SettleJournal(const std::string& path, const std::string& target, bool byIdentity,
                              CSetAsideJournal* setAside) {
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
  CJournalContents contents;
  bool notJournal = false;
  const Verdict verdict = Judge(fd, target, targetFd, byIdentity, contents, notJournal);
  // A journal that is not used and cannot be moved or removed stays where
  // it is: the target is left as it is, and the caller told what was found.
  const auto kept = [&] {
    if (setAside) *setAside = CSetAsideJournal{target, path, std::string(), !notJournal};
    return JournalRecovery::kKept;
  };
  JournalRecovery result = JournalRecovery::kNone;
  switch (verdict) {
    case Verdict::kNotOurs: break;
    case Verdict::kUnreadable: result = JournalRecovery::kFailed; break;
    case Verdict::kTorn: result = RemoveJournal(path) == 0 ? JournalRecovery::kDiscarded : kept(); break;
    case Verdict::kUntouched:
      // The old file, maybe put back by a rollback that was cut short
      // before its sync: on the device before its journal goes.
      result = ::fsync(targetFd) == 0 && RemoveJournal(path) == 0 ? JournalRecovery::kDiscarded : kept();
      break;
    case Verdict::kRollBack: {
      // Once the target is the old file again, a journal that cannot be
      // removed finds it untouched next time.
      result = Restore(targetFd, contents) == 0 ? JournalRecovery::kRolledBack : JournalRecovery::kFailed;
      if (result == JournalRecovery::kRolledBack) RemoveJournal(path);
      break;
    }
    case Verdict::kSetAside: {
      const std::optional<std::string> aside = MoveAside(path);
      if (!aside) {
        result = kept();
        break;
      }
      result = JournalRecovery::kSetAside;
      if (setAside) *setAside = CSetAsideJournal{target, path, *aside, !notJournal};
      break;
    }
  }
  ::close(targetFd);
  ::close(fd);
  return result;
}

JournalRecovery RecoverJournal(const std::string& target, CSetAsideJournal* setAside) {
  return SettleJournal(GetSaveJournalPath(target), target, false, setAside);
}

// The journals of the other names of `target` in its folder: a save cut
// short under one name is rolled back when the file is opened under
// another (moved, or a second hard link).
JournalRecovery RecoverJournalOfOtherName(const std::string& target, CSetAsideJournal* setAside) {
  const std::string folder = FolderOf(target);
  const std::string own = WideUse::CSplitPath(GetSaveJournalPath(target)).GetFileName();
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    const std::size_t suffix = std::strlen(kJournalSuffix);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > suffix + 1 && name[0] == '.' && name != own &&
          name.compare(name.size() - suffix, suffix, kJournalSuffix) == 0) {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    const JournalRecovery result = SettleJournal(WideUse::AddBackslash(folder) + name, target, true, setAside);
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

void SetJournalFault(std::function<int(JournalStep)> fault) {
  const std::lock_guard<std::mutex> lock(journalFaultLock);
  journalFault = std::move(fault);
}

JournalRecovery RecoverInterruptedSaveLocked(const std::string& target, CSetAsideJournal* setAside) {
  JournalRecovery result = RecoverJournal(target, setAside);
  if (result == JournalRecovery::kNone) result = RecoverJournalOfOtherName(target, setAside);
  // Partial files are only looked at once no journal stands in the way.
  if (result != JournalRecovery::kBusy && result != JournalRecovery::kFailed) RemoveInterruptedReplacements(target);
  RemoveAbandonedRecordingParts(FolderOf(target));
  return result;
}

JournalRecovery RecoverInterruptedSave(const std::string& path, CSetAsideJournal* setAside) {
  const std::string target = ResolveSaveTarget(path);
  // Under the target's lock, so that no save of ours is under way: every
  // save holds it from before its partial file exists until it is done.
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return JournalRecovery::kNone;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return JournalRecovery::kBusy;
  }
  const JournalRecovery result = RecoverInterruptedSaveLocked(target, setAside);
  ::close(fd);
  return result;
}

CSaveJournal::CSaveJournal(const std::string& target, WideUse::CFileStream& stream,
                           std::vector<WideUse::CByteRun> runs)
    : target_(target), path_(GetSaveJournalPath(target)), folder_(FolderOf(target)), runs_(std::move(runs)) {
  const WideUse::CFileVersion version = stream.GetVersion();
  oldModifiedNs_ = version.size >= 0 ? version.modifiedNs : -1;
  const std::string targetName = WideUse::CSplitPath(target).GetFileName();
  const std::int64_t oldLength = stream.GetSize();
  std::int64_t newLength = oldLength;
  // The header, the hash and the tail, then each run's offset, length and bytes.
  std::uint64_t length = kMagicLength + 8 + 8 + targetName.size() + 5 * 8 + 8 + kMagicLength;
  std::int64_t previousEnd = 0;
  for (const WideUse::CByteRun& run : runs_) {
    if (run.offset < previousEnd) Fail(EINVAL, "runs out of order for " + target);
    previousEnd = run.End();
    newLength = std::max(newLength, run.End());
    length += 16 + BeforeLength(run.offset, run.bytes.size(), oldLength) + run.bytes.size();
  }
  const ReadView file = [&stream](std::int64_t offset, std::size_t count, std::string& out) {
    out.assign(count, '\0');
    return stream.SetPosition(offset) || stream.GetPosition() == offset ? stream.Read(out) == count : false;
  };
  if (length > static_cast<std::uint64_t>(GetJournalLimit(ChunkBytes(file, oldLength)))) {
    Fail(EFBIG, "the journal of " + target + " would be longer than the file allows");
  }

  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) Fail(errno, "cannot create " + path_);
  const auto fail = [this](int error, const std::string& what) {
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    Fail(error, what);
  };
  // Held for as long as this object lives: a journal nobody holds is one
  // whose save ended without finishing.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) fail(errno, "cannot write " + path_);
  CJournalWriter out(fd_);
  out.Put(std::string_view(kHeadMagic, kMagicLength));
  out.PutUInt64(length);
  out.PutUInt64(targetName.size());
  out.Put(targetName);
  const WideUse::CFileIdentity identity = stream.GetIdentity();
  out.PutUInt64(static_cast<std::uint64_t>(identity.device));
  out.PutUInt64(static_cast<std::uint64_t>(identity.inode));
  out.PutUInt64(static_cast<std::uint64_t>(oldLength));
  out.PutUInt64(static_cast<std::uint64_t>(newLength));
  out.PutUInt64(runs_.size());
  std::string before;
  for (const WideUse::CByteRun& run : runs_) {
    out.PutUInt64(static_cast<std::uint64_t>(run.offset));
    out.PutUInt64(run.bytes.size());
    // What the file holds there now, a block at a time.
    stream.SetPosition(run.offset);
    for (std::uint64_t left = BeforeLength(run.offset, run.bytes.size(), oldLength); left > 0;) {
      before.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kJournalPieceBytes)));
      if (stream.Read(before.data(), before.size()) != before.size()) {
        fail(stream.HasFailed() ? stream.GetErrorNumber() : ENODATA, "cannot read " + target);
      }
      out.Put(before);
      left -= before.size();
    }
    out.Put(run.bytes);
  }
  out.PutEnd();
  int error = out.Flush();
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (error == 0) error = SyncJournalFolder(folder_);
  if (error != 0) fail(error, "cannot write " + path_);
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

bool CSaveJournal::RollBack() {
  if (fd_ < 0) return true;
  struct stat info {};
  CJournalContents contents;
  if (::fstat(fd_, &info) != 0 || ReadJournal(fd_, static_cast<std::uint64_t>(info.st_size), contents) != ReadOutcome::kRead) {
    Fail(EIO, "cannot read " + path_);
  }
  const int target = ::open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  const int error = target < 0 ? errno : Restore(target, contents, oldModifiedNs_);
  if (target >= 0) ::close(target);
  if (error != 0) Fail(error, "cannot restore " + target_);
  // The target is the old file again: a journal that stays finds it
  // untouched at the next open.
  if (Unjournal(path_).error != 0) return false;
  ::close(fd_);
  fd_ = -1;
  return true;
}

}  // namespace RiffWave
