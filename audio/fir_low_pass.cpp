/*
 * Designs a windowed-sinc low-pass and runs it on each channel of a packet through that channel's
 * own platform FIR state. The setters drop the taps when a value changes. Filter then redesigns
 * the taps and rebuilds every channel's state whenever taps are missing or the channel count
 * differs, so such a change restarts the delay lines from zero.
 */
#include "audio/fir_low_pass.h"

#include <cmath>
#include <new>
#include <numbers>

#include "audio/wave_packet2.h"
#include "platform/dsp/window.h"

namespace Wave {

void CFirLowPass::SetTapCount(int count) {
  if (count != tapCount_) taps_.clear();
  tapCount_ = count;
}

void CFirLowPass::SetCutoff(double cutoff) {
  if (cutoff != cutoff_) taps_.clear();
  cutoff_ = cutoff;
}

bool CFirLowPass::DesignTaps() {
  const int count = tapCount_;
  const double c = cutoff_;
  taps_.clear();
  if (count <= 4 || !(c > 0.0 && c < 0.5)) return false;
  try {
    taps_.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int centre = count / 2;
  const float gain = static_cast<float>(2.0 * c);
  for (int i = 0; i < count; ++i) {
    // Example: T = 9 and c = 0.25 give centre 4. Tap 4 is 2c = 0.5; tap 6 has x = pi and a sinc of
    // about 0, before windowing and normalising.
    const double x = static_cast<double>(i - centre) * c * 2.0 * std::numbers::pi;
    const float xf = static_cast<float>(x);
    const float d = xf == 0.0f ? 1.0f : std::sin(xf) / xf;
    taps_[static_cast<std::size_t>(i)] = gain * d;
  }
  if (!Platform::Dsp::ApplyOptimalBlackmanWindow(taps_.data(), count)) {
    taps_.clear();
    return false;
  }
  float sum = 0.0f;
  for (float tap : taps_) sum += tap;
  // Dividing by the sum makes the taps add to 1, which is unit gain at 0 Hz. A zero sum is left
  // unscaled.
  if (sum != 0.0f) {
    for (float& tap : taps_) tap /= sum;
  }
  return true;
}

void CFirLowPass::ReleaseStates() { states_.clear(); }

bool CFirLowPass::Filter(CWavePacket2& packet) {
  const int length = packet.GetLength();
  if (length == 0 || packet.GetChannelCount() == 0) return true;
  const int channels = packet.GetChannelCount();
  if (static_cast<int>(states_.size()) != channels || taps_.empty()) {
    // A failed design leaves the taps empty and the old states in place, so the next call tries
    // again.
    if (!DesignTaps()) return false;
    ReleaseStates();
    try {
      states_.resize(static_cast<std::size_t>(channels));
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (auto& state : states_) {
      if (!state.SetTaps(taps_.data(), tapCount_)) {
        ReleaseStates();
        return false;
      }
    }
  }
  for (int c = 0; c < channels; ++c) {
    const std::span<float> samples = packet.GetChannel(c);
    // Channels filtered before a failing one stay filtered, so false can leave the packet partly
    // changed.
    if (samples.size() < static_cast<std::size_t>(length)) return false;
    if (!states_[static_cast<std::size_t>(c)].Filter(samples.data(), length)) return false;
  }
  return true;
}

}  // namespace Wave
