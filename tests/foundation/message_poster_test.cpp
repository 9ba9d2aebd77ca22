#include "foundation/message_poster.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/event_pump.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using VadTest::PumpEventsFor;
using VadTest::PumpEventsUntil;

struct Tick {
  std::uint32_t command;
  std::intptr_t count;
  Clock::time_point at;
};

class MessagePosterTest : public ::testing::Test {
 protected:
  // Idle threads could starve on a loaded machine; the ticks' rhythm is
  // what is tested here.
  void SetUp() override { WideUse::SetThreadPrioritiesApplied(false); }
  void TearDown() override { WideUse::SetThreadPrioritiesApplied(true); }

  std::vector<std::intptr_t> Counts() const {
    std::vector<std::intptr_t> counts;
    for (const Tick& t : ticks) counts.push_back(t.count);
    return counts;
  }
  bool PumpUntilTicks(size_t n) {
    return PumpEventsUntil([&] { return ticks.size() >= n; });
  }
  // Delivers what is queued now, nothing posted later.
  size_t DrainQueued() {
    size_t before = ticks.size();
    QCoreApplication::sendPostedEvents();
    return ticks.size() - before;
  }

  std::vector<Tick> ticks;
  std::function<void(const Tick&)> onTick;
  Platform::CommandTarget window{[this](std::uint32_t id, std::intptr_t param) {
    ticks.push_back({id, param, Clock::now()});
    if (onTick) onTick(ticks.back());
  }};
};

TEST_F(MessagePosterTest, PostsTheCommandEveryPeriodCountingFromZero) {
  CMessagePoster poster;
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(poster.Start(window.Id(), 20, 106, false));
  ASSERT_TRUE(PumpUntilTicks(5));
  poster.Stop();
  DrainQueued();
  size_t afterStop = ticks.size();

  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].command, 106u);
    EXPECT_EQ(ticks[i].count, static_cast<std::intptr_t>(i));
  }
  // The first post waits one period.
  EXPECT_GE(ticks.front().at - start, milliseconds(20));
  // Nothing more after Stop.
  PumpEventsFor(milliseconds(100));
  EXPECT_EQ(ticks.size(), afterStop);
}

TEST_F(MessagePosterTest, SameValuesKeepTheRunOtherValuesRestartIt) {
  CMessagePoster poster;
  ASSERT_TRUE(poster.Start(window.Id(), 20, 105, false));
  ASSERT_TRUE(PumpUntilTicks(3));
  ASSERT_TRUE(poster.Start(window.Id(), 20, 105, false));
  ASSERT_TRUE(PumpUntilTicks(6));
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].count, static_cast<std::intptr_t>(i));

  struct Case {
    unsigned period;
    std::uint32_t command;
  };
  for (Case c : {Case{25, 105}, Case{25, 107}}) {
    ASSERT_TRUE(poster.Start(window.Id(), c.period, c.command, false));
    DrainQueued();  // posts of the old run
    size_t from = ticks.size();
    ASSERT_TRUE(PumpUntilTicks(from + 2));
    EXPECT_EQ(ticks[from].command, c.command);
    EXPECT_EQ(ticks[from].count, 0);
    EXPECT_EQ(ticks[from + 1].count, 1);
  }
}

TEST_F(MessagePosterTest, AOneShotPostsOnceAndCanBeRearmed) {
  CMessagePoster poster;
  ASSERT_TRUE(poster.Start(window.Id(), 20, 104, true));
  ASSERT_TRUE(PumpUntilTicks(1));
  PumpEventsFor(milliseconds(200));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].command, 104u);
  EXPECT_EQ(ticks[0].count, 0);

  // The shot is over, so the same values start a new one.
  ASSERT_TRUE(poster.Start(window.Id(), 20, 104, true));
  ASSERT_TRUE(PumpUntilTicks(2));
  PumpEventsFor(milliseconds(200));
  EXPECT_EQ(Counts(), (std::vector<std::intptr_t>{0, 0}));
}

// The handler of a shot arms the next one, as a drag resting at the edge of
// the waveform does: the chain goes on however late the poster's thread ends
// after its post.
TEST_F(MessagePosterTest, AOneShotRearmedFromItsOwnHandlerKeepsGoing) {
  WideUse::SetThreadPrioritiesApplied(true);
  CMessagePoster poster;
  onTick = [&](const Tick&) { poster.Start(window.Id(), 1, 104, true); };
  ASSERT_TRUE(poster.Start(window.Id(), 1, 104, true));
  EXPECT_TRUE(PumpUntilTicks(300)) << ticks.size();
  onTick = nullptr;
  poster.Stop();
}

TEST_F(MessagePosterTest, APauseHoldsTicksBackWithoutQueueingThem) {
  CMessagePoster poster;
  ASSERT_TRUE(poster.Start(window.Id(), 50, 106, false));
  ASSERT_TRUE(PumpUntilTicks(1));
  {
    // Like a slow handler: ten periods with the UI thread busy.
    CMessagePoster::CPause pause(poster);
    std::this_thread::sleep_for(milliseconds(500));
  }
  // At most a tick posted just before the pause began and the one right after
  // it ended; a poster that ignored the pause would have queued about ten.
  EXPECT_LE(DrainQueued(), 2u);
  size_t seen = ticks.size();
  ASSERT_TRUE(PumpUntilTicks(seen + 2));
  poster.Stop();
  // Skipped periods are not counted.
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].count, static_cast<std::intptr_t>(i));
}

TEST_F(MessagePosterTest, StartOnNoTargetFailsAndLeavesTheRunAlone) {
  CMessagePoster idle;
  EXPECT_FALSE(idle.Start(0, 20, 106, false));

  CMessagePoster poster;
  ASSERT_TRUE(poster.Start(window.Id(), 20, 106, false));
  ASSERT_TRUE(PumpUntilTicks(1));
  Platform::CommandTargetId gone;
  { gone = Platform::CommandTarget([](std::uint32_t, std::intptr_t) {}).Id(); }
  EXPECT_FALSE(poster.Start(gone, 30, 107, false));
  ASSERT_TRUE(PumpUntilTicks(3));
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].command, 106u);
    EXPECT_EQ(ticks[i].count, static_cast<std::intptr_t>(i));
  }
}

TEST_F(MessagePosterTest, ATickHandlerMayStopItsPoster) {
  CMessagePoster poster;
  onTick = [&](const Tick&) { poster.Stop(); };
  ASSERT_TRUE(poster.Start(window.Id(), 20, 116, false));
  ASSERT_TRUE(PumpUntilTicks(1));
  PumpEventsFor(milliseconds(200));
  // A tick posted before the handler ran may still arrive; the run has ended.
  EXPECT_LE(ticks.size(), 2u);
}

}  // namespace
