/*
 * Checks GetPassRange, which picks the frame range one looping pass plays from a play mode, a pass
 * number, the selected start and end, a margin in milliseconds, the sample rate and the file
 * length. The result is optional and is empty for an unknown mode. One test runs a table of modes.
 * The other checks that the margin is truncated to whole frames and is computed without 32-bit
 * overflow.
 */
#include "audio/play_mode_driver.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Wave::CPlayRange;
using Wave::GetPassRange;

TEST(PlayModePasses, EachModePlaysItsRangeWithTheMarginAtTheSampleRate) {
  // 2500 ms × 16000 Hz / 1000 gives 40000 margin frames, so in mode 2 a start of 50000 gives a
  // pass of [10000, 50000).
  constexpr std::int64_t kFrames = 100000;  // 16000 Hz: the 2500 ms margin is 40000 frames
  const struct {
    const char* what;
    int mode;
    int pass;
    std::int64_t start;
    std::int64_t end;
    std::optional<CPlayRange> range;
  } cases[] = {
      {"mode 0: the range", 0, 3, 1000, 5000, CPlayRange{1000, 5000}},
      {"mode 0: empty range plays the file", 0, 1, 7000, 7000, CPlayRange{0, kFrames}},
      {"mode 0: held to the file", 0, 0, 90000, 200000, CPlayRange{90000, kFrames}},
      {"mode 0: beyond the file is empty", 0, 0, 150000, 200000, CPlayRange{0, kFrames}},
      {"mode 1 as mode 0", 1, 2, 1000, 5000, CPlayRange{1000, 5000}},
      {"mode 2: margin before, not below 0", 2, 1, 1000, 5000, CPlayRange{0, 1000}},
      {"mode 2: margin before", 2, 1, 50000, 60000, CPlayRange{10000, 50000}},
      {"mode 3: margin after", 3, 1, 1000, 5000, CPlayRange{5000, 45000}},
      {"mode 3: not beyond the file", 3, 1, 1000, kFrames - 100, CPlayRange{kFrames - 100, kFrames}},
      {"mode 4, odd pass: after", 4, 1, 50000, 60000, CPlayRange{60000, kFrames}},
      {"mode 4, even pass: before", 4, 2, 50000, 60000, CPlayRange{10000, 50000}},
      {"mode 4, pass 0: before", 4, 0, 50000, 60000, CPlayRange{10000, 50000}},
      {"unknown mode", 5, 1, 1000, 5000, std::nullopt},
  };
  for (const auto& c : cases) {
    // Mode 4 alternates: odd passes play the margin after the range, and even passes, pass 0
    // included, play the margin before it.
    EXPECT_EQ(GetPassRange(c.mode, c.pass, c.start, c.end, 2500, 16000, kFrames), c.range) << c.what;
  }
}

// In the second case the margin is 2500 × 2,000,000 / 1000 = 5,000,000 frames, so the pass before
// 5,000,000,000 starts at 4,995,000,000. The intermediate product 5,000,000,000 only fits in 64
// bits.
TEST(PlayModePasses, TheMarginIsTruncatedToWholeFrames) {
  // 1 ms at 44100 Hz is 44.1 frames: 44.
  EXPECT_EQ(GetPassRange(3, 1, 0, 100, 1, 44100, 1000), (CPlayRange{100, 144}));
  // Rates where the product leaves 32 bits.
  EXPECT_EQ(GetPassRange(2, 2, 5'000'000'000, 5'000'000'000, 2500, 2'000'000, 6'000'000'000),
            (CPlayRange{4'995'000'000, 5'000'000'000}));
}

}  // namespace
