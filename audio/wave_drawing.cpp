/*
 * Turns frames, samples and channel indices into pixel columns and rows, then draws the waveform
 * picture's pieces with them. Column positions come from an origin aligned down to the frames per
 * column, so each column always starts at a multiple of that count. Channels share the height in
 * equal bands, and each sample's row is scaled from its band's half height. DrawGridColumns paints
 * the background that the line-drawing functions then draw over, and each drawing function sets
 * its own clip.
 */
#include "audio/wave_drawing.h"

#include <algorithm>

#include "foundation/bitmap_dc.h"

namespace Wave {

WaveDrawRegime GetDrawRegime(int samplesPerPixel) {
  // The choice rests on the two limits alone, so changing either constant moves one regime's whole
  // range.
  if (samplesPerPixel <= kMaxSamplesPerPixelForSamples) return WaveDrawRegime::Samples;
  if (samplesPerPixel < kMinSamplesPerPixelForOverview) return WaveDrawRegime::MinMax;
  return WaveDrawRegime::Overview;
}

std::int64_t AlignDown(std::int64_t frame, int samplesPerPixel) {
  if (samplesPerPixel < 1) return frame;
  return frame - frame % samplesPerPixel;
}

std::int64_t SampleToPixel(std::int64_t frame, bool upward, std::int64_t alignedOrigin, int samplesPerPixel) {
  if (samplesPerPixel == 0) return 0;
  // Example: origin 0, spp 4, frame 9 gives (8 - 0) / 4 = 2. Taken upward, the same frame gives 2
  // + 1 = 3, while frame 8 gives 2 both ways.
  if (!upward) return (AlignDown(frame, samplesPerPixel) - alignedOrigin) / samplesPerPixel;
  const std::int64_t d = frame - alignedOrigin;
  return d / samplesPerPixel + (d % samplesPerPixel != 0 ? 1 : 0);
}

std::int64_t PixelToSample(std::int64_t x, std::int64_t alignedOrigin, int samplesPerPixel) {
  const std::int64_t frame = alignedOrigin + x * samplesPerPixel;
  return frame < 0 ? 0 : frame;
}

int GetZoomPower(int width, std::int64_t length) {
  if (width < 1) return 1;
  std::int64_t p = 1;
  // Past 2^30 no power fits an int; the caller's zoom limits lie far below.
  while (static_cast<std::int64_t>(width) * p < length && p < (std::int64_t{1} << 30)) p *= 2;
  return static_cast<int>(p);
}

ChannelBand GetChannelBand(int channel, int channels, int height) {
  if (channels < 1) return {};
  const int bandHeight = height / channels;
  // Example: height 300, 2 channels: channel 0 has centre 75, channel 1 has centre 225, and both
  // have half 75.
  return {channel * height / channels + bandHeight / 2, (height / 2) / channels};
}

int SampleToY(int value, const ChannelBand& band, int levelZoom) {
  // Example: half 75, zoom 1, value 32767: the product is -2457525, and shifting it by 15 gives
  // -75, the band's top row.
  const std::int64_t s = -(static_cast<std::int64_t>(band.half) * levelZoom);
  // An arithmetic shift is a floor division by 32768.
  const std::int64_t offset = std::clamp<std::int64_t>((value * s) >> 15, -32768, 32767);
  return band.centre + static_cast<int>(offset);
}

namespace {

void HorizontalLine(Platform::CDeviceContext& dc, int x1, int x2, int y) {
  dc.MoveTo(x1, y);
  dc.LineTo(x2, y);
}

Platform::Rect BandClip(const Platform::Rect& r, const ChannelBand& band) {
  return {r.left, band.centre - band.half, r.right, band.centre + band.half};
}

}  // namespace

void DrawGridColumns(Platform::CDeviceContext& dc, const Platform::Rect& r, std::int64_t dataColumns, int channels,
                     int height, const WaveColors& colors) {
  dc.SelectClipRect(r);
  const int width = r.Width();
  // u is the number of data columns that fit in r. Columns from u on get the beyond-data colour
  // and no level lines.
  const int u = static_cast<int>(std::clamp<std::int64_t>(dataColumns, 0, std::max(width, 0)));
  if (width - u > 0) dc.FillRect({r.left + u, r.top, r.right, r.bottom}, colors.beyondData);
  if (u <= 0) return;
  dc.FillRect({r.left, r.top, r.left + u, r.bottom}, colors.dataBackground);
  const int x1 = r.left - 1;
  const int x2 = r.left + u;
  CSelectObjectGuard<Platform::Pen> pen(dc, dc.GetCurrentPen());
  for (int c = 0; c < channels; ++c) {
    const ChannelBand band = GetChannelBand(c, channels, height);
    const int m = band.centre;
    const int h = band.half;
    // Every channel after the first gets a two-pixel separator along the top of its band.
    if (c > 0) {
      dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 2, kGridColor});
      HorizontalLine(dc, x1, x2, m - h);
    }
    dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, kGridColor});
    // Full-strength lines at the centre and half-way to each edge, then lighter lines at the
    // quarters.
    for (int y : {m - h / 2, m, m + h / 2}) HorizontalLine(dc, x1, x2, y);
    dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, kGridMinorColor});
    for (int y : {m - 3 * h / 4, m - h / 4, m + h / 4, m + 3 * h / 4}) HorizontalLine(dc, x1, x2, y);
  }
}

void DrawPeakLines(Platform::CDeviceContext& dc, const Platform::Rect& r, const CInt16Channels& pairs, int height,
                   int levelZoom, Platform::ColorRef color) {
  const int channels = static_cast<int>(pairs.size());
  CSelectObjectGuard<Platform::Pen> pen(dc, dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, color}));
  for (int c = 0; c < channels; ++c) {
    const ChannelBand band = GetChannelBand(c, channels, height);
    // The clip covers r's columns and only this band's rows, so a raised level zoom cannot draw
    // into a neighbouring channel.
    dc.SelectClipRect(BandClip(r, band));
    const std::vector<std::int16_t>& channel = pairs[static_cast<std::size_t>(c)];
    // Entries come in pairs: element 2j is column j's maximum and element 2j + 1 is its minimum.
    // An odd last element is ignored.
    const int columns = static_cast<int>(channel.size() / 2);
    for (int j = 0; j < columns; ++j) {
      const int x = r.left + j;
      dc.MoveTo(x, SampleToY(channel[2 * j], band, levelZoom));
      dc.LineTo(x, SampleToY(channel[2 * j + 1], band, levelZoom));
    }
  }
}

void DrawSampleLines(Platform::CDeviceContext& dc, const Platform::Rect& r, int x0, const CInt16Channels& samples,
                     int height, int levelZoom, Platform::ColorRef color) {
  const int count = GetInt16ChannelLength(samples);
  if (count < 2) return;
  const int channels = static_cast<int>(samples.size());
  CSelectObjectGuard<Platform::Pen> pen(dc, dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, color}));
  for (int c = 0; c < channels; ++c) {
    const ChannelBand band = GetChannelBand(c, channels, height);
    dc.SelectClipRect(BandClip(r, band));
    const std::vector<std::int16_t>& channel = samples[static_cast<std::size_t>(c)];
    dc.MoveTo(x0, SampleToY(channel[0], band, levelZoom));
    // Each channel is read up to the shared count, so every channel is taken to hold at least that
    // many samples.
    for (int j = 1; j < count; ++j) dc.LineTo(x0 + j, SampleToY(channel[j], band, levelZoom));
  }
}

}  // namespace Wave
