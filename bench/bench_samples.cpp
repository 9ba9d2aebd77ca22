// Throughput of the sample packets' conversions and block peaks, in samples
// per second (items_per_second; a sample is one channel's value in one
// frame), on blocks of 16384 frames as the reader and the player use them.
// x_scalar and x_memcpy compare with a plain scalar loop doing the same job
// and with a memcpy of the float side's bytes (of the PCM bytes for the
// peaks), as in bench_dsp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/wave_packet.h"
#include "audio/wave_packet2.h"
#include "bench/bench_support.h"
#include "wavefile/raw_wave_packet.h"

namespace {

using BenchSupport::Measure;
using BenchSupport::Noise;

// Every benchmark converts blocks of this many frames, so a stereo run handles 32768 samples per
// call.
constexpr int kFrames = 16384;

// PCM bytes of `width` bytes per sample, deterministic but not constant.
std::vector<std::uint8_t> PcmBytes(std::size_t samples, int width) {
  std::vector<std::uint8_t> bytes(samples * static_cast<std::size_t>(width));
  // Each byte is the low byte of i * 7919 shifted right by 3, so the values vary along the buffer
  // yet every run converts the same input.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  return bytes;
}

Wave::CRawWavePacket MakeRaw(int channels, int width) {
  Wave::CRawWavePacket raw;
  // The third argument is channels times width, the bytes of one frame; the memcpy below then
  // fills kFrames * channels * width bytes, e.g. 16384 * 2 * 3 = 98304 for stereo 24-bit.
  raw.SetFormat(kFrames, channels, channels * width);
  const auto bytes = PcmBytes(static_cast<std::size_t>(kFrames) * channels, width);
  std::memcpy(raw.GetData(), bytes.data(), bytes.size());
  return raw;
}

// ---- the plain loops: one sample at a time, interleaved bytes to planar floats and back ----

SCALAR_FUNCTION float ScalarSample(const std::uint8_t* p, int width) {
  // Little-endian samples to floats: 8-bit is unsigned around 128, 16-bit is read as int16_t, and
  // any other width is taken as 24-bit in the low three bytes.
  switch (width) {
    case 1:
      return (p[0] - 128) / 128.0f;
    case 2:
      return static_cast<std::int16_t>(p[0] | p[1] << 8) / 32768.0f;
    default: {
      std::int32_t v = p[0] | p[1] << 8 | p[2] << 16;
      // Sign-extends the 24-bit value: bytes FF FF FF give 0xFFFFFF, minus 0x1000000 is -1, so the
      // result is -1 / 8388608.
      if (v & 0x800000) v -= 0x1000000;
      return v / 8388608.0f;
    }
  }
}

SCALAR_FUNCTION void ScalarToFloat(const std::uint8_t* raw, int channels, int width, int frames,
                                   std::vector<std::vector<float>>& out) {
  for (int f = 0; f < frames; ++f) {
    SCALAR_LOOP for (int c = 0; c < channels; ++c) {
      // Sample c of frame f starts at byte (f * channels + c) * width; for stereo 16-bit, frame 3
      // channel 1 starts at byte 14.
      out[c][f] = ScalarSample(raw + (static_cast<std::size_t>(f) * channels + c) * width, width);
    }
  }
}

SCALAR_FUNCTION void ScalarFromFloat(const std::vector<std::vector<float>>& in, int channels, int width, int frames,
                                     std::uint8_t* raw) {
  for (int f = 0; f < frames; ++f) {
    SCALAR_LOOP for (int c = 0; c < channels; ++c) {
      std::uint8_t* p = raw + (static_cast<std::size_t>(f) * channels + c) * width;
      const float x = in[c][f];
      switch (width) {
        case 1:
          // The clamp comes before the offset, so -1.0 gives 0 and +1.0 gives 128, clamped to 127,
          // plus 128 = 255 instead of wrapping.
          p[0] = static_cast<std::uint8_t>(std::lrint(std::clamp(x * 128.0f, -128.0f, 127.0f)) + 128);
          break;
        case 2: {
          // Rounded to the nearest step after clamping, then stored low byte first.
          const auto v = static_cast<std::int16_t>(std::lrint(std::clamp(x * 32768.0f, -32768.0f, 32767.0f)));
          p[0] = static_cast<std::uint8_t>(v);
          p[1] = static_cast<std::uint8_t>(v >> 8);
          break;
        }
        default: {
          const auto v = static_cast<std::int32_t>(std::clamp(x * 8388608.0f, -8388608.0f, 8388607.0f));
          p[0] = static_cast<std::uint8_t>(v);
          p[1] = static_cast<std::uint8_t>(v >> 8);
          p[2] = static_cast<std::uint8_t>(v >> 16);
        }
      }
    }
  }
}

SCALAR_FUNCTION void ScalarPeaks(const std::uint8_t* raw, int channels, int frames, int block,
                                 std::vector<std::vector<std::int16_t>>& out) {
  for (int c = 0; c < channels; ++c) {
    for (int start = 0, b = 0; start < frames; start += block, ++b) {
      // Starting at the opposite extremes lets the first sample of a block replace both.
      std::int16_t high = -32768, low = 32767;
      // The last block may be short: with block 17, 16384 frames give 963 full blocks and one of
      // 13 frames.
      const int end = std::min(frames, start + block);
      SCALAR_LOOP for (int f = start; f < end; ++f) {
        const std::uint8_t* p = raw + (static_cast<std::size_t>(f) * channels + c) * 2;
        const auto v = static_cast<std::int16_t>(p[0] | p[1] << 8);
        high = std::max(high, v);
        low = std::min(low, v);
      }
      // High and low of block b sit side by side at 2b and 2b + 1.
      out[c][2 * b] = high;
      out[c][2 * b + 1] = low;
    }
  }
}

// ---- the benchmarks ----

void PcmToFloat(benchmark::State& state, int width) {
  const int channels = static_cast<int>(state.range(0));
  const Wave::CRawWavePacket raw = MakeRaw(channels, width);
  Wave::CWavePacket packet;
  std::vector<std::vector<float>> scalar(channels, std::vector<float>(kFrames));
  const std::int64_t samples = std::int64_t{kFrames} * channels;
  // The first callable is the packet conversion under test and the second the plain loop it is
  // compared with; the byte count is the float side's size, used for the memcpy comparison.
  Measure(state, samples, samples * sizeof(float), [&] { Wave::ConvertToWavePacket(raw, packet); },
          [&] { ScalarToFloat(raw.GetData(), channels, width, kFrames, scalar); });
}

Wave::CWavePacket NoisePacket(int channels) {
  Wave::CWavePacket packet;
  packet.SetFormat(kFrames, channels);
  for (int c = 0; c < channels; ++c) {
    const auto noise = Noise(kFrames, 1.1f);
    std::copy(noise.begin(), noise.end(), packet.GetChannel(c));
  }
  return packet;
}

void FloatToPcm(benchmark::State& state, int width) {
  const int channels = static_cast<int>(state.range(0));
  const Wave::CWavePacket packet = NoisePacket(channels);
  // The plain loop reads vectors of floats, so the same samples are copied out of the packet once,
  // before measuring.
  std::vector<std::vector<float>> planar(channels);
  for (int c = 0; c < channels; ++c) packet.CopyChannel(c, planar[c]);
  Wave::CRawWavePacket raw;
  std::vector<std::uint8_t> scalar(static_cast<std::size_t>(kFrames) * channels * width);
  const std::int64_t samples = std::int64_t{kFrames} * channels;
  // The last argument is channels times width, the bytes of one frame, as MakeRaw gives SetFormat.
  Measure(state, samples, samples * sizeof(float),
          [&] { Wave::ConvertToRawWavePacket(packet, raw, channels, channels * width); },
          [&] { ScalarFromFloat(planar, channels, width, kFrames, scalar.data()); });
}

void BlockPeaks(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  const Wave::CRawWavePacket raw = MakeRaw(channels, 2);
  Wave::CInt16Channels peaks;
  // Two values per block plus room for one partial block: block 17 gives 2 * (963 + 1) = 1928
  // entries per channel.
  std::vector<std::vector<std::int16_t>> scalar(channels, std::vector<std::int16_t>(2 * (kFrames / block + 1)));
  const std::int64_t samples = std::int64_t{kFrames} * channels;
  // For the peaks the byte count is the PCM buffer's, so the memcpy comparison copies the raw
  // bytes.
  Measure(state, samples, raw.GetByteCount(), [&] { raw.GetBlockPeaks(peaks, block); },
          [&] { ScalarPeaks(raw.GetData(), channels, kFrames, block, scalar); });
}

// The converter's packets: 16-bit PCM in, and out again with the channels averaged.
void Packet2FromRaw(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Wave::CRawWavePacket2 raw;
  // Filled like MakeRaw, but into the converter's own raw packet type.
  raw.SetFormat(kFrames, channels, channels * 2);
  const auto bytes = PcmBytes(static_cast<std::size_t>(kFrames) * channels, 2);
  std::memcpy(raw.GetData(), bytes.data(), bytes.size());
  Wave::CWavePacket2 packet;
  std::vector<std::vector<float>> scalar(channels, std::vector<float>(kFrames));
  const std::int64_t samples = std::int64_t{kFrames} * channels;
  Measure(state, samples, samples * sizeof(float), [&] { packet.FromRaw(raw, false); },
          [&] { ScalarToFloat(raw.GetData(), channels, 2, kFrames, scalar); });
}

void Packet2ToRawMono(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Wave::CWavePacket2 packet;
  packet.SetFormat(kFrames, channels);
  std::vector<std::vector<float>> planar(channels);
  for (int c = 0; c < channels; ++c) {
    planar[c] = Noise(kFrames, 1.1f);
    // The planar copies keep the same noise for the plain loop, which works on vectors rather than
    // the packet's channels.
    std::copy(planar[c].begin(), planar[c].end(), packet.GetChannel(c).begin());
  }
  Wave::CRawWavePacket2 raw;
  std::vector<std::vector<float>> mono(1, std::vector<float>(kFrames));
  std::vector<std::uint8_t> scalar(static_cast<std::size_t>(kFrames) * 2);
  const std::int64_t samples = std::int64_t{kFrames} * channels;
  // Items count the input samples of every channel, though only one channel of output is written.
  Measure(state, samples, samples * sizeof(float), [&] { packet.ToRaw(raw, 1, 2, true); },
          [&] {
            SCALAR_LOOP for (int f = 0; f < kFrames; ++f) {
              // Mono input passes through; stereo is averaged to match the packet's averaged
              // output.
              mono[0][f] = channels == 2 ? (planar[0][f] + planar[1][f]) * 0.5f : planar[0][f];
            }
            ScalarFromFloat(mono, 1, 2, kFrames, scalar.data());
          });
}

// Runs during static initialisation, so every benchmark is registered before BENCHMARK_MAIN parses
// the arguments.
const bool kRegistered = [] {
  // Indexed by width in bytes; slot 0 is unused because width starts at 1.
  const char* names[] = {nullptr, "u8", "s16", "s24"};
  for (int width = 1; width <= 3; ++width) {
    benchmark::RegisterBenchmark((std::string("PcmToFloat/") + names[width]).c_str(),
                                 [width](benchmark::State& s) { PcmToFloat(s, width); })
        ->ArgName("channels")
        ->Arg(1)
        ->Arg(2);
    benchmark::RegisterBenchmark((std::string("FloatToPcm/") + names[width]).c_str(),
                                 [width](benchmark::State& s) { FloatToPcm(s, width); })
        ->ArgName("channels")
        ->Arg(1)
        ->Arg(2);
  }
  // Block 17 does not divide 16384, so that case includes a short final block.
  benchmark::RegisterBenchmark("BlockPeaks/s16", BlockPeaks)->ArgNames({"channels", "block"})->Args({1, 17})->Args({1, 256})->Args({2, 256});
  benchmark::RegisterBenchmark("Packet2FromRaw/s16", Packet2FromRaw)->ArgName("channels")->Arg(1)->Arg(2);
  benchmark::RegisterBenchmark("Packet2ToRawMono/s16", Packet2ToRawMono)->ArgName("channels")->Arg(1)->Arg(2);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
