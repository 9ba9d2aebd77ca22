#pragma once
// Off-screen drawing buffers. The views and the waveform and spectrogram
// drawers draw into these memory contexts and copy the result to the window in
// one blit, so redrawing never flickers and a horizontal scroll redraws only
// the columns that came into view. User-interface thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi.h"

// A memory device context with its own bitmap of at most 16383 x 16383 pixels.
class CBitmapDC : public Platform::CDeviceContext {
 public:
  static constexpr int kMaxSide = 0x3FFF;

  // Makes a new bitmap of width x height; its content is undefined. False,
  // with nothing changed, for a missing reference context (or one without a
  // handle), a side over kMaxSide or below 0, or the size it already has (the
  // bitmap and its content stay: views call this on every paint). False too
  // when the bitmap cannot be made; the context is then empty with size 0, so
  // the next call with any size tries again.
  bool Create(const Platform::CDeviceContext* reference, int width, int height);

  Platform::Rect GetRect() const { return {0, 0, width_, height_}; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
};

// A CBitmapDC that can fill itself with a background picture, tiled from (0, 0).
class COffscreenDC : public CBitmapDC {
 public:
  // False, changing nothing, for an empty path; otherwise the picture is read
  // again (false and no picture when that fails) and drawn.
  bool LoadBackgroundImage(const std::string& path);
  // Tiles the picture over the whole bitmap and leaves the bitmap's rectangle
  // selected as the clip. Nothing without a picture or a bitmap. Owners call it
  // after every Create.
  void DrawBackground();
  bool HasBackgroundImage() const { return !image_.IsNull(); }

 private:
  Platform::CPicture image_;
};

// Top-left corners of the tiles that cover width x height with a picture of
// tileWidth x tileHeight: rows 0 to height / tileHeight and columns 0 to
// width / tileWidth, both inclusive (the last ones may lie wholly outside).
std::vector<Platform::Point> BackgroundTileOrigins(int width, int height, int tileWidth, int tileHeight);

// A CBitmapDC used as a horizontal ring of pixel columns (see
// foundation/scroll_ring.h): scrolling moves the ring's start instead of the
// pixels, so only the columns that come into view need drawing.
class CScrollBitmapDC : public CBitmapDC {
 public:
  // Moves logical column 0 to absolute column `position`; returns the logical
  // columns to redraw.
  Platform::Rect Scroll(std::int64_t position);
  // The buffer column of logical column x.
  int GetOffset(int x);
  // Splits logical columns into the parts before and after the wrap: buffer
  // rectangles to clip to and the logical rectangles they show.
  void GetSplitRects(const Platform::Rect& area, Platform::Rect* buffer1, Platform::Rect* buffer2,
                     Platform::Rect* logical1, Platform::Rect* logical2);
  // Copies logical columns [left, right) and rows [top, bottom) to the target
  // from x = kLeftPanel and row y, in at most two copies. The target's first
  // kLeftPanel columns belong to the caller's scale panel.
  void BlitTo(Platform::CDeviceContext* target, int y, const Platform::Rect& source);

  std::int64_t GetPosition() const { return position_; }
  // The buffer column that holds logical column 0.
  int GetWrapOffset();
  bool IsDirty() const { return dirty_; }
  // Position and offset back to 0, as after a resize that redraws everything.
  void ResetScroll();

  static constexpr int kLeftPanel = 55;

 private:
  void Refresh();

  std::int64_t position_ = 0;
  int wrapOffset_ = 0;
  int offsetWidth_ = 0;  // the width wrapOffset_ was computed for
  bool dirty_ = true;
};

// Selects a pen (or brush, or font) back when the scope ends. Built right after
// the selection with the object it returned:
//   CSelectObjectGuard guard(dc, dc.SelectObject(pen));
template <typename T>
class CSelectObjectGuard {
 public:
  CSelectObjectGuard(Platform::CDeviceContext& dc, T previous) : dc_(&dc), previous_(std::move(previous)) {}
  ~CSelectObjectGuard() { dc_->SelectObject(previous_); }
  CSelectObjectGuard(const CSelectObjectGuard&) = delete;
  CSelectObjectGuard& operator=(const CSelectObjectGuard&) = delete;

 private:
  Platform::CDeviceContext* dc_;
  T previous_;
};

// Makes rect the clip of dc (replacing any previous clip) and returns dc;
// nothing for a null context or one without a handle.
Platform::CDeviceContext* SelectClipRect(Platform::CDeviceContext* dc, const Platform::Rect& rect);
Platform::CDeviceContext& SelectClipRect(Platform::CDeviceContext& dc, const Platform::Rect& rect);
// Clips dc to rect moved by (dx, dy).
bool SelectOffsetClipRect(Platform::CDeviceContext& dc, int dx, int dy, const Platform::Rect& rect);
// Copies rect of source to (x, y) of target. True without drawing for an empty
// rectangle; otherwise whether the copy was made (false for a null source).
bool BlitRect(const Platform::CDeviceContext* source, Platform::CDeviceContext& target, int x, int y,
              const Platform::Rect& rect);
// The screen's horizontal pixels per inch / 96, read once per process.
double GetDpiScale();
// The ceiling of x when x minus its truncation is at least 0.5, else the floor:
// the nearest integer, halves upward, for x >= 0; the floor for negative x.
double RoundHalfUp(double x);
