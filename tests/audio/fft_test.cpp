#include "audio/fft.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using Cd = std::complex<double>;

using VadTest::UniformNoise;

// The DFT by its definition in double precision: sign -1 forward, +1 inverse.
std::vector<Cd> NaiveDft(const std::vector<float>& re, const std::vector<float>& im, int n, int sign) {
  std::vector<Cd> w(n);
  for (int t = 0; t < n; ++t) w[t] = std::polar(1.0, sign * 2.0 * std::numbers::pi * t / n);
  std::vector<Cd> out(n);
  for (int k = 0; k < n; ++k) {
    Cd sum;
    for (int j = 0, t = 0; j < n; ++j, t = (t + k) % n) sum += Cd(re[j], im[j]) * w[t];
    out[k] = sum;
  }
  return out;
}

// Largest deviation relative to the largest reference magnitude.
double RelativeError(const std::vector<float>& re, const std::vector<float>& im, const std::vector<Cd>& ref) {
  double err = 0.0, peak = 0.0;
  for (std::size_t k = 0; k < ref.size(); ++k) {
    err = std::max(err, std::abs(Cd(re[k], im[k]) - ref[k]));
    peak = std::max(peak, std::abs(ref[k]));
  }
  return err / peak;
}

TEST(MarkFft, MatchesTheDefinitionBothWays) {
  for (int n : {1, 2, 8, 64, 512, 1024, 4096}) {
    SCOPED_TRACE(n);
    const std::vector<float> re0 = UniformNoise(n, 1 + n);
    const std::vector<float> im0 = UniformNoise(n, 2 + n);

    std::vector<float> re = re0, im = im0;
    ASSERT_TRUE(Mark::ForwardFFT(re, im, n));
    EXPECT_LT(RelativeError(re, im, NaiveDft(re0, im0, n, -1)), 2e-6);

    // The inverse carries the 1/n.
    re = re0;
    im = im0;
    ASSERT_TRUE(Mark::InverseFFT(re, im, n));
    std::vector<Cd> expected = NaiveDft(re0, im0, n, +1);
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
    EXPECT_FALSE(Mark::ForwardFFT(re, im, c.n));
    EXPECT_FALSE(Mark::InverseFFT(re, im, c.n));
    EXPECT_EQ(re, re0);
    EXPECT_EQ(im, im0);
  }
}

}  // namespace
