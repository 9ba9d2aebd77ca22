/*
 * Resets the whole ring of position records, or changes only their file frames and keeps their
 * output counts.
 */
#include "audio/play_position.h"

namespace Wave {

void CPlayPositionRecords::Reset(std::int64_t fileFrame) { records_.fill({fileFrame, 0}); }

void CPlayPositionRecords::SetFileFrame(std::int64_t fileFrame) {
  for (CPlayPositionRecord& r : records_) r.fileFrame = fileFrame;
}

}  // namespace Wave
