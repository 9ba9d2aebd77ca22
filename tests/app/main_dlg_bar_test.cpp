/*
 * Tests the player bar, a template over its frame, through FakeFrame. FakeFrame records each
 * command with its parameter and reports whether playback runs and which document path is open.
 * The tests cover transport notifications, the time panel's text and when it repaints, the
 * file-time field and the object kinds the layout creator accepts. They also use the DAZ2.ini
 * layout that the build writes: button pictures, placement, CP932 tooltips, real mouse clicks and
 * Play's pushed face. That file is read from VAD_BUILD_DIR, or from the working folder when the
 * variable is unset.
 */
#include "app/main_dlg_bar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "daz2/fpi2_image_button.h"
#include "document/command_ids.h"
#include "platform/text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using namespace CommandId;
using DAZ2::CFPI2Event;

namespace {

struct FakeDocument {
  std::string path;
  const std::string& GetPathName() const { return path; }
};

// What the bar needs of its frame; records the commands it receives.
struct FakeFrame {
  bool IsPlaying() const { return playing; }
  const FakeDocument& GetDocument() const { return document; }
  // Always reports the command as handled, so the bar never sees a refusal.
  bool OnCommand(std::uint32_t id, std::intptr_t param) {
    commands.push_back(id);
    params.push_back(param);
    return true;
  }
  bool playing = false;
  FakeDocument document;
  std::vector<std::uint32_t> commands;
  std::vector<std::intptr_t> params;
};

using TestBar = Bar::CMainDlgBar<FakeFrame>;

// The folder holding the shipped files is taken from VAD_BUILD_DIR, else the working folder.
std::string ShippedFile(const char* name) {
  const char* build = std::getenv("VAD_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/" + name;
}

std::string PanelText(TestBar& bar) { return bar.GetPositionController().GetPanel().GetText(); }

// Sender names match with exact case, and only code 1 sends anything. Play sends Stop while
// playback runs, and Stop sends Stop either way. Every sent command carries parameter 0.
TEST(PlayerBar, ClicksOfTheTransportButtonsSendTheirCommands) {
  const struct {
    const char* sender;
    int code;
    bool playing;
    std::uint32_t command;  // 0: nothing sent, the event is not handled
  } cases[] = {
      {"Play", 1, false, ID_PLAY},    {"Play", 1, true, ID_STOP},      {"Stop", 1, false, ID_STOP},
      {"Stop", 1, true, ID_STOP},     {"Top", 1, false, ID_SEEK_TOP},  {"End", 1, true, ID_SEEK_END},
      {"Repeat", 1, false, ID_LOOP_PLAY}, {"play", 1, false, 0},       {"PLAY", 1, true, 0},
      {"Stop", 2, false, 0},          {"Stop", 5, false, 0},           {"Play", 0, false, 0},
      {"Frame", 1, false, 0},         {"", 1, false, 0},
  };
  FakeFrame frame;
  // No parent and an empty layout path, so no transport objects are loaded; notifications are fed
  // in directly.
  TestBar bar(&frame, nullptr, std::string());
  for (const auto& c : cases) {
    frame.commands.clear();
    frame.params.clear();
    frame.playing = c.playing;
    // OnDAZ2Notify returns true exactly when it sent a command.
    EXPECT_EQ(bar.OnDAZ2Notify(CFPI2Event(c.sender, c.code)), c.command != 0) << c.sender << " " << c.code;
    if (c.command == 0) {
      EXPECT_TRUE(frame.commands.empty()) << c.sender << " " << c.code;
    } else {
      EXPECT_EQ(frame.commands, std::vector<std::uint32_t>{c.command}) << c.sender << " " << c.code;
      EXPECT_EQ(frame.params, std::vector<std::intptr_t>{0});
    }
  }
}

// A position past the frame count (32001 of 32000) is ignored, as is a zero or negative rate. The
// end itself is allowed: 32000 / 16000 gives 2 s. Five hours of a six-hour take, 288,000,000
// frames, shows as "05:00:00.000".
TEST(PlayerBar, PositionsOutsideTheRecordingOrWithoutARateLeaveThePanelAlone) {
  FakeFrame frame;
  TestBar bar(&frame, nullptr, std::string());
  bar.SetPosition(16000, 32000, 16000);
  ASSERT_EQ(PanelText(bar), "00:00:01.000");
  const struct {
    std::int64_t position;
    std::int64_t frames;
    int rate;
    const char* text;
  } cases[] = {
      {32001, 32000, 16000, "00:00:01.000"},
      {8000, 32000, 0, "00:00:01.000"},
      {8000, 32000, -16000, "00:00:01.000"},
      {32000, 32000, 16000, "00:00:02.000"},
      {std::int64_t{16000} * 3600 * 5, std::int64_t{16000} * 3600 * 6, 16000, "05:00:00.000"},
  };
  for (const auto& c : cases) {
    bar.SetPosition(c.position, c.frames, c.rate);
    EXPECT_EQ(PanelText(bar), c.text) << c.position << "/" << c.frames << "@" << c.rate;
  }
  // Clearing empties the panel's text.
  bar.ClearPosition();
  EXPECT_EQ(PanelText(bar), "");
}

TEST(PlayerBar, TwoPositionsThatReadAlikeRepaintThePanelOnce) {
  FakeFrame frame;
  TestBar bar(&frame, nullptr, std::string());
  bar.show();
  QCoreApplication::processEvents();
  Ctrl::CControllerCtrl& control = bar.GetPositionControl();
  const Ctrl::CPanel& panel = bar.GetPositionController().GetPanel();
  const int paints = control.GetPaintCount();
  const int draws = panel.GetDrawCount();
  // The first new text draws the panel once and paints the control once.
  bar.SetPosition(16000, 32000, 16000);
  EXPECT_EQ(control.GetPaintCount(), paints + 1);
  // 1.0000625 s: the milliseconds are cut, the text is the same.
  bar.SetPosition(16001, 32000, 16000);
  EXPECT_EQ(control.GetPaintCount(), paints + 1);
  EXPECT_EQ(panel.GetDrawCount(), draws + 1);
  // 16016 / 16000 is 1.001 s, a new text, and so a second paint.
  bar.SetPosition(16016, 32000, 16000);
  EXPECT_EQ(PanelText(bar), "00:00:01.001");
  EXPECT_EQ(control.GetPaintCount(), paints + 2);
}

// While a save runs every tick clears the position: only the first one
// paints.
TEST(PlayerBar, ClearingAClearedPositionPaintsNothing) {
  FakeFrame frame;
  TestBar bar(&frame, nullptr, std::string());
  bar.show();
  bar.SetPosition(16000, 32000, 16000);
  // The paint from the first clear is flushed here, so the loop counts only the repeated clears.
  bar.ClearPosition();
  QCoreApplication::processEvents();
  Ctrl::CControllerCtrl& control = bar.GetPositionControl();
  const int paints = control.GetPaintCount();
  for (int tick = 0; tick < 3; ++tick) {
    bar.ClearPosition();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(control.GetPaintCount(), paints);
  EXPECT_EQ(PanelText(bar), "");
}

TEST(PlayerBar, TheFileTimeIsTheLocalLastWriteTimeOrNothing) {
  VadTest::ScratchFolder scratch;
  const std::string file = (scratch / "take.wav").string();
  VadTest::WriteFile(file, "RIFF");
  // 2020-01-02 03:04:05 UTC.
  const timespec times[2] = {{1577934245, 0}, {1577934245, 0}};
  // Sets both the access and the modification times to the same instant.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  FakeFrame frame;
  TestBar bar(&frame, nullptr, std::string());
  {
    // TZ is set to UTC so local time equals the stored instant; tzset makes the C library reread
    // TZ, and is called again after the scope restores it.
    VadTest::ScopedEnv zone("TZ", "UTC");
    ::tzset();
    const struct {
      std::string path;
      const char* shown;
    } cases[] = {
        {file, "2020/01/02 03:04:05"},
        {scratch.Path().string(), ""},
        {(scratch / "missing.wav").string(), ""},
        {"", ""},
    };
    for (const auto& c : cases) {
      // "old" is set first so each case shows that the update overwrote the field, even with
      // nothing to show.
      bar.GetFileTimeEdit()->setText(QStringLiteral("old"));
      frame.document.path = c.path;
      bar.UpdateFileTime();
      EXPECT_EQ(bar.GetFileTimeEdit()->text().toStdString(), c.shown) << c.path;
    }
    // The recording was deleted after it was opened.
    frame.document.path = file;
    // The first update shows the time; once the file is gone, the next update clears the field.
    bar.UpdateFileTime();
    std::filesystem::remove(file);
    bar.UpdateFileTime();
    EXPECT_EQ(bar.GetFileTimeEdit()->text().toStdString(), "");
  }
  ::tzset();
  // The field only shows the time and cannot be edited.
  EXPECT_TRUE(bar.GetFileTimeEdit()->isReadOnly());
}

// Only the six listed names, with exact case, give an object; any other leaves the pointer null
// and returns false.
TEST(PlayerBar, TheCreatorMakesTheSixKindsOfTheBarOnly) {
  FakeFrame frame;
  TestBar bar(&frame, nullptr, std::string());
  const struct {
    const char* name;
    bool made;
  } cases[] = {{"Brush", true},         {"Text", true},          {"Edge", true},
               {"Image", true},         {"Button", true},        {"ImageButton", true},
               {"GradationBrush", false}, {"Edit", false},       {"EditableText", false},
               {"ProgressBar", false},  {"button", false},       {"Viewer", false}};
  for (const auto& c : cases) {
    std::unique_ptr<DAZ2::CFPI2ObjectBase> object;
    EXPECT_EQ(Bar::CVadDAZ2ObjectCreator::Create(c.name, bar.GetViewer(), object), c.made) << c.name;
    EXPECT_EQ(object != nullptr, c.made) << c.name;
  }
}

// The bar with the layout the build ships beside the program.
class ShippedLayoutTest : public ::testing::Test {
 protected:
  // Loads the shipped layout, shows the bar and pumps events so that the viewer's objects and
  // canvas exist before any test looks at them.
  ShippedLayoutTest() : bar_(&frame_, nullptr, ShippedFile("DAZ2.ini")) {
    bar_.show();
    QCoreApplication::processEvents();
  }
  using Button = DAZ2::CFPI2ImageButton<DAZ2::CFPI2ViewerBase>;
  // Null when no object has that name or it is not an image button.
  Button* Find(const char* name) { return dynamic_cast<Button*>(bar_.GetViewer().FindObject(name)); }
  // Maps the button's layout rectangle to device pixels; the name must exist, since the result of
  // Find is used unchecked.
  QRect DeviceRect(const char* name) { return bar_.GetViewer().LayoutToDevice(Find(name)->GetRect()); }
  QColor CanvasAt(QPoint point) { return bar_.GetViewer().GetCanvas().pixelColor(point); }

  FakeFrame frame_;
  TestBar bar_;
};

TEST_F(ShippedLayoutTest, HoldsTheFiveTransportButtonsWithTheirPictures) {
  // The transport area's own rectangle at the origin, in the same coordinates as DeviceRect.
  const QRect area(QPoint(0, 0), bar_.GetTransportArea().size());
  for (const char* name : {"Top", "Play", "Stop", "End", "Repeat"}) {
    Button* button = Find(name);
    ASSERT_NE(button, nullptr) << name;
    // Each of the four states must have a loaded picture.
    for (int state = 0; state < 4; ++state)
      EXPECT_TRUE(button->GetPicture(state).GetPicture().HasImage()) << name << " " << state;
    const QRect rect = DeviceRect(name);
    EXPECT_FALSE(rect.isEmpty()) << name;
    EXPECT_TRUE(area.contains(rect)) << name;
  }
  // Left to right, in the order of the menu's transport.
  EXPECT_LT(DeviceRect("Top").right(), DeviceRect("Play").left());
  EXPECT_LT(DeviceRect("Play").right(), DeviceRect("Stop").left());
  EXPECT_LT(DeviceRect("Stop").right(), DeviceRect("End").left());
  EXPECT_LT(DeviceRect("End").right(), DeviceRect("Repeat").left());
  // The tooltips are CP932 text.
  EXPECT_EQ(Find("Play")->GetToolTip(), Platform::Utf8ToCp932("再生"));
  EXPECT_EQ(Find("Repeat")->GetToolTip(), Platform::Utf8ToCp932("ループ再生"));
}

TEST_F(ShippedLayoutTest, AClickOnPlaySendsPlayOrStop) {
  for (bool playing : {false, true}) {
    frame_.commands.clear();
    frame_.playing = playing;
    const QPoint centre = DeviceRect("Play").center();
    QWidget& area = bar_.GetTransportArea();
    // A move, a press and a release at the button's centre are sent straight to the transport
    // area, with no real pointer involved.
    for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, QPointF(centre), QPointF(area.mapToGlobal(centre)), button,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&area, &event);
    }
    EXPECT_EQ(frame_.commands, std::vector<std::uint32_t>{playing ? ID_STOP : ID_PLAY}) << playing;
  }
}

TEST_F(ShippedLayoutTest, PlayShowsPushedExactlyWhilePlaybackRuns) {
  // A point on Play's face, clear of its rim and its glyph.
  const QRect rect = DeviceRect("Play");
  const QPoint face(rect.left() + rect.width() / 5, rect.top() + rect.height() / 5);
  std::string pushed;
  // The sequence repeats and alternates states, so both a change and an unchanged state are
  // checked.
  for (bool playing : {true, true, false, true, false}) {
    frame_.playing = playing;
    // OnIdleUpdate reads IsPlaying from the frame and sets Play's Pushed property to match.
    bar_.OnIdleUpdate();
    ASSERT_TRUE(bar_.GetViewer().GetObjectProperty("Play", "Pushed", pushed));
    EXPECT_EQ(pushed, playing ? "true" : "false");
    // The pushed face is a deeper blue than the pale normal face.
    const QColor colour = CanvasAt(face);
    // The shipped normal face has red 0xF6, above 0xEC, and the pushed face 0xC6, below 0xD8.
    if (playing) {
      EXPECT_LT(colour.red(), 0xD8) << colour.name().toStdString();
    } else {
      EXPECT_GT(colour.red(), 0xEC) << colour.name().toStdString();
    }
  }
}

// The layout path points into a folder that was never made, so the viewer loads no objects; the
// time panel still works.
TEST(PlayerBar, WithoutItsLayoutTheTransportAreaStaysEmptyAndTheRestWorks) {
  VadTest::ScratchFolder scratch;
  FakeFrame frame;
  TestBar bar(&frame, nullptr, (scratch / "bin" / "DAZ2.ini").string());
  EXPECT_EQ(bar.GetViewer().GetObjectCount(), 0u);
  frame.playing = true;
  bar.OnIdleUpdate();  // no "Play" object: nothing changes
  bar.SetPosition(0, 10, 16000);
  EXPECT_EQ(PanelText(bar), "00:00:00.000");
}

}  // namespace
