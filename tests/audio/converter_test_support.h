#pragma once
// Recordings for the format converter tests, written byte by byte in every
// sample format the converter reads, and the copies it makes read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_format_converter.h"
#include "foundation/worker_thread.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wait.h"
#include "wavefile/riff_wave_reader.h"

namespace ConverterTest {

// A sample format of a source recording.
struct SampleFormat {
  const char* name;
  int bits;
  bool isFloat = false;
  bool extensible = false;
};

inline const SampleFormat kU8{"u8", 8};
inline const SampleFormat kS16{"s16", 16};
inline const SampleFormat kS24{"s24", 24};
inline const SampleFormat kS32{"s32", 32};
inline const SampleFormat kF32{"f32", 32, true};
inline const SampleFormat kS24Extensible{"s24 extensible", 24, false, true};
inline const SampleFormat kF32Extensible{"f32 extensible", 32, true, true};

// The little-endian bytes of one sample of x in [-1, 1], rounded to nearest
// and saturated for the integer formats.
inline std::string EncodeSample(const SampleFormat& format, double x) {
  if (format.isFloat) {
    const float f = static_cast<float>(x);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return VadTest::Le32(bits);
  }
  const double full = std::ldexp(1.0, format.bits - 1);
  const auto v = static_cast<std::int64_t>(std::clamp(std::nearbyint(x * full), -full, full - 1));
  if (format.bits == 8) return std::string(1, static_cast<char>(v + 128));
  std::string bytes;
  for (int i = 0; i < format.bits / 8; ++i) bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
  return bytes;
}

// The "fmt " body of a format; the extensible form carries the PCM or float
// sub-format.
inline std::string FormatBodyOf(const SampleFormat& format, int channels, int rate) {
  if (!format.extensible) {
    return VadTest::FormatBody(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate),
                               static_cast<std::uint16_t>(format.bits), {}, format.isFloat ? 3 : 1);
  }
  const std::string guidTail("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
  const std::string extension = VadTest::Le16(22) + VadTest::Le16(static_cast<std::uint16_t>(format.bits)) +
                                VadTest::Le32(0) + VadTest::Le32(format.isFloat ? 3 : 1) + guidTail;
  return VadTest::FormatBody(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate),
                             static_cast<std::uint16_t>(format.bits), extension, 0xFFFE);
}

// Interleaved sample bytes of the channels (each as long as the first).
inline std::string SampleBytes(const SampleFormat& format, const std::vector<std::vector<double>>& channels) {
  std::string bytes;
  const std::size_t frames = channels.empty() ? 0 : channels[0].size();
  for (std::size_t i = 0; i < frames; ++i) {
    for (const auto& channel : channels) bytes += EncodeSample(format, channel[i]);
  }
  return bytes;
}

// A whole recording: format, samples, then `more` (framed chunks).
inline std::string Recording(const SampleFormat& format, int rate, const std::vector<std::vector<double>>& channels,
                             const std::string& more = {}) {
  return VadTest::Riff(VadTest::Chunk("fmt ", FormatBodyOf(format, static_cast<int>(channels.size()), rate)) +
                       VadTest::Chunk("data", SampleBytes(format, channels)) + more);
}

inline std::vector<double> Sine(std::size_t frames, int rate, double hz, double amplitude) {
  std::vector<double> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
  return v;
}

// A copy as read back: the model (records) and its 16-bit samples.
struct Copy {
  RiffWave::CRiffWaveModel model;
  std::vector<std::int16_t> samples;
  std::string dataBytes;
};

inline Copy ReadCopy(const std::filesystem::path& path) {
  Copy copy;
  copy.model = RiffWave::ReadRiffWave(path.string());
  const std::string bytes = VadTest::ReadFile(path);
  copy.dataBytes = bytes.substr(static_cast<std::size_t>(copy.model.data.GetRegionStart()), copy.model.data.size);
  for (std::size_t i = 0; i + 1 < copy.dataBytes.size(); i += 2) {
    copy.samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(copy.dataBytes[i]) |
                                                     static_cast<std::uint8_t>(copy.dataBytes[i + 1]) << 8));
  }
  return copy;
}

// Starts the converter and waits (generously: the threads run at idle
// priority on a loaded machine) until it has stopped.
inline void RunToEnd(Wave::CWaveFormatConverter& converter) {
  ASSERT_TRUE(converter.Start());
  ASSERT_TRUE(VadTest::WaitUntil([&] { return !converter.IsRunning(); }, std::chrono::minutes(4)))
      << "the conversion did not end";
}

// Converts one file with the converter's defaults; true when it succeeded.
inline bool ConvertOne(const std::filesystem::path& source, const std::filesystem::path& target, int taps = 0) {
  Wave::CWaveFormatConverter converter;
  if (taps != 0) converter.SetTapCount(taps);
  EXPECT_TRUE(converter.AddJob(source.string(), target.string()));
  RunToEnd(converter);
  return !converter.HasFailed();
}

// Names in a folder that are not `keep` (left-over temporary files).
inline std::vector<std::string> OtherFiles(const std::filesystem::path& folder, const std::vector<std::string>& keep) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) others.push_back(name);
  }
  return others;
}

// Converter tests run their idle-priority threads at normal priority, so that
// a busy machine does not starve them.
class ConverterTestBase : public ::testing::Test {
 protected:
  void SetUp() override { WideUse::SetThreadPrioritiesApplied(false); }
  void TearDown() override { WideUse::SetThreadPrioritiesApplied(true); }
};

}  // namespace ConverterTest
