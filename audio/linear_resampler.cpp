#include "audio/linear_resampler.h"

#include <algorithm>
#include <cmath>

#include "foundation/critical_section.h"
#include "platform/dsp/target_clones.h"

namespace Wave {

namespace {

CCriticalSectionHolder& ResamplerLock() {
  static CCriticalSectionHolder lock;
  return lock;
}

// log2 of a whole power-of-two ratio from 1 to 1024; -1 for any other.
int PowerOfTwoShift(double ratio) {
  for (int shift = 0; shift <= 10; ++shift) {
    if (ratio == static_cast<double>(1 << shift)) return shift;
  }
  return -1;
}

// Whole groups of `period` outputs, one group per input pair (x[i], x[i + 1]);
// output p of a group is w0[p] x[i] + x[i + 1] w1[p], as the general loop
// computes it.
VAD_DSP_CLONES void InterpolateGroups(const float* __restrict x, int groups, int period, const double* __restrict w0,
                                      const double* __restrict w1, float* __restrict out) {
  for (int i = 0; i < groups; ++i) {
    const double a = x[i];
    const double b = x[i + 1];
    float* group = out + static_cast<std::ptrdiff_t>(i) * period;
    for (int p = 0; p < period; ++p) group[p] = static_cast<float>(w0[p] * a + b * w1[p]);
  }
}

}  // namespace

void CLinearResampler::Reset() {
  history_.SetFormat(0, 0);
  history_.FlagEmpty();
  position_ = 0.0;
  Restart(0.0);
}

void CLinearResampler::Restart(double origin) {
  origin_ = origin;
  produced_ = 0;
  dropped_ = 0;
}

bool CLinearResampler::Process(CWavePacket2& packet) {
  CCriticalSectionLock lock(ResamplerLock());
  if (!(ratio_ > 0.0)) return false;

  const int inputs = packet.GetLength();
  if (inputs == 0) {
    if (history_.GetLength() == 0) return false;
    if (!packet.CopyFrom(history_)) return false;
    history_.FlagEmpty();
    // The next stream starts where this one would have gone on.
    Restart(position_);
    return true;
  }

  const int channels = packet.GetChannelCount();
  if (!history_.ConvertChannelCount(channels, true, true)) return false;
  if (!history_.Insert(packet, 0, inputs, history_.GetLength())) return false;
  const int held = history_.GetLength();

  // Outputs J with (J + 1) / ratio <= last input index, counted from the
  // start of the stream; all of them up to `total` exist after this call.
  const double lastIndex = static_cast<double>(dropped_ + held - 1) - origin_;
  const double total = std::trunc(lastIndex * ratio_);
  const double fresh = std::max(0.0, total - static_cast<double>(produced_));
  if (fresh > static_cast<double>(CWavePacket2::kMaxFrames)) return false;
  // Interpolation needs two inputs.
  const int outputs = held < 2 ? 0 : static_cast<int>(fresh);
  if (!packet.SetFormat(static_cast<unsigned>(outputs), static_cast<unsigned>(channels))) return false;

  const double step = 1.0 / ratio_;
  const double dropped = static_cast<double>(dropped_);
  // The index of output J in the history: J × step + origin − dropped. With
  // origin 0 the subtraction of the whole number `dropped` is exact, so each
  // output sees the same index however the stream was cut into packets.
  auto index = [&](std::int64_t j) { return static_cast<double>(j) * step + origin_ - dropped; };
  // Upsampling by 2^shift from the start of a stream: every index is exact,
  // so output J lies at input J >> shift with the fraction (J mod 2^shift) /
  // 2^shift, the same numbers the general loop computes, here in groups that
  // vectorise.
  const int shift = origin_ == 0.0 ? PowerOfTwoShift(ratio_) : -1;
  double w0[1024];
  double w1[1024];
  const int period = shift < 0 ? 0 : 1 << shift;
  for (int p = 0; p < period; ++p) {
    w1[p] = static_cast<double>(p) * step;
    w0[p] = 1.0 - w1[p];
  }
  for (int c = 0; c < channels; ++c) {
    const std::span<const float> from = history_.GetChannel(c);
    const std::span<float> to = packet.GetChannel(c);
    if (from.size() < static_cast<std::size_t>(held) || to.size() < static_cast<std::size_t>(outputs)) return false;
    if (period > 0) {
      int j = 0;
      auto single = [&](int at) {
        const std::int64_t J = produced_ + at;
        const std::int64_t k = (J >> shift) - dropped_;
        const int p = static_cast<int>(J & (period - 1));
        to[at] = static_cast<float>(w0[p] * from[k] + from[k + 1] * w1[p]);
      };
      // Up to the first whole group, the whole groups, then the rest.
      for (; j < outputs && ((produced_ + j) & (period - 1)) != 0; ++j) single(j);
      const int groups = (outputs - j) / period;
      if (groups > 0) {
        const std::int64_t k = ((produced_ + j) >> shift) - dropped_;
        InterpolateGroups(from.data() + k, groups, period, w0, w1, to.data() + j);
        j += groups * period;
      }
      for (; j < outputs; ++j) single(j);
      continue;
    }
    for (int j = 0; j < outputs; ++j) {
      const double t = index(produced_ + j);
      std::int64_t k = static_cast<std::int64_t>(t);
      k = std::clamp<std::int64_t>(k, 0, held - 2);
      const double f = t - static_cast<double>(k);
      to[j] = static_cast<float>((1.0 - f) * from[k] + from[k + 1] * f);
    }
  }
  produced_ += outputs;

  const double next = index(produced_);
  const std::int64_t drop = std::min<std::int64_t>(static_cast<std::int64_t>(next), held);
  if (drop > 0) history_.DropFront(static_cast<int>(drop));
  dropped_ += drop;
  position_ = next - static_cast<double>(drop);
  return true;
}

}  // namespace Wave
