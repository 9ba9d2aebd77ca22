/*
 * Drives the analyses' progress dialog with a job the test controls, reached through a
 * CProgressJob specialisation: the dialog polls Progress and HasEnded, and calls Stop on a cancel.
 * Timers queued before DoModal run inside its modal loop, where they change the job and read what
 * the dialog shows. The tests check that the bar follows the progress, that the dialog closes with
 * OK once the job ends, that Enter is ignored while Escape and Cancel stop the job, and that texts
 * are translated but the caption is not.
 */
#include "views/analysis_progress_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <string>

#include "foundation/string_table.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

// A job the test drives by hand.
struct FakeJob {
  std::atomic<float> progress{0.0f};
  std::atomic<bool> ended{false};
  // Set only by Stop, so it tells a cancel apart from a normal end.
  bool stopped = false;
};

}  // namespace

// This specialisation is the dialog's only view of a FakeJob.
template <>
struct Dialog::CProgressJob<FakeJob> {
  static float Progress(const FakeJob& job) { return job.progress.load(); }
  static bool HasEnded(const FakeJob& job) { return job.ended.load(); }
  static void Stop(FakeJob& job) {
    job.stopped = true;
    // Marking the job ended as well lets the dialog, which waits for a stopped job, close after a
    // cancel.
    job.ended = true;
  }
};

namespace {

using FakeDialog = Dialog::CProgressDlg<FakeJob, 130, 1013>;

TEST(AnalysisProgressDialog, TheBarFollowsTheJobAndTheDialogEndsWithIt) {
  FakeJob job;
  FakeDialog dialog(&job, "計算中");
  int shown = -1;
  // 0.427 shows as 42, so the bar truncates the percentage rather than rounding it to 43.
  QTimer::singleShot(0, [&] { job.progress = 0.427f; });
  // The 200 ms delay gives the dialog time to poll the new progress before the job ends.
  QTimer::singleShot(200, [&] {
    shown = dialog.GetProgressBar()->value();
    job.ended = true;
  });
  EXPECT_EQ(dialog.DoModal(), Dialog::kIdOk);
  EXPECT_EQ(shown, 42);
  EXPECT_FALSE(job.stopped);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "計算中");
  EXPECT_EQ(dialog.GetProgressBar()->objectName().toStdString(), "1013");
  // Once closed, the dialog no longer counts as running.
  EXPECT_EQ(Dialog::CProgressDlgBase::GetRunning(), nullptr);
}

TEST(AnalysisProgressDialog, EnterIsIgnoredAndCancelStopsTheJob) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "the Cancel button");
    FakeJob job;
    FakeDialog dialog(&job, "計算中");
    bool runningAfterEnter = false;
    QTimer::singleShot(0, [&] {
      QTest::keyClick(&dialog, Qt::Key_Return);
      QTest::keyClick(&dialog, Qt::Key_Enter);
      // Recorded after both Enter keys: the dialog must still be open and the job must not be
      // stopped.
      runningAfterEnter = dialog.isVisible() && !job.stopped;
      if (escape) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
      } else if (auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("2"))) {
        cancel->click();
      }
    });
    EXPECT_EQ(dialog.DoModal(), Dialog::kIdCancel);
    EXPECT_TRUE(runningAfterEnter);
    EXPECT_TRUE(job.stopped);
  }
}

TEST(AnalysisProgressDialog, TextsAreTranslatedButTheCaptionIsKept) {
  VadTest::ScratchFolder folder;
  // The table is written in CP932 with a [Window] section; the caption text has a translation too,
  // yet the caption must stay untranslated.
  VadTest::WriteFile(folder / "String.jpn", Platform::Utf8ToCp932("[Window]\r\nキャンセル=Cancel\r\n計算中=Busy\r\n"));
  ASSERT_TRUE(WideUse::CStringTable::GetInstance().LoadFile((folder / "String.jpn").string(), false));
  FakeJob job;
  FakeDialog dialog(&job, "計算中");
  std::string cancelText;
  QTimer::singleShot(0, [&] {
    if (auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("2"))) cancelText = cancel->text().toStdString();
    job.ended = true;
  });
  EXPECT_EQ(dialog.DoModal(), Dialog::kIdOk);
  EXPECT_EQ(cancelText, "Cancel");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "計算中");
  VadTest::WriteFile(folder / "empty.jpn", "");
  // Loading an empty table afterwards keeps these translations out of later tests in the same
  // process.
  WideUse::CStringTable::GetInstance().LoadFile((folder / "empty.jpn").string(), false);
}

}  // namespace
