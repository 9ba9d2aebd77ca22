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
#include <vector>

#include "wavefile/data_chunk.h"
#include "wavefile/riff_records.h"

namespace RiffWave {

template <typename DataRegion>
class CRiffWaveChunk {
 public:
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

  // Sample frames in the data region. PCM: data size / block align (0 when
  // the block align is 0). Other tags: data size × samples per second / bytes
  // per second, 0 when either rate is not positive as a signed 32-bit value.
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
