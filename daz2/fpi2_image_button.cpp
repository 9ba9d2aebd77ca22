#include "daz2/fpi2_image_button.h"

#include <QColor>
#include <cmath>

namespace DAZ2 {

bool HitOpaquePixel(const CFPI2Picture& picture, const CFPI2RectF& rect, const CFPI2PointF& point) {
  const QImage& image = picture.GetImage();
  // Mapped against the button's own rectangle (the picture's is stale until
  // its first draw); a rectangle without area hits nothing.
  if (image.isNull() || !rect.HasArea() || !rect.Contains(point)) return false;
  const double px =
      std::floor((static_cast<double>(point.x) - rect.x) * image.width() / rect.width);
  const double py =
      std::floor((static_cast<double>(point.y) - rect.y) * image.height() / rect.height);
  if (!(px >= 0 && py >= 0 && px < image.width() && py < image.height())) return false;
  return qAlpha(image.pixel(static_cast<int>(px), static_cast<int>(py))) != 0;
}

}  // namespace DAZ2
