#include "views/dialog_document_host.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <thread>

#include "daz2/progress_dialog.h"
#include "views/analysis_progress_dialog.h"

namespace {

// The task as the layout dialog's job.
class CTaskJob {
 public:
  explicit CTaskJob(const CProgressTask& task) : task_(task) {}
  double GetProgress() const { return task_.progress ? task_.progress() : 0.0; }
  bool IsRunning() { return !task_.hasEnded(); }

 private:
  const CProgressTask& task_;
};

using BarDialog = Dialog::CProgressDlg<const CProgressTask, 130, 1013>;

}  // namespace

bool CDialogDocumentHost::RunProgress(const CProgressTask& task) {
  if (task.look == CProgressTask::Look::Bar) {
    // The dialog stops the job itself when cancelled.
    return BarDialog(&task, task.caption, GetMainWindow()).DoModal() == Dialog::kIdOk;
  }
  CTaskJob job(task);
  Dialog::CProgressDlg2<CTaskJob> dialog(&job, task.caption, task.cancelAllowed, GetMainWindow());
  if (dialog.DoModal() == Dialog::kIdOk) return true;
  if (task.stop) task.stop();
  return false;
}

void CDialogDocumentHost::WaitUntil(const std::function<bool()>& done) {
  for (;;) {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (done()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
