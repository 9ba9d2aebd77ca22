#include "platform/dsp/fft.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

#include "platform/dsp/vector_ops.h"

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

// One stage with sub-transform count (stride) S of 1, 2 or 4: the loop over
// the twiddles is the long one, and the few sub-transforms are unrolled.
template <int S>
void NarrowStage(const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
                 float* __restrict yi, const float* __restrict wc, const float* __restrict ws,
                 int m) {
  for (int p = 0; p < m; ++p) {
    const float c = wc[p];
    const float s = ws[p];
    for (int q = 0; q < S; ++q) {
      const float ar = xr[S * p + q];
      const float ai = xi[S * p + q];
      const float br = xr[S * (p + m) + q];
      const float bi = xi[S * (p + m) + q];
      yr[2 * S * p + q] = ar + br;
      yi[2 * S * p + q] = ai + bi;
      const float dr = ar - br;
      const float di = ai - bi;
      yr[2 * S * p + S + q] = dr * c - di * s;
      yi[2 * S * p + S + q] = dr * s + di * c;
    }
  }
}

// One stage with stride s >= 8: the loop over the sub-transforms is contiguous
// and vectorises; each twiddle is used for a whole run.
void WideStage(const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
               float* __restrict yi, const float* __restrict wc, const float* __restrict ws,
               int s, int m) {
  for (int p = 0; p < m; ++p) {
    const float c = wc[p];
    const float sn = ws[p];
    const float* __restrict ar = xr + s * p;
    const float* __restrict ai = xi + s * p;
    const float* __restrict br = xr + s * (p + m);
    const float* __restrict bi = xi + s * (p + m);
    float* __restrict sr = yr + 2 * s * p;
    float* __restrict si = yi + 2 * s * p;
    float* __restrict tr = sr + s;
    float* __restrict ti = si + s;
    for (int q = 0; q < s; ++q) {
      sr[q] = ar[q] + br[q];
      si[q] = ai[q] + bi[q];
      const float dr = ar[q] - br[q];
      const float di = ai[q] - bi[q];
      tr[q] = dr * c - di * sn;
      ti[q] = dr * sn + di * c;
    }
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
  int at = 0;
  for (int j = 0; j < plan.order; ++j) {
    const int s = 1 << j;
    const int m = n >> (j + 1);
    const float* wc = plan.cos.data() + at;
    const float* ws = plan.sin.data() + at;
    switch (s) {
      case 1: NarrowStage<1>(xr, xi, yr, yi, wc, ws, m); break;
      case 2: NarrowStage<2>(xr, xi, yr, yi, wc, ws, m); break;
      case 4: NarrowStage<4>(xr, xi, yr, yi, wc, ws, m); break;
      default: WideStage(xr, xi, yr, yi, wc, ws, s, m); break;
    }
    at += m;
    std::swap(xr, yr);
    std::swap(xi, yi);
  }
  return (plan.order & 1) != 0;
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
