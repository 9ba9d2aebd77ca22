#include "platform/dsp/fir_filter.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using VadTest::UniformNoise;

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The filter is a convolution, not a correlation: an impulse gives the taps in
// their own order, delayed by the impulse's position.
TEST(DspFirFilter, ImpulseGivesTheTapsInOrder) {
  const std::vector<float> taps = {0.5f, -0.25f, 0.125f, 2.0f, -3.0f};
  Platform::Dsp::FirFilter fir;
  ASSERT_TRUE(fir.SetTaps(taps.data(), 5));
  // Long enough that the second impulse falls in the vector loop's body.
  std::vector<float> x(40, 0.0f), expected(40, 0.0f);
  for (int at : {3, 20}) {
    x[at] = 1.0f;
    std::copy(taps.begin(), taps.end(), expected.begin() + at);
  }
  ASSERT_TRUE(fir.Filter(x.data(), 40));
  EXPECT_EQ(x, expected);
}

// Against a direct convolution in double precision, for tap counts around the
// vector width and longer than the internal block.
TEST(DspFirFilter, MatchesDirectConvolution) {
  for (int tapCount : {1, 2, 5, 16, 17, 64, 3001}) {
    const std::vector<float> taps = UniformNoise(tapCount, 7 + tapCount);
    const std::vector<float> x = UniformNoise(5000, 99);
    Platform::Dsp::FirFilter fir;
    ASSERT_TRUE(fir.SetTaps(taps.data(), tapCount));
    std::vector<float> y(x.size());
    ASSERT_TRUE(fir.Filter(x.data(), y.data(), static_cast<int>(x.size())));
    for (std::size_t i = 0; i < x.size(); ++i) {
      double sum = 0.0, bound = 0.0;
      for (int k = 0; k < tapCount && k <= static_cast<int>(i); ++k) {
        sum += static_cast<double>(taps[k]) * x[i - k];
        bound += std::fabs(static_cast<double>(taps[k]) * x[i - k]);
      }
      ASSERT_NEAR(y[i], sum, 1e-5 * bound + 1e-7) << "taps " << tapCount << ", sample " << i;
    }
  }
}

// A stream cut into packets of any size, shorter or longer than the filter or
// the internal block, filters to exactly the bits of one call over it all.
TEST(DspFirFilter, StreamedEqualsOneShotBitForBit) {
  const std::vector<float> x = UniformNoise(9000, 3);
  const std::vector<std::vector<int>> schedules = {
      {1, 1, 1, 2, 3, 5, 8, 13},         // shorter than the filter
      {63, 64, 65, 2047, 2048, 2049},    // around the filter and the block
      {5000, 1},                         // longer than the block
      {17, 4000, 31, 2, 1999},
  };
  for (int tapCount : {5, 64, 2500}) {
    const std::vector<float> taps = UniformNoise(tapCount, 11);
    Platform::Dsp::FirFilter oneShot;
    ASSERT_TRUE(oneShot.SetTaps(taps.data(), tapCount));
    std::vector<float> whole = x;
    ASSERT_TRUE(oneShot.Filter(whole.data(), static_cast<int>(whole.size())));

    for (const auto& schedule : schedules) {
      Platform::Dsp::FirFilter streamed;
      ASSERT_TRUE(streamed.SetTaps(taps.data(), tapCount));
      std::vector<float> pieces = x;
      std::size_t at = 0;
      for (std::size_t s = 0; at < pieces.size(); ++s) {
        const int size = std::min<int>(schedule[s % schedule.size()], pieces.size() - at);
        ASSERT_TRUE(streamed.Filter(pieces.data() + at, size));
        at += size;
      }
      EXPECT_TRUE(SameBits(pieces, whole)) << "taps " << tapCount << ", schedule " << schedule[0];
    }
  }
}

TEST(DspFirFilter, ResetForgetsThePastAndInPlaceEqualsOutOfPlace) {
  const std::vector<float> taps = UniformNoise(33, 5);
  const std::vector<float> x = UniformNoise(300, 6);
  Platform::Dsp::FirFilter fresh, reused;
  ASSERT_TRUE(fresh.SetTaps(taps.data(), 33));
  ASSERT_TRUE(reused.SetTaps(taps.data(), 33));
  std::vector<float> expected(x.size());
  ASSERT_TRUE(fresh.Filter(x.data(), expected.data(), 300));

  std::vector<float> junk = UniformNoise(100, 8);
  ASSERT_TRUE(reused.Filter(junk.data(), 100));
  reused.ResetDelayLine();
  std::vector<float> inPlace = x;
  ASSERT_TRUE(reused.Filter(inPlace.data(), 300));
  EXPECT_TRUE(SameBits(inPlace, expected));
}

TEST(DspFirFilter, RefusesToRunWithoutTaps) {
  Platform::Dsp::FirFilter fir;
  float x[3] = {1, 2, 3};
  EXPECT_FALSE(fir.Filter(x, 3));
  EXPECT_FALSE(fir.SetTaps(x, 0));
  EXPECT_EQ(fir.TapCount(), 0);
  EXPECT_FALSE(fir.Filter(x, 3));
  EXPECT_EQ(x[2], 3.0f);
}

}  // namespace
