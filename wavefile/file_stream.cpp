/*
 * Implements the buffered descriptor stream and the write capture. Mode text is parsed into an
 * access kind and flags, which OpenWith turns into open flags, an flock share check, truncation,
 * and a cached size and identity. One buffer holds either read-ahead or one contiguous run of
 * pending writes, never both: reads flush pending writes first, and writes drop the read-ahead.
 * Every byte bound for the file passes WriteAt, which asks the write guard and then sends it to
 * the capture if one is set, or else to the file at the stream's own kept position. The first
 * errno is kept, and the failed flags make Flush, Sync and Close answer false.
 */
#include "wavefile/file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "foundation/little_endian.h"
#include "platform/file_io.h"

namespace WideUse {

// The first letter picks the direction, and a single '+' anywhere after it adds the other. For
// example "r+S" gives kReadWrite with sequential set, "wSc" gives kWrite with sequential and
// commitOnFlush, and in "wcn" the later 'n' wins, so commitOnFlush is false.
std::optional<CFileOpenMode> CFileOpenMode::Parse(std::string_view mode) {
  if (mode.empty()) return std::nullopt;
  CFileOpenMode result;
  bool plus = false;
  const char first = mode.front();
  if (first != 'r' && first != 'w') return std::nullopt;
  for (char letter : mode.substr(1)) {
    switch (letter) {
      case '+':
        // A second '+' ("r++") is refused rather than ignored.
        if (plus) return std::nullopt;
        plus = true;
        break;
      case 'S':
        result.sequential = true;
        break;
      case 'c':
        result.commitOnFlush = true;
        break;
      case 'n':
        result.commitOnFlush = false;
        break;
      case 'b':
      case 'R':
      case 'N':
      case 'T':
        break;
      default:
        return std::nullopt;
    }
  }
  if (first == 'r') {
    result.access = plus ? Access::kReadWrite : Access::kRead;
  } else {
    result.access = plus ? Access::kWriteRead : Access::kWrite;
  }
  return result;
}

CFileStream::~CFileStream() { Close(); }

// The members start at their defaults (fd_ -1), so swapping leaves `other` closed.
CFileStream::CFileStream(CFileStream&& other) noexcept { Swap(other); }

CFileStream& CFileStream::operator=(CFileStream&& other) noexcept {
  if (this != &other) {
    // Closing first flushes and releases this stream's own descriptor; the swap then hands `other`
    // the reset, closed state.
    Close();
    Swap(other);
  }
  return *this;
}

void CFileStream::Swap(CFileStream& other) noexcept {
  std::swap(fd_, other.fd_);
  path_.swap(other.path_);
  std::swap(position_, other.position_);
  std::swap(size_, other.size_);
  std::swap(sizeStale_, other.sizeStale_);
  std::swap(commitOnFlush_, other.commitOnFlush_);
  std::swap(buffered_, other.buffered_);
  std::swap(identity_, other.identity_);
  // The buffer travels with its read and write markers, so pending bytes stay with the descriptor
  // they were meant for.
  buffer_.swap(other.buffer_);
  std::swap(readStart_, other.readStart_);
  std::swap(readLength_, other.readLength_);
  std::swap(writeStart_, other.writeStart_);
  std::swap(writeLength_, other.writeLength_);
  std::swap(readFailed_, other.readFailed_);
  std::swap(writeFailed_, other.writeFailed_);
  std::swap(errorNumber_, other.errorNumber_);
  writeGuard_.swap(other.writeGuard_);
  std::swap(capture_, other.capture_);
}

bool CFileStream::Open(const std::string& path, std::string_view mode) {
  const auto parsed = CFileOpenMode::Parse(mode);
  if (!parsed) return false;
  return OpenWith(path, *parsed, kShareDenyNone, true);
}

bool CFileStream::Open(const std::string& path, const CFileOpenMode& mode) {
  return OpenWith(path, mode, kShareDenyNone, true);
}

bool CFileStream::OpenShared(const std::string& path, std::string_view mode, int shareFlag) {
  const auto parsed = CFileOpenMode::Parse(mode);
  if (!parsed) return false;
  return OpenWith(path, *parsed, shareFlag, false);
}

bool CFileStream::OpenWith(const std::string& path, const CFileOpenMode& mode, int shareFlag,
                           bool measureWhenUnknown) {
  if (path.empty()) return false;
  // Only the write modes add O_CREAT, so "r" and "r+" fail on a missing file; O_CLOEXEC keeps the
  // descriptor out of started programs.
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode.access) {
    case CFileOpenMode::Access::kRead:
      flags |= O_RDONLY;
      break;
    case CFileOpenMode::Access::kWrite:
      flags |= O_WRONLY | O_CREAT;
      break;
    case CFileOpenMode::Access::kReadWrite:
      flags |= O_RDWR;
      break;
    case CFileOpenMode::Access::kWriteRead:
      flags |= O_RDWR | O_CREAT;
      break;
  }
  const int fd = Platform::RetryOnInterrupt([&] { return ::open(path.c_str(), flags, 0666); });
  if (fd < 0) return false;

  // The status comes from the descriptor, not the path, so identity and size describe the very
  // file that was opened.
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  // Opening a directory read-only would succeed, so it is refused here with EISDIR.
  if (known && S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  // Locking, truncation and the access hint apply only to regular files; pipes, devices and files
  // whose status is unknown skip them.
  const bool regular = known && S_ISREG(info.st_mode);
  if (regular) {
    // Writers share the file with each other; a deny-write holder excludes
    // them all. The lock is taken before truncating, so a refused open
    // destroys nothing.
    const bool denyWrite = shareFlag == kShareDenyWrite || shareFlag == kShareDenyReadWrite;
    // Only the two deny-write flags take LOCK_EX. Otherwise a writable open takes LOCK_SH, so
    // writers coexist but are kept out by an exclusive holder, and a read-only open takes no lock.
    int lock = 0;
    if (denyWrite) {
      lock = LOCK_EX;
    } else if (mode.CanWrite()) {
      lock = LOCK_SH;
    }
    // Only a conflicting lock refuses the open; any other flock error lets it go on without the
    // lock.
    if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      errno = EWOULDBLOCK;
      return false;
    }
    if (mode.Truncates() && info.st_size != 0) {
      if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
      }
      // The cached size has to match the emptied file.
      info.st_size = 0;
    }
    if (mode.sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  // The previous stream is closed only now, after every check has passed, so a refused open leaves
  // it untouched.
  Close();
  fd_ = fd;
  path_ = path;
  position_ = 0;
  commitOnFlush_ = mode.commitOnFlush;
  buffered_ = true;
  if (known) {
    identity_ = CFileIdentity{info.st_dev, info.st_ino, true};
    size_ = info.st_size;
    sizeStale_ = false;
  } else {
    size_ = 0;
    // Open measures an unknown size on the first GetSize, while OpenShared keeps it at 0.
    sizeStale_ = measureWhenUnknown;
  }
  return true;
}

// The copy gets neither the position, the buffer, the error state nor commitOnFlush_. Writes still
// pending here are not flushed, so the copy's reads do not see them. Since every read goes by an
// explicit offset, the shared kernel file offset of duplicated descriptors does not matter.
CFileStream CFileStream::Duplicate() const {
  CFileStream copy;
  if (fd_ < 0) {
    errno = EBADF;
    return copy;
  }
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return copy;
  copy.fd_ = fd;
  copy.path_ = path_;
  copy.identity_ = identity_;
  copy.size_ = size_;
  copy.sizeStale_ = sizeStale_;
  copy.buffered_ = buffered_;
  return copy;
}

CFileVersion CFileStream::GetVersion() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return {};
  constexpr std::int64_t kNs = 1000000000;
  // For example, st_mtim of 10 s and 5 ns gives 10000000005; a failed fstat gives the default {-1,
  // 0}.
  return CFileVersion{info.st_size, info.st_mtim.tv_sec * kNs + info.st_mtim.tv_nsec};
}

void CFileStream::Reset() {
  // buffer_ keeps its memory; only the markers are cleared.
  fd_ = -1;
  path_.clear();
  position_ = 0;
  size_ = 0;
  sizeStale_ = false;
  commitOnFlush_ = false;
  buffered_ = true;
  identity_ = CFileIdentity{};
  readStart_ = 0;
  readLength_ = 0;
  writeStart_ = 0;
  writeLength_ = 0;
  readFailed_ = false;
  writeFailed_ = false;
  errorNumber_ = 0;
  writeGuard_ = nullptr;
  capture_ = nullptr;
}

bool CFileStream::Close() {
  if (fd_ < 0) {
    Reset();
    return true;
  }
  bool ok = FlushPending();
  // EINVAL, a file that cannot be synchronized, is not counted as a failure.
  if (ok && commitOnFlush_ && ::fdatasync(fd_) != 0 && errno != EINVAL) {
    NoteWriteError(errno);
    ok = false;
  }
  // Linux releases the descriptor even when close reports an error, so it
  // is never retried.
  if (::close(fd_) != 0 && errno != EINTR) {
    NoteWriteError(errno);
    ok = false;
  }
  // A write that failed any time since the open makes Close false even if the close itself
  // succeeded; read failures do not.
  ok = ok && !writeFailed_;
  Reset();
  return ok;
}

void CFileStream::NoteReadError(int error) {
  // Only the first failure's errno is kept: an EIO on a read followed by an ENOSPC on a write
  // leaves errorNumber_ at EIO.
  if (!readFailed_ && !writeFailed_) errorNumber_ = error;
  readFailed_ = true;
}

void CFileStream::NoteWriteError(int error) {
  if (!readFailed_ && !writeFailed_) errorNumber_ = error;
  writeFailed_ = true;
}

std::size_t CFileStream::ReadAt(void* destination, std::size_t count, std::int64_t offset) {
  const Platform::IoResult got = Platform::PReadFully(fd_, destination, count, offset);
  // On failure the bytes already transferred are still counted and returned.
  if (got.Failed()) NoteReadError(got.error);
  return got.count;
}

std::size_t CFileStream::WriteAt(const void* data, std::size_t count, std::int64_t offset) {
  // Zero-length writes skip the guard. A captured write reports its full count and never touches
  // the descriptor.
  if (writeGuard_ && count > 0 && !writeGuard_(offset, count)) {
    NoteWriteError(EPERM);
    return 0;
  }
  if (capture_ != nullptr) {
    capture_->Add(offset, data, count);
    return count;
  }
  const Platform::IoResult put = Platform::PWriteFully(fd_, data, count, offset);
  if (put.Failed()) NoteWriteError(put.error);
  return put.count;
}

bool CFileStream::FlushPending() {
  if (writeLength_ == 0) return true;
  const std::size_t length = writeLength_;
  // The marker is cleared before writing, so a failed flush drops those bytes instead of trying
  // them again; WriteAt has already recorded the failure.
  writeLength_ = 0;
  return WriteAt(buffer_.data(), length, writeStart_) == length;
}

std::size_t CFileStream::Read(std::string& bytes) {
  if (fd_ < 0 || bytes.empty()) return 0;
  const std::size_t got = Read(bytes.data(), bytes.size());
  bytes.resize(got);
  return got;
}

std::size_t CFileStream::Read(void* destination, std::size_t count) {
  if (fd_ < 0 || count == 0) return 0;
  // Pending writes go out first so the read sees them. A failure here is recorded in writeFailed_
  // rather than stopping the read.
  FlushPending();
  auto* out = static_cast<char*>(destination);
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t at = position_ + static_cast<std::int64_t>(done);
    // The part of the request that falls inside [readStart_, readStart_ + readLength_) is copied
    // from memory.
    if (readLength_ > 0 && at >= readStart_ && at < readStart_ + static_cast<std::int64_t>(readLength_)) {
      const std::size_t from = static_cast<std::size_t>(at - readStart_);
      const std::size_t take = std::min(readLength_ - from, count - done);
      std::memcpy(out + done, buffer_.data() + from, take);
      done += take;
      continue;
    }
    const std::size_t left = count - done;
    // Unbuffered streams and requests of 4096 bytes or more read straight into the destination and
    // end the loop, even on a short count. For example, reading 10 bytes at offset 100 with
    // nothing buffered fills the buffer from 100, serves the 10 from it, and a following 10 at 110
    // costs no system call.
    if (!buffered_ || left >= kBufferSize) {
      done += ReadAt(out + done, left, at);
      break;
    }
    buffer_.resize(kBufferSize);
    readLength_ = ReadAt(buffer_.data(), kBufferSize, at);
    readStart_ = at;
    // Zero bytes means the end of the file or a failure; the loop stops and the count stays short.
    if (readLength_ == 0) break;
  }
  position_ += static_cast<std::int64_t>(done);
  return done;
}

namespace {

template <typename T>
bool ReadLittleEndian(CFileStream& stream, T& value) {
  // The zeroed array makes a short read fill only the low bytes: with just 0x34 0x12 left,
  // ReadUInt32 yields 0x1234 and returns false.
  unsigned char bytes[sizeof(T)] = {};
  const std::size_t got = stream.Read(bytes, sizeof(T));
  value = static_cast<T>(WideUse::LoadLe(bytes, sizeof(T)));
  return got == sizeof(T);
}

template <typename T>
bool WriteLittleEndian(CFileStream& stream, T value) {
  unsigned char bytes[sizeof(T)];
  WideUse::StoreLe(bytes, value, sizeof(T));
  return stream.Write(bytes, sizeof(T)) == sizeof(T);
}

}  // namespace

bool CFileStream::ReadUInt8(std::uint8_t& value) { return ReadLittleEndian(*this, value); }
bool CFileStream::ReadUInt16(std::uint16_t& value) { return ReadLittleEndian(*this, value); }
bool CFileStream::ReadUInt32(std::uint32_t& value) { return ReadLittleEndian(*this, value); }
bool CFileStream::WriteUInt8(std::uint8_t value) { return WriteLittleEndian(*this, value); }
bool CFileStream::WriteUInt16(std::uint16_t value) { return WriteLittleEndian(*this, value); }
bool CFileStream::WriteUInt32(std::uint32_t value) { return WriteLittleEndian(*this, value); }

std::size_t CFileStream::Write(const void* data, std::size_t count) {
  if (fd_ < 0 || count == 0 || writeFailed_) return 0;
  // The read-ahead may no longer match the file once bytes are written, and the cached size must
  // be measured again.
  readLength_ = 0;
  sizeStale_ = true;
  const std::int64_t pendingEnd = writeStart_ + static_cast<std::int64_t>(writeLength_);
  if (writeLength_ > 0 && position_ >= writeStart_ && position_ + static_cast<std::int64_t>(count) <= pendingEnd) {
    // Bytes not yet written (a chunk's size patched after its body): changed
    // where they wait, so that each small chunk costs no write of its own.
    std::memcpy(buffer_.data() + (position_ - writeStart_), data, count);
    position_ += static_cast<std::int64_t>(count);
    return count;
  }
  // Pending bytes always form one run starting at writeStart_, so a write that does not continue
  // that run flushes it first.
  if (writeLength_ > 0 && position_ != pendingEnd) {
    if (!FlushPending()) return 0;
  }
  std::size_t done;
  // For example, with 4000 bytes pending, a 50-byte write is appended to give 4050. A following
  // 100-byte write does not fit, so the 4050 are flushed and the 100 start a new run. A 5000-byte
  // write is flushed past and written directly.
  if (buffered_ && writeLength_ + count <= kBufferSize) {
    buffer_.resize(kBufferSize);
    if (writeLength_ == 0) writeStart_ = position_;
    std::memcpy(buffer_.data() + writeLength_, data, count);
    writeLength_ += count;
    done = count;
  } else {
    if (!FlushPending()) return 0;
    if (buffered_ && count < kBufferSize) {
      buffer_.resize(kBufferSize);
      writeStart_ = position_;
      std::memcpy(buffer_.data(), data, count);
      writeLength_ = count;
      done = count;
    } else {
      done = WriteAt(data, count, position_);
    }
  }
  position_ += static_cast<std::int64_t>(done);
  return done;
}

std::size_t CFileStream::WriteOwned(std::string&& bytes) {
  // Small writes are gathered in the buffer as any others.
  if (capture_ == nullptr || fd_ < 0 || writeFailed_ || bytes.size() < kBufferSize) return Write(bytes);
  // Flushing first keeps the capture's writes in the order they were made.
  if (!FlushPending()) return 0;
  const std::size_t count = bytes.size();
  if (writeGuard_ && !writeGuard_(position_, count)) {
    NoteWriteError(EPERM);
    return 0;
  }
  readLength_ = 0;
  sizeStale_ = true;
  // The moved string is sealed, so the next captured write starts a run of its own instead of
  // growing it.
  capture_->Add(position_, std::move(bytes));
  position_ += static_cast<std::int64_t>(count);
  return count;
}

std::size_t CFileStream::CopyFrom(CFileStream& source, std::size_t count, std::size_t blockSize) {
  if (fd_ < 0 || source.fd_ < 0 || count == 0 || writeFailed_ || &source == this) return 0;
  // Both files must hold what was written to them before the kernel copies.
  if (!FlushPending() || !source.FlushPending()) return 0;
  // The guard is asked once for the whole count, covering both copy paths below.
  if (writeGuard_ && !writeGuard_(position_, count)) {
    NoteWriteError(EPERM);
    return 0;
  }
  readLength_ = 0;
  sizeStale_ = true;
  std::size_t done = 0;
  // The kernel path is taken only without a capture, since captured writes must not reach the
  // file. EINTR is retried, while 0 (source end) or another error falls through to the copy
  // through memory.
  while (capture_ == nullptr && done < count) {
    loff_t in = source.position_;
    loff_t out = position_;
    const ssize_t copied = ::copy_file_range(source.fd_, &in, fd_, &out, count - done, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;
    done += static_cast<std::size_t>(copied);
    source.position_ += copied;
    position_ += copied;
  }
  // Where the kernel cannot copy (other file systems, devices) or stops
  // early, copying through memory finishes the work, or meets the failure
  // on the side it belongs to.
  std::vector<char> block;
  // Blocks are at least 1 byte. For example, a count of 10000 with 4096-byte blocks moves 4096,
  // 4096 and then 1808; a short read or write ends the loop.
  while (done < count) {
    block.resize(std::min(std::max<std::size_t>(blockSize, 1), count - done));
    const std::size_t got = source.Read(block.data(), block.size());
    const std::size_t put = got == 0 ? 0 : Write(block.data(), got);
    done += put;
    if (got != block.size() || put != got) break;
  }
  return done;
}

bool CFileStream::SetPosition(std::int64_t offset) {
  // Moving to the current position answers false, though nothing went wrong. No flush is needed,
  // because Write checks whether it continues the pending run.
  if (fd_ < 0 || offset == position_ || offset < 0) return false;
  position_ = offset;
  return true;
}

bool CFileStream::Skip(std::int64_t delta) {
  if (fd_ < 0) return false;
  std::int64_t target;
  // A sum beyond the 64-bit range refuses the move instead of wrapping.
  if (__builtin_add_overflow(position_, delta, &target)) return false;
  return SetPosition(target);
}

void CFileStream::AlignToEven() {
  if (position_ % 2 != 0) Skip(1);
}

bool CFileStream::SeekToEnd() {
  if (fd_ < 0) return false;
  // Pending bytes are flushed so fstat's size includes them; with a capture, the captured end
  // counts too.
  FlushPending();
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return false;
  position_ = capture_ != nullptr ? std::max<std::int64_t>(info.st_size, capture_->End()) : info.st_size;
  return true;
}

bool CFileStream::Flush() {
  if (fd_ < 0) return false;
  bool ok = FlushPending();
  if (ok && commitOnFlush_ && ::fdatasync(fd_) != 0 && errno != EINVAL) {
    NoteWriteError(errno);
    ok = false;
  }
  return ok && !writeFailed_;
}

bool CFileStream::Sync() {
  if (fd_ < 0) return false;
  bool ok = FlushPending();
  // Unlike Flush, this commits whatever the mode says.
  if (ok && ::fsync(fd_) != 0 && errno != EINVAL) {
    NoteWriteError(errno);
    ok = false;
  }
  return ok && !writeFailed_;
}

std::int64_t CFileStream::GetSize() {
  // The cached size is used until a write or a capture change marks it stale.
  if (fd_ >= 0 && !sizeStale_) return size_;
  struct stat info {};
  if (fd_ >= 0) {
    FlushPending();
    if (::fstat(fd_, &info) == 0) {
      // With a capture, the larger of the two sizes is returned without being cached, so each call
      // measures again.
      if (capture_ != nullptr) return std::max<std::int64_t>(info.st_size, capture_->End());
      size_ = info.st_size;
      sizeStale_ = false;
      return size_;
    }
  }
  // Reached when closed or when fstat fails. A closed stream's path is empty after Reset unless
  // SetPath named one, so this usually gives 0.
  size_ = (!path_.empty() && ::stat(path_.c_str(), &info) == 0) ? info.st_size : 0;
  sizeStale_ = false;
  return size_;
}

void CFileStream::SetWriteCapture(CWriteCapture* capture) {
  // Pending writes reach the old target before the new one takes over.
  FlushPending();
  readLength_ = 0;
  sizeStale_ = true;
  capture_ = capture;
}

void CWriteCapture::Add(std::int64_t offset, const void* data, std::size_t count) {
  // A write that goes on where the last one ended extends it: a chunk
  // written buffer by buffer is one run, which Merge can hand on as it is.
  if (!writes_.empty() && !sealed_ && count > 0 && offset == writes_.back().End()) {
    writes_.back().bytes.append(static_cast<const char*>(data), count);
  } else {
    writes_.push_back({offset, std::string(static_cast<const char*>(data), count)});
  }
  sealed_ = false;
  end_ = std::max(end_, writes_.back().End());
}

void CWriteCapture::Add(std::int64_t offset, std::string&& bytes) {
  writes_.push_back({offset, std::move(bytes)});
  sealed_ = true;
  end_ = std::max(end_, writes_.back().End());
}

std::vector<CByteRun> CWriteCapture::Merge(std::int64_t fileSize) {
  std::vector<CByteRun> writes = std::move(writes_);
  writes_.clear();
  end_ = 0;
  sealed_ = false;
  // Empty writes would add extents of zero length and are dropped.
  std::erase_if(writes, [](const CByteRun& write) { return write.bytes.empty(); });
  // The extents of the runs.
  std::vector<CByteRange> extents;
  extents.reserve(writes.size());
  for (const CByteRun& write : writes) extents.push_back({write.offset, static_cast<std::int64_t>(write.bytes.size())});
  std::sort(extents.begin(), extents.end(),
            [](const CByteRange& a, const CByteRange& b) { return a.offset < b.offset; });
  std::vector<CByteRange> merged;
  for (CByteRange extent : extents) {
    // Past the old end no byte is left out: the file reads zeros there.
    if (extent.offset > fileSize && (merged.empty() || merged.back().End() < fileSize)) {
      extent.length = extent.End() - fileSize;
      extent.offset = fileSize;
    }
    // Touching or overlapping extents join, and once an extent reaches the old end every later one
    // joins it. With fileSize 100, [0,10) and [50,60) stay apart, [120,130) becomes [100,130), and
    // [200,210) then extends it to [100,210).
    const bool joins = !merged.empty() && (extent.offset <= merged.back().End() || merged.back().End() >= fileSize);
    if (!joins) {
      merged.push_back(extent);
    } else if (extent.End() > merged.back().End()) {
      merged.back().length = extent.End() - merged.back().offset;
    }
  }
  // A write made over bytes an earlier one wrote is laid on top at the end,
  // in the order they were made, so that the later one wins; every other
  // write is the only one of its bytes, or the first, and gives them as it
  // is: moved into its run, or appended to it, never copied twice.
  std::vector<bool> overlays(writes.size(), false);
  {
    // `written` is the union of the earlier writes. A write is an overlay only when it shares at
    // least one byte with them; [0,10) followed by [10,20) just merges to {0→20}, while a later
    // [5,8) is an overlay.
    std::map<std::int64_t, std::int64_t> written;  // start -> end, disjoint
    for (std::size_t i = 0; i < writes.size(); ++i) {
      std::int64_t start = writes[i].offset, end = writes[i].End();
      auto next = written.upper_bound(start);
      // An earlier interval that starts before `start` but reaches it must be merged too.
      if (next != written.begin() && std::prev(next)->second >= start) --next;
      while (next != written.end() && next->first <= end) {
        if (next->first < end && next->second > start) overlays[i] = true;
        start = std::min(start, next->first);
        end = std::max(end, next->second);
        next = written.erase(next);
      }
      written.emplace(start, end);
    }
  }
  std::vector<std::size_t> order(writes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The stable sort keeps writes at the same offset in the order they were made.
  std::stable_sort(order.begin(), order.end(),
                   [&writes](std::size_t a, std::size_t b) { return writes[a].offset < writes[b].offset; });
  std::vector<CByteRun> runs;
  runs.reserve(merged.size());
  auto next = order.begin();
  for (const CByteRange& extent : merged) {
    CByteRun run{extent.offset, {}};
    for (; next != order.end() && writes[*next].offset < extent.End(); ++next) {
      CByteRun& write = writes[*next];
      const auto at = static_cast<std::size_t>(write.offset - extent.offset);
      // A write lying wholly within what the run already holds adds nothing here; if it is an
      // overlay, it is laid on top below.
      if (write.End() <= run.End()) continue;
      if (run.bytes.size() < at) run.bytes.append(at - run.bytes.size(), '\0');
      if (run.bytes.empty() && !overlays[*next]) {
        run.bytes = std::move(write.bytes);
        run.bytes.reserve(static_cast<std::size_t>(extent.length));
      } else {
        // Only the part past what the run holds is appended. For example, a run holding [0,10) and
        // a write of 10 bytes at 5 takes that write's last 5 bytes.
        run.bytes.append(write.bytes, run.bytes.size() - at, std::string::npos);
        // Gone as soon as it is in its run, unless it is laid on top again.
        if (!overlays[*next]) std::string().swap(write.bytes);
      }
    }
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (!overlays[i]) continue;
    const CByteRun& write = writes[i];
    // The run holding the write is the last one starting at or before its offset; the merged
    // extents guarantee it covers the whole write.
    auto run = std::upper_bound(runs.begin(), runs.end(), write.offset,
                                [](std::int64_t offset, const CByteRun& r) { return offset < r.offset; });
    if (run == runs.begin()) continue;
    --run;
    run->bytes.replace(static_cast<std::size_t>(write.offset - run->offset), write.bytes.size(), write.bytes);
  }
  return runs;
}

void CFileStream::SetBuffered(bool buffered) {
  FlushPending();
  readLength_ = 0;
  buffered_ = buffered;
  // Swapping with an empty vector releases the memory, which clear would keep.
  if (!buffered) std::vector<char>().swap(buffer_);
}

}  // namespace WideUse
