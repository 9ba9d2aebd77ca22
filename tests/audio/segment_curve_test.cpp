/*
 * Checks two drawing helpers: Mark::GetCurveColumnPeaks, which reduces a per-frame curve to the
 * largest value in each picture column, and Mark::CurveValueToRow, which turns a curve value into
 * a picture row counted from the top.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/pitch_mark_wave_viewer.h"

namespace {

TEST(SegmentCurve, EachColumnShowsTheLargestValueOfItsFrames) {
  const std::vector<float> curve = {0.1f, 0.5f, 0.2f, 0.0f, 0.9f, 0.3f, 0.4f};
  const struct {
    const char* name;
    std::int64_t first;
    int spp;
    int columns;
    std::vector<float> peaks;
  } cases[] = {
      {"a frame a column", 0, 1, 3, {0.1f, 0.5f, 0.2f}},
      {"two frames a column, the last one short", 0, 2, 4, {0.5f, 0.2f, 0.9f, 0.4f}},
      {"columns past the curve's end are left out", 4, 2, 5, {0.9f, 0.4f}},
      {"from a column left of frame 0", -2, 2, 3, {0.0f, 0.5f, 0.2f}},
      {"nothing past the end", 7, 1, 3, {}},
  };
  // With first = -2 and two frames a column, column 0 covers frames -2 and -1, which hold nothing
  // and read 0.0. Columns that start at or past the curve's end are dropped, not padded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Mark::GetCurveColumnPeaks(curve, c.first, c.spp, c.columns), c.peaks);
  }
}

TEST(SegmentCurve, ValuesFromZeroToOneSpanThePicturesHeight) {
  const struct {
    float value;
    int height;
    int row;
  } cases[] = {{0.0f, 101, 100}, {1.0f, 101, 0}, {0.9f, 101, 10}, {0.5f, 11, 5},
               {-0.5f, 101, 100}, {2.0f, 101, 0}, {0.5f, 1, 0}};
  // The cases fit row = (1 - value) x (height - 1): 0.9 in 101 gives 10, and 0.5 in 11 gives 5.
  // Values outside [0, 1] clamp to the end rows, and a height of 1 leaves only row 0.
  for (const auto& c : cases)
    EXPECT_EQ(Mark::CurveValueToRow(c.value, c.height), c.row) << c.value << " in " << c.height;
}

}  // namespace
