/*
 * Implements both packet shapes and the free functions that move samples between them.
 * CRawWavePacket keeps interleaved bytes whose size is kept at frames × block align, and turns
 * supported widths into 16-bit values. CWavePacket keeps one float vector per channel and
 * recomputes its length from the shortest channel on every call, so its resizing methods keep all
 * channels equal. Conversions run through the Pcm planar helpers and the Dsp vector routines, with
 * scratch buffers taken from CTempObjector. GetSourceFrameCount tells a caller how many source
 * frames to hand Resample for a wanted output length.
 */
#include "audio/wave_packet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "audio/pcm_planar.h"
#include "foundation/restorer.h"
#include "foundation/temp_objector.h"
#include "platform/dsp/convert.h"
#include "platform/dsp/vector_ops.h"

namespace Wave {

// The PCM bytes are little-endian and are moved into typed buffers as they are.
static_assert(std::endian::native == std::endian::little);

namespace {

namespace Dsp = Platform::Dsp;

}  // namespace

// ---- CRawWavePacket ----

bool CRawWavePacket::SetFormat(int frames, int channels, int blockAlign) {
  // The casts to unsigned turn negative values into huge ones, so one comparison rejects both
  // negative and too-large values.
  if (static_cast<unsigned>(blockAlign) > static_cast<unsigned>(kMaxPacketBlockAlign) ||
      static_cast<unsigned>(channels) > static_cast<unsigned>(kMaxPacketChannels) || frames < 0) {
    return false;
  }
  // The old block align and channel count are recorded so that RestoreAll can put them back when
  // the frame count is refused.
  WideUse::CRestorerSet restorers;
  restorers.Add(blockAlign_);
  restorers.Add(channels_);
  blockAlign_ = blockAlign;
  channels_ = channels;
  // The new block align must be set first, because SetFrameCount sizes the bytes with it: 100
  // frames at block align 4 give 400 bytes.
  if (!SetFrameCount(static_cast<unsigned>(frames))) {
    restorers.RestoreAll();
    return false;
  }
  return true;
}

bool CRawWavePacket::SetFrameCount(unsigned frames) {
  // When refused, data_ keeps its old size.
  if (frames > static_cast<unsigned>(kMaxPacketFrames)) return false;
  data_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(blockAlign_));
  return true;
}

void CRawWavePacket::Truncate(std::size_t byteCount) {
  if (byteCount < data_.size()) data_.resize(byteCount);
}

int CRawWavePacket::GetFrameCount() const {
  // Integer division drops a trailing partial frame: 10 bytes at block align 4 count as 2 frames.
  return blockAlign_ == 0 ? 0 : static_cast<int>(data_.size() / static_cast<std::size_t>(blockAlign_));
}

// Integer division, so block align 7 with 2 channels still gives 3; GetPackedWidth catches that
// case.
int CRawWavePacket::GetBytesPerSample() const { return channels_ == 0 ? 0 : blockAlign_ / channels_; }

int CRawWavePacket::GetPackedWidth() const {
  const int width = GetBytesPerSample();
  // Rejects gaps and unsupported widths: block align 7 with 2 channels gives width 3, but 3 × 2 is
  // not 7, so 0.
  if (width < 1 || width > 3 || width * channels_ != blockAlign_) return 0;
  return width;
}

const std::int16_t* CRawWavePacket::GetInt16Samples(std::vector<std::int16_t>& out) const {
  const int width = GetPackedWidth();
  if (width == 0) return nullptr;
  // Bytes of a trailing partial frame are not converted.
  const std::size_t count = static_cast<std::size_t>(GetFrameCount()) * static_cast<std::size_t>(channels_);
  out.resize(count);
  const std::uint8_t* src = data_.data();
  std::int16_t* dst = out.data();
  switch (width) {
    case 1:
      for (std::size_t i = 0; i < count; ++i) {
        // XOR 0x80 turns the unsigned byte into a signed one, then × 256 scales it: byte 0xFF
        // becomes 127 × 256 = 32512, byte 0x00 becomes -32768.
        dst[i] = static_cast<std::int16_t>(static_cast<std::int8_t>(src[i] ^ 0x80) * 256);
      }
      break;
    case 2:
      // Little-endian 16-bit bytes already are int16 values on this platform (see the
      // static_assert); an empty packet skips the copy.
      if (count != 0) std::memcpy(dst, src, count * 2);
      break;
    default:
      for (std::size_t i = 0; i < count; ++i) {
        // Keeps the middle and high bytes of each 3-byte sample and drops the low one: bytes 12 34
        // 56 (hex) give 0x5634.
        dst[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(src[3 * i + 1] | src[3 * i + 2] << 8));
      }
      break;
  }
  return dst;
}

void CRawWavePacket::GetBlockPeaks(CInt16Channels& out, int blockFrames) const {
  const int frames = GetFrameCount();
  out.resize(static_cast<std::size_t>(channels_));
  // Guards the division below against zero or negative block sizes.
  if (blockFrames < 1) {
    for (auto& channel : out) channel.clear();
    return;
  }
  // Ceiling division: 1000 frames in blocks of 512 give 1 + 1 = 2 blocks.
  const int blocks = frames / blockFrames + (frames % blockFrames != 0 ? 1 : 0);
  // Zero-filled first, so an empty or unsupported packet still yields blocks × 2 zeros per
  // channel.
  for (auto& channel : out) channel.assign(static_cast<std::size_t>(blocks) * 2, 0);

  if (frames == 0 || GetPackedWidth() == 0) return;
  // 16-bit samples are scanned where they lie; other widths go through the
  // 16-bit view first. Channels are split first, so that each scan runs over
  // contiguous memory.
  WideUse::CTempObjector<std::vector<std::int16_t>> samples;
  const std::int16_t* values = GetBytesPerSample() == 2 ? reinterpret_cast<const std::int16_t*>(data_.data())
                                                         : GetInt16Samples(*samples);
  WideUse::CTempObjector<std::vector<std::int16_t>> split;
  if (channels_ > 1) {
    // Planar layout: channel c occupies values [c × frames, (c + 1) × frames) of split.
    split->resize(static_cast<std::size_t>(frames) * channels_);
    std::int16_t* pointers[kMaxPacketChannels];
    for (int c = 0; c < channels_; ++c) pointers[c] = split->data() + static_cast<std::size_t>(c) * frames;
    Dsp::Deinterleave(values, channels_, frames, pointers);
    values = split->data();
  }
  for (int c = 0; c < channels_; ++c) {
    // Each out[c] was sized to blocks × 2 above.
    Pcm::BlockPeaks(values + static_cast<std::size_t>(c) * frames, frames, blockFrames, out[c].data());
  }
}

// ---- CWavePacket ----

bool CWavePacket::SetFormat(unsigned frames, unsigned channels) {
  if (frames > static_cast<unsigned>(kMaxPacketFrames) || channels > static_cast<unsigned>(kMaxPacketChannels)) {
    return false;
  }
  channels_.resize(channels);
  for (auto& channel : channels_) channel.resize(frames);
  return true;
}

void CWavePacket::SetChannelCount(unsigned n) {
  // The length is taken before resizing, so added channels, and any shorter ones, get the packet's
  // old length.
  const int length = GetLength();
  if (length > kMaxPacketFrames || n > static_cast<unsigned>(kMaxPacketChannels)) return;
  channels_.resize(n);
  for (auto& channel : channels_) channel.resize(static_cast<std::size_t>(length));
}

void CWavePacket::SetLength(unsigned n) {
  if (n > static_cast<unsigned>(kMaxPacketFrames) || channels_.size() > static_cast<std::size_t>(kMaxPacketChannels)) {
    return;
  }
  for (auto& channel : channels_) channel.resize(n);
}

int CWavePacket::GetLength() const {
  if (channels_.empty()) return 0;
  std::size_t length = channels_[0].size();
  // The minimum over all channels; a longer channel's extra samples are ignored by every
  // operation.
  for (const auto& channel : channels_) length = std::min(length, channel.size());
  return static_cast<int>(length);
}

float* CWavePacket::GetChannel(int i) {
  // An existing channel also yields nullptr when the packet is empty.
  if (i < 0 || i >= GetChannelCount() || GetLength() == 0) return nullptr;
  return channels_[static_cast<std::size_t>(i)].data();
}

const float* CWavePacket::GetChannel(int i) const { return const_cast<CWavePacket*>(this)->GetChannel(i); }

bool CWavePacket::CopyChannel(int i, std::vector<float>& out) const {
  const float* channel = GetChannel(i);
  if (channel == nullptr) return false;
  out.assign(channel, channel + GetLength());
  return true;
}

void CWavePacket::ZeroSamples() {
  const int length = GetLength();
  for (auto& channel : channels_) Dsp::Zero(channel.data(), length);
}

bool CWavePacket::ConvertChannelCount(int n) {
  if (n < 0 || n > kMaxPacketChannels) return false;
  const int length = GetLength();
  const int c = GetChannelCount();
  // Without samples there is nothing to mix or repeat; new channels stay empty.
  if (length == 0) {
    channels_.resize(static_cast<std::size_t>(n));
    return true;
  }
  if (c < 1) return false;
  if (n == c) return true;
  // Right is added into left, then halved: left 0.4 and right 0.2 give 0.3, and the right channel
  // is dropped.
  if (c == 2 && n == 1) {
    float* left = channels_[0].data();
    Dsp::AddInPlace(channels_[1].data(), left, length);
    Dsp::Scale(0.5f, left, length);
    channels_.resize(1);
    return true;
  }
  if (n < c) {
    channels_.resize(static_cast<std::size_t>(n));
    return true;
  }
  SetChannelCount(static_cast<unsigned>(n));
  // Repeats the existing channels in turn: 2 channels grown to 5 fill channels 2, 3 and 4 from 0,
  // 1 and 0.
  for (int i = c; i < n; ++i) Dsp::Copy(channels_[i % c].data(), channels_[i].data(), length);
  return true;
}

bool CWavePacket::Append(const CWavePacket& other) {
  const int added = other.GetLength();
  if (added == 0) return true;
  // Appending to itself goes through a copy, because SetLength below would also resize the
  // channels being read.
  if (&other == this) {
    CWavePacket copy(other);
    return Append(copy);
  }
  const int length = GetLength();
  // Written as a subtraction so that length + added cannot overflow int.
  if (length > kMaxPacketFrames - added) return false;
  // This packet takes other's channel count first, so appending stereo to mono makes the packet
  // stereo with its mono channel repeated.
  if (!ConvertChannelCount(other.GetChannelCount())) return false;
  SetLength(static_cast<unsigned>(length + added));
  for (int j = 0; j < other.GetChannelCount(); ++j) {
    const float* from = other.GetChannel(j);
    float* to = GetChannel(j);
    if (from == nullptr || to == nullptr) return false;
    Dsp::Copy(from, to + length, added);
  }
  return true;
}

bool CWavePacket::DropFront(int n) {
  if (n < 0 || n > GetLength()) return false;
  for (auto& channel : channels_) channel.erase(channel.begin(), channel.begin() + n);
  return true;
}

// ---- conversions ----

void ConvertToWavePacket(const CRawWavePacket& raw, CWavePacket& out) {
  const int frames = raw.GetFrameCount();
  const int channels = raw.GetChannels();
  const int width = raw.GetBytesPerSample();
  // An out-of-range format leaves out's format as it was; the checks below then zero its samples.
  if (frames >= 0 && frames <= kMaxPacketFrames && channels <= kMaxPacketChannels) {
    out.SetFormat(static_cast<unsigned>(frames), static_cast<unsigned>(channels));
  }
  const int length = out.GetLength();
  if (length * out.GetChannelCount() == 0) return;
  // A block align that is not channels × width is not sample data we know.
  if (width * channels != raw.GetBlockAlign() || channels != out.GetChannelCount() || length != frames) {
    out.ZeroSamples();
    return;
  }
  float* planar[kMaxPacketChannels];
  for (int c = 0; c < channels; ++c) planar[c] = out.GetChannel(c);
  // Widths above 3 bytes, or a failed conversion, leave out zeroed.
  if (width > 3 || !Pcm::ToPlanar(raw.GetData(), channels, frames, width, false, planar)) out.ZeroSamples();
}

bool ConvertToRawWavePacket(const CWavePacket& in, CRawWavePacket& raw, int channels, int blockAlign) {
  if (channels > kMaxPacketChannels || blockAlign < 1 || blockAlign > kMaxPacketBlockAlign) return false;
  const int frames = in.GetLength();
  // SetFormat has already resized raw when an empty packet is refused here.
  if (!raw.SetFormat(frames, channels, blockAlign) || frames == 0) return false;
  const int width = raw.GetBytesPerSample();
  if (width < 1 || width > 3 || width * channels != blockAlign) return false;

  // Channel conversion happens on a copy, since `in` is const and must keep its channel count.
  WideUse::CTempObjector<CWavePacket> copy;
  copy->SetFormat(static_cast<unsigned>(frames), static_cast<unsigned>(in.GetChannelCount()));
  for (int c = 0; c < in.GetChannelCount(); ++c) {
    const float* from = in.GetChannel(c);
    if (from == nullptr) break;
    Dsp::Copy(from, copy->GetChannel(c), frames);
  }
  // Checks the resulting count as well, because a conversion from an empty packet only resizes the
  // list.
  if (!copy->ConvertChannelCount(channels) || copy->GetChannelCount() != channels) return false;

  const float* planar[kMaxPacketChannels];
  for (int c = 0; c < channels; ++c) planar[c] = copy->GetChannel(c);
  return Pcm::FromPlanar(planar, channels, frames, width, raw.GetData());
}

void ConvertToInt16Channels(const CRawWavePacket& raw, CInt16Channels& out) {
  const int frames = raw.GetFrameCount();
  const int channels = raw.GetChannels();
  // Out-of-range formats leave out untouched.
  if (frames > kMaxPacketFrames || channels > kMaxPacketChannels) return;
  out.resize(static_cast<std::size_t>(channels));
  for (auto& channel : out) channel.resize(static_cast<std::size_t>(frames));
  WideUse::CTempObjector<std::vector<std::int16_t>> values;
  // An unsupported width still gives every channel the raw frame count, all zero.
  if (raw.GetInt16Samples(*values) == nullptr) {
    for (auto& channel : out) std::fill(channel.begin(), channel.end(), std::int16_t{0});
    return;
  }
  if (frames == 0) return;
  std::int16_t* pointers[kMaxPacketChannels];
  for (int c = 0; c < channels; ++c) pointers[c] = out[c].data();
  Dsp::Deinterleave(values->data(), channels, frames, pointers);
}

int GetInt16ChannelLength(const CInt16Channels& channels) {
  if (channels.empty()) return 0;
  std::size_t length = channels[0].size();
  for (const auto& channel : channels) length = std::min(length, channel.size());
  return static_cast<int>(length);
}

// ---- resampling ----

int Resample(CWavePacket& packet, float rate, float& position, int frames) {
  // Rate 0 zeroes the samples but keeps the length, and reports 0 frames produced.
  if (rate == 0.0f) {
    packet.ZeroSamples();
    return 0;
  }
  const int length = packet.GetLength();
  // A negative rate reverses every channel in place, then resamples forward at the absolute rate.
  if (rate < 0.0f) {
    for (int c = 0; c < packet.GetChannelCount(); ++c) {
      if (float* channel = packet.GetChannel(c)) Dsp::Reverse(channel, length);
    }
    rate = -rate;
  }
  // Interpolation needs two source samples, so blocks of 0 or 1 produce nothing.
  if (length <= 1) {
    packet.ZeroSamples();
    return 0;
  }
  // Negative frames leave the packet as it is; zero frames empty it.
  if (frames <= 0) {
    if (frames == 0) packet.SetLength(0);
    return 0;
  }
  // More output than a packet holds is cut, not written past the channels.
  frames = std::min(frames, kMaxPacketFrames);

  // The source is copied because packet is resized and overwritten below.
  WideUse::CTempObjector<CWavePacket> source;
  *source = packet;
  packet.SetLength(static_cast<unsigned>(frames));

  const float last = static_cast<float>(length - 1);
  int n = 0;
  while (n < frames && static_cast<float>(n) * rate + position < last) ++n;
  for (int c = 0; c < packet.GetChannelCount(); ++c) {
    const float* from = source->GetChannel(c);
    float* to = packet.GetChannel(c);
    for (int k = 0; k < n; ++k) {
      // An index before the block has no source; the first sample stands in.
      const float t = std::max(static_cast<float>(k) * rate + position, 0.0f);
      const int i = static_cast<int>(t);
      const float f = t - static_cast<float>(i);
      // Weighted between neighbours: t = 1.75 gives from[2] × 0.75 + from[1] × 0.25.
      to[k] = from[i + 1] * f + from[i] * (1.0f - f);
    }
  }
  packet.SetLength(static_cast<unsigned>(n));
  // Continuing the example, 3 × 1.5 + 0.25 − 5 = −0.25: the next output lies before the next
  // block's first frame, which the clamp above then uses.
  position = static_cast<float>(n) * rate + position - static_cast<float>(length);
  return packet.GetLength();
}

int GetSourceFrameCount(int frames, float rate, float position) {
  // !(rate > 0) also rejects NaN.
  if (frames <= 0 || !(rate > 0.0f) || rate > 1e9f) return 0;
  const double wanted = frames;
  // g maps a source frame count to an output count for this position and rate; the search below
  // moves count until g meets the wanted frames.
  auto g = [&](double count) {
    const float numerator =
        position == 0.0f ? static_cast<float>(count) - 1.0f : static_cast<float>(count) + position - 2.0f;
    return std::trunc(static_cast<double>(numerator / rate));
  };
  // Starts at frames × rate: 100 frames at rate 2 from position 0 start at 200, where g gives
  // trunc(199 / 2) = 99, so count steps to 201, where g gives 100.
  double count = std::trunc(static_cast<double>(static_cast<float>(frames) * rate));
  // The limit keeps the final conversion to int in range.
  const double limit = 2147483647.0;
  count = std::min(count, limit);
  const double first = g(count);
  if (first < wanted) {
    while (count < limit && g(count) < wanted) count += 1;
  } else if (first > wanted) {
    while (count > 0 && g(count) > wanted) count -= 1;
  }
  return static_cast<int>(count);
}

void InvertSignBits(std::uint8_t* bytes, int count) {
  if (count < 1) return;
  Dsp::FlipSignBits(bytes, count);
}

}  // namespace Wave
