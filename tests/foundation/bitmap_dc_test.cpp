/*
 * Tests bitmap-backed drawing contexts by drawing into them and reading pixels back with GetPixel
 * or whole images. CBitmapDC is checked for size limits and for keeping or replacing its bitmap,
 * COffscreenDC for tiling a background picture, and CScrollBitmapDC for ring offsets and blitting.
 * The main scroll test redraws only the strip each scroll exposes, split by GetSplitRects at the
 * wrap point, and checks that the blitted result matches a full redraw. Clip, blit,
 * selection-guard, DPI and rounding helpers are checked last.
 */
#include "foundation/bitmap_dc.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/scroll_ring.h"
#include "tests/support/test_support.h"

namespace {

using Platform::ColorRef;
using Platform::Pen;
using Platform::PenStyle;
using Platform::Rect;
using Platform::Rgb;

// kRed stands apart from the black, blue and near-black backgrounds the tests fill with.
constexpr ColorRef kRed = Rgb(255, 0, 0);

// A context to pass as the reference of Create.
struct Reference {
  Platform::CDeviceContext dc;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  Reference() { EXPECT_TRUE(dc.CreateMemory(1, 1)); }
};

// Each side up to 16383 is accepted and 16384 is refused; a negative side, a null reference or a
// reference without a handle are also refused.
TEST(BitmapDC, CreateLimits) {
  Reference ref;
  Platform::CDeviceContext noHandle;
  struct Case {
    const Platform::CDeviceContext* reference;
    int width, height;
    bool created;
  } cases[] = {
      {&ref.dc, 16383, 1, true},
      {&ref.dc, 1, 16383, true},
      {&ref.dc, 16384, 1, false},
      {&ref.dc, 1, 16384, false},
      {&ref.dc, 10, -1, false},
      {&ref.dc, -1, 10, false},
      {nullptr, 10, 10, false},
      {&noHandle, 10, 10, false},
      {&ref.dc, 0, 10, true},  // a side of 0: a 1-pixel-wide bitmap, size 0
  };
  for (const Case& c : cases) {
    CBitmapDC dc;
    EXPECT_EQ(dc.Create(c.reference, c.width, c.height), c.created) << c.width << " x " << c.height;
    EXPECT_EQ(dc.HasHandle(), c.created);
    // A refused creation leaves no handle and an empty rect.
    EXPECT_EQ(dc.GetRect(), c.created ? (Rect{0, 0, c.width, c.height}) : Rect{});
  }
}

TEST(BitmapDC, SameSizeAgainKeepsTheBitmapAndNewSizeReplacesIt) {
  Reference ref;
  CBitmapDC dc;
  ASSERT_TRUE(dc.Create(&ref.dc, 20, 10));
  dc.FillRect(dc.GetRect(), kRed);
  // The same size again returns false because nothing new is created, and the old pixels survive;
  // (19, 9) is the bottom-right pixel.
  EXPECT_FALSE(dc.Create(&ref.dc, 20, 10));
  EXPECT_EQ(dc.GetPixel(19, 9), kRed);
  EXPECT_FALSE(dc.Create(&ref.dc, 16384, 10));  // refused: the old bitmap stays too
  EXPECT_EQ(dc.GetPixel(19, 9), kRed);
  // A different valid size returns true and resizes both the rect and the device size.
  EXPECT_TRUE(dc.Create(&ref.dc, 30, 10));
  EXPECT_EQ(dc.GetRect(), (Rect{0, 0, 30, 10}));
  EXPECT_EQ(dc.GetDeviceSize(), (Platform::Size{30, 10}));
}

// A failed creation forgets the size, so asking again for it tries again
// instead of being taken for "unchanged".
TEST(BitmapDC, FailedCreationIsRetried) {
  Reference ref;
  // The second pair is the original 20 x 10, which would wrongly count as unchanged if the failed
  // attempt had kept the old size.
  for (const auto& [w, h] : {std::pair{40, 30}, std::pair{20, 10}}) {
    CBitmapDC dc;
    ASSERT_TRUE(dc.Create(&ref.dc, 20, 10));
    // Makes the next memory-context creation fail; the retry below succeeds.
    Platform::SimulateMemoryDCFailures(1);
    EXPECT_FALSE(dc.Create(&ref.dc, 40, 30));
    EXPECT_FALSE(dc.HasHandle());
    EXPECT_EQ(dc.GetRect(), (Rect{}));
    EXPECT_TRUE(dc.Create(&ref.dc, w, h)) << w << " x " << h;
    EXPECT_EQ(dc.GetRect(), (Rect{0, 0, w, h}));
  }
}

TEST(OffscreenDC, TileOrigins) {
  using Points = std::vector<Platform::Point>;
  // An origin equal to the side length is still listed: 128 for width 128 with 64-pixel tiles, and
  // 3 for height 3 with 3-pixel tiles. A zero tile width gives no origins.
  EXPECT_EQ(BackgroundTileOrigins(128, 100, 64, 64),
            (Points{{0, 0}, {64, 0}, {128, 0}, {0, 64}, {64, 64}, {128, 64}}));
  EXPECT_EQ(BackgroundTileOrigins(100, 50, 200, 200), (Points{{0, 0}}));
  EXPECT_EQ(BackgroundTileOrigins(10, 3, 4, 3), (Points{{0, 0}, {4, 0}, {8, 0}, {0, 3}, {4, 3}, {8, 3}}));
  EXPECT_TRUE(BackgroundTileOrigins(10, 10, 0, 4).empty());
}

// Each pixel gets red x*50, green y*70 and blue 9, so every tile pixel can be identified. For the
// 4 x 3 pattern the largest values are 150 and 140, which fit in a byte.
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 50, y * 70, 9));
  }
  return image;
}

TEST(OffscreenDC, BackgroundIsTiledFromTheTopLeft) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "tile.png").string();
  ASSERT_TRUE(Pattern(4, 3).save(QString::fromStdString(path)));
  Reference ref;
  COffscreenDC dc;
  ASSERT_TRUE(dc.Create(&ref.dc, 10, 7));
  dc.FillRect(dc.GetRect(), kRed);
  EXPECT_FALSE(dc.LoadBackgroundImage(""));
  EXPECT_FALSE(dc.HasBackgroundImage());
  dc.DrawBackground();  // no picture: nothing
  EXPECT_EQ(dc.GetPixel(0, 0), kRed);

  // A successful load draws at once; the pixels are checked without calling DrawBackground.
  ASSERT_TRUE(dc.LoadBackgroundImage(path));
  EXPECT_TRUE(dc.HasBackgroundImage());
  for (int y = 0; y < 7; ++y) {
    // Pixel (x, y) shows pattern pixel (x%4, y%3); for example, (9, 6) shows (1, 0), which is
    // Rgb(50, 0, 9).
    for (int x = 0; x < 10; ++x) EXPECT_EQ(dc.GetPixel(x, y), Rgb((x % 4) * 50, (y % 3) * 70, 9)) << x << "," << y;
  }
  // After drawing, the clip box is the full rect again.
  EXPECT_EQ(dc.GetClipBox(), dc.GetRect());

  // An empty path changes nothing; a picture that cannot be read leaves none.
  EXPECT_FALSE(dc.LoadBackgroundImage(""));
  EXPECT_TRUE(dc.HasBackgroundImage());
  EXPECT_FALSE(dc.LoadBackgroundImage((folder / "missing.png").string()));
  EXPECT_FALSE(dc.HasBackgroundImage());
}

TEST(OffscreenDC, PictureKeptAcrossResizeAndLargerThanTheBitmap) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "big.png").string();
  ASSERT_TRUE(Pattern(5, 5).save(QString::fromStdString(path)));
  COffscreenDC dc;
  // A picture loaded before any bitmap exists is kept and drawn once the bitmap is created.
  EXPECT_TRUE(dc.LoadBackgroundImage(path));  // no bitmap yet: loaded, nothing drawn
  Reference ref;
  ASSERT_TRUE(dc.Create(&ref.dc, 3, 2));
  dc.DrawBackground();
  // The picture is larger than the 3 x 2 bitmap, so (2, 1) is the picture's own pixel, Rgb(100,
  // 70, 9).
  EXPECT_EQ(dc.GetPixel(2, 1), Rgb(100, 70, 9));
  ASSERT_TRUE(dc.Create(&ref.dc, 6, 2));
  dc.DrawBackground();
  // At width 6 the 5-wide picture repeats from x = 5, so (5, 1) shows picture column 0.
  EXPECT_EQ(dc.GetPixel(5, 1), Rgb(0, 70, 9));
}

// Draws absolute columns into a context the way the drawers do: a column fill
// and a line to the next column's height, so lines cross column boundaries and
// only clipping keeps neighbouring strips apart.
class ColumnPainter {
 public:
  explicit ColumnPainter(int height) : height_(height) {}

  // The cast to unsigned keeps the modulo non-negative for negative columns; the multipliers give
  // neighbouring columns different colours.
  static ColorRef Fill(std::int64_t column) {
    const auto c = static_cast<std::uint64_t>(column);
    return Rgb(static_cast<int>(c * 37 % 256), static_cast<int>(c * 11 % 256), static_cast<int>(c * 5 % 256));
  }
  int Y(std::int64_t column) const {
    const auto c = static_cast<std::uint64_t>(column);
    // The line height for a column always lies in [0, height_).
    return static_cast<int>((c * c * 7 + c * 3) % static_cast<std::uint64_t>(height_));
  }

  // Logical columns [left, right), where logical column 0 shows absolute
  // column `position`, drawn from (x, top); the caller has set the clip.
  void Draw(Platform::CDeviceContext& dc, int x0, int top, int left, int right, std::int64_t position) const {
    // The loop runs one column beyond each end of the range, so lines entering and leaving the
    // range are drawn too and only the clip trims them.
    for (int l = left - 1; l <= right; ++l) {
      const int x = x0 + (l - left);
      dc.FillRect({x, top, x + 1, top + height_}, Fill(position + l));
    }
    // A black 1-pixel pen is selected for the lines, and the previous pen is selected back
    // afterwards.
    Platform::Pen previous = dc.SelectObject(Pen{PenStyle::Solid, 1, Rgb(0, 0, 0)});
    for (int l = left - 1; l <= right; ++l) {
      const int x = x0 + (l - left);
      dc.MoveTo(x, top + Y(position + l));
      dc.LineTo(x + 1, top + Y(position + l + 1));
    }
    dc.SelectObject(previous);
  }

 private:
  int height_;
};

void RedrawRange(CScrollBitmapDC& ring, const ColumnPainter& painter, const Rect& range) {
  Rect b1, b2, l1, l2;
  // A logical range can straddle the ring's wrap point, so it is split into up to two buffer
  // rects, each paired with its logical columns. With offset 50 and width 100, logical 40..60
  // becomes buffer 90..100 and 0..10.
  ring.GetSplitRects(range, &b1, &b2, &l1, &l2);
  for (const auto& [buffer, logical] : {std::pair{b1, l1}, std::pair{b2, l2}}) {
    if (buffer.IsEmpty()) continue;
    // Clipping to each buffer piece keeps the overhanging columns from spilling into the other
    // side of the wrap.
    SelectClipRect(&ring, buffer);
    painter.Draw(ring, buffer.left, 0, logical.left, logical.right, ring.GetPosition());
  }
}

// After any sequence of scrolls, each redrawing only the strip that came into
// view, the ring copied to a window shows what a full redraw would.
TEST(ScrollBitmapDC, BlitToEqualsAFullRedrawAfterScrolls) {
  constexpr int W = 97;
  constexpr int H = 23;
  constexpr int kPanel = CScrollBitmapDC::kLeftPanel;
  Reference ref;
  CScrollBitmapDC ring;
  ASSERT_TRUE(ring.Create(&ref.dc, W, H));
  const ColumnPainter painter(H);
  RedrawRange(ring, painter, ring.GetRect());

  // The fixed steps cover single columns, steps just under, at and over the width, a zero step and
  // large jumps. The seeded generator keeps the random steps repeatable, and dividing by 1 to 3
  // mixes large and small steps.
  std::vector<std::int64_t> steps = {1, 16, -1, -16, W - 1, -(W - 1), W, -W, 3 * W + 5, 0, -400, 250, 2};
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> step(-2 * W, 2 * W);
  for (int i = 0; i < 60; ++i) steps.push_back(step(random) / (i % 3 + 1));

  Platform::CDeviceContext window;
  Platform::CDeviceContext expected;
  // The window is 4 pixels wider and 6 taller than the ring area, and the blit uses y = 3, so a
  // margin of background Rgb(1, 2, 3) is compared too.
  ASSERT_TRUE(window.CreateMemory(kPanel + W + 4, H + 6));
  ASSERT_TRUE(expected.CreateMemory(kPanel + W + 4, H + 6));
  std::int64_t position = 0;
  std::int64_t drawnColumns = 0;
  for (std::int64_t d : steps) {
    position += d;
    const Rect strip = ring.Scroll(position);
    // A step of W or more exposes the whole ring, so the strip is capped at W columns.
    EXPECT_EQ(strip.Width(), std::min<std::int64_t>(std::abs(d), W)) << "step " << d;
    drawnColumns += strip.Width();
    RedrawRange(ring, painter, strip);

    window.FillRect({0, 0, kPanel + W + 4, H + 6}, Rgb(1, 2, 3));
    ring.BlitTo(&window, 3, ring.GetRect());
    expected.FillRect({0, 0, kPanel + W + 4, H + 6}, Rgb(1, 2, 3));
    // The reference image is drawn straight at the place where BlitTo puts the ring: x from kPanel
    // and y from 3.
    expected.SelectClipRect({kPanel, 3, kPanel + W, 3 + H});
    painter.Draw(expected, kPanel, 3, 0, W, position);
    expected.RemoveClip();
    ASSERT_EQ(*window.GetImage(), *expected.GetImage())
        << "position " << position << " offset " << ring.GetWrapOffset();
  }
  EXPECT_EQ(ring.GetWrapOffset(), ScrollRing::WrapOffset(position, W));
  // Incremental redraws paint fewer columns in total than a full redraw on every step.
  EXPECT_LT(drawnColumns, static_cast<std::int64_t>(steps.size()) * W);
}

TEST(ScrollBitmapDC, OffsetsFollowThePosition) {
  Reference ref;
  CScrollBitmapDC ring;
  ASSERT_TRUE(ring.Create(&ref.dc, 100, 8));
  EXPECT_TRUE(ring.IsDirty());
  // Scroll takes an absolute position; a jump of 250 exceeds the width of 100, so the whole rect
  // is exposed.
  EXPECT_EQ(ring.Scroll(250), (Rect{0, 0, 100, 8}));
  EXPECT_TRUE(ring.IsDirty());
  // The offset is 250 % 100 = 50. The test expects the dirty flag to be cleared by this read.
  EXPECT_EQ(ring.GetOffset(0), 50);
  EXPECT_FALSE(ring.IsDirty());
  EXPECT_EQ(ring.GetOffset(49), 99);
  // Logical column 49 maps to buffer column 99, and column 50 wraps to 0.
  EXPECT_EQ(ring.GetOffset(50), 0);
  Rect b1, b2, l1, l2;
  ring.GetSplitRects({40, 0, 60, 8}, &b1, &b2, &l1, &l2);
  EXPECT_EQ(b1, (Rect{90, 0, 100, 8}));
  EXPECT_EQ(b2, (Rect{0, 0, 10, 8}));
  EXPECT_EQ(l1, (Rect{40, 0, 50, 8}));
  EXPECT_EQ(l2, (Rect{50, 0, 60, 8}));
  ring.Scroll(-30);
  // Position -30 gives a non-negative offset: -30 mod 100 = 70.
  EXPECT_EQ(ring.GetWrapOffset(), 70);

  // Positions beyond 32 bits (long recordings at one sample per column).
  const std::int64_t big = std::int64_t{1} << 32;
  ring.Scroll(big - 10);
  // Moving from big-10 to big+10 exposes 20 columns at the right edge, 80..100.
  EXPECT_EQ(ring.Scroll(big + 10), (Rect{80, 0, 100, 8}));
  EXPECT_EQ(ring.GetPosition(), big + 10);
  EXPECT_EQ(ring.GetWrapOffset(), static_cast<int>((big + 10) % 100));

  // A new width keeps the position; the offset is that of the new width.
  ring.Scroll(250);
  ring.GetWrapOffset();
  ASSERT_TRUE(ring.Create(&ref.dc, 60, 8));
  EXPECT_EQ(ring.GetPosition(), 250);
  // With width 60, position 250 gives offset 250 % 60 = 10, and logical column 59 maps to (10 +
  // 59) % 60 = 9.
  EXPECT_EQ(ring.GetWrapOffset(), 10);
  EXPECT_EQ(ring.GetOffset(59), 9);

  ring.ResetScroll();
  EXPECT_EQ(ring.GetPosition(), 0);
  EXPECT_EQ(ring.GetWrapOffset(), 0);
}

TEST(ScrollBitmapDC, BlitToLeavesTheLeftPanelAlone) {
  Reference ref;
  CScrollBitmapDC ring;
  ASSERT_TRUE(ring.Create(&ref.dc, 10, 4));
  ring.FillRect(ring.GetRect(), kRed);
  Platform::CDeviceContext window;
  ASSERT_TRUE(window.CreateMemory(70, 6));
  window.FillRect({0, 0, 70, 6}, Rgb(0, 0, 0));
  ring.BlitTo(&window, 1, ring.GetRect());
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 70; ++x) {
      // The ring is expected at x 55..64, to the right of the left panel, and at rows 1..4 because
      // of the y offset of 1. Everything else stays black.
      const bool inside = x >= 55 && x < 65 && y >= 1 && y < 5;
      EXPECT_EQ(window.GetPixel(x, y), inside ? kRed : Rgb(0, 0, 0)) << x << "," << y;
    }
  }
  ring.BlitTo(nullptr, 0, ring.GetRect());  // no target: nothing
}

TEST(DrawingHelpers, SelectClipRect) {
  EXPECT_EQ(SelectClipRect(static_cast<Platform::CDeviceContext*>(nullptr), Rect{0, 0, 1, 1}), nullptr);
  Platform::CDeviceContext noHandle;
  EXPECT_EQ(SelectClipRect(&noHandle, Rect{0, 0, 1, 1}), &noHandle);
  Platform::CDeviceContext dc;
  ASSERT_TRUE(dc.CreateMemory(100, 60));
  dc.SelectClipRect({0, 0, 5, 5});
  // The new clip replaces the old one rather than intersecting with it; the two rects do not
  // overlap, yet the clip box becomes the new rect.
  EXPECT_EQ(SelectClipRect(&dc, Rect{10, 10, 20, 20}), &dc);
  EXPECT_EQ(dc.GetClipBox(), (Rect{10, 10, 20, 20}));
  EXPECT_EQ(&SelectClipRect(dc, Rect{1, 2, 3, 4}), &dc);
  EXPECT_EQ(dc.GetClipBox(), (Rect{1, 2, 3, 4}));
  // The rect is shifted by (55, 0): {0,0,10,20} becomes {55,0,65,20}.
  EXPECT_TRUE(SelectOffsetClipRect(dc, 55, 0, {0, 0, 10, 20}));
  EXPECT_EQ(dc.GetClipBox(), (Rect{55, 0, 65, 20}));
  EXPECT_TRUE(SelectOffsetClipRect(dc, 0, 40, {5, 0, 10, 20}));
  EXPECT_EQ(dc.GetClipBox(), (Rect{5, 40, 10, 60}));
}

TEST(DrawingHelpers, BlitRect) {
  Platform::CDeviceContext source;
  ASSERT_TRUE(source.CreateMemory(8, 8));
  source.FillRect({0, 0, 8, 8}, Rgb(0, 0, 0));
  source.FillRect({2, 3, 5, 6}, kRed);
  Platform::CDeviceContext target;
  ASSERT_TRUE(target.CreateMemory(8, 8));
  target.FillRect({0, 0, 8, 8}, Rgb(0, 0, 255));
  // An empty rect succeeds even with no source; a non-empty rect with no source fails and leaves
  // the target untouched.
  EXPECT_TRUE(BlitRect(nullptr, target, 0, 0, {3, 3, 3, 8}));  // empty: nothing to do
  EXPECT_FALSE(BlitRect(nullptr, target, 0, 0, {0, 0, 2, 2}));
  EXPECT_EQ(target.GetPixel(0, 0), Rgb(0, 0, 255));
  // The 3 x 3 red block at (2, 3) lands at (1, 0) to (3, 2); (4, 0) and (1, 3) lie just outside
  // it.
  EXPECT_TRUE(BlitRect(&source, target, 1, 0, {2, 3, 5, 6}));
  EXPECT_EQ(target.GetPixel(1, 0), kRed);
  EXPECT_EQ(target.GetPixel(3, 2), kRed);
  EXPECT_EQ(target.GetPixel(4, 0), Rgb(0, 0, 255));
  EXPECT_EQ(target.GetPixel(1, 3), Rgb(0, 0, 255));
}

TEST(DrawingHelpers, SelectObjectGuardSelectsBack) {
  Platform::CDeviceContext dc;
  const Pen first = dc.GetCurrentPen();
  const Platform::Font font = dc.GetCurrentFont();
  {
    CSelectObjectGuard penGuard(dc, dc.SelectObject(Pen{PenStyle::Dot, 1, kRed}));
    CSelectObjectGuard fontGuard(dc, dc.SelectObject(Platform::Font::FromPoints(70, "Arial")));
    EXPECT_EQ(dc.GetCurrentPen().style, PenStyle::Dot);
    EXPECT_EQ(dc.GetCurrentFont().face, "Arial");
  }
  EXPECT_EQ(dc.GetCurrentPen(), first);
  EXPECT_EQ(dc.GetCurrentFont(), font);
}

TEST(DrawingHelpers, DpiScaleIsTheScreensOnce) {
  // Expected scale: the rounded logical DPI divided by 96. The second call checks that the value
  // stays the same.
  const double expected = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchX()) / 96.0;
  EXPECT_DOUBLE_EQ(GetDpiScale(), expected);
  EXPECT_DOUBLE_EQ(GetDpiScale(), expected);
}

TEST(DrawingHelpers, RoundHalfUp) {
  struct Case {
    double x, expected;
  } cases[] = {
      {2.5, 3},   {2.49, 2},  {0.5, 1},   {0.0, 0},   {3.0, 3},    {1e9 + 0.5, 1e9 + 1},
      {-2.4, -3}, {-2.5, -3}, {-2.6, -3}, {-3.0, -3}, {-0.2, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfUp(c.x), c.expected) << c.x;
}

}  // namespace
