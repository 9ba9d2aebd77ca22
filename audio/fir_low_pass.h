#pragma once
// Streaming FIR low-pass of the format converter: a windowed sinc under the
// optimal Blackman window, normalised to unit gain at 0 Hz, with one delay line
// per channel carried from packet to packet, so consecutive packets filter as
// one stream. The output lags the input by about half the tap count; the
// caller compensates that. A filter belongs to one thread at a time.

#include <vector>

#include "platform/dsp/fir_filter.h"

namespace Wave {

class CWavePacket2;

// The low-pass design and one filter state per channel.
class CFirLowPass {
 public:
  CFirLowPass() = default;
  CFirLowPass(const CFirLowPass&) = delete;
  CFirLowPass& operator=(const CFirLowPass&) = delete;

  // A change clears the taps, so the next Filter designs them anew.
  void SetTapCount(int count);
  int GetTapCount() const { return tapCount_; }
  // Cutoff in cycles per sample, valid in (0, 0.5).
  void SetCutoff(double cutoff);
  double GetCutoff() const { return cutoff_; }
  const std::vector<float>& GetTaps() const { return taps_; }

  // tap[i] = 2c sinc((i - T/2) 2 pi c) for i = 0 .. T - 1 (T/2 rounded down),
  // times the optimal Blackman window, divided by the sum of the taps. False
  // when T <= 4 or the cutoff lies outside (0, 0.5).
  bool DesignTaps();
  // Filters every channel in place. Designs the taps and sets up one zeroed
  // delay line per channel when there are no taps or the channel count
  // changed. True at once for a packet without samples.
  bool Filter(CWavePacket2& packet);
  // Forgets the per-channel states and their delay lines.
  void ReleaseStates();

 private:
  std::vector<Platform::Dsp::FirFilter> states_;
  std::vector<float> taps_;
  int tapCount_ = 0;
  double cutoff_ = 0.0;
};

}  // namespace Wave
