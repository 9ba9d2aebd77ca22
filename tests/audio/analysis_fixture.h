#pragma once
// Recordings for the analysis tests: signals at a sample rate, and WAVE
// models over 16-bit files written in a scratch folder.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/wait.h"
#include "tests/support/wave_builder.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_reader.h"

namespace AnalysisTest {

inline std::vector<float> Sine(double hz, double seconds, int rate, float amplitude = 0.5f) {
  std::vector<float> v(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
  }
  return v;
}

// Raised-cosine pulses 2 ms wide, one per period (rounded to the nearest
// sample), less their mean, so the signal rises through zero once a period.
inline std::vector<float> PulseTrain(double hz, double seconds, int rate) {
  std::vector<float> v(static_cast<std::size_t>(seconds * rate));
  const int width = rate / 500;
  for (int k = 0;; ++k) {
    const auto start = static_cast<std::size_t>(std::lround(k * rate / hz));
    if (start + width > v.size()) break;
    for (int j = 0; j < width; ++j) {
      v[start + j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / width));
    }
  }
  const auto mean = static_cast<float>(width / 2.0 * hz / rate);
  for (float& x : v) x -= mean;
  return v;
}

// A vowel-like signal: an impulse per period (rounded to the nearest sample)
// exciting a resonance at 700 Hz that decays in about 1.5 ms, so the signal
// crosses zero several times a period.
inline std::vector<float> Voiced(double hz, double seconds, int rate) {
  std::vector<float> v(static_cast<std::size_t>(seconds * rate));
  const double decay = std::exp(-1.0 / (0.0015 * rate));
  const double step = 2.0 * std::numbers::pi * 700.0 / rate;
  for (int k = 0;; ++k) {
    const auto start = static_cast<std::size_t>(std::lround(k * rate / hz));
    if (start >= v.size()) break;
    double gain = 0.5;
    for (std::size_t i = start; i < v.size() && gain > 1e-6; ++i, gain *= decay) {
      v[i] += static_cast<float>(gain * std::sin(step * static_cast<double>(i - start)));
    }
  }
  return v;
}

using VadTest::WaitUntil;

inline std::int16_t ToPcm16(float x) {
  return static_cast<std::int16_t>(std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, x * 32768.0f))));
}

// A WAVE file of `bits`-bit samples with `data` as its data bytes, and its
// model as read. The model's data size is then set to `declaredSize` when one
// is given.
inline RiffWave::CRiffWaveModel WriteWave(const std::filesystem::path& path, int channels, int rate, int bits,
                                          const std::string& data, std::int64_t declaredSize = -1,
                                          std::uint16_t tag = 1) {
  VadTest::WriteFile(path, VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(static_cast<std::uint16_t>(channels),
                                                                                      static_cast<std::uint32_t>(rate),
                                                                                      static_cast<std::uint16_t>(bits),
                                                                                      {}, tag)) +
                                         VadTest::Chunk("data", data)));
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path.string());
  if (declaredSize >= 0) model.data.size = static_cast<std::uint32_t>(declaredSize);
  return model;
}

// The same for interleaved 16-bit samples.
inline RiffWave::CRiffWaveModel WritePcm16(const std::filesystem::path& path, int channels, int rate,
                                           const std::vector<std::int16_t>& interleaved,
                                           std::int64_t declaredSize = -1) {
  std::string data;
  data.reserve(interleaved.size() * 2);
  for (std::int16_t s : interleaved) {
    data.push_back(static_cast<char>(s & 0xFF));
    data.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  return WriteWave(path, channels, rate, 16, data, declaredSize);
}

inline RiffWave::CRiffWaveModel WriteMono16(const std::filesystem::path& path, int rate,
                                            const std::vector<float>& samples) {
  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = ToPcm16(samples[i]);
  return WritePcm16(path, 1, rate, pcm);
}

}  // namespace AnalysisTest
