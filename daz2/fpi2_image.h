#pragma once
// The image kind ("Image" sections): a picture file stretched over the
// object's rectangle, optionally cut out of a larger file, turned about the
// rectangle's centre, or repeated as tiles. A picture shown smaller than its
// pixel size is drawn from a copy scaled to the device size, made once per
// device size. Image buttons hold four of them. UI thread only.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <cmath>
#include <string>
#include <vector>

#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_values.h"
#include "platform/text.h"

class QPainter;

namespace DAZ2 {

// Where a picture is drawn: the object's rectangle and the viewer's zoom
// and origin (layout units).
struct CFPI2ImagePlacement {
  CFPI2RectF rect;
  float zoom = 1;
  CFPI2PointF origin;
};

// A loaded picture with its device-size copy.
class CFPI2Picture {
 public:
  // Loads the file at openPath (UTF-8) and remembers name (as the layout
  // wrote it). When w or h is not 0 the picture is cut to the area at (x,
  // y) of width min(picture width, w) and height min(picture height, h),
  // each at least 0; an area that does not lie inside the picture, or has
  // no pixels, fails. On failure nothing stays loaded. An empty name does
  // nothing and fails.
  bool LoadFile(const std::string& name, const std::string& openPath, float x, float y, float w,
                float h);
  void Unload();
  void ReleaseCache();

  bool HasImage() const { return !image_.isNull(); }
  const QImage& GetImage() const { return image_; }
  const std::string& GetFileName() const { return fileName_; }
  float GetImageWidth() const { return static_cast<float>(image_.width()); }
  float GetImageHeight() const { return static_cast<float>(image_.height()); }
  bool HasAlpha() const { return image_.hasAlphaChannel(); }

  // Layout rectangle to picture pixels, the picture being stretched over
  // placement.rect.
  CFPI2RectF MapToSource(const CFPI2RectF& rect, const CFPI2RectF& objectRect) const;
  // Layout rectangle to canvas pixels as the viewer's transform maps it.
  static CFPI2RectF ToDevice(const CFPI2RectF& rect, const CFPI2ImagePlacement& placement);
  // The tiles' top-left corners that meet clipBounds, row by row: steps of
  // the picture's size at zoom 1, one unit less otherwise (never below 1).
  static std::vector<QPointF> TileCorners(const CFPI2RectF& objectRect, float tileWidth,
                                          float tileHeight, float zoom,
                                          const CFPI2RectF& clipBounds);

  // Makes the device-size copy unless it is current; false when the picture
  // is shown at or above its pixel size, or the copy cannot be made (the
  // picture is then drawn directly).
  bool UpdateCache(const CFPI2ImagePlacement& placement);
  const QImage& GetCache() const { return cache_; }
  const CFPI2RectF& GetCacheRect() const { return cacheRect_; }
  // How many device-size copies were made.
  int GetCacheBuildCount() const { return cacheBuilds_; }

  // Tiles, or the picture stretched and turned by degrees about the
  // rectangle's centre (from the cache when not turned). False without a
  // picture.
  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds, const CFPI2ImagePlacement& placement,
            float degrees, bool repeat);

 private:
  QImage image_;
  QImage cache_;
  CFPI2RectF cacheRect_;
  std::string fileName_;
  int cacheBuilds_ = 0;
};

template <typename V>
class CFPI2Image : public CFPI2Object<V> {
 public:
  explicit CFPI2Image(V* viewer) : CFPI2Object<V>(viewer) {}

  const CFPI2Picture& GetPicture() const { return picture_; }
  float GetRotateRadian() const { return rotate_; }
  float GetOriginalRotateRadian() const { return originalRotate_; }
  bool IsRepeat() const { return repeat_; }

  // Loads a picture named in the layout (resolved against the layout's
  // folder) and cuts it (see CFPI2Picture::LoadFile); then FitNaturalSize.
  bool LoadFile(const std::string& path, float x, float y, float w, float h) {
    if (path.empty()) return false;
    const std::string openPath = this->GetViewer() ? this->GetViewer()->ResolveLayoutPath(path)
                                                   : Platform::Cp932ToUtf8(path);
    if (!picture_.LoadFile(path, openPath, x, y, w, h)) return false;
    FitNaturalSize();
    return true;
  }
  // Empty right and bottom tokens become "W" and "H" sizes of the picture,
  // so the object takes the picture's pixel size in layout units.
  bool FitNaturalSize() {
    if (!picture_.HasImage()) return false;
    if (this->GetToken(this->kRight).empty())
      this->SetToken(this->kRight, FormatTokenF('W', picture_.GetImageWidth()));
    if (this->GetToken(this->kBottom).empty())
      this->SetToken(this->kBottom, FormatTokenF('H', picture_.GetImageHeight()));
    return true;
  }
  void Unload() { picture_.Unload(); }

  // False when there is no picture or the rectangle is empty both ways.
  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds) override {
    if (!picture_.HasImage()) return false;
    const float left = this->GetLeft(), top = this->GetTop();
    const float right = this->GetRight(), bottom = this->GetBottom();
    if (left == right && top == bottom) return false;
    CFPI2ImagePlacement placement;
    placement.rect = CFPI2RectF::FromEdges(left, top, right, bottom);
    if (this->GetViewer()) {
      placement.zoom = this->GetViewer()->GetZoom();
      placement.origin = this->GetViewer()->GetOrigin();
    }
    const float degrees = (rotate_ - originalRotate_) / 3.1415927f * 180;
    return picture_.Draw(graphics, clipBounds, placement, degrees, repeat_);
  }
  // FileName (path[,x,y,w,h]), RotateRadian, OriginalRotateRadian, Option
  // (Repeat), then the common keys (which may replace the natural size).
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("FileName")) {
      changed |=
          LoadFile(section.GetItem("FileName", 0), section.GetFloatItem("FileName", 1, 0),
                   section.GetFloatItem("FileName", 2, 0), section.GetFloatItem("FileName", 3, 0),
                   section.GetFloatItem("FileName", 4, 0));
    }
    if (section.HasKey("RotateRadian"))
      changed |= AssignIfDifferent(rotate_, AtofFloat(section.GetRawString("RotateRadian")));
    if (section.HasKey("OriginalRotateRadian"))
      changed |= AssignIfDifferent(originalRotate_,
                                   AtofFloat(section.GetRawString("OriginalRotateRadian")));
    if (section.HasKey("Option"))
      changed |= AssignIfDifferent(repeat_, section.HasItem("Option", "Repeat"));
    return CFPI2Object<V>::Load(section) || changed;
  }
  // Whether the pixel under `point` shows anything (its alpha is not 0), the
  // picture being stretched over `rect` (layout units). False outside the
  // rectangle or the picture's pixels, and without a picture or a rectangle
  // of area. An image button passes its own rectangle, which its pictures
  // take at every draw: theirs are stale until the first.
  bool GetPixel(const CFPI2PointF& point, const CFPI2RectF& rect) const {
    const QImage& image = picture_.GetImage();
    if (image.isNull() || !rect.HasArea() || !rect.Contains(point)) return false;
    const double px = std::floor((static_cast<double>(point.x) - rect.x) * image.width() / rect.width);
    const double py = std::floor((static_cast<double>(point.y) - rect.y) * image.height() / rect.height);
    if (!(px >= 0 && py >= 0 && px < image.width() && py < image.height())) return false;
    return qAlpha(image.pixel(static_cast<int>(px), static_cast<int>(py))) != 0;
  }
  // A picture without alpha covers its rectangle, unless it is turned.
  bool IsOpaque() const override {
    return picture_.HasImage() && !picture_.HasAlpha() && rotate_ == originalRotate_;
  }

 private:
  CFPI2Picture picture_;
  float rotate_ = 0;
  float originalRotate_ = 0;
  bool repeat_ = false;
};

}  // namespace DAZ2
