/*
 * Formats the status bar's pane texts, most of them padded with one space at each end, and scales
 * pane widths given at 96 DPI to the screen's DPI.
 */
#include "app/status_panes.h"

#include <charconv>

namespace StatusPanes {

std::string ChannelsText(int channels) {
  if (channels == 1) return " モノラル ";
  if (channels == 2) return " ステレオ ";
  return " " + std::to_string(channels) + " ch ";
}

std::string HorizontalZoomText(int samplesPerPixel) { return " 横 1:" + std::to_string(samplesPerPixel) + " "; }

std::string VerticalZoomText(int levelZoom) { return " 縦 1:" + std::to_string(levelZoom) + " "; }

std::string RateText(std::uint32_t rate) { return " " + std::to_string(rate) + " Hz "; }

std::string BitsText(int bits) { return " " + std::to_string(bits) + " bit "; }

std::string ProgressText(float fraction, const std::string& prefix, const std::string& suffix) {
  char number[64];
  // The product is taken in float and then widened, so 0.425f prints as 42.5; the 64-byte buffer
  // holds any finite float in fixed form with one decimal.
  const auto result =
      std::to_chars(number, number + sizeof number, static_cast<double>(fraction * 100), std::chars_format::fixed, 1);
  return prefix + std::string(number, result.ptr) + " % 完了" + suffix;
}

// For example, 120 at 144 DPI gives 180, and 75 at 120 DPI gives 93.75, cut to 93.
int ScaledPaneWidth(int width96, double dpi) { return static_cast<int>(width96 * (dpi / 96.0)); }

}  // namespace StatusPanes
