#include "document/riff_wave_helpers.h"

#include <vector>

namespace RiffWave {

bool RemoveCuePointsFrom(CCueChunk& cue, std::int64_t position) {
  if (position < 0) {
    cue.RemoveAll();
  } else if (position <= UINT32_MAX) {
    std::erase_if(cue.points, [position](const CCuePoint& point) { return point.dwSampleOffset >= position; });
  }
  return true;
}

}  // namespace RiffWave
