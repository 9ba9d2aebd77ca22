#pragma once
// Cases and builders shared by the sample packet tests.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/wave_packet2.h"
#include "tests/support/test_support.h"

namespace AudioTest {

// One float sample and the PCM bytes it must become; both kinds of packet
// round and saturate alike.
struct FloatToPcmCase {
  const char* name;
  int width;
  float value;
  std::vector<std::uint8_t> bytes;
};

inline const std::vector<FloatToPcmCase>& FloatToPcmCases() {
  static const std::vector<FloatToPcmCase> cases = {
      {"u8 1.0 saturates", 1, 1.0f, {0xFF}},
      {"u8 -1.0", 1, -1.0f, {0x00}},
      {"u8 below -1 saturates", 1, -3.0f, {0x00}},
      {"u8 0.5 steps to even 0", 1, 0.5f / 128, {0x80}},
      {"u8 1.5 steps to even 2", 1, 1.5f / 128, {0x82}},
      {"u8 -1.5 steps to even -2", 1, -1.5f / 128, {0x7E}},
      {"s16 1.0 saturates", 2, 1.0f, {0xFF, 0x7F}},
      {"s16 -1.0", 2, -1.0f, {0x00, 0x80}},
      {"s16 0.5 to even 0", 2, 0.5f / 32768, {0x00, 0x00}},
      {"s16 1.5 to even 2", 2, 1.5f / 32768, {0x02, 0x00}},
      {"s16 2.5 to even 2", 2, 2.5f / 32768, {0x02, 0x00}},
      {"s16 -0.5 to even 0", 2, -0.5f / 32768, {0x00, 0x00}},
      {"s16 -1.5 to even -2", 2, -1.5f / 32768, {0xFE, 0xFF}},
      {"s16 0.6 to nearest 1", 2, 0.6f / 32768, {0x01, 0x00}},
      {"s24 1.0 saturates", 3, 1.0f, {0xFF, 0xFF, 0x7F}},
      {"s24 -1.0", 3, -1.0f, {0x00, 0x00, 0x80}},
      {"s24 below -1 saturates", 3, -2.0f, {0x00, 0x00, 0x80}},
      {"s24 0.9 truncates", 3, 0.9f / 8388608, {0x00, 0x00, 0x00}},
      {"s24 -0.9 truncates", 3, -0.9f / 8388608, {0x00, 0x00, 0x00}},
      {"s24 1.9 truncates to 1", 3, 1.9f / 8388608, {0x01, 0x00, 0x00}},
      {"s24 -1.9 truncates to -1", 3, -1.9f / 8388608, {0xFF, 0xFF, 0xFF}},
  };
  return cases;
}

// Two stereo frames (value, 0) and (0, value): the case's bytes and silence
// in the order a correct interleaving gives.
inline std::vector<std::uint8_t> TwoStereoFrames(const FloatToPcmCase& c) {
  const std::vector<std::uint8_t> silence(static_cast<std::size_t>(c.width), c.width == 1 ? 0x80 : 0x00);
  std::vector<std::uint8_t> out = c.bytes;
  out.insert(out.end(), silence.begin(), silence.end());
  out.insert(out.end(), silence.begin(), silence.end());
  out.insert(out.end(), c.bytes.begin(), c.bytes.end());
  return out;
}

// A converter packet holding `count` samples of each channel from `from` on
// (all of them by default).
inline Wave::CWavePacket2 MakePacket2(const std::vector<std::vector<float>>& channels, std::size_t from = 0,
                                      std::size_t count = std::numeric_limits<std::size_t>::max()) {
  const std::size_t length = channels.empty() ? 0 : std::min(count, channels[0].size() - from);
  Wave::CWavePacket2 packet;
  packet.SetFormat(static_cast<unsigned>(length), static_cast<unsigned>(channels.size()));
  for (std::size_t c = 0; c < channels.size(); ++c) {
    std::copy_n(channels[c].begin() + static_cast<std::ptrdiff_t>(from), length,
                packet.GetChannel(static_cast<int>(c)).begin());
  }
  return packet;
}

// Uniform noise in [-1, 1), one vector per channel.
inline std::vector<std::vector<float>> Noise(int channels, int frames, unsigned seed) {
  const std::vector<float> all = VadTest::UniformNoise(channels * frames, seed);
  std::vector<std::vector<float>> out;
  for (int c = 0; c < channels; ++c) out.emplace_back(all.begin() + c * frames, all.begin() + (c + 1) * frames);
  return out;
}

// Appends a packet's samples to one vector per channel.
inline void AppendTo(std::vector<std::vector<float>>& out, const Wave::CWavePacket2& packet) {
  out.resize(static_cast<std::size_t>(packet.GetChannelCount()));
  for (int c = 0; c < packet.GetChannelCount(); ++c) {
    const auto span = packet.GetChannel(c);
    out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(), span.begin(), span.end());
  }
}

}  // namespace AudioTest
