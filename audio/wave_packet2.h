#pragma once
// The format converter's packet: one aligned float array per channel, with
// conversions from and to interleaved PCM of 8, 16, 24 and 32 bits and 32-bit
// IEEE floats. A packet belongs to one thread at a time; the converter passes
// packets between its threads through locked queues.

#include <span>
#include <vector>

#include "audio/high_speed_array.h"

namespace Wave {

class CRawWavePacket2;

// One aligned float array per channel, flagged empty when sized to no frames.
class CWavePacket2 {
 public:
  static constexpr int kMaxFrames = 0x100000;
  static constexpr int kMaxChannels = 64;

  CWavePacket2() = default;
  CWavePacket2(const CWavePacket2& other) { CopyFrom(other); }
  CWavePacket2& operator=(const CWavePacket2& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  CWavePacket2(CWavePacket2&&) noexcept = default;
  CWavePacket2& operator=(CWavePacket2&&) noexcept = default;

  // True at once when both already match. False above 0x100000 frames or 64
  // channels, or when a channel cannot grow. New channels and new samples are
  // zero; fewer than 1 frame flags the packet empty.
  bool SetFormat(unsigned frames, unsigned channels);
  // The size of channel 0; 0 when flagged empty or without channels.
  int GetLength() const;
  int GetChannelCount() const { return static_cast<int>(channels_.size()); }
  int GetSampleCount() const { return GetLength() * GetChannelCount(); }
  bool IsFlaggedEmpty() const { return empty_; }
  // Flags the packet empty without touching its channels.
  void FlagEmpty() { empty_ = true; }
  // Channel i; empty when i is not a channel or the packet is flagged empty.
  std::span<float> GetChannel(int i);
  std::span<const float> GetChannel(int i) const;
  // Takes the other's format and samples; false when the format is refused.
  bool CopyFrom(const CWavePacket2& other);

  // Removes the first n samples of every channel that holds at least n.
  // False when flagged empty, without channels or samples in channel 0, or
  // when n <= 0 or n > length.
  bool DropFront(int n);
  // Inserts other's samples [start, start + count) at `at`, taking other's
  // channel count. True at once when other has no samples; false when
  // count <= 0, the range is not in other, `at` is outside 0..length, or the
  // result would exceed the limits.
  bool Insert(const CWavePacket2& other, int start, int count, int at);
  // convert = false only resizes the channel list (added channels zero).
  // Otherwise 2 to 1 averages (with `average`) or keeps the first channel,
  // more repeats the channels in turn, fewer keeps the first ones.
  bool ConvertChannelCount(int n, bool convert, bool average);

  // PCM (or, with isFloat, 32-bit IEEE floats) to one float array per
  // channel: 8-bit (u - 128) / 128, 16-bit x / 2^15, 24-bit x / 2^23, 32-bit
  // x / 2^31. The raw packet is not changed. False for another sample width,
  // a block align that is not channels × width, or no samples.
  bool FromRaw(const CRawWavePacket2& raw, bool isFloat);
  // Float to PCM in `channels` channels of `blockAlign` bytes per frame:
  // 8- and 16-bit rounded to nearest (halfway to even) and saturated, 24-bit
  // truncated toward zero and saturated, 32-bit written as IEEE floats.
  bool ToRaw(CRawWavePacket2& raw, int channels, int blockAlign, bool average) const;

 private:
  std::vector<CHighSpeedArray<float>> channels_;
  bool empty_ = true;
};

}  // namespace Wave
