#pragma once
// A ticker for the user interface: a worker thread that posts one command to a
// target at a fixed period, or once after a delay. The param of each post
// counts the posts of the current run from 0.
//
// The first post comes one period after Start, each later one a period after
// the previous post (lost time is not caught up). While a CPause exists no
// post is made and the thread polls every 1 ms, so the tick after a slow
// handler comes about 1 ms after it ends instead of a queue of ticks; skipped
// periods are not counted. Start, Stop, CPause and destruction belong to the
// UI thread; stopping from a tick handler is safe because posting never waits.

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/critical_section.h"
#include "foundation/worker_thread.h"
#include "platform/command.h"

class CMessagePoster {
 public:
  CMessagePoster() = default;
  ~CMessagePoster() { Stop(); }
  CMessagePoster(const CMessagePoster&) = delete;
  CMessagePoster& operator=(const CMessagePoster&) = delete;

  // False, and a running poster left alone, when window is no registered
  // target. A running poster started with the same four values keeps its run
  // (phase and count); otherwise the run is stopped and a new one started. A
  // one-shot runs until it posts, so its handler can start it again.
  bool Start(Platform::CommandTargetId window, unsigned periodMs, std::uint32_t command, bool oneShot);
  // Ends the run after its current sleep; the poster can be started again.
  void Stop() { thread_.reset(); }

  // Holds the poster's posts back while it exists. Pauses are not counted:
  // the end of any pause ends pausing.
  class CPause {
   public:
    explicit CPause(CMessagePoster& poster) : poster_(poster) { poster_.paused_.store(true); }
    ~CPause() { poster_.paused_.store(false); }
    CPause(const CPause&) = delete;
    CPause& operator=(const CPause&) = delete;

   private:
    CMessagePoster& poster_;
  };

 private:
  void Job(WideUse::CWorkerThread* thread);

  CCriticalSectionHolder lock_;  // held around each post
  Platform::CommandTargetId window_ = 0;
  unsigned period_ = 100;
  std::uint32_t command_ = 0;
  bool oneShot_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::unique_ptr<WideUse::CWorkerThread> thread_;
};
