#pragma once
// Snap points of a recording: frame 0, every zero crossing of its samples
// and the frame count. Stereo is averaged; with more channels the first one
// counts. Frame i is a crossing when the samples at i - 1 and i (0 before the
// first frame) are not both 0 and the signal reaches or passes 0 between
// them, so a signal touching 0 on its way through gives two neighbouring
// points and a run of exact zeros gives its two edges.
//
// The whole list costs a pass over the recording and memory per crossing;
// the search finds the neighbours of one position by reading outward from
// it, so a recording needs no list to be snapped to. Both give the same
// points. UI thread (each call opens its own reader).

#include <cstdint>
#include <optional>
#include <vector>

#include "wavefile/riff_wave_chunk.h"

namespace Wave {

// Packets of this many frames are read at a time.
constexpr int kZeroCrossingPacket = 2048;

// Whether a sample `current` after `previous` makes a crossing.
inline bool IsZeroCrossing(float previous, float current) {
  if (previous == 0 && current == 0) return false;
  return (previous <= 0 && current >= 0) || (previous >= 0 && current <= 0);
}

// Every snap point of the model's samples, ascending (0 may appear twice).
// A model whose samples cannot be read gives {0, frame count}.
std::vector<std::int64_t> FindAllZeroCrossings(const RiffWave::CRiffWaveModel& model);

// The neighbouring snap points of positions in one model, found on demand.
class CZeroCrossingSearch {
 public:
  // The model (not owned) must outlive the search.
  explicit CZeroCrossingSearch(const RiffWave::CRiffWaveModel& model) : model_(&model) {}

  // The smallest snap point above `position`; none at or past the frame count.
  std::optional<std::int64_t> Next(std::int64_t position) const;
  // The largest snap point below `position`; none at or before frame 0.
  std::optional<std::int64_t> Previous(std::int64_t position) const;

 private:
  const RiffWave::CRiffWaveModel* model_;
};

}  // namespace Wave
