#pragma once
// A streaming FIR filter for one channel: y[i] = sum over k of taps[k] * x[i - k],
// with the last TapCount() - 1 inputs carried from one call to the next (zeros
// before the first), so a signal filtered in pieces equals the signal filtered
// in one call, bit for bit. Each output is summed in single precision in the
// order k = 0, 1, ..., TapCount() - 1, whatever the block boundaries.
//
// One object per channel; an object belongs to one thread at a time.

#include <vector>

#include "platform/dsp/aligned_buffer.h"

namespace Platform::Dsp {

class FirFilter {
 public:
  FirFilter() = default;

  // Copies the taps and clears the delay line. False, leaving the filter
  // without taps, when count < 1 or memory is not available.
  bool SetTaps(const float* taps, int count);
  int TapCount() const { return static_cast<int>(taps_.size()); }
  const std::vector<float>& Taps() const { return taps_; }
  // Zeros the delay line, as if nothing had been filtered yet.
  void ResetDelayLine();

  // Filters n samples in place. False without taps. The data may be of any
  // length, also shorter than the filter.
  bool Filter(float* samples, int n);
  // The same from src to dst; the two may be the same array but must not
  // overlap otherwise.
  bool Filter(const float* src, float* dst, int n);

 private:
  // Inputs are filtered in blocks of this many samples behind the delay line.
  static constexpr int kBlock = 2048;

  std::vector<float> taps_;
  // The last TapCount() - 1 inputs, then room for one block.
  AlignedBuffer<float> work_;
};

}  // namespace Platform::Dsp
