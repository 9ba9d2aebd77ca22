/*
 * Manages offscreen drawing surfaces. CBitmapDC creates a memory bitmap after checking its size,
 * and COffscreenDC tiles a loaded image across its surface. CScrollBitmapDC maps a logical scroll
 * position onto buffer columns through a wrap offset from ScrollRing. Scroll only records the
 * position and marks it dirty; every reader calls Refresh first, so the offset is recomputed at
 * most once per change of position or width. Free helpers set clip rectangles, blit, read the DPI
 * scale and round.
 */
#include "foundation/bitmap_dc.h"

#include <cmath>

#include "foundation/scroll_ring.h"

bool CBitmapDC::Create(const Platform::CDeviceContext* reference, int width, int height) {
  if (reference == nullptr || !reference->HasHandle()) return false;
  // The unsigned cast turns a negative size into a huge value, so one compare rejects both
  // negative sizes and sizes over kMaxSide.
  if (static_cast<unsigned>(width) > kMaxSide || static_cast<unsigned>(height) > kMaxSide) return false;
  // An unchanged size also returns false but keeps the current bitmap, so false does not always
  // mean failure.
  if (width == width_ && height == height_) return false;
  DeleteDC();
  if (!CreateMemory(width, height)) {
    // Forget the old size too, or a retry at this size would count as unchanged.
    width_ = 0;
    height_ = 0;
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

bool COffscreenDC::LoadBackgroundImage(const std::string& path) {
  if (path.empty()) return false;
  if (!image_.Load(path)) return false;
  DrawBackground();
  return true;
}

std::vector<Platform::Point> BackgroundTileOrigins(int width, int height, int tileWidth, int tileHeight) {
  std::vector<Platform::Point> origins;
  if (tileWidth <= 0 || tileHeight <= 0 || width < 0 || height < 0) return origins;
  // Using <= with integer division adds one row and column for a partial tile. For example, width
  // 250 with tile 100 gives columns 0, 100 and 200; width 200 gives the same three, the last lying
  // past the edge.
  for (int r = 0; r <= height / tileHeight; ++r) {
    for (int c = 0; c <= width / tileWidth; ++c) origins.push_back({c * tileWidth, r * tileHeight});
  }
  return origins;
}

void COffscreenDC::DrawBackground() {
  if (image_.IsNull() || !HasHandle()) return;
  SelectClipRect(GetRect());
  for (const Platform::Point& p :
       BackgroundTileOrigins(GetWidth(), GetHeight(), image_.GetWidth(), image_.GetHeight())) {
    DrawPicture(p.x, p.y, image_);
  }
}

void CScrollBitmapDC::Refresh() {
  // The offset depends on the width as well, which a new bitmap may change.
  if (!dirty_ && offsetWidth_ == GetWidth()) return;
  // This is the only place the offset is recomputed; Scroll and ResetScroll only set the inputs.
  wrapOffset_ = ScrollRing::WrapOffset(position_, GetWidth());
  offsetWidth_ = GetWidth();
  dirty_ = false;
}

Platform::Rect CScrollBitmapDC::Scroll(std::int64_t position) {
  const std::int64_t old = position_;
  if (position != old) {
    position_ = position;
    dirty_ = true;
  }
  // The strip is computed even when the position is unchanged, from the old and new positions.
  return ScrollRing::ScrollStrip(old, position, GetWidth(), GetHeight());
}

int CScrollBitmapDC::GetOffset(int x) {
  Refresh();
  return ScrollRing::BufferColumn(x, GetWidth(), wrapOffset_);
}

int CScrollBitmapDC::GetWrapOffset() {
  Refresh();
  return wrapOffset_;
}

void CScrollBitmapDC::ResetScroll() {
  position_ = 0;
  dirty_ = true;
  Refresh();
}

void CScrollBitmapDC::GetSplitRects(const Platform::Rect& area, Platform::Rect* buffer1, Platform::Rect* buffer2,
                                    Platform::Rect* logical1, Platform::Rect* logical2) {
  Refresh();
  const ScrollRing::SplitRects split = ScrollRing::Split(area, GetWidth(), wrapOffset_);
  if (buffer1 != nullptr) *buffer1 = split.buffer1;
  if (buffer2 != nullptr) *buffer2 = split.buffer2;
  if (logical1 != nullptr) *logical1 = split.logical1;
  if (logical2 != nullptr) *logical2 = split.logical2;
}

void CScrollBitmapDC::BlitTo(Platform::CDeviceContext* target, int y, const Platform::Rect& source) {
  if (target == nullptr) return;
  Refresh();
  const ScrollRing::BlitParts parts = ScrollRing::Blit(source, GetWidth(), GetHeight(), wrapOffset_);
  // At the wrap the source may split into two parts; an empty part is skipped rather than blitted.
  for (const ScrollRing::BlitPart& part : {parts.first, parts.second}) {
    if (part.columns > 0 && part.rows > 0) {
      target->BitBlt(kLeftPanel + part.targetX, y, part.columns, part.rows, this, part.sourceX, part.sourceY);
    }
  }
}

Platform::CDeviceContext* SelectClipRect(Platform::CDeviceContext* dc, const Platform::Rect& rect) {
  if (dc != nullptr && dc->HasHandle()) dc->SelectClipRect(rect);
  return dc;
}

Platform::CDeviceContext& SelectClipRect(Platform::CDeviceContext& dc, const Platform::Rect& rect) {
  dc.SelectClipRect(rect);
  return dc;
}

bool SelectOffsetClipRect(Platform::CDeviceContext& dc, int dx, int dy, const Platform::Rect& rect) {
  dc.SelectClipRect(rect.Offset(dx, dy));
  return true;
}

bool BlitRect(const Platform::CDeviceContext* source, Platform::CDeviceContext& target, int x, int y,
              const Platform::Rect& rect) {
  if (rect.IsEmpty()) return true;
  return target.BitBlt(x, y, rect.Width(), rect.Height(), source, rect.left, rect.top);
}

double GetDpiScale() {
  // A function-local static is computed once on the first call, so later DPI changes are not seen.
  static const double scale = Platform::GetScreenDpiX() / 96.0;
  return scale;
}

// For example, 2.5 has fraction 0.5 and rounds up to 3, while 2.4 floors to 2.
double RoundHalfUp(double x) { return x - std::trunc(x) >= 0.5 ? std::ceil(x) : std::floor(x); }
