/*
 * Builds the model's copy assignment, move assignment and Reset on one no-throw record transfer.
 * It also derives frame counts and label positions from the format, the data size and the cue
 * points. Each assignment first does the step that can raise, copying the other model or reopening
 * its data region. Only then does it move the records and the region into this model.
 */
#include "wavefile/riff_wave_chunk.h"

#include <algorithm>
#include <utility>

#include "wavefile/record_index.h"

namespace RiffWave {

template <typename DataRegion>
void CRiffWaveChunk<DataRegion>::TakeRecords(CRiffWaveChunk& other) noexcept {
  // The header is copied and every other record moved. The data region is left out because each
  // caller decides how it obtains one.
  riff = other.riff;
  format = std::move(other.format);
  cue = std::move(other.cue);
  playlist = std::move(other.playlist);
  voza = std::move(other.voza);
  adtl = std::move(other.adtl);
  lists = std::move(other.lists);
  others = std::move(other.others);
}

template <typename DataRegion>
CRiffWaveChunk<DataRegion>& CRiffWaveChunk<DataRegion>::operator=(const CRiffWaveChunk& other) {
  if (this != &other) {
    // The copy may raise; nothing in this model has changed yet.
    CRiffWaveChunk copy(other);
    TakeRecords(copy);
    data = std::move(copy.data);
  }
  return *this;
}

template <typename DataRegion>
CRiffWaveChunk<DataRegion>& CRiffWaveChunk<DataRegion>::operator=(CRiffWaveChunk&& other) {
  if (this != &other) {
    // This is made before any record moves, so a raise leaves both models untouched.
    DataRegion reopened(other.data);
    TakeRecords(other);
    data = std::move(reopened);
  }
  return *this;
}

template <typename DataRegion>
bool CRiffWaveChunk<DataRegion>::Reset() {
  CRiffWaveChunk empty;
  TakeRecords(empty);
  data = std::move(empty.data);
  return true;
}

template <typename DataRegion>
std::uint32_t CRiffWaveChunk<DataRegion>::GetFrameBytes() const {
  if (!format.IsPcm()) return 0;
  if (format.nBlockAlign != 0) return format.nBlockAlign;
  // A block align of 0 would leave the recording without frames and every
  // mark past its end, though the samples' layout is plain from the rest.
  return static_cast<std::uint32_t>(format.nChannels) * ((format.wBitsPerSample + 7u) / 8u);
}

template <typename DataRegion>
std::int64_t CRiffWaveChunk<DataRegion>::GetFrameCount() const {
  const auto bytes = static_cast<std::int64_t>(data.size);
  if (format.IsPcm()) {
    const std::uint32_t frameBytes = GetFrameBytes();
    return frameBytes == 0 ? 0 : bytes / frameBytes;
  }
  const auto rate = static_cast<std::int32_t>(format.nSamplesPerSec);
  const auto byteRate = static_cast<std::int32_t>(format.nAvgBytesPerSec);
  // A rate that is negative as a signed value would give a negative count.
  if (byteRate <= 0 || rate <= 0) return 0;
  // Example: 1000 bytes at 8000 samples and 4000 bytes per second give 2000 frames.
  return bytes * rate / byteRate;
}

template <typename DataRegion>
void CRiffWaveChunk<DataRegion>::GetPositionedLabels(std::vector<CPositionedLabel>& out) const {
  const CCuePointIndex marks(cue);
  // The labels are appended without clearing what out already holds.
  out.reserve(out.size() + adtl.labels.size());
  for (const CLabelRecord& label : adtl.labels) {
    const CCuePoint* mark = marks.FindCuePoint(label.cueId);
    out.push_back(CPositionedLabel{label, mark ? static_cast<std::int64_t>(mark->dwSampleOffset) : -1});
  }
}

template class CRiffWaveChunk<CDataChunk>;

}  // namespace RiffWave
