/*
 * Works out where a progress bar's filled part ends and paints it. ProgressFraction maps the value
 * into 0..1 between the smaller and larger bound. ProgressPosition turns that fraction into a
 * coordinate inside the PlaySize margins, rounded to single precision. DrawProgressBar splits the
 * rectangle at that coordinate into a background part and a gradient part, then draws a sunken
 * border over both.
 */
#include "daz2/fpi2_progress_bar.h"

#include <cmath>
#include <limits>

#include "daz2/fpi2_brush.h"
#include "daz2/fpi2_edge.h"
#include "daz2/fpi2_viewer_base.h"

namespace DAZ2 {

// Converting a double beyond float's range to float is undefined behaviour in C++, so such values
// are mapped to signed infinity before the cast.
double RoundToSingle(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

double ProgressFraction(const CFPI2ProgressRange& range) {
  const double lo = std::min(range.min, range.max);
  const double hi = std::max(range.min, range.max);
  if (lo == hi) return 0;
  // Reversed bounds work the same: with min 100, max 0 and value 25, lo is 0, hi is 100 and f is
  // 0.25. A NaN value or bound gives a NaN f, which becomes 0.
  const double f = (std::clamp(range.value, lo, hi) - lo) / (hi - lo);
  return std::isnan(f) ? 0 : f;
}

float ProgressPosition(const CFPI2ProgressRange& range, const CFPI2RectF& rect, bool vertical) {
  const double f = ProgressFraction(range);
  // Only the span between the two PlaySize margins moves. Vertical bars count from the bottom
  // through 1 - f. Example: y 0, height 102, playSize 1, f 0.25 gives 1 + 100 * 0.75 = 76. A
  // horizontal bar with x 0 and width 102 gives 1 + 100 * 0.25 = 26.
  const double p = vertical ? rect.y + range.playSize + (rect.height - 2 * range.playSize) * (1 - f)
                            : rect.x + range.playSize + (rect.width - 2 * range.playSize) * f;
  return static_cast<float>(RoundToSingle(p));
}

void DrawProgressBar(QPainter& graphics, const CFPI2RectF& rect, const CFPI2RectF& clipBounds,
                     float position, bool vertical, uint32_t beginArgb, uint32_t endArgb,
                     uint32_t backArgb) {
  const float x = rect.x, y = rect.y, w = rect.width, h = rect.height, p = position;
  // The back part lies above p on a vertical bar and right of p on a horizontal one. The filled
  // part is the remainder, so the two meet exactly at the position.
  const CFPI2RectF back = vertical ? CFPI2RectF{x, y, w, p - y} : CFPI2RectF{p, y, x + w - p, h};
  const CFPI2RectF filled = vertical ? CFPI2RectF{x, p, w, y + h - p} : CFPI2RectF{x, y, p - x, h};
  const CFPI2PointF end = vertical ? CFPI2PointF{x, y + h} : CFPI2PointF{x + w, y};
  FillSolid(graphics, back, clipBounds, backArgb);
  // The gradient runs from the rectangle's origin to its far end rather than across the filled
  // part only, so its colours stay put as the value changes.
  FillReflectedGradient(graphics, filled, clipBounds, {x, y}, beginArgb, end, endArgb);
  // A temporary edge object with no viewer draws the border last, on top of both fills.
  CFPI2Edge<CFPI2ViewerBase> border(nullptr);
  border.SetStyle(CFPI2Edge<CFPI2ViewerBase>::kStyleSunken);
  border.SetRect(x, y, w, h);
  border.Draw(graphics, clipBounds);
}

}  // namespace DAZ2
