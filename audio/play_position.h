#pragma once
// The player's position records: each buffer it queues leaves one, the file
// frame at which its source data began and the output frames queued before
// it, so that the device's frame counter can be mapped back to the frame
// being heard (CWavePlayer::MapDevicePosition). Records are kept in a ring of
// 16 in queueing order; the output counts never decrease along it.

#include <array>
#include <cstdint>

namespace Wave {

struct CPlayPositionRecord {
  std::int64_t fileFrame = 0;
  std::uint64_t deviceFrames = 0;  // output frames queued before this buffer
};

class CPlayPositionRecords {
 public:
  static constexpr int kCount = 16;

  // Every record becomes {fileFrame, 0}: the state at the start of a feed.
  void Reset(std::int64_t fileFrame);
  // Every record's file frame becomes `fileFrame` (a seek while stopped).
  void SetFileFrame(std::int64_t fileFrame);
  CPlayPositionRecord& operator[](int index) { return records_[static_cast<std::size_t>(index & (kCount - 1))]; }
  const CPlayPositionRecord& operator[](int index) const {
    return records_[static_cast<std::size_t>(index & (kCount - 1))];
  }

 private:
  std::array<CPlayPositionRecord, kCount> records_{};
};

}  // namespace Wave
