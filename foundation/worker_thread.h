#pragma once
// The two thread objects every background job runs on.
//
// Both start their job at once and are stopped cooperatively: destroying the
// object raises the stop request and waits, without a time-out, until the job
// has returned. Nothing is ever cut short; a job polls IsStopRequested() and
// returns when it is set. Owners hold them in std::unique_ptr; reset() stops.
//
// The destructor must not run on the job's own thread, nor while holding a
// lock the job needs to reach its next poll: it would wait for itself.

#include <atomic>
#include <functional>
#include <thread>

#include "foundation/critical_section.h"

namespace WideUse {

enum class ThreadPriority {
  Normal,
  Idle,          // background work: SCHED_BATCH at nice kBackgroundNice
  TimeCritical,  // SCHED_FIFO where allowed, else silently normal
};

// The nice value of background threads: they yield to the user's work but
// still get a share of a busy processor. A thread started nicer keeps its own.
inline constexpr int kBackgroundNice = 10;

// Whether thread objects apply their priority (default true). Tests that time
// jobs on a loaded machine turn it off so idle jobs are not starved.
void SetThreadPrioritiesApplied(bool applied);

namespace Detail {
// The start, stop and running state both thread objects share.
class ThreadRun {
 public:
  ThreadRun() = default;
  ~ThreadRun() { StopAndWait(); }
  ThreadRun(const ThreadRun&) = delete;
  ThreadRun& operator=(const ThreadRun&) = delete;

  // Runs body on a new thread at the priority; a failed start leaves the
  // object not running and is not reported.
  void Start(std::function<void()> body, ThreadPriority priority);
  bool IsRunning() const;
  bool IsStopRequested() const { return stop_.load(std::memory_order_acquire); }
  // Sets the stop request without waiting.
  void RequestStop() { stop_.store(true, std::memory_order_release); }
  // Sets the stop request and waits until the thread has ended.
  void StopAndWait();

 private:
  // After a start that failed, with the lock held: no thread exists, and
  // the object is not running.
  void Terminate();

  mutable CCriticalSectionHolder lock_;  // guards running_
  bool running_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
}  // namespace Detail

// Runs one job under the fault guard (foundation/exceptions.h). A failure that
// leaves the job is shown in one message box, posted to the UI thread without
// waiting (Platform::PostMessageBox); the job then counts as finished.
class CWorkerThread {
 public:
  using Job = std::function<void(CWorkerThread*)>;

  explicit CWorkerThread(Job job, ThreadPriority priority = ThreadPriority::Idle);
  template <typename Owner>
  CWorkerThread(Owner* owner, void (Owner::*job)(CWorkerThread*), ThreadPriority priority = ThreadPriority::Idle)
      : CWorkerThread(Job([owner, job](CWorkerThread* thread) { (owner->*job)(thread); }), priority) {}
  ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // True from a successful start until the job has returned (normally or by a
  // reported failure).
  bool IsRunning() const { return run_.IsRunning(); }
  // The job's way to learn that it must return. Any thread.
  bool IsStopRequested() const { return run_.IsStopRequested(); }
  // Asks the job to return and goes on at once; the destructor still waits.
  // Any thread.
  void RequestStop() { run_.RequestStop(); }

 private:
  void Routine();

  Job job_;
  Detail::ThreadRun run_;
};

// Runs one job with no guard and no handler: the job must let no exception out
// (the program ends if one does).
class CSimpleThread {
 public:
  using Job = std::function<void(CSimpleThread*)>;

  explicit CSimpleThread(Job job, ThreadPriority priority = ThreadPriority::Idle);
  template <typename Owner>
  CSimpleThread(Owner* owner, void (Owner::*job)(CSimpleThread*))
      : CSimpleThread(Job([owner, job](CSimpleThread* thread) { (owner->*job)(thread); })) {}
  ~CSimpleThread();
  CSimpleThread(const CSimpleThread&) = delete;
  CSimpleThread& operator=(const CSimpleThread&) = delete;

  bool IsRunning() const { return run_.IsRunning(); }
  bool IsStopRequested() const { return run_.IsStopRequested(); }
  void RequestStop() { run_.RequestStop(); }

 private:
  Job job_;
  Detail::ThreadRun run_;
};

}  // namespace WideUse
