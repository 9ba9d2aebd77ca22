#include "foundation/message_poster.h"

#include <chrono>
#include <thread>

bool CMessagePoster::Start(Platform::CommandTargetId window, unsigned periodMs, std::uint32_t command, bool oneShot) {
  if (!Platform::IsCommandTarget(window)) return false;
  if (running_.load() && window == window_ && periodMs == period_ && command == command_ && oneShot == oneShot_)
    return true;
  thread_.reset();
  window_ = window;
  period_ = periodMs;
  command_ = command;
  oneShot_ = oneShot;
  // Running from here on, so that a second Start before the thread is
  // scheduled keeps this run instead of waiting out a restart.
  running_.store(true);
  thread_ = std::make_unique<WideUse::CWorkerThread>(this, &CMessagePoster::Job, WideUse::ThreadPriority::Idle);
  // A thread that could not start leaves the next Start free to try again.
  if (!thread_->IsRunning()) running_.store(false);
  return true;
}

void CMessagePoster::Job(WideUse::CWorkerThread* thread) {
  std::intptr_t count = 0;
  unsigned wait = period_;
  while (!thread->IsStopRequested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (thread->IsStopRequested()) break;
    wait = 1;
    if (paused_.load()) continue;
    CCriticalSectionLock lock(lock_);
    // A shot that has been posted is over before its handler can run: the
    // handler may start the same shot again, and must not find it running
    // while this thread has yet to end.
    if (oneShot_) running_.store(false);
    // The count grows also when the target has gone and nothing is posted.
    Platform::PostCommand(window_, command_, count);
    if (oneShot_) break;
    ++count;
    wait = period_;
  }
  running_.store(false);
}
