/*
 * Checks how the pitch-mark wave viewer draws a rising-level mono tone into a 64 by 200 picture.
 * It covers drawing by frames per pixel, the colour past the data, scroll redraws, selection and
 * cursor inversion, drawing while the overview is still being built, files it refuses to open,
 * centring, vertical offset and pixel-to-frame mapping. The fixture writes the tone to a scratch
 * folder and points the wave cache folder provider there. Open sizes the picture, opens the file,
 * waits for the overview cache to finish, then shows the requested origin and redraws. Shown
 * copies the picture out so tests can read colours by logical column and row. SetUp resets the
 * global build gate, so gated reads run freely unless a test sets a hold.
 */
#include "audio/pitch_mark_wave_viewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/view_state.h"
#include "audio/wave_viewer_cache.h"
#include "foundation/shell_services.h"
#include "foundation/worker_thread.h"
#include "tests/audio/waveform_test_readers.h"
#include "tests/audio/wave_test_files.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace Wave {

// Puts the cursor at a frame without drawing it, for tests that invert its
// column themselves.
class CWaveViewerTestAccess {
 public:
  // Writing the field directly leaves the picture untouched, so a later DrawCursor call is the
  // only thing that inverts the cursor column.
  template <typename Viewer>
  static void PlaceCursor(Viewer& viewer, std::int64_t frame) {
    viewer.m_cursor = frame;
  }
};

}  // namespace Wave

namespace {

using Platform::ColorRef;
using Platform::Rect;
using Platform::Rgb;

// Waveform pixels are expected in kBlue, and columns past the data or a closed viewer are expected
// in kShadow.
constexpr ColorRef kBlue = Rgb(0, 0, 255);
constexpr ColorRef kShadow = Rgb(160, 160, 160);
constexpr int kWidth = 64;
constexpr int kHeight = 200;  // mono: band centre 100, half height 100

using Viewer = Mark::CPitchMarkWaveViewer<VadTest::CountingReader, Wave::CWaveViewerCache<VadTest::GatedReader>>;

// Hands the wave cache a fixed folder, so overview cache files land under the test's scratch
// folder.
class FolderProvider : public WideUse::IWaveCacheFolderProvider {
 public:
  explicit FolderProvider(std::string folder) : folder_(std::move(folder)) {}
  std::string GetWaveCacheFolderPath() const override { return folder_; }

 private:
  std::string folder_;
};

// A viewer that records which logical columns it was asked to draw.
class SpyViewer : public Viewer {
 public:
  // Records the logical rectangle before delegating, so the scroll test can check that the redrawn
  // strips sit at the correct edge and add up to exactly the shift.
  void Draw(Platform::CDeviceContext& dc, const Rect& buffer, const Rect& logical) override {
    drawn.push_back(logical);
    Viewer::Draw(dc, buffer, logical);
  }
  std::vector<Rect> drawn;
};

// Row of a sample in the mono test picture.
int Row(int value) { return Wave::SampleToY(value, Wave::GetChannelBand(0, 1, kHeight), 1); }

class WaveViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown sets this back to true, so each test runs with thread priorities not applied.
    WideUse::SetThreadPrioritiesApplied(false);
    VadTest::g_gate.Reset();
    // Installed before any OpenFile so the overview build writes into the scratch folder; TearDown
    // clears it with nullptr.
    WideUse::SetWaveCacheFolderProvider(std::make_shared<FolderProvider>((scratch_ / "cache").string()));
    // A 1 by 1 memory context that each test passes to ResizePicture as its reference.
    ASSERT_TRUE(reference_.CreateMemory(1, 1));
    // A tone whose level rises over the recording, so that columns differ.
    const std::int64_t frames = 300000;
    samples_ = VadTest::Tone(frames, 1000.0, 1.0);
    for (std::int64_t i = 0; i < frames; ++i) {
      // Sample i is round(30000 * i / frames * sin(2π i / 1000)), a 1000-frame period whose peak
      // grows linearly; for example frame 100250 sits at the top of a cycle and gives 30000 *
      // 100250 / 300000 = 10025.
      samples_[i] = static_cast<std::int16_t>(std::lround(30000.0 * static_cast<double>(i) / frames *
                                                         std::sin(2 * std::acos(-1.0) * static_cast<double>(i) / 1000.0)));
    }
    path_ = (scratch_ / "tone.wav").string();
    VadTest::WriteToneWave(path_, samples_);
  }
  void TearDown() override {
    WideUse::SetWaveCacheFolderProvider(nullptr);
    WideUse::SetThreadPrioritiesApplied(true);
  }

  // Shows `viewer` at `origin` and `spp`, keeping the rest of its view, as
  // the document does.
  static void ShowAt(Viewer& viewer, std::int64_t origin, int spp) {
    // Starts from a default view and copies selection, cursor and level zoom from the viewer, so
    // only origin and frames per pixel change.
    Wave::CViewState view;
    view.origin = origin;
    view.samplesPerPixel = spp;
    view.selectionStart = viewer.GetSelectionStart();
    view.selectionEnd = viewer.GetSelectionEnd();
    view.cursor = viewer.GetCursor();
    view.levelZoom = viewer.GetLevelZoom();
    viewer.ShowView(view);
  }
  // Sizes the picture, opens the tone and waits for its overview.
  void Open(Viewer& viewer, int spp, std::int64_t origin) {
    ASSERT_TRUE(viewer.ResizePicture(&reference_, kWidth, kHeight));
    // The frames per pixel are set before the file opens; the requested origin is applied only
    // after the build has finished, followed by a full redraw.
    ShowAt(viewer, 0, spp);
    ASSERT_TRUE(viewer.OpenFile(path_));
    ASSERT_TRUE(WaitUntilBuilt(viewer));
    ShowAt(viewer, origin, spp);
    viewer.RedrawAll();
  }
  static bool WaitUntilBuilt(Viewer& viewer) {
    // Open asserts on the result, so a build that never finishes fails the test instead of hanging
    // it.
    return VadTest::WaitUntil([&] { return !viewer.GetOverviewCache().IsBuilding(); });
  }
  // The picture as shown: logical column 0 first.
  std::vector<ColorRef> Shown(Viewer& viewer) {
    Platform::CDeviceContext target;
    // The target is kLeftPanel wider than the picture, and the loop below reads from kLeftPanel
    // on, where BlitTo puts logical column 0.
    EXPECT_TRUE(target.CreateMemory(CScrollBitmapDC::kLeftPanel + kWidth, kHeight));
    viewer.GetPicture().BlitTo(&target, 0, {0, 0, kWidth, kHeight});
    std::vector<ColorRef> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixels.push_back(target.GetPixel(CScrollBitmapDC::kLeftPanel + x, y));
    }
    return pixels;
  }
  // Pixels are stored row by row, kWidth per row.
  static ColorRef At(const std::vector<ColorRef>& shown, int x, int y) { return shown[y * kWidth + x]; }
  std::pair<int, int> PeakOf(std::int64_t first, int frames) const {
    // Starting values lie outside the 16-bit range, so the first sample replaces both.
    int high = -40000, low = 40000;
    for (std::int64_t f = first; f < first + frames; ++f) {
      high = std::max<int>(high, samples_[f]);
      low = std::min<int>(low, samples_[f]);
    }
    return {high, low};
  }

  VadTest::ScratchFolder scratch_;
  Platform::CDeviceContext reference_;
  std::vector<std::int16_t> samples_;
  std::string path_;
};

// One sample per column up to 16 frames per pixel, joined by lines; a
// max-to-min line per column from the samples up to 511, and from the
// overview cache from 512 on.
TEST_F(WaveViewerTest, EachRegimeDrawsTheToneWhereItLies) {
  struct Case {
    int spp;
    std::int64_t origin;
  } cases[] = {{1, 100003}, {16, 100000}, {256, 150000}, {4096, 4097}};
  for (const Case& c : cases) {
    SCOPED_TRACE("spp " + std::to_string(c.spp));
    Viewer viewer;
    Open(viewer, c.spp, c.origin);
    const std::vector<ColorRef> shown = Shown(viewer);
    const std::int64_t first = Wave::AlignDown(c.origin, c.spp);
    for (int x : {3, 20, 41, 63}) {
      // At spp 256, column 3 starts at frame 149760 + 3 * 256 = 150528 and covers 256 frames.
      const std::int64_t frame = first + static_cast<std::int64_t>(x) * c.spp;
      if (c.spp <= 16) {
        const int y = Row(samples_[frame]);
        EXPECT_EQ(At(shown, x, y), kBlue) << "column " << x;
        // Rows beyond the lines to both neighbours stay clear.
        const int lowest = std::max({y, Row(samples_[frame - c.spp]), Row(samples_[frame + c.spp])});
        EXPECT_NE(At(shown, x, lowest + 2), kBlue) << "column " << x;
      } else {
        const auto [high, low] = PeakOf(frame, c.spp);
        // The peak must span at least two rows, so the four row checks below test distinct pixels.
        ASSERT_LT(Row(high), Row(low) - 1);
        EXPECT_NE(At(shown, x, Row(high) - 1), kBlue) << "column " << x;
        EXPECT_EQ(At(shown, x, Row(high)), kBlue) << "column " << x;
        EXPECT_EQ(At(shown, x, Row(low) - 1), kBlue) << "column " << x;
        EXPECT_NE(At(shown, x, Row(low)), kBlue) << "the end row is left out; column " << x;
      }
    }
    if (c.spp <= 16) {
      // Only the one-sample-per-column regime goes through ReadDecimated; wider columns draw from
      // the samples or the overview without it.
      EXPECT_GT(viewer.GetReader().decimatedReads, 0);
    } else {
      EXPECT_EQ(viewer.GetReader().decimatedReads, 0);
    }
  }
}

TEST_F(WaveViewerTest, ColumnsAfterTheDataShowTheBeyondColour) {
  Viewer viewer;
  Open(viewer, 4096, 0);  // 300000 frames end inside column 73: all 64 columns hold data
  EXPECT_NE(At(Shown(viewer), 63, 5), kShadow);
  // The new origin is 163840, so logical column 33 starts at 299008, below the 300000 frames, and
  // column 34 starts at 303104, past the end.
  ASSERT_TRUE(viewer.SetOrigin(4096 * 40));
  const std::vector<ColorRef> shown = Shown(viewer);
  // 300000 / 4096 = 73.2: logical column 33 still holds data, 34 does not.
  EXPECT_NE(At(shown, 33, 5), kShadow);
  EXPECT_EQ(At(shown, 34, 5), kShadow);
  // Row 100 is the band centre, which would hold a grid line inside the data.
  EXPECT_EQ(At(shown, 34, 100), kShadow) << "no grid beyond the data";
}

// Scrolling draws only the columns that come into view, and the ring then
// shows exactly what a full redraw at the new origin shows, selection and
// cursor included.
TEST_F(WaveViewerTest, ScrollingRedrawsOnlyTheNewColumns) {
  struct Case {
    int spp;
    int columns;
  } cases[] = {{1, 5}, {4, -4}, {16, 3}, {16, -3}, {256, 7}, {4096, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("spp " + std::to_string(c.spp) + ", by " + std::to_string(c.columns));
    // Where the tone is loud, so that the joined samples make steep lines
    // across the edge of the new strip.
    const std::int64_t start = Wave::AlignDown(c.spp < 4096 ? 250000 : 20 * 4096, c.spp);
    SpyViewer viewer;
    Open(viewer, c.spp, start);
    // A selection and a cursor are set so the scrolled picture must carry their inversion across
    // the shift.
    viewer.SetSelection(start + 10 * c.spp, start + 30 * c.spp);
    viewer.MoveCursor(start + 60 * c.spp);
    viewer.RedrawAll();
    // Cleared so that only the draws made by SetOrigin below are counted.
    viewer.drawn.clear();

    const std::int64_t origin = start + static_cast<std::int64_t>(c.columns) * c.spp;
    ASSERT_TRUE(viewer.SetOrigin(origin));
    const int d = std::abs(c.columns);
    int width = 0;
    for (const Rect& r : viewer.drawn) {
      width += r.Width();
      // A positive shift brings new columns in at the right edge, a negative one at the left edge.
      if (c.columns > 0) {
        EXPECT_GE(r.left, kWidth - d);
      } else {
        EXPECT_LE(r.right, d);
      }
    }
    // The strips add up to exactly the shift, so no column is drawn twice and nothing else is
    // redrawn.
    EXPECT_EQ(width, d);

    Viewer fresh;
    Open(fresh, c.spp, origin);
    fresh.SetSelection(start + 10 * c.spp, start + 30 * c.spp);
    // Takes the scrolled viewer's cursor, so both pictures are compared with the same cursor
    // frame.
    fresh.MoveCursor(viewer.GetCursor());
    fresh.RedrawAll();
    EXPECT_EQ(Shown(viewer), Shown(fresh));
    EXPECT_FALSE(viewer.SetOrigin(origin)) << "no move, no redraw";
  }
}

TEST_F(WaveViewerTest, InvertingTwiceRestoresThePicture) {
  Viewer viewer;
  Open(viewer, 16, 0);
  const std::vector<ColorRef> before = Shown(viewer);

  // Equal start and end make an empty selection.
  viewer.SetSelection(100, 100);
  EXPECT_EQ(Shown(viewer), before) << "an empty selection inverts nothing";
  // At 16 frames per column, [0, 32) covers columns 0 and 1 only.
  viewer.SetSelection(2 * 16, 0);  // sorted: [0, 32)
  std::vector<ColorRef> selected = Shown(viewer);
  for (int y = 0; y < kHeight; y += 37) {
    // XOR with 0xFFFFFF inverts each of the three colour bytes.
    EXPECT_EQ(At(selected, 0, y), At(before, 0, y) ^ 0xFFFFFFu);
    EXPECT_EQ(At(selected, 1, y), At(before, 1, y) ^ 0xFFFFFFu);
    EXPECT_EQ(At(selected, 2, y), At(before, 2, y)) << "the end column is not inverted";
  }
  viewer.SetSelection(0, 0);
  EXPECT_EQ(Shown(viewer), before);

  // Frame 165 lies in column 10, since 165 / 16 = 10.3.
  Wave::CWaveViewerTestAccess::PlaceCursor(viewer, 16 * 10 + 5);
  const Rect whole{0, 0, kWidth, kHeight};
  // Each call inverts the cursor column, so the second call below restores the picture.
  viewer.DrawCursor(viewer.GetPicture(), whole);
  const std::vector<ColorRef> cursor = Shown(viewer);
  EXPECT_EQ(At(cursor, 10, 50), At(before, 10, 50) ^ 0xFFFFFFu);
  EXPECT_EQ(At(cursor, 11, 50), At(before, 11, 50));
  viewer.DrawCursor(viewer.GetPicture(), whole);
  EXPECT_EQ(Shown(viewer), before);
}

TEST_F(WaveViewerTest, DrawingDuringTheBuildShowsOnlyTheBuiltColumns) {
  // The read with index 1 waits on the gate, so exactly one packet is written before the build
  // stops.
  VadTest::g_gate.holdAtPacket = 1;  // one packet written
  // At 1024 frames per column, one packet fills this many columns, which must be fewer than the 64
  // shown.
  const int built = Wave::CWaveViewerCache<VadTest::GatedReader>::kPacketFrames / 1024;  // columns of 1024 frames
  ASSERT_LT(built, kWidth);
  Viewer viewer;
  ASSERT_TRUE(viewer.ResizePicture(&reference_, kWidth, kHeight));
  ShowAt(viewer, 0, 1024);
  ASSERT_TRUE(viewer.OpenFile(path_));
  // Waits until the build thread is parked on the gate, so the redraw sees a partly built
  // overview.
  VadTest::g_gate.WaitUntilHolding();
  viewer.RedrawAll();
  std::vector<ColorRef> shown = Shown(viewer);
  auto hasWave = [&](int x) {
    for (int y = 0; y < kHeight; ++y) {
      if (At(shown, x, y) == kBlue) return true;
    }
    return false;
  };
  EXPECT_TRUE(hasWave(10));
  EXPECT_TRUE(hasWave(built - 1));
  EXPECT_FALSE(hasWave(built));
  EXPECT_FALSE(hasWave(kWidth - 1));

  // Releasing lets the build finish; the redraw after the wait must then fill the rest of the
  // columns.
  VadTest::g_gate.Release();
  ASSERT_TRUE(WaitUntilBuilt(viewer));
  viewer.RedrawAll();
  shown = Shown(viewer);
  EXPECT_TRUE(hasWave(built));
  EXPECT_TRUE(hasWave(kWidth - 1));
}

TEST_F(WaveViewerTest, UndrawableFilesLeaveTheViewerClosed) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"32-bit samples", VadTest::PcmWaveBytes(1, 16000, 4, std::string(400, '\1'))},
      {"float samples", VadTest::PcmWaveBytes(1, 16000, 2, std::string(400, '\1'), 3)},
      {"rate 0", VadTest::PcmWaveBytes(1, 0, 2, std::string(400, '\1'))},
      {"65 channels", VadTest::PcmWaveBytes(65, 16000, 2, std::string(65 * 2 * 4, '\1'))},
      {"not a WAVE file", "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = scratch_ / "bad.wav";
    VadTest::WriteFile(path, c.bytes);
    Viewer viewer;
    ASSERT_TRUE(viewer.ResizePicture(&reference_, kWidth, kHeight));
    // The good tone is opened first, so the failed open must also close it: no frames, no build
    // thread and a fully shadowed picture.
    ASSERT_TRUE(viewer.OpenFile(path_));
    EXPECT_FALSE(viewer.OpenFile(path.string()));
    EXPECT_EQ(viewer.GetFrameCount(), 0);
    EXPECT_FALSE(viewer.GetOverviewCache().HasBuildThread());
    const std::vector<ColorRef> shown = Shown(viewer);
    EXPECT_EQ(At(shown, 0, 100), kShadow) << "closed: nothing but the beyond colour";
    EXPECT_EQ(At(shown, 63, 0), kShadow);
  }
}

TEST_F(WaveViewerTest, HiddenWaveformLeavesTheGrid) {
  Viewer viewer;
  // Toggled before Open, so the first full redraw already leaves the waveform out but keeps the
  // grid.
  viewer.ToggleWaveform();
  Open(viewer, 256, 150000);
  const std::vector<ColorRef> shown = Shown(viewer);
  for (int y = 0; y < kHeight; ++y) ASSERT_NE(At(shown, 20, y), kBlue) << y;
  EXPECT_EQ(At(shown, 20, 100), Rgb(0, 0, 0)) << "the centre line";
}

TEST(ViewState, CentringKeepsTheSelectionOrTheCursorMidPage) {
  Wave::CViewState view;
  view.samplesPerPixel = 16;  // 64 columns: a page is 1024 frames, half a page 512
  constexpr int kColumns = 64;
  view.cursor = 300;
  // Cursor 300 is within the first 512 frames, so the origin is held at 0.
  EXPECT_EQ(view.GetCentredOrigin(view.GetCentreFrame(), kColumns, 1 << 20), 0) << "in the first half page";
  view.cursor = 10000;
  // 10000 - 512 = 9488 puts the cursor mid-page.
  EXPECT_EQ(view.GetCentredOrigin(view.GetCentreFrame(), kColumns, 1 << 20), 10000 - 512);
  EXPECT_EQ(view.GetCentredOrigin(view.GetCentreFrame(), kColumns, 5000), 5000) << "held to the largest origin";
  view.selectionStart = 20000;
  view.selectionEnd = 30001;
  // The selection midpoint is 15000 + 10000 = 25000, giving origin 24488 even though the cursor
  // stays at 10000.
  EXPECT_EQ(view.GetCentredOrigin(view.GetCentreFrame(), kColumns, 1 << 20), 30001 / 2 + 20000 / 2 - 512)
      << "the selection before the cursor";
}

// The viewer's own centring goes by the view state's rule: 16 frames per
// column over 64 columns make a page of 1024 frames, half a page 512.
TEST_F(WaveViewerTest, CentringScrollsTheSelectionOrTheCursorMidPage) {
  Viewer viewer;
  Open(viewer, 16, 0);
  const struct {
    const char* name;
    std::int64_t startOrigin;
    std::int64_t cursor;
    std::int64_t selectionStart, selectionEnd;
    bool selection;  // CenterSelection, else CenterCursor
    std::int64_t largest;
    std::int64_t origin;
  } cases[] = {
      {"cursor mid-page", 0, 10000, 0, 0, false, 1 << 20, 10000 - 512},
      {"cursor held to the largest origin", 0, 10000, 0, 0, false, 5000, 5000},
      {"cursor in the first half page", 4000, 300, 0, 0, false, 1 << 20, 0},
      {"selection mid-page", 0, 100, 20000, 30001, true, 1 << 20, 30001 / 2 + 20000 / 2 - 512},
      {"no selection: the cursor", 0, 10000, 0, 0, true, 1 << 20, 10000 - 512},
      {"the cursor whatever is selected", 0, 10000, 20000, 30001, false, 1 << 20, 10000 - 512},
      {"a selection in the first half page", 4000, 10000, 100, 200, true, 1 << 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the shown view so frames per pixel and level zoom stay as Open left them.
    Wave::CViewState view = viewer.GetShownView();
    view.origin = c.startOrigin;
    view.cursor = c.cursor;
    view.selectionStart = c.selectionStart;
    view.selectionEnd = c.selectionEnd;
    viewer.ShowView(view);
    const auto centre = [&] { return c.selection ? viewer.CenterSelection(c.largest) : viewer.CenterCursor(c.largest); };
    EXPECT_TRUE(centre());
    EXPECT_EQ(viewer.GetOrigin(), c.origin);
    view.origin = c.origin;
    // Centring changes only the origin; cursor and selection stay as set.
    EXPECT_EQ(viewer.GetShownView(), view);
    EXPECT_FALSE(centre()) << "already there";
  }
}

TEST_F(WaveViewerTest, TheVerticalOffsetStaysInsideTheZoomedWave) {
  Viewer viewer;
  ASSERT_TRUE(viewer.ResizePicture(&reference_, kWidth, kHeight));
  viewer.SetVerticalOffset(5);
  // At level zoom 1 the wave fits the picture, so any offset is held to 0.
  EXPECT_EQ(viewer.GetVerticalOffset(), 0) << "level zoom 1 leaves no room";
  Wave::CViewState view;
  view.levelZoom = 3;
  viewer.ShowView(view);
  const struct {
    int offset, kept;
  } cases[] = {{kHeight, kHeight}, {2 * kHeight, 2 * kHeight}, {5 * kHeight, 2 * kHeight}, {-1, 0}};
  for (const auto& c : cases) {
    viewer.SetVerticalOffset(c.offset);
    EXPECT_EQ(viewer.GetVerticalOffset(), c.kept) << c.offset;
  }
}

TEST_F(WaveViewerTest, RangesAndMapping) {
  Viewer viewer;
  Open(viewer, 16, 0);
  viewer.SetSelection(20000, 30001);
  // The selection spans 10001 frames; 64 columns of 128 hold only 8192, while 64 of 256 hold
  // 16384.
  EXPECT_EQ(viewer.GetZoomPower(), 256) << "64 columns of 256 frames hold 10001 frames, of 128 they do not";

  ShowAt(viewer, 1000, 512);
  // Origin 1000 at 512 frames per column is shown from 512, as PixelToSample(0) returns.
  EXPECT_EQ(viewer.PixelToSample(0), 512);
  // (1535 - 512) / 512 = 1.998 gives column 1.
  EXPECT_EQ(viewer.SampleToPixel(1535), 1);
  EXPECT_TRUE(viewer.IsVisible(512));
  // The frame one full width past the shown start, 33280, still counts as visible; 33281 does not.
  EXPECT_TRUE(viewer.IsVisible(512 + 512 * kWidth));
  EXPECT_FALSE(viewer.IsVisible(511));
  EXPECT_FALSE(viewer.IsVisible(513 + 512 * kWidth));
  // The frames go in either order; each maps to a column clamped to the picture, so 100 gives 0
  // and 3000 gives 4.
  EXPECT_EQ(viewer.GetRangeRect(3000, 100), (Rect{0, 0, 4, kHeight}));
  // 2000 gives column 2, and 1 << 30 is held to the right edge at 64.
  EXPECT_EQ(viewer.GetRangeRect(2000, 1 << 30), (Rect{2, 0, kWidth, kHeight}));
}

}  // namespace
