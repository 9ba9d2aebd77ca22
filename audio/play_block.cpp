#include "audio/play_block.h"

#include <cmath>

namespace Wave {

int GetPlayBlockFrames(float rate, std::int64_t position, std::int64_t start, std::int64_t end) {
  std::int64_t distance;
  if (rate > 0.0f) {
    distance = end - position;
  } else if (rate < 0.0f) {
    distance = position - start;
  } else {
    return 0;
  }
  if (distance <= 0) return 0;
  // Output frames whose source positions stay short of the range's end.
  const double frames = std::ceil(static_cast<double>(distance) / std::fabs(static_cast<double>(rate)));
  return frames >= kPlayBufferFrames ? kPlayBufferFrames : static_cast<int>(frames);
}

}  // namespace Wave
