/*
 * Fills symmetric Hamming and optimal Blackman coefficient tables, computed in double and stored
 * as float. The Apply functions build such a table in a temporary buffer through ApplyWith, then
 * multiply the samples by it in place.
 */
#include "platform/dsp/window.h"

#include <cmath>
#include <numbers>

#include "platform/dsp/aligned_buffer.h"
#include "platform/dsp/vector_ops.h"

namespace Platform::Dsp {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Leaves the samples untouched and returns false when n < 1, the buffer cannot be allocated, or
// `fill` rejects n (n = 1, or n = 3 for Blackman).
bool ApplyWith(bool (*fill)(float*, int), float* srcDst, int n) {
  AlignedBuffer<float> w;
  if (n < 1 || !w.Allocate(static_cast<std::size_t>(n)) || !fill(w.data(), n)) return false;
  MultiplyInPlace(w.data(), srcDst, n);
  return true;
}

}  // namespace

bool FillHammingWindow(float* w, int n) {
  if (n < 2) return false;
  const double d = n - 1;
  // For n = 3: d = 2, so i = 1 gives 0.54 + 0.46 = 1.0.
  for (int i = 0; i < n; ++i) w[i] = static_cast<float>(0.54 - 0.46 * std::cos(kTwoPi * i / d));
  return true;
}

bool FillOptimalBlackmanWindow(float* w, int n) {
  if (n < 2 || n == 3) return false;
  const double d = n - 1;
  // For n = 5: d = 4 and cos(pi/2) = 0, so alpha = -0.5.
  const double alpha = -0.5 / (1.0 + std::cos(kTwoPi / d));
  for (int i = 0; i < n; ++i) {
    w[i] = static_cast<float>((alpha + 1.0) / 2.0 - 0.5 * std::cos(kTwoPi * i / d) -
                              (alpha / 2.0) * std::cos(2.0 * kTwoPi * i / d));
  }
  return true;
}

bool ApplyHammingWindow(float* srcDst, int n) {
  return ApplyWith(FillHammingWindow, srcDst, n);
}

bool ApplyOptimalBlackmanWindow(float* srcDst, int n) {
  return ApplyWith(FillOptimalBlackmanWindow, srcDst, n);
}

}  // namespace Platform::Dsp
