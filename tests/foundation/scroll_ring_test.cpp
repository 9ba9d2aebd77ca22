/*
 * Tests the arithmetic of a ring-buffered scrolling picture: a 64-bit scroll position is wrapped
 * into a column offset, and the strip a scroll uncovers is found. Picture columns are mapped to
 * buffer columns, and a logical area is split at the wrap into two buffer parts and two blit
 * copies that put the columns back in order.
 */
#include "foundation/scroll_ring.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Platform::Rect;

// The offset is a non-negative remainder: -30 in width 100 gives 70, not -30, and a width of 0
// gives 0 instead of dividing by zero.
TEST(ScrollRing, WrapOffset) {
  struct Case {
    std::int64_t position;
    int width;
    int expected;
  } cases[] = {
      {250, 100, 50},
      {-30, 100, 70},
      {-1, 100, 99},
      {-100, 100, 0},
      {100, 100, 0},
      {0, 100, 0},
      {12345, 0, 0},
      {(std::int64_t{1} << 33) + 5, 100, static_cast<int>(((std::int64_t{1} << 33) + 5) % 100)},
      {-(std::int64_t{1} << 33) - 5, 97, static_cast<int>(97 - ((std::int64_t{1} << 33) + 5) % 97)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollRing::WrapOffset(c.position, c.width), c.expected) << c.position << " mod " << c.width;
  }
}

// Scrolling forward by d uncovers the rightmost d columns and backward the leftmost, so 5 to 21
// gives [84, 100) and 300 to 284 gives [0, 16). A move of the width or more uncovers everything,
// and no move uncovers nothing.
TEST(ScrollRing, ScrollStripIsTheColumnsThatCameIntoView) {
  constexpr int W = 100;
  constexpr int H = 30;
  // 2^31 is past the range of int, so positions and their difference must stay 64-bit for the kBig
  // cases to pass.
  constexpr std::int64_t kBig = std::int64_t{1} << 31;
  struct Case {
    std::int64_t from, to;
    Rect expected;
  } cases[] = {
      {0, 1, {99, 0, 100, 30}},
      {5, 21, {84, 0, 100, 30}},
      {300, 299, {0, 0, 1, 30}},
      {300, 284, {0, 0, 16, 30}},
      {0, 99, {1, 0, 100, 30}},
      {99, 0, {0, 0, 99, 30}},
      {0, 100, {0, 0, 100, 30}},  // exactly the width: everything
      {100, 0, {0, 0, 100, 30}},
      {7, 357, {0, 0, 100, 30}},
      {7, 7, {}},
      {-50, -40, {90, 0, 100, 30}},
      {kBig - 10, kBig + 10, {80, 0, 100, 30}},  // beyond 32-bit columns
      {kBig * 4, 0, {0, 0, 100, 30}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollRing::ScrollStrip(c.from, c.to, W, H), c.expected) << c.from << " -> " << c.to;
  }
}

// Inside the picture a column maps to (x + offset) mod width: 3 with offset 9 in width 10 gives 2.
// The right edge x == width maps to width + offset, so it stays after its left edge.
TEST(ScrollRing, BufferColumn) {
  struct Case {
    int x, width, offset, expected;
  } cases[] = {
      {0, 100, 50, 50},  {49, 100, 50, 99}, {50, 100, 50, 0},   {99, 100, 50, 49},
      {100, 100, 50, 150},  // exclusive right edge
      {-1, 100, 50, -51}, {-100, 100, 50, -50}, {250, 100, 50, 200}, {0, 100, 0, 0},
      {99, 100, 0, 99},   {100, 100, 0, 100},  {7, 0, 0, 0},       {3, 10, 9, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollRing::BufferColumn(c.x, c.width, c.offset), c.expected)
        << "x " << c.x << " width " << c.width << " offset " << c.offset;
  }
}

// The area is clamped to [0, width) and cut at the logical column width - offset. With offset 50,
// logical [40, 50) reads buffer [90, 100) and logical [50, 60) reads buffer [0, 10). An unused
// half is an empty rect kept at the cut.
TEST(ScrollRing, SplitAtTheWrap) {
  struct Case {
    Rect area;
    int width, offset;
    Rect buffer1, buffer2, logical1, logical2;
  } cases[] = {
      // Across the wrap.
      {{40, 0, 60, 9}, 100, 50, {90, 0, 100, 9}, {0, 0, 10, 9}, {40, 0, 50, 9}, {50, 0, 60, 9}},
      // Whole picture, no wrap.
      {{0, 0, 100, 9}, 100, 0, {0, 0, 100, 9}, {0, 0, 0, 9}, {0, 0, 100, 9}, {100, 0, 100, 9}},
      // Whole picture, wrapped.
      {{0, 2, 100, 9}, 100, 30, {30, 2, 100, 9}, {0, 2, 30, 9}, {0, 2, 70, 9}, {70, 2, 100, 9}},
      // Only before the wrap.
      {{10, 0, 20, 9}, 100, 50, {60, 0, 70, 9}, {0, 0, 0, 9}, {10, 0, 20, 9}, {20, 0, 20, 9}},
      // Only after the wrap.
      {{60, 0, 70, 9}, 100, 50, {50, 0, 50, 9}, {10, 0, 20, 9}, {60, 0, 60, 9}, {60, 0, 70, 9}},
      // Clamped to the picture.
      {{-10, 0, 120, 9}, 100, 50, {50, 0, 100, 9}, {0, 0, 50, 9}, {0, 0, 50, 9}, {50, 0, 100, 9}},
      // The right-hand strip of a scroll by 1.
      {{99, 0, 100, 9}, 100, 1, {1, 0, 1, 9}, {0, 0, 1, 9}, {99, 0, 99, 9}, {99, 0, 100, 9}},
  };
  for (const Case& c : cases) {
    const ScrollRing::SplitRects s = ScrollRing::Split(c.area, c.width, c.offset);
    SCOPED_TRACE(testing::Message() << "[" << c.area.left << ", " << c.area.right << ") offset " << c.offset);
    EXPECT_EQ(s.buffer1, c.buffer1);
    EXPECT_EQ(s.buffer2, c.buffer2);
    EXPECT_EQ(s.logical1, c.logical1);
    EXPECT_EQ(s.logical2, c.logical2);
    // Both buffer parts together are exactly as wide as the clamped area.
    EXPECT_EQ(s.buffer1.Width() + s.buffer2.Width(),
              std::min(c.area.right, c.width) - std::max(c.area.left, 0));
  }
  // Empty and inverted areas give nothing to draw.
  for (const Rect& area : {Rect{30, 0, 30, 9}, Rect{60, 0, 40, 9}, Rect{120, 0, 130, 9}}) {
    const ScrollRing::SplitRects s = ScrollRing::Split(area, 100, 50);
    EXPECT_TRUE(s.buffer1.IsEmpty() && s.buffer2.IsEmpty()) << area.left << ", " << area.right;
  }
}

// In these cases a part reads as buffer column, row, width, height and the column it lands on
// relative to the source's left. For [60, 80) at offset 30, buffer columns 90 to 99 land at 0 and
// columns 0 to 9 land at 10.
TEST(ScrollRing, BlitPartsPutTheLogicalOrderBack) {
  using Part = ScrollRing::BlitPart;
  struct Case {
    Rect source;
    int width, height, offset;
    Part first, second;
  } cases[] = {
      // No wrap: one copy of every column, the second copy empty.
      {{0, 0, 100, 40}, 100, 40, 0, {0, 0, 100, 40, 0}, {0, 0, 0, 40, 100}},
      // Wrapped: the columns from the offset first, then the wrapped ones.
      {{0, 0, 100, 40}, 100, 40, 30, {30, 0, 70, 40, 0}, {0, 0, 30, 40, 70}},
      // Rows are clamped to the picture.
      {{0, -5, 100, 60}, 100, 40, 30, {30, 0, 70, 40, 0}, {0, 0, 30, 40, 70}},
      {{0, 10, 100, 20}, 100, 40, 30, {30, 10, 70, 10, 0}, {0, 10, 30, 10, 70}},
      // Part of the columns, across the wrap.
      {{60, 0, 80, 40}, 100, 40, 30, {90, 0, 10, 40, 0}, {0, 0, 10, 40, 10}},
  };
  for (const Case& c : cases) {
    const ScrollRing::BlitParts parts = ScrollRing::Blit(c.source, c.width, c.height, c.offset);
    SCOPED_TRACE(testing::Message() << "[" << c.source.left << ", " << c.source.right << ") offset " << c.offset);
    EXPECT_EQ(parts.first, c.first);
    EXPECT_EQ(parts.second, c.second);
  }
}

}  // namespace
