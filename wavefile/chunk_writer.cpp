/*
 * Writes a chunk header with a placeholder size and remembers where the body starts. On Close it
 * seeks back to the size field, writes the measured body length, returns to the end and pads an
 * odd end. The destructor closes only when no exception that arose after construction is
 * unwinding.
 */
#include "wavefile/chunk_writer.h"

#include <algorithm>
#include <exception>

#include "foundation/little_endian.h"
#include "wavefile/riff_wave_error.h"

namespace RiffWave {

CChunkWriter::CChunkWriter(WideUse::CFileStream& stream, CChunkBase& head, std::uint32_t code,
                           std::uint32_t placeholderSize)
    : stream_(stream), uncaughtAtStart_(std::uncaught_exceptions()) {
  head.position = stream_.GetPosition();
  char header[kChunkHeaderBytes];
  StoreHeader(header, code, placeholderSize);
  stream_.Write(header, sizeof header);
  // The body starts right after the 8-byte header, so the size field lies at bodyStart_ − 4, where
  // Close patches it.
  bodyStart_ = stream_.GetPosition();
}

void CChunkWriter::StoreHeader(char* at, std::uint32_t code, std::uint64_t bodyLength) {
  WideUse::StoreLe(at, code, 4);
  // Lengths beyond 32 bits are stored as 0xFFFFFFFF.
  WideUse::StoreLe(at + 4, std::min<std::uint64_t>(bodyLength, 0xFFFFFFFFull), 4);
}

CChunkWriter::~CChunkWriter() {
  // Comparing against the count at construction lets a writer built inside a catch handler still
  // close normally.
  if (closed_ || std::uncaught_exceptions() > uncaughtAtStart_) return;
  try {
    Close();
  } catch (...) {
  }
}

std::uint64_t CChunkWriter::GetBodySize() const {
  const std::int64_t position = stream_.GetPosition();
  if (position < bodyStart_) throw RiffWaveError::kChunkSizeInvalid;
  const auto length = static_cast<std::uint64_t>(position - bodyStart_);
  return length >= 0xFFFFFFFFull ? 0xFFFFFFFFull : length;
}

bool CChunkWriter::Close() {
  if (closed_) return true;
  // Marked closed before anything can throw, so the destructor never retries after GetBodySize
  // raises.
  closed_ = true;
  if (!stream_.IsOpen()) return true;
  const std::int64_t end = stream_.GetPosition();
  const auto size = static_cast<std::uint32_t>(GetBodySize());
  stream_.SetPosition(bodyStart_ - 4);
  bool ok = stream_.WriteUInt32(size);
  stream_.SetPosition(end);
  // The pad test uses the end position, which matches the body's parity only when the chunk
  // started at an even position.
  if (end % 2 != 0) ok = stream_.WriteUInt8(0) && ok;
  return ok && !stream_.HasWriteFailed();
}

}  // namespace RiffWave
