#include "audio/play_block.h"

#include <cmath>

namespace Wave {

int GetPlayBlockFrames(float rate, std::int64_t position, float fraction, std::int64_t start, std::int64_t end) {
  const double step = std::fabs(static_cast<double>(rate));
  double frames;
  if (rate > 0.0f) {
    // Outputs k with position + fraction + k * step < end.
    const double room = static_cast<double>(end - position) - fraction;
    if (room <= 0) return 0;
    frames = std::ceil(room / step);
  } else if (rate < 0.0f) {
    // Outputs k with position - 1 - fraction - k * step >= start.
    const double room = static_cast<double>(position - 1 - start) - fraction;
    if (room < 0) return 0;
    frames = std::floor(room / step) + 1;
  } else {
    return 0;
  }
  return frames >= kPlayBufferFrames ? kPlayBufferFrames : static_cast<int>(frames);
}

}  // namespace Wave
