/*
 * Clips an object's rectangle to the visible bounds and paints it with one colour or a reflected
 * linear gradient, and turns gradient position tokens into coordinates. Both fill functions return
 * true whatever they draw.
 */
#include "daz2/fpi2_brush.h"

#include <QBrush>
#include <QColor>
#include <QLinearGradient>
#include <QPainter>

namespace DAZ2 {

bool FillSolid(QPainter& graphics, const CFPI2RectF& rect, const CFPI2RectF& clipBounds,
               uint32_t argb) {
  const CFPI2RectF area = Intersect(rect, clipBounds);
  if (area.HasArea()) graphics.fillRect(area.ToQRectF(), QColor::fromRgba(argb));
  return true;
}

bool FillReflectedGradient(QPainter& graphics, const CFPI2RectF& rect, const CFPI2RectF& clipBounds,
                           const CFPI2PointF& begin, uint32_t beginArgb, const CFPI2PointF& end,
                           uint32_t endArgb) {
  const CFPI2RectF area = Intersect(rect, clipBounds);
  // Coinciding points give the gradient no direction, so nothing is painted.
  if (!area.HasArea() || (begin.x == end.x && begin.y == end.y)) return true;
  QLinearGradient gradient(QPointF(begin.x, begin.y), QPointF(end.x, end.y));
  gradient.setColorAt(0, QColor::fromRgba(beginArgb));
  gradient.setColorAt(1, QColor::fromRgba(endArgb));
  gradient.setSpread(QGradient::ReflectSpread);
  // Channels and alpha are interpolated apart, not premultiplied.
  gradient.setInterpolationMode(QGradient::ComponentInterpolation);
  graphics.fillRect(area.ToQRectF(), QBrush(gradient));
  return true;
}

float EvalGradientToken(EFPI2Axis axis, const std::string& token, const CFPI2RectF& rect) {
  if (token.size() < 2) return 0;
  const bool percent = token.back() == '%';
  // The number lies between the leading letter and an optional trailing '%'.
  const float n = AtofFloat(std::string_view(token).substr(1, token.size() - (percent ? 2 : 1)));
  const bool x = axis == EFPI2Axis::kX;
  const float start = x ? rect.x : rect.y;
  const float size = x ? rect.width : rect.height;
  const char letter = token[0];
  // With x 10 and width 200, "C10%" gives 10 + 200 * 60 / 100 = 130, and "C10" gives 10 + 100 + 10
  // = 120.
  if (letter == 'C') return percent ? start + size * (n + 50) / 100 : start + size * 0.5f + n;
  // With x 10 and width 200, "R25%" gives 10 + 200 * 75 / 100 = 160, and "R25" gives 10 + 200 - 25
  // = 185.
  if (letter == (x ? 'R' : 'B')) return percent ? start + size * (100 - n) / 100 : start + size - n;
  return percent ? start + size * n / 100 : start + n;
}

}  // namespace DAZ2
