/*
 * Checks the power-of-two complex FFT, its optional scaling, the real-input RealFft, size checks
 * and plan sharing across threads. Outputs are compared with NaiveDft through a relative error,
 * and bit for bit with a textbook radix-2 transform. The scaling tests expect the scaled result to
 * equal the unscaled result divided by n exactly. Plans are looked up with FindFftPlan, and the
 * tests expect one plan per size whichever thread asks first.
 */
#include "platform/dsp/fft.h"
#include "tests/support/naive_dft.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using Platform::Dsp::FftScale;
using Cd = std::complex<double>;

using VadTest::NaiveDft;
using VadTest::RelativeError;
using VadTest::UniformNoise;

// The forward result is compared with the unscaled sign -1 sum. The inverse is compared with the
// sign +1 sum times 1/n, so FftInverse without a scale argument divides by n. Size 1 is accepted.
TEST(DspFft, ForwardAndInverseMatchTheDefinition) {
  for (int n = 1; n <= 4096; n *= 2) {
    const std::vector<float> re0 = UniformNoise(n, n), im0 = UniformNoise(n, n + 1);
    std::vector<float> re = re0, im = im0;
    ASSERT_TRUE(Platform::Dsp::FftForward(re.data(), im.data(), n));
    EXPECT_LT(RelativeError(re, im, NaiveDft(re0, im0, -1), 1.0), 1e-6) << "forward n = " << n;

    re = re0;
    im = im0;
    ASSERT_TRUE(Platform::Dsp::FftInverse(re.data(), im.data(), n));
    EXPECT_LT(RelativeError(re, im, NaiveDft(re0, im0, +1), 1.0 / n), 1e-6) << "inverse n = " << n;
  }
}

// The default forward and inverse together must give back the input within 2e-6 per element, up to
// n = 16384.
TEST(DspFft, InverseUndoesForward) {
  for (int n : {2, 8, 64, 1024, 16384}) {
    const std::vector<float> re0 = UniformNoise(n, 3 * n), im0 = UniformNoise(n, 5 * n);
    std::vector<float> re = re0, im = im0;
    ASSERT_TRUE(Platform::Dsp::FftForward(re.data(), im.data(), n));
    ASSERT_TRUE(Platform::Dsp::FftInverse(re.data(), im.data(), n));
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(re[i], re0[i], 2e-6) << "n = " << n << ", i = " << i;
      ASSERT_NEAR(im[i], im0[i], 2e-6) << "n = " << n << ", i = " << i;
    }
  }
}

// The textbook in-place form: decimation-in-frequency stages with twiddle
// index i * 2^s, then the bit-reversal swap. The self-sorting stages must give
// the same floats, bit for bit, so code written against either form sees the
// same numbers.
void TextbookForward(std::vector<float>& re, std::vector<float>& im, int n, bool inverse) {
  // Twiddles are computed in double and rounded to float once. The sine sign picks forward (-1) or
  // inverse (+1). Only n/2 entries are needed, since t = i << st stays below n/2.
  const double twoPi = 2.0 * std::numbers::pi;
  std::vector<float> c(n / 2), s(n / 2);
  for (int k = 0; k < n / 2; ++k) {
    c[k] = static_cast<float>(std::cos(twoPi * k / n));
    s[k] = static_cast<float>((inverse ? 1.0 : -1.0) * std::sin(twoPi * k / n));
  }
  // log2(n). n = 1 gives 0 stages and only the trivial reorder.
  int order = 0;
  while ((1 << order) < n) ++order;
  // Stage st runs 2^st groups of butterflies whose pairs are span apart. For n = 8, stage 0 pairs
  // (0,4) ... (3,7) with twiddles 0..3, and stage 1 pairs (0,2), (1,3), (4,6), (5,7) with twiddles
  // 0 and 2.
  for (int st = 0; st < order; ++st) {
    const int span = n >> (st + 1);
    for (int g = 0; g < (1 << st); ++g) {
      for (int i = 0; i < span; ++i) {
        const int a = g * 2 * span + i, b = a + span, t = i << st;
        // The difference is taken before re[a] and im[a] are overwritten. b then gets (a - b)
        // times the twiddle.
        const float dr = re[a] - re[b], di = im[a] - im[b];
        re[a] = re[a] + re[b];
        im[a] = im[a] + im[b];
        re[b] = dr * c[t] - di * s[t];
        im[b] = dr * s[t] + di * c[t];
      }
    }
  }
  // Builds the bit-reversal table by doubling. For n = 8 it gives rev = {0,4,2,6,1,5,3,7}.
  std::vector<int> rev(n, 0);
  for (int st = 0; (1 << st) < n; ++st) {
    for (int i = 0; i < (1 << st); ++i) rev[(1 << st) + i] = rev[i] + n / (2 << st);
  }
  for (int i = 0; i < n; ++i) {
    // Swapping only when i < rev[i] exchanges each pair once and leaves self-reversed indices
    // alone.
    if (i < rev[i]) {
      std::swap(re[i], re[rev[i]]);
      std::swap(im[i], im[rev[i]]);
    }
  }
}

// Comparing bit patterns treats +0 and -0 as different. The inverse uses FftScale::None because
// the reference does not scale.
TEST(DspFft, GivesTheSameFloatsAsTheInPlaceFormWithBitReversal) {
  for (int n = 1; n <= 8192; n *= 2) {
    for (bool inverse : {false, true}) {
      std::vector<float> re = UniformNoise(n, 17 + n), im = UniformNoise(n, 19 + n);
      std::vector<float> textRe = re, textIm = im;
      TextbookForward(textRe, textIm, n, inverse);
      const bool ok = inverse ? Platform::Dsp::FftInverse(re.data(), im.data(), n, FftScale::None)
                              : Platform::Dsp::FftForward(re.data(), im.data(), n);
      ASSERT_TRUE(ok);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(re[i]), std::bit_cast<std::uint32_t>(textRe[i]))
            << "n = " << n << ", inverse " << inverse << ", i = " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(im[i]), std::bit_cast<std::uint32_t>(textIm[i]))
            << "n = " << n << ", inverse " << inverse << ", i = " << i;
      }
    }
  }
}

// Dividing by 256 is an exact power-of-two scale, so ByN must match the unscaled result divided by
// n bit for bit.
TEST(DspFft, ScalingByNIsExact) {
  const int n = 256;
  const std::vector<float> re0 = UniformNoise(n, 1), im0 = UniformNoise(n, 2);
  std::vector<float> plainRe = re0, plainIm = im0, scaledRe = re0, scaledIm = im0;
  ASSERT_TRUE(Platform::Dsp::FftForward(plainRe.data(), plainIm.data(), n, FftScale::None));
  ASSERT_TRUE(Platform::Dsp::FftForward(scaledRe.data(), scaledIm.data(), n, FftScale::ByN));
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(scaledRe[i], plainRe[i] / n);
    ASSERT_EQ(scaledIm[i], plainIm[i] / n);
  }
}

// Rejected sizes must leave the buffers unchanged. RealFft also rejects n = 1, which the complex
// transform accepts.
TEST(DspFft, RefusesUnsupportedSizes) {
  std::vector<float> re = {1, 2, 3, 4, 5, 6}, im = re;
  for (int n : {0, -4, 3, 6}) {
    EXPECT_FALSE(Platform::Dsp::FftForward(re.data(), im.data(), n)) << n;
    EXPECT_FALSE(Platform::Dsp::FftInverse(re.data(), im.data(), n)) << n;
    EXPECT_FALSE(Platform::Dsp::IsFftSize(n)) << n;
  }
  EXPECT_EQ(re, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(Platform::Dsp::IsFftSize(1 << (Platform::Dsp::kMaxFftOrder + 1)));
  EXPECT_EQ(Platform::Dsp::FindFftPlan(12), nullptr);
  for (int n : {0, 1, 3, 1000}) EXPECT_FALSE(Platform::Dsp::RealFft(n).IsValid()) << n;
}

// A full-scale cosine centred on bin k gives 0.5 there (1.0 at bins 0 and
// n/2, which have no mirror image) and nothing elsewhere.
TEST(DspRealFft, CosineLandsInItsBinScaledByOneOverN) {
  struct Case {
    int n, bin;
  } cases[] = {{2, 0}, {2, 1}, {4, 1}, {64, 0}, {64, 5}, {64, 32}, {512, 100}, {4096, 1}};
  for (const Case& c : cases) {
    std::vector<float> x(c.n);
    for (int i = 0; i < c.n; ++i) {
      x[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * c.bin * i / c.n));
    }
    Platform::Dsp::RealFft fft(c.n);
    ASSERT_TRUE(fft.IsValid());
    // n + 2 floats hold bins 0..n/2 as interleaved re/im, plus one sentinel.
    std::vector<float> out(c.n + 3, 42.0f);
    ASSERT_TRUE(fft.Forward(x.data(), out.data()));
    const bool edge = c.bin == 0 || c.bin == c.n / 2;
    for (int k = 0; k <= c.n / 2; ++k) {
      const double magnitude = std::hypot(out[2 * k], out[2 * k + 1]);
      // The cosine splits into bins k and n-k, each n/2 before the default 1/n scale, which gives
      // 0.5. Bins 0 and n/2 take all n and give 1.0.
      const double expected = k != c.bin ? 0.0 : edge ? 1.0 : 0.5;
      EXPECT_NEAR(magnitude, expected, 1e-6) << "n = " << c.n << ", bin " << c.bin << ", k = " << k;
    }
    // The imaginary parts of bins 0 and n/2 must come out as exact zeros.
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[c.n + 1], 0.0f);
    EXPECT_EQ(out[c.n + 2], 42.0f) << "wrote past bin n/2";
  }
}

// Bins 0..n/2 are checked against the naive DFT scaled by 1/n. Then the default output must equal
// the FftScale::None output divided by n exactly.
TEST(DspRealFft, MatchesTheDefinition) {
  for (int n = 2; n <= 4096; n *= 2) {
    const std::vector<float> x = UniformNoise(n, 23 + n);
    const std::vector<Cd> ref = NaiveDft(x, std::vector<float>(n, 0.0f), -1);
    Platform::Dsp::RealFft fft(n);
    std::vector<float> out(n + 2);
    ASSERT_TRUE(fft.Forward(x.data(), out.data()));
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
      re[k] = out[2 * k];
      im[k] = out[2 * k + 1];
    }
    EXPECT_LT(RelativeError(re, im, std::vector<Cd>(ref.begin(), ref.begin() + n / 2 + 1), 1.0 / n),
              1e-6)
        << "n = " << n;
    std::vector<float> unscaled(n + 2);
    ASSERT_TRUE(fft.Forward(x.data(), unscaled.data(), FftScale::None));
    for (int i = 0; i < n + 2; ++i) ASSERT_EQ(out[i], unscaled[i] / n) << "n = " << n;
  }
}

// Plans are built on first use by whichever thread asks first, once, and
// shared; transforms on many threads at once agree with one thread's.
TEST(DspFft, PlansAreSharedAcrossThreads) {
  // Each thread visits all four sizes in a rotated order, so different threads ask for different
  // sizes first.
  const int sizes[] = {128, 256, 4096, 8192};
  constexpr int kThreads = 6;
  std::vector<std::vector<const Platform::Dsp::FftPlan*>> seen(kThreads);
  std::vector<std::vector<std::vector<float>>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int s = 0; s < 4; ++s) {
        const int n = sizes[(s + t) % 4];
        seen[t].push_back(Platform::Dsp::FindFftPlan(n));
        std::vector<float> re = UniformNoise(n, n), im(n, 0.0f);
        Platform::Dsp::FftForward(re.data(), im.data(), n);
        results[t].push_back(re);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int s = 0; s < 4; ++s) {
      const int n = sizes[(s + t) % 4];
      EXPECT_NE(seen[t][s], nullptr);
      // Pointer equality shows that every thread got the same plan for a size.
      EXPECT_EQ(seen[t][s], Platform::Dsp::FindFftPlan(n));
      std::vector<float> re = UniformNoise(n, n), im(n, 0.0f);
      ASSERT_TRUE(Platform::Dsp::FftForward(re.data(), im.data(), n));
      // Results from many threads must match this single-thread recompute exactly.
      EXPECT_EQ(results[t][s], re) << "thread " << t << ", n = " << n;
    }
  }
}

}  // namespace
