#pragma once
// Recordings and hand-made cache files for the spectrogram tests.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/spectrogram_cache.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wait.h"

namespace SpectrogramTest {

using Channels = std::vector<std::vector<float>>;

// 16-bit PCM bytes of the channels, interleaved (values times 32768, rounded
// and held to the 16-bit range).
inline std::string Pcm16(const Channels& channels) {
  std::string bytes;
  const std::size_t frames = channels.empty() ? 0 : channels[0].size();
  for (std::size_t i = 0; i < frames; ++i) {
    for (const std::vector<float>& channel : channels) {
      const double v = std::clamp(std::round(channel[i] * 32768.0), -32768.0, 32767.0);
      bytes += VadTest::Le16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    }
  }
  return bytes;
}

// The samples a 16-bit file gives back for the channels.
inline Channels Quantised(const Channels& channels) {
  Channels out = channels;
  for (std::vector<float>& channel : out) {
    for (float& v : channel) v = static_cast<float>(std::clamp(std::round(v * 32768.0), -32768.0, 32767.0) / 32768.0);
  }
  return out;
}

inline std::string WriteWave(const std::filesystem::path& path, const Channels& channels, std::uint32_t rate = 16000) {
  VadTest::WriteFile(path, VadTest::PcmWave(static_cast<std::uint16_t>(channels.size()), rate, Pcm16(channels)));
  return path.string();
}

inline Channels Noise(int channels, int frames, float amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  Channels out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
  for (std::vector<float>& channel : out) {
    for (float& v : channel) v = dist(rng);
  }
  return out;
}

// A 16-bit 16 kHz recording of `dataBytes` bytes of silence that takes no
// disk space: a 44-byte head, the rest a hole.
inline std::string WriteSparseSilence(const std::filesystem::path& path, std::uint32_t dataBytes,
                                      std::uint16_t channels = 1) {
  const std::string head = VadTest::PcmWaveHead(channels, 16000, dataBytes);
  VadTest::WriteFile(path, head);
  std::filesystem::resize_file(path, head.size() + dataBytes);
  return path.string();
}

// Waits (generously) until the cache's build has ended.
inline bool WaitForBuild(const Wave::CSpectrogramViewerCache& cache) {
  return VadTest::WaitUntil([&] { return !cache.IsBuilding(); });
}

// Waits until a build has written something.
inline bool WaitForProgress(const Wave::CSpectrogramViewerCache& cache) {
  return VadTest::WaitUntil([&] { return cache.GetProgress() > 0.0f; });
}

// A cache file whose every column holds, for channel c, the grey
// `grey(column, c, bin)`, written over the file built for the recording (whose
// samples' fingerprint it keeps).
template <class Grey>
std::string WriteCacheFile(const std::string& path, int channels, std::int64_t frames, int fftSize, Grey grey) {
  const int hop = fftSize / 2;
  Wave::CSpectrogramCacheHeader built;
  built.FromBytes(VadTest::ReadFile(path));
  const Wave::CSpectrogramCacheHeader header{static_cast<std::uint32_t>(channels), fftSize, frames, built.fingerprint};
  std::string bytes = header.ToBytes();
  const std::int64_t columns = Wave::GetSpectrogramColumnCount(frames, hop);
  for (std::int64_t k = 0; k < columns; ++k) {
    for (int c = 0; c < channels; ++c) {
      for (int b = 0; b <= hop; ++b) bytes.append(3, static_cast<char>(grey(k, c, b)));
    }
  }
  VadTest::WriteFile(path, bytes);
  return path;
}

// |X(b)| / n for b = 0 .. n / 2 of the frame times the Hamming window, by the
// DFT's definition in double precision.
inline std::vector<double> WindowedDftMagnitudes(const std::vector<double>& frame) {
  const int n = static_cast<int>(frame.size());
  std::vector<double> c(n), s(n), x(n);
  for (int i = 0; i < n; ++i) {
    c[i] = std::cos(2.0 * std::numbers::pi * i / n);
    s[i] = std::sin(2.0 * std::numbers::pi * i / n);
    x[i] = frame[i] * (0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (n - 1)));
  }
  std::vector<double> magnitudes;
  for (int b = 0; b <= n / 2; ++b) {
    double re = 0.0, im = 0.0;
    for (int i = 0, t = 0; i < n; ++i, t = (t + b) % n) {
      re += x[i] * c[t];
      im -= x[i] * s[t];
    }
    magnitudes.push_back(std::hypot(re, im) / n);
  }
  return magnitudes;
}

// The grey of every pixel of a spectrogram computed from its definition in
// double precision: column k, channel c, bin b at [(k * channels + c) * (h + 1) + b].
inline std::vector<int> ReferenceGreys(const Channels& channels, int n) {
  const int hop = n / 2;
  const auto frames = static_cast<std::int64_t>(channels.empty() ? 0 : channels[0].size());
  const std::int64_t columns = Wave::GetSpectrogramColumnCount(frames, hop);
  std::vector<int> greys;
  std::vector<double> frame(n);
  for (std::int64_t k = 0; k < columns; ++k) {
    for (const std::vector<float>& channel : channels) {
      for (int i = 0; i < n; ++i) {
        const std::int64_t at = (k - 1) * hop + i;
        frame[i] = at >= 0 && at < frames ? channel[at] : 0.0;
      }
      for (double magnitude : WindowedDftMagnitudes(frame)) {
        const double level = 10.0 * std::log(magnitude);
        greys.push_back(level <= -84.0 ? 255 : static_cast<int>(level / -84.0 * 255));
      }
    }
  }
  return greys;
}

}  // namespace SpectrogramTest
