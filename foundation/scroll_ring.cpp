/*
 * Turns a scroll position into the ring's offset and cuts logical column ranges where they wrap,
 * so drawing into the buffer and copying out of it each take at most two rectangles. The strip to
 * redraw after a scroll depends on the two positions and the width alone.
 */
#include "foundation/scroll_ring.h"

#include <algorithm>

namespace ScrollRing {

namespace {

// Division rounding toward minus infinity.
int FloorDiv(int a, int b) {
  const int q = a / b;
  // C++ division truncates toward zero. For FloorDiv(-1, 4), q is 0 and the remainder is nonzero
  // with mixed signs, so the result is -1.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// std::clamp without its precondition: an upper bound below the lower one wins.
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

int WrapOffset(std::int64_t position, int width) {
  if (width <= 0) return 0;
  const std::int64_t r = position % width;
  return static_cast<int>(r < 0 ? r + width : r);
}

Platform::Rect ScrollStrip(std::int64_t from, std::int64_t to, int width, int height) {
  const std::int64_t d = to - from;
  if (d >= width || -d >= width) return {0, 0, width, height};
  if (d < 0) return {0, 0, static_cast<int>(-d), height};
  if (d == 0) return {};
  // With width 100 and the position moving from 40 to 65, d is 25, so the new columns on the
  // right, [75, 100), are redrawn.
  return {width - static_cast<int>(d), 0, width, height};
}

int BufferColumn(int x, int width, int offset) {
  if (width <= 0) return 0;
  const int base = width * FloorDiv(x, width);
  const int r = x - base + offset;
  // With width 10 and offset 3, x 8 gives r 11, which wraps to 1. x 10 lies in the next period,
  // with base 10 and r 3, so it maps to 13.
  return r < width ? base + r : base + r - width;
}

SplitRects Split(const Platform::Rect& area, int width, int offset) {
  const int left = std::max(area.left, 0);
  const int right = std::min(area.right, width);
  if (right <= left) return {};
  const int s = BufferColumn(left, width, offset);
  const int e = std::min(s + (right - left), width);
  SplitRects out;
  // With width 10, offset 3 and logical [5, 9), s is 8. Buffer1 [8, 10) shows logical [5, 7), and
  // buffer2 [0, 2) shows logical [7, 9).
  out.buffer1 = {std::max(offset, std::min(s, width)), area.top, std::max(offset, e), area.bottom};
  const int wrappedRight = std::min(right + offset - width, offset);
  out.buffer2 = {std::max(0, std::min(left + offset - width, offset)), area.top, std::max(wrappedRight, 0),
                 area.bottom};
  out.logical1 = {left, area.top, right - out.buffer2.Width(), area.bottom};
  out.logical2 = {left + out.buffer1.Width(), area.top, right, area.bottom};
  return out;
}

BlitParts Blit(const Platform::Rect& source, int width, int height, int offset) {
  const int sourceY = Clamp(source.top, 0, height);
  const int rows = Clamp(source.bottom - source.top, 0, height);
  const int firstWidth = width - offset;
  BlitParts parts;
  const int x1 = offset + Clamp(source.left, 0, firstWidth);
  const int x2 = offset + Clamp(source.right, 0, firstWidth);
  parts.first = {x1, sourceY, std::max(x2 - x1, 0), rows, 0};
  const int w1 = Clamp(source.left - firstWidth, 0, offset);
  const int w2 = Clamp(source.right - firstWidth, 0, offset);
  const int columns = std::max(w2 - w1, 0);
  // The wrapped part lands after the first part's columns. With width 10, offset 3 and logical [5,
  // 9), first copies 2 columns from 8, and second copies 2 columns from 0 to targetX 2.
  parts.second = {w1, sourceY, columns, rows, source.Width() - columns};
  return parts;
}

}  // namespace ScrollRing
