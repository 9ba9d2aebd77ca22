/*
 * Tests the waveform geometry helpers and drawing routines with tables of cases. The geometry
 * tests map frames to columns and back, pick a zoom power and a draw regime from samples per
 * pixel, and place channel bands and sample rows. The drawing tests paint onto memory device
 * contexts filled with a known colour, then probe single pixels to tell drawn pixels from
 * untouched ones.
 */
#include "audio/wave_drawing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Platform::ColorRef;
using Platform::Rect;
using Platform::Rgb;

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kGrey = Rgb(192, 192, 192);
constexpr ColorRef kBlue = Rgb(0, 0, 255);
constexpr ColorRef kRed = Rgb(255, 0, 0);
// The grey expected beyond the end of the data, where no grid lines are drawn.
constexpr ColorRef kShadow = Rgb(160, 160, 160);

// The expected column is (frame - aligned origin) / spp rounded toward minus infinity, or up when
// upward: 511 at aligned origin 512 gives -1, not 0, and 1000 upward gives ceil(1000 / 512) = 2.
// The 2^40 case checks that 64-bit frames divide without overflow: (2^40 + 5) / 4 gives 2^38 + 1.
TEST(WaveGeometry, FramesAndColumns) {
  struct Case {
    std::int64_t frame;
    bool upward;
    std::int64_t origin;
    int spp;
    std::int64_t column;
  } cases[] = {
      {1535, false, 1000, 512, 1},  // origin 1000 aligns to 512
      {1536, false, 1000, 512, 2},
      {511, false, 1000, 512, -1},
      {1000, true, 0, 512, 2},  // 1000 frames end inside column 1: column 2 is the first after them
      {1024, true, 0, 512, 2},
      {1025, true, 0, 512, 3},
      {7, false, 0, 1, 7},
      {5, false, 0, 0, 0},  // no zoom yet
      {(std::int64_t{1} << 40) + 5, false, 0, 4, (std::int64_t{1} << 38) + 1},
  };
  for (const Case& c : cases) {
    const std::int64_t aligned = Wave::AlignDown(c.origin, c.spp);
    EXPECT_EQ(Wave::SampleToPixel(c.frame, c.upward, aligned, c.spp), c.column)
        << c.frame << (c.upward ? " up" : "") << " at origin " << c.origin << ", spp " << c.spp;
  }
  EXPECT_EQ(Wave::AlignDown(1000, 512), 512);
  EXPECT_EQ(Wave::PixelToSample(0, 512, 512), 512);
  EXPECT_EQ(Wave::PixelToSample(3, 512, 512), 2048);
  EXPECT_EQ(Wave::PixelToSample(-2, 512, 512), 0) << "never negative";
}

// The zoom power is the smallest power of two whose product with the first value reaches the
// second: 800 * 1 < 801 gives 2, and 800 * 1024 < 800 * 1024 + 1 gives 2048. A zero on either side
// gives 1. The regimes switch at 17 and 512 samples per pixel.
TEST(WaveGeometry, ZoomPowerAndRegimes) {
  EXPECT_EQ(Wave::GetZoomPower(800, 801), 2);
  EXPECT_EQ(Wave::GetZoomPower(800, 800), 1);
  EXPECT_EQ(Wave::GetZoomPower(800, 0), 1);
  EXPECT_EQ(Wave::GetZoomPower(800, 800 * 1024 + 1), 2048);
  EXPECT_EQ(Wave::GetZoomPower(0, 100), 1);
  struct Case {
    int spp;
    Wave::WaveDrawRegime regime;
  } cases[] = {
      {1, Wave::WaveDrawRegime::Samples},   {16, Wave::WaveDrawRegime::Samples},
      {17, Wave::WaveDrawRegime::MinMax},   {32, Wave::WaveDrawRegime::MinMax},
      {511, Wave::WaveDrawRegime::MinMax},  {512, Wave::WaveDrawRegime::Overview},
      {65536, Wave::WaveDrawRegime::Overview},
  };
  for (const Case& c : cases) EXPECT_EQ(Wave::GetDrawRegime(c.spp), c.regime) << c.spp;
}

// Channel i of n over h rows has half h / (2n) and centre i * h / n + half. Channel 2 of 3 over
// 401 rows has centre 267 + 66.
TEST(WaveGeometry, BandsAndSampleRows) {
  EXPECT_EQ(Wave::GetChannelBand(0, 1, 400).centre, 200);
  EXPECT_EQ(Wave::GetChannelBand(0, 1, 400).half, 200);
  EXPECT_EQ(Wave::GetChannelBand(1, 2, 400).centre, 300);
  EXPECT_EQ(Wave::GetChannelBand(1, 2, 400).half, 100);
  EXPECT_EQ(Wave::GetChannelBand(2, 3, 401).centre, 2 * 401 / 3 + 133 / 2);
  const Wave::ChannelBand band{200, 200};
  struct Case {
    int value, zoom, row;
  } cases[] = {
      {32767, 1, 0},  // full scale reaches the band's top
      {-32768, 1, 400},
      {0, 1, 200},
      {1, 1, 199},  // rounded toward minus infinity
      {-1, 1, 200},
      {16384, 2, 0},
      {32767, 1024, 200 - 32768},  // held to 16 bits
      {-32768, 1024, 200 + 32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wave::SampleToY(c.value, band, c.zoom), c.row) << c.value << " at zoom " << c.zoom;
  }
}

// The fill stays wherever nothing is drawn, so a probe that reads it back shows that the routine
// left that pixel alone.
struct Canvas {
  Platform::CDeviceContext dc;
  Canvas(int width, int height, ColorRef fill) {
    EXPECT_TRUE(dc.CreateMemory(width, height));
    dc.FillRect({0, 0, width, height}, fill);
  }
  ColorRef At(int x, int y) const { return dc.GetPixel(x, y); }
};

TEST(WaveDrawing, GridShowsBandsOnlyOverTheData) {
  Canvas canvas(30, 400, kRed);
  const Wave::WaveColors colors{kBlue, kWhite, kShadow};
  // Buffer columns 10 to 29; the first 12 show data.
  Wave::DrawGridColumns(canvas.dc, {10, 0, 30, 400}, 12, 2, 400, colors);
  struct Probe {
    int x, y;
    ColorRef color;
  } probes[] = {
      {9, 150, kRed},      // outside the rectangle
      {10, 10, kWhite},    // data background
      {21, 10, kWhite},
      {22, 10, kShadow},   // beyond the data
      {22, 100, kShadow},  // no lines there
      {10, 199, kBlack},   // the 2-pixel separator above the second band
      {21, 200, kBlack},
      {15, 198, kWhite},
      {15, 201, kWhite},
      {15, 50, kBlack},    // first band: centre 100, half 100
      {15, 100, kBlack},
      {15, 150, kBlack},
      {15, 25, kGrey},
      {15, 75, kGrey},
      {15, 175, kGrey},
      {15, 300, kBlack},  // second band: centre 300
      {15, 375, kGrey},
      {15, 399, kWhite},
  };
  for (const Probe& p : probes) EXPECT_EQ(canvas.At(p.x, p.y), p.color) << p.x << ", " << p.y;

  Canvas empty(10, 40, kRed);
  // A data count below zero leaves no column inside the data.
  Wave::DrawGridColumns(empty.dc, {0, 0, 10, 40}, -5, 1, 40, colors);
  EXPECT_EQ(empty.At(0, 20), kShadow) << "columns before the data's end: all beyond";
  EXPECT_EQ(empty.At(9, 20), kShadow);
}

// Each channel holds one (maximum, minimum) pair per column from the rectangle's left. The line
// covers the maximum's row up to the row above the minimum's, so 16384 and -16384 in a 100-row
// band fill rows 25 to 74 and leave row 75 white.
TEST(WaveDrawing, PeakLinesRunFromMaximumToJustAboveMinimum) {
  Canvas canvas(6, 200, kWhite);
  // Two channels of 100 rows each: centres 50 and 150, half 50.
  const Wave::CInt16Channels pairs = {{32767, -32768, 1000, 1000, 16384, -16384},
                                       {16384, 0, -32768, -32768, 0, 0}};
  Wave::DrawPeakLines(canvas.dc, {2, 0, 6, 200}, pairs, 200, 1, kBlue);
  struct Probe {
    int x, y;
    ColorRef color;
  } probes[] = {
      {2, 0, kBlue},  {2, 99, kBlue},  {2, 100, kWhite},  // held to its band
      {3, 49, kWhite}, {3, 48, kWhite},                   // equal ends: no line
      {4, 24, kWhite}, {4, 25, kBlue},  {4, 74, kBlue},  {4, 75, kWhite},
      {2, 125, kBlue}, {2, 149, kBlue}, {2, 150, kWhite}, {2, 124, kWhite},
      {1, 50, kWhite},  // left of the rectangle
  };
  for (const Probe& p : probes) EXPECT_EQ(canvas.At(p.x, p.y), p.color) << p.x << ", " << p.y;

  Canvas zoomed(1, 100, kWhite);
  // At zoom 4 the ends fall outside the 100 rows, and only the part inside the rectangle is drawn.
  Wave::DrawPeakLines(zoomed.dc, {0, 0, 1, 100}, {{16384, -16384}}, 100, 4, kBlue);
  EXPECT_EQ(zoomed.At(0, 0), kBlue) << "a zoomed line runs off the band and is cut";
  EXPECT_EQ(zoomed.At(0, 99), kBlue);
}

// The samples land in consecutive columns from column 1: rows 50, 25, 25, 75. Each pair is joined
// by a line that leaves out its far end.
TEST(WaveDrawing, SampleLinesJoinOneSamplePerColumn) {
  Canvas canvas(8, 100, kWhite);
  Wave::DrawSampleLines(canvas.dc, {0, 0, 8, 100}, 1, {{0, 16384, 16384, -16384}}, 100, 1, kBlue);
  struct Probe {
    int x, y;
    ColorRef color;
  } probes[] = {
      {1, 50, kBlue},   // first sample
      {2, 25, kBlue},   {3, 25, kBlue},  // a flat run
      {3, 40, kBlue},   {4, 60, kBlue},  // on the way down
      {4, 75, kWhite},  // the last end point is not drawn
      {4, 74, kBlue},   {0, 50, kWhite},
  };
  for (const Probe& p : probes) EXPECT_EQ(canvas.At(p.x, p.y), p.color) << p.x << ", " << p.y;

  Canvas single(4, 100, kWhite);
  Wave::DrawSampleLines(single.dc, {0, 0, 4, 100}, 0, {{32767}}, 100, 1, kBlue);
  for (int y = 0; y < 100; ++y) ASSERT_EQ(single.At(0, y), kWhite) << "one sample draws nothing";
}

}  // namespace
