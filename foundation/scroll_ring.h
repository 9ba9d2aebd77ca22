#pragma once
// The arithmetic of a horizontal ring of pixel columns: a picture W columns
// wide whose logical column x (as shown, 0 = leftmost) lives in buffer column
// (x + offset) mod W, where offset = position mod W and the position is the
// absolute column that logical column 0 shows. Scrolling changes the position
// only; the columns that stay in view keep their buffer columns.

#include <cstdint>

#include "platform/gdi.h"

namespace ScrollRing {

// position mod width, never negative; 0 for a width of 0 (or less).
int WrapOffset(std::int64_t position, int width);

// The logical columns to redraw after the position moved from `from` to `to`:
// all of them when it moved by the width or more, the strip that came into
// view otherwise, the empty rectangle when it did not move.
Platform::Rect ScrollStrip(std::int64_t from, std::int64_t to, int width, int height);

// The buffer column of logical column x, the mapping extended to every integer
// (x = width maps to width + offset, an exclusive right edge); 0 for width 0.
int BufferColumn(int x, int width, int offset);

// A range of logical columns split where it wraps: buffer1 lies in buffer
// columns [offset, width) and shows logical1, buffer2 lies in [0, offset) and
// shows logical2. Either pair may be empty; both are for an empty area.
struct SplitRects {
  Platform::Rect buffer1;
  Platform::Rect buffer2;
  Platform::Rect logical1;
  Platform::Rect logical2;
};
SplitRects Split(const Platform::Rect& area, int width, int offset);

// One copy out of the ring: `columns` buffer columns from sourceX, rows
// [sourceY, sourceY + rows), to targetX (relative to the left edge of the
// picture on the target).
struct BlitPart {
  int sourceX = 0;
  int sourceY = 0;
  int columns = 0;
  int rows = 0;
  int targetX = 0;
  friend bool operator==(const BlitPart&, const BlitPart&) = default;
};
struct BlitParts {
  BlitPart first;   // logical columns [0, width - offset)
  BlitPart second;  // the wrapped logical columns [width - offset, width)
};
// The copies that put logical columns [left, right) and rows [top, bottom) of
// the ring at the picture's left edge on a target.
BlitParts Blit(const Platform::Rect& source, int width, int height, int offset);

}  // namespace ScrollRing
