#pragma once
// The format converter's FIR low-pass, computed only where the linear
// downsampler after it reads. Output J of a downsampler of ratio 1 / step
// reads the filtered samples trunc(J x step) and, unless J x step is whole,
// the one after it (counted from the first sample after the filter's delay);
// the converter's downsamplers read about 2 samples in 11 (1 in 12 from
// 48 kHz), so the others need no sum.
// They are left zero. Each computed sample is the FIR sum over the same
// inputs and taps as a full filter's (CFirLowPass), added in another order,
// so the downsampled stream is the same up to the rounding of the sums.
//
// Consecutive packets filter as one stream, as with CFirLowPass. One filter
// per stream; it belongs to one thread at a time.

#include <cstdint>
#include <span>
#include <vector>

namespace Wave {

class CWavePacket2;

class CSparseLowPass {
 public:
  // `taps` as CFirLowPass designs them; the first `delay` filtered samples
  // are dropped (the filter's lag); `step` is the downsampler's input
  // samples per output, as the downsampler computes it (1.0 / ratio). False,
  // leaving the filter unusable, for no taps, a negative delay or a step
  // that is not positive.
  bool SetUp(std::span<const float> taps, int delay, double step);

  // Replaces the packet's samples (every channel) by the filtered ones that
  // follow the delay, zero where the downsampler does not read. False when
  // not set up, or the channel count changed within the stream.
  bool Filter(CWavePacket2& packet);

 private:
  // Appends to needed_ the stream indices in [first, end) that the
  // downsampler reads, in order, each once.
  void CollectNeeded(std::int64_t first, std::int64_t end);

  std::vector<float> reversed_;  // the taps, last first
  int delay_ = 0;
  double step_ = 0.0;
  std::int64_t consumed_ = 0;  // inputs filtered so far
  std::int64_t output_ = 0;    // the downsampler's next output J
  std::vector<std::vector<float>> histories_;  // per channel, the last taps - 1 inputs
  std::vector<float> seam_;    // the inputs around the start of a packet
  std::vector<std::int64_t> needed_;
  std::vector<float> values_;
};

}  // namespace Wave
