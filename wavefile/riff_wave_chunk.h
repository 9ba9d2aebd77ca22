#pragma once
// One RIFF WAVE file in memory: header, format, the sample data region,
// marks (cue points), playlist, the associated-data list with the labels,
// the editor's own voza chunk, and every other chunk carried through. The
// samples are never loaded: the data region names the source file and the
// byte range in it. The document edits marks and labels here, copies the
// whole model into its undo history and hands a copy to the saver.
//
// No lock: one thread at a time uses a model. Copies share nothing in
// memory; each holds its own descriptors on the source file, which must stay
// in place while any copy refers to it.

#include <cstdint>
#include <string>
#include <vector>

#include "wavefile/data_chunk.h"
#include "wavefile/file_stream.h"
#include "wavefile/riff_records.h"

namespace RiffWave {

template <typename DataRegion>
class CRiffWaveChunk {
 public:
  // When the file is written, the kernel copies the sample bytes where it
  // can; otherwise they move in blocks of this size, large enough that a save
  // costs little more than copying the file, small enough that a recording
  // is never held whole in memory.
  static constexpr std::size_t kDataCopyBlockSize = 262144;

  CRiffWaveChunk() = default;
  // Copies every record; each region (the data, ltxt texts, file bodies) is
  // reopened on its source file. Raises RiffWaveError 1 when a source can no
  // longer be opened or its path now names another file; an assignment that
  // raises leaves this model as it was.
  CRiffWaveChunk(const CRiffWaveChunk& other) = default;
  CRiffWaveChunk& operator=(const CRiffWaveChunk& other);
  // Takes over everything, the open regions included; cannot fail.
  CRiffWaveChunk(CRiffWaveChunk&& other) noexcept = default;
  // Takes over the records; the data region is reopened from the other's as
  // in a copy (raising 1 as a copy does, before anything changes), and the
  // other keeps its own region open.
  CRiffWaveChunk& operator=(CRiffWaveChunk&& other);
  ~CRiffWaveChunk() = default;

  // Back to an empty model; the regions close.
  bool Reset();

  // Reads `path` with ReadRiffWave into a separate model and takes it over
  // when that succeeds. False on any failure, leaving this model unchanged.
  bool Load(const std::string& path);

  // Writes the whole file onto `stream` from offset 0: "RIFF" "WAVE", "fmt ",
  // "data" (the region's bytes), "cue ", "plst", voza, the other "LIST"
  // chunks, the other chunks, and last the "LIST" "adtl". Nothing when the
  // RIFF head is not present. The heads written get their new positions
  // (their sizes stay). The stream is left after the last byte and flushed;
  // the caller syncs and closes it. Raises CSaveFailure when any byte cannot
  // be written or a copied source cannot give all its bytes (the sample data
  // included: a short read never yields a shorter "data" chunk), and
  // RiffWaveError 6 from a chunk writer; the file is incomplete then.
  // With EntryPositions::kSkip the marks and labels keep the positions they
  // had, as for SaveOverwrite.
  void SaveFull(WideUse::CFileStream& stream, EntryPositions entries = EntryPositions::kStore);
  // The number of bytes SaveFull writes for this model; 0 when the RIFF head
  // is not present.
  std::uint64_t GetFullSaveSize() const;

  // Writes the model back into the file it was read from, open read-write on
  // `stream`, without touching the samples: each chunk is rewritten in the
  // slot its head records, a chunk that shrank by 8 bytes or more leaves a
  // "dumy" filler behind it, and a chunk that no longer fits (or has no
  // slot) is appended at the end with its old slot turned into a filler; a
  // record no longer present leaves a filler. The heads get their new
  // positions and sizes; embedded file bodies move to temporary files and
  // raw "adtl" sub-chunks into memory. Nothing is written when the RIFF head
  // is not present or its position is not 0.
  //
  // Raises RiffWaveError 10, so that the caller writes the whole file
  // instead, when the file holds bytes beyond the RIFF chunk or its chunks
  // do not end where the RIFF chunk ends (a few stray bytes, a chunk header
  // cut short, a chunk running past the end), a slot lies
  // outside the file, the format cannot be rewritten in its slot, the data
  // has no slot, or a body cannot be detached: all checked before anything
  // is written. Raises 10 as well when writing fails part way; the file then
  // holds every chunk written so far, and the RIFF size covers them (it
  // never becomes smaller than it was). With EntryPositions::kSkip the marks
  // and labels keep the positions they had; the chunks' heads get theirs.
  void SaveOverwrite(WideUse::CFileStream& stream, EntryPositions entries = EntryPositions::kStore);
  // The file length SaveOverwrite gives when the file ends with its last
  // chunk; 0 when the RIFF head is not present. Raises RiffWaveError 10 in
  // the cases of SaveOverwrite that need no look at the file.
  std::uint64_t GetOverwriteSaveSize() const;
  // SaveOverwrite made in memory: the runs of bytes it would write into the
  // file open on `stream`, as CWriteCapture::Merge gives them for the
  // file's length; the file is not touched, and the model changes as
  // SaveOverwrite changes it. Raises as SaveOverwrite does.
  std::vector<WideUse::CByteRun> PlanOverwrite(WideUse::CFileStream& stream,
                                               EntryPositions entries = EntryPositions::kStore);

  // Bytes of one sample frame of PCM data: the block align, or where the
  // file gives 0 for it, the channels times the whole bytes of a sample; 0
  // when neither gives a size, and for other tags.
  std::uint32_t GetFrameBytes() const;
  // Sample frames in the data region. PCM: data size / GetFrameBytes (0 when
  // that is 0). Other tags: data size × samples per second / bytes per
  // second, 0 when either rate is not positive as a signed 32-bit value.
  std::int64_t GetFrameCount() const;

  // Appends each label, in list order, with the sample offset of the first
  // cue point carrying its cue id (-1 when none does).
  void GetPositionedLabels(std::vector<CPositionedLabel>& out) const;

  // Every field of every record; for regions the head, region start and
  // path; for raw chunks not where their bodies lie.
  bool operator==(const CRiffWaveChunk& other) const = default;

  CRiffHeader riff;
  CFormatChunk format;
  DataRegion data;
  CCueChunk cue;
  CPlaylistChunk playlist;
  CVozaChunk voza;
  CAssociatedDataList adtl;
  std::vector<CRawChunk> lists;   // "LIST" chunks of types other than "adtl"
  std::vector<CRawChunk> others;  // chunks of kinds the model does not know

 private:
  void TakeRecords(CRiffWaveChunk& other) noexcept;
};

extern template class CRiffWaveChunk<CDataChunk>;

using CRiffWaveModel = CRiffWaveChunk<CDataChunk>;

}  // namespace RiffWave
