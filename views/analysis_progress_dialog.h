#pragma once
// The small modal dialog the signal analyses wait in: a progress bar and a
// Cancel button. It polls its job every 25 ms, moves the bar, and ends with
// kIdOk once the job has ended; Cancel (the button, Escape or the close box)
// stops the job, waits for it and ends with kIdCancel. Enter does nothing:
// only the job's end or Cancel ends the dialog. UI thread only.

#include <QProgressBar>
#include <QTimer>

#include <string>

#include "daz2/progress_dialog.h"
#include "daz2/running_dialog.h"
#include "document/document_base.h"

namespace Dialog {

// The window the analyses' dialogs share: its controls and the keys.
class CProgressDlgBase : public CRunningDialog {
 public:
  static constexpr int kTimerMs = 25;

  ~CProgressDlgBase() override;
  // The newest dialog whose modal loop runs, or null.
  static CProgressDlgBase* GetRunning();

  QProgressBar* GetProgressBar() const { return progress_; }
  // Stops the job, waits for it and ends the dialog with kIdCancel.
  virtual void OnCancel() = 0;
  void reject() override { OnCancel(); }

 protected:
  // dialogId and progressId name the dialog and its bar (object names).
  CProgressDlgBase(int dialogId, int progressId, QWidget* owner);
  // Translates the texts, sets the caption, starts the poll and runs the
  // modal loop; the code it ended with.
  int RunModal(const std::string& caption);
  virtual void OnTimer() = 0;

  QProgressBar* progress_;
  QTimer timer_;
};

// What the dialog asks of a job: its progress, whether it has ended, and
// how it is stopped.
template <typename T>
struct CProgressJob;

template <>
struct CProgressJob<const CProgressTask> {
  static float Progress(const CProgressTask& task) {
    return task.progress ? static_cast<float>(task.progress()) : 0.0f;
  }
  static bool HasEnded(const CProgressTask& task) { return task.hasEnded(); }
  static void Stop(const CProgressTask& task) {
    if (task.stop) task.stop();
  }
};

// The dialog watching one job of type T (not owned, already started).
template <typename T, int DialogId, int ProgressId>
class CProgressDlg : public CProgressDlgBase {
 public:
  CProgressDlg(T* job, std::string caption, QWidget* owner = nullptr)
      : CProgressDlgBase(DialogId, ProgressId, owner), job_(job), caption_(std::move(caption)) {}

  // kIdOk once the job has ended, kIdCancel when cancelled.
  int DoModal() { return RunModal(caption_); }

  void OnCancel() override {
    if (job_ != nullptr) CProgressJob<T>::Stop(*job_);
    timer_.stop();
    done(kIdCancel);
  }

 protected:
  void OnTimer() override {
    if (job_ == nullptr) {
      timer_.stop();
      done(kIdOk);
      return;
    }
    progress_->setValue(static_cast<int>(CProgressJob<T>::Progress(*job_) * 100));
    if (CProgressJob<T>::HasEnded(*job_)) {
      timer_.stop();
      done(kIdOk);
    }
  }

 private:
  T* job_;
  std::string caption_;
};

}  // namespace Dialog
