// The full save: a whole new file written from a model in one pass.

#include <cerrno>

#include "wavefile/chunk_writer.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/save_failure.h"

namespace RiffWave {

namespace {

// Rounds a body length up to the even length RIFF pads it to: 5 gives 6, 4 stays 4.
std::uint64_t Padded(std::uint64_t length) { return length + (length % 2); }

void CloseChunk(WideUse::CFileStream& stream, CChunkWriter& chunk) {
  // Close reports failure as false; the stream's errno goes into CSaveFailure, which uses EIO when
  // that errno is 0.
  if (!chunk.Close()) throw CSaveFailure(stream.GetErrorNumber(), "cannot write " + stream.GetPath());
}

}  // namespace

template <typename DataRegion>
void CRiffWaveChunk<DataRegion>::SaveFull(WideUse::CFileStream& stream, EntryPositions entries) {
  // A model without a "RIFF" head writes nothing, just as GetFullSaveSize counts 0 for it.
  if (!riff.present) return;
  if (!stream.IsOpen()) throw CSaveFailure(EBADF, "no file to save into");
  if (stream.GetPosition() != 0) stream.SetPosition(0);
  // The writer is closed only after every other chunk, so the size it patches covers all of them.
  CChunkWriter riffChunk(stream, riff, kFourCCRiff);
  if (!stream.WriteUInt32(kFourCCWave)) throw CSaveFailure(stream.GetErrorNumber(), "cannot write " + stream.GetPath());
  format.Write(stream);
  if (data.present) {
    CChunkWriter dataChunk(stream, data, kFourCCData);
    // Sample bytes are copied kDataCopyBlockSize at a time.
    data.CopyTo(stream, kDataCopyBlockSize);
    CloseChunk(stream, dataChunk);
  }
  cue.Write(stream, entries);
  playlist.Write(stream);
  voza.Write(stream);
  for (CRawChunk& list : lists) list.Write(stream, kFourCCList);
  for (CRawChunk& other : others) other.Write(stream, other.code);
  adtl.Write(stream, entries);
  CloseChunk(stream, riffChunk);
  if (!stream.Flush()) throw CSaveFailure(stream.GetErrorNumber(), "cannot write " + stream.GetPath());
}

template <typename DataRegion>
std::uint64_t CRiffWaveChunk<DataRegion>::GetFullSaveSize() const {
  if (!riff.present) return 0;
  // The "RIFF" head plus the 4-byte "WAVE" code.
  std::uint64_t total = kChunkHeaderBytes + 4;
  // 16 fixed format bytes plus the extension: an 18-byte extension gives a 34-byte body.
  if (format.present) total += kChunkHeaderBytes + Padded(16 + format.extension.size());
  if (data.present) total += kChunkHeaderBytes + Padded(data.GetCopyLength());
  // A 4-byte count followed by one fixed-width entry for each point.
  if (cue.present) total += kChunkHeaderBytes + 4 + std::uint64_t{CCuePoint::kEntrySize} * cue.points.size();
  if (playlist.present) {
    total += kChunkHeaderBytes + 4 + std::uint64_t{CPlaylistSegment::kEntrySize} * playlist.segments.size();
  }
  if (voza.present) {
    total += kChunkHeaderBytes + 4 + CVozaChunk::kDateWidth + CVozaChunk::kTimeWidth + CVozaChunk::kCommentWidth;
  }
  // Both the lists and the other chunks count a raw record only when it is present, padded to
  // even.
  for (const auto* records : {&lists, &others}) {
    for (const CRawChunk& record : *records) {
      if (record.present) total += kChunkHeaderBytes + Padded(record.source.GetCopyLength());
    }
  }
  if (adtl.HasAnyKind()) total += kChunkHeaderBytes + Padded(adtl.GetBodySize());
  return Padded(total);
}

// The template is defined in this file, so only the CDataChunk form exists for other files to link
// against.
template void CRiffWaveChunk<CDataChunk>::SaveFull(WideUse::CFileStream& stream, EntryPositions entries);
template std::uint64_t CRiffWaveChunk<CDataChunk>::GetFullSaveSize() const;

}  // namespace RiffWave
