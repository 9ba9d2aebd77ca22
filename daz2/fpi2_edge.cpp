/*
 * Builds the geometry of a framed edge and strokes it with Qt. A corner is a centre and a radius;
 * FigureBuilder chains straight lines and spline arcs into one figure, bridging each piece to the
 * last. BuildEdgeSides makes four separate open side strokes, each owning half of its two corners.
 * AddEdgeOutline walks the whole perimeter as one figure for clipping. DrawEdge strokes the sides
 * under guards that give the painter back its state.
 */
#include "daz2/fpi2_edge.h"

#include <QPainter>
#include <QPen>
#include <QTransform>
#include <cmath>
#include <numbers>

#include "daz2/fpi2_drawing_guards.h"

namespace DAZ2 {
namespace {

struct Corner {
  float cx = 0, cy = 0, r = 0;
};

// The corner's point at an angle in degrees, counter-clockwise with y
// growing downward; the offsets are worked out in double and kept as float.
QPointF CornerPoint(const Corner& corner, double degrees) {
  // Example: 45 degrees is pi / 4, so with r 4 both offsets are about 2.83; subtracting dy moves
  // the point up, because y grows downward.
  const double radians = degrees * 2 * std::numbers::pi / 360;
  const auto dx = static_cast<float>(corner.r * std::cos(radians));
  const auto dy = static_cast<float>(corner.r * std::sin(radians));
  return QPointF(corner.cx + dx, corner.cy - dy);
}

// Appends pieces to one figure; each piece is joined to the previous one by
// a straight segment.
class FigureBuilder {
 public:
  explicit FigureBuilder(QPainterPath& path) : path_(path) {}

  void Line(QPointF from, QPointF to) {
    ContinueTo(from);
    path_.lineTo(to);
  }
  // A cardinal spline (tension 0.5) through the points at angle, angle -
  // 22.5 and angle - 45 degrees; nothing for a corner without radius.
  void Curve(const Corner& corner, double angle) {
    // The negated test also skips a NaN radius; with no arc, the next piece's ContinueTo runs a
    // straight segment into the corner.
    if (!(corner.r > 0)) return;
    const QPointF p0 = CornerPoint(corner, angle);
    const QPointF p1 = CornerPoint(corner, angle - 22.5);
    const QPointF p2 = CornerPoint(corner, angle - 45);
    // Cardinal spline to Bezier: an inner control point lies tension / 3 of the chord between its
    // neighbours away from its point; the end points use their own chord, p1 - p0 or p2 - p1, in
    // place of the missing neighbour.
    constexpr double k = 0.5 / 3;
    ContinueTo(p0);
    path_.cubicTo(p0 + k * (p1 - p0), p1 - k * (p2 - p0), p1);
    path_.cubicTo(p1 + k * (p2 - p0), p2 - k * (p2 - p1), p2);
  }

 private:
  void ContinueTo(QPointF point) {
    // The first piece opens the figure with moveTo; later pieces are joined by a straight line, so
    // each side stays one connected open stroke.
    if (started_) {
      path_.lineTo(point);
    } else {
      path_.moveTo(point);
      started_ = true;
    }
  }

  QPainterPath& path_;
  bool started_ = false;
};

}  // namespace

std::array<QPainterPath, 4> BuildEdgeSides(const CFPI2EdgeShape& s) {
  const float L = s.left, T = s.top, R = s.right, B = s.bottom;
  // The inset centres the pen inside the rectangle: width 3 gives i = 1, so with left 0 the left
  // stroke runs along x = 1 and covers pixels 0 to 2; width 1 gives i = 0.
  const float i = std::floor(s.width / 2);
  const Corner topRight{R - 1 - i - s.radiusTopRight, T + i + s.radiusTopRight, s.radiusTopRight};
  const Corner bottomRight{R - 1 - i - s.radiusBottomRight, B - 1 - i - s.radiusBottomRight,
                           s.radiusBottomRight};
  const Corner bottomLeft{L + i + s.radiusBottomLeft, B - 1 - i - s.radiusBottomLeft,
                          s.radiusBottomLeft};
  const Corner topLeft{L + i + s.radiusTopLeft, T + i + s.radiusTopLeft, s.radiusTopLeft};

  std::array<QPainterPath, 4> sides;
  {
    FigureBuilder right(sides[kFPI2SideRight]);
    right.Curve(topRight, 45);
    right.Line({R - 1 - i, T + s.radiusTopRight}, {R - 1 - i, B - s.radiusBottomRight - 1 - i});
    right.Curve(bottomRight, 0);
  }
  {
    FigureBuilder bottom(sides[kFPI2SideBottom]);
    bottom.Curve(bottomRight, -45);
    bottom.Line({L + s.radiusBottomLeft, B - 1 - i}, {R - s.radiusBottomRight - 1, B - 1 - i});
    bottom.Curve(bottomLeft, -90);
  }
  {
    FigureBuilder left(sides[kFPI2SideLeft]);
    left.Curve(bottomLeft, -135);
    left.Line({L + i, T + s.radiusTopLeft}, {L + i, B - 1 - s.radiusBottomLeft});
    left.Curve(topLeft, -180);
  }
  {
    FigureBuilder top(sides[kFPI2SideTop]);
    top.Curve(topLeft, -225);
    top.Line({L + s.radiusTopLeft, T + i}, {R - 1 - s.radiusTopRight, T + i});
    top.Curve(topRight, -270);
  }
  return sides;
}

void AddEdgeOutline(QPainterPath& path, const CFPI2EdgeShape& s) {
  const float L = s.left, T = s.top, R = s.right, B = s.bottom;
  // Only the left and top lines move inward by half the pen width; a width of 1 or less leaves
  // them on the rectangle's edge. With width 4 and L 0, the left line lies at x = 2.
  const float h = s.width > 1 ? s.width / 2 : 0;
  const Corner topRight{R - 1 - s.radiusTopRight, T + s.radiusTopRight, s.radiusTopRight};
  const Corner bottomRight{R - 1 - s.radiusBottomRight, B - 1 - s.radiusBottomRight,
                           s.radiusBottomRight};
  const Corner bottomLeft{L + s.radiusBottomLeft, B - 1 - s.radiusBottomLeft, s.radiusBottomLeft};
  const Corner topLeft{L + s.radiusTopLeft, T + s.radiusTopLeft, s.radiusTopLeft};

  FigureBuilder figure(path);
  figure.Curve(topRight, 45);
  figure.Line({R - 1, T + s.radiusTopRight}, {R - 1, B - 1 - s.radiusBottomRight});
  figure.Curve(bottomRight, 0);
  // Two curves in a row at one corner: the arc started at 0 degrees ends at -45, where the next
  // arc begins, so together they trace 90 degrees.
  figure.Curve(bottomRight, -45);
  figure.Line({R - s.radiusBottomRight, B - 1}, {L + s.radiusBottomLeft, B - 1});
  figure.Curve(bottomLeft, -90);
  figure.Curve(bottomLeft, -135);
  figure.Line({L + h, T + s.radiusTopLeft}, {L + h, B - 1 - s.radiusBottomLeft});
  figure.Curve(topLeft, -180);
  figure.Curve(topLeft, -225);
  figure.Line({L + s.radiusTopLeft, T + h}, {R - 1 - s.radiusTopRight, T + h});
  figure.Curve(topRight, -270);
}

void DrawEdge(QPainter& graphics, const CFPI2EdgeShape& shape,
              const std::array<uint32_t, 4>& sideColors) {
  const std::array<QPainterPath, 4> sides = BuildEdgeSides(shape);
  const CGraphicsStateGuard state(graphics);  // for the transform below
  const CSmoothingModeGuard smoothing(graphics, true);
  // The geometry puts coordinate n on the centre of pixel n.
  graphics.setTransform(graphics.transform() * QTransform::fromTranslate(0.5, 0.5));
  QPen pen;
  pen.setWidthF(shape.width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  // Measured from the join point, so half of the usual ratio of 10.
  pen.setMiterLimit(5);
  // The order decides which colour lies on top where two sides meet at a corner: the later one, so
  // top over right and left over bottom.
  for (int side : {kFPI2SideRight, kFPI2SideBottom, kFPI2SideLeft, kFPI2SideTop}) {
    pen.setColor(QColor::fromRgba(sideColors[static_cast<size_t>(side)]));
    graphics.strokePath(sides[static_cast<size_t>(side)], pen);
  }
}

}  // namespace DAZ2
