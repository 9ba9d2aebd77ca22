/*
 * Maps a loop-play mode and pass number to the player's range for that pass, holding the driver
 * range and the margin to the file.
 */
#include "audio/play_mode_driver.h"

namespace Wave {

std::optional<CPlayRange> GetPassRange(int mode, int pass, std::int64_t start, std::int64_t end, int marginMs,
                                       std::uint32_t sampleRate, std::int64_t frameCount) {
  const std::int64_t n = std::max<std::int64_t>(frameCount, 0);
  // The margin in frames, e.g. 2500 ms at 44100 Hz gives 2500 × 44100 / 1000 = 110250.
  const std::int64_t margin = static_cast<std::int64_t>(std::max(marginMs, 0)) * sampleRate / 1000;
  const std::int64_t s = std::clamp<std::int64_t>(start, 0, n);
  const std::int64_t e = std::clamp<std::int64_t>(end, 0, n);
  // Mode 4 alternates: pass 1 plays as mode 3 (after the range), pass 2 as mode 2 (before it).
  if (mode == 4) mode = pass % 2 != 0 ? 3 : 2;
  switch (mode) {
    case 0:
    case 1:
      if (s == e) return CPlayRange{0, n};
      return CPlayRange{s, e};
    case 2:
      return CPlayRange{std::max<std::int64_t>(0, s - margin), s};
    case 3:
      return CPlayRange{e, std::min(e + margin, n)};
    default:
      return std::nullopt;
  }
}

}  // namespace Wave
