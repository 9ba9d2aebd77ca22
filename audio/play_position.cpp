#include "audio/play_position.h"

namespace Wave {

void CPlayPositionRecords::Reset(std::int64_t fileFrame) { records_.fill({fileFrame, 0}); }

void CPlayPositionRecords::SetFileFrame(std::int64_t fileFrame) {
  for (CPlayPositionRecord& r : records_) r.fileFrame = fileFrame;
}

std::optional<std::int64_t> CPlayPositionRecords::Map(std::uint64_t played, int oldest,
                                                      const CPlayPositionRecord& next) const {
  // In queueing order, with `next` after the newest record.
  auto at = [&](int k) -> const CPlayPositionRecord& { return k == kCount ? next : (*this)[oldest + k]; };
  // lo: the last record at or before `played`; records with equal counts
  // (buffers that produced nothing) resolve to the latest of them.
  int lo = -1;
  for (int k = 0; k <= kCount; ++k) {
    if (at(k).deviceFrames > played) break;
    lo = k;
  }
  if (lo < 0) return std::nullopt;
  const CPlayPositionRecord& a = at(lo);
  if (a.deviceFrames == played) return a.fileFrame;
  if (lo == kCount) return std::nullopt;
  const CPlayPositionRecord& b = at(lo + 1);
  // Exact integer interpolation: the double form of the same line can land
  // a frame short.
  const auto span = static_cast<__int128>(b.deviceFrames - a.deviceFrames);
  const auto offset = static_cast<__int128>(b.fileFrame - a.fileFrame) * static_cast<__int128>(played - a.deviceFrames);
  return a.fileFrame + static_cast<std::int64_t>(offset / span);
}

}  // namespace Wave
