#include "platform/dsp/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/dsp/vector_ops.h"

namespace {

const double kSqrtHalf = std::sqrt(0.5);

struct WindowCase {
  int n;
  std::vector<double> expected;
};

void ExpectWindow(bool (*fill)(float*, int), const WindowCase& c) {
  std::vector<float> w(c.n + 1, 42.0f);
  ASSERT_TRUE(fill(w.data(), c.n)) << "n = " << c.n;
  for (int i = 0; i < c.n; ++i) EXPECT_NEAR(w[i], c.expected[i], 1e-7) << "n = " << c.n << ", i = " << i;
  EXPECT_EQ(w[c.n], 42.0f);
}

TEST(DspWindow, HammingMatchesClosedForms) {
  const WindowCase cases[] = {
      {2, {0.08, 0.08}},
      {3, {0.08, 1.0, 0.08}},
      {5, {0.08, 0.54, 1.0, 0.54, 0.08}},
      {9, {0.08, 0.54 - 0.46 * kSqrtHalf, 0.54, 0.54 + 0.46 * kSqrtHalf, 1.0,
           0.54 + 0.46 * kSqrtHalf, 0.54, 0.54 - 0.46 * kSqrtHalf, 0.08}},
  };
  for (const WindowCase& c : cases) ExpectWindow(Platform::Dsp::FillHammingWindow, c);
}

TEST(DspWindow, OptimalBlackmanMatchesClosedForms) {
  // n = 9: cos(2 pi / 8) = sqrt(1/2), so a = -(1 - sqrt(1/2)) and
  // w(2) = a + 1/2, w(3) = sqrt(1/2).
  const double w2 = kSqrtHalf - 0.5;
  const WindowCase cases[] = {
      {2, {0.0, 0.0}},
      {4, {0.0, 0.0, 0.0, 0.0}},
      {5, {0.0, 0.0, 1.0, 0.0, 0.0}},
      {7, {0.0, 0.0, 0.5, 1.0, 0.5, 0.0, 0.0}},
      {9, {0.0, 0.0, w2, kSqrtHalf, 1.0, kSqrtHalf, w2, 0.0, 0.0}},
  };
  for (const WindowCase& c : cases) ExpectWindow(Platform::Dsp::FillOptimalBlackmanWindow, c);
}

// The defining property of the optimal choice of a: the first two and the last
// two coefficients vanish, whatever the length; the window is symmetric and
// peaks at 1 in the middle of an odd length.
TEST(DspWindow, OptimalBlackmanVanishesTwiceAtEachEnd) {
  for (int n : {6, 16, 64, 65, 1024, 16385}) {
    std::vector<float> w(n);
    ASSERT_TRUE(Platform::Dsp::FillOptimalBlackmanWindow(w.data(), n));
    for (int i : {0, 1, n - 2, n - 1}) EXPECT_NEAR(w[i], 0.0, 1e-7) << "n = " << n << ", i = " << i;
    for (int i = 0; i < n / 2; ++i) ASSERT_NEAR(w[i], w[n - 1 - i], 1e-7) << "n = " << n;
    if (n % 2 == 1) {
      EXPECT_NEAR(w[n / 2], 1.0, 1e-7);
    }
    EXPECT_GT(w[2], 0.0f) << "n = " << n;
  }
}

TEST(DspWindow, RefusesLengthsWithoutAWindow) {
  float w[4] = {7, 7, 7, 7};
  EXPECT_FALSE(Platform::Dsp::FillHammingWindow(w, 1));
  EXPECT_FALSE(Platform::Dsp::FillHammingWindow(w, 0));
  EXPECT_FALSE(Platform::Dsp::FillOptimalBlackmanWindow(w, 3));  // 1 + cos(pi) = 0
  EXPECT_FALSE(Platform::Dsp::FillOptimalBlackmanWindow(w, 1));
  EXPECT_FALSE(Platform::Dsp::ApplyOptimalBlackmanWindow(w, -2));
  for (float v : w) EXPECT_EQ(v, 7.0f);
}

// Applying a window is the same as multiplying by a table filled once.
TEST(DspWindow, ApplyingEqualsMultiplyingByTheTable) {
  const int n = 37;
  std::vector<float> x(n), table(n), viaTable(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.3f * i) + 0.1f;
  using Function = bool (*)(float*, int);
  const std::pair<Function, Function> windows[] = {
      {Platform::Dsp::FillHammingWindow, Platform::Dsp::ApplyHammingWindow},
      {Platform::Dsp::FillOptimalBlackmanWindow, Platform::Dsp::ApplyOptimalBlackmanWindow}};
  for (auto [fill, apply] : windows) {
    ASSERT_TRUE(fill(table.data(), n));
    Platform::Dsp::Multiply(x.data(), table.data(), viaTable.data(), n);
    std::vector<float> applied = x;
    ASSERT_TRUE(apply(applied.data(), n));
    EXPECT_EQ(applied, viaTable);
    EXPECT_NE(applied, x);
  }
}

}  // namespace
