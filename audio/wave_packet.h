#pragma once
// The two shapes in which samples travel through the audio engine: the
// interleaved PCM bytes of a data chunk (CRawWavePacket) and one float vector
// per channel (CWavePacket), with the conversions between them for unsigned
// 8-bit, signed 16-bit and signed 24-bit PCM, the signed 16-bit views the
// waveform drawing uses, and linear-interpolation resampling.
//
// Packets are never shared between threads. Scratch buffers come from the
// process-wide pools, so a steady stream of equal blocks allocates nothing
// after the first.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Wave {

inline constexpr int kMaxPacketFrames = 0x100000;
inline constexpr int kMaxPacketChannels = 64;
inline constexpr int kMaxPacketBlockAlign = 192;

// Per-channel signed 16-bit values: either samples, or (max, min) pairs with
// the maximum first. Its length is the element count of its shortest channel.
using CInt16Channels = std::vector<std::vector<std::int16_t>>;

// Interleaved PCM frames exactly as they lie in a data chunk: frames follow
// each other, and within a frame the channels' little-endian samples.
class CRawWavePacket {
 public:
  CRawWavePacket() = default;

  // False, nothing changed, when blockAlign > 192, channels > 64 (negative
  // values included) or frames < 0; also when SetFrameCount refuses, in which
  // case block align and channels are put back.
  bool SetFormat(int frames, int channels, int blockAlign);
  // Bytes resized to frames × block align (new bytes 0, existing kept);
  // false above 0x100000 frames.
  bool SetFrameCount(unsigned frames);
  // Drops bytes beyond `byteCount`; never grows.
  void Truncate(std::size_t byteCount);

  int GetFrameCount() const;
  int GetBlockAlign() const { return blockAlign_; }
  int GetChannels() const { return channels_; }
  // Block align / channels; 0 without channels.
  int GetBytesPerSample() const;
  std::size_t GetByteCount() const { return data_.size(); }
  std::uint8_t* GetData() { return data_.data(); }
  const std::uint8_t* GetData() const { return data_.data(); }

  // The samples as interleaved signed 16-bit values in `out` (8-bit scaled up
  // by 256, 24-bit without their low byte). Returns out's first value, or
  // nullptr (out unfilled) for other sample widths.
  const std::int16_t* GetInt16Samples(std::vector<std::int16_t>& out) const;
  // (max, min) of the 16-bit samples of each channel over blocks of
  // `blockFrames` frames (the last block may be shorter): one channel per raw
  // channel, each of ceil(frames / blockFrames) × 2 values. Channels are left
  // empty when blockFrames < 1.
  void GetBlockPeaks(CInt16Channels& out, int blockFrames) const;

 private:
  // The sample width when the packet holds samples of a supported width
  // packed without gaps (block align = channels × width); 0 otherwise.
  int GetPackedWidth() const;

  std::vector<std::uint8_t> data_;
  int blockAlign_ = 0;
  int channels_ = 0;
};

// One vector of 32-bit floats per channel. Its length is the sample count of
// the shortest channel; every operation works on the first `length` samples.
// At most 64 channels and 0x100000 samples per channel.
class CWavePacket {
 public:
  CWavePacket() = default;

  // Exactly that many channels of that many samples (new samples 0); false
  // above 0x100000 frames or 64 channels.
  bool SetFormat(unsigned frames, unsigned channels);
  // Resizes the channel list; every channel, new ones too, gets the length
  // the packet had. Nothing above 64 channels or a length above 0x100000.
  void SetChannelCount(unsigned n);
  // Every channel resized to n; nothing above 0x100000 or 64 channels.
  void SetLength(unsigned n);

  int GetLength() const;
  int GetChannelCount() const { return static_cast<int>(channels_.size()); }
  int GetSampleCount() const { return GetLength() * GetChannelCount(); }
  // Channel i's first sample; nullptr when i is not a channel or the length is 0.
  float* GetChannel(int i);
  const float* GetChannel(int i) const;
  // out gets the length's samples of channel i; false when i is not a
  // channel or the length is 0.
  bool CopyChannel(int i, std::vector<float>& out) const;
  void ZeroSamples();

  // 2 to 1 averages the channels, fewer keeps the first ones, more repeats
  // them in turn. With length 0 only the channel list is resized. False above
  // 64 channels, for a negative count, and with samples but no channels.
  bool ConvertChannelCount(int n);
  // Takes other's channel count (ConvertChannelCount), then appends other's
  // samples. False when the total would exceed 0x100000 samples.
  bool Append(const CWavePacket& other);
  // Removes the first n samples of every channel; false when n < 0 or
  // n > length.
  bool DropFront(int n);
  void Clear() { channels_.clear(); }

 private:
  std::vector<std::vector<float>> channels_;
};

// PCM to float in [-1, 1): out gets the raw packet's channels and frames
// ((u - 128) / 128, x / 32768, x / 8388608). Other widths leave out zeroed.
void ConvertToWavePacket(const CRawWavePacket& raw, CWavePacket& out);
// Float to PCM in `channels` channels of `blockAlign` bytes per frame: 8- and
// 16-bit round to nearest (halfway to even) and saturate, 24-bit truncates
// toward zero and saturates. False for more than 64 channels, a block align
// outside 1..192, an empty packet, or a width other than 1 to 3 bytes.
bool ConvertToRawWavePacket(const CWavePacket& in, CRawWavePacket& raw, int channels, int blockAlign);
// The raw samples as 16-bit values, one channel per raw channel; zeros when
// the width is not supported.
void ConvertToInt16Channels(const CRawWavePacket& raw, CInt16Channels& out);
int GetInt16ChannelLength(const CInt16Channels& channels);

// Linear interpolation at `rate` source samples per output sample (negative:
// the block is reversed first), starting at the fractional source index
// `position`, producing at most `frames` samples (never above 0x100000) and
// stopping one source sample short of the block's end. On return position is
// relative to the source frame that follows the block. Returns the length.
int Resample(CWavePacket& packet, float rate, float& position, int frames);
// Source frames to read so that Resample can produce `frames` samples.
int GetSourceFrameCount(int frames, float rate, float position);

// Every byte XOR 0x80: unsigned 8-bit samples to signed ones and back.
void InvertSignBits(std::uint8_t* bytes, int count);

}  // namespace Wave
