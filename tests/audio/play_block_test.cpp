/*
 * Checks Wave::GetPlayBlockFrames, which returns how many output frames the next buffer holds for
 * a play rate, a file position with its fractional part, and the range [1000, 3500). The cases
 * cover forward, backward, slower and faster rates, plus a stopped rate and a NaN rate, which both
 * give 0.
 */
#include "audio/play_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(PlayBlock, BuffersStopAtTheRangeEndInTheDirectionOfPlay) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row gives a rate, a start position and fraction, and the expected count. A buffer never
  // exceeds 1024 frames, as the slow and tiny-rate rows show. For example, at rate 2.0 from 3048,
  // 452 frames remain, and 452 / 2 gives 226 outputs.
  const struct {
    const char* what;
    float rate;
    std::int64_t position;
    float fraction;
    int frames;
  } cases[] = {
      // Range [1000, 3500): 2500 frames play as 1024, 1024, 452.
      {"first of 2500", 1.0f, 1000, 0.0f, 1024},
      {"second", 1.0f, 2024, 0.0f, 1024},
      {"last", 1.0f, 3048, 0.0f, 452},
      {"played out", 1.0f, 3500, 0.0f, 0},
      {"beyond the end", 1.0f, 4000, 0.0f, 0},
      {"faster: only what reaches the end", 2.0f, 3048, 0.0f, 226},
      {"faster, rounded up", 1.7f, 3400, 0.0f, 59},                   // 100 / 1.7 = 58.8
      {"faster, from a fraction", 1.7f, 3400, 0.8f, 59},              // 99.2 / 1.7 = 58.4
      {"faster, fraction to the next output", 2.0f, 3400, 0.5f, 50},  // 99.5 / 2
      {"last frame, from a fraction", 0.5f, 3499, 0.5f, 1},
      {"slower fills a whole buffer", 0.5f, 3048, 0.0f, 904},
      {"slower, far from the end", 0.5f, 1000, 0.0f, 1024},
      {"backwards from inside", -1.0f, 3000, 0.0f, 1024},
      {"backwards near the start, down to it", -1.0f, 1300, 0.0f, 300},
      {"backwards faster", -2.0f, 1300, 0.0f, 150},            // 1299 down to 1001
      {"backwards slower", -0.5f, 1300, 0.0f, 599},            // 1299 down to 1000
      {"backwards from a fraction", -0.5f, 1300, 0.25f, 598},  // 1298.75 down to 1000.25
      {"backwards, only the start left", -1.0f, 1001, 0.0f, 1},
      {"backwards at the start", -1.0f, 1000, 0.0f, 0},
      {"backwards before the start", -0.5f, 500, 0.0f, 0},
      {"stopped", 0.0f, 2000, 0.0f, 0},
      {"not a number", nan, 2000, 0.0f, 0},
      {"a tiny rate", 1e-30f, 3499, 0.0f, 1024},
  };
  for (const auto& c : cases) {
    // The range bounds 1000 and 3500 are the same for every row, and c.what labels any failing
    // row.
    EXPECT_EQ(Wave::GetPlayBlockFrames(c.rate, c.position, c.fraction, 1000, 3500), c.frames) << c.what;
  }
}

}  // namespace
