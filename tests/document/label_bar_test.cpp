#include "document/label_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/bitmap_dc.h"
#include "document/vuruze_doc.h"
#include "tests/document/document_test_support.h"
#include "tests/document/label_bar_fixture.h"
#include "tests/support/test_support.h"

namespace {

using LabelBarTest::BarFixture;
using LabelBarTest::MarkSpec;

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

TEST(LabelBarGeometry, ColumnsCountFromTheAlignedOrigin) {
  BarFixture f(1000, {}, 10);
  LabelBarTest::Zoom(f.bar, 4);
  LabelBarTest::ScrollTo(f.bar, 10);
  EXPECT_EQ(f.bar.GetAlignedOrigin(), 8);
  const struct {
    std::int64_t position, column;
  } columns[] = {{8, 0}, {11, 0}, {12, 1}, {7, -1}, {0, -2}, {48, 10}, {4000000000, 999999998}};
  for (const auto& c : columns) EXPECT_EQ(f.bar.SampleToPixel(c.position), c.column) << c.position;

  EXPECT_EQ(f.bar.PixelToSample(-5), 0);
  EXPECT_EQ(f.bar.PixelToSample(-2), 0);
  EXPECT_EQ(f.bar.PixelToSample(0), 8);
  EXPECT_EQ(f.bar.PixelToSample(3), 20);

  // Both ends included: [8, 8 + 10 x 4].
  EXPECT_FALSE(f.bar.IsSampleVisible(7));
  EXPECT_TRUE(f.bar.IsSampleVisible(8));
  EXPECT_TRUE(f.bar.IsSampleVisible(48));
  EXPECT_FALSE(f.bar.IsSampleVisible(49));
}

TEST(LabelBarGeometry, SelectedMarkStandsAtItsLivePosition) {
  BarFixture f(1000, BarFixture::At({100, 200, 300}));
  ASSERT_TRUE(f.bar.SelectByIndex(1));
  f.bar.MoveSelectedMark(350);
  EXPECT_EQ(f.bar.GetMarkPosition(0), 100);
  EXPECT_EQ(f.bar.GetMarkPosition(1), 350);
  EXPECT_EQ(f.bar.GetMarkPosition(2), 300);
  EXPECT_EQ(f.bar.GetMarkPosition(-1), 0);
  EXPECT_EQ(f.bar.GetMarkPosition(3), 0);
  EXPECT_EQ(f.model.cue.points[1].dwSampleOffset, 200u);  // the cue point keeps its place
}

TEST(LabelBarNavigation, NoMarksOneMarkAndMarksAtOnePosition) {
  const struct {
    std::vector<std::uint32_t> offsets;
    std::int64_t from, next, previous;
  } cases[] = {
      {{}, 0, kNone, -1},
      {{}, 500, kNone, -1},
      {{100}, 0, 100, -1},
      {{100}, 100, kNone, -1},  // strictly after and before
      {{100}, 101, kNone, 100},
      {{0}, 0, kNone, -1},  // a mark at 0 is not before 0
      {{50, 50, 50}, 50, kNone, -1},
      {{50, 50, 50}, 49, 50, -1},
      {{50, 50, 50}, 51, kNone, 50},
      {{10, 50, 50, 90}, 50, 90, 10},  // both marks at 50 are skipped
      {{10, 50, 50, 90}, 90, kNone, 50},
      {{10, 50, 50, 90}, 4000000000, kNone, 90},
  };
  for (const auto& c : cases) {
    BarFixture f(1000, BarFixture::At(c.offsets));
    SCOPED_TRACE(::testing::Message() << c.offsets.size() << " marks, from " << c.from);
    EXPECT_EQ(f.bar.GetNextMarkPosition(c.from), c.next);
    EXPECT_EQ(f.bar.GetPrevMarkPosition(c.from), c.previous);
    EXPECT_EQ(f.bar.HasNextMark(c.from), c.next != kNone);
    EXPECT_EQ(f.bar.HasPrevMark(c.from), c.previous != -1);
  }
}

TEST(LabelBarNavigation, FollowsADraggedMarkPastItsNeighbours) {
  BarFixture f(1000, BarFixture::At({100, 200, 300}));
  ASSERT_TRUE(f.bar.SelectByIndex(0));
  f.bar.MoveSelectedMark(250);  // now between the other two
  EXPECT_EQ(f.bar.GetNextMarkPosition(0), 200);
  EXPECT_EQ(f.bar.GetNextMarkPosition(200), 250);
  EXPECT_EQ(f.bar.GetPrevMarkPosition(300), 250);
  EXPECT_EQ(f.bar.GetPrevMarkPosition(200), -1);  // 100 is no longer a mark position
  EXPECT_EQ(f.bar.GetNextMarkPosition(99), 200);

  f.bar.MoveSelectedMark(300);  // on top of its neighbour
  EXPECT_EQ(f.bar.GetNextMarkPosition(200), 300);
  EXPECT_EQ(f.bar.GetNextMarkPosition(300), kNone);
}

TEST(LabelBarSelection, SelectMarkAtPrefersTheLivePositionThenTheFirstMarkThere) {
  BarFixture f(1000, BarFixture::At({100, 200, 200, 300}));
  EXPECT_FALSE(f.bar.SelectMarkAt(150));
  EXPECT_EQ(f.bar.GetSelectedIndex(), -1);

  EXPECT_TRUE(f.bar.SelectMarkAt(200));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 1);
  EXPECT_EQ(f.bar.GetSelectedId(), 2u);
  EXPECT_EQ(f.bar.GetSelectedPosition(), 200);

  // The selected mark dragged away: 200 is now only mark 2's position.
  f.bar.MoveSelectedMark(260);
  EXPECT_TRUE(f.bar.SelectMarkAt(200));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 2);

  // A mark selected at the position is kept, live position and all.
  f.bar.MoveSelectedMark(120);
  EXPECT_TRUE(f.bar.SelectMarkAt(120));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 2);
  EXPECT_EQ(f.bar.GetSelectedPosition(), 120);
}

TEST(LabelBarSelection, ClearSelectionResetsTheDragState) {
  BarFixture f(1000, BarFixture::At({100}));
  EXPECT_FALSE(f.bar.ClearSelection());
  EXPECT_FALSE(f.bar.SelectByIndex(1));
  EXPECT_FALSE(f.bar.SelectByIndex(-1));
  ASSERT_TRUE(f.bar.SelectByIndex(0));
  f.bar.MoveSelectedMark(500);
  CLabelBarTestAccess::SetDragOffset(f.bar, 2);
  EXPECT_TRUE(f.bar.ClearSelection());
  EXPECT_EQ(f.bar.GetSelectedIndex(), -1);
  EXPECT_EQ(f.bar.GetSelectedId(), 0u);
  EXPECT_EQ(f.bar.GetSelectedPosition(), 0);
  EXPECT_EQ(f.bar.GetDragOffset(), 0);
}

TEST(LabelBarSelection, OnlyTheSelectedMarkMovesAndItsCuePointWaits) {
  BarFixture f(1000, BarFixture::At({100, 200}));
  EXPECT_FALSE(f.bar.MoveSelectedMark(500));
  EXPECT_EQ(f.bar.GetSelectedPosition(), 0);
  EXPECT_EQ(f.bar.GetMarkPosition(0), 100);
  ASSERT_TRUE(f.bar.SelectByIndex(1));
  const std::uint64_t redraws = f.bar.GetRedrawCount();
  EXPECT_TRUE(f.bar.MoveSelectedMark(500));
  EXPECT_EQ(f.bar.GetRedrawCount(), redraws + 1);
  EXPECT_EQ(f.bar.GetMarkPosition(1), 500);
  EXPECT_EQ(f.model.cue.points[1].dwSampleOffset, 200u);
}

TEST(LabelBarSelection, ReselectingAfterAnEditFollowsTheMarkByIdOrDropsIt) {
  BarFixture f(1000, BarFixture::At({100, 200, 300}));
  f.bar.ReselectAfterEdit();
  EXPECT_FALSE(f.bar.HasSelection());

  ASSERT_TRUE(f.bar.SelectByIndex(2));
  f.bar.MoveSelectedMark(50);
  // The edit moved mark 3 to 50 and sorted the marks: it is first now.
  f.model.cue.points[2].dwSampleOffset = 50;
  std::rotate(f.model.cue.points.begin(), f.model.cue.points.begin() + 2, f.model.cue.points.end());
  f.bar.ReselectAfterEdit();
  EXPECT_EQ(f.bar.GetSelectedIndex(), 0);
  EXPECT_EQ(f.bar.GetSelectedId(), 3u);
  EXPECT_EQ(f.bar.GetSelectedPosition(), 50);

  f.model.cue.points.erase(f.model.cue.points.begin());
  f.bar.ReselectAfterEdit();
  EXPECT_FALSE(f.bar.HasSelection());
  EXPECT_EQ(f.bar.GetSelectedId(), 0u);
}

TEST(LabelBarSnap, SnapPointsAreKeptAscending) {
  BarFixture f(1000, BarFixture::At({20}));
  f.bar.SetSnapPoints({30, 10, 20});
  EXPECT_EQ(f.bar.GetSnapPoints(), (std::vector<std::int64_t>{10, 20, 30}));
  EXPECT_EQ(f.bar.GetSnapBounds(), (std::pair<std::int64_t, std::int64_t>{10, 30}));
  ASSERT_TRUE(f.bar.SelectByIndex(0));
  EXPECT_TRUE(f.bar.SnapSelectedMarkBackward());
  EXPECT_EQ(f.bar.GetSelectedPosition(), 10);
  f.bar.ClearSnapPoints();
  EXPECT_EQ(f.bar.GetSnapBounds(), (std::pair<std::int64_t, std::int64_t>{0, 1000}));
}

TEST(LabelBarSnap, MovesTheLivePositionToTheNeighbouringSnapPoint) {
  const struct {
    std::vector<std::int64_t> points;
    bool select;
    std::int64_t from;
    bool backward;
    bool moved;
    std::int64_t to;
  } cases[] = {
      {{10, 20, 30}, false, 20, true, false, 0},  // nothing selected
      {{10, 20, 30}, true, 20, true, true, 10},
      {{10, 20, 30}, true, 20, false, true, 30},
      {{10, 20, 30}, true, 25, true, true, 20},
      {{10, 20, 30}, true, 25, false, true, 30},
      {{10, 20, 30}, true, 10, true, false, 10},  // already on the first
      {{10, 20, 30}, true, 30, false, false, 30},  // already on the last
      {{10, 20, 30}, true, 5, true, false, 5},
      {{10, 20, 30}, true, 35, false, false, 35},
      // Not listed: found in the samples, which this model cannot read, so
      // only the ends of the recording are left.
      {{}, true, 20, false, true, 1000},
      {{}, true, 20, true, true, 0},
      {{}, true, 1000, false, false, 1000},
      {{}, true, 0, true, false, 0},
  };
  for (const auto& c : cases) {
    BarFixture f(1000, BarFixture::At({20}));
    f.bar.SetSnapPoints(c.points);
    if (c.select) {
      ASSERT_TRUE(f.bar.SelectByIndex(0));
      f.bar.MoveSelectedMark(c.from);
    }
    SCOPED_TRACE(::testing::Message() << "from " << c.from << (c.backward ? " backward" : " forward"));
    EXPECT_EQ(c.backward ? f.bar.SnapSelectedMarkBackward() : f.bar.SnapSelectedMarkForward(), c.moved);
    EXPECT_EQ(f.bar.GetSelectedPosition(), c.to);
    EXPECT_EQ(f.model.cue.points[0].dwSampleOffset, 20u);
  }
}

TEST(LabelBarGeometry, ANewPictureRestartsAtOriginZero) {
  BarFixture f(100000, BarFixture::At({100}));
  LabelBarTest::ScrollTo(f.bar, 5000);
  ASSERT_EQ(f.bar.GetOrigin(), 5000);
  const std::uint64_t redraws = f.bar.GetRedrawCount();
  EXPECT_FALSE(f.bar.Resize(&f.reference, 100, 20));  // the same size: nothing new
  EXPECT_EQ(f.bar.GetOrigin(), 5000);
  EXPECT_TRUE(f.bar.Resize(&f.reference, 200, 20));
  EXPECT_EQ(f.bar.GetOrigin(), 0);
  EXPECT_EQ(f.bar.GetWidth(), 200);
  EXPECT_EQ(f.bar.GetRedrawCount(), redraws + 1);
}

TEST(LabelBarGeometry, LabelSpansRunToTheNextMarkOrTheEndOfTheRecording) {
  // 100 columns of 10 frames from frame 0.
  BarFixture f(600, BarFixture::At({100, 250, 250, 400}), 100);
  LabelBarTest::Zoom(f.bar, 10);
  EXPECT_EQ(f.bar.GetLabelRect(0), (Platform::Rect{10, 1, 25, 20}));
  EXPECT_EQ(f.bar.GetLabelRect(1), (Platform::Rect{25, 1, 40, 20}));
  EXPECT_EQ(f.bar.GetLabelRect(2), f.bar.GetLabelRect(1));  // shared position, shared span
  EXPECT_EQ(f.bar.GetLabelRect(3), (Platform::Rect{40, 1, 60, 20}));  // ends at the frame count
  EXPECT_EQ(f.bar.GetLabelRect(4), Platform::Rect{});
  EXPECT_EQ(f.bar.GetLabelRect(-1), Platform::Rect{});

  // A recording longer than the bar: the last span is cut at the right edge.
  f.model.data.size = 5000;
  EXPECT_EQ(f.bar.GetLabelRect(3), (Platform::Rect{40, 1, 100, 20}));

  // A dragged mark's span and its neighbours' follow its live position.
  ASSERT_TRUE(f.bar.SelectByIndex(0));
  f.bar.MoveSelectedMark(300);
  EXPECT_EQ(f.bar.GetLabelRect(0), (Platform::Rect{30, 1, 40, 20}));
  EXPECT_EQ(f.bar.GetLabelRect(1), (Platform::Rect{25, 1, 30, 20}));
}

TEST(LabelBarGeometry, MarkPixelsListTheVisibleMarksInIndexOrder) {
  BarFixture f(100000, BarFixture::At({5, 30, 30, 70, 130, 500}), 10);
  LabelBarTest::Zoom(f.bar, 10);
  LabelBarTest::ScrollTo(f.bar, 25);  // aligned 20: frames 20 to 120 visible
  EXPECT_EQ(f.bar.GetMarkPixels(), (std::vector<std::int32_t>{1, 1, 5}));
  ASSERT_TRUE(f.bar.SelectByIndex(4));
  f.bar.MoveSelectedMark(120);  // the right end is visible
  EXPECT_EQ(f.bar.GetMarkPixels(), (std::vector<std::int32_t>{1, 1, 5, 10}));
  ASSERT_TRUE(f.bar.SelectByIndex(2));
  f.bar.MoveSelectedMark(95);
  EXPECT_EQ(f.bar.GetMarkPixels(), (std::vector<std::int32_t>{1, 7, 5}));
  f.bar.MoveSelectedMark(19);
  EXPECT_EQ(f.bar.GetMarkPixels(), (std::vector<std::int32_t>{1, 5}));
}

// The lookups search the sorted marks; they must answer exactly as a scan
// over every mark at its position would, whatever the selection and drag.
TEST(LabelBarLookups, AgreeWithAScanOverEveryMark) {
  std::mt19937 random(17);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint32_t> offsets(static_cast<std::size_t>(pick(0, 24)));
    for (std::uint32_t& offset : offsets) offset = static_cast<std::uint32_t>(pick(0, 60));
    std::sort(offsets.begin(), offsets.end());
    BarFixture f(200, BarFixture::At(offsets), pick(1, 20));
    LabelBarTest::Zoom(f.bar, 1 << pick(0, 3));
    LabelBarTest::ScrollTo(f.bar, pick(0, 40));
    const int count = static_cast<int>(offsets.size());
    if (count > 0 && pick(0, 3) > 0) {
      ASSERT_TRUE(f.bar.SelectByIndex(pick(0, count - 1)));
      f.bar.MoveSelectedMark(pick(0, 70));
    }
    SCOPED_TRACE(::testing::Message() << "round " << round);

    std::vector<std::int32_t> pixels;
    for (int i = 0; i < count; ++i) {
      if (f.bar.IsSampleVisible(f.bar.GetMarkPosition(i)))
        pixels.push_back(static_cast<std::int32_t>(f.bar.SampleToPixel(f.bar.GetMarkPosition(i))));
    }
    EXPECT_EQ(f.bar.GetMarkPixels(), pixels);
    // Each column once, ascending, within the columns asked for.
    for (const auto& [first, last] : {std::pair<int, int>{-3, 40}, {0, 1}, {pick(0, 12), pick(0, 24)}}) {
      std::vector<std::int32_t> columns;
      for (const std::int32_t column : pixels)
        if (first <= column && column < last) columns.push_back(column);
      std::sort(columns.begin(), columns.end());
      columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
      EXPECT_EQ(f.bar.GetMarkColumns(first, last), columns) << first << " to " << last;
    }

    for (std::int64_t p = -1; p <= 72; ++p) {
      std::int64_t next = kNone, previous = -1;
      bool inRange = false;
      for (int i = 0; i < count; ++i) {
        const std::int64_t q = f.bar.GetMarkPosition(i);
        if (q > p) next = std::min(next, q);
        if (q < p) previous = std::max(previous, q);
        inRange = inRange || (p <= q && q < p + 3);
      }
      ASSERT_EQ(f.bar.GetNextMarkPosition(p), next) << p;
      ASSERT_EQ(f.bar.GetPrevMarkPosition(p), previous) << p;
      ASSERT_EQ(f.bar.HasMarkInRange(p, p + 3), inRange) << p;
    }
    for (std::int64_t c = -6; c <= 30; ++c) {
      int hit = -1;
      for (int i = 0; i < count && hit < 0; ++i) {
        if (std::abs(f.bar.SampleToPixel(f.bar.GetMarkPosition(i)) - c) <= 3) hit = i;
      }
      ASSERT_EQ(f.bar.HitTest(c), hit) << c;
    }
    const std::int64_t target = pick(0, 62);
    int expected = -1;
    for (int i = 0; i < count && expected < 0; ++i) {
      if (f.bar.GetMarkPosition(i) == target) expected = i;
    }
    const bool keeps = f.bar.HasSelection() && f.bar.GetSelectedPosition() == target;
    if (keeps) expected = f.bar.GetSelectedIndex();
    EXPECT_EQ(f.bar.SelectMarkAt(target), expected >= 0);
    if (expected >= 0) {
      EXPECT_EQ(f.bar.GetSelectedIndex(), expected);
    }
  }
}

// ---- Drawing ----

// A million marks in view: the mark lines cost a line per column, and a
// clip of one column draws that column's line alone.
TEST(LabelBarMarkLines, AMillionMarksCostALinePerColumnInTheClip) {
  constexpr int kWidth = 600;
  constexpr int kMarks = 1000000;
  BarFixture f(4 * kMarks, {}, kWidth);
  f.model.cue.points.reserve(kMarks);
  for (std::uint32_t i = 0; i < kMarks; ++i) {
    RiffWave::CCuePoint point;
    point.id = i + 1;
    point.dwSampleOffset = 4 * i;
    f.model.cue.points.push_back(point);
  }
  LabelBarTest::Zoom(f.bar, 4 * kMarks / kWidth + 1);  // every mark in view
  ASSERT_TRUE(f.bar.SelectByIndex(kMarks / 2));  // the selected mark is drawn at its live position
  f.bar.MoveSelectedMark(4);

  constexpr int kTop = 5, kBottom = 25;
  const Platform::ColorRef red = Platform::Rgb(200, 50, 50);
  const Platform::ColorRef black = Platform::Rgb(0, 0, 0);
  Platform::CDeviceContext dc;
  ASSERT_TRUE(dc.CreateMemory(kWidth + 20, 30));
  dc.SetBkMode(Platform::BkMode::Transparent);  // as the views draw them
  const auto drawn = [&](const Platform::Rect& clip) {
    dc.RemoveClip();
    dc.FillRect({0, 0, kWidth + 20, 30}, black);
    dc.SelectClipRect(clip);
    const std::uint64_t before = dc.GetDrawCallCount();
    f.bar.DrawMarkLines(dc, 10, kTop, kBottom, red);
    return dc.GetDrawCallCount() - before;
  };
  // Every column of the bar holds marks: its line and no other pixel.
  EXPECT_LE(drawn({0, 0, kWidth + 20, 30}), static_cast<std::uint64_t>(kWidth) + 1);
  for (int x : {10, 11, 300, 10 + kWidth - 1}) {
    EXPECT_EQ(dc.GetPixel(x, kTop), red) << x;
    EXPECT_EQ(dc.GetPixel(x, kTop - 1), black) << x;
  }
  EXPECT_EQ(dc.GetPixel(9, kTop), black);

  EXPECT_EQ(drawn({310, 0, 311, 30}), 1u);
  EXPECT_EQ(dc.GetPixel(310, kTop), red);
  EXPECT_EQ(dc.GetPixel(310, kTop + 3), black);  // dotted
  EXPECT_EQ(dc.GetPixel(309, kTop), black);
  EXPECT_EQ(drawn({0, 0, 10, 30}), 0u);  // left of the bar
  EXPECT_EQ(drawn({310, 26, 311, 30}), 0u);  // below the lines
}

constexpr Platform::ColorRef kGrey = Platform::Rgb(187, 187, 187);
constexpr Platform::ColorRef kWhite = Platform::Rgb(255, 255, 255);
constexpr Platform::ColorRef kBlue = Platform::Rgb(0, 0, 255);
constexpr Platform::ColorRef kBlack = Platform::Rgb(0, 0, 0);

// The colour of every row of column x, or of every column of row y.
std::vector<Platform::ColorRef> Column(const CLabelBar& bar, int x) {
  std::vector<Platform::ColorRef> pixels;
  for (int y = 0; y < bar.GetHeight(); ++y) pixels.push_back(bar.GetImage().GetPixel(x, y));
  return pixels;
}

// Top and bottom rows black, the rows between in `inside`.
std::vector<Platform::ColorRef> Framed(Platform::ColorRef inside) {
  std::vector<Platform::ColorRef> pixels(20, inside);
  pixels.front() = pixels.back() = kBlack;
  return pixels;
}

TEST(LabelBarRedraw, WithoutMarksShowsTheBackgroundTheEdgesAndTheEndOfData) {
  BarFixture f(500, {}, 100);
  LabelBarTest::Zoom(f.bar, 10);  // the data ends at column 50
  f.bar.Redraw();
  for (int x : {0, 10, 49, 51, 99}) EXPECT_EQ(Column(f.bar, x), Framed(kGrey)) << x;
  EXPECT_EQ(Column(f.bar, 50), std::vector<Platform::ColorRef>(20, kBlack));

  // Nothing to draw into before the view sizes the image.
  BarFixture unsized(500, BarFixture::At({100}), 0);
  unsized.bar.Redraw();
  EXPECT_FALSE(unsized.bar.GetImage().HasHandle());
}

TEST(LabelBarRedraw, AlternatesSpansAndDrawsTheSelectedLineTwoPixelsWide) {
  BarFixture f(1000, BarFixture::At({100, 200, 300, 450}), 100);
  LabelBarTest::Zoom(f.bar, 10);  // lines at 10, 20, 30, 45; the data ends at column 100
  f.bar.Redraw();
  for (int x : {10, 20, 30, 45}) EXPECT_EQ(Column(f.bar, x), std::vector<Platform::ColorRef>(20, kBlue)) << x;
  EXPECT_EQ(Column(f.bar, 5), Framed(kGrey));
  EXPECT_EQ(Column(f.bar, 15), Framed(kWhite));  // the bottom row stays the bar's line
  EXPECT_EQ(Column(f.bar, 19), Framed(kWhite));
  EXPECT_EQ(Column(f.bar, 25), Framed(kGrey));
  EXPECT_EQ(Column(f.bar, 35), Framed(kWhite));
  EXPECT_EQ(Column(f.bar, 99), Framed(kGrey));  // the last mark is odd

  ASSERT_TRUE(f.bar.SelectByIndex(1));
  EXPECT_EQ(Column(f.bar, 19), std::vector<Platform::ColorRef>(20, kBlue));
  EXPECT_EQ(Column(f.bar, 20), std::vector<Platform::ColorRef>(20, kBlue));
  EXPECT_EQ(Column(f.bar, 21), Framed(kGrey));

  // Deleting the first mark shifts the pattern.
  ASSERT_TRUE(f.bar.ClearSelection());
  f.model.cue.points.erase(f.model.cue.points.begin());
  f.bar.Redraw();
  EXPECT_EQ(Column(f.bar, 15), Framed(kGrey));
  EXPECT_EQ(Column(f.bar, 25), Framed(kWhite));
  EXPECT_EQ(Column(f.bar, 35), Framed(kGrey));
  EXPECT_EQ(Column(f.bar, 99), Framed(kWhite));
}

TEST(LabelBarRedraw, ScrolledStripStaysInViewColumns) {
  // Frames 1230 to 2230 in view (origin 1234, 10 frames a column); the
  // recording ends at 2000, column 77.
  BarFixture f(2000, BarFixture::At({1000, 1500, 1700, 2500}), 100);
  LabelBarTest::Zoom(f.bar, 10);
  LabelBarTest::ScrollTo(f.bar, 1234);
  f.bar.SetEndOfData(2000);
  f.bar.Redraw();
  // Mark 0 lies left of the view: its span is not drawn although it reaches in.
  EXPECT_EQ(Column(f.bar, 0), Framed(kGrey));
  EXPECT_EQ(Column(f.bar, 26), Framed(kGrey));
  EXPECT_EQ(Column(f.bar, 27), std::vector<Platform::ColorRef>(20, kBlue));
  EXPECT_EQ(Column(f.bar, 46), Framed(kGrey));
  EXPECT_EQ(Column(f.bar, 47), std::vector<Platform::ColorRef>(20, kBlue));
  EXPECT_EQ(Column(f.bar, 48), Framed(kWhite));
  EXPECT_EQ(Column(f.bar, 76), Framed(kWhite));  // the span ends at the end of the data
  EXPECT_EQ(Column(f.bar, 77), std::vector<Platform::ColorRef>(20, kBlack));
  EXPECT_EQ(Column(f.bar, 78), Framed(kGrey));

  // Scrolled on so the white span crosses the right edge: it is cut there.
  f.model.data.size = 4000;
  f.bar.SetEndOfData(4000);
  LabelBarTest::ScrollTo(f.bar, 1000);  // mark 2 at column 70, mark 3 at 150
  f.bar.Redraw();
  EXPECT_EQ(Column(f.bar, 0), std::vector<Platform::ColorRef>(20, kBlue));
  EXPECT_EQ(Column(f.bar, 25), Framed(kWhite));
  EXPECT_EQ(Column(f.bar, 70), std::vector<Platform::ColorRef>(20, kBlue));
  EXPECT_EQ(Column(f.bar, 99), Framed(kWhite));
}

bool HasTextPixel(const CLabelBar& bar, int left, int right, Platform::ColorRef ground) {
  for (int x = left; x < right; ++x) {
    for (int y = 1; y < bar.GetHeight() - 1; ++y) {
      if (bar.GetImage().GetPixel(x, y) != ground) return true;
    }
  }
  return false;
}

TEST(LabelBarRedraw, LabelsStayInsideTheirSpans) {
  BarFixture f(1000, {{100, "あ"}, {300, ""}, {500, "ラベルがとても長すぎて入らない"}, {650, ""}, {800, "b"}}, 100);
  LabelBarTest::Zoom(f.bar, 10);  // spans 10-30, 30-50, 50-65, 65-80, 80-100
  f.bar.Redraw();
  EXPECT_TRUE(HasTextPixel(f.bar, 11, 30, kWhite));
  EXPECT_FALSE(HasTextPixel(f.bar, 31, 50, kGrey));
  EXPECT_TRUE(HasTextPixel(f.bar, 51, 65, kWhite));  // cut to what fits
  EXPECT_FALSE(HasTextPixel(f.bar, 66, 80, kGrey));
  EXPECT_TRUE(HasTextPixel(f.bar, 81, 100, kWhite));
  // The first label is centred: as many text columns either side of the middle.
  int first = 30, last = 0;
  for (int x = 11; x < 30; ++x) {
    if (HasTextPixel(f.bar, x, x + 1, kWhite)) {
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  EXPECT_LE(std::abs((first - 10) - (30 - 1 - last)), 2) << first << " " << last;
}

// Redraw draws only the marks that show, and copies spans it drew before;
// the picture must be the one that drawing every mark in index order, then
// the selected one, gives.
void ExpectDrawnMarkByMark(CLabelBar& bar, const Platform::CDeviceContext& reference, const std::string& trace) {
  SCOPED_TRACE(trace);
  const int width = bar.GetWidth();
  bar.Redraw();
  CBitmapDC expected;
  ASSERT_TRUE(expected.Create(&reference, width, 20));
  expected.FillRect({0, 0, width, 20}, kGrey);
  expected.FillRect({0, 0, width, 1}, kBlack);
  expected.FillRect({0, 19, width, 20}, kBlack);
  for (int i = 0; i < bar.GetMarkCount(); ++i) {
    if (i != bar.GetSelectedIndex()) bar.DrawMark(expected, i, false);
  }
  if (bar.HasSelection()) bar.DrawMark(expected, bar.GetSelectedIndex(), true);
  const std::int64_t end = bar.SampleToPixel(bar.GetEndOfData());
  if (end >= 0 && end < width) expected.FillRect({static_cast<int>(end), 0, static_cast<int>(end) + 1, 20}, kBlack);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < 20; ++y) {
      ASSERT_EQ(bar.GetImage().GetPixel(x, y), expected.GetPixel(x, y)) << "at " << x << "," << y;
    }
  }
}

void ExpectDrawnMarkByMark(BarFixture& f, const std::string& trace) { ExpectDrawnMarkByMark(f.bar, f.reference, trace); }

TEST(LabelBarRedraw, AMarkWithTwoLabelRecordsShowsTheFirst) {
  BarFixture f(1000, BarFixture::At({100, 300, 500, 700}), 100);
  LabelBarTest::Zoom(f.bar, 10);
  // Records of other marks around them, so that the later record of mark 3
  // is met early in any reading order but the file's.
  f.model.adtl.labels = {{1, "a"}, {3, "WW"}, {3, "x"}, {9, "q"}, {2, "b"}, {9, "q"}, {4, "c"}, {9, "q"}};
  ExpectDrawnMarkByMark(f, "two records");
  CBitmapDC other;
  ASSERT_TRUE(other.Create(&f.reference, 100, 20));
  f.model.adtl.labels[1].text = "x";
  f.bar.DrawMark(other, 2, false);
  int differing = 0;
  for (int x = 51; x < 70; ++x) {
    for (int y = 1; y < 19; ++y) differing += f.bar.GetImage().GetPixel(x, y) != other.GetPixel(x, y);
  }
  EXPECT_GT(differing, 0);  // the two labels do look different
}

TEST(LabelBarRedraw, MatchesDrawingEveryMarkInIndexOrder) {
  const std::vector<std::string> texts = {"", "a", "WWWW", "あいうえお", "x", "", "ab"};
  std::mt19937 random(5);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 80; ++round) {
    std::vector<MarkSpec> marks(static_cast<std::size_t>(pick(0, 40)));
    const bool even = pick(0, 3) == 0;  // evenly spaced, as at far zoom
    for (std::size_t k = 0; k < marks.size(); ++k) {
      marks[k].offset = static_cast<std::uint32_t>(even ? 20 + 7 * k : pick(0, 400));
      marks[k].label = texts[static_cast<std::size_t>(pick(0, 6))];
    }
    std::sort(marks.begin(), marks.end(), [](const MarkSpec& a, const MarkSpec& b) { return a.offset < b.offset; });
    if (marks.size() > 3 && pick(0, 1) == 1) marks[2].offset = marks[3].offset = marks[1].offset;  // a pile
    BarFixture f(pick(100, 450), marks, pick(20, 80));
    LabelBarTest::Zoom(f.bar, 1 << pick(0, 3));
    LabelBarTest::ScrollTo(f.bar, pick(0, 120));
    f.bar.SetEndOfData(f.model.GetFrameCount());
    if (!marks.empty() && pick(0, 2) == 0) {
      // A second label record for one mark, before or after its first: the first one counts.
      const RiffWave::CLabelRecord extra(static_cast<std::uint32_t>(pick(1, static_cast<int>(marks.size()))), "WW");
      auto& labels = f.model.adtl.labels;
      labels.insert(labels.begin() + pick(0, static_cast<int>(labels.size())), extra);
    }
    const std::string name = "round " + std::to_string(round);
    ExpectDrawnMarkByMark(f, name);
    LabelBarTest::ScrollTo(f.bar, pick(0, 120));
    ExpectDrawnMarkByMark(f, name + " scrolled");
    if (!marks.empty()) {
      ASSERT_TRUE(f.bar.SelectByIndex(pick(0, static_cast<int>(marks.size()) - 1)));
      f.bar.MoveSelectedMark(pick(0, 420));
      ExpectDrawnMarkByMark(f, name + " dragging");
    }
  }
}

// Redraw finds labels through an index of its own: every change to the
// label records must show at the next redraw. The reference drawing looks
// each label up afresh in the records.
TEST(LabelBarRedraw, ShowsLabelsChangedBetweenRedraws) {
  using Labels = RiffWave::CLabelList;
  // Cue ids 1 to 4 as used, and spread out over the whole id range (the
  // first ones small, so that the index is begun as a table by id).
  const std::vector<std::uint32_t> spread = {0, 7, 0xFFFFFFFFu, 0, 0x80000000u};
  for (const bool sparse : {false, true}) {
    const auto id = [&](std::uint32_t k) { return sparse ? spread[k] : k; };
    BarFixture f(1000, {{100, "a"}, {300, ""}, {500, "c"}, {700, "d"}}, 100);
    for (RiffWave::CCuePoint& point : f.model.cue.points) point.id = id(point.id);
    Labels& labels = f.model.adtl.labels;
    for (RiffWave::CLabelRecord& label : labels) label.cueId = id(label.cueId);
    LabelBarTest::Zoom(f.bar, 10);
    const std::string ids = sparse ? "spread ids: " : "ids 1 to 4: ";
    ExpectDrawnMarkByMark(f, ids + "as made");

    const struct {
      const char* name;
      std::function<void(Labels&)> change;
      bool told;  // followed by OnLabelsChanged
    } steps[] = {
        {"a text set in place", [&](Labels& l) { l[1].text = "WW"; }, false},
        {"a label removed", [&](Labels& l) { l.erase(l.begin()); }, false},
        {"a label added", [&](Labels& l) { l.emplace_back(id(2), "b"); }, false},
        {"two records swap their marks", [&](Labels& l) { std::swap(l.front().cueId, l.back().cueId); }, false},
        // Same size and storage: only the call tells.
        {"a record given to a mark without label", [&](Labels& l) { l[1].cueId = id(1); }, true},
        {"an earlier record for a labelled mark", [&](Labels& l) { l.insert(l.begin(), {id(3), "x"}); }, false},
        {"the records reordered", [&](Labels& l) { l = {{id(3), "q"}, {id(2), "b"}, {id(1), "d"}, {id(3), "x"}}; },
         true},
        {"a new list of the same size",
         [&](Labels& l) {
           Labels fresh = {{id(4), "WW"}, {id(2), "b"}, {id(4), "x"}, {id(1), "a"}};
           l = std::move(fresh);
         },
         false},
        {"every label removed", [&](Labels& l) { l.clear(); }, false},
        {"labels again", [&](Labels& l) { l = {{id(2), "b"}, {id(3), "c"}}; }, false},
    };
    for (const auto& step : steps) {
      step.change(labels);
      if (step.told) f.bar.OnLabelsChanged();
      ExpectDrawnMarkByMark(f, ids + step.name);
    }
  }
}

// The document tells the label bar wherever it changes the labels.
TEST(LabelBarRedraw, ShowsLabelsTheDocumentChanged) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, {{4000, "a"}, {12000, ""}, {20000, "c"}, {28000, "d"}}));
  DocTest::MessageLog log;
  DocTest::ScratchDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.SetPathName(path, false);
  Platform::CDeviceContext reference;
  ASSERT_TRUE(reference.CreateMemory(1, 1));
  CLabelBar& bar = DocTest::InsidePictures(doc).m_labelBar;
  ASSERT_TRUE(bar.Resize(&reference, 100, 20));
  LabelBarTest::Zoom(bar, 320);  // spans of 25 columns
  ExpectDrawnMarkByMark(bar, reference, "opened");

  const auto label = [&](int index, const std::string& text) {
    EXPECT_TRUE(bar.SelectByIndex(index));
    EXPECT_TRUE(doc.SetSelectedMarkLabel(text));
  };
  label(0, "WW");
  ExpectDrawnMarkByMark(bar, reference, "text set");
  label(1, "b");
  ExpectDrawnMarkByMark(bar, reference, "label added");
  label(2, "");
  ExpectDrawnMarkByMark(bar, reference, "label removed");  // 1:WW 2:b 4:d
  EXPECT_TRUE(DocTest::Inside(doc).RemoveMarksInRange(28000, 28001));
  ExpectDrawnMarkByMark(bar, reference, "mark and label removed");
  bar.ClearSelection();

  // Back to 1:WW 3:c 4:d, then forward to 1:WW 2:b 4:d without a redraw
  // between: the same number of records, now one for the second mark.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(doc.Undo());
  ExpectDrawnMarkByMark(bar, reference, "undone");
  ASSERT_EQ(doc.GetWorkWave().adtl.labels.size(), 3u);
  ASSERT_EQ(doc.GetWorkWave().adtl.FindLabel(2), -1);
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(doc.Redo());
  ASSERT_EQ(doc.GetWorkWave().adtl.labels.size(), 3u);
  ASSERT_GE(doc.GetWorkWave().adtl.FindLabel(2), 0);
  ExpectDrawnMarkByMark(bar, reference, "redone");
  EXPECT_TRUE(log.texts.empty());
}

}  // namespace
