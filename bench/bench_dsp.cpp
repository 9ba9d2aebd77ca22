// Throughput of the signal-processing primitives. Each benchmark times our
// routine and, on the same data, a plain scalar loop doing the same job and a
// memcpy of the same bytes; the counters give the ratios:
//   x_scalar  how many times faster than the plain scalar loop (> 1 is faster)
//   x_memcpy  time of the memcpy / our time (1 = as fast as copying the bytes)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "platform/dsp/convert.h"
#include "platform/dsp/fft.h"
#include "platform/dsp/fir_filter.h"

namespace Dsp = Platform::Dsp;

namespace {

using BenchSupport::Measure;
using BenchSupport::Noise;

// ---- conversions, per sample; memcpy of the float side's bytes ----

SCALAR_FUNCTION void ScalarS16ToFloat(const std::int16_t* s, float* d, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) d[i] = s[i] / 32768.0f;
}
SCALAR_FUNCTION void ScalarFloatToS16(const float* s, std::int16_t* d, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) {
    d[i] = static_cast<std::int16_t>(std::lrint(std::clamp(s[i] * 32768.0f, -32768.0f, 32767.0f)));
  }
}
SCALAR_FUNCTION void ScalarU8ToFloat(const std::uint8_t* s, float* d, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) d[i] = (s[i] - 128) / 128.0f;
}
SCALAR_FUNCTION void ScalarFloatToU8(const float* s, std::uint8_t* d, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) {
    d[i] = static_cast<std::uint8_t>(std::lrint(std::clamp(s[i] * 128.0f, -128.0f, 127.0f)) + 128);
  }
}
SCALAR_FUNCTION void ScalarS24ToFloat(const std::uint8_t* s, float* d, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) {
    std::int32_t v = s[3 * i] | s[3 * i + 1] << 8 | s[3 * i + 2] << 16;
    if (v & 0x800000) v -= 0x1000000;
    d[i] = v / 8388608.0f;
  }
}
SCALAR_FUNCTION void ScalarFloatToS24(const float* s, std::uint8_t* d, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) {
    const auto v = static_cast<std::int32_t>(std::clamp(s[i] * 8388608.0f, -8388608.0f, 8388607.0f));
    d[3 * i] = static_cast<std::uint8_t>(v);
    d[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    d[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
  }
}
SCALAR_FUNCTION void ScalarS32ToFloat(const std::int32_t* s, float* d, int n) {
  SCALAR_LOOP for (int i = 0; i < n; ++i) d[i] = static_cast<float>(s[i]) / 2147483648.0f;
}

// PCM to float; `units` source elements per sample (3 bytes for packed 24-bit).
template <class Src>
void ToFloat(benchmark::State& state, int units, void (*ours)(const Src*, float*, int),
             void (*scalar)(const Src*, float*, int)) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Src> src(static_cast<std::size_t>(units) * n);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<Src>(i * 7919);
  std::vector<float> dst(n);
  Measure(state, n, n * sizeof(float), [&] { ours(src.data(), dst.data(), n); },
          [&] { scalar(src.data(), dst.data(), n); });
}

// Float to PCM, from noise that now and then exceeds full scale.
template <class Dst>
void FromFloat(benchmark::State& state, int units, void (*ours)(const float*, Dst*, int),
               void (*scalar)(const float*, Dst*, int)) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> src = Noise(n, 1.1f);
  std::vector<Dst> dst(static_cast<std::size_t>(units) * n);
  Measure(state, n, n * sizeof(float), [&] { ours(src.data(), dst.data(), n); },
          [&] { scalar(src.data(), dst.data(), n); });
}

// 16384 frames is the converter's and the reader's block; 4 Mi samples does
// not fit in the caches.
template <class Bench, class... Args>
void RegisterConversion(const char* name, Bench bench, Args... args) {
  benchmark::RegisterBenchmark(name, [=](benchmark::State& state) { bench(state, args...); })
      ->Arg(16384)
      ->Arg(1 << 22);
}

const bool kConversionsRegistered = [] {
  RegisterConversion("ToFloat/s16", ToFloat<std::int16_t>, 1,
                     +[](const std::int16_t* s, float* d, int n) { Dsp::ToFloat(s, d, n, 15); },
                     ScalarS16ToFloat);
  RegisterConversion("FromFloat/s16", FromFloat<std::int16_t>, 1,
                     +[](const float* s, std::int16_t* d, int n) {
                       Dsp::FromFloat(s, d, n, 15, Dsp::Rounding::NearestEven);
                     },
                     ScalarFloatToS16);
  RegisterConversion("ToFloat/u8", ToFloat<std::uint8_t>, 1, Dsp::U8ToFloat, ScalarU8ToFloat);
  RegisterConversion("FromFloat/u8", FromFloat<std::uint8_t>, 1, Dsp::FloatToU8, ScalarFloatToU8);
  RegisterConversion("ToFloat/s24", ToFloat<std::uint8_t>, 3,
                     +[](const std::uint8_t* s, float* d, int n) { Dsp::S24ToFloat(s, d, n, 23); },
                     ScalarS24ToFloat);
  RegisterConversion("FromFloat/s24", FromFloat<std::uint8_t>, 3,
                     +[](const float* s, std::uint8_t* d, int n) {
                       Dsp::FloatToS24(s, d, n, 23, Dsp::Rounding::TowardZero);
                     },
                     ScalarFloatToS24);
  RegisterConversion("ToFloat/s32", ToFloat<std::int32_t>, 1,
                     +[](const std::int32_t* s, float* d, int n) { Dsp::ToFloat(s, d, n, 31); },
                     ScalarS32ToFloat);
  return true;
}();

// ---- FFT: Time is per transform; memcpy of the transform's input bytes ----

// The plain in-place radix-2 decimation-in-frequency transform with a final
// bit-reversal pass, scalar, twiddles precomputed.
struct ScalarFft {
  explicit ScalarFft(int size) : n(size), c(size / 2), s(size / 2), rev(size, 0) {
    for (int k = 0; k < n / 2; ++k) {
      c[k] = static_cast<float>(std::cos(2.0 * std::numbers::pi * k / n));
      s[k] = static_cast<float>(-std::sin(2.0 * std::numbers::pi * k / n));
    }
    for (int st = 0; (1 << st) < n; ++st) {
      for (int i = 0; i < (1 << st); ++i) rev[(1 << st) + i] = rev[i] + n / (2 << st);
    }
  }
  SCALAR_FUNCTION void Forward(float* re, float* im) const {
    for (int span = n / 2, stride = 1; span >= 1; span /= 2, stride *= 2) {
      for (int g = 0; g < n; g += 2 * span) {
        SCALAR_LOOP for (int i = 0; i < span; ++i) {
          const int a = g + i, b = a + span, t = i * stride;
          const float dr = re[a] - re[b], di = im[a] - im[b];
          re[a] += re[b];
          im[a] += im[b];
          re[b] = dr * c[t] - di * s[t];
          im[b] = dr * s[t] + di * c[t];
        }
      }
    }
    for (int i = 0; i < n; ++i) {
      if (i < rev[i]) {
        std::swap(re[i], re[rev[i]]);
        std::swap(im[i], im[rev[i]]);
      }
    }
  }
  int n;
  std::vector<float> c, s;
  std::vector<int> rev;
};

void BM_ComplexFft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<float> re = Noise(n, 1.0f), im = Noise(n, 1.0f);
  const ScalarFft scalar(n);
  // Inputs grow by about n per pass; start over now and then.
  int passes = 0;
  auto reset = [&] {
    if (++passes % 8 == 0) {
      std::fill(re.begin(), re.end(), 0.5f);
      std::fill(im.begin(), im.end(), -0.25f);
    }
  };
  Measure(state, 1, 2 * n * sizeof(float),
          [&] {
            Dsp::FftForward(re.data(), im.data(), n);
            reset();
          },
          [&] {
            scalar.Forward(re.data(), im.data());
            reset();
          });
}
BENCHMARK(BM_ComplexFft)->RangeMultiplier(2)->Range(64, 4096);

// The real transform of n samples, scaled by 1/n, against a scalar complex
// transform of n points on the same samples (the plain way to get the bins).
void BM_RealFft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> x = Noise(n, 1.0f);
  std::vector<float> out(n + 2), re(n), im(n);
  Dsp::RealFft fft(n);
  const ScalarFft scalar(n);
  Measure(state, 1, n * sizeof(float), [&] { fft.Forward(x.data(), out.data()); },
          [&] {
            std::copy(x.begin(), x.end(), re.begin());
            std::fill(im.begin(), im.end(), 0.0f);
            scalar.Forward(re.data(), im.data());
            for (int k = 0; k <= n / 2; ++k) {
              out[2 * k] = re[k] / n;
              out[2 * k + 1] = im[k] / n;
            }
          });
}
BENCHMARK(BM_RealFft)->RangeMultiplier(2)->Range(64, 4096);

// ---- FIR, per sample, one channel of a 16384-sample block ----

SCALAR_FUNCTION void ScalarFir(const float* taps, int t, const float* x, float* y, int n) {
  for (int i = 0; i < n; ++i) {
    float acc = 0.0f;
    SCALAR_LOOP for (int k = 0; k < t && k <= i; ++k) acc += taps[k] * x[i - k];
    y[i] = acc;
  }
}

void BM_FirFilter(benchmark::State& state) {
  const int taps = static_cast<int>(state.range(0));
  constexpr int n = 16384;
  const std::vector<float> h = Noise(taps, 0.1f), x = Noise(n, 1.0f);
  std::vector<float> y(n);
  Dsp::FirFilter fir;
  fir.SetTaps(h.data(), taps);
  Measure(state, n, n * sizeof(float), [&] { fir.Filter(x.data(), y.data(), n); },
          [&] { ScalarFir(h.data(), taps, x.data(), y.data(), n); });
}
BENCHMARK(BM_FirFilter)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
