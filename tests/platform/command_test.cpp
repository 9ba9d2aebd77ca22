#include "platform/command.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/event_pump.h"

namespace {

using Platform::CommandTarget;
using VadTest::PumpEventsUntil;

struct Received {
  std::uint32_t id;
  std::intptr_t param;
  bool onUiThread;
};

// A target that records what reaches it.
struct RecordingTarget {
  std::vector<Received> received;
  CommandTarget target{[this](std::uint32_t id, std::intptr_t param) {
    received.push_back({id, param, Platform::IsUiThread()});
  }};
};

TEST(PostCommand, DeliversPostsFromAnyThreadOnTheUiThreadInOrder) {
  RecordingTarget first, second;
  constexpr int kThreads = 4, kPosts = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        auto target = (i % 2 ? second : first).target.Id();
        EXPECT_TRUE(Platform::PostCommand(target, 100 + t, i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(PumpEventsUntil([&] { return first.received.size() + second.received.size() == kThreads * kPosts; }));

  for (RecordingTarget* target : {&first, &second}) {
    std::map<std::uint32_t, std::vector<std::intptr_t>> perThread;
    for (const Received& r : target->received) {
      EXPECT_TRUE(r.onUiThread);
      perThread[r.id].push_back(r.param);
    }
    ASSERT_EQ(perThread.size(), static_cast<size_t>(kThreads));
    for (const auto& [id, params] : perThread) {
      ASSERT_EQ(params.size(), static_cast<size_t>(kPosts / 2));
      for (size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ(params[i], static_cast<std::intptr_t>(2 * i + (target == &second ? 1 : 0))) << "thread " << id;
    }
  }
}

// A post of the UI thread is in the queue that the next dispatch of posted
// events empties, however busy other threads are posting meanwhile.
TEST(PostCommand, TheUiThreadsOwnPostArrivesAtTheNextDispatchWhileOthersPost) {
  RecordingTarget own, others;
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) Platform::PostCommand(others.target.Id(), 1, 0);
  });
  int late = 0;
  // Until the other thread's posts have met ours many times.
  for (int i = 0; i < 200000 && others.received.size() < 20000; ++i) {
    own.received.clear();
    ASSERT_TRUE(Platform::PostCommand(own.target.Id(), 2, i));
    QCoreApplication::sendPostedEvents();
    if (own.received.size() != 1) ++late;
  }
  stop = true;
  poster.join();
  EXPECT_GE(others.received.size(), 20000u);
  EXPECT_EQ(late, 0);
  QCoreApplication::sendPostedEvents();
}

TEST(PostCommand, PostsToAGoneTargetAreDropped) {
  RecordingTarget marker;
  std::vector<std::intptr_t> gone;
  Platform::CommandTargetId oldId;
  {
    CommandTarget target([&](std::uint32_t, std::intptr_t param) { gone.push_back(param); });
    oldId = target.Id();
    EXPECT_TRUE(Platform::IsCommandTarget(oldId));
    // Queued while the target exists, delivered after it went away.
    EXPECT_TRUE(Platform::PostCommand(oldId, 1, 10));
  }
  EXPECT_FALSE(Platform::IsCommandTarget(oldId));
  EXPECT_FALSE(Platform::PostCommand(oldId, 1, 11));
  EXPECT_FALSE(Platform::PostCommand(0, 1, 12));

  // A new target never gets the id of a gone one.
  CommandTarget newer([&](std::uint32_t, std::intptr_t param) { gone.push_back(param); });
  EXPECT_NE(newer.Id(), oldId);

  ASSERT_TRUE(Platform::PostCommand(marker.target.Id(), 2, 0));
  ASSERT_TRUE(PumpEventsUntil([&] { return !marker.received.empty(); }));
  EXPECT_TRUE(gone.empty());
}

TEST(PostCommand, AHandlerMayRemoveATargetWhosePostIsQueued) {
  std::vector<std::intptr_t> second;
  auto victim = std::make_unique<CommandTarget>([&](std::uint32_t, std::intptr_t p) { second.push_back(p); });
  bool firstRan = false;
  CommandTarget killer([&](std::uint32_t, std::intptr_t) {
    firstRan = true;
    victim.reset();
  });
  ASSERT_TRUE(Platform::PostCommand(killer.Id(), 1, 0));
  ASSERT_TRUE(Platform::PostCommand(victim->Id(), 1, 5));
  RecordingTarget marker;
  ASSERT_TRUE(Platform::PostCommand(marker.target.Id(), 1, 0));
  ASSERT_TRUE(PumpEventsUntil([&] { return !marker.received.empty(); }));
  EXPECT_TRUE(firstRan);
  EXPECT_TRUE(second.empty());
}

TEST(PostMessageBox, AWorkerReportsWhileTheUiThreadWaitsForIt) {
  std::vector<std::string> shown;
  std::vector<bool> onUiThread;
  auto previous = Platform::SetMessageBoxPresenter([&](const std::string& text) {
    shown.push_back(text);
    onUiThread.push_back(Platform::IsUiThread());
  });
  // The UI thread blocks in join; a box that waited for the UI thread would
  // never let the worker end.
  std::thread worker([] { Platform::PostMessageBox("Disk full.\r\nTry again."); });
  worker.join();
  EXPECT_TRUE(shown.empty());  // nothing shown until the UI thread runs events
  ASSERT_TRUE(PumpEventsUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown, std::vector<std::string>{"Disk full.\r\nTry again."});
  EXPECT_EQ(onUiThread, std::vector<bool>{true});
  Platform::SetMessageBoxPresenter(previous);
}

TEST(UiThread, IsTheApplicationThread) {
  EXPECT_TRUE(Platform::IsUiThread());
  EXPECT_EQ(Platform::GetUiThreadId(), static_cast<int>(::getpid()));
  bool workerIsUi = true;
  std::thread([&] { workerIsUi = Platform::IsUiThread(); }).join();
  EXPECT_FALSE(workerIsUi);

  // Tasks run on the UI thread in the order they were posted.
  std::vector<int> order;
  std::thread([&] {
    for (int i = 0; i < 5; ++i) Platform::PostToUiThread([&order, i] { order.push_back(i); });
  }).join();
  ASSERT_TRUE(PumpEventsUntil([&] { return order.size() == 5; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
