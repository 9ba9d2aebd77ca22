/*
 * Loads, cuts and draws pictures for the image kind. LoadFile reads a file and may crop it,
 * keeping the result in image_. Draw either repeats whole tiles, whose corners TileCorners picks
 * with TileRange, or stretches the picture over the object's rectangle, turned about its centre
 * when degrees is not 0. When the picture is not turned, Draw first calls UpdateCache, which makes
 * a copy scaled to device size. That copy is kept in cache_ and reused while the device width and
 * height stay the same; Unload and ReleaseCache drop it.
 */
#include "daz2/fpi2_image.h"

#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>

#include "daz2/fpi2_drawing_guards.h"

namespace DAZ2 {
namespace {

// A pixel coordinate from a layout number, rounded to the nearest pixel.
double RoundPixel(float value) { return std::floor(static_cast<double>(value) + 0.5); }

// The range of tile indices [first, last] whose tiles may meet the span
// [clipStart, clipEnd), out of count tiles placed every step from start.
void TileRange(double start, double step, double size, double count, double clipStart,
               double clipEnd, long long& first, long long& last) {
  // Subtracting size lets a tile that starts before clipStart but reaches into it count. Example:
  // start 0, step 10, size 10, count 5 and clip [25, 45) give lo = floor(15/10) = 1 and hi =
  // min(4, ceil(4.5)) = 4, so tiles 1 to 4 are visited. Tile 1 does not actually meet the clip;
  // the caller's Overlaps test removes it.
  const double lo = std::max(0.0, std::floor((clipStart - size - start) / step));
  const double hi = std::min(count - 1, std::ceil((clipEnd - start) / step));
  // Indices beyond 2^53 cannot be told apart in a float position anyway.
  if (!(lo <= hi) || hi > 9e15) {
    // An empty range (first above last) makes the caller's loops run zero times; NaN bounds also
    // land here, because the comparison fails.
    first = 0;
    last = -1;
    return;
  }
  first = static_cast<long long>(lo);
  last = static_cast<long long>(hi);
}

}  // namespace

bool CFPI2Picture::LoadFile(const std::string& name, const std::string& openPath, float x, float y,
                            float w, float h) {
  // Checked before Unload, so an empty name keeps whatever picture was already loaded.
  if (name.empty()) return false;
  // Unloaded first, so every later failure leaves neither a picture nor a cache.
  Unload();
  QImage loaded(QString::fromStdString(openPath));
  if (loaded.isNull()) return false;
  // Both 0 keeps the whole file; otherwise both must be non-zero, since a 0 width or height rounds
  // to an empty area and fails.
  if (!(w == 0 && h == 0)) {
    const float cutWidth = std::max(0.0f, std::min(static_cast<float>(loaded.width()), w));
    const float cutHeight = std::max(0.0f, std::min(static_cast<float>(loaded.height()), h));
    // Example: a 100 by 80 picture with x 10, y 20, w 50, h 40 gives the area 10, 20, 50, 40,
    // which fits. With h 200 the height clamps to 80, and 20 + 80 passes the bottom, so loading
    // fails.
    const double left = RoundPixel(x), top = RoundPixel(y);
    const double width = RoundPixel(cutWidth), height = RoundPixel(cutHeight);
    // Also false for NaN.
    const bool inside = left >= 0 && top >= 0 && width > 0 && height > 0 &&
                        left + width <= loaded.width() && top + height <= loaded.height();
    if (!inside) return false;
    loaded = loaded.copy(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                         static_cast<int>(height));
    if (loaded.isNull()) return false;
  }
  image_ = std::move(loaded);
  fileName_ = name;
  return true;
}

void CFPI2Picture::Unload() {
  image_ = QImage();
  ReleaseCache();
  fileName_.clear();
}

void CFPI2Picture::ReleaseCache() {
  cache_ = QImage();
  cacheRect_ = {};
}

CFPI2RectF CFPI2Picture::MapToSource(const CFPI2RectF& rect,
                                          const CFPI2RectF& objectRect) const {
  // A zero-sized object maps everything to 0 instead of dividing by zero. Example: a
  // 200-pixel-wide picture over an object at x 50, width 100 gives fx 2, so a rect at x 60, width
  // 20 maps to source x 20, width 40.
  const float fx = objectRect.width == 0 ? 0 : GetImageWidth() / objectRect.width;
  const float fy = objectRect.height == 0 ? 0 : GetImageHeight() / objectRect.height;
  return {(rect.x - objectRect.x) * fx, (rect.y - objectRect.y) * fy, rect.width * fx,
          rect.height * fy};
}

CFPI2RectF CFPI2Picture::ToDevice(const CFPI2RectF& rect, const CFPI2ImagePlacement& placement) {
  const float z = placement.zoom;
  const float x = (rect.x - placement.origin.x) * z;
  const float y = (rect.y - placement.origin.y) * z;
  // Width and height come from the mapped right and bottom edges, so shared edges of neighbouring
  // rectangles land on the same device position. Example: origin x 10, zoom 2, rect x 15 width 5
  // gives x 10, width 10.
  return {x, y, (rect.x + rect.width - placement.origin.x) * z - x,
          (rect.y + rect.height - placement.origin.y) * z - y};
}

std::vector<QPointF> CFPI2Picture::TileCorners(const CFPI2RectF& objectRect, float tileWidth,
                                               float tileHeight, float zoom,
                                               const CFPI2RectF& clipBounds) {
  std::vector<QPointF> corners;
  if (!(tileWidth > 0 && tileHeight > 0)) return corners;
  // One more than the whole tiles that fit: width 250 with tile 100 gives 3 columns, and exactly
  // 200 also gives 3.
  const double columns = std::trunc(static_cast<double>(objectRect.width / tileWidth)) + 1;
  const double rows = std::trunc(static_cast<double>(objectRect.height / tileHeight)) + 1;
  // Scaled tiles overlap by one unit; a one-unit tile still advances.
  const float stepX = zoom == 1 ? tileWidth : std::max(1.0f, tileWidth - 1);
  const float stepY = zoom == 1 ? tileHeight : std::max(1.0f, tileHeight - 1);
  // Only tiles near the clip bounds can meet them; the rest are not visited.
  long long firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
  TileRange(objectRect.x, stepX, tileWidth, columns, clipBounds.x, clipBounds.Right(), firstColumn,
            lastColumn);
  TileRange(objectRect.y, stepY, tileHeight, rows, clipBounds.y, clipBounds.Bottom(), firstRow,
            lastRow);
  for (long long row = firstRow; row <= lastRow; ++row) {
    for (long long column = firstColumn; column <= lastColumn; ++column) {
      const CFPI2RectF tile{objectRect.x + static_cast<float>(column) * stepX,
                            objectRect.y + static_cast<float>(row) * stepY, tileWidth, tileHeight};
      // TileRange includes extra tiles at its low end; this test keeps only tiles that really meet
      // the clip bounds.
      if (Overlaps(tile, clipBounds)) corners.emplace_back(tile.x, tile.y);
    }
  }
  return corners;
}

bool CFPI2Picture::UpdateCache(const CFPI2ImagePlacement& placement) {
  const CFPI2RectF device = ToDevice(placement.rect, placement);
  // Only the size is compared, since the copy is placed at the current device position on each
  // draw; panning therefore reuses it.
  if (!cache_.isNull() && cacheRect_.width == device.width && cacheRect_.height == device.height)
    return true;
  ReleaseCache();
  // The cache is already released here, so a picture shown at or above its pixel size never draws
  // from an old copy. The false answer makes Draw stretch the picture directly.
  if (device.width >= std::trunc(GetImageWidth()) && device.height >= std::trunc(GetImageHeight()))
    return false;
  // Rounded up so a fractional device size keeps its last partial pixel; example: a 400 by 300
  // picture at zoom 0.5 gives a 200 by 150 copy.
  const int width = CeilToInt(device.width);
  const int height = CeilToInt(device.height);
  if (width <= 0 || height <= 0) return false;
  QImage cache(width, height, QImage::Format_ARGB32_Premultiplied);
  if (cache.isNull()) return false;
  // Cleared so that partial edge pixels and transparent parts of the picture stay transparent.
  cache.fill(Qt::transparent);
  {
    // Scoped so the painter ends before the image is moved into cache_.
    QPainter painter(&cache);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Mapping the rectangle against itself yields the whole picture as the source.
    painter.drawImage(QRectF(0, 0, device.width, device.height), image_,
                      MapToSource(placement.rect, placement.rect).ToQRectF());
  }
  cache_ = std::move(cache);
  cacheRect_ = device;
  ++cacheBuilds_;
  return true;
}

bool CFPI2Picture::Draw(QPainter& graphics, const CFPI2RectF& clipBounds,
                        const CFPI2ImagePlacement& placement, float degrees, bool repeat) {
  if (!HasImage()) return false;
  const CFPI2RectF& rect = placement.rect;
  // Tiles skip both the rotation and the cache; each is drawn at the picture's pixel size in
  // layout units.
  if (repeat) {
    // Whole tiles at their natural size, not turned.
    const QSizeF size(GetImageWidth(), GetImageHeight());
    for (const QPointF& corner :
         TileCorners(rect, GetImageWidth(), GetImageHeight(), placement.zoom, clipBounds))
      graphics.drawImage(QRectF(corner, size), image_);
    return true;
  }
  // Restores the transform and render hints on return, undoing the rotation and the resetTransform
  // below.
  const CGraphicsStateGuard state(graphics);
  graphics.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const bool turned = degrees != 0;
  // Turns about the centre: translate there, rotate, translate back.
  if (turned) {
    const float cx = (rect.x + rect.Right()) / 2;
    const float cy = (rect.y + rect.Bottom()) / 2;
    graphics.translate(cx, cy);
    graphics.rotate(degrees);
    graphics.translate(-cx, -cy);
  }
  // Checked in this order so UpdateCache is never called for a turned picture. The cache is drawn
  // in device pixels with the painter's transform removed, at truncated integer positions.
  if (!turned && UpdateCache(placement)) {
    const CFPI2RectF device = ToDevice(rect, placement);
    graphics.resetTransform();
    graphics.drawImage(QPoint(TruncToInt(device.x), TruncToInt(device.y)), cache_);
  } else {
    // The target holds both the object rectangle and the clip bounds. The source is the matching
    // area of the picture under the same mapping, cut to whole pixels.
    const CFPI2RectF target = Unite(rect, clipBounds);
    const CFPI2RectF source = MapToSource(target, rect);
    graphics.drawImage(target.ToQRectF(), image_,
                       QRectF(std::trunc(source.x), std::trunc(source.y), std::trunc(source.width),
                              std::trunc(source.height)));
  }
  return true;
}

}  // namespace DAZ2
