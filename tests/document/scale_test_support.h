#pragma once
// Pixel probes for the ruler and scale tests: read a rectangle of a context,
// and draw a text the way the scales draw their labels into a scratch context
// so that a label can be recognised by its pixels, whatever font the machine
// maps the faces to.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi.h"

namespace ScaleTest {

using Platform::ColorRef;
using Platform::Rect;

// The pixels of `area` row by row; kInvalidColor outside the context.
inline std::vector<ColorRef> Pixels(const Platform::CDeviceContext& dc, const Rect& area) {
  std::vector<ColorRef> pixels;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) pixels.push_back(dc.GetPixel(x, y));
  }
  return pixels;
}

// A text drawn on a width x height context filled with `background`, in a
// fresh context's colours (black on an opaque white cell). With a format the
// text goes through DrawText into `box`, otherwise through TextOut at the
// box's top-left corner.
struct TextPicture {
  int width = 0;
  int height = 0;
  ColorRef background = 0;
  Platform::Font font;

  std::vector<ColorRef> Draw(std::string_view text, Rect box, const Rect& area, unsigned format = ~0u) const {
    Platform::CDeviceContext dc;
    EXPECT_TRUE(dc.CreateMemory(width, height));
    dc.FillRect({0, 0, width, height}, background);
    dc.SelectObject(font);
    if (format == ~0u) {
      dc.TextOut(box.left, box.top, text);
    } else {
      dc.DrawText(text, &box, format);
    }
    return Pixels(dc, area);
  }

  // Draw's pixels hold a glyph: some are neither the background nor the white cell.
  std::vector<ColorRef> DrawInk(std::string_view text, const Rect& box, const Rect& area, unsigned format = ~0u) const {
    std::vector<ColorRef> pixels = Draw(text, box, area, format);
    const bool ink = std::any_of(pixels.begin(), pixels.end(), [this](ColorRef c) {
      return c != background && c != Platform::Rgb(255, 255, 255);
    });
    EXPECT_TRUE(ink) << "no glyph of \"" << text << "\" in the area";
    return pixels;
  }

  // The cell TextOut fills for `text` at (x, y).
  Rect Cell(std::string_view text, int x, int y) const {
    Platform::CDeviceContext dc;
    EXPECT_TRUE(dc.CreateMemory(1, 1));
    dc.SelectObject(font);
    const Platform::Size size = dc.GetTextExtent(text);
    return {x, y, x + size.cx, y + size.cy};
  }
};

}  // namespace ScaleTest
