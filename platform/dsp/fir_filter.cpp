#include "platform/dsp/fir_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dsp/target_clones.h"

namespace Platform::Dsp {
namespace {

// out[i] = sum_k taps[k] * x[i - k] for i = 0 .. n - 1, where x points at the
// first new input and the taps - 1 inputs before it are readable. Outputs are
// computed in groups of kLanes with one accumulator each, so that the loop over
// the lanes vectorises while every output keeps the k = 0, 1, ... order.
VAD_DSP_CLONES void Convolve(const float* __restrict taps, int tapCount, const float* __restrict x,
              float* __restrict out, int n) {
  constexpr int kLanes = 16;
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    float acc[kLanes] = {};
    const float* base = x + i;
    for (int k = 0; k < tapCount; ++k) {
      const float h = taps[k];
      const float* s = base - k;
      for (int j = 0; j < kLanes; ++j) acc[j] += h * s[j];
    }
    for (int j = 0; j < kLanes; ++j) out[i + j] = acc[j];
  }
  for (; i < n; ++i) {
    float acc = 0.0f;
    for (int k = 0; k < tapCount; ++k) acc += taps[k] * x[i - k];
    out[i] = acc;
  }
}

}  // namespace

bool FirFilter::SetTaps(const float* taps, int count) {
  taps_.clear();
  work_.Release();
  if (count < 1) return false;
  try {
    taps_.assign(taps, taps + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!work_.Allocate(static_cast<std::size_t>(count - 1) + kBlock)) {
    taps_.clear();
    return false;
  }
  ResetDelayLine();
  return true;
}

void FirFilter::ResetDelayLine() {
  if (!taps_.empty()) std::fill_n(work_.data(), taps_.size() - 1, 0.0f);
}

bool FirFilter::Filter(float* samples, int n) { return Filter(samples, samples, n); }

bool FirFilter::Filter(const float* src, float* dst, int n) {
  if (taps_.empty()) return false;
  const int history = TapCount() - 1;
  float* const work = work_.data();
  float* const fresh = work + history;
  for (int done = 0; done < n;) {
    const int count = std::min(kBlock, n - done);
    // The input is copied behind the delay line first, so dst may be src.
    std::memcpy(fresh, src + done, static_cast<std::size_t>(count) * sizeof(float));
    Convolve(taps_.data(), TapCount(), fresh, dst + done, count);
    std::memmove(work, work + count, static_cast<std::size_t>(history) * sizeof(float));
    done += count;
  }
  return true;
}

}  // namespace Platform::Dsp
