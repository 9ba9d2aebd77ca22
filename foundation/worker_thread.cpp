#include "foundation/worker_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>

#include "foundation/exceptions.h"
#include "foundation/string_table.h"
#include "platform/command.h"

namespace WideUse {

namespace {

std::atomic<bool> g_prioritiesApplied{true};

// Makes this thread at least as nice as the value, never less nice than it
// already is (a privileged process could otherwise lower it).
void RaiseOwnNice(int nice) {
  const auto thread = static_cast<id_t>(::gettid());
  // -1 is also a valid nice value: only errno tells a failure.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno != 0 || current >= nice) return;
  setpriority(PRIO_PROCESS, thread, nice);
}

// A refused change (SCHED_FIFO needs rights most users lack) keeps the
// thread at normal priority without a word.
void ApplyPriority(ThreadPriority priority) {
  if (!g_prioritiesApplied.load(std::memory_order_relaxed)) return;
  sched_param param{};
  switch (priority) {
    case ThreadPriority::Normal:
      break;
    case ThreadPriority::Idle:
      // Batch scheduling at a raised nice value: a busy machine slows the
      // job down but never stops it, as SCHED_IDLE would beside any busy
      // process of the same scheduling group. Raising one's own nice value
      // needs no rights; on Linux it applies to this thread alone. A thread
      // started nicer than that (the program run under nice) keeps its own
      // value: a background job must never outrank the work that started it.
      param.sched_priority = 0;
      pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
      RaiseOwnNice(kBackgroundNice);
      break;
    case ThreadPriority::TimeCritical: {
      // Well above ordinary real-time helpers, well below the kernel's own.
      int low = sched_get_priority_min(SCHED_FIFO);
      int high = sched_get_priority_max(SCHED_FIFO);
      param.sched_priority = low + (high - low) / 2;
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
      break;
    }
  }
}

std::string Translate(const std::string& text) { return CStringTable::GetInstance().Translate(text); }

const char kRecoveryHint[] = "Immediately save the date with another name and restart the application.";
const char kCancelled[] = "An error has occurred. The command will be cancelled.\r\n";

// The box text for the exception being handled. The report is built last,
// after the translations, so it shows the state the failure left.
std::string DescribeCurrentFailure() {
  std::string head;
  try {
    throw;
  } catch (const std::exception& e) {
    // The exception reports itself with its own text.
    return e.what();
  } catch (Exception::ExceptionProcessor2Error code) {
    head = Translate(Exception::GetErrorText(static_cast<int>(code)));
  } catch (...) {
    head = Translate(kCancelled);
  }
  std::string text = head;
  text += "\r\n";
  text += Translate(kRecoveryHint);
  text += "\r\n";
  text += Exception::GetErrorReport();
  return text;
}

}  // namespace

void SetThreadPrioritiesApplied(bool applied) { g_prioritiesApplied.store(applied, std::memory_order_relaxed); }

namespace Detail {

void ThreadRun::Start(std::function<void()> body, ThreadPriority priority) {
  // Held until the start is complete: a job that ends at once waits here
  // before it marks itself finished.
  CCriticalSectionLock lock(lock_);
  try {
    thread_ = std::thread([this, body = std::move(body), priority] {
      ApplyPriority(priority);
      body();
      CCriticalSectionLock end(lock_);
      running_ = false;
    });
    running_ = true;
  } catch (const std::system_error&) {
    Terminate();
  }
}

void ThreadRun::Terminate() {
  // A thread that never started leaves nothing to end: the object just
  // stops counting as running. One that runs is never cut short.
  running_ = false;
}

bool ThreadRun::IsRunning() const {
  CCriticalSectionLock lock(lock_);
  return running_;
}

void ThreadRun::StopAndWait() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

}  // namespace Detail

CWorkerThread::CWorkerThread(Job job, ThreadPriority priority) : job_(std::move(job)) {
  run_.Start([this] { Routine(); }, priority);
}

CWorkerThread::~CWorkerThread() { run_.StopAndWait(); }

void CWorkerThread::Routine() {
  try {
    Exception::CExceptionProcessor2 guard;
    job_(this);
  } catch (...) {
    try {
      Platform::PostMessageBox(DescribeCurrentFailure());
    } catch (...) {
      // Not even the report could be made (out of memory): the job still ends.
    }
  }
}

CSimpleThread::CSimpleThread(Job job, ThreadPriority priority) : job_(std::move(job)) {
  run_.Start([this] { job_(this); }, priority);
}

CSimpleThread::~CSimpleThread() { run_.StopAndWait(); }

}  // namespace WideUse
