#pragma once
// Points and rectangles in layout units (32-bit floats, as layouts store
// them) and the saturating conversions to device pixels.

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <algorithm>
#include <climits>
#include <cmath>

namespace DAZ2 {

struct CFPI2PointF {
  float x = 0;
  float y = 0;
};

// {x, y, width, height}; width and height may be negative (an object whose
// right edge lies left of its left edge).
struct CFPI2RectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float Right() const { return x + width; }
  float Bottom() const { return y + height; }
  // Left and top inclusive, right and bottom exclusive.
  bool Contains(const CFPI2PointF& p) const {
    return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
  }
  // True only for a positive area (false for NaN edges too).
  bool HasArea() const { return width > 0 && height > 0; }
  QRectF ToQRectF() const { return QRectF(x, y, width, height); }
  static CFPI2RectF FromEdges(float left, float top, float right, float bottom) {
    return {left, top, right - left, bottom - top};
  }
  static CFPI2RectF FromQRectF(const QRectF& r) {
    return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
            static_cast<float>(r.height())};
  }
};

// The common part of two rectangles; its size is not positive when they do
// not meet.
inline CFPI2RectF Intersect(const CFPI2RectF& a, const CFPI2RectF& b) {
  return CFPI2RectF::FromEdges(std::max(a.x, b.x), std::max(a.y, b.y),
                               std::min(a.Right(), b.Right()), std::min(a.Bottom(), b.Bottom()));
}

// The smallest rectangle holding both, edge by edge.
inline CFPI2RectF Unite(const CFPI2RectF& a, const CFPI2RectF& b) {
  return CFPI2RectF::FromEdges(std::min(a.x, b.x), std::min(a.y, b.y),
                               std::max(a.Right(), b.Right()), std::max(a.Bottom(), b.Bottom()));
}

// Interiors meet (rectangles that only touch do not overlap).
inline bool Overlaps(const CFPI2RectF& a, const CFPI2RectF& b) {
  return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
}

// Float to int without undefined behaviour: NaN gives 0, values beyond the
// int range saturate.
inline int SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}
inline int TruncToInt(double v) { return SaturateToInt(std::trunc(v)); }
inline int CeilToInt(double v) { return SaturateToInt(std::ceil(v)); }

// A device rectangle from its edges, right and bottom exclusive; empty when
// the edges are out of order. Computed in 64 bits so saturated edges cannot
// overflow the size.
inline QRect DeviceRectFromEdges(int left, int top, int right, int bottom) {
  long long w = static_cast<long long>(right) - left;
  long long h = static_cast<long long>(bottom) - top;
  if (w <= 0 || h <= 0) return QRect();
  return QRect(left, top, static_cast<int>(std::min<long long>(w, INT_MAX)),
               static_cast<int>(std::min<long long>(h, INT_MAX)));
}

}  // namespace DAZ2
