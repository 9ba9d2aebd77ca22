/*
 * Runs running dialogs from zero-delay timers, so each check happens inside a modal loop. A
 * 20-second timer ends the outer dialog with -1 if the test stalls. One test checks that a static
 * list holds every running dialog of any kind, newest last, and is empty again afterwards. The
 * other checks that Enter leaves a dialog open while Escape rejects it.
 */
#include "daz2/running_dialog.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <chrono>

#include "tests/support/event_pump.h"

namespace {

using namespace std::chrono_literals;

// Two kinds of running dialog that end when told; the first has a default
// button that Enter would press in a plain dialog.
class KindA : public Dialog::CRunningDialog {
 public:
  KindA() : CRunningDialog(nullptr) {
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // The default button is wired to accept, so in a plain dialog Enter would end it.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
  // Run only forwards to ExecRunning, whose result is the value given to done.
  int Run() { return ExecRunning(); }
};

class KindB : public Dialog::CRunningDialog {
 public:
  KindB() : CRunningDialog(nullptr) {}
  int Run() { return ExecRunning(); }
};

TEST(RunningDialog, OneListHoldsEveryKindNewestLast) {
  KindA outer;
  KindA* newestA = nullptr;
  KindB* newestB = nullptr;
  Dialog::CRunningDialog* newest = nullptr;
  std::size_t depth = 0;
  // This is a fallback so a stalled loop ends with -1 rather than hanging.
  QTimer::singleShot(20s, &outer, [&] { outer.done(-1); });
  QTimer::singleShot(0, &outer, [&] {
    KindB inner;
    QTimer::singleShot(0, &inner, [&] {
      // Inside the inner loop two dialogs run. GetNewestOf<KindA> finds the outer one, while KindB
      // and the base type both find the inner one.
      depth = Dialog::CRunningDialog::GetRunningDialogs().size();
      newestA = Dialog::CRunningDialog::GetNewestOf<KindA>();
      newestB = Dialog::CRunningDialog::GetNewestOf<KindB>();
      newest = Dialog::CRunningDialog::GetNewestOf<Dialog::CRunningDialog>();
      inner.done(3);
    });
    EXPECT_EQ(inner.Run(), 3);
    // Once the inner loop returns, the inner dialog is no longer in the list.
    EXPECT_EQ(Dialog::CRunningDialog::GetNewestOf<KindB>(), nullptr);
    outer.done(4);
  });
  EXPECT_EQ(outer.Run(), 4);
  EXPECT_EQ(depth, 2u);
  EXPECT_EQ(newestA, &outer);
  EXPECT_EQ(newestB, newest);
  EXPECT_NE(newestB, nullptr);
  EXPECT_TRUE(Dialog::CRunningDialog::GetRunningDialogs().empty());
}

TEST(RunningDialog, EnterDoesNotEndItButEscapeDoes) {
  KindA dialog;
  bool visibleAfterEnter = false;
  QTimer::singleShot(20s, &dialog, [&] { dialog.done(-1); });
  QTimer::singleShot(0, &dialog, [&] {
    // Both Return and Enter are sent, and events are pumped for 100 ms so any close that was
    // posted would happen before visibility is read.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(&dialog, &press);
    }
    VadTest::PumpEventsFor(100ms);
    visibleAfterEnter = dialog.isVisible();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
  });
  EXPECT_EQ(dialog.Run(), QDialog::Rejected);
  EXPECT_TRUE(visibleAfterEnter);
}

}  // namespace
