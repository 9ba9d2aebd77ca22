/*
 * Tests for the label bar's mark editing. They cover hit tests on columns, grabbing a mark with
 * the button, dragging it with grid snapping and limits, redrawing the strip, finding the visible
 * drag column, range queries, selection by id and mark rectangles. Each test builds a bar through
 * the fixture, usually one frame per column unless zoomed. A selected mark has a live position
 * that HitTest, HasMarkInRange and the strip read, while the model's cue point keeps the stored
 * offset until a commit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "document/label_bar.h"
#include "tests/document/label_bar_fixture.h"

namespace {

using LabelBarTest::BarFixture;
using LabelBarTest::MarkSpec;

// Column 13 lies within three of both 10 and 14 and gets index 0. Column 17 reaches the two marks
// at 14 and gets index 1, the lower of the two.
TEST(MarkEditorHitTest, FindsTheLeftmostMarkWithinThreeColumns) {
  // One frame per column: marks at columns 10, 14 (4 apart), 14 and 40.
  BarFixture f(1000, BarFixture::At({10, 14, 14, 40}));
  const struct {
    std::int64_t column;
    int hit;
  } cases[] = {
      {6, -1}, {7, 0},   {10, 0},  {12, 0},  {13, 0},  // between 10 and 14: the left one
      {14, 1}, {17, 1},  {18, -1}, {36, -1}, {37, 3},
      {43, 3}, {44, -1}, {-3, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(f.bar.HitTest(c.column), c.hit) << "column " << c.column;

  BarFixture empty(1000);
  EXPECT_EQ(empty.bar.HitTest(0), -1);
}

// A hit goes to the lowest index within three columns, not to the nearest mark. Column 5 is
// exactly three left of mark 1's live frame 8, and column 20, its stored frame, no longer hits.
TEST(MarkEditorHitTest, SeesTheSelectedMarkAtItsLivePosition) {
  BarFixture f(1000, BarFixture::At({10, 20, 40}));
  ASSERT_TRUE(f.bar.SelectByIndex(1));
  f.bar.MoveSelectedMark(8);  // dragged left past mark 0
  const struct {
    std::int64_t column;
    int hit;
  } cases[] = {{5, 1}, {11, 0}, {12, 0}, {13, 0}, {20, -1}, {40, 2}};
  for (const auto& c : cases) EXPECT_EQ(f.bar.HitTest(c.column), c.hit) << "column " << c.column;

  ASSERT_TRUE(f.bar.SelectByIndex(0));
  f.bar.MoveSelectedMark(21);  // mark 0 dragged onto mark 1: index order decides
  // Column 19 is two columns from mark 0 at 21 and one column from mark 1 at 20.
  EXPECT_EQ(f.bar.HitTest(19), 0);
  // Column 10, mark 0's stored frame, no longer hits once the mark has moved.
  EXPECT_EQ(f.bar.HitTest(10), -1);
}

TEST(MarkEditorButtonDown, GrabsKeepingThePointersDistanceToTheLine) {
  BarFixture f(16000, BarFixture::At({400, 800}));
  LabelBarTest::Zoom(f.bar, 4);  // marks at columns 100 and 200
  f.bar.SetSnapToGrid(false);
  // Zoom 4 puts frame 400 at column 100, so a press at 102 hits mark 0 with offset 102 - 100 = 2.
  // Each DragTo then keeps the line two columns left of the pointer.
  EXPECT_TRUE(f.bar.ButtonDown(102));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 0);
  EXPECT_EQ(f.bar.GetSelectedId(), 1u);
  EXPECT_EQ(f.bar.GetDragOffset(), 2);
  for (std::int64_t column : {150, 40, 103}) {
    f.bar.DragTo(column, 16000);
    EXPECT_EQ(f.bar.SampleToPixel(f.bar.GetSelectedPosition()), column - 2);
  }
  EXPECT_EQ(f.model.cue.points[0].dwSampleOffset, 400u);  // the cue point waits for the commit

  // Grabbing the selected mark again puts it back to its stored position.
  f.bar.MoveSelectedMark(600);  // column 150
  // Column 147 is within three of the live column 150. The grab restores frame 400 and records 147
  // - 150 = -3 as the offset.
  EXPECT_TRUE(f.bar.ButtonDown(147));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 0);
  EXPECT_EQ(f.bar.GetSelectedPosition(), 400);
  EXPECT_EQ(f.bar.GetDragOffset(), -3);

  // A miss clears the selection.
  EXPECT_FALSE(f.bar.ButtonDown(150));
  EXPECT_EQ(f.bar.GetSelectedIndex(), -1);
  EXPECT_EQ(f.bar.GetSelectedId(), 0u);
  EXPECT_EQ(f.bar.GetDragOffset(), 0);
  EXPECT_FALSE(f.bar.ButtonDown(150));

  EXPECT_TRUE(f.bar.ButtonDown(197));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 1);
  EXPECT_EQ(f.bar.GetDragOffset(), -3);
}

// Grid snapping floors to a multiple of the grid: frame 59 gives 40 and frame 39 gives 0. The last
// case aligns origin 3,000,000,000 down to 22,888 x 131,072 = 2,999,975,936, then steps back 10
// columns of 131,072 to 2,998,665,216.
TEST(MarkEditorDragTo, LandsOnTheGridAndStaysWithinTheRecording) {
  const struct {
    std::int64_t origin;
    int spp;
    bool grid;
    int offset;
    std::int64_t column, limit, expected;
  } cases[] = {
      {0, 1, true, 0, 59, 16000, 40},       // 16 kHz grid: multiples of 40 frames
      {0, 1, true, 0, 80, 16000, 80},
      {0, 1, true, 0, 39, 16000, 0},
      {25, 1, true, 0, 30, 16000, 40},      // counted from frame 0, not from the origin
      {25, 1, false, 0, 30, 16000, 55},
      {10, 4, false, 0, 3, 16000, 20},      // first frame of the column: 8 + 3 x 4
      {10, 4, false, 2, 3, 16000, 12},      // the pointer 2 columns right of the line
      {100, 4, true, 0, -40, 16000, 0},     // left of the recording's start
      {100, 4, false, 0, -26, 16000, 0},
      {0, 64, true, 0, 300, 16000, 16000},  // past the end: the frame count itself
      {0, 64, false, 0, 300, 15999, 15999},
      // Column x frames per column beyond 2^31.
      {0, 131072, false, 0, 20000, 4000000000, 2621440000},
      {0, 131072, true, 0, 20000, 4000000000, 2621440000},
      {3000000000, 131072, false, 0, -10, 4000000000, 2998665216},
  };
  for (const auto& c : cases) {
    BarFixture f(16000, BarFixture::At({100}));
    LabelBarTest::ScrollTo(f.bar, c.origin);
    LabelBarTest::Zoom(f.bar, c.spp);
    f.bar.SetSnapToGrid(c.grid);
    ASSERT_TRUE(f.bar.SelectByIndex(0));
    // The offset is set directly, so DragTo subtracts it without a ButtonDown. Column 3 minus
    // offset 2 is column 1, which is frame 8 + 4 = 12.
    CLabelBarTestAccess::SetDragOffset(f.bar, c.offset);
    f.bar.DragTo(c.column, c.limit);
    EXPECT_EQ(f.bar.GetSelectedPosition(), c.expected)
        << "origin " << c.origin << " spp " << c.spp << " column " << c.column;
  }
}

TEST(MarkEditorDragTo, ChangesNothingWithoutASelectedMarkOrWithoutAGrid) {
  BarFixture f(16000, BarFixture::At({100}));
  // With nothing selected, DragTo moves no mark and selects none.
  f.bar.DragTo(50, 16000);
  EXPECT_EQ(f.bar.GetSelectedPosition(), 0);
  EXPECT_EQ(f.bar.GetSelectedIndex(), -1);

  // A rate below 400 Hz gives a grid of 0 frames: no snapping, no division by 0.
  f.bar.SetGridFrames(0);
  ASSERT_TRUE(f.bar.SelectByIndex(0));
  f.bar.DragTo(57, 16000);
  // At one frame per column and with no grid, column 57 is frame 57.
  EXPECT_EQ(f.bar.GetSelectedPosition(), 57);
}

TEST(MarkEditorDragTo, TheStripShowsTheMarkWhereItIsDragged) {
  BarFixture f(1000, BarFixture::At({100}), 100);
  // At 10 frames per column, frame 100 draws at column 10, and a drag to column 50 redraws it at
  // frame 500.
  LabelBarTest::Zoom(f.bar, 10);
  f.bar.SetSnapToGrid(false);
  f.bar.SetSnapPoints({300, 700});
  const Platform::ColorRef blue = Platform::Rgb(0, 0, 255);
  ASSERT_TRUE(f.bar.ButtonDown(10));
  EXPECT_EQ(f.bar.GetImage().GetPixel(10, 5), blue);
  f.bar.DragTo(50, 1000);
  EXPECT_NE(f.bar.GetImage().GetPixel(10, 5), blue);
  EXPECT_EQ(f.bar.GetImage().GetPixel(50, 5), blue);
  EXPECT_EQ(f.bar.GetImage().GetPixel(49, 5), blue);  // selected: two pixels wide
  // From frame 500 the next snap point forward is 700, which is column 70.
  ASSERT_TRUE(f.bar.SnapSelectedMarkForward());
  EXPECT_EQ(f.bar.GetImage().GetPixel(70, 5), blue);
  EXPECT_NE(f.bar.GetImage().GetPixel(50, 5), blue);
}

TEST(MarkEditorDragColumn, IsTheLivePositionsColumnWhileVisible) {
  BarFixture f(100000, BarFixture::At({100}), 50);
  LabelBarTest::Zoom(f.bar, 4);
  LabelBarTest::ScrollTo(f.bar, 10);  // aligned 8: frames 8 to 208 visible
  const struct {
    std::int64_t position;
    bool visible;
    std::int64_t column;
  } cases[] = {{8, true, 0}, {11, true, 0}, {208, true, 50}, {209, false, 0}, {7, false, 0}, {100, true, 23}};
  ASSERT_TRUE(f.bar.SelectByIndex(0));
  for (const auto& c : cases) {
    f.bar.MoveSelectedMark(c.position);
    std::int64_t column = -99;
    EXPECT_EQ(f.bar.GetDragColumn(column), c.visible) << c.position;
    EXPECT_EQ(column, c.column) << c.position;
  }
}

TEST(MarkEditorRange, HalfOpenRangesWithTheLivePosition) {
  BarFixture f(1000, BarFixture::At({100, 200}));
  // Ranges are half open: 100 is in [100, 101), but 200 is not in [101, 200).
  EXPECT_TRUE(f.bar.HasMarkInRange(100, 101));
  EXPECT_FALSE(f.bar.HasMarkInRange(101, 102));
  EXPECT_FALSE(f.bar.HasMarkInRange(100, 100));  // empty
  EXPECT_FALSE(f.bar.HasMarkInRange(300, 50));   // reversed
  EXPECT_FALSE(f.bar.HasMarkInRange(101, 200));
  EXPECT_TRUE(f.bar.HasMarkInRange(101, 201));
  ASSERT_TRUE(f.bar.SelectByIndex(0));
  f.bar.MoveSelectedMark(150);
  // After the move only the live frame 150 counts; the stored frame 100 does not.
  EXPECT_FALSE(f.bar.HasMarkInRange(100, 101));
  EXPECT_TRUE(f.bar.HasMarkInRange(150, 151));
}

TEST(MarkEditorSelection, SelectsByIdAndReadsTheLabel) {
  BarFixture f(1000, {{100, "あいう"}, {200, ""}, {300, "x"}});
  CLabelBarTestAccess::SetDragOffset(f.bar, 3);
  // A failed SelectById leaves the drag offset as it was, while a successful one resets it to 0.
  EXPECT_FALSE(f.bar.SelectById(9));
  EXPECT_EQ(f.bar.GetDragOffset(), 3);
  EXPECT_TRUE(f.bar.SelectById(3));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 2);
  EXPECT_EQ(f.bar.GetSelectedPosition(), 300);
  EXPECT_EQ(f.bar.GetDragOffset(), 0);
  EXPECT_EQ(f.bar.GetSelectedLabel(), "x");
  EXPECT_TRUE(f.bar.SelectById(1));
  EXPECT_EQ(f.bar.GetSelectedLabel(), "あいう");  // stored as CP932, read as UTF-8
  EXPECT_TRUE(f.bar.SelectById(2));
  EXPECT_EQ(f.bar.GetSelectedLabel(), "");
  // A hint is taken only where the mark there carries the id.
  EXPECT_TRUE(f.bar.SelectById(3, 0));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 2);
  // Index 0 holds id 1, so the hint is used. For id 3 the hint was passed over and index 2 was
  // found.
  EXPECT_TRUE(f.bar.SelectById(1, 0));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 0);
  // A failed select with a hint keeps the earlier selection at index 0.
  EXPECT_FALSE(f.bar.SelectById(9, 1));
  EXPECT_EQ(f.bar.GetSelectedIndex(), 0);
}

TEST(MarkEditorSelection, MarkRectIsThreeColumnsEachSide) {
  BarFixture f(1000, BarFixture::At({100}), 300, 20);
  // The mark at column 100 spans columns 97 to 103 over a height of 20. Index 1 has no mark and
  // yields an empty rect.
  EXPECT_EQ(f.bar.GetMarkRect(0), (Platform::Rect{97, 0, 103, 20}));
  EXPECT_EQ(f.bar.GetMarkRect(1), Platform::Rect{});
}

}  // namespace
