#pragma once
// The pieces of the in-place save (CRiffWaveChunk::SaveOverwrite) that work
// on a stream alone: finding a record's slot and writing filler chunks.

#include <cstdint>

#include "wavefile/chunk_base.h"
#include "wavefile/file_stream.h"

namespace RiffWave {

// Moves the stream to the head's stored position or, for a head never
// stored (position 0), to the end of the file; at an odd end a zero pad byte
// is written first, since every chunk starts at an even offset.
void SeekToSlot(const CChunkBase& head, WideUse::CFileStream& stream);

// Writes a filler chunk "dumy" (length, then zero bytes) that covers the
// bytes from `position` to position + 8 + bodyLength. At an odd position,
// the pad byte of the chunk before, it starts one byte later with a body one
// byte shorter and its own pad byte, so that it ends at the same place; with
// a body length of 0 there nothing fits, and nothing is written. The stream
// is left after the filler. Raises CSaveFailure when a byte is not written.
void WriteFiller(std::int64_t position, WideUse::CFileStream& stream, std::uint32_t bodyLength);

}  // namespace RiffWave
