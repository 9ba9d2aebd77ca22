#pragma once
// A growable array of samples in a 64-byte-aligned block, for the converter's
// per-channel packets. Shrinking keeps the block, so a packet reused for
// blocks of similar size stops allocating; growing allocates exactly the size
// asked for.

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/dsp/aligned_buffer.h"

// Samples of one channel of a converter packet.
template <class T>
class CHighSpeedArray {
  static_assert(std::is_trivially_copyable_v<T>, "sample types only");

 public:
  CHighSpeedArray() = default;
  ~CHighSpeedArray() { Platform::Dsp::FreeAligned(data_); }
  CHighSpeedArray(CHighSpeedArray&& other) noexcept
      : capacity_(std::exchange(other.capacity_, 0)),
        size_(std::exchange(other.size_, 0)),
        data_(std::exchange(other.data_, nullptr)) {}
  CHighSpeedArray& operator=(CHighSpeedArray&& other) noexcept {
    if (this != &other) {
      Platform::Dsp::FreeAligned(data_);
      capacity_ = std::exchange(other.capacity_, 0);
      size_ = std::exchange(other.size_, 0);
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }
  CHighSpeedArray(const CHighSpeedArray&) = delete;
  CHighSpeedArray& operator=(const CHighSpeedArray&) = delete;

  // Within the capacity the values from the old size up to n are zeroed.
  // Beyond it a block of exactly n values replaces the old one, keeping the
  // old values and zeroing the rest. When that allocation fails the old block
  // is freed too, capacity and size become 0 and the answer is false.
  bool SetSize(std::uint32_t n) {
    if (n <= capacity_) {
      if (n > size_) std::memset(data_ + size_, 0, (n - size_) * sizeof(T));
      size_ = n;
      return true;
    }
    T* fresh = static_cast<T*>(Platform::Dsp::AllocateAligned(static_cast<std::size_t>(n) * sizeof(T)));
    if (fresh == nullptr) {
      Release();
      return false;
    }
    if (size_ > 0) std::memcpy(fresh, data_, size_ * sizeof(T));
    std::memset(fresh + size_, 0, (n - size_) * sizeof(T));
    Platform::Dsp::FreeAligned(data_);
    data_ = fresh;
    capacity_ = size_ = n;
    return true;
  }
  void Release() {
    Platform::Dsp::FreeAligned(data_);
    data_ = nullptr;
    capacity_ = size_ = 0;
  }

  std::uint32_t GetCapacity() const { return capacity_; }
  std::uint32_t GetSize() const { return size_; }
  T* GetData() { return data_; }
  const T* GetData() const { return data_; }
  T& operator[](std::uint32_t i) { return data_[i]; }
  const T& operator[](std::uint32_t i) const { return data_[i]; }
  std::span<T> GetSpan() { return {data_, size_}; }
  std::span<const T> GetSpan() const { return {data_, size_}; }

 private:
  std::uint32_t capacity_ = 0;
  std::uint32_t size_ = 0;
  T* data_ = nullptr;
};
