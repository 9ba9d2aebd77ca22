#include "document/time_ruler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/document/scale_test_support.h"

namespace {

using Platform::ColorRef;
using Platform::Rect;
using Platform::Rgb;
using ScaleTest::TextPicture;

constexpr int kHeight = 20;
constexpr ColorRef kBackground = Rgb(187, 187, 187);
constexpr ColorRef kTick = Rgb(160, 160, 160);
constexpr ColorRef kWhite = Rgb(255, 255, 255);

TEST(TimeRulerStep, ChoosesTheFirstStepThatKeepsTicks96ColumnsApart) {
  struct Case {
    std::int32_t rate, spp;
    std::int64_t samples, multiplier, divisor;
  } cases[] = {
      {16000, 1, 160, 1, 100},                   // 10 ms
      {16000, 2, 320, 1, 50},                    // 20 ms
      {16000, 4, 1600, 1, 10},                   // 100 ms
      {9600, 1, 96, 1, 100},                     // exactly 96 columns is enough
      {9599, 1, 191, 1, 50},                     // 95 columns is not
      {48000, 1024, 240000, 5, 1},               // 5 s
      {16000, 8192, 960000, 60, 1},              // 1 min
      {16000, 131072, 57600000, 3600, 1},        // 10 min is 73 columns: 1 h
      {192000, 131072, 115200000, 600, 1},       // 10 min at 879 columns
      {1, 1, 600, 600, 1},                       // steps that truncate to 0 samples are passed over
      {22050, 1, 220, 1, 100},                   // truncated to samples
      {1048575, 131072, 62914500, 60, 1},
  };
  for (const Case& c : cases) {
    const CTickStep step = CTimeRuler::ChooseTickStep(c.rate, c.spp);
    EXPECT_EQ(step, (CTickStep{c.multiplier, c.divisor, c.samples})) << c.rate << " Hz, " << c.spp << " spp";
  }
  // No ticks without a rate or a zoom.
  for (auto [rate, spp] : {std::pair{0, 1}, {-16000, 1}, {16000, 0}, {16000, -4}}) {
    EXPECT_EQ(CTimeRuler::ChooseTickStep(rate, spp).samples, 0) << rate << " Hz, " << spp << " spp";
  }
}

TEST(TimeRulerFormat, FormatsTimesAndTickLabels) {
  struct Case {
    std::int64_t position;
    std::int32_t rate;
    const char* time;
    const char* label;
  } cases[] = {
      {0, 16000, "0", "0"},
      {160, 16000, "0.010", "0.01"},
      {15984, 16000, "0.999", "0.999"},
      {16000, 16000, "1", "1"},
      {952000, 16000, "59.500", "59.5"},
      {960000, 16000, "1:00", "1:00"},
      {1040000, 16000, "1:05", "1:05"},
      {1040016, 16000, "1:05.001", "1:05.001"},
      {59600000, 16000, "1:02:05", "1:02:05"},
      {576000000, 16000, "10:00:00", "10:00:00"},
      // Positions beyond 32 bits: 10 h at 192 kHz, and 1.5 s more.
      {6912000000, 192000, "10:00:00", "10:00:00"},
      {6912288000, 192000, "10:00:01.500", "10:00:01.5"},
      {1440000000, 16000, "25:00:00", "25:00:00"},
      // 7 ms at 44.1 kHz is 308.7 samples; truncation gives 6 ms.
      {308, 44100, "0.006", "0.006"},
      {5, 0, "", ""},
      {5, -8000, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CTimeRuler::FormatTime(c.position, c.rate), c.time) << c.position << " at " << c.rate;
    EXPECT_EQ(CTimeRuler::GetTickLabel(c.position, c.rate), c.label) << c.position << " at " << c.rate;
  }
}

TEST(TimeRulerTicks, TicksLieAtExactMultiplesOfTheStepAndReadTheirTimes) {
  CTimeRuler ruler;
  struct Case {
    std::int32_t rate, spp;
    std::int64_t t, position;
    const char* text;
  } cases[] = {
      {16000, 1, 3, 480, "0.03"},
      {16000, 2, 3, 960, "0.06"},
      // 10 ms at 22.05 kHz is 220.5 samples: tick 998 is not 998 x 220, and
      // tick 1 at sample 220 (9.98 ms) still reads 10 ms.
      {22050, 1, 1, 220, "0.01"},
      {22050, 1, 998, 220059, "9.98"},
      {22050, 1, 1000001, 220500220, "2:46:40.01"},
      {48000, 1024, 13, 3120000, "1:05"},
      {192000, 131072, 60, 6912000000, "10:00:00"},  // 10 h at 10 min per tick
      {16000, 1, -1, 0, ""},
      {0, 1, 5, 0, ""},
  };
  for (const Case& c : cases) {
    ruler.SetSampleRate(c.rate);
    ruler.SetSamplesPerPixel(c.spp);
    EXPECT_EQ(ruler.GetTickPosition(c.t), c.position) << "tick " << c.t << " at " << c.rate << " Hz, " << c.spp;
    EXPECT_EQ(ruler.GetTickText(c.t), c.text) << "tick " << c.t << " at " << c.rate << " Hz, " << c.spp;
  }
}

TEST(TimeRulerGeometry, MapsPositionsToColumnsFromTheAlignedOrigin) {
  CTimeRuler ruler;
  ruler.SetSamplesPerPixel(4);
  ruler.SetOrigin(10);
  EXPECT_EQ(ruler.GetAlignedOrigin(), 8);
  struct Case {
    std::int64_t position, column;
  } cases[] = {{8, 0}, {11, 0}, {12, 1}, {7, -1}, {4, -1}, {3, -2}, {408, 100}};
  for (const Case& c : cases) EXPECT_EQ(ruler.SampleToPixel(c.position), c.column) << c.position;
  EXPECT_EQ(ruler.PixelToSample(0), 8);
  EXPECT_EQ(ruler.PixelToSample(100), 408);

  // 10 h at 192 kHz and 131072 samples per column.
  ruler.SetSamplesPerPixel(131072);
  ruler.SetOrigin(52234LL * 131072 + 1000);
  EXPECT_EQ(ruler.GetAlignedOrigin(), 52234LL * 131072);
  EXPECT_EQ(ruler.SampleToPixel(6912000000), 500);
  EXPECT_EQ(ruler.PixelToSample(500), 52734LL * 131072);

  ruler.SetSamplesPerPixel(0);
  EXPECT_EQ(ruler.SampleToPixel(123456), 0);
}

class TimeRulerDrawing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(reference_.CreateMemory(1, 1)); }

  // A ruler of `width` columns at origin 0, drawn.
  void Make(CTimeRuler& ruler, int width, std::int32_t rate, std::int32_t spp) {
    ruler.SetSamplesPerPixel(spp);
    ASSERT_TRUE(ruler.SetSampleRate(rate));
    ASSERT_TRUE(ruler.Resize(&reference_, width, kHeight));
  }

  // The ruler as shown: logical column x read from its ring column.
  static ColorRef Shown(CTimeRuler& ruler, int x, int y) { return ruler.GetPixel(ruler.GetOffset(x), y); }
  static std::vector<ColorRef> ShownPixels(CTimeRuler& ruler, const Rect& area) {
    std::vector<ColorRef> pixels;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) pixels.push_back(Shown(ruler, x, y));
    }
    return pixels;
  }

  // Columns drawn as a dotted tick: 3 rows of the tick colour, then 3 white
  // gaps (the ruler's context is opaque), from the top.
  static std::vector<int> TickColumns(CTimeRuler& ruler) {
    std::vector<int> columns;
    for (int x = 0; x < ruler.GetWidth(); ++x) {
      bool tick = true;
      for (int y = 0; y < 6; ++y) tick = tick && Shown(ruler, x, y) == (y < 3 ? kTick : kWhite);
      if (tick) columns.push_back(x);
    }
    return columns;
  }

  // The label of the tick at logical column x reads `text`.
  void ExpectLabel(CTimeRuler& ruler, int x, const std::string& text) {
    const TextPicture picture{ruler.GetWidth(), kHeight, kBackground, Platform::Font::FromPoints(100, "ＭＳ ゴシック")};
    const Rect cell = picture.Cell(text, x + 3, 0).Intersect({0, 0, ruler.GetWidth(), kHeight});
    ASSERT_FALSE(cell.IsEmpty());
    EXPECT_EQ(ShownPixels(ruler, cell), picture.DrawInk(text, {x + 3, 0, 0, 0}, cell)) << "label at " << x;
  }

  Platform::CDeviceContext reference_;
};

TEST_F(TimeRulerDrawing, DrawsDottedTicksAndLabelsEvery10msAt16000Hz) {
  struct Case {
    std::int32_t spp;
    std::vector<int> columns;
    std::vector<std::string> labels;
  } cases[] = {
      {1, {0, 160, 320, 480}, {"0", "0.01", "0.02", "0.03"}},
      {2, {0, 160, 320, 480}, {"0", "0.02", "0.04", "0.06"}},
  };
  for (const Case& c : cases) {
    CTimeRuler ruler;
    Make(ruler, 500, 16000, c.spp);
    EXPECT_EQ(TickColumns(ruler), c.columns) << c.spp;
    for (std::size_t i = 0; i < c.columns.size(); ++i) ExpectLabel(ruler, c.columns[i], c.labels[i]);
    // Between the labels only the background shows.
    EXPECT_EQ(Shown(ruler, 100, 0), kBackground);
    EXPECT_EQ(Shown(ruler, 159, kHeight - 1), kBackground);
  }
}

TEST_F(TimeRulerDrawing, StepsOfFiveSecondsAt48000HzReachMinutes) {
  CTimeRuler ruler;
  Make(ruler, 600, 48000, 1024);
  // 5 s is 234.375 columns: ticks fall on the column of their first sample.
  EXPECT_EQ(TickColumns(ruler), (std::vector<int>{0, 234, 468}));
  ruler.SetOrigin(55 * 48000);
  EXPECT_EQ(TickColumns(ruler), (std::vector<int>{0, 234, 468}));
  ExpectLabel(ruler, 0, "55");
  ExpectLabel(ruler, 234, "1:00");
  ExpectLabel(ruler, 468, "1:05");
}

TEST_F(TimeRulerDrawing, WithoutARateOnlyTheBackgroundRemains) {
  CTimeRuler ruler;
  Make(ruler, 300, 16000, 1);
  ASSERT_FALSE(TickColumns(ruler).empty());
  const std::vector<ColorRef> blank(300 * kHeight, kBackground);

  // Refused rates change nothing.
  EXPECT_FALSE(ruler.SetSampleRate(CTimeRuler::kMaxSampleRate));
  EXPECT_EQ(ruler.GetSampleRate(), 16000);
  EXPECT_EQ(TickColumns(ruler), (std::vector<int>{0, 160}));

  ruler.Reset();
  EXPECT_EQ(ruler.GetSampleRate(), 0);
  EXPECT_EQ(ShownPixels(ruler, {0, 0, 300, kHeight}), blank);

  ASSERT_TRUE(ruler.SetSampleRate(16000));
  EXPECT_EQ(TickColumns(ruler), (std::vector<int>{0, 160}));
  ASSERT_TRUE(ruler.SetSampleRate(-16000));
  EXPECT_EQ(ShownPixels(ruler, {0, 0, 300, kHeight}), blank);

  // A zoom of 0 scrolls nowhere and draws no ticks.
  ASSERT_TRUE(ruler.SetSampleRate(16000));
  ruler.SetSamplesPerPixel(0);
  ruler.SetOrigin(5000);
  EXPECT_EQ(ruler.GetPosition(), 0);
  ruler.RedrawAll();
  EXPECT_EQ(ShownPixels(ruler, {0, 0, 300, kHeight}), blank);
}

TEST_F(TimeRulerDrawing, TenHoursAtTheFarthestZoom) {
  CTimeRuler ruler;
  Make(ruler, 1000, 192000, 131072);
  // 10:00:00 is sample 6,912,000,000, column 52734; 9:50 and 10:10 lie outside.
  ruler.SetOrigin(52234LL * 131072 + 1000);
  EXPECT_EQ(TickColumns(ruler), (std::vector<int>{500}));
  ExpectLabel(ruler, 500, "10:00:00");
  // 16 kHz at the same zoom ticks every hour (439 columns).
  ASSERT_TRUE(ruler.SetSampleRate(16000));
  ruler.SetOrigin(10LL * 3600 * 16000 - 100LL * 131072);
  const std::vector<int> columns = TickColumns(ruler);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[1] - columns[0], 439);
  ExpectLabel(ruler, columns[0], "10:00:00");
  ExpectLabel(ruler, columns[1], "11:00:00");
}

TEST_F(TimeRulerDrawing, TicksAtRatesThatDoNotDivideStayOnTheirTimesFarIntoTheRecording) {
  CTimeRuler ruler;
  Make(ruler, 600, 22050, 1);
  EXPECT_EQ(TickColumns(ruler), (std::vector<int>{0, 220, 441}));
  ExpectLabel(ruler, 220, "0.01");
  // Tick t lies at 220.5 t samples; 10000 s in, that is 500000 samples later
  // than 220 t, far more than a label's width.
  ruler.SetOrigin(220500100);
  EXPECT_EQ(TickColumns(ruler), (std::vector<int>{120, 341, 561}));
  ExpectLabel(ruler, 120, "2:46:40.01");
  ExpectLabel(ruler, 341, "2:46:40.02");
}

TEST_F(TimeRulerDrawing, ScrollingTheRingShowsWhatAFreshDrawingShows) {
  // The ruler as a ruler drawn whole at its origin and zoom shows it.
  const auto expectFresh = [this](CTimeRuler& ruler, const std::string& what) {
    CTimeRuler fresh;
    Make(fresh, ruler.GetWidth(), ruler.GetSampleRate(), ruler.GetSamplesPerPixel());
    fresh.SetOrigin(ruler.GetOrigin());
    fresh.RedrawAll();
    const Rect all{0, 0, ruler.GetWidth(), kHeight};
    ASSERT_EQ(ShownPixels(ruler, all), ShownPixels(fresh, all))
        << what << ": " << ruler.GetSampleRate() << " Hz, " << ruler.GetSamplesPerPixel() << " spp, origin "
        << ruler.GetOrigin() << ", wrap at " << ruler.GetWrapOffset();
  };
  struct Case {
    std::int32_t rate, spp;
    std::vector<std::int64_t> origins;
  } cases[] = {
      // Small steps right and left move the wrap through ticks and labels;
      // jumps of a width or more redraw everything.
      {16000, 1, {}},
      {16000, 3, {}},
      {44100, 2, {}},
      {16000, 1, {0, 50, 100, 160, 170, 400, 395, 10000003, 9999990, 33, 0}},
  };
  for (int step = 7; step <= 7 * 60; step += 7) {
    cases[0].origins.push_back(step);
    cases[1].origins.push_back(step * 5 + 1);
    cases[2].origins.push_back(step < 7 * 30 ? step * 9 : (7 * 60 - step) * 9);
  }
  for (const Case& c : cases) {
    CTimeRuler ruler;
    Make(ruler, 400, c.rate, c.spp);
    for (std::int64_t origin : c.origins) {
      ruler.SetOrigin(origin);
      expectFresh(ruler, "scrolled");
    }
  }

  // A new zoom moves the ring to the origin's column at that zoom.
  CTimeRuler ruler;
  Make(ruler, 400, 16000, 1);
  ruler.SetOrigin(1234567);
  for (std::int32_t spp : {4, 1024, 2}) {
    ruler.SetSamplesPerPixel(spp);
    EXPECT_EQ(ruler.GetPosition(), ruler.GetAlignedOrigin() / spp);
    expectFresh(ruler, "zoomed");
    ruler.SetOrigin(ruler.GetOrigin() + 100 * spp);
    expectFresh(ruler, "zoomed and scrolled");
  }
}

TEST_F(TimeRulerDrawing, TicksAndLabelsAtTheWrapAreDrawnWhole) {
  struct Case {
    std::int64_t origin;
    int wrapOffset;
    std::vector<int> columns;
    std::vector<std::string> labels;
  } cases[] = {
      // Logical column 0 at buffer column 300: the tick at logical 90 sits at
      // buffer column 390 and its label runs on from buffer column 0.
      {710, 300, {90, 250}, {"0.05", "0.06"}},
      // The tick at logical 310 sits at buffer column 0.
      {6250, 100, {150, 310}, {"0.4", "0.41"}},
  };
  for (const Case& c : cases) {
    CTimeRuler ruler;
    Make(ruler, 410, 16000, 1);
    ruler.SetOrigin(c.origin - 200);
    ruler.SetOrigin(c.origin);
    ASSERT_EQ(ruler.GetWrapOffset(), c.wrapOffset);
    EXPECT_EQ(TickColumns(ruler), c.columns) << c.origin;
    for (std::size_t i = 0; i < c.columns.size(); ++i) ExpectLabel(ruler, c.columns[i], c.labels[i]);
  }
}

TEST_F(TimeRulerDrawing, ResizingRestartsTheRingAtOriginZero) {
  CTimeRuler ruler;
  Make(ruler, 300, 16000, 1);
  ruler.SetOrigin(5000);
  ASSERT_NE(ruler.GetPosition(), 0);
  EXPECT_FALSE(ruler.Resize(&reference_, 300, kHeight));
  EXPECT_EQ(ruler.GetOrigin(), 5000);
  ASSERT_TRUE(ruler.Resize(&reference_, 350, kHeight));
  EXPECT_EQ(ruler.GetOrigin(), 0);
  EXPECT_EQ(ruler.GetPosition(), 0);
  EXPECT_EQ(TickColumns(ruler), (std::vector<int>{0, 160, 320}));
  ExpectLabel(ruler, 0, "0");
}

}  // namespace
