/*
 * Tests Wave::CFirLowPass, which designs windowed-sinc low-pass taps from a tap count and a cutoff
 * in cycles per sample. It filters CWavePacket2 channels in place and keeps a delay line between
 * packets. The taps are checked against a double-precision design, and bad counts and cutoffs must
 * be refused. The response is checked with an impulse, a constant and alternating samples, and
 * filtering packet by packet must match filtering all at once.
 */
#include "audio/fir_low_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio/wave_packet2.h"
#include "tests/audio/sample_test_support.h"

namespace {

using Wave::CFirLowPass;
using Wave::CWavePacket2;

CWavePacket2 MakePacket(const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t count) {
  return AudioTest::MakePacket2(channels, from, count);
}

// The design in double precision, straight from its definition.
std::vector<double> ReferenceTaps(int count, double cutoff) {
  std::vector<double> taps(static_cast<std::size_t>(count));
  // a makes the window vanish at i = 1 as well as at i = 0: with c = cos(2π / (count - 1)), w(1) =
  // a(1 - c²) + 0.5(1 - c) = 0. The last two taps mirror the first two, so 5 taps leave only the
  // centre tap, normalised to 1.
  const double a = -0.5 / (1.0 + std::cos(2.0 * std::numbers::pi / (count - 1)));
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    // The sinc is centred at count / 2 by integer division, which is index 32 for both 64 and 65
    // taps and is where the largest tap is expected.
    const double x = (i - count / 2) * cutoff * 2.0 * std::numbers::pi;
    const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
    const double w = (a + 1.0) / 2.0 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (count - 1)) -
                     (a / 2.0) * std::cos(4.0 * std::numbers::pi * i / (count - 1));
    taps[i] = 2.0 * cutoff * sinc * w;
    sum += taps[i];
  }
  // Dividing by the sum gives unit gain at zero frequency.
  for (double& t : taps) t /= sum;
  return taps;
}

std::vector<float> Filtered(CFirLowPass& filter, const std::vector<float>& input) {
  CWavePacket2 packet = MakePacket({input}, 0, input.size());
  EXPECT_TRUE(filter.Filter(packet));
  const auto span = packet.GetChannel(0);
  return {span.begin(), span.end()};
}

TEST(FirLowPass, TapsSumToOneAndPeakAtTheCentreTap) {
  struct Case {
    int taps;
    double cutoff;
  };
  for (const Case c : {Case{64, 0.0625}, Case{64, 16000 * 0.5 / (4 * 44100.0)}, Case{5, 0.25}, Case{1024, 0.1},
                       Case{65, 0.2}}) {
    CFirLowPass filter;
    filter.SetTapCount(c.taps);
    filter.SetCutoff(c.cutoff);
    ASSERT_TRUE(filter.DesignTaps()) << c.taps;
    const std::vector<float>& taps = filter.GetTaps();
    ASSERT_EQ(static_cast<int>(taps.size()), c.taps);
    double sum = 0.0;
    for (float t : taps) sum += t;
    EXPECT_NEAR(sum, 1.0, 1e-5) << c.taps;
    EXPECT_EQ(std::max_element(taps.begin(), taps.end()) - taps.begin(), c.taps / 2) << c.taps;
    const std::vector<double> reference = ReferenceTaps(c.taps, c.cutoff);
    for (int i = 0; i < c.taps; ++i) {
      EXPECT_NEAR(taps[i], reference[i], 2e-6) << c.taps << " tap " << i;
    }
  }
}

TEST(FirLowPass, DesignRefusals) {
  struct Case {
    int taps;
    double cutoff;
  };
  // Four taps fail while five pass in the test above; cutoffs of 0, 0.5, below 0 and NaN fail too,
  // and each failure leaves no taps for Filter to use.
  for (const Case c : {Case{4, 0.1}, Case{0, 0.1}, Case{-8, 0.1}, Case{64, 0.0}, Case{64, 0.5}, Case{64, -0.1},
                       Case{64, std::nan("")}}) {
    CFirLowPass filter;
    filter.SetTapCount(c.taps);
    filter.SetCutoff(c.cutoff);
    EXPECT_FALSE(filter.DesignTaps()) << c.taps << " " << c.cutoff;
    EXPECT_TRUE(filter.GetTaps().empty());
    CWavePacket2 packet = MakePacket({{1, 2, 3}}, 0, 3);
    EXPECT_FALSE(filter.Filter(packet)) << c.taps << " " << c.cutoff;
  }
  // A packet without samples passes even without taps.
  CFirLowPass filter;
  CWavePacket2 empty;
  EXPECT_TRUE(filter.Filter(empty));
}

// An impulse comes out as the taps, T/2 samples late at its peak; a constant
// passes at unit gain once the delay line is full; a signal at the Nyquist
// frequency is stopped.
TEST(FirLowPass, PassesLowAndStopsHighFrequencies) {
  // No DesignTaps call comes first: Filter designs the taps itself, and GetTaps is read only
  // afterwards.
  CFirLowPass filter;
  filter.SetTapCount(64);
  filter.SetCutoff(0.0625);
  std::vector<float> impulse(200, 0.0f);
  impulse[10] = 1.0f;
  const std::vector<float> response = Filtered(filter, impulse);
  // With a single 1.0 at index 10, output 10 + i is tap i times 1.0 plus zeros, which makes the
  // equality exact, and the peak falls at 10 + 32.
  EXPECT_EQ(std::max_element(response.begin(), response.end()) - response.begin(), 10 + 32);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(response[10 + i], filter.GetTaps()[i]) << i;

  CFirLowPass dc;
  dc.SetTapCount(64);
  dc.SetCutoff(0.0625);
  const std::vector<float> level = Filtered(dc, std::vector<float>(300, 0.5f));
  // From sample 64 on, each output is 0.5 times the tap sum of 1; outputs 0 to 63 still include
  // the delay line's starting contents.
  for (int i = 64; i < 300; ++i) ASSERT_NEAR(level[i], 0.5f, 1e-6) << i;

  CFirLowPass nyquist;
  nyquist.SetTapCount(64);
  nyquist.SetCutoff(0.0625);
  std::vector<float> alternating(300);
  for (int i = 0; i < 300; ++i) alternating[i] = i % 2 == 0 ? 1.0f : -1.0f;
  const std::vector<float> stopped = Filtered(nyquist, alternating);
  for (int i = 64; i < 300; ++i) ASSERT_LT(std::fabs(stopped[i]), 1e-3f) << i;
}

TEST(FirLowPass, ConsecutivePacketsFilterAsTheirConcatenation) {
  const std::vector<std::vector<float>> input = AudioTest::Noise(3, 10000, 5);
  CFirLowPass whole;
  whole.SetTapCount(64);
  whole.SetCutoff(0.09);
  CWavePacket2 all = MakePacket(input, 0, 10000);
  ASSERT_TRUE(whole.Filter(all));

  // Sizes cycle, with 1, 63, 64 and 65 cutting around the 64-tap delay line. The last packet is
  // clipped to the frames left, and every packet must match the single-packet result bit for bit.
  for (const std::vector<int>& sizes : std::vector<std::vector<int>>{{5000}, {1, 63, 64, 65}, {4096, 3}, {17}}) {
    CFirLowPass pieces;
    pieces.SetTapCount(64);
    pieces.SetCutoff(0.09);
    std::size_t done = 0;
    for (std::size_t i = 0; done < 10000; ++i) {
      const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(sizes[i % sizes.size()]), 10000 - done);
      CWavePacket2 packet = MakePacket(input, done, count);
      ASSERT_TRUE(pieces.Filter(packet));
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(std::memcmp(packet.GetChannel(c).data(), all.GetChannel(c).data() + done, count * sizeof(float)), 0)
            << "packets of " << sizes[0] << "…, channel " << c << ", from " << done;
      }
      done += count;
    }
  }
}

// A change of tap count redesigns the taps; a change of channel count starts
// fresh delay lines.
TEST(FirLowPass, ChangesStartAnew) {
  CFirLowPass filter;
  filter.SetTapCount(16);
  filter.SetCutoff(0.1);
  std::vector<float> ones(40, 1.0f);
  Filtered(filter, ones);
  EXPECT_EQ(filter.GetTaps().size(), 16u);
  filter.SetTapCount(32);
  EXPECT_TRUE(filter.GetTaps().empty());
  std::vector<float> impulse(40, 0.0f);
  impulse[0] = 1.0f;
  // Had the delay line survived the change of count, the earlier ones would add to output 16.
  const std::vector<float> response = Filtered(filter, impulse);
  ASSERT_EQ(filter.GetTaps().size(), 32u);
  EXPECT_EQ(response[16], filter.GetTaps()[16]) << "a fresh delay line holds no earlier ones";

  // The new second channel must give the same tap 16 at sample 16 as the first channel.
  CWavePacket2 stereo = MakePacket({impulse, impulse}, 0, impulse.size());
  ASSERT_TRUE(filter.Filter(stereo));
  EXPECT_EQ(stereo.GetChannel(1)[16], filter.GetTaps()[16]);
  EXPECT_EQ(stereo.GetChannel(0)[0], filter.GetTaps()[0]);
}

}  // namespace
