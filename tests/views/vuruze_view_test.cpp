#include "views/vuruze_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/text.h"
#include "platform/waveout/simulated_wave_out.h"
#include "tests/views/views_test_support.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

class CVuruzeViewTestAccess {
 public:
  static void Draw(CVuruzeView& view, Platform::CDeviceContext& dc, const Platform::Rect& clip) {
    view.OnDraw(dc, clip);
  }
};

namespace {

using namespace CommandId;
using ViewGeometry::AutoScroll;
using DocTest::Mark;

constexpr int kClientWidth = 455;   // a waveform area 400 columns wide
constexpr int kClientHeight = 140;  // and 100 rows high

// Mark lines are dotted (3 on, 3 off) from the top of the waveform area.
bool IsMarkLine(const QImage& image, int column) {
  const QColor red(200, 50, 50);
  return image.pixelColor(55 + column, 40) == red && image.pixelColor(55 + column, 42) == red &&
         image.pixelColor(55 + column, 46) == red;
}

// Whether waveform pixel (column, row) of `after` is that of `before` inverted.
bool IsInverted(const QImage& before, const QImage& after, int column, int row) {
  return ((before.pixel(55 + column, 40 + row) ^ 0xFFFFFFu) & 0xFFFFFFu) ==
         (after.pixel(55 + column, 40 + row) & 0xFFFFFFu);
}

QColor ToQColor(Platform::ColorRef c) { return QColor(Platform::RedOf(c), Platform::GreenOf(c), Platform::BlueOf(c)); }

// Records what the document and the view ask of the main window and, as
// the main window does, hands the mark selection notifications back to the
// view (changed marks the view hears from the document).
class FrameLikeHost : public ViewTest::RecordingHost {
 public:
  bool SendCommandToMainWindow(std::uint32_t id, std::intptr_t param) override {
    RecordingHost::SendCommandToMainWindow(id, param);
    if (doc && (id == ID_SELECT_MARK || id == ID_CLEAR_MARK_SELECTION || id == ID_SELECT_MARK_SEGMENT))
      doc->SendCommandToViews(id, param);
    return true;
  }
  CDocument* doc = nullptr;
};

// A view over a document holding a generated 16 kHz recording, shown on
// the offscreen screen with its own scroll bar.
class ViewTest : public ::testing::Test {
 protected:
  ViewTest() {
    doc.SetHost(&host);
    host.doc = &doc;
  }

  void Open(std::uint32_t frames, const std::vector<Mark>& marks = {}) {
    const std::string path = (doc.scratch / "take.wav").string();
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, frames, marks));
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetPathName(path, false);  // as the application does after a successful open
  }

  // Most cases work at one frame per column: the fit an open asks for
  // before any view has its size is dropped here.
  void MakeView(int width = kClientWidth, int height = kClientHeight, bool fitWhenSized = false) {
    if (!fitWhenSized) DocTest::InsidePictures(doc).m_fitAllWhenSized = false;
    view = std::make_unique<CVuruzeView>(doc);
    view->SetScrollBar(&bar);
    view->resize(width, height);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->OnInitialUpdate();
  }

  // What a window system delivers for a double click.
  void DoubleClick(QPoint p) {
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, p);
  }

  std::vector<std::uint32_t> Offsets() const {
    std::vector<std::uint32_t> offsets;
    for (const RiffWave::CCuePoint& point : doc.GetWorkWave().cue.points) offsets.push_back(point.dwSampleOffset);
    return offsets;
  }

  QImage Grab() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

  // A 16 kHz mono recording of `frames` frames whose samples are a hole in a
  // sparse file, opened from the temporary folder (so nothing scans the
  // samples) with the waveform off (so no overview is built).
  void OpenLong(std::int64_t frames) {
    longPath = WideUse::GetTempFolder() + "view-long-" + std::to_string(::getpid()) + ".wav";
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * 2);
    const std::string header = VadTest::PcmWaveHead(1, 16000, dataBytes);
    VadTest::WriteFile(longPath, header);
    ASSERT_EQ(::truncate(longPath.c_str(), static_cast<off_t>(header.size()) + dataBytes), 0);
    DocTest::InsidePictures(doc).m_waveViewer.SetWaveformEnabled(false);
    ASSERT_TRUE(doc.OnOpenDocument(longPath));
    doc.SetPathName(longPath, false);
    ASSERT_EQ(doc.GetWorkWave().GetFrameCount(), frames);
  }
  ~ViewTest() override {
    view.reset();
    if (!longPath.empty()) {
      doc.OnNewDocument();
      ::unlink(longPath.c_str());
    }
  }
  void SetZoom(int samplesPerPixel) { doc.GetPictures().SetSamplesPerPixel(samplesPerPixel); }

  std::string longPath;
  DocTest::MessageLog log;
  FrameLikeHost host;
  DocTest::ScratchDoc doc;
  QScrollBar bar{Qt::Horizontal};
  std::unique_ptr<CVuruzeView> view;
};

TEST_F(ViewTest, LaysOutTheCornerAndTheWaveformFromTheDocumentsPictures) {
  Open(16000);
  MakeView();
  const auto& viewer = doc.GetPictures().GetWaveViewer();
  EXPECT_EQ(viewer.GetWidth(), 400);
  EXPECT_EQ(viewer.GetHeight(), 100);
  EXPECT_EQ(view->GetWaveRect(), (Platform::Rect{55, 40, 455, 140}));

  const QImage image = Grab();
  const QColor face = ToQColor(Platform::GetSysColor(Platform::SysColor::ButtonFace));
  for (const QPoint p : {QPoint(0, 0), QPoint(54, 39), QPoint(30, 20)})
    EXPECT_EQ(At(image, p.x(), p.y()), face) << p.x() << ", " << p.y();
  // The ruler's ring above the label bar, the level scale left of the waveform.
  CTimeRuler& ruler = DocTest::InsidePictures(doc).m_timeRuler;
  for (int column : {0, 160, 320, 399}) {
    for (int row : {0, 8, 19}) {
      EXPECT_EQ(At(image, 55 + column, row), ToQColor(ruler.GetPixel(ruler.GetOffset(column), row)))
          << column << ", " << row;
    }
  }
  const CBitmapDC& scale = doc.GetPictures().GetAmplitudeScale().GetImage();
  ASSERT_EQ(scale.GetWidth(), 55);
  ASSERT_EQ(scale.GetHeight(), 100);
  for (const QPoint p : {QPoint(0, 0), QPoint(54, 50), QPoint(50, 0), QPoint(20, 99)})
    EXPECT_EQ(At(image, p.x(), 40 + p.y()), ToQColor(scale.GetPixel(p.x(), p.y()))) << p.x() << ", " << p.y();
  // The waveform area shows the viewer's picture column for column.
  for (int column : {0, 1, 199, 399}) {
    for (int row : {0, 50, 99}) {
      const Platform::ColorRef expected = DocTest::InsidePictures(doc).m_waveViewer.GetPicture().GetPixel(
          DocTest::InsidePictures(doc).m_waveViewer.GetPicture().GetOffset(column), row);
      EXPECT_EQ(At(image, 55 + column, 40 + row), ToQColor(expected)) << column << ", " << row;
    }
  }
}

TEST_F(ViewTest, LabelBarAndMarkLinesShowTheMarks) {
  Open(16000, {{100, "a"}, {300, "b"}});
  MakeView();
  const QImage image = Grab();
  EXPECT_EQ(view->GetLabelBarRect(), (Platform::Rect{55, 20, 455, 40}));
  // The label bar's strip is copied under the ruler, its blue mark lines included.
  for (int column : {0, 100, 150, 300, 399}) {
    for (int row : {0, 10, 19}) {
      EXPECT_EQ(At(image, 55 + column, 20 + row),
                ToQColor(doc.GetPictures().GetLabelBar().GetImage().GetPixel(column, row)))
          << column << ", " << row;
    }
  }
  EXPECT_EQ(At(image, 55 + 100, 30), QColor(0, 0, 255));
  EXPECT_TRUE(IsMarkLine(image, 100));
  EXPECT_TRUE(IsMarkLine(image, 300));
  EXPECT_FALSE(IsMarkLine(image, 200));
  // The dots leave gaps.
  EXPECT_NE(At(image, 55 + 100, 43), QColor(200, 50, 50));
}

TEST_F(ViewTest, DraggingAMarkMovesItsLineOntoTheGridWithinTheRecording) {
  Open(300, {{100, "a"}, {250, "b"}});
  MakeView();
  // Grabbed two columns right of its line, the mark keeps that distance to
  // the pointer; it lands on the 40-frame grid, never before frame 0 nor
  // past the frame count.
  struct Step {
    int pointerColumn;
    std::int64_t position;
  };
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(55 + 102, 30));
  ASSERT_EQ(view->GetDragMode(), CVuruzeView::kMarkDrag);
  ASSERT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), 0);
  for (const Step& step : std::vector<Step>{{239, 200}, {200, 160}, {-30, 0}, {390, 300}, {163, 160}}) {
    QTest::mouseMove(view.get(), QPoint(55 + step.pointerColumn, 30));
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedPosition(), step.position) << step.pointerColumn;
  }
  const QImage image = Grab();
  EXPECT_TRUE(IsMarkLine(image, 160));
  EXPECT_FALSE(IsMarkLine(image, 100));
  EXPECT_TRUE(IsMarkLine(image, 250));
  // Until the drop the mark itself stays where it was.
  EXPECT_EQ(doc.GetWorkWave().cue.GetCuePointAt(0).dwSampleOffset, 100u);
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(55 + 163, 30));
  EXPECT_EQ(view->GetDragMode(), CVuruzeView::kNoDrag);
  EXPECT_EQ(doc.GetWorkWave().cue.GetCuePointAt(0).dwSampleOffset, 160u);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_FALSE(host.sent.empty());
  EXPECT_EQ(host.sent.back(), (std::pair<std::uint32_t, std::intptr_t>{ID_SELECT_MARK, 1}));
}

TEST_F(ViewTest, DoubleClickInTheLabelBarOpensTheEditorOnTheMarkOrItsSpan) {
  Open(16000, {{100, "a"}, {300, ""}});
  MakeView();
  CLabelEditBox* editor = view->GetLabelEditor();
  DoubleClick(QPoint(55 + 101, 30));
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 1u);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->GetText(), "a");
  EXPECT_EQ(editor->pos(), QPoint(100 + 59, 20));
  // In the span of the unlabelled mark: it is chosen, the editor empty.
  DoubleClick(QPoint(55 + 350, 30));
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 2u);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->GetText(), "");
  view->OnCommand(ID_PLAY_FOLLOW, 0);
  EXPECT_EQ(editor->pos(), QPoint(300 + 59, 20));
  // Nothing selected: the next tick hides it.
  view->OnCommand(ID_CLEAR_MARK_SELECTION, 0);
  EXPECT_FALSE(doc.GetPictures().GetLabelBar().HasSelection());
  EXPECT_FALSE(editor->isVisible());
}

TEST_F(ViewTest, PointerShowsWhereAMarkCanBeGrabbedAndWhileItIsDragged) {
  Open(16000, {{100, "a"}});
  MakeView();
  auto moveTo = [&](QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &move);
    return view->testAttribute(Qt::WA_SetCursor) ? view->cursor().shape() : Qt::ArrowCursor;
  };
  EXPECT_EQ(moveTo(QPoint(55 + 103, 30)), Qt::SizeHorCursor);
  EXPECT_EQ(moveTo(QPoint(55 + 104, 30)), Qt::ArrowCursor);
  EXPECT_EQ(moveTo(QPoint(55 + 100, 80)), Qt::ArrowCursor);  // no selection edge there
  doc.GetPictures().SetSelection(150, 250);
  EXPECT_EQ(moveTo(QPoint(55 + 154, 80)), Qt::SizeHorCursor);
  EXPECT_EQ(moveTo(QPoint(55 + 246, 80)), Qt::SizeHorCursor);
  EXPECT_EQ(moveTo(QPoint(55 + 155, 80)), Qt::ArrowCursor);
  doc.GetPictures().SetSelection(0, 0);
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(55 + 100, 30));
  EXPECT_EQ(moveTo(QPoint(55 + 200, 80)), Qt::PointingHandCursor);
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(55 + 200, 30));
  EXPECT_EQ(moveTo(QPoint(55 + 300, 30)), Qt::ArrowCursor);
}

TEST_F(ViewTest, PopupMenusOfferZoomOverTheWaveformAndAddingAMarkOverTheStrips) {
  Open(16000);
  MakeView();
  auto ids = [](const QMenu& menu) {
    std::vector<std::uint32_t> found;
    for (QAction* action : menu.actions()) {
      if (action->menu()) {
        for (QAction* sub : action->menu()->actions()) found.push_back(sub->data().toUInt());
      } else {
        found.push_back(action->data().toUInt());
      }
    }
    return found;
  };
  QMenu wave;
  view->FillContextMenu(wave, QPoint(200, 80));
  EXPECT_EQ(ids(wave), (std::vector<std::uint32_t>{ID_TIME_ZOOM_OUT, ID_TIME_ZOOM_IN, ID_FIT_ALL, ID_LEVEL_ZOOM_OUT,
                                                    ID_LEVEL_ZOOM_IN}));
  QMenu marks;
  view->FillContextMenu(marks, QPoint(200, 30));
  ASSERT_EQ(ids(marks), std::vector<std::uint32_t>{ID_ADD_MARK_HERE});
  EXPECT_EQ(marks.actions().front()->text(), QStringLiteral("ここにマークを追加(&H)"));
  // A zoom chosen from the menu goes to the main window.
  view->OnContextMenuChoice(ID_FIT_ALL, QPoint(200, 80));
  ASSERT_FALSE(host.posted.empty());
  EXPECT_EQ(host.posted.back().first, ID_FIT_ALL);
}

TEST_F(ViewTest, TypingInTheLabelEditorSetsTheLabelAtEachEdit) {
  Open(16000, {{100, "a"}, {300, ""}});
  MakeView();
  DoubleClick(QPoint(55 + 100, 30));
  CLabelEditBox* editor = view->GetLabelEditor();
  ASSERT_TRUE(editor->isVisible());
  ASSERT_EQ(editor->GetText(), "a");
  auto labelOf = [&](std::uint32_t id) {
    const int index = doc.GetWorkWave().adtl.FindLabel(id);
    return index < 0 ? std::string("<none>") : doc.GetWorkWave().adtl.GetLabelAt(index).text;
  };
  QTest::keyClicks(editor->lineEdit(), QStringLiteral("b"));
  EXPECT_EQ(labelOf(1), "ab");
  // Labels are stored in the files' code page.
  QTest::sendKeyEvent(QTest::Click, editor->lineEdit(), Qt::Key_A, QString::fromUtf8("あ"), Qt::NoModifier);
  EXPECT_EQ(labelOf(1), Platform::Utf8ToCp932("abあ"));
  EXPECT_TRUE(doc.IsModified());
  // Emptying the text erases the label.
  editor->lineEdit()->selectAll();
  QTest::keyClick(editor->lineEdit(), Qt::Key_Delete);
  EXPECT_EQ(labelOf(1), "<none>");
  QTest::keyClicks(editor->lineEdit(), QStringLiteral("c"));
  EXPECT_EQ(labelOf(1), "c");
  // The list's single space is a label too.
  editor->onChosen(" ");
  EXPECT_EQ(labelOf(1), " ");

  // Enter deselects; the next tick hides the editor; text then changes nothing.
  QTest::keyClick(editor->lineEdit(), Qt::Key_Return);
  EXPECT_FALSE(doc.GetPictures().GetLabelBar().HasSelection());
  view->OnCommand(ID_PLAY_FOLLOW, 0);
  EXPECT_FALSE(editor->isVisible());
  editor->onEdited("zzz");
  EXPECT_EQ(labelOf(1), " ");
  EXPECT_EQ(labelOf(2), "<none>");
}

TEST_F(ViewTest, TheLabelEditorRefusesWhatALabelCannotStoreAndSaysWhy) {
  Open(16000, {{100, "a"}, {300, "p\tq"}});
  MakeView();
  DoubleClick(QPoint(55 + 100, 30));
  CLabelEditBox* editor = view->GetLabelEditor();
  ASSERT_TRUE(editor->isVisible());
  QLineEdit* line = editor->lineEdit();
  auto labelOf = [&](std::uint32_t id) {
    const int index = doc.GetWorkWave().adtl.FindLabel(id);
    return index < 0 ? std::string("<none>") : doc.GetWorkWave().adtl.GetLabelAt(index).text;
  };
  auto typeText = [&](const char* utf8) {
    QTest::sendKeyEvent(QTest::Click, line, Qt::Key_unknown, QString::fromUtf8(utf8), Qt::NoModifier);
  };
  const char* const refused[] = {
      "\xF0\x9F\x98\x80",  // an emoji
      "\xF0\xA0\xAE\xB7",  // 𠮷
      "\xCC\x81",          // a combining acute accent
      "\xC3\xA9",          // é
  };
  for (const char* typed : refused) {
    SCOPED_TRACE(typed);
    typeText(typed);
    // What is shown is what is stored.
    EXPECT_EQ(editor->GetText(), "a");
    EXPECT_EQ(labelOf(1), "a");
    EXPECT_EQ(QToolTip::text().toStdString(), CLabelEditBox::DescribeUnstorable(typed));
  }
  QTest::keyClick(line, Qt::Key_Tab);
  EXPECT_EQ(QToolTip::text().toStdString(), CLabelEditBox::kFieldBreakRefused);
  // Pasted text is taken whole or not at all.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("x\xF0\x9F\x98\x80y"));
  line->end(false);
  line->paste();
  EXPECT_EQ(editor->GetText(), "a");
  EXPECT_EQ(QToolTip::text().toStdString(), CLabelEditBox::DescribeUnstorable("\xF0\x9F\x98\x80"));
  QGuiApplication::clipboard()->setText(QStringLiteral("x\ny"));
  line->paste();
  EXPECT_EQ(editor->GetText(), "a");
  EXPECT_EQ(QToolTip::text().toStdString(), CLabelEditBox::kFieldBreakRefused);
  QGuiApplication::clipboard()->setText(QString::fromUtf8("x〜ソ"));
  line->paste();
  EXPECT_EQ(labelOf(1), Platform::Utf8ToCp932("ax〜ソ"));
  // Tab is refused and stays in the box: the next key is typed there.
  QTest::keyClick(line, Qt::Key_Tab);
  QTest::keyClick(line, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClicks(line, QStringLiteral("b"));
  EXPECT_EQ(labelOf(1), Platform::Utf8ToCp932("ax〜ソb"));
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 1u);

  // A label that came from a file with a tab can still be edited, and the
  // tab stays; a new one is refused all the same.
  DoubleClick(QPoint(55 + 300, 30));
  ASSERT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 2u);
  EXPECT_EQ(editor->GetText(), "p\tq");
  line->end(false);
  QTest::keyClicks(line, QStringLiteral("r"));
  EXPECT_EQ(labelOf(2), "p\tqr");
  QTest::keyClick(line, Qt::Key_Tab);
  typeText("\xF0\x9F\x98\x80");
  EXPECT_EQ(labelOf(2), "p\tqr");
  EXPECT_EQ(QToolTip::text().toStdString(), CLabelEditBox::DescribeUnstorable("\xF0\x9F\x98\x80"));
  line->home(false);
  QTest::keyClick(line, Qt::Key_Delete);
  EXPECT_EQ(labelOf(2), "\tqr");
}

TEST_F(ViewTest, TheLabelEditorHoldsALabelOfAnyLength) {
  // Longer than a line edit holds by default (32767 characters).
  const std::string label(40000, 'x');
  Open(16000, {{100, label}});
  MakeView();
  DoubleClick(QPoint(55 + 100, 30));
  CLabelEditBox* editor = view->GetLabelEditor();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->GetText(), label);
  QLineEdit* line = editor->lineEdit();
  line->end(false);
  QTest::keyClick(line, Qt::Key_Backspace);
  QTest::keyClicks(line, QStringLiteral("yz"));
  const int index = doc.GetWorkWave().adtl.FindLabel(1);
  ASSERT_GE(index, 0);
  EXPECT_EQ(doc.GetWorkWave().adtl.GetLabelAt(index).text, std::string(39999, 'x') + "yz");
}

TEST_F(ViewTest, KeysInTheLabelEditorStopThere) {
  Open(16000, {{100, "a"}});
  MakeView();
  doc.GetPictures().SetSelection(50, 150);
  DoubleClick(QPoint(55 + 100, 30));
  CLabelEditBox* editor = view->GetLabelEditor();
  ASSERT_TRUE(editor->isVisible());
  const std::int64_t start = doc.GetPictures().GetWaveViewer().GetSelectionStart();
  const std::int64_t end = doc.GetPictures().GetWaveViewer().GetSelectionEnd();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  editor->setFocus();
  // The box holds the focus and gets the keys. Escape, and keys the box has
  // no use for, do not reach the view; Tab does not leave the box.
  ASSERT_EQ(QApplication::focusWidget(), editor);
  for (QWidget* target : {static_cast<QWidget*>(editor), static_cast<QWidget*>(editor->lineEdit())})
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Insert, Qt::Key_F5, Qt::Key_Tab, Qt::Key_Backtab})
      QTest::keyClick(target, key);
  EXPECT_EQ(QApplication::focusWidget(), editor);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), start);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), end);
  EXPECT_TRUE(doc.GetPictures().GetLabelBar().HasSelection());
  QTest::keyClicks(editor, QStringLiteral(" b"));
  EXPECT_EQ(editor->GetText(), "a b");
}

TEST_F(ViewTest, DeleteRemovesTheSelectedMarkOrEveryMarkOfTheSelection) {
  Open(16000, {{100, "a"}, {200, "b"}, {300, "c"}, {350, ""}});
  MakeView();
  auto enabled = [&] {
    CCmdUI ui(ID_DELETE_MARK);
    EXPECT_TRUE(view->OnCmdMsg(ID_DELETE_MARK, 0, &ui));
    return ui.m_enabled;
  };
  EXPECT_FALSE(enabled());  // nothing selected, no mark at the play position
  // A selected mark goes alone, whatever the selection.
  doc.GetPictures().SetSelection(150, 300);
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(55 + 350, 30));
  ASSERT_TRUE(doc.GetPictures().GetLabelBar().HasSelection());
  EXPECT_TRUE(enabled());
  EXPECT_TRUE(view->OnCmdMsg(ID_DELETE_MARK, 0, nullptr));
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{100, 200, 300}));
  EXPECT_FALSE(doc.GetPictures().GetLabelBar().HasSelection());
  EXPECT_TRUE(doc.IsModified());
  QImage image = Grab();
  EXPECT_FALSE(IsMarkLine(image, 350));
  EXPECT_TRUE(IsMarkLine(image, 300));

  // Without one, the marks from the selection's start to its end inclusive.
  DocTest::InsidePlayback(doc).m_playStart = -1;
  doc.GetPictures().SetSelection(150, 300);
  EXPECT_TRUE(enabled());
  EXPECT_TRUE(view->OnCmdMsg(ID_DELETE_MARK, 0, nullptr));
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{100}));
  ASSERT_EQ(doc.GetWorkWave().adtl.labels.size(), 1u);
  EXPECT_EQ(doc.GetWorkWave().adtl.labels[0].text, "a");
  image = Grab();
  EXPECT_TRUE(IsMarkLine(image, 100));
  EXPECT_FALSE(IsMarkLine(image, 200));
  EXPECT_FALSE(IsMarkLine(image, 300));
}

TEST_F(ViewTest, AddMarkAtTheCursorIsRefusedWithASelectionOrAMarkThere) {
  Open(16000, {{100, "a"}});
  MakeView();
  auto enabled = [&] {
    CCmdUI ui(ID_ADD_MARK);
    EXPECT_TRUE(view->OnCmdMsg(ID_ADD_MARK, 0, &ui));
    return ui.m_enabled;
  };
  DocTest::InsidePlayback(doc).m_player.SetPosition(250);
  view->OnCommand(ID_PLAY_FOLLOW, 0);
  ASSERT_EQ(doc.GetPictures().GetWaveViewer().GetCursor(), 250);
  EXPECT_TRUE(enabled());
  EXPECT_TRUE(view->OnCmdMsg(ID_ADD_MARK, 0, nullptr));
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{100, 250}));
  // The new mark is the selected one.
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), 1);
  EXPECT_TRUE(IsMarkLine(Grab(), 250));
  EXPECT_FALSE(enabled());  // a mark sits at the cursor now
  DocTest::InsidePlayback(doc).m_player.SetPosition(260);
  view->OnCommand(ID_PLAY_FOLLOW, 0);
  EXPECT_TRUE(enabled());
  doc.GetPictures().SetSelection(20, 60);
  EXPECT_FALSE(enabled());  // a range is selected
}

TEST_F(ViewTest, AddMarkHereAddsAtThePointersColumnOfTheLabelBar) {
  Open(16000);
  MakeView();
  QCursor::setPos(view->mapToGlobal(QPoint(55 + 120, 30)));
  CCmdUI ui(ID_ADD_MARK_HERE, true);
  EXPECT_TRUE(view->OnCmdMsg(ID_ADD_MARK_HERE, 0, &ui));
  EXPECT_TRUE(ui.m_enabled);
  view->OnContextMenuChoice(ID_ADD_MARK_HERE, QPoint(55 + 120, 30));
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{120}));
  // Over the level scale there is no column to add at.
  QCursor::setPos(view->mapToGlobal(QPoint(20, 30)));
  EXPECT_TRUE(view->OnCmdMsg(ID_ADD_MARK_HERE, 0, &ui));
  EXPECT_FALSE(ui.m_enabled);
}

TEST_F(ViewTest, RangeDragSelectsFromTheAnchorAndInvertsTheColumns) {
  Open(16000);
  MakeView();
  const QImage before = Grab();
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(55 + 100, 80));
  EXPECT_EQ(view->GetDragMode(), CVuruzeView::kRangeDrag);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playStart, 100);
  QTest::mouseMove(view.get(), QPoint(55 + 250, 90));
  QTest::mouseMove(view.get(), QPoint(55 + 40, 90));  // back past the anchor
  QTest::mouseMove(view.get(), QPoint(55 + 250, 90));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(55 + 250, 90));
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 100);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 250);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playStart, -1);
  EXPECT_EQ(view->GetDragMode(), CVuruzeView::kNoDrag);
  const QImage after = Grab();
  for (int column : {120, 175, 249}) EXPECT_TRUE(IsInverted(before, after, column, 10)) << column;
  for (int column : {60, 99, 251, 300})
    EXPECT_EQ(before.pixel(55 + column, 50), after.pixel(55 + column, 50)) << column;
  // Escape collapses the selection to its start.
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 100);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 100);
}

TEST_F(ViewTest, ClickInTheLabelBarSelectsTheSegmentAndShiftWidensIt) {
  Open(16000, {{100, "a"}, {300, "b"}});
  MakeView();
  host.sent.clear();
  const QImage before = Grab();
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(55 + 200, 30));
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 100);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 300);
  ASSERT_FALSE(host.sent.empty());
  EXPECT_EQ(host.sent.front().first, ID_CLEAR_MARK_SELECTION);
  const QImage after = Grab();
  for (int column : {150, 250}) EXPECT_TRUE(IsInverted(before, after, column, 10)) << column;
  EXPECT_EQ(before.pixel(55 + 350, 50), after.pixel(55 + 350, 50));
  // Shift takes the selection in; the last segment runs to the end.
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(55 + 350, 30));
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 100);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 16000);
  // Before the first mark the segment starts at frame 0.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(55 + 40, 30));
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 0);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 100);
  // From the mark list: the segment of a mark, without scrolling while the mark is in view.
  view->OnCmdMsg(ID_SELECT_MARK_SEGMENT, 2, nullptr);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 300);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 16000);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), 0);
}

// A 60 s recording at one frame per column: a mark picked from the list far
// out of view comes into view a fifth of a page from the left, one in view
// stays where it is, and near the end the view stops at the last page.
TEST_F(ViewTest, AMarkPickedFromTheListComesIntoView) {
  constexpr std::uint32_t kRate = 16000;
  const std::vector<Mark> marks = {{5 * kRate, "a"}, {5 * kRate + 300, "b"}, {55 * kRate, "c"}, {60 * kRate - 10, "d"}};
  Open(60 * kRate, marks);
  MakeView();
  SetZoom(1);
  view->ScrollToOrigin(0);
  const struct {
    std::uint32_t cueId;
    std::int64_t origin;  // afterwards
  } cases[] = {
      {3, 55 * kRate - 400 / 5},
      {1, 5 * kRate - 400 / 5},
      {2, 5 * kRate - 400 / 5},
      {4, -1},  // the last origin
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cueId);
    view->OnCmdMsg(ID_SELECT_MARK, c.cueId, nullptr);
    view->OnCmdMsg(ID_SELECT_MARK_SEGMENT, c.cueId, nullptr);
    const std::int64_t mark = marks[c.cueId - 1].offset;
    const std::int64_t origin = c.origin < 0 ? doc.GetPictures().GetMaxOrigin() : c.origin;
    EXPECT_EQ(doc.GetPictures().GetViewState().origin, origin);
    EXPECT_TRUE(doc.GetPictures().GetWaveViewer().IsVisible(mark));
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), origin);
    EXPECT_EQ(ViewGeometry::FromScrollUnits(bar.value(), doc.GetWorkWave().GetFrameCount()), origin);
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), c.cueId);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), mark);
  }
}

TEST_F(ViewTest, SelectingAMarkFromOutsideMovesThePlayPositionThere) {
  Open(16000, {{100, "a"}, {300, "b"}});
  MakeView();
  view->OnCmdMsg(ID_SELECT_MARK, 2, nullptr);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 2u);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetReaderPosition(), 300);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 300);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 300);
  EXPECT_EQ(view->GetLabelEditor()->GetText(), "b");
  view->OnCmdMsg(ID_CLEAR_MARK_SELECTION, 0, nullptr);
  EXPECT_FALSE(doc.GetPictures().GetLabelBar().HasSelection());
}

// A row of the mark list sends both commands: the mark is selected with the
// stretch up to the next mark, and the play position ends at that next mark
// (the end of the recording after the last), where the selection ends.
TEST_F(ViewTest, AMarkListRowSelectsItsUnitAndLeavesThePlayPositionAtItsEnd) {
  Open(16000, {{100, "a"}, {300, "b"}});
  MakeView();
  const struct {
    std::uint32_t cueId;
    std::int64_t mark, end;
  } rows[] = {{1, 100, 300}, {2, 300, 16000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cueId);
    view->OnCmdMsg(ID_SELECT_MARK, row.cueId, nullptr);
    view->OnCmdMsg(ID_SELECT_MARK_SEGMENT, row.cueId, nullptr);
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), row.cueId);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), row.mark);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), row.end);
    EXPECT_EQ(doc.GetPlayback().GetCurrentPosition(), row.end);
    EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetReaderPosition(), row.end);
  }
}

TEST_F(ViewTest, PageScrollsStopAtTheStartAndAtTheLargestOrigin) {
  Open(16000);
  MakeView();
  struct Step {
    std::uint32_t id;
    std::int64_t origin;
  };
  // Page 400, quarter 100.
  for (const Step& step : std::vector<Step>{{ID_SCROLL_PAGE_LEFT, 0},
                                            {ID_SCROLL_PAGE_RIGHT, 400},
                                            {ID_SCROLL_QUARTER_RIGHT, 500},
                                            {ID_SCROLL_QUARTER_LEFT, 400},
                                            {ID_SCROLL_PAGE_LEFT, 0},
                                            {ID_SCROLL_QUARTER_LEFT, 0}}) {
    EXPECT_TRUE(view->OnCmdMsg(step.id, 0, nullptr));
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), step.origin) << step.id;
    EXPECT_EQ(bar.value(), step.origin) << step.id;
  }
  // The largest origin leaves a tenth of a page empty.
  for (int i = 0; i < 50; ++i) view->OnCmdMsg(ID_SCROLL_PAGE_RIGHT, 0, nullptr);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), 16000 - 360);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), 16000 - 360);
}

TEST_F(ViewTest, SelectionEdgeCommandsMoveTheEdgeNearerThePlayPositionByAColumnOrAFrame) {
  Open(16000);
  MakeView();
  doc.GetPictures().SetSamplesPerPixel(4);
  struct Step {
    std::uint32_t id;
    std::int64_t start, end;
  };
  // The selection's end follows the play position, so the end edge moves.
  doc.GetPictures().SetSelection(1000, 2000);
  for (const Step& step : std::vector<Step>{{ID_SELECTION_EDGE_RIGHT_COLUMN, 1000, 2004},
                                            {ID_SELECTION_EDGE_LEFT_COLUMN, 1000, 2000},
                                            {ID_SELECTION_EDGE_LEFT_FRAME, 1000, 1999},
                                            {ID_SELECTION_EDGE_RIGHT_FRAME, 1000, 2000}}) {
    CCmdUI ui(step.id);
    EXPECT_TRUE(view->OnCmdMsg(step.id, 0, &ui));
    EXPECT_TRUE(ui.m_enabled);
    EXPECT_TRUE(view->OnCmdMsg(step.id, 0, nullptr));
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), step.start) << step.id;
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), step.end) << step.id;
  }
  // With the play position before the middle the start edge moves.
  DocTest::InsidePlayback(doc).m_player.SetPosition(1000);
  EXPECT_TRUE(view->OnCmdMsg(ID_SELECTION_EDGE_LEFT_COLUMN, 0, nullptr));
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 996);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 2000);
}

TEST_F(ViewTest, ScrollBarRequestsMoveTheDocumentsOrigin) {
  Open(16000);
  MakeView();
  struct Step {
    QAbstractSlider::SliderAction action;
    std::int64_t origin;
  };
  for (const Step& step : std::vector<Step>{{QAbstractSlider::SliderPageStepAdd, 400},
                                            {QAbstractSlider::SliderSingleStepAdd, 401},
                                            {QAbstractSlider::SliderSingleStepSub, 400},
                                            {QAbstractSlider::SliderPageStepSub, 0},
                                            {QAbstractSlider::SliderToMaximum, 16000 - 360},
                                            {QAbstractSlider::SliderToMinimum, 0}}) {
    bar.triggerAction(step.action);
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), step.origin) << step.action;
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), step.origin) << step.action;
  }
  bar.setSliderPosition(1234);  // dragging the thumb
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), 1234);
}

TEST_F(ViewTest, DraggingPastTheRightEdgeKeepsScrollingUpToTheLargestOrigin) {
  Open(16000);
  MakeView();
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(55 + 300, 80));
  QTest::mouseMove(view.get(), QPoint(55 + 400 + 300, 80));
  // Twice the 300 columns past the edge, at one frame per column.
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), 600);
  // The pointer rests; the repeat goes on until the origin can go no further.
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return doc.GetPictures().GetLabelBar().GetOrigin() == 16000 - 360; },
                                       std::chrono::seconds(120)));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(55 + 400 + 300, 80));
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 300);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 16000);
}

TEST_F(ViewTest, TransportCommandsScrollThePlayPositionToAFifthOrFourFifths) {
  Open(160000);
  MakeView();
  struct Step {
    std::uint32_t id;
    std::int64_t position, origin;
  };
  // One second forward twice, back once, then to the top.
  for (const Step& step : std::vector<Step>{{ID_FAST_FORWARD, 16000, 16000 - 320},
                                            {ID_FAST_FORWARD, 32000, 32000 - 320},
                                            {ID_REWIND, 16000, 16000 - 80},
                                            {ID_SEEK_TOP, 0, 0}}) {
    EXPECT_TRUE(view->OnCmdMsg(step.id, 0, nullptr)) << step.id;
    EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetReaderPosition(), step.position) << step.id;
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), step.origin) << step.id;
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetCursor(), step.position) << step.id;  // the tick ran at once
  }
}

TEST_F(ViewTest, DragFarPastTheEdgeOfATenHourRecordingScrollsRightNotBack) {
  constexpr std::int64_t kFrames = 16000LL * 3600 * 10;
  OpenLong(kFrames);
  MakeView(4055, 140);
  doc.GetPictures().SetSamplesPerPixel(131072);
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(55 + 100, 80));
  // 2 x 20000 columns x 131072 frames is far past 32 bits.
  QTest::mouseMove(view.get(), QPoint(55 + 4000 + 20000, 80));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(55 + 4000 + 20000, 80));
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), doc.GetPictures().GetMaxOrigin());
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 100LL * 131072);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), kFrames);
}

TEST_F(ViewTest, ResizingKeepsTheAreaAndThePicturesInStep) {
  Open(16000);
  MakeView();
  view->resize(655, 240);
  QTest::qWait(0);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetWidth(), 600);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetHeight(), 200);
  view->resize(40, 30);
  QTest::qWait(0);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetWidth(), 0);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetHeight(), 0);
}

TEST_F(ViewTest, ARecordingOpenedBeforeTheViewHasItsSizeIsFittedOnceItHasIt) {
  Open(16000);
  EXPECT_TRUE(DocTest::InsidePictures(doc).m_fitAllWhenSized);
  MakeView(kClientWidth, kClientHeight, true);
  // 400 columns: 64 frames a column is the least power of two that shows
  // all 16000 frames.
  EXPECT_FALSE(DocTest::InsidePictures(doc).m_fitAllWhenSized);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSamplesPerPixel(), 64);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSamplesPerPixel(), 64);
  EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetSamplesPerPixel(), 64);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), 0);
  // A later resize keeps the zoom the user has.
  doc.GetPictures().SetSamplesPerPixel(8);
  view->resize(655, 240);
  QTest::qWait(0);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSamplesPerPixel(), 8);
}

TEST_F(ViewTest, ScrollBarSpansTheDataAndATenthOfAPage) {
  Open(16000);
  MakeView();
  // Page 400 frames; the range ends 40 frames past the data.
  EXPECT_EQ(bar.pageStep(), 400);
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 16040 - 400 + 1);
  EXPECT_EQ(bar.value(), 0);
}

TEST_F(ViewTest, ScrollBarOfATenHourRecordingAtTheWidestZoomHoldsIn64Bits) {
  constexpr std::int64_t kFrames = 16000LL * 3600 * 10;
  OpenLong(kFrames);
  MakeView(4055, 140);
  SetZoom(131072);
  view->ResetScrollInfo();
  // A page is 131072 x 4000 frames; a tenth of it past the end. Ten pages
  // would already wrap 32 bits.
  const std::int64_t page = 131072LL * 4000;
  EXPECT_EQ(bar.pageStep(), page);
  EXPECT_EQ(bar.maximum(), kFrames + page / 10 - page + 1);
}

TEST_F(ViewTest, ScrollBarCountsFourFrameUnitsForTheLongestRecordings) {
  constexpr std::int64_t kFrames = 0x40000000;
  OpenLong(kFrames);
  MakeView();
  SetZoom(1024);
  view->ResetScrollInfo();
  const std::int64_t page = 1024 * 400 / 4;
  EXPECT_EQ(bar.pageStep(), page);
  EXPECT_EQ(bar.maximum(), kFrames / 4 + page / 10 - page + 1);
}

TEST_F(ViewTest, AutoScrollCommandsSetTheModeAndMoveTheCheckMark) {
  Open(16000);
  MakeView();
  const std::vector<std::pair<std::uint32_t, AutoScroll>> modes{
      {ID_AUTO_SCROLL_CENTRE, AutoScroll::Centre}, {ID_AUTO_SCROLL_PAGE, AutoScroll::Page}, {ID_AUTO_SCROLL_NONE, AutoScroll::Off}};
  for (const auto& [id, mode] : modes) {
    EXPECT_TRUE(view->OnCmdMsg(id, 0, nullptr));
    EXPECT_EQ(doc.GetPictures().GetAutoScroll(), mode);
    for (const auto& [other, otherMode] : modes) {
      CCmdUI ui(other, true);
      EXPECT_TRUE(view->OnCmdMsg(other, 0, &ui));
      EXPECT_TRUE(ui.m_enabled);
      EXPECT_EQ(ui.m_checked, otherMode == mode) << other << " after " << id;
    }
  }
}

TEST_F(ViewTest, CursorBlinkInvertsTheCursorColumnWhileStopped) {
  Open(16000);
  MakeView();
  auto& viewer = doc.GetPictures().GetWaveViewer();
  ASSERT_TRUE(viewer.IsCursorShown());
  const QImage shown = Grab();
  // The blink timer runs every 500 ms; wait for one flip.
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return !viewer.IsCursorShown(); }));
  const QImage hidden = Grab();
  const int x = 55 + static_cast<int>(viewer.SampleToPixel(viewer.GetCursor()));
  for (int row : {41, 90}) {
    EXPECT_EQ((At(hidden, x, row).rgb() ^ 0xFFFFFFu) & 0xFFFFFFu, At(shown, x, row).rgb() & 0xFFFFFFu) << row;
    EXPECT_EQ(At(hidden, x + 5, row), At(shown, x + 5, row)) << row;
  }
}

// A repaint of one column copies and draws that column alone: its cost
// does not grow with the marks or the width, and it shows what a whole
// repaint shows there.
TEST_F(ViewTest, RepaintingOneColumnDrawsThatColumnAlone) {
  std::vector<Mark> marks;
  for (std::uint32_t frame = 0; frame < 16000; frame += 2) marks.push_back({frame, "a"});
  Open(16000, marks);
  MakeView();
  SetZoom(40);  // 20 marks in every column
  Platform::CDeviceContext whole, column;
  ASSERT_TRUE(whole.CreateMemory(kClientWidth, kClientHeight));
  ASSERT_TRUE(column.CreateMemory(kClientWidth, kClientHeight));
  CVuruzeViewTestAccess::Draw(*view, whole, {0, 0, kClientWidth, kClientHeight});
  for (const Platform::Rect& clip : {Platform::Rect{255, 40, 256, 140}, Platform::Rect{300, 20, 302, 140}}) {
    SCOPED_TRACE(clip.left);
    const std::uint64_t before = column.GetDrawCallCount();
    CVuruzeViewTestAccess::Draw(*view, column, clip);
    // The waveform's copy (two parts at most), the label bar's, the mark
    // line of each column.
    EXPECT_LE(column.GetDrawCallCount() - before, 5u);
    for (int x = clip.left; x < clip.right; ++x) {
      for (int y = clip.top; y < clip.bottom; ++y)
        ASSERT_EQ(column.GetPixel(x, y), whole.GetPixel(x, y)) << x << ", " << y;
    }
  }
  EXPECT_TRUE(IsMarkLine(*whole.GetImage(), 200));
}

// At rest the play-follow tick paints nothing, the blink paints the
// cursor's column alone, and after a while the tick stops until input.
TEST_F(ViewTest, AtRestOnlyTheBlinkingCursorColumnIsPainted) {
  std::vector<Mark> marks;
  for (std::uint32_t frame = 0; frame < 16000; frame += 2) marks.push_back({frame, "a"});
  Open(16000, marks);
  MakeView();
  auto& viewer = doc.GetPictures().GetWaveViewer();
  ::ViewTest::PaintRecorder paints(*view);
  VadTest::PumpEventsFor(std::chrono::milliseconds(50));
  paints.Clear();
  for (int tick = 0; tick < 10; ++tick) {
    view->OnCommand(ID_PLAY_FOLLOW, 0);
    VadTest::PumpEventsFor(std::chrono::milliseconds(5));
  }
  // A blink may have come meanwhile, no more.
  EXPECT_LE(paints.count, 1);

  const bool shown = viewer.IsCursorShown();
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return viewer.IsCursorShown() != shown; }));
  paints.Clear();
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return paints.count > 0; }));
  const int x = 55 + static_cast<int>(viewer.SampleToPixel(viewer.GetCursor()));
  EXPECT_EQ(paints.painted, QRegion(x, 40, 1, 100));

  for (int tick = 0; tick < CVuruzeView::kQuietTicksBeforeRest; ++tick) view->OnCommand(ID_PLAY_FOLLOW, 0);
  EXPECT_TRUE(view->IsPlayFollowResting());
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(100, 90));
  EXPECT_FALSE(view->IsPlayFollowResting());
}

// Playback on a simulated device whose clock the test moves.
class PlayingViewTest : public ViewTest {
 protected:
  PlayingViewTest() {
    output.AddDevice({"simulated", "a device the test plays"});
    previous = Platform::SetWaveOutSystem(&output);
  }
  ~PlayingViewTest() override {
    DocTest::InsidePlayback(doc).m_player.Close();
    Platform::SetWaveOutSystem(previous);
  }
  Platform::CSimulatedWaveOutSystem output;
  Platform::CWaveOutSystem* previous = nullptr;
};

TEST_F(PlayingViewTest, PlayFollowMovesTheCursorWithThePlayer) {
  Open(160000);
  MakeView();
  auto& viewer = doc.GetPictures().GetWaveViewer();
  ASSERT_EQ(DocTest::InsidePlayback(doc).m_player.OpenDevice(), 0);
  ASSERT_TRUE(doc.GetPlayback().IsPlaying());
  // The cursor may be hidden by a blink; the tick shows it while playing.
  view->OnCommand(ID_PLAY_FOLLOW, 0);
  ASSERT_TRUE(viewer.IsCursorShown());
  const QImage before = Grab();
  // The feed thread writes the first buffers in its own time.
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] {
    output.Advance(std::chrono::milliseconds(1));
    return DocTest::InsidePlayback(doc).m_player.GetPlayPosition() > 0;
  }));
  const std::int64_t audible = DocTest::InsidePlayback(doc).m_player.GetPlayPosition();
  ASSERT_GT(audible, 0);
  ASSERT_LT(audible, 400);
  view->OnCommand(ID_PLAY_FOLLOW, 0);
  EXPECT_EQ(viewer.GetCursor(), audible);
  const QImage after = Grab();
  const int x = 55 + static_cast<int>(audible);
  // The new cursor column is inverted, the old one (column 0) restored.
  EXPECT_EQ((before.pixel(x, 45) ^ 0xFFFFFFu) & 0xFFFFFFu, after.pixel(x, 45) & 0xFFFFFFu);
  EXPECT_EQ((before.pixel(55, 45) ^ 0xFFFFFFu) & 0xFFFFFFu, after.pixel(55, 45) & 0xFFFFFFu);
  EXPECT_EQ(before.pixel(x + 3, 45), after.pixel(x + 3, 45));
  // No auto-scroll: the view stays where it was.
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), 0);
  EXPECT_EQ(viewer.GetOrigin(), 0);
}

TEST_F(ViewTest, ARecordingThePlayerCannotHoldShowsTheUnsupportedFormatMessage) {
  Open(16000);
  MakeView();
  auto countDark = [](const QImage& image) {
    int dark = 0;
    for (int y = 50; y < 70; ++y)
      for (int x = 65; x < 400; ++x) {
        const QRgb c = image.pixel(x, y);
        dark += qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60;
      }
    return dark;
  };
  const int before = countDark(Grab());
  DocTest::InsidePlayback(doc).m_player.Close();
  view->update();
  const int after = countDark(Grab());
  EXPECT_GT(after, before + 100) << before << " dark pixels before, " << after << " after";
}

TEST_F(PlayingViewTest, PendingSeekWaitsForPlaybackToStop) {
  Open(160000);
  MakeView();
  ASSERT_EQ(DocTest::InsidePlayback(doc).m_player.OpenDevice(), 0);
  DocTest::InsidePlayback(doc).m_pendingSeek = 5000;
  view->OnIdle();
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_pendingSeek, 5000);
  DocTest::InsidePlayback(doc).m_player.Stop();
  view->OnIdle();
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_pendingSeek, -1);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetReaderPosition(), 5000);
}

TEST_F(ViewTest, PendingSeekIsAppliedOnIdleOnceStopped) {
  Open(16000);
  MakeView();
  // The event loop going idle applies it.
  DocTest::InsidePlayback(doc).m_pendingSeek = 1234;
  QEventLoop loop;
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_pendingSeek, -1);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetReaderPosition(), 1234);
}

TEST_F(ViewTest, NothingHappensWithoutARecording) {
  MakeView();
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, 80));
  EXPECT_EQ(view->GetDragMode(), CVuruzeView::kNoDrag);
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(100, 80));
  const bool shown = doc.GetPictures().GetWaveViewer().IsCursorShown();
  VadTest::PumpEventsFor(std::chrono::milliseconds(700));
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().IsCursorShown(), shown);  // no blink
  EXPECT_TRUE(host.sent.empty());
}

TEST_F(ViewTest, LabelEditorUsesANinePointFontAndListsOneSpace) {
  MakeView();
  CLabelEditBox* editor = view->GetLabelEditor();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(editor->count(), 1);
  EXPECT_EQ(editor->itemText(0), QStringLiteral(" "));
  EXPECT_TRUE(editor->isEditable());
  EXPECT_EQ(editor->width(), 75);
  EXPECT_EQ(view->GetEditorFont().GetFaceName(), "MS UI Gothic");
  const double scale = GetDpiScale();
  EXPECT_EQ(view->GetEditorFont().GetSize(), static_cast<int>(90 / scale));
}

// While playback leads the origin (auto-scroll on), a drag past the edge
// leaves it alone; with auto-scroll off the drag scrolls as when stopped.
TEST_F(PlayingViewTest, ADragPastTheEdgeScrollsOnlyWhenPlaybackDoesNotLead) {
  Open(160000);
  MakeView();
  doc.GetPictures().SetSamplesPerPixel(1);
  for (const AutoScroll mode : {AutoScroll::Off, AutoScroll::Centre, AutoScroll::Page}) {
    SCOPED_TRACE(static_cast<int>(mode));
    doc.GetPictures().ScrollTo(0);
    DocTest::InsidePictures(doc).m_autoScroll = mode;
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(55 + 300, 80));
    ASSERT_EQ(DocTest::InsidePlayback(doc).m_player.OpenDevice(), 0);
    ASSERT_TRUE(doc.GetPlayback().IsPlaying());
    QTest::mouseMove(view.get(), QPoint(55 + 400 + 300, 80));
    // Twice the 300 columns past the edge, at one frame per column.
    EXPECT_EQ(doc.GetPictures().GetViewState().origin, mode == AutoScroll::Off ? 600 : 0);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(55 + 400 + 300, 80));
    DocTest::InsidePlayback(doc).m_player.Stop();
  }
}

TEST_F(PlayingViewTest, AutoScrollCentresTheCursorOrPagesToIt) {
  Open(160000);
  MakeView();
  ASSERT_EQ(DocTest::InsidePlayback(doc).m_player.OpenDevice(), 0);
  auto playPast = [&](std::int64_t frame) {
    return VadTest::PumpEventsUntil([&] {
      output.Advance(std::chrono::milliseconds(1));
      return DocTest::InsidePlayback(doc).m_player.GetPlayPosition() > frame;
    });
  };
  DocTest::InsidePictures(doc).m_autoScroll = AutoScroll::Page;
  ASSERT_TRUE(playPast(200));
  view->OnCmdMsg(ID_PLAY_FOLLOW, 0, nullptr);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), 0);  // still on the page
  const std::int64_t page =
      doc.GetPictures().GetViewState().GetPageFrames(doc.GetPictures().GetWaveViewer().GetWidth());
  ASSERT_TRUE(playPast(420));
  view->OnCmdMsg(ID_PLAY_FOLLOW, 0, nullptr);
  // The page turns to the cursor as it leaves the page; the timed follow
  // may have turned it while the test waited, a few frames before this one.
  {
    const std::int64_t origin = doc.GetPictures().GetLabelBar().GetOrigin();
    const std::int64_t cursor = doc.GetPictures().GetWaveViewer().GetCursor();
    EXPECT_GE(origin, page);
    EXPECT_LE(origin, cursor);
    EXPECT_LT(cursor, origin + page);
  }
  DocTest::InsidePictures(doc).m_autoScroll = AutoScroll::Centre;
  ASSERT_TRUE(playPast(doc.GetPictures().GetWaveViewer().GetCursor() + 50));
  view->OnCmdMsg(ID_PLAY_FOLLOW, 0, nullptr);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), doc.GetPictures().GetWaveViewer().GetCursor() - 200);
  EXPECT_EQ(bar.value(), doc.GetPictures().GetLabelBar().GetOrigin());
}


}  // namespace
