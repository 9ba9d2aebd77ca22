#pragma once
// The buffers written to one device, in play order, each with its place in
// the device's stream of frames (counted from the open or the last reset).
// Shared by the backends, which hold their own lock around it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/waveout/wave_out.h"

namespace Platform {

class CWaveOutQueue {
 public:
  explicit CWaveOutQueue(std::uint16_t blockAlign) : blockAlign_(blockAlign == 0 ? 1 : blockAlign) {}
  // Queued buffers are marked done: an owner may be waiting for them.
  ~CWaveOutQueue() { Clear(); }
  CWaveOutQueue(const CWaveOutQueue&) = delete;
  CWaveOutQueue& operator=(const CWaveOutQueue&) = delete;

  // Appends the buffer at End() after the checks of CWaveOutDevice::Write.
  int Add(CWaveOutBuffer& buffer);
  // Marks done, oldest first, every buffer whose frames all lie before
  // `position`.
  void CompleteUpTo(std::uint64_t position);
  // Marks every queued buffer done and starts the stream again at frame 0.
  void Clear();
  // Frames written since the open or the last Clear.
  std::uint64_t End() const { return end_; }
  // Buffers written and not yet done.
  std::size_t Pending() const { return entries_.size() - head_; }

  // The frames from `frame` to the end of the buffer that holds it; none
  // when `frame` is not below End() or its buffer is already done.
  struct Span {
    const std::uint8_t* data = nullptr;
    std::uint64_t frames = 0;
  };
  Span DataAt(std::uint64_t frame) const;
  // The stream frame at which the oldest pending buffer ends.
  std::optional<std::uint64_t> NextEnd() const;

 private:
  struct Entry {
    CWaveOutBuffer* buffer;
    std::uint64_t start;
    std::uint64_t end;
  };

  void Drop(std::size_t count);

  std::uint16_t blockAlign_;
  // A vector used as a queue: entries before head_ are done; the storage is
  // reused so a steady feed allocates nothing.
  std::vector<Entry> entries_;
  std::size_t head_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace Platform
