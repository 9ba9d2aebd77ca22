#include "audio/play_position.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "audio/wave_player.h"

namespace {

using Wave::CPlayPositionRecord;
using Wave::CPlayPositionRecords;

// Records as the player leaves them after queueing `starts` (file frame,
// output frames before) from a feed that began at `first`; `oldest` is the
// ring index of the next record to be written, `next` where a further
// buffer would begin.
struct Ring {
  CPlayPositionRecords records;
  int oldest = 0;
  CPlayPositionRecord next;
  Ring(std::int64_t first, const std::vector<CPlayPositionRecord>& starts, CPlayPositionRecord after) : next(after) {
    records.Reset(first);
    for (const CPlayPositionRecord& r : starts) {
      records[oldest] = r;
      oldest = (oldest + 1) % CPlayPositionRecords::kCount;
    }
  }
  std::optional<std::int64_t> Map(std::uint64_t played) const {
    return Wave::CDefaultWavePlayer::MapDevicePosition(played, records, oldest, next);
  }
};

TEST(MapDevicePosition, FindsTheRecordsAroundThePositionAndInterpolates) {
  // Forward at 1.0 from 1000: buffers of 1024, 1024, 452, then five that
  // produced nothing.
  const Ring forward(
      1000,
      {{1000, 0}, {2024, 1024}, {3048, 2048}, {3500, 2500}, {3500, 2500}, {3500, 2500}, {3500, 2500}, {3500, 2500}},
      {3500, 2500});
  // Backwards at -1.0 from 5000, and at -0.5 from 5000.
  const Ring backward(5000, {{5000, 0}, {3976, 1024}, {2952, 2048}}, {1928, 3072});
  const Ring backwardHalf(5000, {{5000, 0}, {4488, 1024}}, {3976, 2048});
  // Backwards from 1500 down to the range start at 1000: one buffer of 500,
  // then buffers that produced nothing.
  const Ring backwardToStart(1500, {{1500, 0}, {1000, 500}, {1000, 500}}, {1000, 500});
  // Half speed from 0: each buffer of 1024 output frames covers 512.
  const Ring half(0, {{0, 0}, {512, 1024}, {1024, 2048}}, {1536, 3072});
  // Forwards at 1.0 for one buffer, then backwards at -0.5, then forwards
  // at 1.0 again.
  const Ring turn(100, {{100, 0}, {1124, 1024}, {612, 2048}, {356, 2560}}, {1380, 3584});
  // 20 buffers of 1024 at 1.0 from 0: the ring holds the newest 16.
  std::vector<CPlayPositionRecord> starts;
  for (int k = 0; k < 20; ++k) starts.push_back({1024 * k, static_cast<std::uint64_t>(1024 * k)});
  const Ring wrapped(0, starts, {20 * 1024, 20 * 1024});
  // A short buffer far into a long recording.
  const Ring far(3936613, {{3936613, 88793}}, {3936681, 88861});

  const struct {
    const char* what;
    const Ring* ring;
    std::uint64_t played;
    std::optional<std::int64_t> frame;
  } cases[] = {
      // A record at the position: its frame.
      {"at the start", &forward, 0, 1000},
      {"on a buffer boundary", &forward, 1024, 2024},
      {"at the end, where buffers that produced nothing share the count", &forward, 2500, 3500},
      {"backwards at the range start", &backwardToStart, 500, 1000},
      // Between two records: the line between them, truncated.
      {"inside the first buffer", &forward, 100, 1100},
      {"inside the short last buffer", &forward, 2100, 3100},
      {"one frame before the end", &forward, 2499, 3499},
      {"half speed", &half, 101, 50},
      {"half speed, second buffer", &half, 1124, 562},
      {"exact where a double would fall a frame short", &far, 88799, 3936619},
      {"inside the newest buffer, up to where the next would begin", &backward, 2148, 2852},
      // Backwards: between the same neighbours, the frames falling.
      {"backwards, inside the first buffer", &backward, 100, 4900},
      {"backwards, inside the second", &backward, 1500, 3500},
      {"backwards at half speed, truncated", &backwardHalf, 101, 4949},
      {"backwards to the range start", &backwardToStart, 200, 1300},
      {"forwards then backwards", &turn, 512, 612},
      {"after the turn", &turn, 1124, 1074},
      {"after the turn, later", &turn, 2148, 562},
      {"forwards again after the turn", &turn, 2660, 456},
      // No record on one side: no answer.
      {"beyond where the next buffer would begin", &forward, 2501, std::nullopt},
      {"backwards, beyond the next buffer", &backward, 3073, std::nullopt},
      {"older than the oldest record kept", &wrapped, 3 * 1024, std::nullopt},
      // Records kept around the ring still map their span.
      {"the oldest record kept", &wrapped, 4 * 1024 + 7, 4 * 1024 + 7},
      {"the newest buffer of a wrapped ring", &wrapped, 19 * 1024 + 1000, 19 * 1024 + 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ring->Map(c.played), c.frame) << c.what;
}

TEST(MapDevicePosition, ASeekMovesEveryRecordsFrame) {
  Ring ring(0, {{0, 0}, {1024, 1024}}, {777, 2048});
  ring.records.SetFileFrame(777);
  EXPECT_EQ(ring.Map(500), 777);
}

}  // namespace
