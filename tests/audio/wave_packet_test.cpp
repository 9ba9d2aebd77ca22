/*
 * Unit tests for the CWavePacket float container, the CRawWavePacket interleaved PCM buffer and
 * the free conversion functions in Wave. These cover PCM to float and back, 16-bit views,
 * per-block peaks, resampling and sign-bit inversion. Raw packets are built from interleaved
 * little-endian bytes and float packets from per-channel vectors, and helpers read both back as
 * vectors for whole-buffer comparison. The conversions here take 1- to 3-byte widths, and a 4-byte
 * raw packet converts to silence of the right shape. Table-driven cases stream a name or width
 * into failure messages so the failing row can be identified.
 */
#include "audio/wave_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/audio/sample_test_support.h"

namespace {

using Wave::CInt16Channels;
using Wave::CRawWavePacket;
using Wave::CWavePacket;

// A raw packet of `channels` channels and `width` bytes per sample holding
// `bytes` (interleaved, little-endian).
CRawWavePacket MakeRaw(int channels, int width, const std::vector<std::uint8_t>& bytes) {
  CRawWavePacket raw;
  // Frames come from whole-number division; callers pass whole frames, since std::copy writes
  // every byte into the buffer SetFormat sized.
  const int frames = static_cast<int>(bytes.size()) / (channels * width);
  EXPECT_TRUE(raw.SetFormat(frames, channels, channels * width));
  std::copy(bytes.begin(), bytes.end(), raw.GetData());
  return raw;
}

// Sizes the packet by the first inner vector's length, so all inner vectors are expected to share
// it; no channels gives a 0 × 0 packet.
CWavePacket MakePacket(const std::vector<std::vector<float>>& channels) {
  CWavePacket packet;
  packet.SetFormat(static_cast<unsigned>(channels.empty() ? 0 : channels[0].size()),
                   static_cast<unsigned>(channels.size()));
  for (std::size_t c = 0; c < channels.size(); ++c) {
    for (std::size_t i = 0; i < channels[c].size(); ++i) packet.GetChannel(static_cast<int>(c))[i] = channels[c][i];
  }
  return packet;
}

// Returns the channel through CopyChannel, ignoring its success flag.
std::vector<float> Channel(const CWavePacket& packet, int c) {
  std::vector<float> out;
  packet.CopyChannel(c, out);
  return out;
}

std::vector<std::uint8_t> Bytes(const CRawWavePacket& raw) {
  return {raw.GetData(), raw.GetData() + raw.GetByteCount()};
}

// One encoded sample and the float it must decode to.
struct SampleCase {
  std::vector<std::uint8_t> bytes;  // one sample
  float value;
};

// Each case gets a channel of its own, and the frames rotate the cases over
// the channels, so a mixed-up channel split shows as well as a wrong value.
TEST(WavePacket, PcmToFloatEdgeValuesInEveryChannel) {
  // Per width, the bytes are little-endian, so the 24-bit row 0x56, 0x34, 0x12 reads as 0x123456
  // and is divided by 2^23 = 8388608. Unsigned 8-bit is centred on 0x80.
  const std::vector<std::pair<int, std::vector<SampleCase>>> widths = {
      {1, {{{0x00}, -1.0f}, {{0x80}, 0.0f}, {{0xFF}, 0.9921875f}, {{0x7F}, -0.0078125f}}},
      {2,
       {{{0x00, 0x80}, -1.0f},
        {{0xFF, 0x7F}, 0.999969482421875f},
        {{0x00, 0x00}, 0.0f},
        {{0xFF, 0xFF}, -1.0f / 32768}}},
      {3,
       {{{0x00, 0x00, 0x80}, -1.0f},
        {{0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608},
        {{0xFF, 0xFF, 0xFF}, -1.0f / 8388608},
        {{0x56, 0x34, 0x12}, 0x123456 / 8388608.0f}}},
  };
  for (const auto& [width, cases] : widths) {
    const int channels = static_cast<int>(cases.size());
    const int frames = 7;
    std::vector<std::uint8_t> bytes;
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) {
        // Frame f puts case (c + f) mod channels in channel c, so with 4 channels frame 1 holds
        // cases 1, 2, 3, 0.
        const auto& sample = cases[(c + f) % channels].bytes;
        bytes.insert(bytes.end(), sample.begin(), sample.end());
      }
    }
    CWavePacket out;
    out.SetFormat(3, 9);  // a previous shape is replaced
    Wave::ConvertToWavePacket(MakeRaw(channels, width, bytes), out);
    ASSERT_EQ(out.GetChannelCount(), channels) << "width " << width;
    ASSERT_EQ(out.GetLength(), frames) << "width " << width;
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) {
        EXPECT_EQ(out.GetChannel(c)[f], cases[(c + f) % channels].value)
            << "width " << width << " frame " << f << " channel " << c;
      }
    }
  }
}

// This uses the same shared table as the CWavePacket2 test: the value sits at frame 0 left and
// frame 1 right, with zeros elsewhere, and the raw packet must report two frames.
TEST(WavePacket, FloatToPcmRoundsAndSaturatesPerWidth) {
  for (const AudioTest::FloatToPcmCase& c : AudioTest::FloatToPcmCases()) {
    const CWavePacket in = MakePacket({{c.value, 0.0f}, {0.0f, c.value}});
    CRawWavePacket raw;
    ASSERT_TRUE(Wave::ConvertToRawWavePacket(in, raw, 2, 2 * c.width)) << c.name;
    EXPECT_EQ(Bytes(raw), AudioTest::TwoStereoFrames(c)) << c.name;
    EXPECT_EQ(raw.GetFrameCount(), 2) << c.name;
  }
}

// Every PCM value survives the trip to float and back.
TEST(WavePacket, PcmRoundTripsThroughFloat) {
  for (int width = 1; width <= 3; ++width) {
    std::vector<std::uint8_t> bytes;
    // For width w the signed range is −2^(8w−1) to 2^(8w−1)−1; for example, w = 2 gives
    // −32768..32767.
    const std::int64_t low = -(std::int64_t{1} << (8 * width - 1));
    const std::int64_t high = -low - 1;
    // 24-bit steps by 251 to keep the data small, and the high end is pushed separately after the
    // loop.
    const std::int64_t stride = width == 3 ? 251 : 1;
    std::vector<std::int64_t> values;
    for (std::int64_t v = low; v < high; v += stride) values.push_back(v);
    values.push_back(high);
    for (std::int64_t v : values) {
      // 8-bit is stored offset by 128, so −128 becomes 0x00 and 127 becomes 0xFF; the bytes are
      // then written low byte first.
      const std::int64_t stored = width == 1 ? v + 128 : v;
      for (int b = 0; b < width; ++b) bytes.push_back(static_cast<std::uint8_t>(stored >> (8 * b)));
    }
    while (bytes.size() % (2 * width) != 0) bytes.push_back(0x80);  // whole stereo frames
    const CRawWavePacket raw = MakeRaw(2, width, bytes);
    CWavePacket floats;
    Wave::ConvertToWavePacket(raw, floats);
    CRawWavePacket back;
    ASSERT_TRUE(Wave::ConvertToRawWavePacket(floats, back, 2, 2 * width));
    EXPECT_EQ(Bytes(back), bytes) << "width " << width;
  }
}

// ConvertToRawWavePacket refuses 65 channels, block align 0 or 193, 4-byte samples and an empty
// source.
TEST(WavePacket, ConversionRefusals) {
  const CWavePacket in = MakePacket({{0.25f, 0.5f}});
  CRawWavePacket raw;
  EXPECT_FALSE(Wave::ConvertToRawWavePacket(in, raw, 65, 130));
  EXPECT_FALSE(Wave::ConvertToRawWavePacket(in, raw, 1, 0));
  EXPECT_FALSE(Wave::ConvertToRawWavePacket(in, raw, 1, 193));
  EXPECT_FALSE(Wave::ConvertToRawWavePacket(in, raw, 1, 4)) << "32-bit is not a width of these packets";
  EXPECT_FALSE(Wave::ConvertToRawWavePacket(CWavePacket(), raw, 1, 2)) << "nothing to convert";

  // A 32-bit raw packet converts nothing: the float packet keeps its shape, silent.
  CWavePacket out = MakePacket({{0.7f, 0.7f, 0.7f}});
  // Two 4-byte frames of one channel: the output becomes two frames of zeros, replacing the
  // earlier three.
  Wave::ConvertToWavePacket(MakeRaw(1, 4, std::vector<std::uint8_t>(8, 0x11)), out);
  EXPECT_EQ(out.GetChannelCount(), 1);
  EXPECT_EQ(Channel(out, 0), (std::vector<float>{0.0f, 0.0f}));
}

// A refused SetFormat leaves block align, channels and frame count exactly as they were. The cases
// cover too many frames, too large a block align, too many channels, and each argument negative.
TEST(WavePacket, RawSetFormatRefusesAndKeepsTheFormat) {
  CRawWavePacket raw;
  ASSERT_TRUE(raw.SetFormat(4, 2, 4));
  struct Case {
    int frames, channels, blockAlign;
  };
  for (const Case c : {Case{1048577, 1, 2}, Case{1, 1, 193}, Case{1, 65, 130}, Case{1, -1, 2}, Case{1, 1, -2},
                       Case{-1, 1, 2}}) {
    EXPECT_FALSE(raw.SetFormat(c.frames, c.channels, c.blockAlign)) << c.frames << " " << c.channels << " " << c.blockAlign;
    EXPECT_EQ(raw.GetBlockAlign(), 4);
    EXPECT_EQ(raw.GetChannels(), 2);
    EXPECT_EQ(raw.GetFrameCount(), 4);
  }
  // 0x100000 frames is accepted, and SetFrameCount alone refuses one more.
  EXPECT_TRUE(raw.SetFormat(0x100000, 1, 1));
  EXPECT_EQ(raw.GetFrameCount(), 0x100000);
  EXPECT_FALSE(raw.SetFrameCount(0x100001));
}

// ConvertChannelCount here takes no flags. Going to one channel averages, so (1 + 0) / 2 = 0.5 and
// (0.5 − 0.5) / 2 = 0. More channels repeat the existing ones in turn, fewer keep the first ones,
// and a refused count leaves the packet unchanged.
TEST(WavePacket, ConvertChannelCount) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> in;
    int n;
    bool result;
    std::vector<std::vector<float>> out;
  };
  const std::vector<Case> cases = {
      {"stereo to mono averages", {{1.0f, 0.5f}, {0.0f, -0.5f}}, 1, true, {{0.5f, 0.0f}}},
      {"mono to three copies", {{0.1f, 0.2f}}, 3, true, {{0.1f, 0.2f}, {0.1f, 0.2f}, {0.1f, 0.2f}}},
      {"five to two keeps the first", {{1}, {2}, {3}, {4}, {5}}, 2, true, {{1}, {2}}},
      {"three to five repeats in turn", {{1}, {2}, {3}}, 5, true, {{1}, {2}, {3}, {1}, {2}}},
      {"same count", {{1}, {2}}, 2, true, {{1}, {2}}},
      {"beyond 64", {{1}}, 65, false, {{1}}},
      {"negative", {{1}}, -1, false, {{1}}},
  };
  for (const Case& c : cases) {
    CWavePacket packet = MakePacket(c.in);
    EXPECT_EQ(packet.ConvertChannelCount(c.n), c.result) << c.name;
    ASSERT_EQ(packet.GetChannelCount(), static_cast<int>(c.out.size())) << c.name;
    for (int ch = 0; ch < packet.GetChannelCount(); ++ch) EXPECT_EQ(Channel(packet, ch), c.out[ch]) << c.name;
  }
  // An empty packet takes the new count with zero length.
  CWavePacket empty;
  EXPECT_TRUE(empty.ConvertChannelCount(4));
  EXPECT_EQ(empty.GetChannelCount(), 4);
  EXPECT_EQ(empty.GetLength(), 0);
}

// Append first matches the other packet's channel count, then adds its frames, and appending a
// packet to itself doubles it.
TEST(WavePacket, AppendDropFrontAndShape) {
  CWavePacket mono = MakePacket({{1.0f, 2.0f}});
  const CWavePacket stereo = MakePacket({{3.0f}, {4.0f}});
  ASSERT_TRUE(mono.Append(stereo));
  EXPECT_EQ(Channel(mono, 0), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(Channel(mono, 1), (std::vector<float>{1.0f, 2.0f, 4.0f})) << "the mono channel is duplicated first";
  ASSERT_TRUE(mono.Append(mono));
  EXPECT_EQ(Channel(mono, 1), (std::vector<float>{1.0f, 2.0f, 4.0f, 1.0f, 2.0f, 4.0f}));
  // Appending an empty packet succeeds and changes nothing.
  EXPECT_TRUE(mono.Append(CWavePacket()));
  EXPECT_EQ(mono.GetLength(), 6);

  CWavePacket empty;
  ASSERT_TRUE(empty.Append(stereo));
  EXPECT_EQ(empty.GetChannelCount(), 2);
  EXPECT_EQ(Channel(empty, 1), (std::vector<float>{4.0f}));

  CWavePacket big;
  big.SetFormat(0x100000, 1);
  EXPECT_FALSE(big.Append(stereo)) << "no more than 0x100000 samples";

  // DropFront refuses a negative count or one beyond the length. Dropping every frame keeps the
  // channels but leaves no sample storage, so GetChannel returns null.
  CWavePacket packet = MakePacket({{1, 2, 3}, {4, 5, 6}});
  EXPECT_FALSE(packet.DropFront(4));
  EXPECT_FALSE(packet.DropFront(-1));
  ASSERT_TRUE(packet.DropFront(1));
  EXPECT_EQ(Channel(packet, 1), (std::vector<float>{5, 6}));
  ASSERT_TRUE(packet.DropFront(2));
  EXPECT_EQ(packet.GetChannelCount(), 2);
  EXPECT_EQ(packet.GetLength(), 0);
  EXPECT_EQ(packet.GetChannel(0), nullptr);

  // The length is that of the shortest channel.
  CWavePacket shaped;
  ASSERT_TRUE(shaped.SetFormat(5, 2));
  EXPECT_EQ(shaped.GetSampleCount(), 10);
  EXPECT_FALSE(shaped.SetFormat(0x100001, 1));
  EXPECT_FALSE(shaped.SetFormat(1, 65));
  // SetChannelCount(3) keeps the 5-frame length, while 65 is ignored without error, so three
  // channels remain and index 3 has none.
  shaped.SetChannelCount(3);
  EXPECT_EQ(shaped.GetChannelCount(), 3);
  EXPECT_EQ(shaped.GetLength(), 5);
  shaped.SetChannelCount(65);
  EXPECT_EQ(shaped.GetChannelCount(), 3);
  EXPECT_EQ(shaped.GetChannel(3), nullptr);
  std::vector<float> copy;
  EXPECT_FALSE(shaped.CopyChannel(3, copy));
}

// GetInt16Samples gives interleaved 16-bit values. 8-bit codes are offset from 0x80 and shifted up
// a byte, so 0xFF gives (255 − 128) × 256 = 32512 and 0x7F gives −256. 16-bit values pass through,
// and 24-bit values keep their top two bytes.
TEST(WavePacket, Int16ViewsOfEveryWidth) {
  struct Case {
    const char* name;
    int width;
    std::vector<std::uint8_t> bytes;  // mono
    std::vector<std::int16_t> values;
  };
  const std::vector<Case> cases = {
      {"u8", 1, {0x00, 0x80, 0xFF, 0x7F}, {-32768, 0, 32512, -256}},
      {"s16", 2, {0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12}, {-32768, 32767, 0x1234}},
      {"s24 drops the low byte", 3, {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80}, {0x1234, -1, -32768}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> samples;
    ASSERT_NE(MakeRaw(1, c.width, c.bytes).GetInt16Samples(samples), nullptr) << c.name;
    EXPECT_EQ(samples, c.values) << c.name;
  }
  // A 4-byte raw packet returns null and leaves the output vector as it was.
  std::vector<std::int16_t> untouched{7};
  EXPECT_EQ(MakeRaw(1, 4, std::vector<std::uint8_t>(8)).GetInt16Samples(untouched), nullptr);
  EXPECT_EQ(untouched, std::vector<std::int16_t>{7});

  // Split into channels: left holds 1, 2, 3 and right -1, -2, -3.
  CInt16Channels channels;
  // Read low byte first, bytes 1, 0 are 1 and bytes 0xFF, 0xFF are −1.
  Wave::ConvertToInt16Channels(MakeRaw(2, 2, {1, 0, 0xFF, 0xFF, 2, 0, 0xFE, 0xFF, 3, 0, 0xFD, 0xFF}), channels);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0], (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(channels[1], (std::vector<std::int16_t>{-1, -2, -3}));
  // GetInt16ChannelLength is the shortest channel's length, and 0 when there are no channels.
  EXPECT_EQ(Wave::GetInt16ChannelLength(channels), 3);
  channels[1].pop_back();
  EXPECT_EQ(Wave::GetInt16ChannelLength(channels), 2);
  EXPECT_EQ(Wave::GetInt16ChannelLength({}), 0);

  // An unsupported width gives zeros of the right shape.
  CInt16Channels zeros{{5, 5}};
  // Three 4-byte frames replace the two-sample channel with three zeros.
  Wave::ConvertToInt16Channels(MakeRaw(1, 4, std::vector<std::uint8_t>(12, 0x33)), zeros);
  EXPECT_EQ(zeros, (CInt16Channels{{0, 0, 0}}));
}

// GetBlockPeaks emits, for each channel, a maximum then a minimum for each block of frames. With
// block 4 over 10 frames, the left channel gives frames 0..3 → 3, 0; frames 4..7 with the spike →
// 30000, 4; and the short last block 8..9 → 9, 8. The right channel's first block holds −30000 as
// its minimum.
TEST(WavePacket, BlockPeaksPerChannelWithAShortLastBlock) {
  // 10 stereo frames: left 0..9, right -(0..9), except one spike in each.
  std::vector<std::uint8_t> bytes;
  for (int f = 0; f < 10; ++f) {
    const std::int16_t left = f == 5 ? 30000 : static_cast<std::int16_t>(f);
    const std::int16_t right = f == 2 ? -30000 : static_cast<std::int16_t>(-f);
    for (std::int16_t v : {left, right}) {
      bytes.push_back(static_cast<std::uint8_t>(v));
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
  }
  const CRawWavePacket raw = MakeRaw(2, 2, bytes);
  CInt16Channels peaks;
  raw.GetBlockPeaks(peaks, 4);
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_EQ(peaks[0], (std::vector<std::int16_t>{3, 0, 30000, 4, 9, 8}));
  EXPECT_EQ(peaks[1], (std::vector<std::int16_t>{0, -30000, -4, -7, -8, -9}));

  // A block of 10 or more covers all frames in one pair. Block 0 gives each channel an empty list,
  // yet the channel count remains.
  raw.GetBlockPeaks(peaks, 10);
  EXPECT_EQ(peaks[0], (std::vector<std::int16_t>{30000, 0}));
  raw.GetBlockPeaks(peaks, 100);
  EXPECT_EQ(peaks[1], (std::vector<std::int16_t>{0, -30000}));
  raw.GetBlockPeaks(peaks, 0);
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_TRUE(peaks[0].empty());

  // 8-bit samples are scaled like the 16-bit view.
  MakeRaw(1, 1, {0x80, 0xFF, 0x00}).GetBlockPeaks(peaks, 2);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0], (std::vector<std::int16_t>{32512, 0, -32768, -32768}));
}

// Long blocks are scanned in lanes; extremes anywhere in a block, in its
// lanes or in its tail, must be found, for every width and channel.
TEST(WavePacket, BlockPeaksOfLongBlocksMatchAPlainScan) {
  // A fixed seed keeps the random bytes the same on every run.
  std::mt19937 rng(11);
  for (int width = 1; width <= 3; ++width) {
    for (int channels : {1, 3}) {
      const int frames = 2000;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * channels * width);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() >> 13);
      const CRawWavePacket raw = MakeRaw(channels, width, bytes);
      std::vector<std::int16_t> samples;
      ASSERT_NE(raw.GetInt16Samples(samples), nullptr);
      // Sizes just below, at and above 64, sizes that leave a short last block, and 5000, beyond
      // the frame count.
      for (int block : {1, 17, 63, 64, 65, 100, 511, 2000, 5000}) {
        CInt16Channels peaks;
        raw.GetBlockPeaks(peaks, block);
        ASSERT_EQ(static_cast<int>(peaks.size()), channels);
        for (int c = 0; c < channels; ++c) {
          std::vector<std::int16_t> expected;
          // The reference is a straight per-block scan of the 16-bit view, with the maximum seeded
          // at −32768 and the minimum at 32767.
          for (int start = 0; start < frames; start += block) {
            std::int16_t high = -32768, low = 32767;
            for (int f = start; f < std::min(frames, start + block); ++f) {
              high = std::max(high, samples[static_cast<std::size_t>(f) * channels + c]);
              low = std::min(low, samples[static_cast<std::size_t>(f) * channels + c]);
            }
            expected.push_back(high);
            expected.push_back(low);
          }
          ASSERT_EQ(peaks[c], expected) << "width " << width << ", block " << block << ", channel " << c;
        }
      }
    }
  }
}

// Rate 1 from position 0 yields one frame fewer than the source, and the carried position is
// frames × |rate| + position − source length = 4 + 0 − 5 = −1. Rate −1 reads from the end
// backwards. Rate 0 outputs nothing, zeros the packet and keeps the position, and a single sample
// gives no frames.
TEST(WavePacket, ResampleAtRatesOneMinusOneAndZero) {
  const std::vector<float> source{0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  {
    CWavePacket packet = MakePacket({source, source});
    float position = 0.0f;
    EXPECT_EQ(Wave::Resample(packet, 1.0f, position, 100), 4);
    EXPECT_EQ(Channel(packet, 1), (std::vector<float>{0.0f, 0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(position, -1.0f);
  }
  {
    CWavePacket packet = MakePacket({source});
    float position = 0.0f;
    EXPECT_EQ(Wave::Resample(packet, -1.0f, position, 100), 4);
    EXPECT_EQ(Channel(packet, 0), (std::vector<float>{0.4f, 0.3f, 0.2f, 0.1f}));
    EXPECT_EQ(position, -1.0f);
  }
  {
    CWavePacket packet = MakePacket({source});
    float position = 0.25f;
    EXPECT_EQ(Wave::Resample(packet, 0.0f, position, 100), 0);
    EXPECT_EQ(Channel(packet, 0), std::vector<float>(5, 0.0f));
    EXPECT_EQ(position, 0.25f);
  }
  {
    CWavePacket packet = MakePacket({{0.5f}});
    float position = 0.0f;
    EXPECT_EQ(Wave::Resample(packet, 1.0f, position, 4), 0) << "one sample cannot be interpolated";
    EXPECT_EQ(Channel(packet, 0), std::vector<float>{0.0f});
  }
}

// Output frame i samples the source at position + i × rate, interpolating linearly. Double speed
// from 0.5 reads index 0.5 → 0.5 and index 2.5 → (2 + 4) / 2 = 3, then stops because 4.5 has no
// right neighbour. Backwards half speed reads from the end: 8, then index 3.5 → 6, then 3 → 4.
TEST(WavePacket, ResampleInterpolatesAndCarriesThePosition) {
  struct Case {
    const char* name;
    float rate;
    float position;
    int frames;
    std::vector<float> out;
    float nextPosition;
  };
  // Source 0, 1, 2, 4, 8: values at fractional indices are linear between neighbours.
  const std::vector<Case> cases = {
      {"half speed", 0.5f, 0.0f, 100, {0, 0.5f, 1, 1.5f, 2, 3, 4, 6}, 8 * 0.5f - 5},
      {"double speed from 0.5", 2.0f, 0.5f, 100, {0.5f, 3}, 2 * 2.0f + 0.5f - 5},
      {"limited by frames", 0.5f, 0.0f, 3, {0, 0.5f, 1}, 3 * 0.5f - 5},
      {"backwards half speed", -0.5f, 0.0f, 3, {8, 6, 4}, 3 * 0.5f - 5},
  };
  for (const Case& c : cases) {
    CWavePacket packet = MakePacket({{0, 1, 2, 4, 8}});
    float position = c.position;
    EXPECT_EQ(Wave::Resample(packet, c.rate, position, c.frames), static_cast<int>(c.out.size())) << c.name;
    EXPECT_EQ(Channel(packet, 0), c.out) << c.name;
    EXPECT_EQ(position, c.nextPosition) << c.name;
  }
}

// GetSourceFrameCount gives how many source frames Resample needs. Every row fits frames × rate +
// position rounded up, plus one neighbour: 100 × 0.5 + 0.25 = 50.25 → 51 + 1 = 52. Zero frames or
// rate 0 give 0.
TEST(WavePacket, SourceFrameCount) {
  struct Case {
    int frames;
    float rate;
    float position;
    int expected;
  };
  const std::vector<Case> cases = {
      {0, 1.0f, 0.0f, 0},         {1024, 1.0f, 0.0f, 1025}, {1024, 1.0f, 0.5f, 1026},
      {100, 2.0f, 0.0f, 201},     {100, 0.5f, 0.0f, 51},    {100, 0.5f, 0.25f, 52},
      {10, 1.5f, 0.0f, 16},       {7, 1.0f, 0.0f, 8},       {1024, 0.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wave::GetSourceFrameCount(c.frames, c.rate, c.position), c.expected)
        << c.frames << " at " << c.rate << " from " << c.position;
  }
  // From position 0 that many source frames give exactly the frames asked for.
  for (float rate : {0.25f, 0.5f, 0.7f, 1.0f, 1.3f, 2.0f, 3.7f}) {
    for (int frames : {1, 2, 17, 1024}) {
      const int count = Wave::GetSourceFrameCount(frames, rate, 0.0f);
      CWavePacket packet;
      packet.SetFormat(static_cast<unsigned>(count), 1);
      float position = 0.0f;
      EXPECT_EQ(Wave::Resample(packet, rate, position, frames), frames) << rate << " " << frames;
    }
  }
}

// InvertSignBits flips the top bit of each of the first n bytes. The fifth byte lies beyond n = 4
// and is untouched, and counts of zero or below change nothing.
TEST(WavePacket, InvertSignBits) {
  std::vector<std::uint8_t> bytes{0x00, 0x80, 0xFF, 0x7F, 0x12};
  Wave::InvertSignBits(bytes.data(), 4);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80, 0x00, 0x7F, 0xFF, 0x12}));
  Wave::InvertSignBits(bytes.data(), 0);
  Wave::InvertSignBits(bytes.data(), -3);
  EXPECT_EQ(bytes[0], 0x80);
}

}  // namespace
