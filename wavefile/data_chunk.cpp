/*
 * A chunk head paired with its own unbuffered, read-only stream, confined to the bytes from
 * regionStart_ through regionStart_ + size. A copy duplicates the open handle, while a move
 * transfers it and zeroes the source's region fields. Reads first clamp the stream position into
 * the region and trim each count to the bytes left. CutToFile shrinks size to what the file really
 * holds while remembering the larger declared size. CopyTo copies the region out and raises
 * CSaveFailure naming whichever side failed.
 */
#include "wavefile/data_chunk.h"

#include <algorithm>
#include <utility>

#include "wavefile/raw_wave_packet.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/save_failure.h"

namespace RiffWave {

CDataChunk::CDataChunk(const CDataChunk& other) : CChunkBase(other) {
  if (!other.IsOpen()) return;
  // Never reopened by path: on Linux the file can meanwhile have been
  // deleted or replaced, and its path would then name other bytes or none.
  WideUse::CFileStream stream = other.stream_.Duplicate();
  // When the handle cannot be duplicated, construction fails; a closed source copies only its
  // head.
  if (!stream.IsOpen()) throw RiffWaveError::kCannotOpenFile;
  stream_ = std::move(stream);
  regionStart_ = other.regionStart_;
  openedVersion_ = other.openedVersion_;
  declaredSize_ = other.declaredSize_;
}

CDataChunk& CDataChunk::operator=(const CDataChunk& other) {
  if (this != &other) {
    // Copy first, then move in, so that if the duplicate throws, *this stays untouched.
    CDataChunk copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CDataChunk::CDataChunk(CDataChunk&& other) noexcept
    : CChunkBase(other),
      stream_(std::move(other.stream_)),
      regionStart_(std::exchange(other.regionStart_, 0)),
      openedVersion_(std::exchange(other.openedVersion_, {})),
      declaredSize_(std::exchange(other.declaredSize_, 0)) {}

CDataChunk& CDataChunk::operator=(CDataChunk&& other) noexcept {
  if (this != &other) {
    CChunkBase::operator=(other);
    stream_ = std::move(other.stream_);
    regionStart_ = std::exchange(other.regionStart_, 0);
    openedVersion_ = std::exchange(other.openedVersion_, {});
    declaredSize_ = std::exchange(other.declaredSize_, 0);
  }
  return *this;
}

void CDataChunk::Adopt(WideUse::CFileStream stream, std::int64_t regionStart) {
  stream_ = std::move(stream);
  stream_.SetBuffered(false);
  regionStart_ = regionStart;
  openedVersion_ = stream_.GetVersion();
}

void CDataChunk::Open(const std::string& path, std::int64_t regionStart) {
  // Closed first, so that a failed open leaves the chunk closed rather than still reading the old
  // file.
  Close();
  WideUse::CFileStream stream;
  if (!stream.Open(path, "r")) throw RiffWaveError::kCannotOpenFile;
  Adopt(std::move(stream), regionStart);
}

void CDataChunk::Open(const WideUse::CFileStream& source, std::int64_t regionStart) {
  Close();
  WideUse::CFileStream stream = source.Duplicate();
  if (!stream.IsOpen()) throw RiffWaveError::kCannotOpenFile;
  Adopt(std::move(stream), regionStart);
}

void CDataChunk::Close() {
  stream_.Close();
  regionStart_ = 0;
  openedVersion_ = {};
  declaredSize_ = 0;
}

void CDataChunk::ClampPosition() {
  if (!stream_.IsOpen()) return;
  const std::int64_t position = stream_.GetPosition();
  const std::int64_t end = regionStart_ + static_cast<std::int64_t>(size);
  // With a region starting at 44 and a size of 100, position 10 moves to 44 and position 200 moves
  // to 144.
  if (position < regionStart_) {
    stream_.SetPosition(regionStart_);
  } else if (position > end) {
    stream_.SetPosition(end);
  }
}

std::int64_t CDataChunk::GetOffset() const {
  if (!stream_.IsOpen()) return 0;
  return std::max<std::int64_t>(0, stream_.GetPosition() - regionStart_);
}

std::int64_t CDataChunk::Seek(std::int64_t offset) {
  if (!stream_.IsOpen()) return 0;
  // Held to the region before moving, so an offset that would lead before
  // the file's start still lands on the region start.
  const std::int64_t target = regionStart_ + std::clamp<std::int64_t>(offset, 0, size);
  stream_.SetPosition(target);
  ClampPosition();
  return GetOffset();
}

std::size_t CDataChunk::BytesLeft(std::size_t wanted) {
  ClampPosition();
  const std::int64_t offset = GetOffset();
  // An offset past size leaves 0 bytes, never a negative count.
  const std::int64_t left = offset <= static_cast<std::int64_t>(size) ? static_cast<std::int64_t>(size) - offset : 0;
  return std::min<std::size_t>(wanted, static_cast<std::size_t>(left));
}

std::size_t CDataChunk::Read(void* destination, std::size_t count) {
  const std::size_t wanted = BytesLeft(count);
  if (!stream_.IsOpen() || wanted == 0) return 0;
  return stream_.Read(destination, wanted);
}

std::size_t CDataChunk::Read(std::vector<std::uint8_t>& bytes, std::size_t count) {
  const std::size_t wanted = BytesLeft(count);
  bytes.resize(wanted);
  const std::size_t got = (stream_.IsOpen() && wanted != 0) ? stream_.Read(bytes.data(), wanted) : 0;
  bytes.resize(got);
  return got;
}

std::size_t CDataChunk::ReadRaw(Wave::CRawWavePacket2& packet, std::size_t count) {
  // Capped at UINT32_MAX because the packet's byte count is 32-bit; nothing is read when the
  // packet refuses the count or ends up empty.
  const std::size_t wanted = std::min<std::size_t>(BytesLeft(count), UINT32_MAX);
  if (!packet.SetByteCount(static_cast<std::uint32_t>(wanted)) || packet.GetSize() == 0) return 0;
  const std::size_t got = stream_.IsOpen() ? stream_.Read(packet.GetData(), wanted) : 0;
  // The packet is shrunk to the bytes actually read.
  packet.SetByteCount(static_cast<std::uint32_t>(got));
  return got;
}

bool CDataChunk::SaveToFile(const std::string& path) {
  WideUse::CFileStream out;
  if (!out.Open(path, "w")) return false;
  Seek(0);
  std::vector<std::uint8_t> block;
  bool ok = true;
  // Read returns 0 both at the region's end and on error; HasReadFailed below tells the two apart.
  while (Read(block, kCopyBlockSize) != 0) {
    if (out.Write(block.data(), block.size()) != block.size()) {
      ok = false;
      break;
    }
  }
  // The output is closed even after a failed write, and its result joins the others.
  ok = out.Close() && ok;
  return ok && !HasReadFailed();
}

std::uint32_t CDataChunk::GetCopyLength() const {
  if (!stream_.IsOpen()) return 0;
  // A read-only stream's size is measured once at open and never goes stale.
  const std::int64_t fileSize = const_cast<WideUse::CFileStream&>(stream_).GetSize();
  const std::int64_t held = std::max<std::int64_t>(0, fileSize - regionStart_);
  // With a file size of 1000, a region start of 44 and a size of 2000, the copy length is 956.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(held, size));
}

void CDataChunk::CutToFile() {
  if (!stream_.IsOpen()) return;
  // Taking the maximum keeps the first declared size across repeated cuts.
  declaredSize_ = std::max(declaredSize_, size);
  size = GetCopyLength();
}

bool CDataChunk::HasSourceShrunk() const {
  if (!stream_.IsOpen()) return false;
  const WideUse::CFileVersion now = stream_.GetVersion();
  // A negative size means the current size is unknown, which is not treated as shrinking.
  return now.size >= 0 && now.size < regionStart_ + static_cast<std::int64_t>(GetCopyLength());
}

void CDataChunk::CopyTo(WideUse::CFileStream& out, std::size_t blockSize) {
  const std::uint32_t expected = GetCopyLength();
  if (expected == 0) return;
  Seek(0);
  if (out.CopyFrom(stream_, expected, blockSize) == expected) return;
  // A write-side failure reports out's errno, or EBADF when out is closed. Otherwise the read side
  // failed, with ENODATA when the source reports no error because it ended early.
  if (out.HasWriteFailed() || !out.IsOpen()) {
    throw CSaveFailure(out.IsOpen() ? out.GetErrorNumber() : EBADF, "cannot write " + out.GetPath());
  }
  throw CSaveFailure(stream_.HasFailed() ? stream_.GetErrorNumber() : ENODATA, "cannot read " + GetPath());
}

bool CDataChunk::operator==(const CDataChunk& other) const {
  // Equality compares the head, the region start and the path, but not the stream's position or
  // state.
  return CChunkBase::operator==(other) && regionStart_ == other.regionStart_ && GetPath() == other.GetPath();
}

}  // namespace RiffWave
