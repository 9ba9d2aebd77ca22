#pragma once
// Drawing shared by the level and frequency scales: a strip beside a picture,
// filled with a background colour, with ticks at its right edge and small
// right-aligned labels left of them. UI thread only.

#include <string_view>

#include "foundation/bitmap_dc.h"
#include "platform/gdi.h"

namespace ScaleStrip {

// Clears the clip and fills the whole image; false without an image.
bool Clear(CBitmapDC& image, Platform::ColorRef background);
// A tick from 6 columns left of the image's right edge to the edge at row y,
// and `text` right-aligned and centred in `box` (7-point "Arial", the
// context's text colours).
void DrawTick(CBitmapDC& image, int y, Platform::ColorRef tickColor, const Platform::Rect& box, std::string_view text);

}  // namespace ScaleStrip
