#include "audio/play_position.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Wave::CPlayPositionRecord;
using Wave::CPlayPositionRecords;

// Records as the player leaves them after queueing `starts` (file frame,
// output frames before) from a feed that began at `first`; `oldest` is the
// ring index of the next record to be written.
struct Ring {
  CPlayPositionRecords records;
  int oldest = 0;
  Ring(std::int64_t first, const std::vector<CPlayPositionRecord>& starts) {
    records.Reset(first);
    for (const CPlayPositionRecord& r : starts) {
      records[oldest] = r;
      oldest = (oldest + 1) % CPlayPositionRecords::kCount;
    }
  }
};

TEST(PlayPositionRecords, InterpolatesInsideTheBufferBeingPlayed) {
  // Forward at 1.0 from 1000: buffers of 1024, 1024, 452, then five that
  // produced nothing; next = where a further buffer would start.
  const Ring forward(
      1000,
      {{1000, 0}, {2024, 1024}, {3048, 2048}, {3500, 2500}, {3500, 2500}, {3500, 2500}, {3500, 2500}, {3500, 2500}});
  // Backwards at -1.0 from 5000.
  const Ring backward(5000, {{5000, 0}, {3976, 1024}, {2952, 2048}});
  // Half speed from 0: each buffer of 1024 output frames covers 512.
  const Ring half(0, {{0, 0}, {512, 1024}, {1024, 2048}});
  // Forwards at 1.0 for one buffer, then backwards at -0.5.
  const Ring turn(100, {{100, 0}, {1124, 1024}, {612, 2048}});

  const struct {
    const char* what;
    const Ring* ring;
    CPlayPositionRecord next;
    std::uint64_t played;
    std::optional<std::int64_t> frame;
  } cases[] = {
      {"at the start", &forward, {3500, 2500}, 0, 1000},
      {"inside the first buffer", &forward, {3500, 2500}, 100, 1100},
      {"on a buffer boundary", &forward, {3500, 2500}, 1024, 2024},
      {"inside the short last buffer, exactly", &forward, {3500, 2500}, 2100, 3100},
      {"one frame before the end", &forward, {3500, 2500}, 2499, 3499},
      {"at the end", &forward, {3500, 2500}, 2500, 3500},
      {"beyond what was queued", &forward, {3500, 2500}, 2501, std::nullopt},
      {"backwards, inside the first buffer", &backward, {1928, 3072}, 100, 4900},
      {"backwards, inside the second", &backward, {1928, 3072}, 1500, 3500},
      {"backwards, inside the newest, up to next", &backward, {1928, 3072}, 2148, 2852},
      {"half speed", &half, {1536, 3072}, 101, 50},
      {"half speed, second buffer", &half, {1536, 3072}, 1124, 562},
      {"forwards then backwards", &turn, {356, 2560}, 512, 612},
      {"after the turn", &turn, {356, 2560}, 1124, 1074},
      {"after the turn, later", &turn, {356, 2560}, 2148, 562},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ring->records.Map(c.played, c.ring->oldest, c.next), c.frame) << c.what;
  }
}

TEST(PlayPositionRecords, OlderRecordsAroundTheRingStillMapTheirSpan) {
  // 20 buffers of 1024 at 1.0 from 0: the ring holds the newest 16.
  std::vector<CPlayPositionRecord> starts;
  for (int k = 0; k < 20; ++k) starts.push_back({1024 * k, static_cast<std::uint64_t>(1024 * k)});
  const Ring ring(0, starts);
  const CPlayPositionRecord next{20 * 1024, 20 * 1024};
  EXPECT_EQ(ring.records.Map(4 * 1024 + 7, ring.oldest, next), 4 * 1024 + 7);
  EXPECT_EQ(ring.records.Map(19 * 1024 + 1000, ring.oldest, next), 19 * 1024 + 1000);
  // Before the oldest record kept: no answer.
  EXPECT_EQ(ring.records.Map(3 * 1024, ring.oldest, next), std::nullopt);
}

TEST(PlayPositionRecords, ASeekMovesEveryRecordsFrame) {
  Ring ring(0, {{0, 0}, {1024, 1024}});
  ring.records.SetFileFrame(777);
  EXPECT_EQ(ring.records.Map(500, ring.oldest, {777, 2048}), 777);
}

}  // namespace
