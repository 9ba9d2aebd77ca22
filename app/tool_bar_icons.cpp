/*
 * Draws the tool bar's button pictures in code with QPainter. MakeToolBarImage first looks the
 * command id up in a fixed table of drawing functions, and for an id missing from it draws the
 * icon of each overlay curve with that id. The helpers draw in button pixel coordinates, each
 * setting the pen it uses, and share one dark ink colour for outlines.
 */
#include "app/tool_bar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "app/frame_resources.h"
#include "document/command_ids.h"
#include "document/overlay_curves.h"
#include "platform/gdi.h"

namespace {

using namespace CommandId;

const QColor kInk(40, 40, 40);

void DrawPage(QPainter& p) {
  // The five points cut off the top-right corner from (17,3) to (21,7), and the two lines that
  // follow draw the fold along it.
  QPolygonF page({{7, 3}, {17, 3}, {21, 7}, {21, 23}, {7, 23}});
  p.setPen(QPen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawPolygon(page);
  p.drawLine(QPointF(17, 3), QPointF(17, 7));
  p.drawLine(QPointF(17, 7), QPointF(21, 7));
}

void DrawFloppy(QPainter& p, const QColor& body) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(body);
  // The body is drawn first, and the white rectangle at the top and the grey one at the bottom are
  // drawn inside its 18 x 19 box.
  p.drawRect(QRectF(5, 3, 18, 19));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(8, 3, 12, 7));
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(QRectF(9, 15, 10, 7));
}

// An arrow from `from` to `to` with a filled head.
void DrawArrow(QPainter& p, QPointF from, QPointF to, const QColor& colour) {
  p.setPen(QPen(colour, 2));
  p.drawLine(from, to);
  const QPointF d = to - from;
  // Taking the larger with 1 keeps the division finite when from equals to.
  const double length = std::max(1.0, std::hypot(d.x(), d.y()));
  const QPointF u(d.x() / length, d.y() / length);
  // u is the unit vector along the shaft and n is perpendicular to it.
  const QPointF n(-u.y(), u.x());
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The tip lies 2 past `to`, and the base lies 4 back with a point 4 to each side; from (12,8) to
  // (4,8), u = (-1,0) and n = (0,-1), which gives the head (2,8), (8,4), (8,12).
  p.drawPolygon(QPolygonF({to + u * 2, to - u * 4 + n * 4, to - u * 4 - n * 4}));
}

void DrawLabelTag(QPainter& p) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(255, 230, 140));
  p.drawPolygon(QPolygonF({{3, 8}, {14, 8}, {18, 13}, {14, 18}, {3, 18}}));
  p.drawEllipse(QPointF(14, 13), 1.5, 1.5);
}

void DrawCurvedArrow(QPainter& p, bool leftward) {
  QPainterPath path;
  // s mirrors the curve about x = 14: with 1 the path runs from x 22 to x 8 with its head at the
  // left (undo), and with -1 it runs from x 6 to x 20 with its head at the right (redo).
  const double s = leftward ? 1 : -1;
  const double cx = 14;
  path.moveTo(cx + s * 8, 20);
  path.cubicTo(cx + s * 10, 8, cx - s * 2, 6, cx - s * 6, 11);
  p.setPen(QPen(QColor(30, 90, 180), 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 90, 180));
  p.drawPolygon(QPolygonF({{cx - s * 10, 8}, {cx - s * 3, 7}, {cx - s * 7, 15}}));
}

void DrawSign(QPainter& p, bool plus, QPointF centre) {
  p.setPen(QPen(QColor(0, 120, 0), 2));
  p.drawLine(centre + QPointF(-3, 0), centre + QPointF(3, 0));
  if (plus) p.drawLine(centre + QPointF(0, -3), centre + QPointF(0, 3));
}

void DrawSmallWave(QPainter& p, const QRectF& box) {
  QPainterPath path;
  path.moveTo(box.left(), box.center().y());
  for (int i = 0; i <= 16; ++i) {
    const double x = box.left() + box.width() * i / 16.0;
    // Points at odd i lie above the centre and points at even i below it, and the distance cycles
    // through 1/4, 2/4, 3/4 and 4/4 of half the box's height: i = 1 is half of it up and i = 2 is
    // three quarters of it down.
    const double y = box.center().y() + (i % 2 ? -1 : 1) * box.height() / 2 * ((i % 4) + 1) / 4.0;
    path.lineTo(x, y);
  }
  p.setPen(QPen(QColor(0, 0, 255), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// Arrows along the time axis (horizontal) or the level axis (vertical):
// pointing outward to zoom in, inward to zoom out.
void DrawZoom(QPainter& p, bool horizontal, bool zoomIn) {
  const QColor colour(160, 40, 40);
  if (horizontal) {
    DrawSmallWave(p, QRectF(4, 16, 20, 6));
    if (zoomIn) {
      DrawArrow(p, {12, 8}, {4, 8}, colour);
      DrawArrow(p, {16, 8}, {24, 8}, colour);
    } else {
      DrawArrow(p, {3, 8}, {10, 8}, colour);
      DrawArrow(p, {25, 8}, {18, 8}, colour);
    }
  } else {
    DrawSmallWave(p, QRectF(12, 8, 14, 10));
    if (zoomIn) {
      DrawArrow(p, {7, 11}, {7, 3}, colour);
      DrawArrow(p, {7, 15}, {7, 23}, colour);
    } else {
      DrawArrow(p, {7, 2}, {7, 9}, colour);
      DrawArrow(p, {7, 24}, {7, 17}, colour);
    }
  }
  // The sign sits above the wave, between the two arrows for the time axis and to the right of the
  // arrows for the level axis.
  DrawSign(p, zoomIn, horizontal ? QPointF(14, 4) : QPointF(20, 4));
}

QColor ToQColor(Platform::ColorRef c) { return QColor(Platform::RedOf(c), Platform::GreenOf(c), Platform::BlueOf(c)); }

// Peaks of a curve rising from the bottom row, `heights` of them across.
void DrawPeaks(QPainter& p, const QColor& colour, const std::vector<int>& heights) {
  p.setPen(QPen(colour, 2));
  // Bars are 3.8 apart from x 5 and rise from row 22, so five heights put their bars at 5, 8.8,
  // 12.6, 16.4 and 20.2.
  double x = 5;
  for (int height : heights) {
    p.drawLine(QPointF(x, 22), QPointF(x, 22 - height));
    x += 3.8;
  }
}

void DrawOverlayCurveIcon(QPainter& p, const OverlayCurve& overlay) {
  const QColor colour = ToQColor(overlay.colour);
  // A Peaks icon uses only its list of heights; any other shape joins its points in order as an
  // open line.
  if (overlay.icon.shape == OverlayCurveIcon::Shape::Peaks) {
    DrawPeaks(p, colour, overlay.icon.peaks);
    return;
  }
  QPolygonF line;
  for (const Platform::Point& point : overlay.icon.points) line << QPointF(point.x, point.y);
  p.setPen(QPen(colour, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(line);
}

// Captureless lambdas convert to the plain function pointer, which keeps the table a constant
// array.
struct ButtonPicture {
  std::uint32_t id;
  void (*draw)(QPainter&);
};

// The buttons' pictures; the overlay curves' come from their table.
const ButtonPicture kButtonPictures[] = {
    {ID_FILE_OPEN,
     [](QPainter& p) {
       p.setPen(QPen(kInk, 1));
       p.setBrush(QColor(230, 190, 80));
       // The back of the folder, tab included, goes first, so the lighter front flap, shifted
       // right at its top, covers its lower part.
       p.drawPolygon(QPolygonF({{3, 7}, {10, 7}, {12, 9}, {22, 9}, {22, 21}, {3, 21}}));
       p.setBrush(QColor(250, 215, 110));
       p.drawPolygon(QPolygonF({{6, 12}, {26, 12}, {22, 21}, {3, 21}}));
     }},
    {ID_FILE_NEW,  // the close item
     [](QPainter& p) {
       DrawPage(p);
       p.setPen(QPen(QColor(200, 30, 30), 2.5));
       // Two crossing red strokes over the page.
       p.drawLine(QPointF(10, 11), QPointF(18, 19));
       p.drawLine(QPointF(18, 11), QPointF(10, 19));
     }},
    {ID_FILE_SAVE, [](QPainter& p) { DrawFloppy(p, QColor(60, 90, 160)); }},
    {ID_FILE_SAVE_AS,
     [](QPainter& p) {
       DrawFloppy(p, QColor(60, 90, 160));
       p.setPen(QPen(QColor(200, 120, 20), 3));
       // The orange stroke runs diagonally across the lower right of the disk.
       p.drawLine(QPointF(16, 20), QPointF(25, 11));
     }},
    {ID_LABEL_IMPORT,
     [](QPainter& p) {
       DrawLabelTag(p);
       // Import points the arrow from the corner toward the tag; export below draws the same arrow
       // reversed.
       DrawArrow(p, {26, 5}, {19, 11}, QColor(0, 120, 0));
     }},
    {ID_LABEL_EXPORT,
     [](QPainter& p) {
       DrawLabelTag(p);
       DrawArrow(p, {19, 11}, {26, 5}, QColor(0, 120, 0));
     }},
    {ID_UNDO, [](QPainter& p) { DrawCurvedArrow(p, true); }},
    {ID_REDO, [](QPainter& p) { DrawCurvedArrow(p, false); }},
    {ID_TIME_ZOOM_OUT, [](QPainter& p) { DrawZoom(p, true, false); }},
    {ID_TIME_ZOOM_IN, [](QPainter& p) { DrawZoom(p, true, true); }},
    {ID_FIT_ALL,
     [](QPainter& p) {
       DrawSmallWave(p, QRectF(6, 8, 16, 10));
       p.setPen(QPen(kInk, 1.5));
       // Brackets on both sides close the wave in, with the same shape mirrored.
       p.drawPolyline(QPolygonF({{6, 4}, {3, 4}, {3, 22}, {6, 22}}));
       p.drawPolyline(QPolygonF({{22, 4}, {25, 4}, {25, 22}, {22, 22}}));
     }},
    {ID_LEVEL_ZOOM_OUT, [](QPainter& p) { DrawZoom(p, false, false); }},
    {ID_LEVEL_ZOOM_IN, [](QPainter& p) { DrawZoom(p, false, true); }},
    {ID_PREV_FILE,
     [](QPainter& p) {
       DrawPage(p);
       // Previous and next differ only in the arrow's direction across the page.
       DrawArrow(p, {24, 15}, {4, 15}, QColor(30, 90, 180));
     }},
    {ID_NEXT_FILE,
     [](QPainter& p) {
       DrawPage(p);
       DrawArrow(p, {4, 15}, {24, 15}, QColor(30, 90, 180));
     }},
    {ID_PITCH_MARKS,
     [](QPainter& p) {
       DrawSmallWave(p, QRectF(3, 8, 22, 10));
       p.setPen(QPen(QColor(200, 30, 30), 1.5));
       // Four vertical red marks cross the whole wave at even spacing.
       for (double x : {6.0, 12.0, 18.0, 24.0}) p.drawLine(QPointF(x, 3), QPointF(x, 23));
     }},
    {ID_SHOW_WAVEFORM, [](QPainter& p) { DrawSmallWave(p, QRectF(3, 4, 22, 18)); }},
};

}  // namespace

QImage MakeToolBarImage(std::uint32_t id) {
  // The pixels of a new QImage are not initialised, so the fill gives the transparent background
  // that anything left undrawn keeps.
  QImage image(FrameResources::kToolBarButtonWidth, FrameResources::kToolBarButtonHeight,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // Antialiasing smooths the fractional coordinates used by the helpers, such as 3.8 and 1.5.
  p.setRenderHint(QPainter::Antialiasing);
  const auto button = std::find_if(std::begin(kButtonPictures), std::end(kButtonPictures),
                                   [id](const ButtonPicture& picture) { return picture.id == id; });
  // A table entry wins, and its picture is returned at once; only ids not in the table reach the
  // overlay curves.
  if (button != std::end(kButtonPictures)) {
    button->draw(p);
    return image;
  }
  // Every overlay curve with the id is drawn, each over the one before, and an id found nowhere
  // leaves the image transparent.
  for (const OverlayCurve& overlay : GetOverlayCurves())
    if (overlay.commandId == id) DrawOverlayCurveIcon(p, overlay);
  return image;
}
