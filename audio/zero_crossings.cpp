#include "audio/zero_crossings.h"

#include <algorithm>

#include "audio/sample_reader.h"
#include "audio/wave_packet.h"
#include "wavefile/riff_wave_error.h"

namespace Wave {

namespace {

// The model's samples as one channel, packet by packet.
class CMonoPackets {
 public:
  explicit CMonoPackets(const RiffWave::CRiffWaveModel& model)
      : reader_(&CDefaultWavePacketInterrupter::GetDefault()) {
    try {
      reader_ = model;
      open_ = true;
    } catch (RiffWave::RiffWaveError) {
      // Unreadable samples have no crossings.
    }
  }

  // Reads up to `count` frames from the reader's position; the samples, or
  // null when nothing was read. `got` receives the frames read.
  const float* ReadNext(int count, int& got) {
    got = open_ ? reader_.ReadVector(packet_, count) : 0;
    if (got <= 0) {
      got = 0;
      return nullptr;
    }
    if (packet_.GetChannelCount() == 2) {
      float* first = packet_.GetChannel(0);
      const float* second = packet_.GetChannel(1);
      for (int i = 0; i < got; ++i) first[i] = (first[i] + second[i]) * 0.5f;
    }
    return packet_.GetChannel(0);
  }
  // The same from frame `first`.
  const float* ReadAt(std::int64_t first, int count, int& got) {
    if (!open_ || reader_.Seek(first) != first) {
      got = 0;
      return nullptr;
    }
    return ReadNext(count, got);
  }

 private:
  RiffWave::CSampleReader reader_;
  CWavePacket packet_;
  bool open_ = false;
};

}  // namespace

std::vector<std::int64_t> FindAllZeroCrossings(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::int64_t> points{0};
  const std::int64_t frames = model.GetFrameCount();
  CMonoPackets packets(model);
  float previous = 0;
  for (std::int64_t start = 0; start < frames;) {
    int got = 0;
    const float* samples =
        packets.ReadNext(static_cast<int>(std::min<std::int64_t>(frames - start, kZeroCrossingPacket)), got);
    if (samples == nullptr) break;
    for (int i = 0; i < got; ++i) {
      if (IsZeroCrossing(previous, samples[i])) points.push_back(start + i);
      previous = samples[i];
    }
    start += got;
  }
  points.push_back(frames);
  std::sort(points.begin(), points.end());
  return points;
}

std::optional<std::int64_t> CZeroCrossingSearch::Next(std::int64_t position) const {
  const std::int64_t frames = model_->GetFrameCount();
  if (position >= frames) return std::nullopt;
  if (position < 0) return 0;
  // Crossings q from position + 1 on, each judged with the sample before it.
  CMonoPackets packets(*model_);
  std::int64_t start = position;
  bool first = true;
  float previous = 0;
  while (start < frames) {
    int got = 0;
    const float* samples = first ? packets.ReadAt(start, kZeroCrossingPacket, got)
                                 : packets.ReadNext(kZeroCrossingPacket, got);
    if (samples == nullptr) break;
    for (int i = 0; i < got && start + i < frames; ++i) {
      if (!first && IsZeroCrossing(previous, samples[i])) return start + i;
      previous = samples[i];
      first = false;
    }
    start += got;
  }
  return frames;
}

std::optional<std::int64_t> CZeroCrossingSearch::Previous(std::int64_t position) const {
  const std::int64_t frames = model_->GetFrameCount();
  if (position <= 0) return std::nullopt;
  if (position > frames) return frames;
  // Crossings q from position - 1 down to 1, packet by packet towards frame
  // 0; `after` is the sample following the packet when it was read.
  CMonoPackets packets(*model_);
  bool haveAfter = false;
  float after = 0;
  for (std::int64_t end = position; end > 0;) {
    const std::int64_t begin = std::max<std::int64_t>(0, end - kZeroCrossingPacket);
    const int wanted = static_cast<int>(end - begin);
    int got = 0;
    const float* samples = packets.ReadAt(begin, wanted, got);
    // A short read leaves the frames past it unknown.
    if (samples == nullptr || got < wanted) haveAfter = false;
    if (samples != nullptr) {
      if (haveAfter && IsZeroCrossing(samples[got - 1], after)) return begin + got;
      for (int i = got - 1; i >= 1; --i)
        if (IsZeroCrossing(samples[i - 1], samples[i])) return begin + i;
      after = samples[0];
      haveAfter = true;
    }
    end = begin;
  }
  return 0;
}

}  // namespace Wave
