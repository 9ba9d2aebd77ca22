#include "platform/dsp/fft.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

#include "platform/dsp/target_clones.h"
#include "platform/dsp/vector_ops.h"

// The streams of one run never overlap; saying so lets the loop vectorise
// without a run-time check per pair of streams.
#if defined(__clang__)
#define VAD_NO_ALIAS_LOOP _Pragma("clang loop vectorize(assume_safety)")
#else
#define VAD_NO_ALIAS_LOOP _Pragma("GCC ivdep")
#endif

namespace Platform::Dsp {

// Twiddles for a transform of n = 2^order points. Stage j (j = 0 .. order - 1)
// combines pairs m = n / 2^(j+1) apart in 2^j interleaved sub-transforms; its
// twiddle p is w^(p * 2^j), w = e^(-2 pi i / n). Each stage's twiddles are
// stored contiguously, so stage j's table starts at n - 2m; stage 0's is the
// full table cos(2 pi k / n), -sin(2 pi k / n), k < n/2.
struct FftPlan {
  int order = 0;
  int n = 1;
  AlignedBuffer<float> cos;
  AlignedBuffer<float> sin;  // holds -sin
};

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

const FftPlan* BuildPlan(int order) {
  auto* plan = new (std::nothrow) FftPlan;
  if (plan == nullptr) return nullptr;
  plan->order = order;
  plan->n = 1 << order;
  const int n = plan->n;
  const int half = n / 2;
  if (half > 0) {
    if (!plan->cos.Allocate(static_cast<std::size_t>(n)) ||
        !plan->sin.Allocate(static_cast<std::size_t>(n))) {
      delete plan;
      return nullptr;
    }
    for (int k = 0; k < half; ++k) {
      const double angle = kTwoPi * k / n;
      plan->cos[k] = static_cast<float>(std::cos(angle));
      plan->sin[k] = static_cast<float>(-std::sin(angle));
    }
    // Later stages pick every 2^j-th entry of stage 0's table.
    int at = half;
    for (int j = 1; j < order; ++j) {
      const int m = n >> (j + 1);
      for (int p = 0; p < m; ++p) {
        plan->cos[at + p] = plan->cos[p << j];
        plan->sin[at + p] = plan->sin[p << j];
      }
      at += m;
    }
  }
  return plan;
}

// The radix-2 butterfly: (sr, si) = a + b, (dr, di) = (a - b) * w. Plain
// floats rather than a struct, so the loops around it vectorise.
inline void Butterfly(float ar, float ai, float br, float bi, float wr, float wi, float& sr,
                      float& si, float& dr, float& di) {
  sr = ar + br;
  si = ai + bi;
  const float xr = ar - br;
  const float xi = ai - bi;
  dr = xr * wr - xi * wi;
  di = xr * wi + xi * wr;
}

// One run of a two-stage pass over s values per stream: a and b are the first
// stage's pair (twiddle w0), c and d its pair m/2 strides later (twiddle wh);
// the second stage combines the two results (twiddle w1) into the four
// consecutive output runs 0..3. Every stream is its own restrict parameter,
// so the loop vectorises without alias checks.
inline __attribute__((always_inline)) void TwoStagesRun(
    const float* __restrict ar, const float* __restrict ai, const float* __restrict br,
    const float* __restrict bi, const float* __restrict cr, const float* __restrict ci,
    const float* __restrict dr, const float* __restrict di, float* __restrict or0,
    float* __restrict oi0, float* __restrict or1, float* __restrict oi1, float* __restrict or2,
    float* __restrict oi2, float* __restrict or3, float* __restrict oi3, float w0r, float w0i,
    float whr, float whi, float w1r, float w1i, int s) {
  VAD_NO_ALIAS_LOOP
  for (int q = 0; q < s; ++q) {
    float p0r, p0i, p1r, p1i, p2r, p2i, p3r, p3i;
    Butterfly(ar[q], ai[q], br[q], bi[q], w0r, w0i, p0r, p0i, p1r, p1i);
    Butterfly(cr[q], ci[q], dr[q], di[q], whr, whi, p2r, p2i, p3r, p3i);
    Butterfly(p0r, p0i, p2r, p2i, w1r, w1i, or0[q], oi0[q], or2[q], oi2[q]);
    Butterfly(p1r, p1i, p3r, p3i, w1r, w1i, or1[q], oi1[q], or3[q], oi3[q]);
  }
}

// Two stages in one pass over the data, with the operations and operands of
// two separate stages, so only memory traffic is saved. The first stage has
// stride s and pairs m apart (twiddles c0, s0), the second stride 2s and pairs
// m/2 apart (twiddles c1, s1). S is s when it is small enough to unroll, else
// 0 and s is taken from `stride`.
template <int S>
inline __attribute__((always_inline)) void TwoStages(
    const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
    float* __restrict yi, const float* __restrict c0, const float* __restrict s0,
    const float* __restrict c1, const float* __restrict s1, int stride, int m) {
  const int s = S > 0 ? S : stride;
  const int h = m / 2;
  for (int p = 0; p < h; ++p) {
    const int a = s * p, b = s * (p + m), c = s * (p + h), d = s * (p + h + m), o = 4 * s * p;
    TwoStagesRun(xr + a, xi + a, xr + b, xi + b, xr + c, xi + c, xr + d, xi + d, yr + o, yi + o,
                 yr + o + s, yi + o + s, yr + o + 2 * s, yi + o + 2 * s, yr + o + 3 * s,
                 yi + o + 3 * s, c0[p], s0[p], c0[p + h], s0[p + h], c1[p], s1[p], s);
  }
}

// One entry point per unrolled stride, each compiled for every instruction set.
#define VAD_TWO_STAGES(name, S)                                                               \
  VAD_DSP_CLONES void name(const float* __restrict xr, const float* __restrict xi,            \
                           float* __restrict yr, float* __restrict yi,                        \
                           const float* __restrict c0, const float* __restrict s0,            \
                           const float* __restrict c1, const float* __restrict s1, int stride, \
                           int m) {                                                           \
    TwoStages<S>(xr, xi, yr, yi, c0, s0, c1, s1, stride, m);                                  \
  }
VAD_TWO_STAGES(TwoStages1, 1)
VAD_TWO_STAGES(TwoStages2, 2)
VAD_TWO_STAGES(TwoStages4, 4)
VAD_TWO_STAGES(TwoStages8, 8)
VAD_TWO_STAGES(TwoStagesWide, 0)
#undef VAD_TWO_STAGES

// The last stage on its own, when the stage count is odd: stride n/2, one
// twiddle (1, -0) applied as a full multiplication like every other.
VAD_DSP_CLONES void LastStage(
    const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
    float* __restrict yi, float wr, float wi, int s) {
  for (int q = 0; q < s; ++q) {
    Butterfly(xr[q], xi[q], xr[s + q], xi[s + q], wr, wi, yr[q], yi[q], yr[s + q], yi[s + q]);
  }
}

// Runs every stage, alternating between (re, im) and (tmpRe, tmpIm). Returns
// true when the result ended in the temporary arrays.
bool RunStages(const FftPlan& plan, float* re, float* im, float* tmpRe, float* tmpIm) {
  float* xr = re;
  float* xi = im;
  float* yr = tmpRe;
  float* yi = tmpIm;
  const int n = plan.n;
  const float* wc = plan.cos.data();
  const float* ws = plan.sin.data();
  bool inTemp = false;
  int j = 0;
  for (; j + 1 < plan.order; j += 2) {
    const int s = 1 << j;
    const int m = n >> (j + 1);
    const float* c1 = wc + m;
    const float* s1 = ws + m;
    switch (s) {
      case 1: TwoStages1(xr, xi, yr, yi, wc, ws, c1, s1, s, m); break;
      case 2: TwoStages2(xr, xi, yr, yi, wc, ws, c1, s1, s, m); break;
      case 4: TwoStages4(xr, xi, yr, yi, wc, ws, c1, s1, s, m); break;
      case 8: TwoStages8(xr, xi, yr, yi, wc, ws, c1, s1, s, m); break;
      default: TwoStagesWide(xr, xi, yr, yi, wc, ws, c1, s1, s, m); break;
    }
    wc += m + m / 2;
    ws += m + m / 2;
    std::swap(xr, yr);
    std::swap(xi, yi);
    inTemp = !inTemp;
  }
  if (j < plan.order) {
    LastStage(xr, xi, yr, yi, wc[0], ws[0], n / 2);
    inTemp = !inTemp;
  }
  return inTemp;
}

float ScaleFactor(FftScale scale, int n) {
  return scale == FftScale::ByN ? std::ldexp(1.0f, -std::countr_zero(static_cast<unsigned>(n)))
                                : 1.0f;
}

bool ComplexTransform(float* re, float* im, int n, FftScale scale) {
  const FftPlan* plan = FindFftPlan(n);
  if (plan == nullptr) return false;
  thread_local AlignedBuffer<float> scratch;
  if (!scratch.Reserve(2 * static_cast<std::size_t>(n))) return false;
  float* tmpRe = scratch.data();
  float* tmpIm = tmpRe + n;
  const float factor = ScaleFactor(scale, n);
  if (RunStages(*plan, re, im, tmpRe, tmpIm)) {
    if (factor == 1.0f) {
      Copy(tmpRe, re, n);
      Copy(tmpIm, im, n);
    } else {
      MultiplyConstant(tmpRe, factor, re, n);
      MultiplyConstant(tmpIm, factor, im, n);
    }
  } else if (factor != 1.0f) {
    Scale(factor, re, n);
    Scale(factor, im, n);
  }
  return true;
}

// The split step of the real transform: X[k] from Z[k] and Z[m - k] of the
// half-size transform of z[k] = x[2k] + i x[2k+1], times g (half the scale).
void SplitReal(const float* __restrict zr, const float* __restrict zi, const float* __restrict wc,
               const float* __restrict ws, int m, float g, float* __restrict out) {
  const float g2 = g * 2.0f;
  out[0] = (zr[0] + zi[0]) * g2;
  out[1] = 0.0f;
  out[2 * m] = (zr[0] - zi[0]) * g2;
  out[2 * m + 1] = 0.0f;
  for (int k = 1; k < m; ++k) {
    const int j = m - k;
    const float er = zr[k] + zr[j];
    const float ei = zi[k] - zi[j];
    const float orr = zi[k] + zi[j];
    const float oi = zr[j] - zr[k];
    const float c = wc[k];
    const float s = ws[k];
    out[2 * k] = (er + (c * orr - s * oi)) * g;
    out[2 * k + 1] = (ei + (c * oi + s * orr)) * g;
  }
}

}  // namespace

bool IsFftSize(int n) {
  return n >= 1 && n <= (1 << kMaxFftOrder) && std::has_single_bit(static_cast<unsigned>(n));
}

const FftPlan* FindFftPlan(int n) {
  if (!IsFftSize(n)) return nullptr;
  const int order = std::countr_zero(static_cast<unsigned>(n));
  // Never freed: a worker still running while the process exits may use them.
  static std::atomic<const FftPlan*> plans[kMaxFftOrder + 1];
  static std::mutex building;
  if (const FftPlan* plan = plans[order].load(std::memory_order_acquire)) return plan;
  std::lock_guard<std::mutex> lock(building);
  const FftPlan* plan = plans[order].load(std::memory_order_relaxed);
  if (plan == nullptr) {
    plan = BuildPlan(order);
    plans[order].store(plan, std::memory_order_release);
  }
  return plan;
}

bool FftForward(float* re, float* im, int n, FftScale scale) {
  return ComplexTransform(re, im, n, scale);
}

bool FftInverse(float* re, float* im, int n, FftScale scale) {
  // conj twiddles: the forward transform of (im, re) gives (im, re) of the result.
  return ComplexTransform(im, re, n, scale);
}

RealFft::RealFft(int n) {
  if (n < 2 || !IsFftSize(n)) return;
  const FftPlan* half = FindFftPlan(n / 2);
  const FftPlan* full = FindFftPlan(n);
  if (half == nullptr || full == nullptr || !scratch_.Allocate(2 * static_cast<std::size_t>(n))) {
    return;
  }
  n_ = n;
  half_ = half;
  full_ = full;
}

bool RealFft::Forward(const float* src, float* ccs, FftScale scale) {
  if (!IsValid()) return false;
  const int m = n_ / 2;
  float* zr = scratch_.data();
  float* zi = zr + m;
  float* tr = zi + m;
  float* ti = tr + m;
  for (int k = 0; k < m; ++k) {
    zr[k] = src[2 * k];
    zi[k] = src[2 * k + 1];
  }
  if (RunStages(*half_, zr, zi, tr, ti)) {
    zr = tr;
    zi = ti;
  }
  const float g = ScaleFactor(scale, n_) * 0.5f;
  SplitReal(zr, zi, full_->cos.data(), full_->sin.data(), m, g, ccs);
  return true;
}

}  // namespace Platform::Dsp
