/*
 * Checks the layout and scrolling arithmetic of ViewGeometry with table-driven cases. It covers
 * the waveform area left in a client rectangle, 4-frame scroll units for long recordings,
 * scroll-bar ranges and requests, the pixel-to-frame mapping, drag and click selection, edge
 * auto-scroll, keep-in-view origins and auto-scroll modes. Several cases sit at 32-bit limits: ten
 * hours at 16 kHz, the 0xFFFFFFFF cue limit and 131072 frames a column. Any product worked out in
 * 32 bits would show up as a wrong expected value there.
 */
#include "document/view_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace ViewGeometry;

// 576,000,000 fits in 32 bits on its own, but products built from it, or from a page of 131072 x
// 16383 frames, do not, which is what the cases below probe.
constexpr std::int64_t kTenHours16k = 16000LL * 3600 * 10;  // 576,000,000 frames
constexpr std::int64_t kFourGiFrames = 0xFFFFFFFFLL;        // the largest recording a cue offset reaches

TEST(ViewGeometry, AreaIsTheClientLessThePanelAndTheStrips) {
  struct Case {
    int w, h;
    AreaSize area;
  };
  // 800 x 600 giving 745 x 560 means 55 columns and 40 rows are taken off the client. The 56 x 41
  // and 55 x 40 cases bracket that boundary, and anything smaller gives 0 rather than a negative
  // size.
  for (const Case& c : std::vector<Case>{
           {800, 600, {745, 560}}, {56, 41, {1, 1}}, {55, 40, {0, 0}}, {30, 20, {0, 0}}, {0, 0, {0, 0}}}) {
    const AreaSize area = GetAreaSize(c.w, c.h);
    EXPECT_EQ(area.width, c.area.width) << c.w << " x " << c.h;
    EXPECT_EQ(area.height, c.area.height) << c.w << " x " << c.h;
  }
}

TEST(ViewGeometry, ScrollUnitsAreFourFramesFromTheThresholdOn) {
  struct Case {
    std::int64_t frames, value, units;
  };
  // Below the threshold values pass through unchanged. At it they are divided by 4 with
  // truncation, so 1001 becomes 250, and 0xFFFFFFFF becomes 0x3FFFFFFF. Ten hours at 16 kHz is
  // still below the threshold, so it stays in frames.
  for (const Case& c : std::vector<Case>{{kFourFrameUnitsFrom - 1, 1001, 1001},
                                         {kFourFrameUnitsFrom, 1001, 250},
                                         {kFourGiFrames, kFourGiFrames, 0x3FFFFFFF},
                                         {kTenHours16k, kTenHours16k, kTenHours16k},
                                         {0, 7, 7}}) {
    EXPECT_EQ(ToScrollUnits(c.value, c.frames), c.units) << c.frames;
    // The reverse conversion multiplies by 4 only in four-frame mode, so the remainder is lost:
    // 250 converts back to 1000, not 1001.
    EXPECT_EQ(FromScrollUnits(c.units, c.frames), UsesFourFrameUnits(c.frames) ? c.units * 4 : c.units);
  }
}

TEST(ViewGeometry, ScrollInfoRunsATenthOfAPagePastTheData) {
  struct Case {
    std::int64_t frames;
    int spp, width;
    std::int64_t origin;
    ScrollInfo info;
  };
  // Each expected info reads {min, max, page, position}. max is the frame count plus a tenth of
  // the page, truncated, so a 745-column page adds 74. With a width of 0 the page is raised to 1
  // and its tenth is 0.
  const std::vector<Case> cases{
      {16000, 1, 745, 300, {0, 16000 + 74, 745, 300}},
      {16000, 1, 0, 0, {0, 16000, 1, 0}},  // no area: the page is still 1
      // Ten hours at the widest zoom: spp x W x 10 is far past 32 bits.
      {kTenHours16k, 131072, 16383, 5, {0, kTenHours16k + 214735257, 2147352576, 5}},
      // From 0x3FFFFFFF frames on everything is in 4-frame units.
      {kFourGiFrames, 4, 1000, 4003, {0, 0x3FFFFFFF + 100, 1000, 1000}},
  };
  // In the ten-hour case the page is 131072 x 16383 = 2147352576 frames and its tenth is
  // 214735257. In the four-frame case a 4000-frame page is 1000 units, its tenth is 100, and
  // origin 4003 truncates to position 1000.
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeScrollInfo(c.frames, c.spp, c.width, c.origin), c.info) << c.frames << " " << c.spp;
  }
}

TEST(ViewGeometry, ScrollRequestsMoveByLinesPagesOrToTheEdges) {
  // With the range 0..1000 and a page of 100, lines move by 8 (the last argument) and pages by
  // 100, and every result is clamped to 0..max. Both thumb codes jump to the given 777 whatever
  // the current position; Other leaves the position unchanged.
  const ScrollInfo info{0, 1000, 100, 0};
  struct Case {
    ScrollCode code;
    std::int64_t current, expected;
  };
  const std::vector<Case> cases{
      {ScrollCode::LineLeft, 500, 492},   {ScrollCode::LineLeft, 0, 0},
      {ScrollCode::LineRight, 500, 508},  {ScrollCode::LineRight, 1000, 1000},
      {ScrollCode::PageLeft, 500, 400},   {ScrollCode::PageLeft, 50, 0},
      {ScrollCode::PageLeft, 0, 0},       {ScrollCode::PageRight, 500, 600},
      {ScrollCode::PageRight, 950, 1000}, {ScrollCode::ThumbTrack, 500, 777},
      {ScrollCode::ThumbPosition, 5, 777}, {ScrollCode::LeftEdge, 500, 0},
      {ScrollCode::RightEdge, 500, 1000}, {ScrollCode::Other, 500, 500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextScrollPosition(c.code, info, c.current, 777, 8), c.expected)
        << static_cast<int>(c.code) << " from " << c.current;
  }
  // The last position a thumb can reach is max - page + 1, here 1000 - 100 + 1 = 901. When the
  // page is larger than the range it is held at 0.
  EXPECT_EQ(GetLastScrollPosition(info), 901);
  EXPECT_EQ(GetLastScrollPosition({0, 10, 100, 0}), 0);
}

TEST(ViewGeometry, PixelToFrameStartsAtTheAlignedOriginAndNeverGoesNegative) {
  struct Case {
    std::int64_t origin;
    int spp;
    std::int64_t column, frame;
  };
  // The origin is first aligned down to a multiple of spp (10 with spp 4 becomes 8), then column x
  // spp is added: column 3 gives 20, column -2 gives 0, and column -3 gives -4, clamped to 0. The
  // last case aligns 575,999,999 down to 575,930,368 and adds more than 2^31 frames.
  for (const Case& c : std::vector<Case>{{10, 4, 0, 8},
                                         {10, 4, 3, 20},
                                         {10, 4, -2, 0},
                                         {10, 4, -3, 0},
                                         {0, 1, 745, 745},
                                         {kTenHours16k - 1, 131072, 16383, 575930368 + 16383LL * 131072}}) {
    EXPECT_EQ(PixelToFrame(c.origin, c.spp, c.column), c.frame) << c.origin << " " << c.column;
  }
}

TEST(ViewGeometry, RangeDragStaysWithinTheRecording) {
  struct Case {
    std::int64_t origin;
    int spp;
    std::int64_t column, frames, end;
  };
  // The end is found as in PixelToFrame and then clamped to 0..frames. Origin 1000 at spp 16
  // aligns to 992, and 5 columns x 16 gives 1072. Columns past either edge give 0 or the
  // recording's length.
  for (const Case& c : std::vector<Case>{{0, 1, -40, 16000, 0},
                                         {0, 1, 100, 16000, 100},
                                         {15900, 1, 745, 16000, 16000},
                                         {kTenHours16k, 131072, 20000, kTenHours16k, kTenHours16k},
                                         {1000, 16, 5, 16000, 1072}}) {
    EXPECT_EQ(SelectionDragEnd(c.origin, c.spp, c.column, c.frames), c.end) << c.origin << " " << c.column;
  }
}

TEST(ViewGeometry, ClickSegmentRunsFromMarkToMarkAndWidensWithShift) {
  struct Case {
    std::int64_t prev, next, frames;
    bool widen;
    std::int64_t selStart, selEnd;
    Segment segment;
  };
  // Without Shift the segment is the span between the neighbouring marks. kNoPrevMark stands for
  // frame 0, and kNoNextMark or a mark past the data stands for the end. With Shift the segment is
  // its union with the current selection.
  const std::vector<Case> cases{
      {4000, 8000, 16000, false, 0, 0, {4000, 8000}},
      {kNoPrevMark, 4000, 16000, false, 0, 0, {0, 4000}},          // nothing before: from frame 0
      {12000, kNoNextMark, 16000, false, 0, 0, {12000, 16000}},    // nothing after: to the end
      {12000, 20000, 16000, false, 0, 0, {12000, 16000}},          // a mark past the data
      {4000, 8000, 16000, true, 1000, 2000, {1000, 8000}},         // Shift takes in the selection
      {4000, 8000, 16000, true, 9000, 9500, {4000, 9500}},
      {4000, 8000, 16000, true, 5000, 6000, {4000, 8000}},         // already inside
      {kNoPrevMark, kNoNextMark, kTenHours16k, false, 0, 0, {0, kTenHours16k}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClickSegment(c.prev, c.next, c.frames, c.widen, c.selStart, c.selEnd), c.segment)
        << c.prev << " " << c.next << " widen " << c.widen;
  }
}

TEST(ViewGeometry, EdgeScrollIsTwiceTheOverhangInFrames) {
  struct Case {
    std::int64_t column;
    int width, spp;
    std::int64_t frames;
  };
  // The result is 2 x spp times the number of columns past the area, negative to the left. Column
  // 750 in a width of 745 at spp 4 gives 5 x 2 x 4 = 40, while columns 0 and 745 themselves give
  // 0.
  for (const Case& c : std::vector<Case>{{-10, 745, 1, -20},
                                         {0, 745, 1, 0},
                                         {745, 745, 1, 0},
                                         {750, 745, 4, 40},
                                         {-55, 745, 131072, -55LL * 2 * 131072},
                                         {16383 + 30000, 16383, 131072, 60000LL * 131072}}) {
    EXPECT_EQ(EdgeScrollFrames(c.column, c.width, c.spp), c.frames) << c.column;
  }
  // With a width of 745 the drag edge is column 55 or less, or width + 55 = 800 or more; columns
  // 56 and 799 fall between.
  EXPECT_TRUE(IsAtDragEdge(55, 745));
  EXPECT_TRUE(IsAtDragEdge(-3, 745));
  EXPECT_FALSE(IsAtDragEdge(56, 745));
  EXPECT_FALSE(IsAtDragEdge(799, 745));
  EXPECT_TRUE(IsAtDragEdge(800, 745));
}

TEST(ViewGeometry, KeepInViewPutsThePositionAtOneOrFourFifthsOfAPage) {
  struct Case {
    std::int64_t position;
    int spp, width, fifths;
    std::int64_t origin;
  };
  // The new origin puts the position fifths/5 of a page from the left edge: 10000 - 500 x 4 / 5 =
  // 9600. Origins below 0 are held at 0. The last case subtracts 131072 x 16383 x 4 / 5, truncated
  // to 1717882060.
  for (const Case& c : std::vector<Case>{{10000, 1, 500, 1, 9900},
                                         {10000, 1, 500, 4, 9600},
                                         {50, 1, 500, 1, 0},
                                         {300, 1, 500, 4, 0},
                                         // spp x W x 4 is past 32 bits here.
                                         {kFourGiFrames, 131072, 16383, 4, kFourGiFrames - 1717882060}}) {
    EXPECT_EQ(KeepInViewOrigin(c.position, c.spp, c.width, c.fifths), c.origin) << c.position << " " << c.fifths;
  }
}

// The loop runs from 38 to 52, so both sides of each boundary column are tried.
TEST(ViewGeometry, SelectionEdgeIsNearWithinFourPixels) {
  // Client x 100 is column 45: columns 41 to 49 count.
  for (int s = 38; s <= 52; ++s) EXPECT_EQ(IsNearSelectionEdge(100, s), s >= 41 && s <= 49) << s;
}

TEST(ViewGeometry, AutoScrollActsOnlyWhilePlaying) {
  struct Case {
    bool playing;
    AutoScroll mode;
    AutoScroll expected;
  };
  // Whatever mode is chosen, the result is Off while nothing plays; while playing, the mode passes
  // through unchanged.
  for (const Case& c : std::vector<Case>{{false, AutoScroll::Off, AutoScroll::Off},
                                         {false, AutoScroll::Centre, AutoScroll::Off},
                                         {false, AutoScroll::Page, AutoScroll::Off},
                                         {true, AutoScroll::Off, AutoScroll::Off},
                                         {true, AutoScroll::Centre, AutoScroll::Centre},
                                         {true, AutoScroll::Page, AutoScroll::Page}}) {
    EXPECT_EQ(GetAutoScroll(c.playing, c.mode), c.expected) << c.playing << static_cast<int>(c.mode);
  }
}

}  // namespace
