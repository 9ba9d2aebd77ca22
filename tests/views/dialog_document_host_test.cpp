/*
 * Tests the document host's RunProgress and WaitUntil. RunProgress shows a progress dialog for a
 * CProgressTask, in either its timed or its bar look, as a child of the host's main window. A Job
 * builds the task from callbacks over its own fields, and timers queued before each call run
 * inside the modal loop, where they inspect the newest running dialog and then end or cancel the
 * job. A Watchdog closes every running dialog after 20 seconds, so a broken test fails instead of
 * hanging.
 */
#include "views/dialog_document_host.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <string>

#include "daz2/fpi2_viewer_base.h"
#include "daz2/progress_dialog.h"
#include "daz2/running_dialog.h"
#include "views/analysis_progress_dialog.h"
#include "platform/text.h"
#include "tests/views/views_test_support.h"
#include "tests/support/event_pump.h"

namespace {

using namespace std::chrono_literals;
using Look = CProgressTask::Look;

// A job the test drives by hand.
struct Job {
  std::atomic<double> progress{0.0};
  std::atomic<bool> ended{false};
  int stops = 0;

  // The callbacks capture this, so the Job must outlive every use of the task; stop only counts
  // its calls and does not end the job.
  CProgressTask Task(Look look, const std::string& caption) {
    CProgressTask task;
    task.look = look;
    task.caption = caption;
    task.progress = [this] { return progress.load(); };
    task.hasEnded = [this] { return ended.load(); };
    task.stop = [this] { ++stops; };
    return task;
  }
};

// A host whose dialogs belong to a window of the test's.
class WindowHost : public ViewTest::RecordingHost {
 public:
  // GetMainWindow is const while the owned window is not, so a const_cast hands it out.
  QWidget* GetMainWindow() const override { return const_cast<QWidget*>(&window); }
  QWidget window;
};

// Ends the modal loops a broken test would never leave, while it lives.
class Watchdog {
 public:
  Watchdog() {
    // With guard_ as the timer's context, destroying the Watchdog drops the timer, so it only
    // reaches dialogs opened during its own test.
    QTimer::singleShot(20s, &guard_, [] {
      for (Dialog::CRunningDialog* dialog : Dialog::CRunningDialog::GetRunningDialogs()) dialog->done(-1);
    });
  }

 private:
  QObject guard_;
};

// What the newest running dialog showed.
struct Seen {
  std::string caption;
  QWidget* parent = nullptr;
  bool timed = false;
  bool bar = false;
  // Stays -1 unless the dialog was seen showing 50 percent.
  double shownProgress = -1;
};

Seen Inspect(Dialog::CRunningDialog* dialog) {
  Seen seen;
  if (dialog == nullptr) return seen;
  seen.caption = dialog->windowTitle().toStdString();
  seen.parent = dialog->parentWidget();
  if (auto* timed = dynamic_cast<Dialog::CProgressDlg2Base*>(dialog)) {
    seen.timed = true;
    std::string value;
    const auto shown = [&] {
      // The timed look shows its bar through the viewer's "ProgressBar" property as text, so the
      // value is parsed and compared with 50, the percentage for 0.5.
      return timed->GetHostWidget().GetViewer()->GetObjectProperty("ProgressBar", "Value", value) &&
             Platform::AtofC(value.c_str()) == 50;
    };
    // Events are pumped because the dialog only picks up the new progress when it next polls.
    if (VadTest::PumpEventsUntil(shown)) seen.shownProgress = 0.5;
  } else if (auto* bar = dynamic_cast<Dialog::CProgressDlgBase*>(dialog)) {
    seen.bar = true;
    if (VadTest::PumpEventsUntil([&] { return bar->GetProgressBar()->value() == 50; })) seen.shownProgress = 0.5;
  }
  return seen;
}

Dialog::CRunningDialog* Newest() { return Dialog::CRunningDialog::GetNewestOf<Dialog::CRunningDialog>(); }

TEST(DialogDocumentHost, EachLookRunsItsDialogOverTheMainWindowUntilTheJobEnds) {
  for (const Look look : {Look::Timed, Look::Bar}) {
    SCOPED_TRACE(look == Look::Timed ? "timed" : "bar");
    WindowHost host;
    Job job;
    Seen seen;
    Watchdog watchdog;
    QTimer::singleShot(0, [&] {
      job.progress = 0.5;
      seen = Inspect(Newest());
      job.ended = true;
    });
    // True when the job ends without a cancel.
    EXPECT_TRUE(host.RunProgress(job.Task(look, "変換中")));
    EXPECT_EQ(job.stops, 0);
    EXPECT_EQ(seen.caption, "変換中");
    EXPECT_EQ(seen.parent, &host.window);
    EXPECT_EQ(seen.timed, look == Look::Timed);
    EXPECT_EQ(seen.bar, look == Look::Bar);
    EXPECT_EQ(seen.shownProgress, 0.5);
    // No dialog is left running once RunProgress returns.
    EXPECT_TRUE(Dialog::CRunningDialog::GetRunningDialogs().empty());
  }
}

TEST(DialogDocumentHost, CancelStopsTheJobOnceAndAnswersFalse) {
  for (const Look look : {Look::Timed, Look::Bar}) {
    SCOPED_TRACE(look == Look::Timed ? "timed" : "bar");
    WindowHost host;
    Job job;
    Watchdog watchdog;
    int stopsWhileShown = -1;
    QTimer::singleShot(0, [&] {
      // Only one of the two casts succeeds, so each look is cancelled exactly once.
      if (auto* timed = dynamic_cast<Dialog::CProgressDlg2Base*>(Newest())) timed->OnCancel();
      if (auto* bar = dynamic_cast<Dialog::CProgressDlgBase*>(Newest())) bar->OnCancel();
      // Read right after OnCancel; the timed look calls stop only after this callback returns, yet
      // still exactly once in total.
      stopsWhileShown = job.stops;
    });
    EXPECT_FALSE(host.RunProgress(job.Task(look, "計算中")));
    EXPECT_EQ(job.stops, 1);
    // The analyses' dialog waits for the stopped job before it closes.
    EXPECT_EQ(stopsWhileShown, look == Look::Bar ? 1 : 0);
  }
}

TEST(DialogDocumentHost, WaitingDispatchesWhatIsQueuedEvenWhenAlreadyDone) {
  WindowHost host;
  bool queuedRan = false;
  QTimer::singleShot(0, [&] { queuedRan = true; });
  // The condition already holds, yet the zero-delay timer still runs, so WaitUntil dispatches
  // queued events before it checks.
  host.WaitUntil([] { return true; });
  EXPECT_TRUE(queuedRan);

  // The wait ends once an event handled during it says so.
  bool done = false;
  // Set by a timer that fires only while WaitUntil is pumping events.
  QTimer::singleShot(10, [&] { done = true; });
  host.WaitUntil([&] { return done; });
  EXPECT_TRUE(done);
}

}  // namespace
