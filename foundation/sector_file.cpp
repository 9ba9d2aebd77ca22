/*
 * Implements CSectorFile over a POSIX descriptor, plus the RIFF chunk writer that builds on it. A
 * plain-mode open turns access and disposition into open flags and takes an advisory flock that
 * matches the share mode; only after that does it truncate. A sector-mode open allocates an
 * aligned buffer, which Close keeps and only the destructor or the next OpenUnbuffered frees.
 * Every read goes through ReadAny: ReadSectors serves the logical position through the virtual
 * ReadAt, and ReadPlain uses the descriptor's own offset. The chunk writer writes a header and
 * records where the data starts; Finish then seeks back to patch the size, returns to the end and
 * pads an odd end.
 */
#include "foundation/sector_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/little_endian.h"
#include "platform/file_io.h"

namespace WideUse {
namespace {

// A folder opens read-only on Linux; files are all this class handles.
bool IsFolderDescriptor(int fd) {
  struct stat st;
  // A failing fstat counts as not a folder, so the open goes on.
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

void AdviseSequential(int fd, std::uint32_t flags) {
  // The hint's result is not checked, so it never fails an open.
  if (flags & CSectorFile::kFlagSequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// The lock that stands for a share mode (see the class comment).
int ShareLock(std::uint32_t access, std::uint8_t share) {
  // For example, read-only access with share kShareRead gets LOCK_SH. Adding kShareWrite gets no
  // lock, and any write access gets LOCK_EX whatever the share.
  if ((access & CSectorFile::kAccessWrite) || !(share & CSectorFile::kShareRead)) return LOCK_EX;
  if (!(share & CSectorFile::kShareWrite)) return LOCK_SH;
  return 0;
}

}  // namespace

CSectorFile::~CSectorFile() {
  Close();
  FreeSectorBuffer();
}

bool CSectorFile::Open(const std::string& path, bool read, bool write, std::uint8_t share, bool shareWrite,
                       std::uint32_t flags) {
  const std::uint32_t access = (read ? kAccessRead : 0) | (write ? kAccessWrite : 0);
  const std::uint8_t shareMode = share | (shareWrite ? kShareWrite : 0);
  // When read is asked the file must exist even if write is asked too; write alone creates or
  // empties it.
  return Open(path, access, shareMode, read ? Disposition::kOpenExisting : Disposition::kCreateAlways, flags);
}

bool CSectorFile::Open(const std::string& path, std::uint32_t access, std::uint8_t share, Disposition disposition,
                       std::uint32_t flags) {
  Close();
  const bool read = access & kAccessRead;
  const bool write = access & kAccessWrite;
  if (!read && !write) return false;
  int openFlags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  bool truncate = false;
  switch (disposition) {
    case Disposition::kCreateNew: openFlags |= O_CREAT | O_EXCL; break;
    // Emptying is done by ftruncate later rather than O_TRUNC, so it happens only after the lock
    // is won.
    case Disposition::kCreateAlways: openFlags |= O_CREAT; truncate = true; break;
    case Disposition::kOpenExisting: break;
    case Disposition::kOpenAlways: openFlags |= O_CREAT; break;
    // Without O_CREAT a missing file makes the open fail.
    case Disposition::kTruncateExisting:
      if (!write) return false;
      truncate = true;
      break;
  }
  const int fd = ::open(path.c_str(), openFlags, 0666);
  if (fd < 0) return false;
  // The lock is tried with LOCK_NB, so a held conflicting lock refuses the open at once instead of
  // waiting.
  const int lock = ShareLock(access, share);
  // Truncation waits for the lock, so a refused open leaves the file as it was.
  if (IsFolderDescriptor(fd) || (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) ||
      (truncate && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  AdviseSequential(fd, flags);
  m_fd = fd;
  m_path = path;
  return true;
}

bool CSectorFile::OpenUnbuffered(const std::string& path, std::uint32_t flags, std::uint32_t sectorSize) {
  Close();
  // The power-of-two test: 4096 & 4095 is 0 and passes, while 3000 & 2999 is not 0 and fails.
  if (sectorSize == 0 || sectorSize > 65536 || (sectorSize & (sectorSize - 1)) != 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FreeSectorBuffer();
  // With the default sector this is 4096 × 1024 bytes, 4 MiB, always a whole number of sectors.
  const std::size_t size = static_cast<std::size_t>(sectorSize) * kBufferSectors;
  void* buffer = nullptr;
  // Alignment is at least 4096, so a 512-byte sector still gets a page-aligned buffer. On failure
  // the old buffer is already freed and the object stays closed.
  if (IsFolderDescriptor(fd) || ::posix_memalign(&buffer, std::max<std::size_t>(sectorSize, 4096), size) != 0) {
    ::close(fd);
    return false;
  }
  m_sectorBuffer = static_cast<unsigned char*>(buffer);
  m_sectorBufferSize = size;
  AdviseSequential(fd, flags);
  m_fd = fd;
  m_path = path;
  m_sectorSize = sectorSize;
  return true;
}

bool CSectorFile::Close() {
  bool ok = true;
  if (m_fd >= 0) {
    // Linux releases the descriptor even when close reports EINTR.
    ok = ::close(m_fd) == 0 || errno == EINTR;
    m_fd = -1;
  }
  m_path.clear();
  m_logicalPosition = 0;
  // Zeroing the sector size returns the object to plain mode.
  m_sectorSize = 0;
  return ok;
}

bool CSectorFile::Sync() { return IsOpen() && ::fsync(m_fd) == 0; }

void CSectorFile::FreeSectorBuffer() {
  std::free(m_sectorBuffer);
  m_sectorBuffer = nullptr;
  m_sectorBufferSize = 0;
}

std::uint32_t CSectorFile::Read(void* buffer, std::uint32_t count) {
  if (!IsOpen() || count == 0) return 0;
  bool failed = false;
  // The failure flag is dropped here; a short count is the caller's only sign.
  return ReadAny(buffer, count, &failed);
}

std::uint32_t CSectorFile::ReadAny(void* buffer, std::uint32_t count, bool* failed) {
  return IsSectorMode() ? ReadSectors(buffer, count, failed) : ReadPlain(buffer, count, failed);
}

std::uint32_t CSectorFile::ReadPlain(void* buffer, std::uint32_t count, bool* failed) {
  const Platform::IoResult got = Platform::ReadFully(m_fd, buffer, count);
  if (got.Failed()) *failed = true;
  // The count is returned even when the result failed, so bytes moved before an error still count.
  return static_cast<std::uint32_t>(got.count);
}

// Whole sectors from the sector boundary at or below the logical position,
// at most one buffer per pass; the first pass skips the bytes before the
// position.
std::uint32_t CSectorFile::ReadSectors(void* buffer, std::uint32_t count, bool* failed) {
  if (!m_sectorBuffer) {
    *failed = true;
    return 0;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  const auto sector = static_cast<std::int64_t>(m_sectorSize);
  const auto bufferSize = static_cast<std::int64_t>(m_sectorBufferSize);
  // Example: sector 4096, position 5000, count 100 gives skip 904 and offset 4096; length rounds
  // 1004 up to 4096, and bytes 904..1003 of the buffer are copied.
  std::int64_t skip = m_logicalPosition % sector;
  std::int64_t offset = m_logicalPosition - skip;
  std::uint32_t copied = 0;
  while (copied < count) {
    const std::int64_t rest = count - copied;
    // Capping at bufferSize - skip keeps one pass inside the buffer; 64-bit math keeps count -
    // copied from wrapping.
    const std::int64_t want = skip + rest < bufferSize ? rest : bufferSize - skip;
    const std::int64_t length = (skip + want + sector - 1) / sector * sector;
    const std::int64_t got = ReadAt(m_sectorBuffer, static_cast<std::size_t>(length), offset);
    if (got < 0) {
      // What was copied stays copied: the logical position has moved past it.
      *failed = true;
      return copied;
    }
    // Near the end got may be smaller than skip; the clamp makes take 0 instead of negative.
    const std::int64_t take = std::min(want, std::max<std::int64_t>(got - skip, 0));
    if (take == 0) return copied;  // end of file
    std::memcpy(out + copied, m_sectorBuffer + skip, static_cast<std::size_t>(take));
    copied += static_cast<std::uint32_t>(take);
    m_logicalPosition += take;
    // After a full pass the position is offset plus the buffer size, a sector multiple, so the
    // next pass starts aligned with nothing to skip.
    offset = m_logicalPosition;
    skip = 0;
  }
  return copied;
}

std::int64_t CSectorFile::ReadAt(void* buffer, std::size_t count, std::int64_t offset) {
  const Platform::IoResult got = Platform::PReadFully(m_fd, buffer, count, offset);
  // A failed read reports -1 even if some bytes came in.
  return got.Failed() ? -1 : static_cast<std::int64_t>(got.count);
}

bool CSectorFile::ReadString(std::string& out, std::uint32_t count) {
  if (!IsOpen() || count == 0) return false;
  std::string bytes(count, '\0');
  // A read of zero bytes still replaces out with an empty string and then answers false.
  bytes.resize(Read(bytes.data(), count));
  out = std::move(bytes);
  return !out.empty();
}

std::uint32_t CSectorFile::Write(const void* data, std::uint32_t count) {
  // A sector-mode descriptor is read-only, so writing is refused outright.
  if (!IsOpen() || IsSectorMode()) return 0;
  return static_cast<std::uint32_t>(Platform::WriteFully(m_fd, data, count).count);
}

bool CSectorFile::SeekTo(std::int64_t position) {
  if (!IsOpen() || position < 0) return false;
  if (IsSectorMode()) {
    m_logicalPosition = position;
    return true;
  }
  return ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool CSectorFile::Seek(std::int64_t distance, int origin) {
  if (!IsOpen()) return false;
  if (IsSectorMode()) {
    std::int64_t target = 0;
    switch (origin) {
      case 0: return SeekTo(distance);
      // The overflow check makes INT64_MAX plus 1 fail instead of wrapping; a negative target is
      // refused by SeekTo.
      case 1: return !__builtin_add_overflow(m_logicalPosition, distance, &target) && SeekTo(target);
      // This moves the logical position to the file's current size.
      case 2: return distance == 0 && SeekTo(GetSize());
      default: return false;
    }
  }
  int whence = 0;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return false;
  }
  return ::lseek(m_fd, static_cast<off_t>(distance), whence) >= 0;
}

std::int64_t CSectorFile::GetPosition() const {
  if (!IsOpen()) return 0;
  if (IsSectorMode()) return m_logicalPosition;
  const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
  // An lseek error reads as position 0.
  return position < 0 ? 0 : static_cast<std::int64_t>(position);
}

std::int64_t CSectorFile::GetSize() const {
  struct stat st;
  if (!IsOpen() || ::fstat(m_fd, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

bool CSectorFile::ReadAllText(std::string& out, int blockSize) {
  if (!IsOpen() || blockSize <= 0) return false;
  out.clear();
  const auto block = static_cast<std::uint32_t>(blockSize);
  // Room for the whole file at once: a file of a million lines is not
  // copied again at every growth.
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(GetSize(), 0)) + block);
  bool failed = false;
  while (true) {
    const std::size_t before = out.size();
    out.resize(before + block);
    const std::uint32_t n = ReadAny(out.data() + before, block, &failed);
    // Shrinking to before + n keeps only the bytes actually read; failed stays set once any pass
    // fails.
    out.resize(before + n);
    // A short but non-zero read loops again; only zero bytes or a failure stop it.
    if (failed || n == 0) break;
  }
  return !failed && !out.empty();
}

bool CSectorFile::WriteText(const std::string& text) {
  if (!IsOpen() || text.empty()) return false;
  // Pieces keep each count within 32 bits.
  constexpr std::size_t kPiece = 1u << 30;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const auto count = static_cast<std::uint32_t>(std::min(kPiece, text.size() - at));
    if (Write(text.data() + at, count) != count) return false;
  }
  return true;
}

CSectorChunkWriter::CSectorChunkWriter(CSectorFile& file, std::uint32_t fourcc) : m_file(file) {
  // Eight bytes: the code in the first four, with the size left zero until Finish.
  unsigned char header[8] = {};
  WideUse::StoreLe(header, fourcc, 4);
  m_good = file.IsOpen() && file.Write(header, sizeof header) == sizeof header;
  // Taken even after a failed header; Finish checks m_good before using it.
  m_dataStart = file.GetPosition();
}

CSectorChunkWriter::CSectorChunkWriter(CSectorFile& file, const char (&code)[5])
    : CSectorChunkWriter(file, static_cast<std::uint32_t>(WideUse::LoadLe(code, 4))) {}

CSectorChunkWriter::~CSectorChunkWriter() {
  // The result is discarded, since a destructor cannot report it.
  if (!m_finished) Finish();
}

std::uint32_t CSectorChunkWriter::SizeField(std::int64_t size) {
  // Example: a 10-byte body records 10; a 5 GiB body records 0xFFFFFFFF.
  return size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

bool CSectorChunkWriter::Finish() {
  if (m_finished) return m_good;
  // Set before any check, so a failing Finish is never retried.
  m_finished = true;
  // Without its header the chunk has no size field to patch.
  if (!m_good) return false;
  const std::int64_t end = m_file.GetPosition();
  const std::int64_t size = end - m_dataStart;
  // The file was moved back before the data start, so there is no size to record.
  if (size < 0) return m_good = false;
  unsigned char field[4];
  WideUse::StoreLe(field, SizeField(size), 4);
  bool ok = m_file.SeekTo(m_dataStart - 4) && m_file.Write(field, sizeof field) == sizeof field;
  // The return to end is tried even after a failed patch, so the position is restored.
  ok = m_file.SeekTo(end) && ok;
  // Parity comes from the absolute end: a header at 0 with 5 data bytes ends at 13, which is odd,
  // so one pad byte follows.
  if (ok && (end & 1) != 0) {
    const unsigned char pad = 0;
    ok = m_file.Write(&pad, 1) == 1;
  }
  return m_good = ok;
}

}  // namespace WideUse
