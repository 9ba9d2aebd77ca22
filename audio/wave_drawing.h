#pragma once
// The geometry and the drawing steps of the waveform picture, free of any
// reader or cache so that they can be checked on their own: frames and
// pixel columns, channel bands, sample heights, the grid, and the three ways
// a column range is drawn (joined samples, max-to-min lines per column).
// Drawing functions are for the user-interface thread.

#include <cstdint>

#include "audio/wave_overview.h"
#include "audio/wave_packet.h"
#include "platform/gdi.h"

namespace Wave {

// How a column range is drawn, chosen by the frames per pixel column.
enum class WaveDrawRegime {
  Samples,   // up to 16: one sample per column, joined by lines
  MinMax,    // 17 to 511: a line from the maximum to the minimum of the column's samples
  Overview,  // 512 and more: the same lines from the overview cache
};
inline constexpr int kMaxSamplesPerPixelForSamples = 16;
inline constexpr int kMinSamplesPerPixelForOverview = kOverviewBlockFrames;
WaveDrawRegime GetDrawRegime(int samplesPerPixel);

// frame rounded down to a multiple of spp (frame itself when spp < 1).
std::int64_t AlignDown(std::int64_t frame, int samplesPerPixel);
// The column of a frame, counted from the aligned origin. Not upward: the
// column that shows the frame. Upward: the first column that starts at or
// after it (so the frame count gives the first column after the data).
// 0 when spp is 0.
std::int64_t SampleToPixel(std::int64_t frame, bool upward, std::int64_t alignedOrigin, int samplesPerPixel);
// The first frame of column x; 0 when that is negative.
std::int64_t PixelToSample(std::int64_t x, std::int64_t alignedOrigin, int samplesPerPixel);
// The smallest power of two p with width x p >= length (1 at least).
int GetZoomPower(int width, std::int64_t length);

// A channel's horizontal band: its centre row and half its height.
struct ChannelBand {
  int centre = 0;
  int half = 0;
};
// Band of channel c of `channels` in a picture `height` rows high: centre
// c x height / channels + (height / channels) / 2, half (height / 2) / channels.
ChannelBand GetChannelBand(int channel, int channels, int height);
// The row of a 16-bit sample in its band: centre + floor(v x -(half x zoom)
// / 32768), the offset held to [-32768, 32767]. Full scale at zoom 1 lands at
// the band's top.
int SampleToY(int value, const ChannelBand& band, int levelZoom);

// What the grid and the waveform are drawn with.
struct WaveColors {
  Platform::ColorRef waveform = Platform::Rgb(0, 0, 255);
  Platform::ColorRef dataBackground = Platform::Rgb(255, 255, 255);
  Platform::ColorRef beyondData = Platform::Rgb(160, 160, 160);
};
inline constexpr Platform::ColorRef kGridColor = Platform::Rgb(0, 0, 0);
inline constexpr Platform::ColorRef kGridMinorColor = Platform::Rgb(192, 192, 192);

// Background and level lines of the buffer rectangle `r`, whose first
// `dataColumns` columns show data and the rest lies beyond it. Leaves the
// context clipped to r.
void DrawGridColumns(Platform::CDeviceContext& dc, const Platform::Rect& r, std::int64_t dataColumns, int channels,
                     int height, const WaveColors& colors);
// One vertical line per (maximum, minimum) pair, column j at r.left + j, in
// each channel's band.
void DrawPeakLines(Platform::CDeviceContext& dc, const Platform::Rect& r, const CInt16Channels& pairs, int height,
                   int levelZoom, Platform::ColorRef color);
// Samples joined by lines, sample j at column x0 + j, in each channel's band
// clipped to r's columns; nothing with fewer than 2 samples.
void DrawSampleLines(Platform::CDeviceContext& dc, const Platform::Rect& r, int x0, const CInt16Channels& samples,
                     int height, int levelZoom, Platform::ColorRef color);

}  // namespace Wave
