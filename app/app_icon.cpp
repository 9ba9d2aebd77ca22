/*
 * Paints the application icon at run time into transparent images of 16, 32, 48 and 64 pixels, and
 * gathers them into one QIcon. Every length, pen width and corner radius is a fraction of the
 * size, so each pixmap is the same drawing scaled.
 */
#include "app/app_icon.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

QPixmap DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  painter.setPen(QPen(QColor(40, 60, 120), s / 32));
  painter.setBrush(QColor(235, 240, 250));
  painter.drawRoundedRect(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9), s * 0.12, s * 0.12);
  // Marks.
  painter.setPen(QPen(QColor(0, 0, 255), s / 24));
  for (qreal x : {0.3, 0.62}) painter.drawLine(QPointF(s * x, s * 0.15), QPointF(s * x, s * 0.85));
  // A decaying wave.
  QPainterPath wave;
  for (int i = 0; i <= 48; ++i) {
    const qreal t = i / 48.0;
    // The sine makes almost three cycles (18 radians) under an envelope that is 1 at t = 0.45 and
    // falls off on both sides. The factor 0.3 keeps the wave between 0.2 and 0.8 of the height.
    const qreal y = 0.5 + 0.3 * std::sin(t * 18.0) * std::exp(-2.0 * std::fabs(t - 0.45));
    const QPointF point(s * (0.12 + 0.76 * t), s * y);
    if (i == 0)
      wave.moveTo(point);
    else
      wave.lineTo(point);
  }
  painter.setPen(QPen(QColor(0, 110, 40), s / 18));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(wave);
  return QPixmap::fromImage(image);
}

}  // namespace

QIcon GetApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
  return icon;
}
