#include "wavefile/journal/journal_layout.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>
#include <utility>

#include "foundation/fnv_hash.h"
#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "platform/file_io.h"
#include "wavefile/journal/hidden_files.h"

namespace RiffWave {
namespace {

constexpr char kJournalSuffix[] = ".vadjournal";
// Room for the head's fields, the hashes and the tail.
constexpr std::int64_t kJournalOverhead = 1 << 20;
constexpr char kHeadMagic[] = "VADJRNL3";
constexpr char kTailMagic[] = "VADJEND3";
// Every layout begins so; those before this one carry no proof and are
// never applied.
constexpr char kMagicStem[] = "VADJRNL";
constexpr char kVoidMagic[] = "VADJVOID";
constexpr std::size_t kMagicLength = 8;
// A file name is at most this long: a longer one in a head is no journal.
constexpr std::uint64_t kMaxNameLength = 4096;
// The head's fields after the name: device, inode, old and new length, old
// modification time, the save's time, the samples' start, size and
// fingerprint, and the run count.
constexpr std::uint64_t kFieldsAfterName = 10 * 8;
// Bytes of a run read, and of the journal written, at a time: one of many
// marks is as long as their chunks twice over, and is never held whole.
constexpr std::size_t kPieceBytes = 1 << 20;
constexpr std::uint64_t kNoFit = std::numeric_limits<std::uint64_t>::max();

std::uint64_t AddOrNoFit(std::uint64_t a, std::uint64_t b) { return a > kNoFit - b ? kNoFit : a + b; }

bool ReadAt(int fd, std::string& bytes, std::int64_t offset) {
  const Platform::IoResult got = Platform::PReadFully(fd, bytes.data(), bytes.size(), offset);
  bytes.resize(got.count);
  return !got.Failed();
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
  bool Int64(std::int64_t& value) {
    std::uint64_t raw = 0;
    if (!UInt64(raw)) return false;
    value = static_cast<std::int64_t>(raw);
    return true;
  }
  bool Bytes(std::uint64_t count, std::string& out) {
    if (bytes_.size() - at_ < count) return false;
    out.assign(bytes_, at_, static_cast<std::size_t>(count));
    at_ += static_cast<std::size_t>(count);
    return true;
  }
  std::size_t Offset() const { return at_; }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// Reads the runs' bytes of a journal whose head ReadRunTable read, front to
// back a piece at a time, hashing as it goes.
ReadOutcome ReadRunBytes(int fd, std::int64_t size, CJournalHead& head) {
  CJournalContents& contents = head.contents;
  // Every run's bytes lie inside the journal, which lies inside its file:
  // no count below is larger than what was found on disk.
  if (JournalLength(contents) != head.length || head.length != static_cast<std::uint64_t>(size)) {
    return ReadOutcome::kBad;
  }
  std::uint64_t beforeHash = WideUse::kFnv1aOffset, afterHash = WideUse::kFnv1aOffset;
  auto at = static_cast<std::int64_t>(HeadLength(contents.targetName.size(), contents.runs.size()));
  const auto take = [&](std::int64_t count, std::string& out, std::uint64_t& hash) {
    out.resize(static_cast<std::size_t>(count));
    for (std::int64_t got = 0; got < count;) {
      const auto part = static_cast<std::size_t>(std::min<std::int64_t>(count - got, kPieceBytes));
      const Platform::IoResult read = Platform::PReadFully(fd, out.data() + got, part, at);
      if (read.Failed() || read.count != part) return false;
      hash = WideUse::Fnv1a(std::string_view(out.data() + got, part), hash);
      got += static_cast<std::int64_t>(part);
      at += static_cast<std::int64_t>(part);
    }
    return true;
  };
  for (CJournalRun& run : contents.runs) {
    if (!take(BytesBelow(contents.oldLength, run.offset, run.length), run.before, beforeHash) ||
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

// A stand-in journal's number as GetStandInJournalPath writes it: from 1,
// without a leading zero, at most nine digits (an int holds it).
bool IsStandInNumber(std::string_view number) {
  return !number.empty() && number.size() <= 9 && number.front() != '0' &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

WideUse::CSaveName ResolveSaveTarget(const std::string& path) {
  WideUse::CSaveName name = WideUse::ResolveSaveName(path);
  // Without a link on the way the file is the name given, told as given.
  if (name.error == 0 && !name.throughLink) {
    name.target = path;
    if (name.folder) {
      name.folder = name.folder->ShownAs(WideUse::CSplitPath(path).GetFolder());
      if (!name.folder) name.error = errno;
    }
  }
  return name;
}

std::string GetSaveJournalPath(const std::string& target) {
  return WideUse::CSplitPath(target).GetFolder() + HiddenStem(target) + (kJournalSuffix + 1);
}

std::string GetStandInJournalPath(const std::string& target, int number) {
  return GetSaveJournalPath(target) + "." + std::to_string(number);
}

bool IsStandInJournalName(const std::string& name, const std::string& targetName) {
  const std::string journal = HiddenStem(targetName) + (kJournalSuffix + 1) + ".";
  return name.size() > journal.size() && name.compare(0, journal.size(), journal) == 0 &&
         IsStandInNumber(std::string_view(name).substr(journal.size()));
}

bool IsOldStandInJournalName(const std::string& name, const std::string& targetName) {
  const std::string stem = HiddenStem(targetName);
  const std::size_t suffix = sizeof kJournalSuffix - 1;
  return name.size() > stem.size() + suffix && name.compare(0, stem.size(), stem) == 0 &&
         name.compare(name.size() - suffix, suffix, kJournalSuffix) == 0 &&
         IsStandInNumber(std::string_view(name).substr(stem.size(), name.size() - stem.size() - suffix));
}

bool IsJournalName(const std::string& name) {
  const std::string_view suffix(kJournalSuffix);
  std::string_view rest(name);
  // A stand-in name: a number after the suffix.
  if (const std::size_t dot = rest.rfind('.'); dot != std::string_view::npos && IsStandInNumber(rest.substr(dot + 1))) {
    rest = rest.substr(0, dot);
  }
  return rest.size() > suffix.size() + 1 && rest[0] == '.' && rest.substr(rest.size() - suffix.size()) == suffix;
}

std::vector<std::string> NamesJournaledAs(const std::string& name) {
  if (!IsJournalName(name)) return {};
  const auto numberAfterDot = [](std::string_view text) {
    const std::size_t dot = text.rfind('.');
    return dot != std::string_view::npos && IsStandInNumber(text.substr(dot + 1)) ? dot : std::string_view::npos;
  };
  std::string_view rest = std::string_view(name).substr(1);
  const std::size_t standIn = numberAfterDot(rest);
  if (standIn != std::string_view::npos) rest = rest.substr(0, standIn);
  rest.remove_suffix(std::string_view(kJournalSuffix).size());
  std::vector<std::string> names{std::string(rest)};
  if (const std::size_t oldStandIn = numberAfterDot(rest);
      standIn == std::string_view::npos && oldStandIn != std::string_view::npos) {
    names.emplace_back(rest.substr(0, oldStandIn));
  }
  return names;
}

std::int64_t GetJournalLimit(std::int64_t chunkBytes) { return 4 * std::max<std::int64_t>(chunkBytes, 0) + kJournalOverhead; }

std::int64_t BytesBelow(std::int64_t limit, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || offset >= limit) return 0;
  return std::min(limit - offset, length);
}

std::uint64_t HeadLength(std::uint64_t nameLength, std::uint64_t runs) {
  constexpr std::uint64_t kFixed = kMagicLength + 8 + 8 + kFieldsAfterName + 8 + 8;
  if (nameLength > kMaxNameLength || runs > (kNoFit - kFixed - kMaxNameLength) / 16) return kNoFit;
  return kFixed + nameLength + 16 * runs;
}

std::uint64_t JournalLength(const CJournalContents& journal) {
  std::uint64_t length = AddOrNoFit(HeadLength(journal.targetName.size(), journal.runs.size()), 8 + kMagicLength);
  for (const CJournalRun& run : journal.runs) {
    if (run.offset < 0 || run.length < 0) return kNoFit;
    length = AddOrNoFit(length, static_cast<std::uint64_t>(BytesBelow(journal.oldLength, run.offset, run.length)));
    length = AddOrNoFit(length, static_cast<std::uint64_t>(run.length));
  }
  return length;
}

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

CJournalWriter::CJournalWriter(int fd, std::int64_t start)
    : fd_(fd), written_(start), beforeHash_(WideUse::kFnv1aOffset), afterHash_(WideUse::kFnv1aOffset) {
  buffer_.reserve(kPieceBytes);
}

void CJournalWriter::PutBefore(std::string_view bytes) {
  beforeHash_ = WideUse::Fnv1a(bytes, beforeHash_);
  Put(bytes);
}

void CJournalWriter::PutAfter(std::string_view bytes) {
  afterHash_ = WideUse::Fnv1a(bytes, afterHash_);
  Put(bytes);
}

void CJournalWriter::PutEnd() {
  std::string bytes;
  WideUse::AppendLe(bytes, afterHash_, 8);
  Put(bytes);
  Put(std::string_view(kTailMagic, kMagicLength));
}

int CJournalWriter::Flush() {
  Write(buffer_);
  buffer_.clear();
  return error_;
}

void CJournalWriter::Put(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kPieceBytes) Flush();
  if (bytes.size() >= kPieceBytes) {
    Write(bytes);
    return;
  }
  buffer_.append(bytes);
}

void CJournalWriter::Write(std::string_view bytes) {
  if (error_ != 0 || bytes.empty()) return;
  error_ = Platform::PWriteFully(fd_, bytes.data(), bytes.size(), written_).error;
  written_ += static_cast<std::int64_t>(bytes.size());
}

int VoidJournal(int fd) {
  const Platform::IoResult written = Platform::PWriteFully(fd, kVoidMagic, kMagicLength, 0);
  if (written.Failed()) return written.error != 0 ? written.error : EIO;
  // Synced while any name holds it (one the folder would not let go, a
  // link made meanwhile): it must read void after a power cut too. One no
  // name holds goes with its last descriptor.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_nlink == 0) return 0;
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

ReadOutcome ReadHeadFields(int fd, std::int64_t size, CJournalHead& head) {
  head = CJournalHead{};
  head.kind = size == 0 ? HeadKind::kTorn : HeadKind::kNotJournal;
  if (size <= 0) return ReadOutcome::kRead;
  std::string start(kMagicLength + 16, '\0');
  if (!ReadAt(fd, start, 0)) return ReadOutcome::kUnreadable;
  if (start.compare(0, kMagicLength, kVoidMagic, kMagicLength) == 0) {
    head.kind = HeadKind::kVoid;
    // Only its first bytes changed: the name it records is still there, as
    // far as it reads (whose journal one at a stand-in name of the build
    // before is, is told by it). Nothing else of it is read.
    const std::uint64_t nameLength = start.size() < kMagicLength + 16 ? 0 : WideUse::GetLe(start, kMagicLength + 8, 8);
    if (nameLength > 0 && nameLength <= kMaxNameLength && nameLength <= static_cast<std::uint64_t>(size)) {
      std::string name(static_cast<std::size_t>(nameLength), '\0');
      if (ReadAt(fd, name, static_cast<std::int64_t>(kMagicLength + 16)) && name.size() == nameLength) {
        head.contents.targetName = std::move(name);
      }
    }
    return ReadOutcome::kRead;
  }
  if (start.compare(0, kMagicLength - 1, kMagicStem, kMagicLength - 1) != 0) return ReadOutcome::kRead;
  if (start.compare(0, kMagicLength, kHeadMagic, kMagicLength) != 0) {
    head.kind = HeadKind::kOld;
    return ReadOutcome::kRead;
  }
  CReader in(start);
  std::string magic;
  std::uint64_t nameLength = 0;
  // A journal takes its name only once written whole: one that holds less
  // than its fields was torn by a device that dropped writes it had taken.
  head.kind = HeadKind::kTorn;
  if (!in.Bytes(kMagicLength, magic) || !in.UInt64(head.length) || !in.UInt64(nameLength)) return ReadOutcome::kRead;
  if (nameLength > kMaxNameLength) {
    head.kind = HeadKind::kNotJournal;
    return ReadOutcome::kRead;
  }
  std::string rest(static_cast<std::size_t>(nameLength + kFieldsAfterName), '\0');
  if (!ReadAt(fd, rest, static_cast<std::int64_t>(in.Offset()))) return ReadOutcome::kUnreadable;
  CReader values(rest);
  CJournalContents& contents = head.contents;
  std::int64_t device = 0, inode = 0;
  if (!values.Bytes(nameLength, contents.targetName) || !values.Int64(device) || !values.Int64(inode) ||
      !values.Int64(contents.oldLength) || !values.Int64(contents.newLength) ||
      !values.Int64(contents.oldModifiedNs) || !values.Int64(contents.savedAtNs) ||
      !values.Int64(contents.samples.start) || !values.Int64(contents.samples.size) ||
      !values.UInt64(contents.samples.fingerprint) || !values.UInt64(head.runCount)) {
    return ReadOutcome::kRead;
  }
  contents.identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode), true};
  const CSamplesRecord& samples = contents.samples;
  if (contents.oldLength < 0 || contents.newLength < contents.oldLength || samples.start < 0 || samples.size < 0 ||
      samples.start > std::numeric_limits<std::int64_t>::max() - samples.size) {
    head.kind = HeadKind::kNotJournal;
    return ReadOutcome::kRead;
  }
  const auto found = static_cast<std::uint64_t>(size);
  head.kind = found < head.length ? HeadKind::kTorn : found == head.length ? HeadKind::kCurrent : HeadKind::kNotJournal;
  return ReadOutcome::kRead;
}

ReadOutcome ReadRunTable(int fd, std::int64_t size, CJournalHead& head) {
  CJournalContents& contents = head.contents;
  // Each run takes 16 bytes of the head and holds a byte at least: more
  // runs than the journal or the new file has room for are no journal's.
  const auto found = static_cast<std::uint64_t>(size);
  if (head.runCount > found / 16 || head.runCount > static_cast<std::uint64_t>(contents.newLength)) {
    return ReadOutcome::kBad;
  }
  const std::uint64_t headLength = HeadLength(contents.targetName.size(), head.runCount);
  if (headLength > head.length || headLength > found) return ReadOutcome::kBad;
  std::string bytes(static_cast<std::size_t>(headLength), '\0');
  if (!ReadAt(fd, bytes, 0)) return ReadOutcome::kUnreadable;
  if (bytes.size() != headLength ||
      WideUse::GetLe(bytes, static_cast<std::size_t>(headLength - 8), 8) !=
          WideUse::Fnv1a(std::string_view(bytes).substr(0, static_cast<std::size_t>(headLength - 8)))) {
    return ReadOutcome::kBad;
  }
  CReader in(bytes);
  std::string skipped;
  in.Bytes(HeadLength(contents.targetName.size(), 0) - 16, skipped);
  contents.runs.clear();
  contents.runs.reserve(static_cast<std::size_t>(head.runCount));
  const auto newLength = static_cast<std::uint64_t>(contents.newLength);
  std::uint64_t previousEnd = 0;
  for (std::uint64_t i = 0; i < head.runCount; ++i) {
    std::uint64_t offset = 0, length = 0;
    in.UInt64(offset);
    in.UInt64(length);
    if (length == 0 || offset > newLength || length > newLength - offset || offset < previousEnd) {
      return ReadOutcome::kBad;
    }
    CJournalRun run;
    run.offset = static_cast<std::int64_t>(offset);
    run.length = static_cast<std::int64_t>(length);
    previousEnd = offset + length;
    contents.runs.push_back(std::move(run));
  }
  in.UInt64(contents.beforeHash);
  return ReadOutcome::kRead;
}

ReadOutcome ReadJournal(int fd, std::int64_t size, CJournalHead& head) {
  const ReadOutcome table = ReadRunTable(fd, size, head);
  return table == ReadOutcome::kRead ? ReadRunBytes(fd, size, head) : table;
}

}  // namespace RiffWave
