/*
 * Tests Wave::CLinearResampler, which rewrites each CWavePacket2 in place by linear interpolation
 * at a ratio of output rate to input rate. Between packets it carries a history of unconsumed
 * inputs and a position, and an empty packet flushes that history. Stream cuts an input into
 * packets of cycled sizes and gathers the outputs and the flushed tail. This lets the tests
 * compare counts, exact values and bit patterns across different cuts.
 */
#include "audio/linear_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tests/audio/sample_test_support.h"

namespace {

using Wave::CLinearResampler;
using Wave::CWavePacket2;

CWavePacket2 MakePacket(const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t count) {
  return AudioTest::MakePacket2(channels, from, count);
}

using AudioTest::AppendTo;
using AudioTest::Noise;

// Resamples `input` cut into packets of the given sizes (cycled), then
// flushes; returns the outputs and, separately, the flushed tail.
struct Streamed {
  std::vector<std::vector<float>> output;
  std::vector<std::vector<float>> tail;
};
// Each packet is resampled in place and appended, the last one is clipped to the frames left, and
// the empty packet at the end is the flush.
Streamed Stream(double ratio, const std::vector<std::vector<float>>& input, const std::vector<int>& sizes) {
  CLinearResampler resampler;
  resampler.SetRatio(ratio);
  Streamed result;
  const std::size_t frames = input[0].size();
  std::size_t done = 0;
  for (std::size_t i = 0; done < frames; ++i) {
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(sizes[i % sizes.size()]), frames - done);
    CWavePacket2 packet = MakePacket(input, done, count);
    EXPECT_TRUE(resampler.Process(packet));
    AppendTo(result.output, packet);
    done += count;
  }
  CWavePacket2 flush;
  EXPECT_TRUE(resampler.Process(flush));
  AppendTo(result.tail, flush);
  return result;
}

// Compares bytes, so equal values with different bit patterns count as different.
bool BitEqual(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(LinearResampler, CountsAndHistoryOfAFirstPacket) {
  struct Case {
    double ratio;
    int inputs;
    int outputs;
    int historyLength;  // inputs kept for the next packet
    double position;
  };
  // Worked: ratio 0.25 on 400 inputs puts outputs at 0, 4, …, 392, which is trunc(399 × 0.25) = 99
  // outputs, and keeps inputs 396 to 399. Ratio 0.4 on 11 inputs steps by 2.5 to 0, 2.5, 5 and 7.5
  // and keeps input 10. In each case the next output falls exactly on the first kept input, hence
  // position 0.
  for (const Case c : {Case{4.0, 100, 396, 1, 0.0}, Case{0.25, 400, 99, 4, 0.0}, Case{0.5, 9, 4, 1, 0.0},
                       Case{0.4, 11, 4, 1, 0.0}, Case{3.0, 2, 3, 1, 0.0}}) {
    std::vector<float> ramp(static_cast<std::size_t>(c.inputs));
    for (int i = 0; i < c.inputs; ++i) ramp[i] = static_cast<float>(i);
    CLinearResampler resampler;
    resampler.SetRatio(c.ratio);
    CWavePacket2 packet = MakePacket({ramp}, 0, ramp.size());
    ASSERT_TRUE(resampler.Process(packet)) << c.ratio;
    EXPECT_EQ(packet.GetLength(), c.outputs) << c.ratio;
    EXPECT_EQ(resampler.GetHistory().GetLength(), c.historyLength) << c.ratio;
    EXPECT_EQ(resampler.GetPosition(), c.position) << c.ratio;
    // The history keeps the last inputs.
    EXPECT_EQ(resampler.GetHistory().GetChannel(0)[0], static_cast<float>(c.inputs - c.historyLength)) << c.ratio;
  }
}

// Over a ramp every output equals its own position in the input, which
// checks the positions across packet boundaries independently of the formula.
TEST(LinearResampler, OutputsLieAtTheirInputPositions) {
  for (double ratio : {4.0, 0.25, 16000.0 / 44100.0, 44100.0 / 16000.0, 1.0, 3.0 / 7.0}) {
    const int frames = 3000;
    std::vector<float> ramp(frames);
    // Each input is its index over 64, which is exact in float, so output j should read j / ratio
    // / 64.
    for (int i = 0; i < frames; ++i) ramp[i] = static_cast<float>(i) / 64.0f;
    const Streamed streamed = Stream(ratio, {ramp}, {700, 1, 333, 1024});
    const auto& out = streamed.output[0];
    // The whole stream yields trunc((frames - 1) × ratio) outputs, for example 2999 at ratio 1,
    // with the last input left for the flush.
    EXPECT_EQ(static_cast<int>(out.size()), static_cast<int>(std::trunc((frames - 1) * ratio))) << ratio;
    for (std::size_t j = 0; j < out.size(); ++j) {
      ASSERT_NEAR(out[j], static_cast<double>(j) / ratio / 64.0, 1e-4) << ratio << " output " << j;
    }
  }
}

// Whole power-of-two ratios give, to the last bit, the interpolation at the
// exact fractions (J mod L) / L, however the stream is cut.
TEST(LinearResampler, PowerOfTwoRatiosInterpolateAtExactFractions) {
  const auto input = Noise(1, 5000, 3);
  const std::vector<float>& x = input[0];
  for (const int ratio : {1, 2, 4, 8, 64}) {
    for (const std::vector<int>& sizes : std::vector<std::vector<int>>{{5000}, {1, 2, 3}, {999, 7}}) {
      const std::vector<float> out = Stream(ratio, input, sizes).output[0];
      // Each of the 4999 gaps between neighbouring inputs yields L outputs, for example 319936 for
      // L = 64.
      ASSERT_EQ(out.size(), static_cast<std::size_t>(4999 * ratio)) << ratio;
      for (std::size_t j = 0; j < out.size(); ++j) {
        const std::size_t k = j / static_cast<std::size_t>(ratio);
        const double f = static_cast<double>(j % static_cast<std::size_t>(ratio)) / ratio;
        // The reference is formed in double and rounded once to float, and the bit match holds the
        // resampler to that same result.
        const auto expected = static_cast<float>((1.0 - f) * x[k] + x[k + 1] * f);
        ASSERT_EQ(std::memcmp(&out[j], &expected, sizeof(float)), 0) << "ratio " << ratio << ", output " << j;
      }
    }
  }
}

TEST(LinearResampler, StreamedEqualsOneShotToTheLastBit) {
  const auto input = Noise(2, 20000, 7);
  for (double ratio : {4.0, 0.25, 16000.0 / 44100.0, 16000.0 / (4 * 44100.0), 44100.0 / 16000.0, 3.0 / 7.0}) {
    // The single-packet run is the reference. Cuts of 1, 2, 3 and the prime 7919 land at varied
    // offsets, and the flushed tails must match as well.
    const Streamed oneShot = Stream(ratio, input, {20000});
    for (const std::vector<int>& sizes :
         std::vector<std::vector<int>>{{16384}, {1, 2, 3}, {4095, 17, 1}, {1000}, {7919, 1}}) {
      const Streamed streamed = Stream(ratio, input, sizes);
      for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(BitEqual(streamed.output[c], oneShot.output[c]))
            << "ratio " << ratio << ", packets of " << sizes[0] << "…, channel " << c;
        EXPECT_TRUE(BitEqual(streamed.tail[c], oneShot.tail[c])) << "ratio " << ratio << ", tail";
      }
    }
  }
}

TEST(LinearResampler, FlushRefusalsAndReset) {
  CLinearResampler resampler;
  CWavePacket2 packet;
  // With no history, an empty packet has nothing to flush and fails; ratios of 0 and -1 are then
  // refused on a packet that has samples.
  EXPECT_FALSE(resampler.Process(packet)) << "nothing to flush";
  resampler.SetRatio(0.0);
  packet = MakePacket({{1, 2, 3}}, 0, 3);
  EXPECT_FALSE(resampler.Process(packet));
  resampler.SetRatio(-1.0);
  EXPECT_FALSE(resampler.Process(packet));

  // The flush hands over the unconsumed inputs as they are, once.
  resampler.SetRatio(0.5);
  packet = MakePacket({{1, 2, 3, 4, 5, 6}}, 0, 6);
  ASSERT_TRUE(resampler.Process(packet));
  EXPECT_EQ(packet.GetLength(), 2);  // indices 0 and 2; index 4 waits for more
  CWavePacket2 flush;
  ASSERT_TRUE(resampler.Process(flush));
  // 5 and 6 are inputs 4 and 5, the pending output position and its neighbour, handed over without
  // interpolation; the second flush then finds nothing.
  EXPECT_EQ(std::vector<float>(flush.GetChannel(0).begin(), flush.GetChannel(0).end()),
            (std::vector<float>{5, 6}));
  CWavePacket2 again;
  EXPECT_FALSE(resampler.Process(again));

  // After Reset the same six inputs give 1 and 3 again, so neither the old position nor the old
  // history remains.
  resampler.Reset();
  EXPECT_EQ(resampler.GetPosition(), 0.0);
  EXPECT_EQ(resampler.GetHistory().GetLength(), 0);
  packet = MakePacket({{1, 2, 3, 4, 5, 6}}, 0, 6);
  ASSERT_TRUE(resampler.Process(packet));
  EXPECT_EQ(std::vector<float>(packet.GetChannel(0).begin(), packet.GetChannel(0).end()), (std::vector<float>{1, 3}));
}

// Stereo input resampled into a mono stream keeps averaging.
TEST(LinearResampler, HistoryTakesThePacketsChannelCount) {
  CLinearResampler resampler;
  resampler.SetRatio(1.0);
  // At ratio 1 the stereo packet keeps its last frame as history, which the mono packet then
  // meets.
  CWavePacket2 stereo = MakePacket({{1, 1, 1}, {3, 3, 3}}, 0, 3);
  ASSERT_TRUE(resampler.Process(stereo));
  EXPECT_EQ(stereo.GetChannelCount(), 2);
  CWavePacket2 mono = MakePacket({{5, 5}}, 0, 2);
  ASSERT_TRUE(resampler.Process(mono));
  ASSERT_EQ(mono.GetChannelCount(), 1);
  // Input index 2 was (1 + 3) / 2 after averaging, then 5 and 5.
  EXPECT_EQ(std::vector<float>(mono.GetChannel(0).begin(), mono.GetChannel(0).end()), (std::vector<float>{2, 5}));
}

// Two resamplers on two threads give what each gives alone.
TEST(LinearResampler, ThreadsDoNotDisturbEachOther) {
  const auto input = Noise(1, 50000, 3);
  const Streamed up = Stream(4.0, input, {16384});
  const Streamed down = Stream(0.36, input, {16384});
  Streamed upThreaded, downThreaded;
  // Each thread owns its resampler and uses cuts other than the reference's 16384, so the match
  // also relies on cut independence.
  std::thread a([&] { upThreaded = Stream(4.0, input, {1000}); });
  std::thread b([&] { downThreaded = Stream(0.36, input, {999}); });
  a.join();
  b.join();
  EXPECT_TRUE(BitEqual(upThreaded.output[0], up.output[0]));
  EXPECT_TRUE(BitEqual(downThreaded.output[0], down.output[0]));
}

}  // namespace
