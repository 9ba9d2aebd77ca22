#pragma once
// The curves drawn over the waveform, one row each: where the values come
// from, the colour they are drawn in, the command that shows and hides them,
// its menu text and its tool-bar picture. The document's pictures give the
// waveform viewer one overlay per row, which the document fills in row order;
// the commands, the View menu's "セグメント情報" popup and the analysis tool
// bar are built from the rows. A new curve is one row here, its command id and its own code.

#include <cstdint>
#include <vector>

#include "platform/gdi.h"

namespace Mark {
class CSegmentDetector;
}

// A curve's tool-bar picture on the 28 x 26 button, drawn in the curve's
// colour with a 2-pixel pen: a line through the points, or a peak per
// value, a vertical stroke that tall up from the bottom row, one every
// 3.8 pixels from x = 5.
struct OverlayCurveIcon {
  enum class Shape { Line, Peaks };
  Shape shape = Shape::Line;
  std::vector<Platform::Point> points;  // Line
  std::vector<int> peaks;               // Peaks
};

struct OverlayCurve {
  // The curve among a segment detection's results: one value per sample,
  // 0 to 1.
  const std::vector<float>& (Mark::CSegmentDetector::*source)() const;
  Platform::ColorRef colour;
  std::uint32_t commandId;  // toggles the curve; checked while it is shown
  const char* menuText;
  OverlayCurveIcon icon;
};

// The rows, in the order the viewer holds them and the menu lists them.
const std::vector<OverlayCurve>& GetOverlayCurves();
