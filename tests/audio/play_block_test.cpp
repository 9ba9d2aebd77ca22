#include "audio/play_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(PlayBlock, BuffersStopAtTheRangeEndInTheDirectionOfPlay) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float rate;
    std::int64_t position;
    int frames;
  } cases[] = {
      // Range [1000, 3500): 2500 frames play as 1024, 1024, 452.
      {"first of 2500", 1.0f, 1000, 1024},
      {"second", 1.0f, 2024, 1024},
      {"last", 1.0f, 3048, 452},
      {"played out", 1.0f, 3500, 0},
      {"beyond the end", 1.0f, 4000, 0},
      {"faster: only what reaches the end", 2.0f, 3048, 226},
      {"faster, rounded up", 1.7f, 3400, 59},  // 100 / 1.7 = 58.8
      {"slower fills a whole buffer", 0.5f, 3048, 904},
      {"slower, far from the end", 0.5f, 1000, 1024},
      {"backwards from inside", -1.0f, 3000, 1024},
      {"backwards near the start", -1.0f, 1300, 300},
      {"backwards faster", -2.0f, 1300, 150},
      {"backwards at the start", -1.0f, 1000, 0},
      {"backwards before the start", -0.5f, 500, 0},
      {"stopped", 0.0f, 2000, 0},
      {"not a number", nan, 2000, 0},
      {"a tiny rate", 1e-30f, 3499, 1024},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wave::GetPlayBlockFrames(c.rate, c.position, 1000, 3500), c.frames) << c.what;
  }
}

}  // namespace
