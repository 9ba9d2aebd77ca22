/*
 * Unit tests for the float sample container CWavePacket2, its raw counterpart CRawWavePacket2, and
 * the aligned CHighSpeedArray buffer beneath it. Helpers build packets from per-channel vectors
 * and raw packets from interleaved little-endian bytes. Other helpers read both back as plain
 * vectors, so each expectation compares a whole buffer at once. The tests cover format limits and
 * the empty flag, raw-to-float and float-to-raw conversion for 1- to 4-byte samples, dropping and
 * inserting frames, and channel-count conversion. Most cases are tables looped over, with the case
 * name streamed into every failure message.
 */
#include "audio/wave_packet2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/high_speed_array.h"
#include "tests/audio/sample_test_support.h"
#include "wavefile/raw_wave_packet.h"

namespace {

using Wave::CRawWavePacket2;
using Wave::CWavePacket2;

// Builds a packet with one inner vector per channel, using the shared test support.
CWavePacket2 MakePacket(const std::vector<std::vector<float>>& channels) { return AudioTest::MakePacket2(channels); }

// Copies a channel's span into a vector so EXPECT_EQ can compare and print it; an out-of-range
// channel gives an empty span and so an empty vector.
std::vector<float> Channel(const CWavePacket2& packet, int c) {
  const auto span = packet.GetChannel(c);
  return {span.begin(), span.end()};
}

// Frames are bytes / (channels × width) and block align is channels × width. Callers pass a whole
// number of frames, since every byte is copied into the buffer that SetFormat sized.
CRawWavePacket2 MakeRaw(int channels, int width, const std::vector<std::uint8_t>& bytes) {
  CRawWavePacket2 raw;
  EXPECT_TRUE(raw.SetFormat(static_cast<int>(bytes.size()) / (channels * width), channels, channels * width));
  std::memcpy(raw.GetData(), bytes.data(), bytes.size());
  return raw;
}

// Reads back GetSize bytes from the start of the raw buffer.
std::vector<std::uint8_t> Bytes(const CRawWavePacket2& raw) { return {raw.GetData(), raw.GetData() + raw.GetSize()}; }

// The float's own four in-memory bytes, the layout the float cases expect on both input and
// output.
std::vector<std::uint8_t> FloatBytes(float value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// The array starts with no block, allocates on a 64-byte boundary, grows to exactly the size
// asked, keeps old values and zero-fills the new tail.
TEST(HighSpeedArray, GrowsExactlyKeepsValuesAndZerosWhatIsNew) {
  CHighSpeedArray<float> array;
  EXPECT_EQ(array.GetData(), nullptr);
  ASSERT_TRUE(array.SetSize(3));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.GetData()) % 64, 0u);
  array[0] = 1.0f;
  array[1] = 2.0f;
  array[2] = 3.0f;
  ASSERT_TRUE(array.SetSize(5));
  // Capacity equals the size asked for, 5, with no extra headroom.
  EXPECT_EQ(array.GetCapacity(), 5u);
  EXPECT_EQ(std::vector<float>(array.GetSpan().begin(), array.GetSpan().end()),
            (std::vector<float>{1.0f, 2.0f, 3.0f, 0.0f, 0.0f}));
  // Shrinking keeps the block; growing again within it zeros the samples
  // that were cut, so none of them comes back.
  const float* block = array.GetData();
  ASSERT_TRUE(array.SetSize(1));
  ASSERT_TRUE(array.SetSize(4));
  EXPECT_EQ(array.GetData(), block);
  EXPECT_EQ(std::vector<float>(array.GetSpan().begin(), array.GetSpan().end()),
            (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
  // Moving hands the same block to the new array and leaves the source at size zero.
  CHighSpeedArray<float> moved(std::move(array));
  EXPECT_EQ(moved.GetData(), block);
  EXPECT_EQ(array.GetSize(), 0u);
}

// A fresh packet is flagged empty; SetFormat(frames, channels) clears the flag, and 4 frames × 3
// channels gives 12 samples.
TEST(WavePacket2, FormatLimitsAndTheEmptyFlag) {
  CWavePacket2 packet;
  EXPECT_TRUE(packet.IsFlaggedEmpty());
  EXPECT_EQ(packet.GetLength(), 0);
  ASSERT_TRUE(packet.SetFormat(4, 3));
  EXPECT_FALSE(packet.IsFlaggedEmpty());
  EXPECT_EQ(packet.GetSampleCount(), 12);
  // More than 0x100000 frames or more than 64 channels is refused, and the earlier 4 × 3 format
  // stays, as the unchanged sample count shows.
  EXPECT_FALSE(packet.SetFormat(0x100001, 1));
  EXPECT_FALSE(packet.SetFormat(1, 65));
  EXPECT_EQ(packet.GetSampleCount(), 12);
  // Channel indices outside 0..2 give an empty span rather than failing.
  EXPECT_TRUE(packet.GetChannel(3).empty());
  EXPECT_TRUE(packet.GetChannel(-1).empty());
  // Marks a sample so the reset below can be seen to clear it.
  packet.GetChannel(2)[3] = 5.0f;
  // Zero frames sets the empty flag again and leaves every channel empty.
  ASSERT_TRUE(packet.SetFormat(0, 3));
  EXPECT_TRUE(packet.IsFlaggedEmpty());
  EXPECT_TRUE(packet.GetChannel(2).empty());
  ASSERT_TRUE(packet.SetFormat(4, 3));
  EXPECT_EQ(Channel(packet, 2), std::vector<float>(4, 0.0f)) << "samples of an emptied packet stay gone";

  // Copy assignment and copy construction both keep per-channel data.
  CWavePacket2 copy;
  copy = MakePacket({{1, 2}, {3, 4}});
  CWavePacket2 other(copy);
  EXPECT_EQ(Channel(other, 1), (std::vector<float>{3, 4}));
}

// Each case holds one left and one right sample. Three frames of them are interleaved into a
// stereo raw packet and converted, and each channel must then hold three copies of the expected
// float.
TEST(WavePacket2, FromRawEveryWidthAndKind) {
  struct Case {
    const char* name;
    int width;
    bool isFloat;
    std::vector<std::uint8_t> left, right;  // one sample each
    float leftValue, rightValue;
  };
  // Unsigned 8-bit is centred on 0x80, and signed widths divide by 2^(8·width−1), so the most
  // negative code maps to exactly −1.0. For example, s16 0x7FFF gives 32767 / 32768 =
  // 0.999969482421875. The s32 maximum rounds to 1.0f, and 0x1p-31f is one step of 1 / 2^31.
  const std::vector<Case> cases = {
      {"u8", 1, false, {0x00}, {0xFF}, -1.0f, 0.9921875f},
      {"u8 silence", 1, false, {0x80}, {0x7F}, 0.0f, -0.0078125f},
      {"s16", 2, false, {0x00, 0x80}, {0xFF, 0x7F}, -1.0f, 0.999969482421875f},
      {"s24", 3, false, {0x00, 0x00, 0x80}, {0xFF, 0xFF, 0x7F}, -1.0f, 8388607.0f / 8388608},
      {"s32 extremes", 4, false, {0x00, 0x00, 0x00, 0x80}, {0xFF, 0xFF, 0xFF, 0x7F}, -1.0f, 1.0f},
      {"s32 small", 4, false, {0x01, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, 0x1p-31f, -0x1p-31f},
      {"float passes unchanged", 4, true, FloatBytes(0.123f), FloatBytes(-2.5f), 0.123f, -2.5f},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    for (int f = 0; f < 3; ++f) {
      bytes.insert(bytes.end(), c.left.begin(), c.left.end());
      bytes.insert(bytes.end(), c.right.begin(), c.right.end());
    }
    const CRawWavePacket2 raw = MakeRaw(2, c.width, bytes);
    CWavePacket2 packet;
    ASSERT_TRUE(packet.FromRaw(raw, c.isFloat)) << c.name;
    EXPECT_EQ(Channel(packet, 0), std::vector<float>(3, c.leftValue)) << c.name;
    EXPECT_EQ(Channel(packet, 1), std::vector<float>(3, c.rightValue)) << c.name;
    EXPECT_EQ(Bytes(raw), bytes) << c.name << ": the raw packet is left as it was";

    // One channel takes the direct path.
    const CRawWavePacket2 mono = MakeRaw(1, c.width, c.left);
    ASSERT_TRUE(packet.FromRaw(mono, c.isFloat)) << c.name;
    EXPECT_EQ(Channel(packet, 0), std::vector<float>{c.leftValue}) << c.name;
  }

  CWavePacket2 packet;
  EXPECT_FALSE(packet.FromRaw(MakeRaw(1, 5, std::vector<std::uint8_t>(10)), false)) << "5-byte samples";
  EXPECT_FALSE(packet.FromRaw(CRawWavePacket2(), false)) << "no samples";
  CRawWavePacket2 gap;
  // SetFormat itself accepts a block align of 5 for two channels; only FromRaw rejects the
  // mismatch.
  ASSERT_TRUE(gap.SetFormat(2, 2, 5));
  EXPECT_FALSE(packet.FromRaw(gap, false)) << "block align is not channels × width";
}

// Each shared float-to-PCM case is written into two stereo frames with the value on the diagonal,
// so a swapped channel or frame shows in the bytes. The two appended cases show that width 4 is
// written as the float's own bytes, with no clamping even at 2.5.
TEST(WavePacket2, ToRawEveryWidthWithRoundingAndSaturation) {
  std::vector<AudioTest::FloatToPcmCase> cases = AudioTest::FloatToPcmCases();
  cases.push_back({"float passes unchanged", 4, -0.3f, FloatBytes(-0.3f)});
  cases.push_back({"float beyond full scale", 4, 2.5f, FloatBytes(2.5f)});
  for (const AudioTest::FloatToPcmCase& c : cases) {
    const CWavePacket2 packet = MakePacket({{c.value, 0.0f}, {0.0f, c.value}});
    CRawWavePacket2 raw;
    ASSERT_TRUE(packet.ToRaw(raw, 2, 2 * c.width, true)) << c.name;
    EXPECT_EQ(Bytes(raw), AudioTest::TwoStereoFrames(c)) << c.name;
  }
}

// Converting to fewer channels averages them when the last argument is true and keeps channel 0
// when it is false; converting to more channels repeats the mono sample.
TEST(WavePacket2, ToRawChannelConversion) {
  const CWavePacket2 stereo = MakePacket({{0.5f, -0.25f}, {0.25f, 0.75f}});
  CRawWavePacket2 raw;
  // Reads the i-th 16-bit sample from the raw bytes by memcpy rather than through a cast pointer.
  auto s16 = [](const CRawWavePacket2& r, int i) {
    std::int16_t v;
    std::memcpy(&v, r.GetData() + 2 * i, 2);
    return v;
  };
  ASSERT_TRUE(stereo.ToRaw(raw, 1, 2, true));
  EXPECT_EQ(raw.GetFrameCount(), 2);
  // The average is 0.375, and 0.375 × 32768 = 12288.
  EXPECT_EQ(s16(raw, 0), 12288) << "(0.5 + 0.25) / 2";
  EXPECT_EQ(s16(raw, 1), 8192) << "(-0.25 + 0.75) / 2";
  ASSERT_TRUE(stereo.ToRaw(raw, 1, 2, false));
  EXPECT_EQ(s16(raw, 0), 16384) << "the left channel";
  EXPECT_EQ(s16(raw, 1), -8192);
  EXPECT_EQ(Channel(stereo, 1), (std::vector<float>{0.25f, 0.75f})) << "the packet itself is not converted";

  const CWavePacket2 mono = MakePacket({{0.5f}});
  // Mono widened to three channels: samples 0 and 2 are the first and last channel of the single
  // frame, and both are copies of 0.5 → 16384.
  ASSERT_TRUE(mono.ToRaw(raw, 3, 6, true));
  EXPECT_EQ(s16(raw, 0), 16384);
  EXPECT_EQ(s16(raw, 2), 16384);

  // 65 channels, block align 0 and block align 193 are all refused.
  EXPECT_FALSE(mono.ToRaw(raw, 65, 130, true));
  EXPECT_FALSE(mono.ToRaw(raw, 1, 0, true));
  EXPECT_FALSE(mono.ToRaw(raw, 1, 193, true));
  EXPECT_FALSE(mono.ToRaw(raw, 1, 5, true)) << "5-byte samples";
  EXPECT_FALSE(mono.ToRaw(raw, 2, 5, true)) << "block align is not channels × width";
  EXPECT_FALSE(CWavePacket2().ToRaw(raw, 1, 2, true)) << "nothing to convert";
}

// DropFront refuses zero and any count beyond the length. Dropping every frame leaves length 0 but
// keeps the channel count, and both an emptied and a fresh packet refuse further drops.
TEST(WavePacket2, DropFrontAndInsert) {
  CWavePacket2 packet = MakePacket({{1, 2, 3}, {4, 5, 6}});
  EXPECT_FALSE(packet.DropFront(0));
  EXPECT_FALSE(packet.DropFront(4));
  ASSERT_TRUE(packet.DropFront(1));
  EXPECT_EQ(Channel(packet, 1), (std::vector<float>{5, 6}));
  ASSERT_TRUE(packet.DropFront(2));
  EXPECT_EQ(packet.GetLength(), 0);
  EXPECT_EQ(packet.GetChannelCount(), 2);
  EXPECT_FALSE(packet.DropFront(1)) << "nothing left";
  EXPECT_FALSE(CWavePacket2().DropFront(1));

  const CWavePacket2 other = MakePacket({{10, 11, 12, 13}, {20, 21, 22, 23}});
  struct Case {
    const char* name;
    int start, count, at;
    bool result;
    std::vector<float> left;
  };
  // Insert(other, start, count, at) copies count frames of other from start into this packet
  // before frame at, and at equal to the length appends. An out-of-range start, count or at, or a
  // zero count, fails and leaves the target as it was.
  const std::vector<Case> cases = {
      {"middle", 1, 2, 1, true, {1, 11, 12, 2, 3}},
      {"front", 0, 1, 0, true, {10, 1, 2, 3}},
      {"back", 3, 1, 3, true, {1, 2, 3, 13}},
      {"zero samples", 0, 0, 0, false, {1, 2, 3}},
      {"beyond other", 2, 3, 0, false, {1, 2, 3}},
      {"negative start", -1, 1, 0, false, {1, 2, 3}},
      {"beyond this", 0, 1, 4, false, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    CWavePacket2 target = MakePacket({{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(target.Insert(other, c.start, c.count, c.at), c.result) << c.name;
    EXPECT_EQ(Channel(target, 0), c.left) << c.name;
  }
  // Into an empty packet the samples become the packet, with other's channels.
  CWavePacket2 empty;
  ASSERT_TRUE(empty.Insert(other, 1, 2, 0));
  EXPECT_EQ(Channel(empty, 1), (std::vector<float>{21, 22}));
  // Other's channel count is taken.
  CWavePacket2 mono = MakePacket({{1, 2}});
  // At 2 this appends to the two-frame mono packet; the added channel 1 is zero for the old frames
  // and takes 20 from other.
  ASSERT_TRUE(mono.Insert(other, 0, 1, 2));
  ASSERT_EQ(mono.GetChannelCount(), 2);
  EXPECT_EQ(Channel(mono, 1), (std::vector<float>{0, 0, 20}));
  // Nothing to insert is not a failure.
  EXPECT_TRUE(mono.Insert(CWavePacket2(), 0, 5, 0));
  EXPECT_EQ(mono.GetLength(), 3);
}

// ConvertChannelCount(n, convert, average): with convert, stereo to mono is averaged or keeps the
// left channel by the flag. More channels repeat the existing ones in turn, while four to two
// keeps the first two even with averaging on. Without convert the count is simply resized and new
// channels are silent.
TEST(WavePacket2, ConvertChannelCount) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> in;
    int n;
    bool convert, average;
    std::vector<std::vector<float>> out;
  };
  const std::vector<Case> cases = {
      {"stereo to mono averaged", {{1, 0.5f}, {0, 0.5f}}, 1, true, true, {{0.5f, 0.5f}}},
      {"stereo to mono, left kept", {{1, 0.5f}, {0, 0.5f}}, 1, true, false, {{1, 0.5f}}},
      {"mono to three copies", {{1, 2}}, 3, true, true, {{1, 2}, {1, 2}, {1, 2}}},
      {"three to five in turn", {{1}, {2}, {3}}, 5, true, true, {{1}, {2}, {3}, {1}, {2}}},
      {"four to two", {{1}, {2}, {3}, {4}}, 2, true, true, {{1}, {2}}},
      {"plain resize adds silence", {{1, 2}}, 2, false, true, {{1, 2}, {0, 0}}},
  };
  for (const Case& c : cases) {
    CWavePacket2 packet = MakePacket(c.in);
    ASSERT_TRUE(packet.ConvertChannelCount(c.n, c.convert, c.average)) << c.name;
    ASSERT_EQ(packet.GetChannelCount(), static_cast<int>(c.out.size())) << c.name;
    for (int ch = 0; ch < packet.GetChannelCount(); ++ch) EXPECT_EQ(Channel(packet, ch), c.out[ch]) << c.name;
  }
  CWavePacket2 packet = MakePacket({{1}});
  // 65 channels is refused; an empty packet accepts a new count and stays at zero length.
  EXPECT_FALSE(packet.ConvertChannelCount(65, true, true));
  CWavePacket2 empty;
  ASSERT_TRUE(empty.ConvertChannelCount(3, true, true));
  EXPECT_EQ(empty.GetChannelCount(), 3);
  EXPECT_EQ(empty.GetLength(), 0);
}

}  // namespace
