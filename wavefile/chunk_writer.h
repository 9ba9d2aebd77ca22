#pragma once
// Opens a RIFF chunk on a stream (code and a placeholder size) and, when
// closed, patches the size and adds the pad byte after an odd body. Writers
// nest: each close returns to its own size field and back to the end.

#include <cstdint>

#include "wavefile/chunk_base.h"
#include "wavefile/file_stream.h"

namespace RiffWave {

class CChunkWriter {
 public:
  // Writes `code` and `placeholderSize` at the stream's position and stores
  // that position in head.position. The head's size is not touched.
  CChunkWriter(WideUse::CFileStream& stream, CChunkBase& head, std::uint32_t code,
               std::uint32_t placeholderSize = 0);
  // Closes the chunk when Close was not called, swallowing every failure.
  // While an exception unwinds the stack the chunk is left as it is: the
  // placeholder stays, and no size is patched from a half-written body.
  ~CChunkWriter();
  CChunkWriter(const CChunkWriter&) = delete;
  CChunkWriter& operator=(const CChunkWriter&) = delete;

  // Patches the size field with GetBodySize and writes a zero pad byte when
  // the chunk ends at an odd position; the stream is left after it. Raises
  // RiffWaveError 6 when the stream stands before the body start. False when
  // a write failed (the stream's own Flush or Close gives the final word on
  // buffered bytes). Nothing is written when the stream is closed. Only the
  // first call does anything.
  bool Close();

  // Bytes written since the body start; 0xFFFFFFFF from that length on.
  // Raises RiffWaveError 6 when the stream stands before the body start.
  std::uint64_t GetBodySize() const;
  std::int64_t GetBodyStart() const { return bodyStart_; }
  bool IsClosed() const { return closed_; }

  // The kChunkHeaderBytes of a chunk header at `at`: `code`, then the size
  // field for a body of `bodyLength` bytes, 0xFFFFFFFF from that length on.
  // For chunks made whole in memory, which are written at once.
  static void StoreHeader(char* at, std::uint32_t code, std::uint64_t bodyLength);

 private:
  WideUse::CFileStream& stream_;
  std::int64_t bodyStart_;
  int uncaughtAtStart_;
  bool closed_ = false;
};

}  // namespace RiffWave
