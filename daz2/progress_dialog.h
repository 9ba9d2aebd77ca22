#pragma once
// The modal dialog that shows the progress of a background job while the
// user waits: a gradient bar with the elapsed and the estimated remaining
// time over it and, when the job may be cancelled, a Cancel button beside
// it. Its whole client area is a layout viewer fed from one of two built-in
// layout texts. It polls the job every 100 ms and ends itself when the job
// stops; it never stops or waits for the job itself.
//
// The job type needs two operations, callable while the job's threads run:
//   double GetProgress() const;  // 0.0 to 1.0, read without blocking
//   bool IsRunning();            // false once the job has stopped
// UI thread only.

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "daz2/fpi2_event.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_viewer.h"
#include "daz2/qt_viewer_host.h"
#include "daz2/running_dialog.h"
#include "platform/text.h"

namespace Dialog {

// What DoModal answers.
constexpr int kIdOk = 1;      // the job stopped running
constexpr int kIdCancel = 2;  // the user cancelled; the owner stops the job

// The time text's format; its translation is used only when it has the same
// conversions.
inline constexpr const char* kProgressFormat = "Total: %02d:%02d / Remain: %02d:%02d";

// The built-in layout (layout-text bytes): with a Cancel button captioned
// cancelCaption (UTF-8; line breaks dropped so that it stays one value), or
// without one.
std::string BuildProgressLayout(bool cancelAllowed, const std::string& cancelCaption);
// The same with the translation of "Cancel".
std::string GetProgressLayout(bool cancelAllowed);
// Whether two printf formats hold the same conversion specifications in the
// same order ("%%" is no conversion; a lone final "%" never matches).
bool HasSameConversions(const std::string& format, const std::string& original);
// formatUtf8 (which must have the conversions of kProgressFormat) filled with
// elapsed minutes modulo 60, elapsed seconds, remaining minutes and remaining
// seconds; the hours of the elapsed time are not shown.
std::string FillProgressFormat(const std::string& formatUtf8, int64_t elapsed, int remaining);
// The time text in the translated format, or in kProgressFormat when the
// translation has other conversions. UTF-8.
std::string FormatProgressTime(int64_t elapsed, int remaining);
// elapsed / progress - elapsed, computed in double; 0 without progress, and
// kept within [0, INT_MAX] whatever the progress says.
int EstimateRemainingSeconds(int64_t elapsed, double progress);

// Makes the kinds the progress layouts hold: Brush, Button, Text and
// ProgressBar; false for other section names.
struct CProgressDlg2DAZ2ObjectCreator {
  static bool Create(const std::string& sectionName, DAZ2::CFPI2ViewerBase& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object);
};

// The dialog window: its client area is one layout host, and it turns
// Escape and the close box into OnCancel.
class CProgressDlg2Base : public CRunningDialog {
 public:
  ~CProgressDlg2Base() override;

  // The progress dialogs whose modal loop runs, newest last.
  static std::vector<CProgressDlg2Base*> GetStack();
  // The newest of them, or null.
  static CProgressDlg2Base* GetNewest();
  // The client size: 192 × 32 dialog units of the dialog font the layouts
  // were made for, scaled by screenDpi / 96.
  static QSize GetClientSize(float screenDpi);

  DAZ2::CFPI2QtHostWidget& GetHostWidget() { return host_; }

  // Escape, the close box and the Cancel button.
  virtual void OnCancel() = 0;
  // Enter would end the dialog here; it may only once the job has stopped.
  virtual void OnOK() = 0;
  void reject() override { OnCancel(); }
  void accept() override { OnOK(); }

 protected:
  // The parent is the newest running progress dialog, else owner.
  explicit CProgressDlg2Base(QWidget* owner);

  // Sizes the dialog, places it at its parent's top-left corner and runs the
  // modal loop with the dialog on the stack; the code it ended with.
  int RunModalLoop();

  DAZ2::CFPI2QtHostWidget host_;
};

// The progress dialog watching one job of type Job.
template <typename Job>
class CProgressDlg2 : public CProgressDlg2Base {
 public:
  using Viewer = DAZ2::CFPI2Viewer<CProgressDlg2<Job>, CProgressDlg2DAZ2ObjectCreator>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // job (not owned) is already running; caption is UTF-8.
  CProgressDlg2(Job* job, std::string caption, bool cancelAllowed, QWidget* owner = nullptr)
      : CProgressDlg2Base(owner),
        job_(job),
        caption_(std::move(caption)),
        cancelAllowed_(cancelAllowed) {
    host_.SetViewer(&viewer_);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { OnTimer(); });
  }
  ~CProgressDlg2() override {
    timer_.stop();
    host_.SetViewer(nullptr);
  }

  // kIdOk once the job has stopped, kIdCancel when the user cancelled.
  int DoModal() {
    OnCreate();
    OnInitDialog();
    const int code = RunModalLoop();
    OnDestroy();
    return code;
  }

  // The window's creation: the layout is opened and the clock starts.
  void OnCreate() {
    viewer_.OpenFromText(GetProgressLayout(cancelAllowed_));
    start_ = clock_();
    ended_ = false;
  }
  // The caption and the 100 ms poll.
  bool OnInitDialog() {
    setWindowTitle(QString::fromStdString(caption_));
    timer_.start(100);
    return true;
  }
  void OnDestroy() { timer_.stop(); }

  // One poll: the bar follows the progress; the time text changes once per
  // elapsed second; a job that no longer runs ends the dialog.
  void OnTimer() {
    const double progress = job_ ? job_->GetProgress() : 0.0;
    viewer_.SetObjectDouble("ProgressBar", "Value", progress * 100);
    const int64_t elapsed = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(clock_() - start_).count());
    if (elapsed != shownElapsed_) {
      const int remaining = EstimateRemainingSeconds(elapsed, progress);
      viewer_.SetObjectString("ProgressText", "Text",
                              Platform::Utf8ToCp932(FormatProgressText(elapsed, remaining)));
      shownElapsed_ = elapsed;
    }
    if (!IsJobRunning()) done(kIdOk);
  }

  void OnCancel() override {
    if (cancelAllowed_) done(kIdCancel);
  }
  // The first ending holds: no poll after it can change the code.
  void done(int code) override {
    timer_.stop();
    if (ended_) return;
    ended_ = true;
    QDialog::done(code);
  }
  void OnOK() override {
    if (!IsJobRunning()) done(kIdOk);
  }

  // Events of the layout: a click on "Cancel" cancels.
  bool OnDAZ2Notify(const DAZ2::CFPI2Event& event) {
    if (event.code != DAZ2::kFPI2Clicked || event.sender != "Cancel") return false;
    OnCancel();
    return true;
  }
  DAZ2::IFPI2HostWindow* GetViewerWindow() { return &host_; }

  // The time text (UTF-8).
  virtual std::string FormatProgressText(int64_t elapsed, int remaining) {
    return FormatProgressTime(elapsed, remaining);
  }

  Viewer& GetViewer() { return viewer_; }
  bool IsCancelAllowed() const { return cancelAllowed_; }
  // Replaces the clock the elapsed time is read from (before OnCreate).
  void SetClock(Clock clock) { clock_ = std::move(clock); }

 private:
  bool IsJobRunning() { return job_ && job_->IsRunning(); }

  Job* job_;
  Viewer viewer_{this};
  std::chrono::steady_clock::time_point start_;
  int64_t shownElapsed_ = 0;
  std::string caption_;
  bool cancelAllowed_;
  bool ended_ = false;
  QTimer timer_;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace Dialog
