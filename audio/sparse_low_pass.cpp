#include "audio/sparse_low_pass.h"

#include <algorithm>
#include <cmath>

#include "audio/wave_packet2.h"
#include "platform/dsp/target_clones.h"

namespace Wave {

namespace {

constexpr int kLanes = 8;

// Eight running sums added pairwise, so that the loops vectorise without
// reordering any one sum.
inline float SumLanes(const float (&lanes)[kLanes]) {
  return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

VAD_DSP_CLONES float Dot(const float* __restrict taps, const float* __restrict x, int n) {
  float lanes[kLanes] = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int l = 0; l < kLanes; ++l) lanes[l] += taps[i + l] * x[i + l];
  }
  float sum = SumLanes(lanes);
  for (; i < n; ++i) sum += taps[i] * x[i];
  return sum;
}

// The dot products at x and at x + 1, which share the taps' loads.
VAD_DSP_CLONES void DotPair(const float* __restrict taps, const float* __restrict x, int n, float& first,
                            float& second) {
  float a[kLanes] = {};
  float b[kLanes] = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int l = 0; l < kLanes; ++l) {
      a[l] += taps[i + l] * x[i + l];
      b[l] += taps[i + l] * x[i + l + 1];
    }
  }
  first = SumLanes(a);
  second = SumLanes(b);
  for (; i < n; ++i) {
    first += taps[i] * x[i];
    second += taps[i] * x[i + 1];
  }
}

}  // namespace

bool CSparseLowPass::SetUp(std::span<const float> taps, int delay, double step) {
  reversed_.assign(taps.rbegin(), taps.rend());
  histories_.clear();
  consumed_ = 0;
  output_ = 0;
  delay_ = delay;
  step_ = step;
  if (taps.empty() || delay < 0 || !(step > 0.0)) {
    reversed_.clear();
    return false;
  }
  return true;
}

void CSparseLowPass::CollectNeeded(std::int64_t first, std::int64_t end) {
  needed_.clear();
  for (;;) {
    // Output J as the downsampler computes it: at J x step from the start
    // of its stream, between sample k and the next, which weighs nothing
    // when J x step is whole.
    const double t = static_cast<double>(output_) * step_;
    const auto k = static_cast<std::int64_t>(std::trunc(t));
    if (k >= end) return;
    const std::int64_t last = static_cast<double>(k) == t ? k : k + 1;
    for (std::int64_t m = k; m <= last; ++m) {
      if (m >= first && m < end && (needed_.empty() || needed_.back() < m)) needed_.push_back(m);
    }
    // Output J is done with once all its samples were seen.
    if (last >= end) return;
    ++output_;
  }
}

bool CSparseLowPass::Filter(CWavePacket2& packet) {
  if (reversed_.empty()) return false;
  const int length = packet.GetLength();
  const int channels = packet.GetChannelCount();
  if (length == 0 || channels == 0) return true;
  const int taps = static_cast<int>(reversed_.size());
  const int history = taps - 1;
  if (histories_.empty()) histories_.assign(static_cast<std::size_t>(channels), std::vector<float>(history, 0.0f));
  if (histories_.size() != static_cast<std::size_t>(channels)) return false;

  // This packet's inputs complete the filtered samples [consumed, consumed +
  // length), which are the stream indices from `first` to `end` once the
  // delay is dropped.
  const std::int64_t end = consumed_ + length - delay_;
  const std::int64_t first = std::max<std::int64_t>(consumed_ - delay_, 0);
  const int outputs = static_cast<int>(std::max<std::int64_t>(end - first, 0));
  CollectNeeded(first, end);

  for (int c = 0; c < channels; ++c) {
    std::vector<float>& past = histories_[static_cast<std::size_t>(c)];
    const std::span<float> samples = packet.GetChannel(c);
    // The inputs as one stream: the last taps - 1 before this packet, then
    // the packet's. Windows reaching back into the earlier ones are read
    // from a copy of the seam; the others straight from the packet.
    const int seamInputs = std::min(length, history);
    seam_.assign(past.begin(), past.end());
    seam_.insert(seam_.end(), samples.begin(), samples.begin() + seamInputs);
    auto window = [&](std::int64_t start) -> const float* {
      return start < history ? seam_.data() + start : samples.data() + (start - history);
    };
    // Filtered sample m + delay sums the inputs up to itself: the taps-long
    // window that ends at its own input.
    values_.resize(needed_.size());
    for (std::size_t i = 0; i < needed_.size(); ++i) {
      const std::int64_t start = needed_[i] + delay_ - consumed_;
      const float* x = window(start);
      const bool pair = i + 1 < needed_.size() && needed_[i + 1] == needed_[i] + 1 && window(start + 1) == x + 1;
      if (pair) {
        DotPair(reversed_.data(), x, taps, values_[i], values_[i + 1]);
        ++i;
      } else {
        values_[i] = Dot(reversed_.data(), x, taps);
      }
    }
    // The stream's last taps - 1 inputs carry over to the next packet.
    if (length >= history) {
      std::copy(samples.begin() + (length - history), samples.begin() + length, past.begin());
    } else {
      std::copy(seam_.end() - history, seam_.end(), past.begin());
    }
    // The outputs are never more than the inputs: they go over them, and the
    // packet is cut to them at the end.
    std::fill(samples.begin(), samples.begin() + outputs, 0.0f);
    for (std::size_t i = 0; i < needed_.size(); ++i) samples[static_cast<std::size_t>(needed_[i] - first)] = values_[i];
  }
  consumed_ += length;
  return packet.SetFormat(static_cast<unsigned>(outputs), static_cast<unsigned>(channels));
}

}  // namespace Wave
