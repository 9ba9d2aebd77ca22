/*
 * Owns one 64-byte-aligned byte buffer per packet. SetFormat checks the limits and turns frames ×
 * bytes per frame into a byte count. SetByteCount grows the buffer only when that count passes the
 * capacity, and it zeroes the newly exposed tail. Grow moves the bytes in use into a fresh
 * allocation. Moves hand the buffer over and leave the source with none, so exactly one packet
 * frees it.
 */
#include "wavefile/raw_wave_packet.h"

#include <cstring>
#include <new>
#include <utility>

namespace Wave {

namespace {

// Null for zero bytes, and null instead of an exception when allocation fails (the nothrow form),
// so callers test the pointer instead of catching.
std::uint8_t* AllocateAligned(std::uint32_t count) {
  if (count == 0) return nullptr;
  return static_cast<std::uint8_t*>(
      ::operator new(count, std::align_val_t(CRawWavePacket2::kAlignment), std::nothrow));
}

// Freed with the same alignment it was allocated with; null is skipped.
void FreeAligned(std::uint8_t* data) {
  if (data) ::operator delete(data, std::align_val_t(CRawWavePacket2::kAlignment));
}

}  // namespace

CRawWavePacket2::~CRawWavePacket2() { FreeAligned(data_); }

// The format fields are copied, not cleared: a moved-from packet keeps its channels and bytes per
// frame but holds no bytes.
CRawWavePacket2::CRawWavePacket2(CRawWavePacket2&& other) noexcept
    : capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      bytesPerFrame_(other.bytesPerFrame_),
      channels_(other.channels_) {}

CRawWavePacket2& CRawWavePacket2::operator=(CRawWavePacket2&& other) noexcept {
  if (this != &other) {
    FreeAligned(data_);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    bytesPerFrame_ = other.bytesPerFrame_;
    channels_ = other.channels_;
  }
  return *this;
}

// Makes the buffer exactly `count` bytes, keeping the bytes in use.
bool CRawWavePacket2::Grow(std::uint32_t count) {
  std::uint8_t* fresh = AllocateAligned(count);
  // A count of 0 yields null without being a failure, so only a real allocation failure empties
  // the packet.
  if (!fresh && count != 0) {
    Free();
    return false;
  }
  // Only the size_ bytes in use are copied; bytes past them need not survive, since SetByteCount
  // zeroes whatever it exposes.
  if (size_ > 0) std::memcpy(fresh, data_, size_);
  FreeAligned(data_);
  data_ = fresh;
  capacity_ = count;
  return true;
}

bool CRawWavePacket2::SetByteCount(std::uint32_t count) {
  if (count > capacity_ && !Grow(count)) return false;
  // Example: size 6, count 10 → bytes 6..9 become zero. Shrinking keeps the capacity and only
  // lowers size_, so a pooled packet never gives memory back here.
  if (count > size_) std::memset(data_ + size_, 0, count - size_);
  size_ = count;
  return true;
}

bool CRawWavePacket2::SetFormat(std::int32_t frames, std::int32_t channels, std::int32_t bytesPerFrame) {
  // An unchanged format answers true without touching the buffer.
  if (channels == channels_ && bytesPerFrame == bytesPerFrame_ && frames == GetFrameCount()) return true;
  // The casts turn negative values into numbers above every limit, so they are refused here too.
  // The largest accepted product, 0x100000 × 192, still fits in 32 bits.
  if (static_cast<std::uint32_t>(bytesPerFrame) > kMaxBytesPerFrame ||
      static_cast<std::uint32_t>(channels) > kMaxChannels ||
      static_cast<std::uint32_t>(frames) > kMaxFrames || bytesPerFrame < channels) {
    return false;
  }
  // The buffer is sized before the format fields change, so a failure leaves channels and bytes
  // per frame as they were.
  if (!SetByteCount(static_cast<std::uint32_t>(frames) * static_cast<std::uint32_t>(bytesPerFrame))) {
    return false;
  }
  channels_ = channels;
  bytesPerFrame_ = bytesPerFrame;
  return true;
}

std::int32_t CRawWavePacket2::GetFrameCount() const {
  // Guards the division for a packet that has no format yet.
  if (bytesPerFrame_ < 1) return 0;
  return static_cast<std::int32_t>(size_ / static_cast<std::uint32_t>(bytesPerFrame_));
}

void CRawWavePacket2::Free() {
  FreeAligned(data_);
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

}  // namespace Wave
