#include "audio/spectrogram_viewer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/audio/spectrogram_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace SpectrogramTest;
using Platform::ColorRef;
using Platform::Rect;
using Platform::Rgb;
using Wave::CSpectrogramPixels;

constexpr int kFill = 160;  // the button-shadow grey

CSpectrogramPixels Greys(std::initializer_list<int> greys) {
  CSpectrogramPixels pixels;
  for (int g : greys) {
    const auto b = static_cast<std::uint8_t>(g);
    pixels.push_back({{b, b, b}});
  }
  return pixels;
}

TEST(SpectrogramResample, StretchesTheBandWithEightBitWeights) {
  const CSpectrogramPixels ramp = Greys({0, 100, 200, 50, 30});
  struct Case {
    const char* name;
    int count, low, high;
    std::vector<ColorRef> expected;
  } cases[] = {
      {"count 3 over [0, 3) is the first three pixels", 3, 0, 3, {Rgb(0, 0, 0), Rgb(100, 100, 100), Rgb(200, 200, 200)}},
      // x = 0, 0.25, 0.5, 0.75: w = 0, 64, 128, 192 between pixels 0 and 1.
      {"quarters of one bin", 4, 0, 1, {Rgb(0, 0, 0), Rgb(25, 25, 25), Rgb(50, 50, 50), Rgb(75, 75, 75)}},
      // x = 2, 3, 4, 5, 6: pixel 4 is the last, so it and everything beyond is 30.
      {"beyond the last pixel", 5, 2, 7, {Rgb(200, 200, 200), Rgb(50, 50, 50), Rgb(30, 30, 30), Rgb(30, 30, 30),
                                          Rgb(30, 30, 30)}},
      // x = 1 + 1.5 i: 1, then 2.5 halfway between 200 and 50.
      {"halfway blends", 2, 1, 4, {Rgb(100, 100, 100), Rgb(125, 125, 125)}},
  };
  for (const Case& c : cases) {
    std::vector<ColorRef> out;
    ASSERT_TRUE(Wave::ResampleColumn(ramp, out, c.count, c.low, c.high)) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // A colour keeps byte 0 as red.
  std::vector<ColorRef> out;
  ASSERT_TRUE(Wave::ResampleColumn({{{1, 2, 3}}}, out, 1, 0, 1));
  EXPECT_EQ(out, std::vector<ColorRef>{Rgb(1, 2, 3)});
}

TEST(SpectrogramResample, RefusesBandsItCannotShow) {
  const CSpectrogramPixels ramp = Greys({0, 100, 200});
  struct Case {
    int low, high;
  } cases[] = {{2, 2}, {3, 1}, {-1, 2}};
  for (const Case& c : cases) {
    std::vector<ColorRef> out = {7, 8};
    EXPECT_FALSE(Wave::ResampleColumn(ramp, out, 4, c.low, c.high)) << c.low << ", " << c.high;
    EXPECT_EQ(out, (std::vector<ColorRef>{7, 8}));
  }
  std::vector<ColorRef> out;
  EXPECT_FALSE(Wave::ResampleColumn({}, out, 4, 0, 2));
}

class SpectrogramViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reference_.CreateMemory(1, 1));
    ASSERT_TRUE(viewer_.GetCache().SetCacheFolder((folder_ / "svc").string()));
  }

  void CreatePicture(int width, int height) {
    ASSERT_TRUE(viewer_.GetPicture().Create(&reference_, width, height));
    viewer_.GetPicture().FillRect({0, 0, width, height}, Rgb(1, 2, 3));
  }

  // Opens a recording of `frames` frames whose cache is replaced by one with
  // the greys `grey(column, channel, bin)`, and shows it.
  void OpenWithGreys(int channels, std::int64_t frames, int fftSize,
                     const std::function<int(std::int64_t, int, int)>& grey) {
    const std::string wave =
        WriteWave(folder_ / ("g" + std::to_string(++files_) + ".wav"), Channels(channels, std::vector<float>(frames)));
    ASSERT_TRUE(viewer_.Open(wave, fftSize));
    ASSERT_TRUE(WaitForBuild(viewer_.GetCache()));
    WriteCacheFile(viewer_.GetCache().GetPath(), channels, frames, fftSize, grey);
    ASSERT_TRUE(viewer_.ReopenCache());
  }

  // The grey of a pixel of the picture; -1 when its three bytes differ.
  int Grey(int x, int y) {
    const ColorRef c = viewer_.GetPicture().GetPixel(x, y);
    const int r = Platform::RedOf(c);
    return r == Platform::GreenOf(c) && r == Platform::BlueOf(c) ? r : -1;
  }

  // Every row's grey in column x, top to bottom.
  std::vector<int> ColumnGreys(int x) {
    std::vector<int> greys;
    for (int y = 0; y < viewer_.GetPicture().GetHeight(); ++y) greys.push_back(Grey(x, y));
    return greys;
  }

  std::vector<ColorRef> Snapshot() {
    std::vector<ColorRef> pixels;
    for (int y = 0; y < viewer_.GetPicture().GetHeight(); ++y) {
      for (int x = 0; x < viewer_.GetPicture().GetWidth(); ++x) pixels.push_back(viewer_.GetPicture().GetPixel(x, y));
    }
    return pixels;
  }

  VadTest::ScratchFolder folder_;
  Platform::CDeviceContext reference_;
  Wave::CSpectrogramViewer viewer_;
  int files_ = 0;
};

// A mono band of 15 rows shows k = 0..15 at rows 15..0: the low bin lies on
// the row below the picture, the bottom row shows low + (high - low) / 16.
TEST_F(SpectrogramViewerTest, BandSelectionMono) {
  CreatePicture(3, 15);
  viewer_.SetBand(0, 32);
  OpenWithGreys(1, 1000, 256, [](std::int64_t, int, int bin) { return bin; });
  std::vector<int> expected;
  struct Case {
    int low, high;
    std::function<int(int)> grey;  // of k = 15 - row
  } cases[] = {
      {0, 32, [](int k) { return 2 * k; }},
      {16, 48, [](int k) { return 16 + 2 * k; }},
      {0, 8, [](int k) { return k / 2; }},  // odd k: halfway, (a + a + 1) / 2 truncated
      {100, 200, [](int k) { return std::min(100 + k * 100 / 16, 128); }},  // bins end at 128
  };
  for (const Case& c : cases) {
    viewer_.SetBand(c.low, c.high);
    viewer_.RedrawAll();
    expected.clear();
    for (int row = 0; row < 15; ++row) expected.push_back(c.grey(15 - row));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(ColumnGreys(x), expected) << "band " << c.low << ".." << c.high;
  }
  // A band no column can show leaves the rows as they were.
  const std::vector<ColorRef> before = Snapshot();
  viewer_.SetBand(50, 50);
  viewer_.RedrawAll();
  EXPECT_EQ(Snapshot(), before);
}

// Two channels in bands of 9 rows; channel 1's top row is the separator's.
TEST_F(SpectrogramViewerTest, BandSelectionStereo) {
  CreatePicture(2, 18);
  viewer_.SetBand(0, 10);
  OpenWithGreys(2, 1000, 64, [](std::int64_t, int c, int bin) { return 100 * c + bin; });
  std::vector<int> expected;
  for (int row = 0; row < 9; ++row) expected.push_back(9 - row);     // channel 0, k = 9 - row
  expected.push_back(255);                                           // the white separator at 18 x 1 / 2
  for (int row = 10; row < 18; ++row) expected.push_back(100 + 18 - row);  // channel 1, k = 18 - row
  for (int x = 0; x < 2; ++x) EXPECT_EQ(ColumnGreys(x), expected) << x;
}

// spp 128 and hop 512: picture columns fall a quarter of a stored column
// apart, and each blends the two stored columns around its first frame.
TEST_F(SpectrogramViewerTest, ColumnsBlendAlongTime) {
  CreatePicture(6, 4);
  viewer_.SetSamplesPerPixel(128);
  viewer_.SetBand(0, 4);
  OpenWithGreys(1, 4096, 1024, [](std::int64_t k, int, int) { return static_cast<int>(40 * k); });
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(ColumnGreys(x), std::vector<int>(4, 10 * x)) << "column " << x;
  }
  // Scrolled: origin 256 (column 2 of the ring), so logical column i shows
  // frame 256 + 128 i in buffer column (i + 2) mod 6.
  viewer_.SetOrigin(256);
  viewer_.GetPicture().Scroll(viewer_.GetAlignedOrigin() / 128);
  viewer_.RedrawAll();
  Platform::CDeviceContext target;
  ASSERT_TRUE(target.CreateMemory(55 + 6, 4));
  target.FillRect({0, 0, 61, 4}, Rgb(9, 9, 9));
  viewer_.DrawFromBitmap(&target);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Grey((i + 2) % 6, 0), 20 + 10 * i) << "logical column " << i;
    EXPECT_EQ(target.GetPixel(55 + i, 3), Rgb(20 + 10 * i, 20 + 10 * i, 20 + 10 * i)) << "logical column " << i;
  }
  EXPECT_EQ(target.GetPixel(54, 0), Rgb(9, 9, 9)) << "the scale's panel is left alone";
}

// A picture wider than the runs the columns are written in: every column
// shows its own stored column, at every row, and columns scrolled in later
// are drawn the same way.
TEST_F(SpectrogramViewerTest, EveryColumnOfAWidePictureShowsItsOwnColumn) {
  CreatePicture(75, 4);
  viewer_.SetSamplesPerPixel(32);  // the hop of a 64-point transform
  viewer_.SetBand(0, 5);
  auto grey = [](std::int64_t column, int, int bin) { return static_cast<int>((column * 3 + bin * 40) % 250); };
  OpenWithGreys(1, 32 * 120, 64, grey);
  auto expect = [&](std::int64_t first) {
    for (int i = 0; i < 75; ++i) {
      // Rows 0 to 3 show bins 4 to 1.
      const std::vector<int> expected = {grey(first + i, 0, 4), grey(first + i, 0, 3), grey(first + i, 0, 2),
                                         grey(first + i, 0, 1)};
      const int x = static_cast<int>((viewer_.GetPicture().GetWrapOffset() + i) % 75);
      EXPECT_EQ(ColumnGreys(x), expected) << "logical column " << i << " from " << first;
    }
  };
  expect(0);
  viewer_.SetOrigin(32 * 40);
  viewer_.GetPicture().Scroll(40);
  viewer_.RedrawAll();
  expect(40);
}

// Columns beyond the recording get the fill colour, separators stop there.
TEST_F(SpectrogramViewerTest, FillBeyondTheData) {
  CreatePicture(6, 10);
  viewer_.SetSamplesPerPixel(100);
  viewer_.SetBand(0, 5);
  OpenWithGreys(2, 300, 64, [](std::int64_t, int, int) { return 7; });
  for (int x = 0; x < 3; ++x) {
    std::vector<int> expected(10, 7);
    expected[5] = 255;
    EXPECT_EQ(ColumnGreys(x), expected) << x;
  }
  for (int x = 3; x < 6; ++x) EXPECT_EQ(ColumnGreys(x), std::vector<int>(10, kFill)) << x;
}

// While the cache builds, the columns shown are built first and drawn as
// they come; until then they show the fill colour. The rest of a long
// recording is still being built when the picture is complete.
TEST_F(SpectrogramViewerTest, ShownColumnsAreBuiltFirstAndDrawnAsTheyCome) {
  CreatePicture(8, 6);
  // One column per hour of ten hours of stereo silence.
  viewer_.SetSamplesPerPixel(16000 * 3600);
  const std::string wave = WriteSparseSilence(folder_ / "long.wav", 16000u * 4 * 36000, 2);
  ASSERT_TRUE(viewer_.Open(wave, 64));
  ASSERT_TRUE(viewer_.GetCache().IsBuilding());
  const std::vector<int> silence(6, 255);  // white, and the white separator
  for (int x = 0; x < 8; ++x) {
    const std::vector<int> greys = ColumnGreys(x);
    std::vector<int> waiting(6, kFill);
    waiting[3] = 255;
    EXPECT_TRUE(greys == silence || greys == waiting) << x;
  }
  ASSERT_TRUE(VadTest::WaitUntil([&] {
    viewer_.DrawReadyColumns();
    return !viewer_.HasPendingColumns();
  }));
  EXPECT_TRUE(viewer_.GetCache().IsBuilding()) << "the shown columns came before the rest";
  EXPECT_FALSE(viewer_.ReopenCache()) << "not while building";
  for (int x = 0; x < 8; ++x) EXPECT_EQ(ColumnGreys(x), silence) << x;
  EXPECT_FALSE(viewer_.DrawReadyColumns()) << "nothing left to draw";

  // The selection inverts drawn columns as ever.
  EXPECT_TRUE(viewer_.SetSelection(2 * 16000 * 3600, 5 * 16000 * 3600));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(ColumnGreys(x), x >= 2 && x < 5 ? std::vector<int>(6, 0) : silence) << x;

  viewer_.Close();
  EXPECT_FALSE(viewer_.GetCache().IsBuilding());
  EXPECT_EQ(viewer_.GetSelectionStart(), 0);
  EXPECT_EQ(viewer_.GetSelectionEnd(), 0);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(ColumnGreys(x), std::vector<int>(6, kFill)) << x;
}

// Scrolling to a place not built yet builds that place next.
TEST_F(SpectrogramViewerTest, ScrollingToAnUnbuiltPlaceBuildsItNext) {
  CreatePicture(16, 4);
  viewer_.SetBand(0, 8);
  const std::string wave = WriteSparseSilence(folder_ / "long.wav", 16000u * 2 * 36000);
  ASSERT_TRUE(viewer_.Open(wave, 64));
  const std::int64_t far = std::int64_t{16000} * 35000;  // near the end of ten hours
  Wave::CViewState view;
  view.samplesPerPixel = 1;
  view.origin = far;
  viewer_.ShowView(view);
  ASSERT_TRUE(viewer_.HasPendingColumns());
  ASSERT_TRUE(VadTest::WaitUntil([&] {
    viewer_.DrawReadyColumns();
    return !viewer_.HasPendingColumns();
  }));
  EXPECT_TRUE(viewer_.GetCache().IsBuilding());
  EXPECT_LT(viewer_.GetCache().GetProgress(), 0.9f) << "built ahead of its turn";
  for (int x = 0; x < 16; ++x) EXPECT_EQ(ColumnGreys(x), std::vector<int>(4, 255)) << x;
}

// Once the finished file is reopened, every column is drawn from it and
// nothing is left waiting, whatever was waiting before.
TEST_F(SpectrogramViewerTest, ReopeningTheFinishedCacheLeavesNothingWaiting) {
  CreatePicture(16, 4);
  viewer_.SetBand(0, 8);
  viewer_.SetSamplesPerPixel(16000);
  const std::string wave = WriteSparseSilence(folder_ / "short.wav", 16000u * 2 * 60);
  ASSERT_TRUE(viewer_.Open(wave, 64));
  ASSERT_TRUE(WaitForBuild(viewer_.GetCache()));
  ASSERT_TRUE(viewer_.ReopenCache());
  EXPECT_FALSE(viewer_.HasPendingColumns());
  for (int x = 0; x < 16; ++x) EXPECT_EQ(ColumnGreys(x), std::vector<int>(4, 255)) << x;
}

TEST_F(SpectrogramViewerTest, SelectionInvertsItsColumns) {
  CreatePicture(30, 3);
  viewer_.SetBand(0, 3);
  OpenWithGreys(1, 1000, 64, [](std::int64_t, int, int bin) { return 10 * bin; });
  const std::vector<int> plain = ColumnGreys(0);
  EXPECT_TRUE(viewer_.SetSelection(20, 10));
  EXPECT_EQ(viewer_.GetSelectionStart(), 10);
  EXPECT_EQ(viewer_.GetSelectionEnd(), 20);
  for (int x = 0; x < 30; ++x) {
    std::vector<int> expected = plain;
    if (x >= 10 && x < 20) {
      for (int& g : expected) g = 255 - g;
    }
    EXPECT_EQ(ColumnGreys(x), expected) << x;
  }
  const std::vector<ColorRef> before = Snapshot();
  EXPECT_FALSE(viewer_.SetSelection(10, 20));
  EXPECT_EQ(Snapshot(), before) << "nothing inverted again";
  // A redraw draws the selection again.
  viewer_.RedrawAll();
  EXPECT_EQ(Snapshot(), before);

  EXPECT_TRUE(viewer_.SetSelection(-5, 1010));
  EXPECT_EQ(viewer_.GetSelectionStart(), 0);
  EXPECT_EQ(viewer_.GetSelectionEnd(), 999);
  EXPECT_TRUE(viewer_.SetSelection(0, 0));
  for (int x = 0; x < 30; ++x) EXPECT_EQ(ColumnGreys(x), plain) << x;
}

TEST_F(SpectrogramViewerTest, PositionsAndColumns) {
  CreatePicture(10, 4);
  EXPECT_EQ(viewer_.ClampPosition(123), 0) << "no recording";
  EXPECT_FALSE(viewer_.SetSelection(3, 8)) << "no recording: both 0, unchanged";
  OpenWithGreys(1, 1000, 64, [](std::int64_t, int, int) { return 0; });
  struct Clamp {
    std::int64_t frame, clamped;
  } clamps[] = {{-5, 0}, {0, 0}, {500, 500}, {999, 999}, {1010, 999}};
  for (const Clamp& c : clamps) EXPECT_EQ(viewer_.ClampPosition(c.frame), c.clamped) << c.frame;

  viewer_.SetSamplesPerPixel(4);
  viewer_.SetOrigin(10);  // aligned to 8
  struct Column {
    std::int64_t frame, column;
    bool visible;
    Rect rect;
  } columns[] = {
      {8, 0, true, {0, 0, 1, 4}},
      {11, 0, true, {0, 0, 1, 4}},
      {12, 1, true, {1, 0, 2, 4}},
      {48, 10, true, {10, 0, 11, 4}},  // the right edge counts as visible
      {49, 10, false, {}},
      {7, -1, false, {}},  // (4 - 8) / 4
  };
  for (const Column& c : columns) {
    EXPECT_EQ(viewer_.SampleToColumn(c.frame), c.column) << c.frame;
    EXPECT_EQ(viewer_.IsVisible(c.frame), c.visible) << c.frame;
    EXPECT_EQ(viewer_.GetColumnRect(c.frame), c.rect) << c.frame;
  }
}

// Open shows the new recording only once its file is opened for reading.
TEST_F(SpectrogramViewerTest, ReopenCache) {
  CreatePicture(4, 2);
  EXPECT_FALSE(viewer_.ReopenCache()) << "no recording";
  const std::string wave = WriteWave(folder_ / "r.wav", Noise(1, 640, 0.5f, 1));
  ASSERT_TRUE(viewer_.Open(wave, 64));
  ASSERT_TRUE(WaitForBuild(viewer_.GetCache()));
  ASSERT_TRUE(viewer_.ReopenCache());
  const std::vector<ColorRef> shown = Snapshot();
  EXPECT_NE(shown, std::vector<ColorRef>(8, Rgb(1, 2, 3)));

  viewer_.Close();
  viewer_.GetPicture().FillRect({0, 0, 4, 2}, Rgb(1, 2, 3));
  ASSERT_TRUE(viewer_.Open(wave, 64));
  EXPECT_FALSE(viewer_.GetCache().IsBuilding()) << "the file is reused";
  EXPECT_EQ(Snapshot(), shown) << "shown at once";
  viewer_.GetPicture().FillRect({0, 0, 4, 2}, Rgb(1, 2, 3));
  ASSERT_TRUE(viewer_.ReopenCache());
  EXPECT_EQ(Snapshot(), shown);

  // A finished file that cannot be opened closes the cache.
  fs::remove(viewer_.GetCache().GetPath());
  EXPECT_FALSE(viewer_.ReopenCache());
  EXPECT_FALSE(viewer_.GetCache().HasData());
  EXPECT_EQ(viewer_.GetCache().GetPath(), "");
  EXPECT_FALSE(viewer_.Open((folder_ / "missing.wav").string(), 64));
  EXPECT_EQ(Snapshot(), std::vector<ColorRef>(8, Rgb(kFill, kFill, kFill))) << "closed: the fill colour";
}

}  // namespace
