#pragma once
// Recordings for the waveform tests: canonical PCM WAVE files (44-byte head)
// written from 16-bit samples, and a generated tone.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/le_bytes.h"
#include "tests/support/test_support.h"

namespace VadTest {

// A PCM file with `data` as its sample bytes.
inline std::string PcmWaveBytes(int channels, int rate, int bytesPerSample, const std::string& data,
                                int formatTag = 1) {
  const int blockAlign = channels * bytesPerSample;
  std::string bytes = "RIFF" + Le(static_cast<std::uint32_t>(36 + data.size()), 4) + "WAVE";
  bytes += "fmt " + Le(16, 4) + Le(formatTag, 2) + Le(channels, 2) +
           Le(rate, 4) + Le(rate * blockAlign, 4) + Le(blockAlign, 2) +
           Le(bytesPerSample * 8, 2);
  bytes += "data" + Le(static_cast<std::uint32_t>(data.size()), 4) + data;
  return bytes;
}

// Interleaved 16-bit samples as little-endian bytes.
inline std::string Int16Bytes(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int16_t s : samples) bytes += Le(static_cast<std::uint16_t>(s), 2);
  return bytes;
}

// The 16-bit values of interleaved PCM bytes, written from the file format's
// description: 8-bit samples are unsigned and become (v - 128) x 256, 24-bit
// ones keep their two upper bytes.
inline std::vector<std::int16_t> ReferenceInt16(const std::vector<std::uint8_t>& bytes, int width) {
  std::vector<std::int16_t> values;
  for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
    const std::uint8_t* p = &bytes[at];
    if (width == 1) {
      values.push_back(static_cast<std::int16_t>((p[0] - 128) * 256));
    } else if (width == 2) {
      values.push_back(static_cast<std::int16_t>(p[0] + 256 * p[1]));
    } else {
      values.push_back(static_cast<std::int16_t>(p[1] + 256 * p[2]));
    }
  }
  return values;
}

// (maximum, minimum) of each channel over blocks of `blockFrames` frames of
// interleaved samples, blocks outer and channels inner.
inline std::vector<std::int16_t> ReferencePeaks(const std::vector<std::int16_t>& samples, int channels,
                                                std::size_t blockFrames = 512) {
  const std::size_t frames = samples.size() / channels;
  std::vector<std::int16_t> pairs;
  for (std::size_t start = 0; start < frames; start += blockFrames) {
    for (int c = 0; c < channels; ++c) {
      int high = -40000;
      int low = 40000;
      for (std::size_t f = start; f < frames && f < start + blockFrames; ++f) {
        high = std::max<int>(high, samples[f * channels + c]);
        low = std::min<int>(low, samples[f * channels + c]);
      }
      pairs.push_back(static_cast<std::int16_t>(high));
      pairs.push_back(static_cast<std::int16_t>(low));
    }
  }
  return pairs;
}

// A sine of `period` frames and `amplitude`, rounded to 16 bits, in every channel.
inline std::vector<std::int16_t> Tone(std::int64_t frames, double period, double amplitude, int channels = 1) {
  std::vector<std::int16_t> samples;
  samples.reserve(static_cast<std::size_t>(frames * channels));
  const double pi = std::acos(-1.0);
  for (std::int64_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * pi * static_cast<double>(i) / period)));
    for (int c = 0; c < channels; ++c) samples.push_back(v);
  }
  return samples;
}

inline void WriteToneWave(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                          int channels = 1, int rate = 16000) {
  WriteFile(path, PcmWaveBytes(channels, rate, 2, Int16Bytes(samples)));
}

}  // namespace VadTest
