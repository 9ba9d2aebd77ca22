#pragma once
// The level scale's state: one band per channel, the level zoom and the
// vertical offset of the zoomed waveform. The document owns one; the
// waveform view shows it. UI thread only.

#include <cstdint>

class CAmplitudeScale {
 public:
  static constexpr std::int32_t kMaxChannels = 64;
  static constexpr std::int32_t kMaxLevelZoom = 4095;

  std::int32_t m_channels = 0;
  std::int32_t m_verticalOffset = 0;
  std::int32_t m_levelZoom = 1;
};
