#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/view_state.h"
#include "document/amplitude_scale.h"
#include "document/frequency_scale.h"
#include "tests/document/scale_test_support.h"

namespace {

using Platform::ColorRef;
using Platform::Rect;
using Platform::Rgb;
using ScaleTest::Pixels;
using ScaleTest::TextPicture;

constexpr ColorRef kTick = Rgb(96, 96, 96);
constexpr ColorRef kZeroTick = Rgb(0, 0, 96);
constexpr ColorRef kBorder = Rgb(160, 160, 160);
constexpr unsigned kLabelFormat = Platform::TextFormat::kRight | Platform::TextFormat::kVCenter;

// Shows `scale` at level zoom `zoom`, as the document does.
void ShowLevelZoom(CAmplitudeScale& scale, int zoom) {
  Wave::CViewState view;
  view.levelZoom = zoom;
  scale.ShowView(view);
}

// The rows of column x that show `colour`.
std::vector<int> RowsOf(const Platform::CDeviceContext& dc, int x, int height, ColorRef colour) {
  std::vector<int> rows;
  for (int y = 0; y < height; ++y) {
    if (dc.GetPixel(x, y) == colour) rows.push_back(y);
  }
  return rows;
}

// The label drawn in `box` reads `text`: the box's pixels (within the image)
// are those of the text drawn alone on the scale's background.
void ExpectLabel(const CBitmapDC& image, ColorRef background, const Rect& box, const std::string& text) {
  const TextPicture picture{image.GetWidth(), image.GetHeight(), background, Platform::Font::FromPoints(70, "Arial")};
  const Rect area = box.Intersect(image.GetRect());
  ASSERT_FALSE(area.IsEmpty());
  EXPECT_EQ(Pixels(image, area), picture.DrawInk(text, box, area, kLabelFormat)) << text;
}

class ScaleDrawing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(reference_.CreateMemory(1, 1)); }
  Platform::CDeviceContext reference_;
};

// --- level scale ---

TEST(LevelScaleTicks, BandsOfTicksFromPlusToMinusOneOverTheZoom) {
  struct Case {
    const char* name;
    int height, channels, zoom;
    std::vector<int> rows;
    std::vector<std::string> texts;
  } cases[] = {
      {"100 rows: half band 50, three ticks", 100, 1, 1, {0, 50, 100}, {"1.0", "0.0", "-1.0"}},
      {"zoom 2", 100, 1, 2, {0, 50, 100}, {"0.5", "0.0", "-0.5"}},
      {"300 rows: five ticks", 300, 1, 1, {0, 75, 150, 225, 300}, {"1.0", "0.5", "0.0", "-0.5", "-1.0"}},
      {"zoom 3", 300, 1, 3, {0, 75, 150, 225, 300}, {"0.333333", "0.166667", "0.0", "-0.166667", "-0.333333"}},
      {"largest zoom", 100, 1, 4095, {0, 50, 100}, {"0.0002442", "0.0", "-0.0002442"}},
      {"40 rows: ends only", 40, 1, 1, {0, 40}, {"1.0", "-1.0"}},
      {"under 40 rows: none", 39, 1, 1, {}, {}},
      {"two bands", 200, 2, 1, {0, 50, 100, 100, 150, 200}, {"1.0", "0.0", "-1.0", "1.0", "0.0", "-1.0"}},
      {"no channels", 300, 0, 1, {}, {}},
  };
  for (const Case& c : cases) {
    CAmplitudeScale scale;
    scale.SetChannels(c.channels);
    ShowLevelZoom(scale, c.zoom);
    std::vector<int> rows;
    std::vector<std::string> texts;
    for (const CLevelTick& tick : scale.GetTicks(55, c.height)) {
      rows.push_back(tick.y);
      texts.push_back(tick.text);
      EXPECT_EQ(tick.zero, tick.text == "0.0") << c.name << " at " << tick.y;
    }
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

TEST(LevelScaleTicks, TakesOnlyTheChannelCountsItHasBandsFor) {
  CAmplitudeScale scale;
  EXPECT_TRUE(scale.SetChannels(CAmplitudeScale::kMaxChannels));
  EXPECT_FALSE(scale.SetChannels(CAmplitudeScale::kMaxChannels + 1));
  EXPECT_FALSE(scale.SetChannels(-1));
  EXPECT_EQ(scale.GetChannels(), CAmplitudeScale::kMaxChannels);
  EXPECT_TRUE(scale.SetChannels(0));
  EXPECT_EQ(scale.GetChannels(), 0);
}

TEST(LevelScaleTicks, OuterLabelsStayInsideTheImage) {
  CAmplitudeScale scale;
  scale.SetChannels(2);
  const std::vector<CLevelTick> ticks = scale.GetTicks(55, 200);
  ASSERT_EQ(ticks.size(), 6u);
  EXPECT_EQ(ticks.front().label, (Rect{0, 0, 47, 10}));
  EXPECT_EQ(ticks[2].label, (Rect{0, 90, 47, 110}));  // between the bands
  EXPECT_EQ(ticks[3].label, (Rect{0, 90, 47, 110}));
  EXPECT_EQ(ticks.back().label, (Rect{0, 190, 47, 200}));
}

TEST(LevelScaleTicks, FormatsLevels) {
  struct Case {
    double level;
    const char* text;
  } cases[] = {{1, "1.0"}, {-1, "-1.0"}, {0.5, "0.5"}, {-0.25, "-0.25"}, {1.0 / 3, "0.333333"}, {2, "2"}};
  for (const Case& c : cases) EXPECT_EQ(CAmplitudeScale::FormatLevel(c.level), c.text) << c.level;
}

TEST_F(ScaleDrawing, LevelScaleDrawsBorderTicksAndLabels) {
  CAmplitudeScale scale;
  scale.SetChannels(1);
  ASSERT_TRUE(scale.Resize(&reference_, 100));
  ASSERT_EQ(scale.GetImage().GetWidth(), 55);
  const ColorRef background = scale.GetBackgroundColor();
  // The border runs down the last column; the tick at row 0 crosses it.
  EXPECT_EQ(RowsOf(scale.GetImage(), 54, 100, kBorder).size(), 98u);
  EXPECT_EQ(RowsOf(scale.GetImage(), 49, 100, kTick), (std::vector<int>{0}));
  EXPECT_EQ(RowsOf(scale.GetImage(), 49, 100, kZeroTick), (std::vector<int>{50}));
  EXPECT_EQ(scale.GetImage().GetPixel(48, 50), background);
  ExpectLabel(scale.GetImage(), background, {0, 0, 47, 10}, "1.0");
  ExpectLabel(scale.GetImage(), background, {0, 40, 47, 60}, "0.0");
  ExpectLabel(scale.GetImage(), background, {0, 90, 47, 100}, "-1.0");

  // The zoom divides the labels.
  ShowLevelZoom(scale, 2);
  ExpectLabel(scale.GetImage(), background, {0, 0, 47, 10}, "0.5");
  ExpectLabel(scale.GetImage(), background, {0, 90, 47, 100}, "-0.5");

  // A taller image has ticks every 75 rows.
  ASSERT_TRUE(scale.Resize(&reference_, 300));
  EXPECT_EQ(RowsOf(scale.GetImage(), 49, 300, kTick), (std::vector<int>{0, 75, 225}));
  EXPECT_EQ(RowsOf(scale.GetImage(), 49, 300, kZeroTick), (std::vector<int>{150}));
  ExpectLabel(scale.GetImage(), background, {0, 65, 47, 85}, "0.25");
}

TEST_F(ScaleDrawing, LevelScaleWithoutTicksShowsBackgroundAndBorder) {
  for (auto [channels, height] : {std::pair{0, 100}, {1, 39}, {3, 100}}) {
    CAmplitudeScale scale;
    scale.SetChannels(channels);
    ASSERT_TRUE(scale.Resize(&reference_, height));
    const ColorRef background = scale.GetBackgroundColor();
    EXPECT_EQ(Pixels(scale.GetImage(), {0, 0, 54, height}), std::vector<ColorRef>(54 * height, background))
        << channels << " channels, " << height << " rows";
    EXPECT_EQ(RowsOf(scale.GetImage(), 54, height, kBorder).size(), static_cast<std::size_t>(height));
  }
  CAmplitudeScale none;
  none.Draw();  // no image: nothing to draw into
  EXPECT_FALSE(none.GetImage().HasHandle());
}

TEST_F(ScaleDrawing, ResizingHoldsTheVerticalOffsetWithinTheZoomedHeight) {
  struct Case {
    int zoom, offset, before, height, kept;  // the offset is set at height `before`
  } cases[] = {{3, 1000, 1000, 100, 200},
               {3, 150, 1000, 100, 150},
               {1, 30, 1000, 100, 0},
               {2, -5, 1000, 100, 0},
               {4095, 60000000, 16382, 16383, 60000000}};
  for (const Case& c : cases) {
    CAmplitudeScale scale;
    ShowLevelZoom(scale, c.zoom);
    ASSERT_TRUE(scale.Resize(&reference_, c.before));
    scale.SetVerticalOffset(c.offset);
    ASSERT_TRUE(scale.Resize(&reference_, c.height));
    EXPECT_EQ(scale.GetVerticalOffset(), c.kept) << c.zoom << ", " << c.offset;
  }
  // The same size again makes nothing new.
  CAmplitudeScale scale;
  ASSERT_TRUE(scale.Resize(&reference_, 80));
  EXPECT_FALSE(scale.Resize(&reference_, 80));
}

// --- frequency scale ---

// Gives a scale a 16 kHz recording's values with FFT size 512 and the
// band 0 to 4000 Hz (bins 0 to 128).
void TakeNarrowBand(CFrequencyScale& scale, int channels) {
  EXPECT_TRUE(scale.Update(512, channels, 16000, 0, 128));
}

std::vector<int> Rows(const std::vector<CFrequencyLabel>& labels) {
  std::vector<int> rows;
  for (const CFrequencyLabel& label : labels) rows.push_back(label.y);
  return rows;
}
std::vector<std::int64_t> Frequencies(const std::vector<CFrequencyLabel>& labels) {
  std::vector<std::int64_t> frequencies;
  for (const CFrequencyLabel& label : labels) frequencies.push_back(label.frequency);
  return frequencies;
}

TEST(FrequencyScaleLabels, EveryFiveHundredHertzUpToTheTopOfTheBand) {
  // 25 rows per 500 Hz; 4000 Hz, the band's top, falls on the row above the
  // image (the spectrogram's top row shows the bins just below it).
  CFrequencyScale scale;
  TakeNarrowBand(scale, 1);
  const std::vector<CFrequencyLabel> labels = scale.GetLabels(55, 200);
  EXPECT_EQ(Rows(labels), (std::vector<int>{174, 149, 124, 99, 74, 49, 24, -1}));
  EXPECT_EQ(Frequencies(labels), (std::vector<std::int64_t>{500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}));
  EXPECT_EQ(labels.front().label, (Rect{0, 169, 47, 179}));

  // 0 to 8000 Hz at a 32 ms window: the same rows carry twice the frequency.
  CFrequencyScale wide;
  ASSERT_TRUE(wide.Update(512, 1, 16000, 0, 256));
  EXPECT_EQ(Rows(wide.GetLabels(55, 400)), (std::vector<int>{374, 349, 324, 299, 274, 249, 224, 199, 174, 149, 124,
                                                             99, 74, 49, 24, -1}));
}

TEST(FrequencyScaleLabels, LabelsCloserThanTenRowsAreLeftOut) {
  // 7.5 rows per 500 Hz: every other label overlaps the one before.
  CFrequencyScale scale;
  TakeNarrowBand(scale, 1);
  const std::vector<CFrequencyLabel> labels = scale.GetLabels(55, 60);
  EXPECT_EQ(Frequencies(labels), (std::vector<std::int64_t>{500, 1500, 2500, 3500}));
  EXPECT_EQ(Rows(labels), (std::vector<int>{52, 37, 22, 7}));
}

TEST(FrequencyScaleLabels, EachBandIsLabelledUpToItsOwnTop) {
  // Two bands of 100 rows: the lower band's labels stop at its top instead
  // of running on over the upper band's.
  CFrequencyScale scale;
  TakeNarrowBand(scale, 2);
  const std::vector<CFrequencyLabel> labels = scale.GetLabels(55, 200);
  const std::vector<int> bandRows{87, 74, 62, 49, 37, 24, 12, -1};
  std::vector<int> rows = bandRows;
  for (int y : bandRows) rows.push_back(y + 100);
  EXPECT_EQ(Rows(labels), rows);
  for (const CFrequencyLabel& label : labels) EXPECT_LE(label.frequency, 4000) << label.channel << " at " << label.y;
}

TEST(FrequencyScaleLabels, NothingToLabel) {
  struct Case {
    const char* name;
    std::int64_t fft, channels, rate;
    std::int32_t first, last;
    int height;
  } cases[] = {
      {"no channels", 512, 0, 16000, 0, 128, 200},
      {"no rate", 512, 1, 0, 0, 128, 200},
      {"empty band", 512, 1, 16000, 128, 128, 200},
      {"bands lower than a row", 512, 6, 16000, 0, 128, 5},
      {"no FFT", 0, 1, 16000, 0, 128, 200},
  };
  for (const Case& c : cases) {
    CFrequencyScale scale;
    scale.Update(c.fft, c.channels, c.rate, c.first, c.last);
    EXPECT_TRUE(scale.GetLabels(55, c.height).empty()) << c.name;
  }
}

TEST(FrequencyScaleLabels, AHugeBandStillEndsAtTheTopOfTheImage) {
  // The top of the band lies far above any label: every step collapses onto
  // the bottom row; one label per ten rows fits.
  CFrequencyScale scale;
  ASSERT_TRUE(scale.Update(2, 1, 384000, 0, 2000000000));
  const std::vector<CFrequencyLabel> labels = scale.GetLabels(55, 100);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.size(), 11u);
  EXPECT_EQ(labels.front().y, 99);
  EXPECT_GE(labels.back().y + 5, 0);
}

TEST(FrequencyScaleUpdate, TakesValuesWithinTheirBoundsAndSaysWhatChanged) {
  CFrequencyScale scale;
  EXPECT_TRUE(scale.Update(512, 2, 16000, 0, 128));
  EXPECT_EQ(scale.GetBinCount(), 257);
  EXPECT_EQ(scale.GetChannels(), 2);
  EXPECT_EQ(scale.GetSampleRate(), 16000);
  EXPECT_EQ(scale.GetLastBin(), 128);

  // Nothing new, but a valid band: true.
  EXPECT_TRUE(scale.Update(512, 2, 16000, 0, 128));
  // Out-of-bounds values and an invalid band leave everything: false.
  EXPECT_FALSE(scale.Update(1 << 22, 7, 384001, -1, 128));
  EXPECT_FALSE(scale.Update(-2, -1, -16000, 129, 128));
  EXPECT_EQ(scale.GetBinCount(), 257);
  EXPECT_EQ(scale.GetChannels(), 2);
  EXPECT_EQ(scale.GetSampleRate(), 16000);
  EXPECT_EQ(scale.GetFirstBin(), 0);
  EXPECT_EQ(scale.GetLastBin(), 128);
  // A change alone, with an invalid band, is still a change.
  EXPECT_TRUE(scale.Update(2097150, 6, 384000, 5, 4));
  EXPECT_EQ(scale.GetBinCount(), 1048576);
  EXPECT_EQ(scale.GetChannels(), 6);
  EXPECT_EQ(scale.GetSampleRate(), 384000);
  EXPECT_EQ(scale.GetLastBin(), 128);

  // From a spectrogram viewer with no recording: its FFT size and band, no
  // channels and no rate.
  CFrequencyScale fromViewer;
  Wave::CSpectrogramViewer viewer;
  viewer.SetBand(0, 300);
  EXPECT_TRUE(fromViewer.Update(viewer));
  EXPECT_EQ(fromViewer.GetBinCount(), viewer.GetCache().GetFftSize() / 2 + 1);
  EXPECT_EQ(fromViewer.GetLastBin(), 300);
  EXPECT_EQ(fromViewer.GetChannels(), 0);
  EXPECT_EQ(fromViewer.GetSampleRate(), 0);
}

TEST_F(ScaleDrawing, FrequencyScaleDrawsTicksAndLabels) {
  CFrequencyScale scale;
  TakeNarrowBand(scale, 1);
  ASSERT_TRUE(scale.Resize(&reference_, 200));
  const ColorRef background = scale.GetBackgroundColor();
  EXPECT_EQ(RowsOf(scale.GetImage(), 49, 200, kTick), (std::vector<int>{24, 49, 74, 99, 124, 149, 174}));
  EXPECT_EQ(RowsOf(scale.GetImage(), 54, 200, kTick), (std::vector<int>{24, 49, 74, 99, 124, 149, 174}));
  EXPECT_EQ(RowsOf(scale.GetImage(), 48, 200, kTick), std::vector<int>{});
  ExpectLabel(scale.GetImage(), background, {0, 169, 47, 179}, "500");
  ExpectLabel(scale.GetImage(), background, {0, 44, 47, 54}, "3000");
  ExpectLabel(scale.GetImage(), background, {0, -6, 47, 4}, "4000");
  EXPECT_EQ(Pixels(scale.GetImage(), {0, 180, 55, 200}), std::vector<ColorRef>(55 * 20, background));

  // A new band redraws: 0 to 8000 Hz halves the spacing.
  ASSERT_TRUE(scale.Update(512, 1, 16000, 0, 256));
  EXPECT_EQ(RowsOf(scale.GetImage(), 49, 200, kTick).front(), 12);
  ExpectLabel(scale.GetImage(), background, {0, 82, 47, 92}, "4500");

  // Emptied: only the background.
  ASSERT_TRUE(scale.Update(512, 0, 0, 0, 256));
  EXPECT_EQ(Pixels(scale.GetImage(), {0, 0, 55, 200}), std::vector<ColorRef>(55 * 200, background));
}

TEST_F(ScaleDrawing, FrequencyScaleKeepsEachBandsLabelsInTheBand) {
  CFrequencyScale scale;
  TakeNarrowBand(scale, 2);
  ASSERT_TRUE(scale.Resize(&reference_, 200));
  const ColorRef background = scale.GetBackgroundColor();
  // The upper band's 500 Hz label is not written over by the lower band's 4500.
  ExpectLabel(scale.GetImage(), background, {0, 82, 47, 92}, "500");
  ExpectLabel(scale.GetImage(), background, {0, 182, 47, 192}, "500");
  const TextPicture picture{55, 200, background, Platform::Font::FromPoints(70, "Arial")};
  EXPECT_NE(Pixels(scale.GetImage(), {0, 82, 47, 92}), picture.Draw("4500", {0, 82, 47, 92}, {0, 82, 47, 92}, kLabelFormat));
  // The lower band's 4000 Hz tick lies on the upper band's last row, outside its own band.
  EXPECT_EQ(RowsOf(scale.GetImage(), 49, 200, kTick),
            (std::vector<int>{12, 24, 37, 49, 62, 74, 87, 112, 124, 137, 149, 162, 174, 187}));
}

}  // namespace
