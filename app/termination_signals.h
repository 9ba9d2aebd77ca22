#pragma once
// Ends the event loop when the process is asked to terminate (SIGTERM,
// SIGINT, SIGHUP), so the program's clean-up runs: its instance socket and
// its conversion folder go. UI thread, after the application object exists.

class CTerminationSignals {
 public:
  CTerminationSignals();
  // Puts the previous signal actions back.
  ~CTerminationSignals();
  CTerminationSignals(const CTerminationSignals&) = delete;
  CTerminationSignals& operator=(const CTerminationSignals&) = delete;

 private:
  class CNotifier;
  CNotifier* m_notifier;
};
