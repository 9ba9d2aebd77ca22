#include "foundation/worker_thread.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/string_table.h"
#include "platform/command.h"
#include "platform/text.h"
#include "tests/foundation/fault_helpers.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

using WideUse::CSimpleThread;
using WideUse::CWorkerThread;
using WideUse::ThreadPriority;

using VadTest::WaitUntil;

template <typename Thread>
class ThreadObjectTest : public ::testing::Test {};
using ThreadKinds = ::testing::Types<CWorkerThread, CSimpleThread>;
TYPED_TEST_SUITE(ThreadObjectTest, ThreadKinds);

TYPED_TEST(ThreadObjectTest, AJobThatReturnsAtOnceEndsTheRun) {
  std::atomic<int> runs{0};
  auto thread = std::make_unique<TypeParam>([&](TypeParam*) { ++runs; });
  ASSERT_TRUE(WaitUntil([&] { return !thread->IsRunning(); }));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(thread->IsStopRequested());
  thread.reset();
  EXPECT_EQ(runs.load(), 1);
}

TYPED_TEST(ThreadObjectTest, ARequestedStopReachesTheJobWithoutWaitingForIt) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> sawStop{false};
  auto thread = std::make_unique<TypeParam>([&](TypeParam* self) {
    started.set_value();
    while (!self->IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawStop = true;
    // The job only returns once the test lets it: the request must not wait.
    released.wait();
  });
  started.get_future().wait();
  thread->RequestStop();
  EXPECT_TRUE(thread->IsStopRequested());
  ASSERT_TRUE(WaitUntil([&] { return sawStop.load(); }));
  EXPECT_TRUE(thread->IsRunning());
  release.set_value();
  ASSERT_TRUE(WaitUntil([&] { return !thread->IsRunning(); }));
}

TYPED_TEST(ThreadObjectTest, DestructionWaitsUntilTheJobHasReturned) {
  std::promise<void> started;
  std::atomic<bool> finished{false};
  std::atomic<bool> sawStop{false};
  auto thread = std::make_unique<TypeParam>([&](TypeParam* self) {
    started.set_value();
    while (!self->IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawStop = true;
    // A long last step: the stopper must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  started.get_future().wait();
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_FALSE(thread->IsStopRequested());
  thread.reset();
  EXPECT_TRUE(sawStop.load());
  EXPECT_TRUE(finished.load());
}

// The job of an owner's member function.
class Owner {
 public:
  void Job(CWorkerThread* thread) { ranWith = thread; }
  CWorkerThread* ranWith = nullptr;
};

TEST(WorkerThread, RunsTheOwnersMemberFunction) {
  Owner owner;
  CWorkerThread* thread = nullptr;
  {
    CWorkerThread worker(&owner, &Owner::Job);
    thread = &worker;
  }
  EXPECT_EQ(owner.ranWith, thread);
}

TEST(WorkerThread, PrioritiesAreAppliedOrSilentlyRefused) {
  struct Case {
    ThreadPriority priority;
    bool applied;
    std::vector<int> policies;  // any of these
  };
  const Case cases[] = {
      // Background work runs at a lower priority that a busy machine cannot
      // starve to a standstill, as SCHED_IDLE would.
      {ThreadPriority::Idle, true, {SCHED_BATCH}},
      {ThreadPriority::Normal, true, {SCHED_OTHER}},
      // Real-time scheduling needs rights a test user may lack.
      {ThreadPriority::TimeCritical, true, {SCHED_FIFO, SCHED_OTHER}},
      {ThreadPriority::Idle, false, {SCHED_OTHER}},
  };
  for (const Case& c : cases) {
    WideUse::SetThreadPrioritiesApplied(c.applied);
    int worker = -1, simple = -1;
    { CWorkerThread thread([&](CWorkerThread*) { worker = sched_getscheduler(0); }, c.priority); }
    { CSimpleThread thread([&](CSimpleThread*) { simple = sched_getscheduler(0); }, c.priority); }
    for (int policy : {worker, simple})
      EXPECT_NE(std::find(c.policies.begin(), c.policies.end(), policy), c.policies.end())
          << static_cast<int>(c.priority) << " applied " << c.applied << " gave " << policy;
  }
  WideUse::SetThreadPrioritiesApplied(true);
}

int OwnNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// A background job is niced on its own thread only: the thread that started
// it keeps its priority. A starter already nicer than the background level
// (the program run under nice) hands its jobs its own value, never a lower one:
// root may lower a nice value, so only the code can keep it from doing so.
TEST(WorkerThread, BackgroundJobsRunNicedOnTheirOwnThread) {
  WideUse::SetThreadPrioritiesApplied(true);
  const int kUnchanged = -100;
  for (int starterNice : {kUnchanged, 19}) {
    SCOPED_TRACE(starterNice);
    // Nice values are per thread on Linux: a starter of its own leaves the
    // test's thread as it was.
    int own = 0, worker = 0, simple = 0, after = 0;
    std::thread starter([&] {
      if (starterNice != kUnchanged) setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), starterNice);
      own = OwnNice();
      { CWorkerThread thread([&](CWorkerThread*) { worker = OwnNice(); }); }
      { CSimpleThread thread([&](CSimpleThread*) { simple = OwnNice(); }); }
      after = OwnNice();
    });
    starter.join();
    if (starterNice != kUnchanged) ASSERT_EQ(own, starterNice);
    EXPECT_EQ(worker, std::max(own, WideUse::kBackgroundNice));
    EXPECT_EQ(simple, std::max(own, WideUse::kBackgroundNice));
    EXPECT_EQ(after, own);
  }
}

// Records the message boxes shown on the UI thread.
class BoxRecorder {
 public:
  BoxRecorder() {
    previous_ = Platform::SetMessageBoxPresenter([this](const std::string& text) { texts.push_back(text); });
  }
  ~BoxRecorder() { Platform::SetMessageBoxPresenter(previous_); }
  std::vector<std::string> texts;

 private:
  Platform::MessageBoxPresenter previous_;
};

const std::string kHint = "Immediately save the date with another name and restart the application.";

// The box of a failed job: one box, then the job counts as finished.
std::string FailureText(const std::function<void()>& fail) {
  BoxRecorder boxes;
  {
    CWorkerThread thread([&](CWorkerThread*) { fail(); });
    EXPECT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
  }
  EXPECT_TRUE(VadTest::PumpEventsUntil([&] { return !boxes.texts.empty(); }));
  VadTest::PumpEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(boxes.texts.size(), 1u);
  return boxes.texts.empty() ? std::string() : boxes.texts.front();
}

TEST(WorkerThread, AFailedJobShowsOneBoxWithTheExactText) {
  std::string pid = std::to_string(::getpid());
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string head;    // the text up to the report
    std::string record;  // the record line the report must hold; "" for a box without report
  };
  const Case cases[] = {
      {"access violation", [] { FaultHelpers::ReadNull(); },
       "The memory unlawful computer access error occurred.\r\n" + kHint + "\r\n",
       "\nExceptionCode: C0000005, ExceptionFlags: 00000000, ExceptionAddress: "},
      {"integer division by zero", [] { FaultHelpers::DivideByZero(); },
       "The operation result error occurred.\r\n" + kHint + "\r\n",
       "\nExceptionCode: C0000094, ExceptionFlags: 00000000, ExceptionAddress: "},
      {"thrown code", [] { throw Exception::ExceptionProcessor2Error::FloatInvalidOperation; },
       "An undefined error occurred.\r\n" + kHint + "\r\n", "\nExceptionCode: "},
      {"anything else", [] { throw 42; },
       "An error has occurred. The command will be cancelled.\r\n\r\n" + kHint + "\r\n", "\nExceptionCode: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = FailureText(c.fail);
    ASSERT_EQ(text.substr(0, c.head.size()), c.head) << text;
    std::string report = text.substr(c.head.size());
    // The report: system text, the last fault's record, the thread line of a
    // thread the framework did not make.
    EXPECT_NE(report.find(c.record), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\nCurrentThread: 0, MainThread: " + pid)) << report;
  }
}

TEST(WorkerThread, ALibraryExceptionReportsItsOwnText) {
  EXPECT_EQ(FailureText([] { throw std::runtime_error("Disk full."); }), "Disk full.");
}

TEST(WorkerThread, FailureTextsPassThroughTheLanguageTable) {
  VadTest::ScratchFolder folder;
  std::string file = (folder / "String.jpn").string();
  VadTest::WriteFile(file, Platform::Utf8ToCp932("[Text]\r\n"
                                                 "The operation result error occurred.=演算結果エラー\r\n"
                                                 "An error has occurred. The command will be cancelled.\\r\\n=中止\\r\\n\r\n"
                                                 "Immediately save the date with another name and restart the "
                                                 "application.=保存して再起動\r\n"));
  WideUse::CStringTable& table = WideUse::CStringTable::GetInstance();
  ASSERT_TRUE(table.LoadFile(file, false));

  std::string code = FailureText([] { FaultHelpers::DivideByZero(); });
  std::string other = FailureText([] { throw 1; });
  // Empty the process's table again for the other tests.
  VadTest::WriteFile(file, "");
  table.LoadFile(file, false);

  EXPECT_EQ(code.rfind("演算結果エラー\r\n保存して再起動\r\n", 0), 0u) << code;
  EXPECT_EQ(other.rfind("中止\r\n\r\n保存して再起動\r\n", 0), 0u) << other;
}

// The UI thread may be waiting for the very job that fails: the box must be
// posted, not shown from the worker while it waits for the UI thread.
TEST(WorkerThread, AJobFailingWhileTheUiThreadWaitsForItDoesNotBlock) {
  BoxRecorder boxes;
  std::promise<void> started;
  auto thread = std::make_unique<CWorkerThread>([&](CWorkerThread* self) {
    started.set_value();
    while (!self->IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    throw std::runtime_error("failed while stopping");
  });
  started.get_future().wait();
  thread.reset();  // waits here on the UI thread
  EXPECT_TRUE(boxes.texts.empty());
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"failed while stopping"});
}

}  // namespace
