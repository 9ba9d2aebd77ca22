/*
 * Checks the progress dialog, which shows a layout with a bar, a time text and an optional Cancel
 * button over a job it polls for progress and running state. The layout text is built and
 * optionally translated through the process-wide string table, and times are formatted from
 * elapsed seconds and progress. A timer poll moves the bar on every tick, renews the text once per
 * whole second and ends the dialog with OK when the job stops. ProgressTick drives that poll by
 * hand with a fake clock. ProgressModal runs DoModal, with timers posting input and a watchdog.
 */
#include "daz2/progress_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "daz2/fpi2_button.h"
#include "daz2/fpi2_progress_bar.h"
#include "daz2/fpi2_values.h"
#include "foundation/string_table.h"
#include "platform/text.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Dialog::kIdCancel;
using Dialog::kIdOk;

// A job whose progress and running state the test (or a thread) sets.
struct FakeJob {
  // Atomic because a worker thread writes these values while the dialog's poll reads them.
  std::atomic<double> progress{0};
  std::atomic<bool> running{true};
  double GetProgress() const { return progress.load(); }
  bool IsRunning() { return running.load(); }
};

using Dlg = Dialog::CProgressDlg2<FakeJob>;

// The expected layout with Cancel: bar and text stop 80 units from the right edge, and the button
// fills that strip.
constexpr const char* kWithCancel =
    "[Viewer]\r\nDpi=96.0\r\n[Brush]\r\nPosition=L0,T0,R0,B0\r\nColor=DefaultFaceColor\r\n"
    "[ProgressBar]\r\nPosition=L0,T0,R80,B0\r\nName=ProgressBar\r\n"
    "[Text]\r\nPosition=L0,T0,R80,B0\r\nName=ProgressText\r\nColor=0xffffffff\r\nAlign=C,C\r\n"
    "[Button]\r\nPosition=R80,T0,R0,B0\r\nName=Cancel\r\nOption=Edge\r\nText=Cancel";
// Without the button, bar and text span the full width.
constexpr const char* kWithoutCancel =
    "[Viewer]\r\nDpi=96.0\r\n[Brush]\r\nPosition=L0,T0,R0,B0\r\nColor=DefaultFaceColor\r\n"
    "[ProgressBar]\r\nPosition=L0,T0,R0,B0\r\nName=ProgressBar\r\n"
    "[Text]\r\nPosition=L0,T0,R0,B0\r\nName=ProgressText\r\nColor=0xffffffff\r\nAlign=C,C\r\n";

// Returns the property as text; a missing object or property fails the test without aborting it.
std::string Property(Dlg& dialog, const char* object, const char* property) {
  std::string value;
  EXPECT_TRUE(dialog.GetViewer().GetObjectProperty(object, property, value))
      << object << "." << property;
  return value;
}

// Ends a modal loop that a broken test would never leave.
void Watchdog(QDialog& dialog) {
  // done(-1) ends DoModal with a code no assertion expects, so a hang shows up as a failure
  // instead of blocking the run.
  QTimer::singleShot(20s, &dialog, [&dialog] { dialog.done(-1); });
}

void SendKey(QWidget& widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
}

void SendMouse(QWidget& widget, QEvent::Type type, QPoint at) {
  // The pressed-button state is Left for move and press and none for the release.
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}

// The centre of a layout object in the host widget's pixels.
QPoint CentreOf(Dlg& dialog, const char* name) {
  DAZ2::CFPI2ObjectBase* object = dialog.GetViewer().FindObject(name);
  // Returns a point outside any widget when the object is missing.
  if (!object) return QPoint(-1, -1);
  return dialog.GetViewer().LayoutToDevice(object->GetRect()).center();
}

// The built-in layouts must match the expected texts exactly. GetProgressLayout gives the same
// texts when no language file is loaded.
TEST(ProgressLayouts, BuiltInTextsByteForByte) {
  EXPECT_EQ(Dialog::BuildProgressLayout(true, "Cancel"), kWithCancel);
  EXPECT_EQ(Dialog::BuildProgressLayout(false, "Cancel"), kWithoutCancel);
  // Without a language file "Cancel" stays as it is.
  EXPECT_EQ(Dialog::GetProgressLayout(true), kWithCancel);
  EXPECT_EQ(Dialog::GetProgressLayout(false), kWithoutCancel);
}

// The caption goes into the last Text= line and must not start new lines or sections. CR and LF
// are dropped, quotes and backslashes are escaped, and CP932 text is kept byte for byte.
TEST(ProgressLayouts, TheCaptionStaysOneValue) {
  FakeJob job;
  struct Case {
    const char* caption;
    const char* lastLine;
    const char* shown;  // the button's caption after loading
  };
  // A null lastLine or shown means Text= followed by the caption's unchanged CP932 bytes.
  const Case cases[] = {
      {"Stop\r\n[Brush]\r\nColor=ffff0000", "Text=Stop[Brush]Color=ffff0000",
       "Stop[Brush]Color=ffff0000"},
      {"a\"b\\c", "Text=a\\\"b\\\\c", "a\"b\\c"},
      {"中止", nullptr, nullptr},
      // Double-byte characters whose second byte is a backslash stay whole.
      {"表示ソ", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const std::string layout = Dialog::BuildProgressLayout(true, c.caption);
    const std::string lastLine = layout.substr(layout.rfind("\r\n") + 2);
    const std::string expected =
        c.lastLine ? c.lastLine : "Text=" + Platform::Utf8ToCp932(c.caption);
    EXPECT_EQ(lastLine, expected);
    Dlg dialog(&job, "t", true);
    ASSERT_TRUE(dialog.GetViewer().OpenFromText(layout));
    // Brush, bar, text and button: no section was added.
    EXPECT_EQ(dialog.GetViewer().GetObjectCount(), 4u);
    EXPECT_EQ(Property(dialog, "ProgressBar", "Value"), "0");
    // Cancel is a button over the base viewer, and its caption reads back unescaped.
    auto* button = dynamic_cast<DAZ2::CFPI2Button<DAZ2::CFPI2ViewerBase>*>(
        dialog.GetViewer().FindObject("Cancel"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetCaption().GetText(), c.shown ? c.shown : Platform::Utf8ToCp932(c.caption));
  }
}

TEST(ProgressText, FormatTable) {
  struct Case {
    int64_t elapsed;
    int remaining;
    const char* text;
  };
  // Elapsed seconds are shown as minutes and seconds within the hour. Remaining seconds are shown
  // as total minutes and seconds, so INT_MAX becomes 35791394 minutes and 7 seconds.
  const Case cases[] = {
      {0, 0, "Total: 00:00 / Remain: 00:00"},
      {75, 130, "Total: 01:15 / Remain: 02:10"},
      // The hours of the elapsed time are dropped; remaining minutes go on.
      {3725, 3725, "Total: 02:05 / Remain: 62:05"},
      {3600, 59, "Total: 00:00 / Remain: 00:59"},
      {59, 60, "Total: 00:59 / Remain: 01:00"},
      {int64_t{1} << 40, INT_MAX, "Total: 36:16 / Remain: 35791394:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    EXPECT_EQ(Dialog::FormatProgressTime(c.elapsed, c.remaining), c.text);
  }
}

TEST(ProgressText, RemainingTimeIsEstimatedInDoubleAndKeptInRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int64_t elapsed;
    double progress;
    int remaining;
  };
  // Remaining time is elapsed × (1 − p) / p: 40 at 0.5 gives 40, 30 at 0.25 gives 90, and 7 at 0.3
  // gives 16.33, cut to 16. Progress at or below 0, at or above 1, or NaN gives 0. Results beyond
  // int range are clamped to INT_MAX.
  const Case cases[] = {
      {40, 0.5, 40},       {30, 0.25, 90}, {10, 0, 0},   {10, -0.5, 0},
      {10, 1, 0},          {10, 1.5, 0},   {10, nan, 0}, {10, 1e-300, INT_MAX},
      {10, 1e-9, INT_MAX}, {0, 0.5, 0},    {7, 0.3, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsed << " " << c.progress);
    EXPECT_EQ(Dialog::EstimateRemainingSeconds(c.elapsed, c.progress), c.remaining);
  }
}

TEST(ProgressText, TranslationsMustKeepTheConversions) {
  const std::string original = Dialog::kProgressFormat;
  struct Case {
    const char* format;
    bool same;
  };
  // A translated format is used only if its conversions match the built-in four %02d in the same
  // order; %% is allowed. Extra, missing or differently typed conversions, a star width, %n and a
  // trailing lone % are all refused.
  const Case cases[] = {
      {"経過 %02d:%02d 残り %02d:%02d", true},
      {"100%% %02d:%02d / %02d:%02d", true},
      {"Total %02d:%02d", false},
      {"%02d:%02d / %02d:%02d %s", false},
      {"%s:%02d / %02d:%02d", false},
      {"%d:%02d / %02d:%02d", false},
      {"%02ld:%02d / %02d:%02d", false},
      {"%02d:%02d / %02d:%02d %n", false},
      {"%02d:%02d / %02d:%02d %", false},
      {"%*d:%02d / %02d:%02d", false},
      {"no conversions", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Dialog::HasSameConversions(c.format, original), c.same);
  }
  // 61 s and 122 s become 01:01 and 02:02, and %% turns into a single %.
  EXPECT_EQ(Dialog::FillProgressFormat("100%% %02d:%02d / %02d:%02d", 61, 122),
            "100% 01:01 / 02:02");
}

// A language file for the process's string table, emptied again afterwards.
class ProgressTranslation : public ::testing::Test {
 protected:
  // Language files are CP932, so the UTF-8 text is converted before it is written and loaded into
  // the process-wide table.
  void Load(const std::string& utf8) {
    VadTest::WriteFile(folder / "String.jpn", Platform::Utf8ToCp932(utf8));
    ASSERT_TRUE(
        WideUse::CStringTable::GetInstance().LoadFile((folder / "String.jpn").string(), false));
  }
  // Loads an empty file so the translation does not leak into later tests.
  void TearDown() override {
    VadTest::WriteFile(folder / "empty.jpn", "");
    WideUse::CStringTable::GetInstance().LoadFile((folder / "empty.jpn").string(), false);
  }
  VadTest::ScratchFolder folder;
};

TEST_F(ProgressTranslation, TranslatedCaptionAndFormat) {
  Load(
      "[Text]\r\nCancel=キャンセル\r\n"
      "Total: %02d:%02d / Remain: %02d:%02d=経過 %02d:%02d 残り %02d:%02d\r\n");
  const std::string layout = Dialog::GetProgressLayout(true);
  // The translated caption replaces the last six bytes of the built-in text, the word Cancel.
  EXPECT_EQ(layout, std::string(kWithCancel, std::strlen(kWithCancel) - 6) +
                        Platform::Utf8ToCp932("キャンセル"));
  EXPECT_EQ(Dialog::FormatProgressTime(75, 130), "経過 01:15 残り 02:10");

  // A translation with other conversions is not used.
  Load("[Text]\r\nTotal: %02d:%02d / Remain: %02d:%02d=%s %02d:%02d %02d:%02d\r\n");
  EXPECT_EQ(Dialog::FormatProgressTime(75, 130), "Total: 01:15 / Remain: 02:10");
}

// The dialog's poll driven by hand with a fake clock.
class ProgressTick : public ::testing::Test {
 protected:
  // SetClock comes before OnCreate, so the start time is read from the fake clock at its zero
  // point.
  void SetUp() override {
    dialog.SetClock([this] { return now; });
    dialog.OnCreate();
  }
  void Tick(std::chrono::milliseconds after, double progress) {
    // Sets the time absolutely from the clock's zero point instead of advancing it.
    now = std::chrono::steady_clock::time_point{} + after;
    job.progress = progress;
    dialog.OnTimer();
  }
  std::string Text() { return Property(dialog, "ProgressText", "Text"); }

  FakeJob job;
  Dlg dialog{&job, "Converting", true};
  std::chrono::steady_clock::time_point now{};
};

TEST_F(ProgressTick, BarEveryTickTextEverySecondEndOnStop) {
  Tick(100ms, 0.25);
  // Progress 0.25 shows as bar value 25, a percentage.
  EXPECT_EQ(Property(dialog, "ProgressBar", "Value"), "25");
  // Before the first whole second the text is empty.
  EXPECT_EQ(Text(), "");
  Tick(1200ms, 0.25);
  // After 1 s at 0.25, the remaining time is 1 × 0.75 / 0.25 = 3 s.
  EXPECT_EQ(Text(), "Total: 00:01 / Remain: 00:03");
  // Within the same second only the bar moves.
  Tick(1900ms, 0.5);
  EXPECT_EQ(Property(dialog, "ProgressBar", "Value"), "50");
  EXPECT_EQ(Text(), "Total: 00:01 / Remain: 00:03");
  Tick(40s, 0.5);
  // After 40 s at 0.5, the remaining time is 40 × 0.5 / 0.5 = 40 s.
  EXPECT_EQ(Text(), "Total: 00:40 / Remain: 00:40");
  Tick(45s, 0);
  // Progress 0 gives a remaining time of 0 instead of a division by zero.
  EXPECT_EQ(Text(), "Total: 00:45 / Remain: 00:00");
  // Result 0 means the dialog has not ended yet.
  EXPECT_EQ(dialog.result(), 0);
  job.running = false;
  // The poll that finds the job stopped sets the bar to 100 and ends the dialog with OK, before
  // the next whole second.
  Tick(45500ms, 1);
  EXPECT_EQ(Property(dialog, "ProgressBar", "Value"), "100");
  EXPECT_EQ(dialog.result(), kIdOk);
}

TEST_F(ProgressTick, EnterCancelAndTheCancelEvent) {
  // While the job runs nothing but a cancel ends the dialog.
  dialog.accept();
  SendKey(dialog, Qt::Key_Return);
  SendKey(dialog, Qt::Key_Enter);
  EXPECT_EQ(dialog.result(), 0);
  // Only a Clicked event from Cancel is handled; other objects and other event kinds return false.
  DAZ2::CFPI2Event other("ProgressBar", DAZ2::kFPI2Clicked);
  EXPECT_FALSE(dialog.OnDAZ2Notify(other));
  DAZ2::CFPI2Event entered("Cancel", DAZ2::kFPI2PointerEntered);
  EXPECT_FALSE(dialog.OnDAZ2Notify(entered));
  EXPECT_EQ(dialog.result(), 0);
  DAZ2::CFPI2Event clicked("Cancel", DAZ2::kFPI2Clicked);
  EXPECT_TRUE(dialog.OnDAZ2Notify(clicked));
  EXPECT_EQ(dialog.result(), kIdCancel);
  // A poll that finds the job stopped after the cancel changes nothing.
  job.running = false;
  Tick(2s, 1);
  EXPECT_EQ(dialog.result(), kIdCancel);

  // Once the job has stopped, Enter's accept may end it.
  FakeJob stopped;
  stopped.running = false;
  Dlg done(&stopped, "Converting", false);
  // A dialog over a job that has already stopped accepts with kIdOk.
  done.accept();
  EXPECT_EQ(done.result(), kIdOk);
  done.setResult(0);
  done.reject();
  EXPECT_EQ(done.result(), 0);
}

class ProgressModal : public ::testing::Test {
 protected:
  // Every dialog must remove itself from the shared stack of running dialogs by the time the test
  // ends.
  void TearDown() override { EXPECT_TRUE(Dialog::CProgressDlg2Base::GetStack().empty()); }
  FakeJob job;
};

TEST_F(ProgressModal, AJobThatHasStoppedEndsTheDialogWithOk) {
  job.running = false;
  Dlg dialog(&job, "Converting", true);
  Watchdog(dialog);
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(dialog.windowTitle(), "Converting");
}

TEST_F(ProgressModal, AJobRunningOnAThreadIsFollowedToItsEnd) {
  Dlg dialog(&job, "Converting", false);
  Watchdog(dialog);
  // The worker moves the progress to 1 over about 200 ms and then stops the job; the dialog has to
  // follow it with no help from the test.
  std::thread worker([this] {
    for (int i = 1; i <= 100; ++i) {
      job.progress = i / 100.0;
      std::this_thread::sleep_for(2ms);
    }
    job.running = false;
  });
  const int code = dialog.DoModal();
  worker.join();
  EXPECT_EQ(code, kIdOk);
  // AtofC reads the value independently of the locale; any value above zero shows that the bar was
  // updated.
  EXPECT_GT(Platform::AtofC(Property(dialog, "ProgressBar", "Value")), 0);
}

TEST_F(ProgressModal, ClickingCancelEndsWithCancelWhileTheJobRuns) {
  Dlg dialog(&job, "Converting", true);
  Watchdog(dialog);
  bool hadCanvas = false, loggedCapture = false, grabbed = true;
  // Posted with zero delay, so it runs inside DoModal once the dialog is up.
  QTimer::singleShot(0, &dialog, [&] {
    DAZ2::CFPI2QtHostWidget& host = dialog.GetHostWidget();
    hadCanvas = dialog.GetViewer().HasCanvas();
    EXPECT_EQ(Dialog::CProgressDlg2Base::GetNewest(), &dialog);
    const QPoint at = CentreOf(dialog, "Cancel");
    SendMouse(host, QEvent::MouseMove, at);
    // Hovering takes the layout's capture without grabbing the pointer.
    loggedCapture = host.HasCapture();
    grabbed = QWidget::mouseGrabber() != nullptr;
    SendMouse(host, QEvent::MouseButtonPress, at);
    SendMouse(host, QEvent::MouseButtonRelease, at);
  });
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_TRUE(hadCanvas);
  EXPECT_TRUE(loggedCapture);
  EXPECT_FALSE(grabbed);
  // Cancel ends the dialog but does not stop the job.
  EXPECT_TRUE(job.IsRunning());
}

TEST_F(ProgressModal, WithoutCancelOnlyTheJobEndsIt) {
  Dlg dialog(&job, "Converting", false);
  Watchdog(dialog);
  bool visibleAfterKeys = false, hasButton = true;
  // Escape, Enter and a close event all leave a dialog without Cancel open; only stopping the job
  // ends it, with OK.
  QTimer::singleShot(0, &dialog, [&] {
    hasButton = dialog.GetViewer().FindObject("Cancel") != nullptr;
    SendKey(dialog.GetHostWidget(), Qt::Key_Escape);
    SendKey(dialog.GetHostWidget(), Qt::Key_Return);
    SendKey(dialog, Qt::Key_Enter);
    QCloseEvent close;
    QCoreApplication::sendEvent(&dialog, &close);
    // Gives any deferred close a chance to run before visibility is checked.
    VadTest::PumpEventsFor(300ms);
    visibleAfterKeys = dialog.isVisible();
    job.running = false;
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_FALSE(hasButton);
  EXPECT_TRUE(visibleAfterKeys);
}

TEST_F(ProgressModal, EnterIsIgnoredAndEscapeCancels) {
  Dlg dialog(&job, "Converting", true);
  Watchdog(dialog);
  bool visibleAfterEnter = false;
  // Return and Enter leave the dialog open, while Escape ends it with kIdCancel.
  QTimer::singleShot(0, &dialog, [&] {
    SendKey(dialog.GetHostWidget(), Qt::Key_Return);
    SendKey(dialog.GetHostWidget(), Qt::Key_Enter);
    VadTest::PumpEventsFor(300ms);
    visibleAfterEnter = dialog.isVisible();
    SendKey(dialog.GetHostWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_TRUE(visibleAfterEnter);
}

// A dialog built while another one runs takes the newest running dialog as its parent instead of
// the owner passed in. The stack holds both while the inner dialog runs and falls back to the
// outer one afterwards.
TEST_F(ProgressModal, ANewDialogTakesTheNewestRunningOneAsParent) {
  QWidget owner;
  Dlg outer(&job, "Outer", false, &owner);
  EXPECT_EQ(outer.parentWidget(), &owner);
  Watchdog(outer);
  FakeJob innerJob;
  QWidget* innerParent = nullptr;
  size_t depthInside = 0;
  int innerCode = 0;
  QTimer::singleShot(0, &outer, [&] {
    Dlg inner(&innerJob, "Inner", false, &owner);
    innerParent = inner.parentWidget();
    Watchdog(inner);
    QTimer::singleShot(0, &inner, [&] {
      depthInside = Dialog::CProgressDlg2Base::GetStack().size();
      EXPECT_EQ(Dialog::CProgressDlg2Base::GetNewest(), &inner);
      innerJob.running = false;
    });
    innerCode = inner.DoModal();
    EXPECT_EQ(Dialog::CProgressDlg2Base::GetNewest(), &outer);
    job.running = false;
  });
  EXPECT_EQ(outer.DoModal(), kIdOk);
  EXPECT_EQ(innerParent, &outer);
  EXPECT_EQ(depthInside, 2u);
  EXPECT_EQ(innerCode, kIdOk);
  EXPECT_EQ(Dialog::CProgressDlg2Base::GetNewest(), nullptr);
}

TEST(ProgressDialogSize, DialogUnitsScaledByTheScreen) {
  // The client size scales with the screen dpi: 288 × 120 / 96 = 360 and 52 × 120 / 96 = 65. A dpi
  // of 0 gives the 96 dpi size.
  EXPECT_EQ(Dialog::CProgressDlg2Base::GetClientSize(96), QSize(288, 52));
  EXPECT_EQ(Dialog::CProgressDlg2Base::GetClientSize(120), QSize(360, 65));
  EXPECT_EQ(Dialog::CProgressDlg2Base::GetClientSize(0), QSize(288, 52));
}

// The dialog over a running job at 40 % after 75 s, grabbed as it shows;
// saved beside the build for looking at.
TEST_F(ProgressModal, ScreenshotOfARunningJob) {
  // At 40 % after 75 s, the remaining time is 75 × 0.6 / 0.4 = 112.5 s, shown as 01:52.
  job.progress = 0.4;
  Dlg dialog(&job, "Converting", true);
  Watchdog(dialog);
  auto start = std::chrono::steady_clock::now();
  auto now = start;
  dialog.SetClock([&] { return now; });
  QImage shot;
  std::string text;
  QTimer::singleShot(0, &dialog, [&] {
    now = start + 75s;
    // Waits for the poll to fill the text, which happens once the fake clock is past the first
    // whole second.
    VadTest::PumpEventsUntil([&] { return !Property(dialog, "ProgressText", "Text").empty(); });
    text = Property(dialog, "ProgressText", "Text");
    shot = dialog.GetHostWidget().grab().toImage();
    job.running = false;
  });
  ASSERT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(text, "Total: 01:15 / Remain: 01:52");
  ASSERT_FALSE(shot.isNull());
  // The image is saved only when VAD_BUILD_DIR is set.
  if (const char* build = std::getenv("VAD_BUILD_DIR")) {
    const std::filesystem::path folder = std::filesystem::path(build) / "screenshots";
    std::filesystem::create_directories(folder);
    shot.save(QString::fromStdString((folder / "progress_dialog.png").string()));
  }
  // Probed along the top rows, clear of the centred text.
  const QRect bar =
      dialog.GetViewer().LayoutToDevice(dialog.GetViewer().FindObject("ProgressBar")->GetRect());
  const QRect cancel =
      dialog.GetViewer().LayoutToDevice(dialog.GetViewer().FindObject("Cancel")->GetRect());
  const int y = bar.top() + 4;
  // The bar ends where Cancel starts, and Cancel reaches the right edge of the grabbed widget.
  EXPECT_EQ(bar.right() + 1, cancel.left());
  EXPECT_EQ(cancel.right() + 1, shot.width());
  // The 40 % bar shows the highlight colour at a fifth of its width and the shadow colour at three
  // fifths; the button shows its face colour.
  EXPECT_EQ(QColor(shot.pixel(bar.left() + bar.width() / 5, y)).rgb(),
            DAZ2::ArgbFromSysColor(DAZ2::ESysColor::kHighlight));
  EXPECT_EQ(QColor(shot.pixel(bar.left() + bar.width() * 3 / 5, y)).rgb(),
            DAZ2::ArgbFromSysColor(DAZ2::ESysColor::kBtnShadow));
  EXPECT_EQ(QColor(shot.pixel(cancel.center().x(), y)).rgb(),
            DAZ2::ArgbFromSysColor(DAZ2::ESysColor::kBtnFace));
}

}  // namespace
