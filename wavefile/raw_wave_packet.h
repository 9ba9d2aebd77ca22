#pragma once
// A block of interleaved PCM bytes in a 64-byte-aligned buffer, sized by
// frames, channels and bytes per frame. The format converter and the RF64
// data object read frames into it; packets are reused through pools, so the
// buffer only grows.

#include <cstdint>

namespace Wave {

class CRawWavePacket2 {
 public:
  static constexpr std::uint32_t kMaxFrames = 0x100000;
  static constexpr std::uint32_t kMaxChannels = 64;
  static constexpr std::uint32_t kMaxBytesPerFrame = 192;
  static constexpr std::size_t kAlignment = 64;

  CRawWavePacket2() = default;
  ~CRawWavePacket2();
  CRawWavePacket2(const CRawWavePacket2&) = delete;
  CRawWavePacket2& operator=(const CRawWavePacket2&) = delete;
  CRawWavePacket2(CRawWavePacket2&& other) noexcept;
  CRawWavePacket2& operator=(CRawWavePacket2&& other) noexcept;

  // Holds frames × bytesPerFrame bytes. Refuses (false, packet unchanged)
  // more than kMaxFrames frames, kMaxChannels channels or kMaxBytesPerFrame
  // bytes per frame, negative values, and fewer bytes per frame than
  // channels. Bytes kept from before stay; newly exposed bytes are zero. On
  // allocation failure the packet is left empty and the answer is false.
  bool SetFormat(std::int32_t frames, std::int32_t channels, std::int32_t bytesPerFrame);
  // Sets the bytes in use, growing the buffer to exactly n bytes when needed;
  // newly exposed bytes are zero. Same failure rule as SetFormat.
  bool SetByteCount(std::uint32_t count);
  // Whole frames held; an incomplete last frame does not count.
  std::int32_t GetFrameCount() const;
  // Releases the buffer; the format is kept.
  void Free();

  std::uint8_t* GetData() { return data_; }
  const std::uint8_t* GetData() const { return data_; }
  std::uint32_t GetSize() const { return size_; }
  std::uint32_t GetCapacity() const { return capacity_; }
  std::int32_t GetBytesPerFrame() const { return bytesPerFrame_; }
  std::int32_t GetChannels() const { return channels_; }
  void SetBytesPerFrame(std::int32_t bytesPerFrame) { bytesPerFrame_ = bytesPerFrame; }
  void SetChannels(std::int32_t channels) { channels_ = channels; }

 private:
  bool Grow(std::uint32_t count);

  std::uint32_t capacity_ = 0;
  std::uint32_t size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::int32_t bytesPerFrame_ = 0;
  std::int32_t channels_ = 0;
};

}  // namespace Wave
