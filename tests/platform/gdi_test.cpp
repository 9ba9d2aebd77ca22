/*
 * Drives the Platform drawing layer through device contexts backed by Qt images and checks the
 * exact pixels each call leaves. Most tests start from a white canvas made by MakeCanvas. They
 * compare the set of coordinates PixelsOf finds in one colour with a set written out by hand or
 * built by RectPixels, so one wrong pixel fails the test. ChangedOutside checks that nothing
 * leaked past a rectangle. The later tests rely on the defaults checked in MemoryContextDefaults,
 * such as the black one-pixel pen, the white background and opaque mode.
 */
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using Platform::BkMode;
using Platform::Brush;
using Platform::BrushStyle;
using Platform::CDeviceContext;
using Platform::ColorRef;
using Platform::Pen;
using Platform::PenStyle;
using Platform::Point;
using Platform::Rect;
using Platform::Rgb;

// Rgb packs red into the low byte, as the colour test checks, so comparing against GetPixel
// results is plain integer equality.
constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);

using PixelSet = std::set<std::pair<int, int>>;

// A white memory context.
void MakeCanvas(CDeviceContext& dc, int width, int height, ColorRef fill = kWhite) {
  // ASSERT_TRUE in a void helper returns only from the helper, so a failed creation stops
  // MakeCanvas but the calling test carries on and fails at its own expectations.
  ASSERT_TRUE(dc.CreateMemory(width, height));
  // The whole canvas takes the fill colour; every comparison against white depends on this
  // starting state.
  dc.FillRect({0, 0, width, height}, fill);
}

// Reads every device pixel row by row and keeps those exactly equal to color, so a 10 by 10 canvas
// costs 100 reads.
PixelSet PixelsOf(const CDeviceContext& dc, ColorRef color) {
  PixelSet out;
  const Platform::Size size = dc.GetDeviceSize();
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) {
      if (dc.GetPixel(x, y) == color) out.insert({x, y});
    }
  }
  return out;
}

// Right and bottom are exclusive, the same rule as the fills: {2, 3, 5, 5} gives x 2..4 on rows 3
// and 4, six pixels, and an empty or inverted rectangle gives an empty set.
PixelSet RectPixels(const Rect& r) {
  PixelSet out;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) out.insert({x, y});
  }
  return out;
}

// Every pixel not equal to `colour` outside `inside`.
int ChangedOutside(const CDeviceContext& dc, const Rect& inside, ColorRef color) {
  int changed = 0;
  const Platform::Size size = dc.GetDeviceSize();
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) {
      // Uses the same half-open test as RectPixels, so a pixel on the right or bottom edge of
      // inside counts as outside.
      const bool in = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
      if (!in && dc.GetPixel(x, y) != color) ++changed;
    }
  }
  return changed;
}

TEST(GdiRect, IntersectAndEmpty) {
  EXPECT_EQ((Rect{0, 0, 10, 10}.Intersect({5, 2, 20, 8})), (Rect{5, 2, 10, 8}));
  EXPECT_EQ((Rect{0, 0, 10, 10}.Intersect({10, 0, 20, 10})), (Rect{}));  // touching edges share nothing
  EXPECT_FALSE((Rect{0, 0, 10, 10}.Intersects({10, 0, 20, 10})));
  EXPECT_TRUE((Rect{0, 0, 10, 10}.Intersects({9, 9, 20, 20})));
  // A rectangle is empty when left meets or passes right; a width and height of 1 are enough to be
  // non-empty.
  EXPECT_TRUE((Rect{5, 0, 5, 10}.IsEmpty()));
  EXPECT_TRUE((Rect{6, 0, 5, 10}.IsEmpty()));
  EXPECT_FALSE((Rect{4, 0, 5, 1}.IsEmpty()));
}

TEST(GdiColour, BytesAreRedGreenBlueFromTheLowEnd) {
  // 0x12 lands in bits 0 to 7, 0x34 in bits 8 to 15 and 0x56 in bits 16 to 23, and the top byte
  // stays zero.
  EXPECT_EQ(Rgb(0x12, 0x34, 0x56), 0x00563412u);
  EXPECT_EQ(Platform::RedOf(0x00563412u), 0x12);
  EXPECT_EQ(Platform::GreenOf(0x00563412u), 0x34);
  EXPECT_EQ(Platform::BlueOf(0x00563412u), 0x56);
}

TEST(GdiDeviceContext, MemoryContextDefaults) {
  CDeviceContext dc;
  EXPECT_FALSE(dc.HasHandle());
  ASSERT_TRUE(dc.CreateMemory(0, 7));
  EXPECT_EQ(dc.GetDeviceSize(), (Platform::Size{1, 7}));  // a side of 0 becomes 1
  EXPECT_EQ(dc.GetCurrentPen(), (Pen{PenStyle::Solid, 1, kBlack}));
  EXPECT_EQ(dc.GetCurrentBrush(), (Brush{BrushStyle::Solid, kWhite}));
  EXPECT_EQ(dc.GetTextColor(), kBlack);
  EXPECT_EQ(dc.GetBkColor(), kWhite);
  EXPECT_EQ(dc.GetBkMode(), BkMode::Opaque);
  // With no clip selected the clip box is the whole device.
  EXPECT_EQ(dc.GetClipBox(), (Rect{0, 0, 1, 7}));
  ASSERT_NE(dc.GetImage(), nullptr);
  EXPECT_EQ(dc.GetImage()->format(), QImage::Format_RGB32);
}

TEST(GdiDeviceContext, WithoutHandleNothingHappens) {
  CDeviceContext dc;
  dc.MoveTo(0, 0);
  dc.LineTo(5, 5);
  dc.FillRect({0, 0, 5, 5}, kRed);
  dc.InvertRect({0, 0, 5, 5});
  dc.SetPixel(1, 1, kRed);
  dc.TextOut(0, 0, "x");
  // With no handle, GetPixel answers kInvalidColor and the clip box is empty, so none of the calls
  // above changed anything.
  EXPECT_EQ(dc.GetPixel(1, 1), Platform::kInvalidColor);
  EXPECT_EQ(dc.GetClipBox(), (Rect{}));
  CDeviceContext source;
  MakeCanvas(source, 4, 4);
  // BitBlt reports failure when the target has no handle, even with a valid source.
  EXPECT_FALSE(dc.BitBlt(0, 0, 4, 4, &source, 0, 0));
}

// Columns drawn upwards in one call give the pixels SetPixel gives one by
// one, clip and device edges included, on an image and on another device
// drawn through the painter.
TEST(GdiDeviceContext, ColumnsUpwardAreSetPixelOfEachPixel) {
  constexpr int kCount = 12;
  std::vector<ColorRef> colors;
  for (int c = 0; c < 4; ++c) {
    // Builds four runs of twelve non-white colours laid out column by column. The colour for
    // column c and step k sits at c * kCount + k, the same layout SetColumnsUpward reads. Every
    // case below uses at most these 48 colours.
    for (int k = 0; k < kCount; ++k) colors.push_back(Rgb(k * 20, 255 - k * 20, c * 60 + k));
  }
  const struct {
    const char* name;
    int left, columns, bottom, count;
    Rect clip;  // empty: no clip
  } cases[] = {
      {"one column inside", 3, 1, 9, 8, {}},
      {"columns over the top edge", 2, 4, 5, 12, {}},
      {"from below the bottom edge", 4, 2, 13, 12, {}},
      {"past the left and right edges", -2, 4, 9, 6, {}},
      {"clipped rows", 1, 3, 10, 10, {0, 3, 8, 6}},
      {"clipped columns", 3, 4, 9, 8, {0, 0, 5, 10}},
      {"no rows", 3, 2, 9, 0, {}},
  };
  // For example, "columns over the top edge" starts at row 5 and climbs 12 rows, so rows 5 to 0
  // are drawn and the six rows above 0 must be dropped.
  for (const auto& c : cases) {
    auto draw = [&c, &colors](CDeviceContext& dc, bool oneCall) {
      // An empty clip in a case means none is selected, so only the device edges limit drawing.
      if (!c.clip.IsEmpty()) dc.SelectClipRect(c.clip);
      if (oneCall) {
        dc.SetColumnsUpward(c.left, c.columns, c.bottom, colors.data(), c.count);
        return;
      }
      for (int column = 0; column < c.columns; ++column) {
        // The k-th colour of a column goes to row bottom - k, so the one-call path has to walk
        // upwards in the same order to match.
        for (int k = 0; k < c.count; ++k) dc.SetPixel(c.left + column, c.bottom - k, colors[column * c.count + k]);
      }
    };
    // Into the context's own image, written directly.
    CDeviceContext one, each;
    MakeCanvas(one, 8, 10);
    MakeCanvas(each, 8, 10);
    draw(one, true);
    draw(each, false);
    EXPECT_EQ(one.GetImage()->copy(), each.GetImage()->copy()) << c.name;
    if (c.count > 0 && c.clip.IsEmpty()) {
      // An unclipped run with pixels must change at least one of the 80 canvas pixels. This stops
      // the two paths from agreeing only because neither drew anything.
      EXPECT_NE(PixelsOf(one, kWhite).size(), 80u) << c.name;
    }
    // Onto another device, through the painter.
    QImage target(8, 10, QImage::Format_RGB32), expected(8, 10, QImage::Format_RGB32);
    target.fill(Qt::white);
    expected.fill(Qt::white);
    {
      // Contexts built on borrowed images draw through a painter; the inner scope destroys both
      // before the images are compared.
      CDeviceContext onTarget(&target), onExpected(&expected);
      draw(onTarget, true);
      draw(onExpected, false);
    }
    EXPECT_EQ(target, expected) << c.name;
  }
}

// Lines draw every pixel from the start up to, not including, the end point.
TEST(GdiLines, AxisAndDiagonalLinesExcludeTheirEndPoint) {
  struct Case {
    Point from, to;
    PixelSet expected;
  } cases[] = {
      {{2, 5}, {7, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
      {{7, 5}, {2, 5}, {{7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}}},
      {{4, 1}, {4, 4}, {{4, 1}, {4, 2}, {4, 3}}},
      {{4, 4}, {4, 1}, {{4, 4}, {4, 3}, {4, 2}}},
      {{1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}}},
      {{4, 1}, {1, 4}, {{4, 1}, {3, 2}, {2, 3}}},
      {{3, 3}, {3, 3}, {}},
      {{3, 3}, {4, 3}, {{3, 3}}},
  };
  for (const Case& c : cases) {
    CDeviceContext dc;
    MakeCanvas(dc, 10, 10);
    dc.MoveTo(c.from.x, c.from.y);
    dc.LineTo(c.to.x, c.to.y);
    // The cases cover both directions on each axis and both diagonals. A zero-length line draws
    // nothing, and a one-step line draws only its start.
    EXPECT_EQ(PixelsOf(dc, kBlack), c.expected)
        << "(" << c.from.x << "," << c.from.y << ") -> (" << c.to.x << "," << c.to.y << ")";
  }
}

// Sloped lines: one pixel per step of the major axis, first pixel at the start,
// none at the end, each step moving at most one pixel across.
TEST(GdiLines, SlopedLinesStepOnePixelPerMajorStep) {
  const std::pair<Point, Point> cases[] = {
      {{0, 0}, {9, 3}}, {{9, 3}, {0, 0}}, {{2, 0}, {5, 11}}, {{5, 11}, {2, 0}}, {{0, 11}, {11, 4}},
  };
  for (const auto& [from, to] : cases) {
    CDeviceContext dc;
    MakeCanvas(dc, 12, 12);
    dc.MoveTo(from.x, from.y);
    dc.LineTo(to.x, to.y);
    const PixelSet drawn = PixelsOf(dc, kBlack);
    // The major axis has the larger span. For (2,0) to (5,11), dy 11 beats dx 3, so y is major and
    // there are 11 steps.
    const bool steep = std::abs(to.y - from.y) > std::abs(to.x - from.x);
    const int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
    SCOPED_TRACE(testing::Message() << from.x << "," << from.y << " -> " << to.x << "," << to.y);
    EXPECT_EQ(static_cast<int>(drawn.size()), steps);
    EXPECT_TRUE(drawn.count({from.x, from.y}));
    EXPECT_FALSE(drawn.count({to.x, to.y}));
    std::set<int> major;
    // Together with the size check, counting distinct major coordinates catches both a doubled
    // pixel on one step and a skipped step.
    for (const auto& [x, y] : drawn) major.insert(steep ? y : x);
    EXPECT_EQ(static_cast<int>(major.size()), steps);  // exactly one pixel per major step
  }
}

TEST(GdiLines, PolylineCornersAreDrawnOnceAndPositionFollows) {
  CDeviceContext dc;
  MakeCanvas(dc, 10, 10);
  // MoveTo returns the previous position, and a fresh context starts at (0, 0).
  EXPECT_EQ(dc.MoveTo(1, 1), (Point{0, 0}));
  dc.LineTo(4, 1);
  dc.LineTo(4, 3);
  EXPECT_EQ(dc.MoveTo(0, 0), (Point{4, 3}));
  // Corner (4,1) is the first line's excluded end and the second line's start, so it appears once.
  // (4,3), the final end, is not drawn.
  EXPECT_EQ(PixelsOf(dc, kBlack), (PixelSet{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}}));
}

TEST(GdiLines, WidePenCoversTheRowAboveAndTheLineRow) {
  CDeviceContext dc;
  MakeCanvas(dc, 10, 10);
  // A width-2 pen adds the row above a horizontal line and the column left of a vertical one, and
  // still stops one short of the end. So (1,5) to (4,5) fills x 1..3 on rows 4 and 5.
  dc.SelectObject(Pen{PenStyle::Solid, 2, kBlue});
  dc.MoveTo(1, 5);
  dc.LineTo(4, 5);
  dc.MoveTo(8, 1);
  dc.LineTo(8, 3);
  EXPECT_EQ(PixelsOf(dc, kBlue),
            (PixelSet{{1, 4}, {2, 4}, {3, 4}, {1, 5}, {2, 5}, {3, 5}, {7, 1}, {7, 2}, {8, 1}, {8, 2}}));
}

TEST(GdiLines, NullPenDrawsNothingButMoves) {
  CDeviceContext dc;
  MakeCanvas(dc, 10, 10);
  dc.SelectObject(Pen{PenStyle::Null, 1, kBlack});
  dc.MoveTo(1, 1);
  dc.LineTo(8, 8);
  EXPECT_TRUE(PixelsOf(dc, kBlack).empty());
  // LineTo moves the current position to its end even when the pen draws nothing.
  EXPECT_EQ(dc.MoveTo(0, 0), (Point{8, 8}));
}

// Dots: 3 on, 3 off from the line's start; the gaps take the background colour
// only in opaque mode; a wider dotted pen draws solid.
TEST(GdiLines, DottedPenPatternAndGaps) {
  struct Case {
    BkMode mode;
    int width;
    PixelSet red;
    PixelSet grey;
  } cases[] = {
      {BkMode::Transparent, 1, {{0, 0}, {1, 0}, {2, 0}, {6, 0}, {7, 0}, {8, 0}, {12, 0}}, {}},
      {BkMode::Opaque, 1, {{0, 0}, {1, 0}, {2, 0}, {6, 0}, {7, 0}, {8, 0}, {12, 0}},
       {{3, 0}, {4, 0}, {5, 0}, {9, 0}, {10, 0}, {11, 0}}},
  };
  // Along the row: 0 to 2 on, 3 to 5 off, 6 to 8 on, 9 to 11 off, 12 on again, and 13 is the
  // excluded end.
  for (const Case& c : cases) {
    CDeviceContext dc;
    MakeCanvas(dc, 16, 3);
    dc.SetBkMode(c.mode);
    // A grey background lets gap pixels be told apart from the white canvas.
    dc.SetBkColor(Rgb(128, 128, 128));
    dc.SelectObject(Pen{PenStyle::Dot, c.width, kRed});
    dc.MoveTo(0, 0);
    dc.LineTo(13, 0);
    EXPECT_EQ(PixelsOf(dc, kRed), c.red);
    EXPECT_EQ(PixelsOf(dc, Rgb(128, 128, 128)), c.grey);
  }
  // Vertical, restarting at each line.
  CDeviceContext dc;
  MakeCanvas(dc, 3, 10);
  dc.SetBkMode(BkMode::Transparent);
  dc.SelectObject(Pen{PenStyle::Dot, 1, kRed});
  dc.MoveTo(0, 0);
  dc.LineTo(0, 8);
  dc.MoveTo(2, 4);
  dc.LineTo(2, 10);
  // Each line restarts the pattern. The first gives rows 0 to 2 and 6 to 7, since 8 is its end.
  // The second, from row 4, gives 4 to 6 before its first gap.
  EXPECT_EQ(PixelsOf(dc, kRed), (PixelSet{{0, 0}, {0, 1}, {0, 2}, {0, 6}, {0, 7}, {2, 4}, {2, 5}, {2, 6}}));
  // Wider than one pixel: solid.
  CDeviceContext wide;
  MakeCanvas(wide, 10, 4);
  wide.SelectObject(Pen{PenStyle::Dot, 2, kRed});
  wide.MoveTo(0, 2);
  wide.LineTo(8, 2);
  // The row above and the line row, 1 and 2, are filled solidly for x 0..7.
  EXPECT_EQ(PixelsOf(wide, kRed), RectPixels({0, 1, 8, 3}));
}

TEST(GdiFills, RightAndBottomEdgesAreExclusive) {
  struct Case {
    Rect rect;
    PixelSet expected;
  } cases[] = {
      {{2, 3, 5, 5}, RectPixels({2, 3, 5, 5})},
      {{0, 0, 1, 1}, {{0, 0}}},
      {{4, 4, 4, 8}, {}},  // empty
      {{6, 2, 3, 5}, {}},  // inverted: nothing, no normalising
      {{-3, -3, 2, 1}, RectPixels({0, 0, 2, 1})},
  };
  // Parts of a fill outside the device are dropped, so {-3, -3, 2, 1} leaves only x 0 and 1 of row
  // 0.
  for (const Case& c : cases) {
    CDeviceContext dc;
    MakeCanvas(dc, 8, 8);
    dc.FillRect(c.rect, kRed);
    EXPECT_EQ(PixelsOf(dc, kRed), c.expected) << c.rect.left << "," << c.rect.top;
  }
}

TEST(GdiFills, FrameRectIsOnePixelInside) {
  CDeviceContext dc;
  MakeCanvas(dc, 8, 8);
  // {1, 1, 5, 4} covers x 1..4 and y 1..3. Its one-pixel ring leaves only x 2 and 3 of row 2
  // unpainted.
  dc.FrameRect({1, 1, 5, 4}, kRed);
  PixelSet expected = RectPixels({1, 1, 5, 4});
  for (const auto& p : RectPixels({2, 2, 4, 3})) expected.erase(p);
  EXPECT_EQ(PixelsOf(dc, kRed), expected);
}

TEST(GdiFills, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  struct Case {
    Pen pen;
    Brush brush;
    PixelSet outline;
    PixelSet inside;
  } cases[] = {
      {{PenStyle::Solid, 1, kRed}, {BrushStyle::Solid, kBlue}, {}, RectPixels({2, 2, 5, 4})},
      {{PenStyle::Solid, 1, kRed}, {BrushStyle::Null, kBlue}, {}, {}},
      {{PenStyle::Null, 1, kRed}, {BrushStyle::Solid, kBlue}, {}, RectPixels({1, 1, 5, 4})},
  };
  // The outline ring of {1, 1, 6, 5} is x 1..5, y 1..4 minus the interior x 2..4, y 2..3; with a
  // pen drawn, the brush fills only that interior.
  PixelSet border = RectPixels({1, 1, 6, 5});
  for (const auto& p : RectPixels({2, 2, 5, 4})) border.erase(p);
  cases[0].outline = border;
  cases[1].outline = border;
  // With a null pen there is no outline, and the brush covers {1, 1, 5, 4}, one short of the right
  // and bottom edges. With a null brush only the outline shows.
  for (const Case& c : cases) {
    CDeviceContext dc;
    MakeCanvas(dc, 8, 8);
    dc.SelectObject(c.pen);
    dc.SelectObject(c.brush);
    dc.MoveTo(7, 7);
    dc.Rectangle({1, 1, 6, 5});
    EXPECT_EQ(PixelsOf(dc, kRed), c.outline);
    EXPECT_EQ(PixelsOf(dc, kBlue), c.inside);
    EXPECT_EQ(dc.MoveTo(0, 0), (Point{7, 7}));  // the current position is not moved
  }
}

TEST(GdiInvert, ExclusiveOrWithWhiteAndTwiceRestores) {
  CDeviceContext dc;
  ASSERT_TRUE(dc.CreateMemory(16, 9));
  for (int y = 0; y < 9; ++y) {
    // Channels vary with x and y, and blue wraps x * y to a byte, so inverted pixels can be
    // checked against values computed from their position.
    for (int x = 0; x < 16; ++x) dc.SetPixel(x, y, Rgb(x * 16, y * 28, (x * y) & 0xFF));
  }
  dc.SetPixel(3, 3, Rgb(10, 200, 30));
  const QImage before = dc.GetImage()->copy();
  dc.InvertRect({2, 2, 6, 5});
  // Inversion XORs each channel with 255, so (10, 200, 30) becomes (245, 55, 225).
  EXPECT_EQ(dc.GetPixel(3, 3), Rgb(245, 55, 225));
  // (5,4) started as (80, 112, 20) and is the last column and row inside the half-open rectangle.
  EXPECT_EQ(dc.GetPixel(5, 4), Rgb(255 - 80, 255 - 112, 255 - 20));
  EXPECT_EQ(dc.GetPixel(6, 4), Rgb(96, 112, 24));  // outside: untouched
  EXPECT_EQ(dc.GetImage()->pixel(3, 3) >> 24, 0xFFu);  // alpha stays opaque
  dc.InvertRect({2, 2, 6, 5});
  EXPECT_EQ(*dc.GetImage(), before);
  // Inverting the whole device twice restores it as well.
  dc.InvertRect({0, 0, 16, 9});
  dc.InvertRect({0, 0, 16, 9});
  EXPECT_EQ(*dc.GetImage(), before);
}

TEST(GdiClip, EveryOperationStaysInsideTheClip) {
  // The clip is 6 by 4, or 24 of the canvas's 96 pixels; each operation below reaches past it on
  // every side or touches one of its edges.
  const Rect clip{3, 2, 9, 6};
  struct Case {
    const char* name;
    void (*draw)(CDeviceContext&);
  } cases[] = {
      {"fill", [](CDeviceContext& dc) { dc.FillRect({0, 0, 12, 8}, kRed); }},
      {"line", [](CDeviceContext& dc) {
         dc.MoveTo(0, 4);
         dc.LineTo(12, 4);
       }},
      {"invert", [](CDeviceContext& dc) { dc.InvertRect({0, 0, 12, 8}); }},
      {"pixel", [](CDeviceContext& dc) {
         // (1,1) lies outside the clip and must be dropped; (3,2) is the clip's top-left corner
         // and must be drawn.
         dc.SetPixel(1, 1, kRed);
         dc.SetPixel(3, 2, kRed);
       }},
      {"text", [](CDeviceContext& dc) { dc.TextOut(0, 0, "WWWW"); }},
      {"blit", [](CDeviceContext& dc) {
         CDeviceContext source;
         // The blue source is as large as the canvas, so only the clip limits the copy.
         MakeCanvas(source, 12, 8, kBlue);
         dc.BitBlt(0, 0, 12, 8, &source, 0, 0);
       }},
  };
  for (const Case& c : cases) {
    CDeviceContext dc;
    MakeCanvas(dc, 12, 8);
    dc.SelectClipRect(clip);
    EXPECT_EQ(dc.GetClipBox(), clip);
    c.draw(dc);
    EXPECT_EQ(ChangedOutside(dc, clip, kWhite), 0) << c.name;
    EXPECT_LT(PixelsOf(dc, kWhite).size(), 96u) << c.name << " drew nothing inside";
  }
}

TEST(GdiClip, ReplaceAndRemove) {
  CDeviceContext dc;
  MakeCanvas(dc, 10, 10);
  dc.SelectClipRect({0, 0, 2, 2});
  dc.SelectClipRect({5, 5, 20, 20});  // replaces, not intersects
  // The clip box is the new rectangle cut to the device, so {5, 5, 20, 20} becomes {5, 5, 10, 10}.
  EXPECT_EQ(dc.GetClipBox(), (Rect{5, 5, 10, 10}));
  dc.FillRect({0, 0, 10, 10}, kRed);
  EXPECT_EQ(PixelsOf(dc, kRed), RectPixels({5, 5, 10, 10}));
  dc.SelectClipRect({4, 4, 2, 2});  // inverted: nothing is drawable
  dc.FillRect({0, 0, 10, 10}, kBlue);
  EXPECT_TRUE(PixelsOf(dc, kBlue).empty());
  // Removing the clip makes all 100 pixels drawable again.
  dc.RemoveClip();
  EXPECT_EQ(dc.GetClipBox(), (Rect{0, 0, 10, 10}));
  dc.FillRect({0, 0, 10, 10}, kBlue);
  EXPECT_EQ(PixelsOf(dc, kBlue).size(), 100u);
}

TEST(GdiBitBlt, CopiesBetweenContextsAndWithinOne) {
  CDeviceContext source;
  ASSERT_TRUE(source.CreateMemory(6, 4));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) source.SetPixel(x, y, Rgb(x * 40, y * 60, 7));
  }
  CDeviceContext target;
  MakeCanvas(target, 10, 10);
  // Copies the 3 by 2 block at source (2,1) to target (5,6), so target (x,y) holds source (x-3,
  // y-5), which is Rgb((x-3)*40, (y-5)*60, 7).
  EXPECT_TRUE(target.BitBlt(5, 6, 3, 2, &source, 2, 1));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 5 && x < 8 && y >= 6 && y < 8;
      EXPECT_EQ(target.GetPixel(x, y), in ? Rgb((x - 3) * 40, (y - 5) * 60, 7) : kWhite) << x << "," << y;
    }
  }
  // A source rectangle beyond the source image copies only what exists.
  CDeviceContext partial;
  MakeCanvas(partial, 10, 10);
  // From source (4,2), the 6 by 4 source has only two columns and two rows, so 4 pixels change.
  // Target (1,1) gets source (5,3), which is (200, 180, 7).
  EXPECT_TRUE(partial.BitBlt(0, 0, 10, 10, &source, 4, 2));
  EXPECT_EQ(PixelsOf(partial, kWhite).size(), 100u - 4u);
  EXPECT_EQ(partial.GetPixel(1, 1), Rgb(200, 180, 7));
  EXPECT_FALSE(partial.BitBlt(0, 0, 2, 2, nullptr, 0, 0));
  // Overlapping copy inside one image reads the pixels as they were.
  EXPECT_TRUE(source.BitBlt(1, 0, 5, 4, &source, 0, 0));
  // After the shift right by one, column x holds what column x-1 held. Copying left to right from
  // pixels already overwritten would repeat column 0 instead.
  for (int x = 1; x < 6; ++x) EXPECT_EQ(source.GetPixel(x, 2), Rgb((x - 1) * 40, 120, 7)) << x;
}

TEST(GdiBitBlt, DrawsOnAnImageItDoesNotOwn) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // A context built on a QImage has a handle and draws into that image; the image outlives the
    // context's scope.
    CDeviceContext dc(&image);
    EXPECT_TRUE(dc.HasHandle());
    dc.FillRect({1, 1, 3, 3}, kRed);
    dc.SetPixel(6, 6, kBlue);
  }
  EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
  // (3,3) stays white because the fill's right and bottom edges are exclusive.
  EXPECT_EQ(image.pixel(3, 3), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(6, 6), qRgb(0, 0, 255));
}

TEST(GdiFonts, FacesAreSubstitutedAndPointSizesFollowTheScreen) {
  // Substitutions have to be registered before QFont resolves a family; the expected names are the
  // families they resolve to on the test system.
  Platform::RegisterFontSubstitutions();
  const std::pair<const char*, const char*> faces[] = {
      {"MS UI Gothic", "Noto Sans CJK JP"},
      {"ＭＳ ゴシック", "Noto Sans Mono CJK JP"},
      {"Arial", "DejaVu Sans"},
  };
  for (const auto& [face, installed] : faces) {
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8(face))).family().toStdString(), installed) << face;
  }
  const int dpi = Platform::GetScreenDpiY();
  // Sizes are in tenths of a point, and adding 360 rounds to nearest. At 96 dpi, 100 gives (9600 +
  // 360) / 720 = 13.
  EXPECT_EQ(Platform::Font::FromPoints(100, "Arial").height, (100 * dpi + 360) / 720);
  EXPECT_EQ(Platform::Font::FromPoints(70, "Arial").height, (70 * dpi + 360) / 720);
  // Japanese text has glyphs in the substituted face.
  QFont gothic(QString::fromUtf8("ＭＳ ゴシック"));
  // inFontUcs4 confirms that the resolved face itself has a glyph for this character.
  EXPECT_TRUE(QFontMetrics(gothic).inFontUcs4(U'現'));
}

// In opaque mode the text cell is filled with the background colour; spaces
// draw no glyph, so the cell shows exactly where text is placed.
TEST(GdiText, OpaqueCellMatchesTheExtentAndPlacement) {
  CDeviceContext dc;
  MakeCanvas(dc, 120, 40);
  dc.SelectObject(Platform::Font::FromPoints(90, "MS UI Gothic"));
  dc.SetBkColor(kBlue);
  const Platform::Size extent = dc.GetTextExtent("    ");
  // A zero extent would make every cell comparison below hold trivially.
  ASSERT_GT(extent.cx, 0);
  ASSERT_GT(extent.cy, 0);
  EXPECT_GT(dc.GetTextExtent("WWWW").cx, dc.GetTextExtent("WW").cx);

  dc.TextOut(5, 3, "    ");
  // TextOut puts the cell's top-left exactly at (5,3).
  EXPECT_EQ(PixelsOf(dc, kBlue), RectPixels({5, 3, 5 + extent.cx, 3 + extent.cy}));

  struct Case {
    unsigned format;
    Rect cell;
  } cases[] = {
      {Platform::TextFormat::kLeft, {10, 2, 10 + extent.cx, 2 + extent.cy}},
      {Platform::TextFormat::kRight | Platform::TextFormat::kBottom,
       {110 - extent.cx, 38 - extent.cy, 110, 38}},
      {Platform::TextFormat::kCenter | Platform::TextFormat::kVCenter,
       {(120 - extent.cx) / 2, (40 - extent.cy) / 2, (120 - extent.cx) / 2 + extent.cx,
        (40 - extent.cy) / 2 + extent.cy}},
  };
  for (const Case& c : cases) {
    // Recreating the canvas clears the previous case's cell. The cases rely on the selected font
    // and blue background surviving this.
    MakeCanvas(dc, 120, 40);
    // Centred cases lay out in the whole canvas, the others in {10, 2, 110, 38}, so right and
    // bottom alignment put the cell against x 110 and y 38.
    Rect r = c.format & Platform::TextFormat::kCenter ? Rect{0, 0, 120, 40} : Rect{10, 2, 110, 38};
    // DrawText returns the height of the drawn text, one line here.
    EXPECT_EQ(dc.DrawText("    ", &r, c.format), extent.cy);
    EXPECT_EQ(PixelsOf(dc, kBlue), RectPixels(c.cell)) << c.format;
  }
  Rect measure{7, 9, 8, 10};
  // kCalcRect keeps the rectangle's top-left and resizes it to the text extent.
  dc.DrawText("    ", &measure, Platform::TextFormat::kCalcRect);
  EXPECT_EQ(measure, (Rect{7, 9, 7 + extent.cx, 9 + extent.cy}));
}

TEST(GdiText, TransparentTextDrawsGlyphsOnlyInTheTextColour) {
  CDeviceContext dc;
  MakeCanvas(dc, 100, 30);
  dc.SelectObject(Platform::Font::FromPoints(100, "ＭＳ ゴシック"));
  dc.SetBkMode(BkMode::Transparent);
  dc.SetBkColor(kBlue);
  dc.SetTextColor(kRed);
  dc.TextOut(2, 2, "現在 A");
  // In transparent mode the background colour is never painted.
  EXPECT_TRUE(PixelsOf(dc, kBlue).empty());
  EXPECT_FALSE(PixelsOf(dc, kRed).empty());
  const Platform::Size extent = dc.GetTextExtent("現在 A");
  // All ink stays within the extent measured for the same string at the same origin.
  EXPECT_EQ(ChangedOutside(dc, {2, 2, 2 + extent.cx, 2 + extent.cy}, kWhite), 0);
}

// Right-aligned text too wide for its rectangle: cut off at the left edge, or,
// with the ellipsis, shortened so that its cell starts inside the rectangle.
TEST(GdiText, DrawTextClipsToItsRectangleAndCutsWithAnEllipsis) {
  const char* text = "a long label that does not fit";
  for (bool ellipsis : {false, true}) {
    CDeviceContext dc;
    MakeCanvas(dc, 200, 30);
    dc.SelectObject(Platform::Font::FromPoints(100, "ＭＳ ゴシック"));
    dc.SetBkColor(kBlue);
    // The rectangle is 43 pixels wide, narrower than the text.
    Rect r{20, 5, 63, 25};
    const int cellTop = (r.top + r.bottom - dc.GetTextExtent(text).cy) / 2;  // a row without ink
    const unsigned format = Platform::TextFormat::kRight | Platform::TextFormat::kVCenter |
                            (ellipsis ? Platform::TextFormat::kEndEllipsis : 0u);
    dc.DrawText(text, &r, format);
    SCOPED_TRACE(ellipsis);
    EXPECT_EQ(ChangedOutside(dc, r, kWhite), 0);
    // The default text colour is black, so black pixels show glyphs were drawn.
    EXPECT_FALSE(PixelsOf(dc, kBlack).empty());
    // Without the ellipsis, the right-aligned cell runs past r.left and is cut there, so r.left is
    // blue. The shortened cell starts inside, so r.left stays white.
    EXPECT_EQ(dc.GetPixel(r.left, cellTop) == kBlue, !ellipsis);
    // Either way the cell ends at the rectangle's right edge.
    EXPECT_EQ(dc.GetPixel(r.right - 1, cellTop), kBlue);
  }
}

TEST(GdiPicture, LoadsAndBlendsByAlpha) {
  QImage source(2, 1, QImage::Format_ARGB32);
  // Opaque green, then fully transparent green, saved as PNG so that alpha survives the round
  // trip.
  source.setPixel(0, 0, qRgba(0, 255, 0, 255));
  source.setPixel(1, 0, qRgba(0, 255, 0, 0));
  VadTest::ScratchFolder folder;
  const QString path = QString::fromStdString((folder / "picture.png").string());
  ASSERT_TRUE(source.save(path));
  Platform::CPicture picture;
  // A failed load leaves the picture null.
  EXPECT_FALSE(picture.Load("/nonexistent/picture.png"));
  EXPECT_TRUE(picture.IsNull());
  ASSERT_TRUE(picture.Load(path.toStdString()));
  EXPECT_EQ(picture.GetWidth(), 2);
  CDeviceContext dc;
  MakeCanvas(dc, 4, 2, kRed);
  // The picture's top-left goes to (1,1), so (1,0) above it keeps the red canvas.
  dc.DrawPicture(1, 1, picture);
  EXPECT_EQ(dc.GetPixel(1, 1), Rgb(0, 255, 0));
  EXPECT_EQ(dc.GetPixel(2, 1), kRed);  // alpha 0 leaves the target
  EXPECT_EQ(dc.GetPixel(1, 0), kRed);
}

TEST(GdiMemory, SimulatedFailureLeavesNoHandle) {
  CDeviceContext dc;
  ASSERT_TRUE(dc.CreateMemory(4, 4));
  // One simulated failure makes the next CreateMemory fail and drop the existing 4 by 4 image. The
  // retry then succeeds.
  Platform::SimulateMemoryDCFailures(1);
  EXPECT_FALSE(dc.CreateMemory(8, 8));
  EXPECT_FALSE(dc.HasHandle());
  EXPECT_TRUE(dc.CreateMemory(8, 8));
  EXPECT_EQ(dc.GetDeviceSize(), (Platform::Size{8, 8}));
}

}  // namespace
