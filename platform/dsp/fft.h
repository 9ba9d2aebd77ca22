#pragma once
// Radix-2 fast Fourier transforms on our own code.
//
// The complex transform is the decimation-in-frequency radix-2 algorithm: at
// each stage, pairs (a, b) half a span apart become a + b and (a - b) * w,
// with the twiddles w = cos(2 pi k / n) - j sin(2 pi k / n) computed in double
// precision and stored as floats. The stages run out of place in the
// self-sorting (Stockham) order, two stages per pass over the data, so no
// bit-reversal pass is needed; yet each value is produced by exactly the same
// float operations, on the same operands, as in the in-place form with a final
// bit-reversal permutation, so code written against that form sees the same
// numbers.
//
// The inverse uses the conjugate twiddles; it is computed as the forward
// transform with the real and imaginary arrays exchanged, which gives the same
// floats. Scaling by 1/n is a multiplication by an exact power of two.
//
// Twiddle tables ("plans") are built once per size, on first use, and shared
// by every thread; they live for the rest of the process.

#include <cstddef>

#include "platform/dsp/aligned_buffer.h"

namespace Platform::Dsp {

// Sizes are powers of two from 1 to 2^kMaxFftOrder.
constexpr int kMaxFftOrder = 24;

enum class FftScale {
  None,  // no scaling
  ByN,   // every result divided by n
};

// Whether n is a supported transform size.
bool IsFftSize(int n);

// The shared twiddle tables of size n, built on first use; nullptr when n is
// not a supported size or memory is not available. Thread-safe.
struct FftPlan;
const FftPlan* FindFftPlan(int n);

// In-place complex DFT of n points on split arrays:
//   forward: X[k] = sum_j x[j] e^(-2 pi i jk/n)
//   inverse: x[j] = sum_k X[k] e^(+2 pi i jk/n), divided by n by default.
// False, leaving the arrays as they were, when n is not a supported size or
// scratch memory is not available. Uses a per-thread scratch of 2n floats.
bool FftForward(float* re, float* im, int n, FftScale scale = FftScale::None);
bool FftInverse(float* re, float* im, int n, FftScale scale = FftScale::ByN);

// Forward DFT of n real samples (n a supported size, at least 2), computed as
// a complex transform of n/2 points plus a split step. The result holds bins 0
// to n/2 as n + 2 interleaved floats (re0, im0, re1, im1, ..., re(n/2),
// im(n/2)); the imaginary parts of bins 0 and n/2 are 0. By default every bin
// is divided by n, so a full-scale cosine centred on bin k (0 < k < n/2) gives
// a bin of magnitude 0.5.
//
// An object belongs to one thread at a time (it owns its scratch); any number
// of objects may share one size.
class RealFft {
 public:
  explicit RealFft(int n);
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;
  // False when the size is not supported or memory was not available.
  bool IsValid() const { return half_ != nullptr; }
  int Size() const { return n_; }

  // src: n samples; ccs: n + 2 floats. They must not overlap. False when the
  // object is not valid.
  bool Forward(const float* src, float* ccs, FftScale scale = FftScale::ByN);

 private:
  int n_ = 0;
  const FftPlan* half_ = nullptr;  // complex transform of n/2 points
  const FftPlan* full_ = nullptr;  // twiddles of the split step
  AlignedBuffer<float> scratch_;   // two split arrays of n/2 complex values
};

}  // namespace Platform::Dsp
