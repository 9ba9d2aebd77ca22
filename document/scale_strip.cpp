/*
 * Clears a scale strip and draws ticks with right-aligned labels on it. Callers clear first, then
 * call DrawTick once per tick; the pen and font are selected only for each drawing.
 */
#include "document/scale_strip.h"

namespace ScaleStrip {

namespace {

constexpr int kTickLength = 6;
constexpr int kLabelTenths = 70;
constexpr const char* kLabelFace = "Arial";

}  // namespace

bool Clear(CBitmapDC& image, Platform::ColorRef background) {
  if (!image.HasHandle()) return false;
  image.RemoveClip();
  image.FillRect(image.GetRect(), background);
  return true;
}

void DrawTick(CBitmapDC& image, int y, Platform::ColorRef tickColor, const Platform::Rect& box, std::string_view text) {
  const int width = image.GetWidth();
  {
    // The block ends the pen guard before the font is selected.
    CSelectObjectGuard<Platform::Pen> pen(image, image.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, tickColor}));
    image.MoveTo(width - kTickLength, y);
    image.LineTo(width, y);
  }
  CSelectObjectGuard<Platform::Font> font(image, image.SelectObject(Platform::Font::FromPoints(kLabelTenths, kLabelFace)));
  // DrawText takes a pointer to a rectangle, so the const box is copied first.
  Platform::Rect rect = box;
  image.DrawText(text, &rect, Platform::TextFormat::kRight | Platform::TextFormat::kVCenter);
}

}  // namespace ScaleStrip
