#pragma once
// Maps the output device's frame counter back to a frame of the file, so the
// views can follow what is audible while the player reads ahead.
//
// Each buffer the player queues leaves a record: the file frame at which its
// source data began and the output frames queued before it. Records are kept
// in a ring of 16 in queueing order; the output counts never decrease along
// it. The device position falls inside one queued buffer, between that
// buffer's record and the next one, and is interpolated there. Choosing the
// neighbours by output count (not by file frame) keeps the mapping exact in
// both directions and across rate changes.

#include <array>
#include <cstdint>
#include <optional>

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

  // The file frame heard at output frame `played`. `oldest` is the index of
  // the oldest record (the next one to be written); `next` is where the next
  // buffer would begin ({reader's frame, output frames queued so far}), the
  // upper end for a position inside the newest buffer. Between two records
  // the frame is interpolated linearly; none when no record lies at or
  // before `played`, or `played` lies beyond `next`.
  std::optional<std::int64_t> Map(std::uint64_t played, int oldest, const CPlayPositionRecord& next) const;

 private:
  std::array<CPlayPositionRecord, kCount> records_{};
};

}  // namespace Wave
