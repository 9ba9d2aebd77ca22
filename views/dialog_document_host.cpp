#include "views/dialog_document_host.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "daz2/progress_dialog.h"
#include "views/analysis_progress_dialog.h"

namespace {

// The task's work as the layout dialog's job.
class CTaskJob {
 public:
  explicit CTaskJob(WideUse::ISlowWork* work) : work_(work) {}
  double GetProgress() const { return work_ != nullptr ? work_->GetProgress() : 0.0; }
  bool IsRunning() { return work_ != nullptr && !work_->HasEnded(); }

 private:
  WideUse::ISlowWork* work_;
};

using BarDialog = Dialog::CProgressDlg<130, 1013>;

// How often a wait asks whether it is over.
constexpr int kWaitCheckMs = 2;

}  // namespace

bool CDialogDocumentHost::RunProgress(const CProgressTask& task) {
  if (task.look == CProgressTask::Look::Bar) {
    // The dialog stops the job itself when cancelled.
    return BarDialog(task.work, task.caption, GetMainWindow()).DoModal() == Dialog::kIdOk;
  }
  CTaskJob job(task.work);
  Dialog::CProgressDlg2<CTaskJob> dialog(&job, task.caption, task.cancelAllowed, GetMainWindow());
  if (dialog.DoModal() == Dialog::kIdOk) return true;
  if (task.work != nullptr) task.work->RequestStop();
  return false;
}

void CDialogDocumentHost::WaitUntil(const std::function<bool()>& done) {
  if (!QCoreApplication::instance()) {
    IDocumentHost::WaitUntil(done);
    return;
  }
  // What is queued already runs, even when there is nothing to wait for.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (done()) return;
  // The event loop sleeps until something happens: the window keeps
  // answering, and paints only what changes, while the worker has the
  // processor to itself between the checks.
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(kWaitCheckMs);
  loop.exec();
}
