/*
 * Implements the planar float packet. SetFormat is where channels are resized and the empty flag
 * is set, and CopyFrom, Insert, ConvertChannelCount and FromRaw reshape through it before they
 * write samples. GetLength reads channel 0, so the operations check against it and treat a
 * flagged-empty packet as having no samples. ToRaw converts a temporary copy, so the source packet
 * is not changed.
 */
#include "audio/wave_packet2.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/pcm_planar.h"
#include "foundation/temp_objector.h"
#include "platform/dsp/vector_ops.h"
#include "wavefile/raw_wave_packet.h"

namespace Wave {

namespace {

namespace Dsp = Platform::Dsp;

}  // namespace

bool CWavePacket2::SetFormat(unsigned frames, unsigned channels) {
  if (frames == static_cast<unsigned>(GetLength()) && channels == channels_.size()) return true;
  if (frames > static_cast<unsigned>(kMaxFrames) || channels > static_cast<unsigned>(kMaxChannels)) return false;
  // Read before resizing, because empty_ is only recomputed at the end.
  const bool wasEmpty = empty_;
  channels_.resize(channels);
  for (auto& channel : channels_) {
    // Samples of a packet flagged empty are gone; none may reappear.
    if (wasEmpty) channel.SetSize(0);
    if (!channel.SetSize(frames)) return false;
  }
  empty_ = frames < 1;
  return true;
}

int CWavePacket2::GetLength() const {
  if (empty_ || channels_.empty()) return 0;
  return static_cast<int>(channels_[0].GetSize());
}

std::span<float> CWavePacket2::GetChannel(int i) {
  if (empty_ || i < 0 || i >= GetChannelCount()) return {};
  return channels_[static_cast<std::size_t>(i)].GetSpan();
}

std::span<const float> CWavePacket2::GetChannel(int i) const {
  // Reuses the non-const overload, which writes nothing, so casting away const only shares its
  // bounds checks.
  return const_cast<CWavePacket2*>(this)->GetChannel(i);
}

bool CWavePacket2::CopyFrom(const CWavePacket2& other) {
  const int length = other.GetLength();
  if (!SetFormat(static_cast<unsigned>(length), static_cast<unsigned>(other.GetChannelCount()))) return false;
  for (int c = 0; c < GetChannelCount(); ++c) {
    const std::span<const float> from = other.GetChannel(c);
    // Copies at most the source channel's own size, so a channel shorter than the source's channel
    // 0 is never read past its end.
    Dsp::Copy(from.data(), GetChannel(c).data(), std::min(length, static_cast<int>(from.size())));
  }
  return true;
}

bool CWavePacket2::DropFront(int n) {
  if (empty_ || channels_.empty() || channels_[0].GetSize() == 0) return false;
  if (n <= 0 || n > GetLength()) return false;
  for (auto& channel : channels_) {
    const int size = static_cast<int>(channel.GetSize());
    // Channels shorter than n are left untouched, so the channel sizes can differ afterwards.
    if (size < n) continue;
    // Source and destination overlap, hence Move. For example, size 10 and n 3 shift samples 3..9
    // down to 0..6, and the size becomes 7.
    Dsp::Move(channel.GetData() + n, channel.GetData(), size - n);
    channel.SetSize(static_cast<std::uint32_t>(size - n));
  }
  return true;
}

bool CWavePacket2::Insert(const CWavePacket2& other, int start, int count, int at) {
  if (other.empty_ || other.channels_.empty() || other.channels_[0].GetSize() == 0) return true;
  // Compared in 64 bits so that start + count cannot overflow int.
  if (count <= 0 || start < 0 || static_cast<std::int64_t>(other.GetLength()) < std::int64_t{start} + count) {
    return false;
  }
  // Inserting from itself goes through a copy, because growing and shifting this packet would
  // overwrite the range still to be read.
  if (&other == this) {
    CWavePacket2 copy(other);
    return Insert(copy, start, count, at);
  }
  const int channels = other.GetChannelCount();
  for (int c = 0; c < channels; ++c) {
    // Every source channel must hold the range, not only channel 0.
    if (static_cast<std::int64_t>(other.channels_[c].GetSize()) < std::int64_t{start} + count) return false;
  }
  const int length = GetLength();
  if (length > 0) {
    // Written as a subtraction so that length + count cannot overflow before the limit is checked.
    if (at < 0 || at > length || count > kMaxFrames - length) return false;
    if (!SetFormat(static_cast<unsigned>(length + count), static_cast<unsigned>(channels))) return false;
    for (int c = 0; c < channels; ++c) {
      float* data = channels_[c].GetData();
      // Moves the tail first, then fills the gap. For example, length 5, at 2 and count 3 move
      // samples 2..4 to 5..7, then copy other's range into 2..4.
      Dsp::Move(data + at, data + at + count, length - at);
      Dsp::Copy(other.channels_[c].GetData() + start, data + at, count);
    }
    return true;
  }
  // An empty receiver simply takes the range; `at` is not used here.
  if (!SetFormat(static_cast<unsigned>(count), static_cast<unsigned>(channels))) return false;
  for (int c = 0; c < channels; ++c) {
    Dsp::Copy(other.channels_[c].GetData() + start, channels_[c].GetData(), count);
  }
  return true;
}

bool CWavePacket2::ConvertChannelCount(int n, bool convert, bool average) {
  const int length = GetLength();
  if (!convert) return n >= 0 && SetFormat(static_cast<unsigned>(length), static_cast<unsigned>(n));
  if (n < 0 || n > kMaxChannels) return false;
  // With no samples, only the channel list changes and the empty flag keeps its value.
  if (empty_ || channels_.empty() || channels_[0].GetSize() == 0) {
    channels_.resize(static_cast<std::size_t>(n));
    return true;
  }
  const int c = GetChannelCount();
  if (n == c) return true;
  // Stereo to mono: with average, left becomes (left + right) × 0.5; without it, right is dropped.
  if (c == 2 && n == 1) {
    if (channels_[1].GetSize() < static_cast<std::uint32_t>(length)) return false;
    if (average) {
      float* left = channels_[0].GetData();
      Dsp::AddInPlace(channels_[1].GetData(), left, length);
      Dsp::Scale(0.5f, left, length);
    }
    channels_.resize(1);
    return true;
  }
  if (!SetFormat(static_cast<unsigned>(length), static_cast<unsigned>(n))) return false;
  // New channels repeat the old ones in turn, so 2 to 5 channels copies channels 0, 1 and 0 into
  // 2, 3 and 4. SetFormat has already cut any surplus channels.
  for (int i = c; i < n; ++i) Dsp::Copy(channels_[i % c].GetData(), channels_[i].GetData(), length);
  return true;
}

bool CWavePacket2::FromRaw(const CRawWavePacket2& raw, bool isFloat) {
  const int channels = raw.GetChannels();
  const int blockAlign = raw.GetBytesPerFrame();
  const int width = channels > 0 ? blockAlign / channels : 0;
  // Bytes after the last whole frame are ignored. For example, blockAlign 6 over 1000 bytes gives
  // 166 frames of width 3 for 2 channels.
  const int frames = blockAlign < 1 ? 0 : static_cast<int>(raw.GetSize() / static_cast<std::uint32_t>(blockAlign));
  if (channels < 0 || frames < 0 || !SetFormat(static_cast<unsigned>(frames), static_cast<unsigned>(channels))) {
    return false;
  }
  // Having no frames or no channels leaves nothing to convert.
  if (channels * GetLength() <= 0) return false;
  if (width < 1 || width > 4 || width * channels != blockAlign) return false;

  // SetFormat has capped the channel count at kMaxChannels, so the array is large enough.
  float* planar[kMaxChannels];
  for (int c = 0; c < channels; ++c) planar[c] = channels_[c].GetData();
  return Pcm::ToPlanar(raw.GetData(), channels, frames, width, isFloat, planar);
}

bool CWavePacket2::ToRaw(CRawWavePacket2& raw, int channels, int blockAlign, bool average) const {
  const int length = GetLength();
  if (channels < 1 || channels > kMaxChannels || blockAlign < 1 || blockAlign > 192 || length == 0) return false;
  if (!raw.SetFormat(length, channels, blockAlign)) return false;
  // The width comes from the format raw accepted and is then checked against the requested block
  // align.
  const int width = raw.GetBytesPerFrame() / raw.GetChannels();
  if (width < 1 || width > 4 || width * channels != blockAlign) return false;

  // The channel conversion runs on a temporary copy, so this const packet keeps its channels.
  WideUse::CTempObjector<CWavePacket2> copy;
  if (!copy->CopyFrom(*this) || !copy->ConvertChannelCount(channels, true, average)) return false;
  // The conversion must yield exactly the requested shape before any pointers are taken.
  if (copy->GetChannelCount() != channels || copy->GetLength() != length) return false;
  const float* planar[kMaxChannels];
  for (int c = 0; c < channels; ++c) planar[c] = copy->channels_[c].GetData();
  return Pcm::FromPlanar(planar, channels, length, width, raw.GetData());
}

}  // namespace Wave
