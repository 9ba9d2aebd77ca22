/*
 * Checks Mark::ForwardFFT and Mark::InverseFFT against a double-precision direct transform from
 * the test support. Both transform in place the first n values of separate real and imaginary
 * float vectors. The forward is compared with the sign -1 definition and the inverse with sign +1
 * and a 1/n scale. Zero, negative and non-power-of-two sizes, and sizes longer than either vector,
 * must be refused with the data left untouched.
 */
#include "audio/fft.h"
#include "tests/support/naive_dft.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using Cd = std::complex<double>;

using VadTest::NaiveDft;
using VadTest::RelativeError;
using VadTest::UniformNoise;

TEST(MarkFft, MatchesTheDefinitionBothWays) {
  // Sizes run from the trivial 1 up to 4096; seeds 1 + n and 2 + n give every size its own input,
  // and the 2e-6 bound allows for float rounding against the double reference.
  for (int n : {1, 2, 8, 64, 512, 1024, 4096}) {
    SCOPED_TRACE(n);
    const std::vector<float> re0 = UniformNoise(n, 1 + n);
    const std::vector<float> im0 = UniformNoise(n, 2 + n);

    std::vector<float> re = re0, im = im0;
    ASSERT_TRUE(Mark::ForwardFFT(re, im, n));
    EXPECT_LT(RelativeError(re, im, NaiveDft(re0, im0, -1)), 2e-6);

    // The inverse carries the 1/n.
    re = re0;
    im = im0;
    ASSERT_TRUE(Mark::InverseFFT(re, im, n));
    std::vector<Cd> expected = NaiveDft(re0, im0, +1);
    for (Cd& v : expected) v /= n;
    EXPECT_LT(RelativeError(re, im, expected), 2e-6);
  }
}

TEST(MarkFft, InverseOfForwardGivesTheSignalBack) {
  for (int n : {2, 128, 1024, 4096}) {
    SCOPED_TRACE(n);
    const std::vector<float> re0 = UniformNoise(n, 3 + n);
    const std::vector<float> im0 = UniformNoise(n, 4 + n);
    std::vector<float> re = re0, im = im0;
    ASSERT_TRUE(Mark::ForwardFFT(re, im, n));
    ASSERT_TRUE(Mark::InverseFFT(re, im, n));
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(re[i], re0[i], 1e-5f) << i;
      EXPECT_NEAR(im[i], im0[i], 1e-5f) << i;
    }
  }
}

TEST(MarkFft, TransformsOnlyTheFirstNValues) {
  // Vectors longer than n: the tail is left alone.
  std::vector<float> re = {1, 2, 3, 4, 99, 98};
  std::vector<float> im = {0, 0, 0, 0, 97, 96};
  // With the -1 sign, X1 = 1 - 2i - 3 + 4i = -2 + 2i and X3 = -2 - 2i; these exact values fix the
  // direction of the forward transform.
  ASSERT_TRUE(Mark::ForwardFFT(re, im, 4));
  EXPECT_EQ(re, (std::vector<float>{10, -2, -2, -2, 99, 98}));
  EXPECT_EQ(im, (std::vector<float>{0, 2, 0, -2, 97, 96}));
}

TEST(MarkFft, RefusesSizesItCannotTransformAndLeavesTheData) {
  struct Case {
    int n;
    std::size_t reSize;
    std::size_t imSize;
  } cases[] = {
      {0, 8, 8},   // nothing to transform
      {-4, 8, 8},  // negative
      {6, 8, 8},   // not a power of two
      {16, 8, 16}, // longer than the real part
      {16, 16, 8}, // longer than the imaginary part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const std::vector<float> re0 = UniformNoise(static_cast<int>(c.reSize), 5);
    const std::vector<float> im0 = UniformNoise(static_cast<int>(c.imSize), 6);
    std::vector<float> re = re0, im = im0;
    // Both refusals act on the same vectors, and the equality checks that follow show that neither
    // call wrote anything.
    EXPECT_FALSE(Mark::ForwardFFT(re, im, c.n));
    EXPECT_FALSE(Mark::InverseFFT(re, im, c.n));
    EXPECT_EQ(re, re0);
    EXPECT_EQ(im, im0);
  }
}

}  // namespace
