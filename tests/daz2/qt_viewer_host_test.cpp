/*
 * Tests the Qt host widget that carries a viewer. A local creator makes two test kinds, and a host
 * subclass records every notification code it is given. Mouse, key and focus events go straight to
 * widgets through QCoreApplication::sendEvent, so each check can read the shared log right after
 * the call. Child edits, capture, tool tips, key mapping and the Qt menu filler are checked
 * through their public calls. The fixture clears the log before each test and again after a layout
 * is shown, so each expectation lists only the lines that step produced.
 */
#include "daz2/qt_viewer_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include "daz2/fpi2_editable_text_with_menu.h"
#include "daz2/fpi2_viewer.h"
#include "tests/daz2/fpi2_test_kinds.h"

namespace {

using DAZ2::CFPI2Event;
using DAZ2::CFPI2Message;
using Daz2Test::Layout;
using Daz2Test::Log;
using Lines = std::vector<std::string>;

// These are declared ahead because QtViewer names both types, and QtHost holds a QtViewer by
// value.
class QtHost;
struct QtCreator;
using QtViewer = DAZ2::CFPI2Viewer<QtHost, QtCreator>;

// Makes an object from its section name. "Box" gives the viewer-base test box and "Button" the
// viewer-typed test button. Any other name leaves object null, so Create returns false.
struct QtCreator {
  static bool Create(const std::string& name, QtViewer& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
    if (name == "Box")
      object = std::make_unique<Daz2Test::CTestBox<DAZ2::CFPI2ViewerBase>>(&viewer);
    if (name == "Button") object = std::make_unique<Daz2Test::CTestButton<QtViewer>>(&viewer);
    return object != nullptr;
  }
};

class QtHost : public DAZ2::CFPI2QtHostWidget {
 public:
  // The widget is pointed at the member viewer for as long as the host lives. The destructor body
  // clears that pointer, and it runs before the viewer member itself is destroyed.
  QtHost() { SetViewer(&viewer); }
  ~QtHost() override { SetViewer(nullptr); }
  // Keeps the codes in arrival order so tests can compare whole sequences, and always answers
  // true.
  bool OnDAZ2Notify(const CFPI2Event& event) {
    events.push_back(event.code);
    return true;
  }

  // The viewer is built with this host as its host. The forward declarations let it name the still
  // incomplete QtHost type.
  QtViewer viewer{this};
  std::vector<int> events;
};

// Records what a child edit hands back and swallows keys on request.
struct EditClient : DAZ2::IFPI2ChildEditClient {
  bool OnChildEditMessage(const CFPI2Message& message) override {
    messages.push_back(message);
    return swallow;
  }
  std::vector<CFPI2Message> messages;
  // Keys pass through by default; a test sets this to true to make the edit drop them.
  bool swallow = false;
};

// The local point is paired with its global equivalent. The held-buttons state is empty for a
// release, because the button is already up, and left for any other type.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint at) {
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}

// Sends only a key press, never a release. The text stays empty unless a printable character is
// wanted.
void SendKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString()) {
  QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(&widget, &event);
}

class QtHostTest : public ::testing::Test {
 protected:
  void SetUp() override { Log().clear(); }

  // Processing events after show lets the canvas come into being before it is checked. The log is
  // cleared so messages from opening are not counted. A failed ASSERT here leaves only this
  // helper, and the test goes on.
  void ShowWith(std::initializer_list<const char*> lines) {
    ASSERT_TRUE(host.viewer.OpenFromText(Layout(lines)));
    host.resize(100, 40);
    host.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(host.viewer.HasCanvas());
    Log().clear();
  }

  QtHost host;
};

TEST_F(QtHostTest, PaintsTheCanvasAndOffersMouseInputToTheLayout) {
  ShowWith({"[Box]", "Name=Back", "Position=L0,T0,R0,B0", "Color=ff336699", "[Button]", "Name=B",
            "Position=L10,T10,L30,T30"});
  // The canvas follows the widget size set in ShowWith.
  EXPECT_EQ(host.viewer.GetCanvas().size(), QSize(100, 40));
  const QImage shot = host.grab().toImage();
  // (50,20) lies outside B's rectangle from 10 to 30, so it shows the back box's colour as ARGB.
  EXPECT_EQ(shot.pixel(50, 20), 0xFF336699u);

  // (15,15) lies inside B. The press gives focus to B and then the release gives the click.
  SendMouse(host, QEvent::MouseButtonPress, QPoint(15, 15));
  SendMouse(host, QEvent::MouseButtonRelease, QPoint(15, 15));
  EXPECT_EQ(Log(), (Lines{"B:LButtonDown", "B:LButtonUp"}));
  EXPECT_EQ(host.events, (std::vector<int>{DAZ2::kFPI2FocusTo, DAZ2::kFPI2Clicked}));

  // Leaving the widget moves the layout's pointer far outside it (B, which
  // took the focus with the press, sees it first and in the walk).
  Log().clear();
  // A Leave event carries no position; the layout is expected to get a pointer position far off
  // the widget.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&host, &leave);
  ASSERT_EQ(Log(), (Lines{"B:MouseMove", "B:MouseMove"}));
  // The x coordinate below -1000 shows the pointer was moved far to the left of the widget.
  EXPECT_LT(static_cast<Daz2Test::CTestButton<QtViewer>*>(host.viewer.FindObject("B"))->lastPoint.x,
            -1000);
}

// With no object focused, Tab lands on the first tab stop, A. Backtab from A wraps round to B, the
// last one.
TEST_F(QtHostTest, TabReachesTheLayoutBeforeTheFocusChain) {
  ShowWith({"[Button]", "Name=A", "Option=TabStop", "[Button]", "Name=B", "Option=TabStop"});
  SendKey(host, Qt::Key_Tab);
  EXPECT_EQ(Log(), (Lines{"A:EditVisible=true"}));
  Log().clear();
  SendKey(host, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Log(), (Lines{"B:EditVisible=true"}));
  // Other keys are offered as key messages (Tab never is).
  Log().clear();
  SendKey(host, Qt::Key_Up);
  // B holds the focus after the Backtab, so it is offered the key before A.
  EXPECT_EQ(Log(), (Lines{"B:KeyDown", "A:KeyDown"}));
}

TEST_F(QtHostTest, ChildEditsReportTextChangesKeysAndFocusLoss) {
  ShowWith({"[Button]", "Name=B"});
  EditClient client;
  DAZ2::CFPI2EditStyle style;
  style.password = true;
  // The returned handle owns the edit; resetting it removes the QLineEdit from the host.
  auto edit = host.CreateChildEdit(style, &client);
  ASSERT_NE(edit, nullptr);
  auto* line = host.findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  // The password style shows up as Qt's password echo mode.
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
  edit->SetGeometry(QRect(5, 6, 50, 20));
  EXPECT_EQ(edit->GetGeometry(), QRect(5, 6, 50, 20));

  // A text change reaches the layout as a message naming the edit.
  edit->SetText("abc");
  // B is the only object, so it alone gets the update, and lastWindow names the edit that changed.
  ASSERT_EQ(Log(), (Lines{"B:EditUpdate"}));
  EXPECT_EQ(static_cast<Daz2Test::CTestButton<QtViewer>*>(host.viewer.FindObject("B"))->lastWindow,
            edit.get());

  // Keys go to the client first; a swallowed key does not reach the box.
  line->setFocus();
  client.swallow = true;
  // The swallowed X is not inserted and the text stays "abc". The Y that follows is let through
  // and appended, giving "abcy".
  SendKey(*line, Qt::Key_X, Qt::NoModifier, "x");
  EXPECT_EQ(edit->GetText(), "abc");
  client.swallow = false;
  SendKey(*line, Qt::Key_Y, Qt::NoModifier, "y");
  EXPECT_EQ(edit->GetText(), "abcy");
  // Both keys reach the client, the swallowed one included. The key is the upper-case letter code,
  // not the typed character.
  ASSERT_EQ(client.messages.size(), 2u);
  EXPECT_EQ(client.messages[1].type, DAZ2::EFPI2MessageType::kKeyDown);
  EXPECT_EQ(client.messages[1].key, 'Y');
  EXPECT_EQ(client.messages[1].window, edit.get());

  edit->SetSelection(1, 3);
  int start = -1, end = -1;
  edit->GetSelection(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 3);
  // An end of -1 selects to the end of the text; 4 is the length of "abcy".
  edit->SetSelection(0, -1);
  edit->GetSelection(start, end);
  EXPECT_EQ(end, 4);

  QFocusEvent focusOut(QEvent::FocusOut);
  QCoreApplication::sendEvent(line, &focusOut);
  EXPECT_EQ(client.messages.back().type, DAZ2::EFPI2MessageType::kKillFocus);

  // Destroying the edit removes its widget and adds no message, not even a focus loss.
  const size_t before = client.messages.size();
  edit.reset();
  EXPECT_EQ(host.findChild<QLineEdit*>(), nullptr);
  EXPECT_EQ(client.messages.size(), before);
}

TEST_F(QtHostTest, MultiLineEditsAndEditsThatOutliveTheirHost) {
  EditClient client;
  DAZ2::CFPI2EditStyle style;
  // A multi-line style yields a QPlainTextEdit instead of a QLineEdit.
  style.multiLine = true;
  auto edit = host.CreateChildEdit(style, &client);
  ASSERT_NE(host.findChild<QPlainTextEdit*>(), nullptr);
  edit->SetText("one\ntwo\nthree");
  EXPECT_EQ(edit->GetLineCount(), 3);
  EXPECT_EQ(edit->GetText(), "one\ntwo\nthree");
  // The size is in tenths of a point: 125 gives 12.5 pt, and 0 is refused with false.
  EXPECT_TRUE(edit->SetFont(125, "Sans Serif"));
  EXPECT_DOUBLE_EQ(host.findChild<QPlainTextEdit*>()->font().pointSizeF(), 12.5);
  EXPECT_FALSE(edit->SetFont(0, "Sans Serif"));

  // The orphan's host is deleted first. After that, SetText has no effect and GetText returns
  // empty.
  auto* other = new QtHost;
  auto orphan = other->CreateChildEdit(DAZ2::CFPI2EditStyle(), &client);
  delete other;
  orphan->SetText("gone");
  EXPECT_EQ(orphan->GetText(), "");
  orphan.reset();
}

TEST_F(QtHostTest, CaptureToolTipAndKeys) {
  QtHost other;
  // Capture is shared by all hosts. One host holds it, but IsAnyCaptureHeld is true from any host.
  host.SetCapture();
  EXPECT_TRUE(host.HasCapture());
  EXPECT_FALSE(other.HasCapture());
  EXPECT_TRUE(other.IsAnyCaptureHeld());
  other.ReleaseCapture();  // not the holder: nothing changes
  EXPECT_TRUE(host.HasCapture());
  host.ReleaseCapture();
  EXPECT_FALSE(other.IsAnyCaptureHeld());
  {
    // Destroying the host that holds capture lets it go.
    QtHost holder;
    holder.SetCapture();
  }
  EXPECT_FALSE(host.IsAnyCaptureHeld());

  // The tool tip must be created before text and visibility are set. After DestroyToolTip the
  // window pointer is null.
  host.CreateToolTip();
  host.SetToolTipText("再生");
  host.SetToolTipVisible(true);
  ASSERT_NE(host.GetToolTipWindow(), nullptr);
  EXPECT_EQ(host.GetToolTipWindow()->text(), QString::fromUtf8("再生"));
  EXPECT_TRUE(host.GetToolTipWindow()->isVisible());
  host.SetToolTipVisible(false);
  EXPECT_FALSE(host.GetToolTipWindow()->isVisible());
  host.DestroyToolTip();
  EXPECT_EQ(host.GetToolTipWindow(), nullptr);

  EXPECT_GT(host.GetScreenDpi(), 0);
  // Tab and Backtab both map to kTab, and Enter and Return both map to kReturn. Letters and digits
  // map to their ASCII codes, and unmapped keys like F5 map to kOther.
  const struct {
    int qt;
    int ours;
  } keys[] = {{Qt::Key_Tab, DAZ2::FPI2Key::kTab},
              {Qt::Key_Backtab, DAZ2::FPI2Key::kTab},
              {Qt::Key_Enter, DAZ2::FPI2Key::kReturn},
              {Qt::Key_Return, DAZ2::FPI2Key::kReturn},
              {Qt::Key_Up, DAZ2::FPI2Key::kUp},
              {Qt::Key_Down, DAZ2::FPI2Key::kDown},
              {Qt::Key_A, 'A'},
              {Qt::Key_Z, 'Z'},
              {Qt::Key_7, '7'},
              {Qt::Key_F5, DAZ2::FPI2Key::kOther}};
  // Streaming k.qt names the Qt key of a failing row.
  for (const auto& k : keys) EXPECT_EQ(DAZ2::CFPI2QtHostWidget::KeyFromQt(k.qt), k.ours) << k.qt;
}

// The builder hands out identifiers 1, 2 and 3 in the order they are taken, across sub-menus.
// OpenSubMenu makes the sub-menu current, so "three" goes on the root through the saved pointer.
TEST(QtMenu, ASubMenuBecomesAMenuOfItsOwnAndEveryCommandCarriesItsIdentifier) {
  DAZ2::CPopupMenuBuilder builder;
  DAZ2::CFPI2Menu* root = builder.GetCurrentMenu();
  root->InsertItem("one", builder.TakeNextIdentifier(), false);
  ASSERT_TRUE(builder.OpenSubMenu("More"));
  builder.GetCurrentMenu()->InsertItem("two", builder.TakeNextIdentifier(), true);
  root->InsertItem("three", builder.TakeNextIdentifier(), true);

  QMenu shown;
  // Each command keeps its identifier in the action's data and its check state from the bool. The
  // sub-menu appears as an action titled "More" that owns a QMenu.
  DAZ2::FillQtMenu(shown, *root);
  const QList<QAction*> top = shown.actions();
  ASSERT_EQ(top.size(), 3);
  EXPECT_EQ(top[0]->text(), "one");
  EXPECT_EQ(top[0]->data().toInt(), 1);
  EXPECT_FALSE(top[0]->isChecked());
  EXPECT_EQ(top[1]->text(), "More");
  ASSERT_NE(top[1]->menu(), nullptr);
  EXPECT_EQ(top[2]->text(), "three");
  EXPECT_EQ(top[2]->data().toInt(), 3);
  EXPECT_TRUE(top[2]->isChecked());
  const QList<QAction*> inner = top[1]->menu()->actions();
  ASSERT_EQ(inner.size(), 1);
  EXPECT_EQ(inner[0]->text(), "two");
  EXPECT_EQ(inner[0]->data().toInt(), 2);
  EXPECT_TRUE(inner[0]->isChecked());
}

}  // namespace
