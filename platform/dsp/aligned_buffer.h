#pragma once
// 64-byte-aligned memory for sample vectors, so that vector loops start on a
// cache line and never straddle one with their first load.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Platform::Dsp {

constexpr std::size_t kAlignment = 64;

// A block of at least `bytes` bytes aligned to kAlignment; nullptr when `bytes`
// is 0 or the memory is not available. Never throws. Free with FreeAligned.
void* AllocateAligned(std::size_t bytes) noexcept;
void FreeAligned(void* block) noexcept;

// An owned, aligned array of trivially copyable values. Allocate gives
// uninitialised storage, like the platform allocator it replaces; callers that
// need zeros ask for them.
template <class T>
class AlignedBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "sample types only");

 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(std::size_t count) { Allocate(count); }
  ~AlignedBuffer() { FreeAligned(data_); }
  AlignedBuffer(AlignedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    if (this != &other) {
      FreeAligned(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  // Replaces the contents with `count` uninitialised values. False (and an
  // empty buffer) when the memory is not available or the size overflows.
  bool Allocate(std::size_t count) noexcept {
    FreeAligned(data_);
    data_ = nullptr;
    size_ = 0;
    if (count == 0) return true;
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return false;
    data_ = static_cast<T*>(AllocateAligned(count * sizeof(T)));
    if (data_ == nullptr) return false;
    size_ = count;
    return true;
  }
  // Grows to at least `count` values; the contents are not kept. Keeps the
  // block when it is already large enough.
  bool Reserve(std::size_t count) noexcept { return count <= size_ || Allocate(count); }
  void Release() noexcept { Allocate(0); }
  void Fill(T value) noexcept {
    for (std::size_t i = 0; i < size_; ++i) data_[i] = value;
  }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace Platform::Dsp
