#include "audio/linear_resampler.h"

#include <algorithm>
#include <cmath>

#include "foundation/critical_section.h"

namespace Wave {

namespace {

CCriticalSectionHolder& ResamplerLock() {
  static CCriticalSectionHolder lock;
  return lock;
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
  for (int c = 0; c < channels; ++c) {
    const std::span<const float> from = history_.GetChannel(c);
    const std::span<float> to = packet.GetChannel(c);
    if (from.size() < static_cast<std::size_t>(held) || to.size() < static_cast<std::size_t>(outputs)) return false;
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
