#pragma once
// What a slow job shows whoever waits for it or draws its progress. The job
// runs on threads of its own and is polled from the user-interface thread;
// no call here waits for it. Starting a job, waiting for its threads and
// taking its result stay with the job's own type.

#include <string>

namespace WideUse {

class ISlowWork {
 public:
  virtual ~ISlowWork() = default;
  // How far the run is, 0 to 1. Any thread.
  virtual float GetProgress() const = 0;
  // The run has ended (finished, failed or stopped), or none was started.
  virtual bool HasEnded() const = 0;
  // Asks the run to end at its next check; HasEnded tells when it has.
  virtual void RequestStop() = 0;
  // Why the last run failed; empty while it runs and after one that
  // finished. Whoever asked for a stop judges the run by that, not by this.
  virtual std::string GetFailure() const = 0;
};

}  // namespace WideUse
