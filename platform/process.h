#pragma once
// Running an outside program and capturing what it prints.
//
// The program is started with an argument vector (never through a shell), in
// a process group of its own, with standard input from /dev/null and standard
// output and standard error on one pipe. The caller's thread waits until the
// program has ended and its output has been read to the end, unless the run
// is cancelled or times out: then the whole process group is killed.
//
// The wait is a loop that wakes at least every `pollInterval`, so the caller
// can keep an event loop alive from `poll` (a modal dialog with a Cancel
// button), or cancel from another thread through a std::stop_token.

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace Platform {

struct ProcessOptions {
  // Zero or negative: no time-out.
  std::chrono::milliseconds timeout{0};
  // Bytes of output kept; the rest is read and dropped, and a note saying so
  // ends the kept text.
  std::size_t outputCap = 4u << 20;
  // Called on the waiting thread at least every pollInterval; returning
  // false cancels the run.
  std::function<bool()> poll;
  std::chrono::milliseconds pollInterval{20};
  // Cancels the run when stop is requested (any thread).
  std::stop_token stop;
  // The child's working folder; empty keeps the caller's.
  std::string workingFolder;
};

enum class ProcessOutcome {
  Exited,      // ended by itself: exitCode holds its status
  Signalled,   // ended by a signal it did not ask for from us: signal holds it
  NotStarted,  // could not be started: error says why
  Cancelled,   // poll or stop asked to end it; the group was killed
  TimedOut,    // the time-out passed; the group was killed
};

struct ProcessResult {
  ProcessOutcome outcome = ProcessOutcome::NotStarted;
  int exitCode = -1;
  int signal = 0;
  std::string output;  // standard output and standard error, interleaved as written
  bool outputCut = false;
  std::size_t bytesDropped = 0;
  std::string error;  // NotStarted: the system's reason

  bool Succeeded() const { return outcome == ProcessOutcome::Exited && exitCode == 0; }
};

// Runs `program` (a path; it is not looked up on PATH) with `arguments` as
// argv[1..], in the caller's environment. Any thread; blocks that thread until
// the run is over. Leaves no child behind: a cancelled or timed-out group is
// killed and reaped.
ProcessResult RunProcessAndCapture(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const ProcessOptions& options = {});

// The note that ends a capped output.
std::string OutputCutNote(std::size_t bytesDropped);

}  // namespace Platform
