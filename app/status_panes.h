#pragma once
// The texts of the status bar's information panes and of the cache-progress
// bar, and the panes' widths on the screen.

#include <cstdint>
#include <string>

namespace StatusPanes {

// " モノラル " for one channel, " ステレオ " for two, else " N ch ".
std::string ChannelsText(int channels);
// " 横 1:N ": N samples per pixel of the waveform.
std::string HorizontalZoomText(int samplesPerPixel);
// " 縦 1:N ": N the waveform's level zoom.
std::string VerticalZoomText(int levelZoom);
// " R Hz ".
std::string RateText(std::uint32_t rate);
// " B bit ".
std::string BitsText(int bits);
// prefix, fraction x 100 with one decimal (never the locale's comma),
// " % 完了", suffix: 0.425 reads "42.5 % 完了" between them.
std::string ProgressText(float fraction, const std::string& prefix, const std::string& suffix);
// A width given at 96 DPI, on a screen of `dpi` dots per inch (truncated).
int ScaledPaneWidth(int width96, double dpi);

}  // namespace StatusPanes
