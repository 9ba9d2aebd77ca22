#pragma once
// The time ruler's state: the visible origin, the time zoom, the recording's
// sample rate and the label font size. The document owns one; the waveform
// view shows it. UI thread only.

#include <cstdint>

class CTimeRuler {
 public:
  // Rates from this one up are refused.
  static constexpr std::int32_t kMaxSampleRate = 1048576;

  // False for a rate of kMaxSampleRate or more; otherwise keeps the rate.
  bool SetSampleRate(std::int32_t rate);
  // No recording: rate 0 (no ticks).
  void Reset() { m_sampleRate = 0; }

  std::int64_t m_origin = 0;
  std::int32_t m_sampleRate = 0;
  std::int32_t m_samplesPerPixel = 1;
  std::int32_t m_fontSize = 100;  // tenths of a point
};
