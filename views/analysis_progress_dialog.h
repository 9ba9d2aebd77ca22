#pragma once
// The small modal dialog the signal analyses wait in: a progress bar and a
// Cancel button. It polls its job every 25 ms, moves the bar, and ends with
// kIdOk once the job has ended; Cancel (the button, Escape or the close box)
// asks the job to stop and ends with kIdCancel. Enter does nothing:
// only the job's end or Cancel ends the dialog. UI thread only.

#include <QProgressBar>
#include <QTimer>

#include <string>

#include "daz2/progress_dialog.h"
#include "daz2/running_dialog.h"
#include "foundation/slow_work.h"

namespace Dialog {

// The window the analyses' dialogs share: its controls and the keys.
class CProgressDlgBase : public CRunningDialog {
 public:
  static constexpr int kTimerMs = 25;

  ~CProgressDlgBase() override;
  // The newest dialog whose modal loop runs, or null.
  static CProgressDlgBase* GetRunning();

  QProgressBar* GetProgressBar() const { return progress_; }
  // Asks the job to stop and ends the dialog with kIdCancel; the job's
  // owner waits for it.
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

// The dialog watching one job (not owned, already started).
template <int DialogId, int ProgressId>
class CProgressDlg : public CProgressDlgBase {
 public:
  CProgressDlg(WideUse::ISlowWork* job, std::string caption, QWidget* owner = nullptr)
      : CProgressDlgBase(DialogId, ProgressId, owner), job_(job), caption_(std::move(caption)) {}

  // kIdOk once the job has ended, kIdCancel when cancelled.
  int DoModal() { return RunModal(caption_); }

  void OnCancel() override {
    if (job_ != nullptr) job_->RequestStop();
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
    progress_->setValue(static_cast<int>(job_->GetProgress() * 100));
    if (job_->HasEnded()) {
      timer_.stop();
      done(kIdOk);
    }
  }

 private:
  WideUse::ISlowWork* job_;
  std::string caption_;
};

}  // namespace Dialog
