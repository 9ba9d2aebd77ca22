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
  thread_ = std::make_unique<WideUse::CWorkerThread>(this, &CMessagePoster::Job, WideUse::ThreadPriority::Idle);
  return true;
}

void CMessagePoster::Job(WideUse::CWorkerThread* thread) {
  running_.store(true);
  std::intptr_t count = 0;
  unsigned wait = period_;
  while (!thread->IsStopRequested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (thread->IsStopRequested()) break;
    wait = 1;
    if (paused_.load()) continue;
    CCriticalSectionLock lock(lock_);
    // The count grows also when the target has gone and nothing is posted.
    Platform::PostCommand(window_, command_, count);
    if (oneShot_) break;
    ++count;
    wait = period_;
  }
  running_.store(false);
}
