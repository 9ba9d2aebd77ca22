// The viewer dialog: every kind of its creator in one layout opened from
// files, the "[Viewer]" window keys, OK and Cancel routing, and editing in a
// real child edit under the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "daz2/fpi2_editable_text.h"
#include "daz2/main_frame_object_creator.h"
#include "daz2/viewer_window.h"
#include "tests/daz2/fpi2_test_kinds.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

using namespace DAZ2;
using Daz2Test::Layout;

namespace {

// Owner is declared ahead because the Window alias names it before its definition.
struct Owner;
using Window = CFPI2ViewerWindow<Owner, CMainFrameDAZ2ObjectCreator>;

struct Owner {
  bool answer = true;
  std::vector<std::string> events;  // "sender:code"
  // The answer is returned to the window. In the routing table, false keeps OK from ending the
  // dialog.
  bool OnDAZ2Notify(Window&, const CFPI2Event& event) {
    events.push_back(event.sender + ":" + std::to_string(event.code));
    return answer;
  }
};

// Names are case-sensitive, since "button" fails. A failed Create returns false and leaves the
// object null.
TEST(MainFrameCreator, MakesItsNineKindsAndNothingElse) {
  Owner owner;
  Window window(&owner);
  struct Case {
    const char* name;
    bool made;
  };
  const Case cases[] = {{"Brush", true},        {"GradationBrush", true}, {"Text", true},
                        {"ImageButton", true},  {"Button", true},         {"Image", true},
                        {"EditableText", true}, {"Edit", true},           {"EditableTextWithMenu", true},
                        {"Edge", false},
                        {"ProgressBar", false}, {"button", false}};
  for (const Case& c : cases) {
    std::unique_ptr<CFPI2ObjectBase> object;
    EXPECT_EQ(CMainFrameDAZ2ObjectCreator::Create(c.name, window.GetViewer(), object), c.made)
        << c.name;
    EXPECT_EQ(object != nullptr, c.made) << c.name;
  }
}

// Outer 300 × 200 and client 290 × 170 give a frame of 10 × 30. The returned client size is always
// the outer size minus that frame.
TEST(ViewerWindowSizes, WindowAndClientKeys) {
  struct Case {
    QSize window, client;
    QSize wantOuter;
  };
  // A window of outer size 300 × 200 with a 10 × 30 frame.
  const Case cases[] = {
      {{0, 0}, {0, 0}, {300, 200}},       // nothing set
      {{400, -1}, {0, 0}, {400, 200}},    // one item: the height stays
      {{0, 0}, {100, 50}, {110, 80}},     // client plus frame
      {{400, 300}, {100, -1}, {110, 200}},  // client wins; -1 keeps the outer height
  };
  for (const Case& c : cases) {
    CFPI2ViewerWindowSettings settings;
    settings.windowSize = c.window;
    settings.clientSize = c.client;
    QSize client;
    EXPECT_EQ(ApplyWindowSizes(settings, {300, 200}, {290, 170}, client), c.wantOuter);
    EXPECT_EQ(client, c.wantOuter - QSize(10, 30));
  }
}

// The position is the centre minus half the size, with each half rounded toward zero. 201 / 2
// gives 100, so 400 - 100 = 300. 3 / 2 gives 1, so -5 - 1 = -6. 40 / 2 gives 20, so 0 - 20 = -20.
TEST(ViewerWindowSizes, AMaximisedWindowIsCentredWithHalvesRoundedTowardZero) {
  const struct {
    QPoint centre;
    QSize size;
    QPoint position;
  } cases[] = {
      {{400, 300}, {200, 100}, {300, 250}},
      {{400, 300}, {201, 101}, {300, 250}},
      {{-5, -5}, {3, 3}, {-6, -6}},
      {{0, 10}, {40, 0}, {-20, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetMaximisedPosition(c.centre, c.size), c.position);
}

// Each key of a "[Viewer]" section is applied only when present; the
// sections below go to one window in order.
TEST(ViewerWindowSection, KeysThatArePresentChangeTheWindowAndTheOthersStay) {
  struct Case {
    std::vector<const char*> keys;
    QSize window, client;
    std::string caption, font;
  };
  // The rows run on one window in turn, so each row's expectations carry over what earlier rows
  // set. "ClientSize=120" leaves its second item at -1, "Dpi=96" changes none of these fields, and
  // "Text=" empties the caption.
  const Case cases[] = {
      {{"WindowSize=400,300", "Text=Hello", "DefaultFontName=Face"}, {400, 300}, {0, 0}, "Hello", "Face"},
      {{"ClientSize=120"}, {400, 300}, {120, -1}, "Hello", "Face"},  // a missing item is -1
      {{"Dpi=96"}, {400, 300}, {120, -1}, "Hello", "Face"},          // none of its keys
      {{"Text=", "WindowSize=0,0", "DefaultFontName=Other"}, {0, 0}, {120, -1}, "", "Other"},
  };
  Owner owner;
  Window window(&owner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.empty() ? "" : c.keys.front());
    std::string text = "[Viewer]\r\n";
    // Builds one section with CRLF line ends; GetSection(0) then reads it.
    for (const char* key : c.keys) (text += key) += "\r\n";
    WideUse::CIniText ini;
    ASSERT_TRUE(ini.SetText(text, false));
    EXPECT_TRUE(window.LoadViewerSection(ini.GetSection(0)));
    EXPECT_EQ(window.settings.windowSize, c.window);
    EXPECT_EQ(window.settings.clientSize, c.client);
    EXPECT_EQ(window.settings.caption, c.caption);
    EXPECT_EQ(window.GetViewer().GetDefaultFontName(), c.font);
  }
}

TEST(ViewerWindowSection, AFileGivesItsFirstViewerSectionOnly) {
  VadTest::ScratchFolder folder;
  const auto write = [&folder](const char* name, const std::string& text) {
    VadTest::WriteFile(folder.Path() / name, text);
    return (folder.Path() / name).string();
  };
  Owner owner;
  Window window(&owner);
  const std::string twice = write("twice.ini", Layout({"[Brush]", "Text=Brush", "[Viewer]", "Text=First",
                                                       "[Viewer]", "Text=Second", "ClientSize=50,60"}));
  // Only the first "[Viewer]" section is read: the caption is "First", and the ClientSize in the
  // second one is ignored.
  EXPECT_TRUE(window.LoadWindowSettings(twice));
  EXPECT_EQ(window.settings.caption, "First");
  EXPECT_EQ(window.settings.clientSize, QSize(0, 0));
  // Without a "[Viewer]" section, or without a file, nothing is read.
  EXPECT_FALSE(window.LoadWindowSettings(write("none.ini", Layout({"[Brush]", "Text=Other"}))));
  EXPECT_FALSE(window.LoadWindowSettings((folder.Path() / "absent.ini").string()));
  // A failed load leaves the settings from the earlier load as they were.
  EXPECT_EQ(window.settings.caption, "First");
}

// Every kind, from two files; the second one's caption wins.
class ViewerWindowTest : public ::testing::Test {
 protected:
  // The first file sets WindowSize and the second sets ClientSize 320 × 160. The list also names a
  // file that does not exist, and opening still succeeds, as
  // OpensEveryKindWithTheWindowKeysAndTellsTheOwner checks.
  void SetUp() override {
    const std::string first = Layout({
        "[Viewer]",
        "Text=First",
        "WindowSize=100,100",
        "[Brush]",
        "Color=FFE0E0E0",
        "Position=L0,T0,L320,T160",
        "[GradationBrush]",
        "Position=L0,T0,L320,T20",
        "BeginColor=FF3060C0",
        "EndColor=FFFFFFFF",
        "BeginPos=L0,T0",
        "EndPos=R0,T0",
        "[Text]",
        "Name=Title",
        "Position=L8,T2,L300,T18",
        "Text=Every kind",
        "Color=FFFFFFFF",
        "[Image]",
        "Name=Picture",
        "Position=L290,T30,L310,T50",
        "File=missing.png",
        "[Edge]",
        "Name=NoEdge",
    });
    const std::string second = Layout({
        "[Viewer]",
        "Text=Second",
        "ClientSize=320,160",
        "[Edit]",
        "Name=Field",
        "Position=L10,T30,L150,T50",
        "Text=plain edit",
        "Option=Edge",
        "[EditableText]",
        "Name=Number",
        "Position=L10,T60,L150,T80",
        "Text=12.5",
        "Option=Edge,SingleLine,Number,BackColorWhite,TabStop",
        "Color=FF000000",
        "[EditableText]",
        "Name=Secret",
        "Position=L160,T60,L280,T80",
        "Text=hidden",
        "Option=Edge,SingleLine,Password,BackColorWhite,TabStop",
        "Color=FF000000",
        "[EditableTextWithMenu]",
        "Name=Choice",
        "Position=L10,T90,L150,T110",
        "List=alpha,beta,gamma",
        "Text=beta",
        "Option=SingleLine,BackColorWhite",
        "Color=FF000000",
        "[Button]",
        "Name=OK",
        "Position=L150,T120,L230,T148",
        "Text=OK",
        "[Button]",
        "Name=Cancel",
        "Position=L235,T120,L315,T148",
        "Text=Cancel",
        "[ImageButton]",
        "Name=Pic",
        "Position=L10,T120,L40,T148",
    });
    VadTest::WriteFile(folder.Path() / "first.ini", first);
    VadTest::WriteFile(folder.Path() / "second.ini", second);
    window.layoutFiles = {(folder.Path() / "first.ini").string(),
                          (folder.Path() / "second.ini").string(),
                          (folder.Path() / "absent.ini").string()};
  }
  // A failed lookup is recorded as a test failure, and an empty string is returned.
  std::string Get(const std::string& name, const std::string& property) {
    std::string value;
    EXPECT_TRUE(window.GetViewer().GetObjectProperty(name, property, value));
    return value;
  }
  // Sends a press then a release at one local point, as a full left click.
  void Press(QWidget& widget, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(widget.mapToGlobal(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(widget.mapToGlobal(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
  }

  VadTest::ScratchFolder folder;
  Owner owner;
  Window window{&owner};
};

TEST_F(ViewerWindowTest, OpensEveryKindWithTheWindowKeysAndTellsTheOwner) {
  window.show();
  window.OpenDialog();
  // The host widget may reach its size only after events run, so the test pumps until it matches
  // the second file's client size.
  VadTest::PumpEventsUntil([&] { return window.GetHostWidget().size() == QSize(320, 160); });
  EXPECT_EQ(window.windowTitle().toStdString(), "Second");
  EXPECT_EQ(window.size(), QSize(320, 160));
  // Opening sends the owner a single notification.
  EXPECT_EQ(owner.events, std::vector<std::string>({"OnInitDialog:0"}));
  // Brush, GradationBrush, Text, Image, Edit, 2 EditableText,
  // EditableTextWithMenu, 2 Button, ImageButton; the Edge section made nothing.
  EXPECT_EQ(window.GetViewer().GetObjectCount(), 11u);
  EXPECT_EQ(window.GetViewer().FindObject("NoEdge"), nullptr);
  // The plain Edit shows its own box; the editable texts are drawn.
  const auto boxes = window.GetHostWidget().findChildren<QLineEdit*>();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->text().toStdString(), "plain edit");
  // Position L10,T30,L150,T50 gives a rectangle at (10,30) with width 150 - 10 and height 50 - 30.
  EXPECT_EQ(boxes[0]->geometry(), QRect(10, 30, 140, 20));

  const QImage shot = window.GetHostWidget().grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // The screenshot is saved only when VAD_BUILD_DIR is set, and the check does not depend on it.
  if (const char* build = std::getenv("VAD_BUILD_DIR")) {
    const std::filesystem::path shots = std::filesystem::path(build) / "screenshots";
    std::filesystem::create_directories(shots);
    shot.save(QString::fromStdString((shots / "viewer_window.png").string()));
  }
  // The white back of an editable text inside its sunken frame.
  EXPECT_EQ(QColor(shot.pixel(148, 78)).rgb(), qRgb(255, 255, 255));
  // (5,115) lies inside only the back brush, left of the ImageButton at 10 and below the gradation
  // band, so it shows the brush colour.
  EXPECT_EQ(QColor(shot.pixel(5, 115)).rgb(), qRgb(0xE0, 0xE0, 0xE0));
  // The drop button's triangle, in black, at the middle of its strip.
  EXPECT_EQ(QColor(shot.pixel(142, 100)).rgb(), qRgb(0, 0, 0));
}

TEST_F(ViewerWindowTest, OkAndCancelRouting) {
  struct Case {
    const char* sender;
    bool ownerAnswer;
    bool handled;
    int result;  // -1: still open
    size_t ownerEvents;
  };
  // OK ends with kIdOk only when the owner agrees. Cancel ends with kIdCancel without asking the
  // owner. Other senders are passed to the owner, whose answer becomes the result, and the dialog
  // stays open.
  const Case cases[] = {
      {"OK", true, true, kIdOk, 1},    {"OK", false, false, -1, 1},
      {"Cancel", false, true, kIdCancel, 0}, {"Other", true, true, -1, 1},
      {"Other", false, false, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + (c.ownerAnswer ? " yes" : " no"));
    Owner local;
    local.answer = c.ownerAnswer;
    Window dialog(&local);
    dialog.show();
    // A result of -1 marks the dialog as still open, so it can be told apart from an ending code.
    dialog.setResult(-1);
    EXPECT_EQ(dialog.OnDAZ2Notify(CFPI2Event(c.sender, kFPI2Clicked)), c.handled);
    EXPECT_EQ(dialog.result(), c.result);
    EXPECT_EQ(local.events.size(), c.ownerEvents);
  }
}

TEST_F(ViewerWindowTest, EnterAsksTheOwnerEscapeAndCloseFollowTheirFlags) {
  window.OpenDialog();
  owner.events.clear();
  owner.answer = false;
  window.show();
  window.setResult(-1);
  // accept asks the owner as a click on OK. The answer is false, so the result stays -1.
  window.accept();
  EXPECT_EQ(owner.events, std::vector<std::string>({"OK:1"}));
  EXPECT_EQ(window.result(), -1);
  // With cancelEndsDialog false, reject leaves the result unchanged.
  window.cancelEndsDialog = false;
  window.reject();
  EXPECT_EQ(window.result(), -1);
  // The close box only hides; the window can be shown again.
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), -1);
  window.show();
  // With closeEndsDialog set, the close box ends the dialog as Cancel.
  window.closeEndsDialog = true;
  window.close();
  EXPECT_EQ(window.result(), kIdCancel);
}

TEST_F(ViewerWindowTest, ModalLoopEndsByTheLayoutsButtons) {
  // The timer fires inside the DoModal loop. The OK rectangle is mapped to device coordinates and
  // clicked at its centre.
  QTimer::singleShot(0, &window, [&] {
    const QRect ok =
        window.GetViewer().LayoutToDevice(window.GetViewer().FindObject("OK")->GetRect());
    Press(window.GetHostWidget(), ok.center());
  });
  EXPECT_EQ(window.DoModal(), kIdOk);
  EXPECT_NE(std::find(owner.events.begin(), owner.events.end(), "OK:1"), owner.events.end());
}

TEST_F(ViewerWindowTest, EditingInARealBoxSendsItsEventsToTheOwner) {
  window.show();
  window.OpenDialog();
  VadTest::PumpEventsUntil([&] { return window.GetHostWidget().size() == QSize(320, 160); });
  owner.events.clear();
  QWidget& host = window.GetHostWidget();
  // (40,70) lies inside Number, at L10..150 and T60..80, so the press starts its editing.
  Press(host, QPoint(40, 70));
  EXPECT_EQ(Get("Number", "Editing"), "true");
  QLineEdit* box = nullptr;
  // The real box is found by its text, because the host may hold other line edits.
  for (QLineEdit* line : host.findChildren<QLineEdit*>())
    if (line->text() == "12.5") box = line;
  ASSERT_NE(box, nullptr);
  box->setText("7");
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Return ends the editing and commits "7" to the object's Text.
  QCoreApplication::sendEvent(box, &ret);
  EXPECT_EQ(Get("Number", "Editing"), "false");
  EXPECT_EQ(Get("Number", "Text"), "7");
  // 7 (focus), the box's own change, then 1, 2 and 3 of the ending.
  EXPECT_EQ(owner.events,
            std::vector<std::string>({"Number:7", "Number:1", "Number:1", "Number:2", "Number:3"}));
  EXPECT_EQ(window.result(), 0);  // the Return did not reach the dialog
}

TEST_F(ViewerWindowTest, AFixedSizeWindowKeepsItsSizeAndMaximisesOntoItsCentre) {
  // Without a centre the window system places it.
  const struct {
    QPoint centre;
    bool moved;
  } cases[] = {{{700, 500}, true}, {{0, 0}, false}};
  // A centre of (0,0) means no centre is given, so the position check is skipped for that row.
  for (const auto& c : cases) {
    Owner local;
    Window dialog(&local);
    dialog.layoutFiles = window.layoutFiles;
    dialog.fixedSize = true;
    dialog.centre = c.centre;
    dialog.OpenDialog();
    // The window is moved before it is shown, so a later centring shows up as a change of
    // position.
    dialog.move(30, 40);
    dialog.show();
    const QSize opened = dialog.size();
    const QSize outer = dialog.frameGeometry().size();
    dialog.setWindowState(Qt::WindowMaximized);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.size(), opened);
    if (c.moved) {
      // The outer frame size is used for centring, while the client size stays as it was when
      // opened.
      EXPECT_EQ(dialog.pos(), GetMaximisedPosition(c.centre, outer));
    }
  }
}

}  // namespace
