/*
 * Draws the level scale into its bitmap. GetTicks works out each channel's ticks and labels from
 * the image size, channel count and zoom, and Draw clears the image, draws the right border, then
 * each tick. Resize and ShowView redraw after clamping the vertical offset, whose limit depends on
 * both the image height and the zoom; SetChannels only stores the count.
 */
#include "document/amplitude_scale.h"

#include <algorithm>
#include <cmath>

#include "document/scale_strip.h"
#include "platform/text.h"

namespace {

constexpr Platform::ColorRef kBorderColor = Platform::Rgb(160, 160, 160);
constexpr Platform::ColorRef kTickColor = Platform::Rgb(96, 96, 96);
constexpr Platform::ColorRef kZeroTickColor = Platform::Rgb(0, 0, 96);
constexpr int kLabelRight = 8;   // the labels end this far left of the right edge
constexpr int kLabelHalf = 10;   // rows of a label above and below its tick
constexpr int kMaxTickRows = 20;  // a half band of this many rows or more is split until its ticks are closer

}  // namespace

std::string CAmplitudeScale::FormatLevel(double level) {
  // %g would print a whole level as "1", so the two ends get one decimal.
  if (std::fabs(level) == 1.0) return Platform::FormatC("%.1f", level);
  return Platform::FormatC("%g", level);
}

std::vector<CLevelTick> CAmplitudeScale::GetTicks(int width, int height) const {
  std::vector<CLevelTick> ticks;
  if (m_channels < 1) return ticks;
  const int halfBand = height / 2 / m_channels;
  int perHalfBand = 1;
  // The steps per half band double until each step is under kMaxTickRows rows. For height 400 and
  // 2 channels, halfBand is 100 and doubling goes 2, 4, 8 (100 / 8 = 12), so k is 4.
  if (halfBand >= kMaxTickRows) {
    perHalfBand = 2;
    while (halfBand / perHalfBand >= kMaxTickRows) perHalfBand *= 2;
  }
  const int k = perHalfBand / 2;
  // A half band under kMaxTickRows rows leaves perHalfBand at 1 and k at 0, so there are no ticks.
  if (k == 0) return ticks;
  const double zoom = std::max(m_levelZoom, 1);
  const int bandHeight = height / m_channels;
  for (int channel = 0; channel < m_channels; ++channel) {
    const int centre = channel * height / m_channels + bandHeight / 2;
    for (int n = 0; n <= k; ++n) {
      // Ticks run from centre - halfBand to centre + halfBand in k steps. With the numbers above,
      // channel 0 gets y 0, 50, 100, 150, 200 and labels 1.0, 0.5, 0.0, -0.5, -1.0, each divided
      // by the zoom.
      const int y = centre + n * halfBand * 2 / k - halfBand;
      // The outermost labels stay inside the image.
      Platform::Rect label{0, y - kLabelHalf, width - kLabelRight, y + kLabelHalf};
      if (channel == 0 && n == 0) label.top = y;
      if (channel == m_channels - 1 && n == k) label.bottom = y;
      if (y + kLabelHalf < 0) continue;
      if (y - kLabelHalf > height) break;
      CLevelTick tick{y, label, {}, k >= 2 && n == k / 2};
      tick.text = tick.zero ? "0.0" : FormatLevel(-(static_cast<double>(n) / k * 2 - 1) / zoom);
      ticks.push_back(std::move(tick));
    }
  }
  return ticks;
}

bool CAmplitudeScale::Resize(const Platform::CDeviceContext* reference, int height) {
  if (!m_image.Create(reference, kWidth, height)) return false;
  ClampVerticalOffset();
  Draw();
  return true;
}

bool CAmplitudeScale::SetChannels(std::int32_t channels) {
  if (channels < 0 || channels > kMaxChannels) return false;
  m_channels = channels;
  return true;
}

void CAmplitudeScale::SetVerticalOffset(std::int32_t offset) {
  m_verticalOffset = offset;
  ClampVerticalOffset();
}

void CAmplitudeScale::ClampVerticalOffset() {
  // Computed in 64 bits because height times (zoom - 1) can pass the 32-bit range; height 300 at
  // zoom 4 allows 0 .. 900.
  const std::int64_t most = static_cast<std::int64_t>(m_image.GetHeight()) * (std::max(m_levelZoom, 1) - 1);
  m_verticalOffset = static_cast<std::int32_t>(std::clamp<std::int64_t>(m_verticalOffset, 0, most));
}

void CAmplitudeScale::ShowView(const Wave::CViewState& view) {
  const int zoom = view.levelZoom;
  if (zoom < 1 || zoom > kMaxLevelZoom || zoom == m_levelZoom) return;
  m_levelZoom = zoom;
  ClampVerticalOffset();
  Draw();
}

void CAmplitudeScale::Draw() {
  if (!ScaleStrip::Clear(m_image, m_backgroundColor)) return;
  const int width = m_image.GetWidth();
  const int height = m_image.GetHeight();
  {
    CSelectObjectGuard<Platform::Pen> pen(m_image,
                                          m_image.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, kBorderColor}));
    m_image.MoveTo(width - 1, 0);
    m_image.LineTo(width - 1, height);
  }
  for (const CLevelTick& tick : GetTicks(width, height)) {
    ScaleStrip::DrawTick(m_image, tick.y, tick.zero ? kZeroTickColor : kTickColor, tick.label, tick.text);
  }
}
