/*
 * Drives the application, started in a scratch world by the fixture, through its main frame and
 * checks what the frame builds and how it routes work. Menus, key bindings and tool bars are
 * flattened into lines, maps and id lists and compared with fixed tables. Status panes, the cache
 * progress ticker, stored placement and playback ticks are checked against document state that
 * tests set directly through DocTest::Inside. Commands reach targets through CCommandRouter, whose
 * chain several tests replace with FakeTarget or Recorder doubles that log what each step
 * receives. Start must run before Doc() or the frame is used, and a test that starts again must
 * first exit the running instance.
 */
#include "app/main_frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_router.h"
#include "app/frame_resources.h"
#include "app/main_dlg_bar.h"
#include "app/progress_ctrl_with_text.h"
#include "app/status_panes.h"
#include "app/tool_bar_icons.h"
#include "app/vuruze_app.h"
#include "audio/spectrogram_viewer.h"
#include "daz2/fpi2_event.h"
#include "document/command_ids.h"
#include "views/execution_error_dialog.h"
#include "document/overlay_curves.h"
#include "document/vuruze_doc.h"
#include "views/vuruze_view.h"
#include "foundation/paths.h"
#include "foundation/sample_time.h"
#include "foundation/temp_folder.h"
#include "platform/waveout/simulated_wave_out.h"
#include "tests/app/app_test_support.h"
#include "tests/document/document_test_support.h"
#include "tests/foundation/fake_slow_work.h"
#include "tests/support/event_pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace CommandId;
using DocTest::Recording;

// The application started in a scratch world, seen through its main window.
class FrameTest : public AppTestSupport::AppWorldTest {
 protected:
  // Starts the application with the given command-line arguments and returns its main frame; the
  // reference is only good while app_ holds that application.
  CMainFrame& Start(const std::vector<std::string>& arguments = {}) { return *StartApp(arguments).GetMainFrame(); }
  // Exits and destroys the running instance before starting another, so the new frame reads the
  // profile afresh, including what the old one stored.
  void Restart() {
    app_->ExitInstance();
    app_.reset();
    Start();
  }
  // Puts an executable shell script that exits with 0 under the scratch bin folder, so a program
  // of that name is found there; mode 0755 makes it runnable.
  void MakeProgram(const std::string& name) {
    const fs::path path = scratch_ / "bin" / name;
    VadTest::WriteFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
  }
  // Only valid after Start has set app_.
  CVuruzeDoc& Doc() { return *app_->GetDocument(); }
};

// The menu as lines: a popup's title, then its items indented by two
// spaces; a command is "<id> <text>", a grayed one ends in " (grayed)", a
// separator is "-".
void DescribeMenu(const QMenu* menu, const std::string& indent, std::vector<std::string>& lines) {
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      lines.push_back(indent + "-");
    } else if (action->menu() != nullptr) {
      lines.push_back(indent + action->menu()->title().toStdString());
      DescribeMenu(action->menu(), indent + "  ", lines);
    } else {
      // The id comes from the action's data; " (grayed)" is added only to an item that is both
      // marked fixedGrayed and disabled, so an ordinary disabled command gets no suffix.
      lines.push_back(indent + std::to_string(action->data().toUInt()) + " " + action->text().toStdString() +
                      (action->property("fixedGrayed").toBool() && !action->isEnabled() ? " (grayed)" : ""));
    }
  }
}

TEST_F(FrameTest, MenusAreThoseOfTheMenuTable) {
  CMainFrame& frame = Start();
  std::vector<std::string> lines;
  // Each top-level action is taken to carry a popup; its title is the unindented line and its
  // items follow with two spaces.
  for (const QAction* top : frame.menuBar()->actions()) {
    lines.push_back(top->menu()->title().toStdString());
    DescribeMenu(top->menu(), "  ", lines);
  }
  // Lines run in menu order; nested popups add two more spaces per level, and the grayed
  // recent-files line stands where recent entries appear once files are opened.
  const std::vector<std::string> expected = {
      "ファイル(&F)",
      "  57601 開く(&O)...\tCtrl+O",
      "  57600 閉じる(&C)\tCtrl+W",
      "  -",
      "  57603 上書き保存(&S)\tCtrl+S",
      "  57604 名前を付けて保存(&A)...",
      "  -",
      "  32978 ラベル読み込み(&I)",
      "  32974 ラベル書き出し(&E)",
      "  -",
      "  32927 次のファイルを開く(&N)\tCtrl+PgDown",
      "  32932 前のファイルを開く(&B)\tCtrl+PgUp",
      "  -",
      "  57616 最近使用したファイル (grayed)",
      "  -",
      "  57665 終了(&X)\tCtrl+Q",
      "編集(&E)",
      "  32812 元に戻す(&U)\tCtrl+Z",
      "  32813 やり直し(&R)\tCtrl+Y",
      "  -",
      "  32807 マークを追加(&I)\tIns",
      "  32811 マークを削除(&D)\tDel",
      "  32994 グリッド機能(&G)",
      "  32904 マークを前のゼロ交差へ(&B)\tAlt+Left",
      "  32903 マークを次のゼロ交差へ(&F)\tAlt+Right",
      "  -",
      "  32999 セグメンテーション...",
      "  -",
      "  解析(&A)",
      "    32819 ピッチマーク自動抽出(&P)...",
      "    32868 ゼロ交差の検出(&Z)",
      "    32942 セグメント情報の計算(&S)",
      "表示(&V)",
      "  32870 波形",
      "  セグメント情報",
      "    32944 音声区間",
      "    32946 スペクトル変化",
      "    32947 パワー変化",
      "  -",
      "  時間軸",
      "    32805 縮小\tShift+X",
      "    32803 拡大\tShift+Z",
      "    32808 全体表示\tShift+A",
      "    32800 選択範囲を表示",
      "  レベル軸",
      "    32804 縮小",
      "    32802 拡大",
      "    32806 等倍",
      "  -",
      "  59393 ステータスバー(&S)",
      "  59392 ツールバー(&T)",
      "  -",
      "  スクロール(&R)",
      "    32918 左に小さくスクロール\tShift+C",
      "    32917 右に小さくスクロール\tShift+V",
      "    32915 左に大きくスクロール\tShift+D",
      "    32916 右に大きくスクロール\tShift+F",
      "  スペクトログラム",
      "    32985 狭帯域",
      "    32986 広帯域",
      "    -",
      "    32820 表示帯域を狭く",
      "    32821 表示帯域を広く",
      "    32822 全帯域を表示",
      "再生(&P)",
      "  32776 再生(&P)\tSpace",
      "  32778 ループ再生(&L)",
      "  32777 停止(&S)\tSpace",
      "  -",
      "  32781 巻き戻し(&R)",
      "  32782 早送り(&F)",
      "  32780 先頭へ(&T)\tHome",
      "  32783 末尾へ(&E)\tEnd",
      "  32784 1ピクセル戻る\tCtrl+Left",
      "  32785 1ピクセル進む\tCtrl+Right",
      "  1014 標準の再生速度に戻す(&N)",
      "  -",
      "  再生自動スクロール",
      "    32816 しない(&N)\tCtrl+1",
      "    32814 カーソルを画面中央に(&C)\tCtrl+2",
      "    32815 カーソルを画面内に(ページスクロール)(&I)\tCtrl+3",
      "設定(&O)",
      "  32810 環境設定(&O)...",
      "  -",
      "  32788 マルチメディアプロパティ(&M)...",
      "  32789 音量調節(&V)...",
      "ヘルプ(&H)",
      "  57664 バージョン情報の表示(&A)...",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(FrameTest, TheRecentFilesTakeThePlaceOfTheGrayedItem) {
  // Two recordings: a is opened at start and b afterwards, so b becomes the most recent file.
  const std::string a = Write("a.wav", Recording(1, 16000, 16, 100));
  const std::string b = Write("b.wav", Recording(1, 16000, 16, 100));
  CMainFrame& frame = Start({a});
  ASSERT_TRUE(app_->OpenDocumentFile(b));
  QMenu* file = frame.menuBar()->actions().value(0)->menu();
  // The recent entries are filled in when the File menu is about to show, so the signal is emitted
  // by hand before the menu is read.
  emit file->aboutToShow();
  std::vector<std::string> lines;
  DescribeMenu(file, "", lines);
  const std::vector<std::string> recent(lines.begin() + 12, lines.begin() + 14);
  EXPECT_EQ(recent, (std::vector<std::string>{"57616 &1 " + b, "57617 &2 " + a}));
  EXPECT_EQ(lines.at(14), "-");
  // Choosing an entry opens its file.
  for (QAction* action : file->actions())
    if (action->data().toUInt() == ID_FILE_MRU_FILE1 + 1) {
      EXPECT_TRUE(action->isEnabled());
      action->trigger();
    }
  EXPECT_EQ(Doc().GetPathName(), a);
}

TEST_F(FrameTest, KeysAreThoseOfTheKeyTable) {
  CMainFrame& frame = Start();
  // Key -> command; Shift+X and Shift+Z are the ones the View menu shows.
  const std::map<std::string, std::uint32_t> expected = {
      {"Ctrl+O", 57601}, {"Ctrl+W", 57600}, {"Ctrl+S", 57603}, {"Ctrl+Q", 57665}, {"Ctrl+Z", 32812},
      {"Ctrl+Y", 32813}, {"Ctrl+P", 32980}, {"Ctrl+1", 32816}, {"Ctrl+2", 32814}, {"Ctrl+3", 32815},
      {"Ins", 32807},    {"Del", 32811},    {"Left", 32786},   {"Right", 32787},  {"Up", 32803},
      {"Down", 32805},   {"Shift+A", 32808}, {"Shift+C", 32918}, {"Shift+V", 32917}, {"Shift+D", 32915},
      {"Shift+F", 32916}, {"Shift+X", 32805}, {"Shift+Z", 32803},
      // Keys of commands that had none.
      {"Home", 32780}, {"End", 32783}, {"Ctrl+PgDown", 32927}, {"Ctrl+PgUp", 32932}, {"Alt+Left", 32904}, {"Alt+Right", 32903},
      {"Ctrl+Left", 32784}, {"Ctrl+Right", 32785}, {"Shift+Left", 32793}, {"Shift+Right", 32794},
      {"Ctrl+Shift+Left", 32795}, {"Ctrl+Shift+Right", 32796},
  };
  std::map<std::string, std::uint32_t> actual;
  // Every shortcut of every frame action is collected under its portable text; a key met twice
  // fails the check before its entry is overwritten.
  for (const QAction* action : frame.actions())
    for (const QKeySequence& key : action->shortcuts()) {
      const std::string text = key.toString(QKeySequence::PortableText).toStdString();
      EXPECT_EQ(actual.count(text), 0u) << text << " is bound twice";
      actual[text] = action->data().toUInt();
    }
  std::map<std::string, std::uint32_t> expectedPortable;
  // The table's key names go through QKeySequence too, so both sides are spelled the same portable
  // way and names such as Ins or PgDown compare with what Qt prints.
  for (const auto& [text, id] : expected)
    expectedPortable[QKeySequence(QString::fromStdString(text)).toString(QKeySequence::PortableText).toStdString()] =
        id;
  EXPECT_EQ(actual, expectedPortable);
  // One action per command: the menu's item and the key are the same action.
  for (const QAction* top : frame.menuBar()->actions())
    for (const QAction* item : top->menu()->actions())
      if (!item->isSeparator() && item->menu() == nullptr && !item->property("fixedGrayed").toBool()) {
        EXPECT_EQ(item, frame.GetRouter().GetAction(item->data().toUInt())) << item->text().toStdString();
      }
}

// A tool bar's buttons (0 for a separator) and the distinct pictures they show.
struct ToolBarContent {
  // Ids in bar order, with 0 standing for each separator.
  std::vector<std::uint32_t> buttons;
  // Hashes of the pixel bytes of each button's 28 by 26 picture; equal pictures collapse into one
  // entry, so the set's size counts distinct pictures.
  std::set<qint64> pictures;
};
ToolBarContent DescribeToolBar(const QToolBar& bar) {
  ToolBarContent content;
  for (const QAction* action : bar.actions()) {
    if (action->isSeparator()) {
      content.buttons.push_back(0);
      continue;
    }
    content.buttons.push_back(action->data().toUInt());
    // Rendering at 28 by 26, the size the bars use, lets the next check catch an icon that comes
    // back at another size.
    const QImage picture = action->icon().pixmap(QSize(28, 26)).toImage();
    EXPECT_EQ(picture.size(), QSize(28, 26));
    // A null image has cache key 0 and is recorded as 0; otherwise the hash of its raw bytes
    // stands for the picture.
    content.pictures.insert(picture.cacheKey() == 0 ? 0 : static_cast<qint64>(qHash(QByteArray(
                                                              reinterpret_cast<const char*>(picture.constBits()),
                                                              static_cast<int>(picture.sizeInBytes())))));
  }
  return content;
}

TEST_F(FrameTest, ToolBarButtonsAreThoseOfTheToolBarTable) {
  CMainFrame& frame = Start();
  const ToolBarContent content = DescribeToolBar(*frame.GetToolBar());
  // 18 entries, 5 of them separators (0), leave 13 buttons.
  const std::vector<std::uint32_t> expected = {57601, 57600, 0,     57603, 57604, 0,     32978, 32974, 0,     32812,
                                               32813, 0,     32805, 32803, 32808, 0,     32804, 32802};
  EXPECT_EQ(content.buttons, expected);
  // Every button has a picture of its own.
  EXPECT_EQ(content.pictures.size(), 13u);
  EXPECT_EQ(frame.GetToolBar()->iconSize(), QSize(28, 26));
}

TEST_F(FrameTest, TheSecondToolBarHoldsTheFolderTheAnalysesAndTheDisplaySwitches) {
  CMainFrame& frame = Start();
  QToolBar& bar = *frame.GetAnalysisToolBar();
  const ToolBarContent content = DescribeToolBar(bar);
  // Seven buttons and two separators; seven distinct pictures mean each button draws its own.
  EXPECT_EQ(content.buttons, (std::vector<std::uint32_t>{32932, 32927, 0, 32819, 0, 32870, 32944, 32946, 32947}));
  EXPECT_EQ(content.pictures.size(), 7u);
  // Its pictures are not those of the first bar.
  for (qint64 picture : DescribeToolBar(*frame.GetToolBar()).pictures) EXPECT_EQ(content.pictures.count(picture), 0u);
  // The buttons are the menu items' actions, so their states are the same.
  EXPECT_EQ(bar.actions().value(5), frame.GetRouter().GetAction(ID_SHOW_WAVEFORM));
  // The View menu's tool-bar item shows and hides both bars.
  frame.show();
  EXPECT_TRUE(bar.isVisible());
  // One ID_VIEW_TOOLBAR hides both bars at once, and a second one brings them back.
  frame.OnCommand(ID_VIEW_TOOLBAR, 0);
  EXPECT_FALSE(bar.isVisible());
  EXPECT_FALSE(frame.GetToolBar()->isVisible());
  frame.OnCommand(ID_VIEW_TOOLBAR, 0);
  EXPECT_TRUE(bar.isVisible());
}

// The curve table's rows give the View menu's curve items and the analysis
// bar's last buttons, in row order, each button drawn in its curve's colour
// and in no other curve's.
TEST_F(FrameTest, TheOverlayCurvesItemsAndButtonsComeFromTheirTable) {
  CMainFrame& frame = Start();
  const std::vector<OverlayCurve>& overlays = GetOverlayCurves();
  const QMenu* popup = nullptr;
  for (const QAction* top : frame.menuBar()->actions())
    for (const QAction* item : top->menu()->actions())
      if (item->menu() != nullptr && item->text() == "セグメント情報") popup = item->menu();
  ASSERT_NE(popup, nullptr);
  // One menu item per table row.
  ASSERT_EQ(popup->actions().size(), static_cast<qsizetype>(overlays.size()));
  const QList<QAction*> buttons = frame.GetAnalysisToolBar()->actions();
  ASSERT_GE(buttons.size(), static_cast<qsizetype>(overlays.size()));
  // Counts pixels equal to the colour's exact red, green and blue, with no tolerance, so a blended
  // edge pixel does not count.
  const auto countPixels = [](const QImage& image, Platform::ColorRef colour) {
    const QColor wanted(Platform::RedOf(colour), Platform::GreenOf(colour), Platform::BlueOf(colour));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == wanted;
    return count;
  };
  for (std::size_t i = 0; i < overlays.size(); ++i) {
    const QAction* item = popup->actions().at(static_cast<qsizetype>(i));
    EXPECT_EQ(item->data().toUInt(), overlays[i].commandId);
    EXPECT_EQ(item->text().toStdString(), overlays[i].menuText);
    // The curve buttons are the bar's last overlays.size() actions: with three rows and nine
    // actions, row 0 maps to index 6 and row 2 to index 8.
    const QAction* button = buttons.at(buttons.size() - static_cast<qsizetype>(overlays.size() - i));
    EXPECT_EQ(button, item) << overlays[i].menuText;
    // Converting to ARGB32 gives pixelColor plain colour values to compare.
    const QImage picture = MakeToolBarImage(overlays[i].commandId).convertToFormat(QImage::Format_ARGB32);
    for (std::size_t j = 0; j < overlays.size(); ++j)
      EXPECT_EQ(countPixels(picture, overlays[j].colour) > 0, j == i) << overlays[i].menuText << " " << j;
  }
}

TEST_F(FrameTest, ARowAboveAndARowBelowShareOneScrollBarAndTheBarsHaveTheirPlaces) {
  CMainFrame& frame = Start();
  // Two rows in a vertical splitter: the spectrogram above and the waveform below, which is also
  // the view that starts active.
  ASSERT_EQ(frame.GetSplitter()->count(), 2);
  EXPECT_EQ(frame.GetSplitter()->orientation(), Qt::Vertical);
  EXPECT_EQ(frame.GetSplitter()->widget(0), frame.GetView(CMainFrame::ViewRow::Spectrogram));
  EXPECT_EQ(frame.GetSplitter()->widget(1), frame.GetView(CMainFrame::ViewRow::Waveform));
  EXPECT_EQ(frame.GetActiveView(), frame.GetView(CMainFrame::ViewRow::Waveform));
  QScrollBar* bar = frame.GetSharedScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->orientation(), Qt::Horizontal);
  // The shared scroll bar's top lies at or below the splitter's bottom edge, so it sits under both
  // rows rather than inside one.
  EXPECT_GE(bar->geometry().top(), frame.GetSplitter()->geometry().bottom());
  // The player bar docks at the bottom, the mark list on the left, and the main tool bar at the
  // top.
  EXPECT_EQ(frame.dockWidgetArea(frame.GetPlayerBarPlace()), Qt::BottomDockWidgetArea);
  EXPECT_EQ(frame.dockWidgetArea(frame.GetMarkListBarPlace()), Qt::LeftDockWidgetArea);
  EXPECT_EQ(frame.toolBarArea(frame.GetToolBar()), Qt::TopToolBarArea);
}

TEST_F(FrameTest, StatusPanesHaveTheTablesWidthsAndStartTexts) {
  CMainFrame& frame = Start();
  const struct {
    std::uint32_t id;
    int width;
    const char* text;
  } panes[] = {{135, 90, " 00:00:00.000 "}, {130, 80, " 横 1:1 "}, {131, 70, " 縦 1:1 "},
               {132, 60, ""},               {133, 50, ""},       {134, 60, ""}};
  // Holds the previous pane's left edge; each left edge must be greater, so the panes stand in the
  // table's order.
  int previousRight = -1;
  for (const auto& pane : panes) {
    QLabel* label = frame.GetStatusPane(pane.id);
    ASSERT_NE(label, nullptr) << pane.id;
    // The test screen has 96 DPI, so the widths are the table's.
    EXPECT_EQ(label->width(), StatusPanes::ScaledPaneWidth(pane.width, label->logicalDpiX())) << pane.id;
    // Without a recording: the zoom panes read the viewer, the format panes are empty.
    EXPECT_EQ(label->text().toStdString(), pane.text) << pane.id;
    EXPECT_GT(label->geometry().left(), previousRight) << pane.id;
    previousRight = label->geometry().left();
  }
  // Widths scale by dpi / 96: 90 at 144 DPI gives 135, and 50 at 120 DPI gives 62.5, which comes
  // out as 62.
  EXPECT_EQ(StatusPanes::ScaledPaneWidth(90, 144), 135);
  EXPECT_EQ(StatusPanes::ScaledPaneWidth(50, 120), 62);
}

TEST_F(FrameTest, FormatPanesShowTheRecordingsRateBitsAndChannels) {
  const std::string wav = Write("take.wav", Recording(1, 16000, 16, 16000));
  CMainFrame& frame = Start({wav});
  const struct {
    int channels;
    const char* text;
  } cases[] = {{1, " モノラル "}, {2, " ステレオ "}, {5, " 5 ch "}};
  for (const auto& c : cases) {
    // The document's source format is written directly, and UpdateCommandStates pulls the new
    // texts into the panes.
    DocTest::Inside(Doc()).m_sourceChannels = c.channels;
    DocTest::Inside(Doc()).m_sourceRate = 44100;
    DocTest::Inside(Doc()).m_sourceBits = 24;
    frame.UpdateCommandStates();
    EXPECT_EQ(frame.GetStatusPane(134)->text().toStdString(), c.text);
    EXPECT_EQ(frame.GetStatusPane(132)->text().toStdString(), " 44100 Hz ");
    EXPECT_EQ(frame.GetStatusPane(133)->text().toStdString(), " 24 bit ");
  }
  // The rate is an unsigned field of the file.
  DocTest::Inside(Doc()).m_sourceRate = 4294967295u;
  frame.UpdateCommandStates();
  EXPECT_EQ(frame.GetStatusPane(132)->text().toStdString(), " 4294967295 Hz ");
  // 256 samples per pixel and a level zoom of 8 show as 1:256 in the horizontal pane and 1:8 in
  // the vertical one.
  Doc().GetPictures().SetSamplesPerPixel(256);
  Doc().GetPictures().SetLevelZoom(8);
  frame.UpdateCommandStates();
  EXPECT_EQ(frame.GetStatusPane(130)->text().toStdString(), " 横 1:256 ");
  EXPECT_EQ(frame.GetStatusPane(131)->text().toStdString(), " 縦 1:8 ");
  // The pointer's time: some time of the recording.
  const std::string time = frame.GetStatusPane(135)->text().toStdString();
  EXPECT_EQ(time.size(), std::string("00:00:00.000").size()) << time;

  // After closing the format panes empty and the pointer's time stays.
  frame.OnCommand(ID_FILE_NEW, 0);
  frame.UpdateCommandStates();
  EXPECT_EQ(frame.GetStatusPane(134)->text().toStdString(), "");
  EXPECT_EQ(frame.GetStatusPane(132)->text().toStdString(), "");
  EXPECT_EQ(frame.GetStatusPane(135)->text().toStdString(), time);
}

TEST(StatusPanes, Texts) {
  // With zero channels the numeric form applies.
  EXPECT_EQ(StatusPanes::ChannelsText(0), " 0 ch ");
  // ProgressText prints the fraction as a percentage with one decimal between the prefix and the
  // suffix: 0.425 gives 42.5, and 0.9999 gives 99.99, which rounds to 100.0.
  EXPECT_EQ(StatusPanes::ProgressText(0.425f, "キャッシュ作成中 ", ""), "キャッシュ作成中 42.5 % 完了");
  EXPECT_EQ(StatusPanes::ProgressText(0.0f, "", " (x)"), "0.0 % 完了 (x)");
  EXPECT_EQ(StatusPanes::ProgressText(0.9999f, "", ""), "100.0 % 完了");
}

// Fixture whose frame reads progress from two FakeSlowWork objects in place of the real cache
// builds, so each tick's outcome is set by the test.
class CacheProgressTest : public FrameTest {
 protected:
  // The frame follows the fakes; the document's own caches have finished
  // and the spectrogram's stream is closed, so that the end of the builds
  // shows as its reopening.
  CMainFrame& Open() {
    CMainFrame& frame = Start();
    // Both fakes start as ended, so a tick finds nothing to wait for unless a test changes them.
    overview_.ended = true;
    spectrogram_.ended = true;
    frame.SetCacheWork(&overview_, &spectrogram_);
    // Opening starts the progress ticker.
    EXPECT_TRUE(app_->OpenDocumentFile(Write("take.wav", Recording(1, 16000, 16, 16000))));
    // Waits for the document's real spectrogram and overview caches to finish, so they cannot race
    // with the fakes the tests drive.
    EXPECT_TRUE(VadTest::WaitUntil([&] { return Cache().HasEnded() && Doc().GetPictures().GetWaveViewer().GetOverviewCache().HasEnded(); }));
    EXPECT_EQ(Cache().GetFailure(), "");
    // With the stream closed, its reopening becomes the visible sign that the ticker saw both
    // builds end.
    Cache().CloseCacheStream();
    return frame;
  }
  Ctrl::CProgressCtrlWithText& Progress() { return *app_->GetMainFrame()->GetStatusProgress(); }
  Wave::CSpectrogramViewerCache& Cache() { return DocTest::InsidePictures(Doc()).m_spectrogram.GetCache(); }

  // Progress sources the frame polls for the overview and the spectrogram; tests set their ended,
  // progress and failure fields and read their stop counts.
  VadTest::FakeSlowWork overview_;
  VadTest::FakeSlowWork spectrogram_;
};

TEST_F(CacheProgressTest, CachesThatNeedNoBuildEndTheTickerAtTheFirstTick) {
  CMainFrame& frame = Open();
  // Both fakes have ended, so this first tick ends the ticker: the stream is reopened and the bar
  // stays hidden and empty.
  frame.OnCommand(ID_CACHE_PROGRESS_TICK, 0);
  EXPECT_TRUE(Cache().IsCacheStreamOpen());
  EXPECT_TRUE(Progress().isHidden());
  EXPECT_EQ(Progress().GetWindowText(), "");
  // A tick that was queued before the ticker stopped changes nothing.
  Cache().CloseCacheStream();
  spectrogram_.ended = false;
  frame.OnCommand(ID_CACHE_PROGRESS_TICK, 1);
  EXPECT_FALSE(Cache().IsCacheStreamOpen());
  EXPECT_TRUE(Progress().isHidden());
  EXPECT_TRUE(log_.texts.empty());
}

TEST_F(CacheProgressTest, ABuildShowsItsWeightedProgressUntilBothCachesAreDone) {
  CMainFrame& frame = Open();
  // Both builds run: the overview at 0.25, the spectrogram at 0.5.
  spectrogram_.ended = false;
  spectrogram_.progress = 0.5f;
  overview_.ended = false;
  overview_.progress = 0.25f;
  frame.OnCommand(ID_CACHE_PROGRESS_TICK, 1);
  EXPECT_FALSE(Progress().isHidden());
  // Both expected texts fit a weight of 0.1 for the overview and 0.9 for the spectrogram: 0.1 ×
  // 0.25 + 0.9 × 0.5 = 0.475, shown as 47.5 %, while the bar's position drops the fraction to 47.
  EXPECT_EQ(Progress().GetWindowText(), "キャッシュ作成中 47.5 % 完了");
  EXPECT_EQ(Progress().GetPos(), 47);
  // It covers the message pane's place.
  EXPECT_EQ(Progress().geometry(), Progress().parentWidget()->rect());
  // The bar lives in the same widget as pane 0, the message pane.
  EXPECT_EQ(Progress().parentWidget(), frame.GetStatusPane(0)->parentWidget());
  // The stream stays closed while any build runs.
  EXPECT_FALSE(Cache().IsCacheStreamOpen());

  // The overview is done, the spectrogram still builds.
  overview_.ended = true;
  overview_.progress = 1;
  spectrogram_.progress = 0.8f;
  frame.OnCommand(ID_CACHE_PROGRESS_TICK, 2);
  // 0.1 × 1 + 0.9 × 0.8 = 0.82, shown as 82.0 %.
  EXPECT_EQ(Progress().GetWindowText(), "キャッシュ作成中 82.0 % 完了");
  EXPECT_FALSE(Cache().IsCacheStreamOpen());

  spectrogram_.ended = true;
  // With both ended, the tick hides the bar and reopens the stream, which now holds data.
  frame.OnCommand(ID_CACHE_PROGRESS_TICK, 3);
  EXPECT_TRUE(Progress().isHidden());
  EXPECT_TRUE(Cache().IsCacheStreamOpen());
  EXPECT_TRUE(Cache().HasData());
  EXPECT_FALSE(Doc().GetPathName().empty());
  // Ending normally never asks either build to stop.
  EXPECT_EQ(overview_.stops.load() + spectrogram_.stops.load(), 0);
  EXPECT_TRUE(log_.texts.empty());
}

// A failed spectrogram build says why and leaves the recording open with its
// edits: closing it would ask to save an edited recording, and a save that
// fails for the same reason would bring the question back again and again.
TEST_F(CacheProgressTest, AFailedSpectrogramBuildKeepsTheRecordingOpen) {
  CMainFrame& frame = Open();
  // The document is marked edited so the test can check that the edit survives the failure.
  Doc().SetModifiedFlag(true);
  spectrogram_.ended = false;
  spectrogram_.progress = 0.3f;
  // A first tick while the build still runs; the cache holds data at this point.
  frame.OnCommand(ID_CACHE_PROGRESS_TICK, 1);
  EXPECT_TRUE(Cache().HasData());
  spectrogram_.ended = true;
  spectrogram_.failure = "/cache/x.svc: No space left on device";
  frame.OnCommand(ID_CACHE_PROGRESS_TICK, 2);
  // The message is CMainFrame::kCacheFailed, a newline, then the build's own failure text.
  EXPECT_EQ(log_.texts, std::vector<std::string>{std::string(CMainFrame::kCacheFailed) +
                                                 "\n/cache/x.svc: No space left on device"});
  // The spectrogram is forgotten.
  EXPECT_FALSE(Cache().HasData());
  EXPECT_TRUE(Progress().isHidden());
  EXPECT_NE(Doc().GetPathName(), "");
  EXPECT_TRUE(Doc().IsModified());
  // The title differs from the one for a document without a file, so the recording is still open
  // in the frame.
  EXPECT_NE(frame.windowTitle().toStdString(), "無題 - VAD by Halvern");
}

TEST_F(CacheProgressTest, TheCacheFolderSettingsReachTheCaches) {
  CMainFrame& frame = Open();
  VadTest::ScratchFolder elsewhere;
  // The cache is pointed elsewhere first, so the checks below prove that OnUpdateFrameTitle sets
  // the folder again.
  ASSERT_TRUE(Cache().SetCacheFolder(elsewhere.Path().string()));
  frame.OnUpdateFrameTitle();
  // Without stored values: the private temporary folder's SVCache and WVCache.
  EXPECT_EQ(Cache().GetCacheFolder(), WideUse::GetTempFolder() + "SVCache/");
  EXPECT_EQ(CMainFrame::GetWaveCacheFolderPath(), WideUse::GetTempFolder() + "WVCache/");
  // The wave cache folder is created, not only named.
  EXPECT_TRUE(fs::is_directory(CMainFrame::GetWaveCacheFolderPath()));
}

TEST(ProgressCtrlWithText, TheBarsPixelsSplitAtThePosition) {
  Ctrl::CProgressCtrlWithText control;
  QPalette colours = control.palette();
  // Distinct palette colours let each half be told apart: dark red fill with white text on the
  // left, grey face with black text on the right.
  colours.setColor(QPalette::Highlight, QColor(200, 0, 0));
  colours.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  colours.setColor(QPalette::Button, QColor(192, 192, 192));
  colours.setColor(QPalette::WindowText, QColor(0, 0, 0));
  control.setPalette(colours);
  QFont font = control.font();
  font.setPixelSize(14);
  control.setFont(font);
  // At 200 by 20 pixels and position 50, the filled part is expected to end at x = 100.
  control.resize(200, 20);
  control.SetPos(50);
  // A long row of wide letters puts text ink on both sides of the split.
  ASSERT_TRUE(control.SetWindowText("MMMMMMMMMMMMMMMMMMMMMMMMMMMM"));
  const QImage image = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), QSize(200, 20));
  int inkLeft = 0, inkRight = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (x < 100) {
        // Highlight blended with highlight text only.
        EXPECT_GE(c.red(), 199) << x << "," << y;
        EXPECT_NEAR(c.green(), c.blue(), 2) << x << "," << y;
        // A green above 20 means white text ink, since the red fill itself has no green.
        inkLeft += c.green() > 20;
      } else {
        // Button face blended with window text only.
        EXPECT_LE(c.red(), 193) << x << "," << y;
        EXPECT_NEAR(c.red(), c.blue(), 2) << x << "," << y;
        // A red below 150 means the black text darkened the grey face.
        inkRight += c.red() < 150;
      }
    }
  EXPECT_GT(inkLeft, 20);
  EXPECT_GT(inkRight, 20);

  // A range that does not rise shows the whole bar unfilled.
  control.SetRange(100, 100);
  control.SetPos(60);
  EXPECT_EQ(control.GetImage().pixelColor(0, 0), QColor(192, 192, 192));
}

TEST(ProgressCtrlWithText, RedrawsOnlyOnChangesAndKeepsItsPictureForAZeroSize) {
  Ctrl::CProgressCtrlWithText control;
  control.resize(120, 16);
  control.grab();
  // The count is read after a first grab, so the initial paint is not counted.
  const int start = control.GetRedrawCount();
  control.SetPos(30);
  control.SetPos(30);
  ASSERT_TRUE(control.SetWindowText("abc"));
  ASSERT_TRUE(control.SetWindowText("abc"));
  // Repeating the same position or text causes no redraw: two changes, two redraws.
  EXPECT_EQ(control.GetRedrawCount(), start + 2);
  // A null text is refused and the old text stays.
  EXPECT_FALSE(control.SetWindowText(nullptr));
  EXPECT_EQ(control.GetWindowText(), "abc");

  QResizeEvent flat(QSize(120, 0), QSize(120, 16));
  QApplication::sendEvent(&control, &flat);
  // A zero-height resize keeps the previous 120 by 16 picture and draws nothing.
  EXPECT_EQ(control.GetImage().size(), QSize(120, 16));
  EXPECT_EQ(control.GetRedrawCount(), start + 2);

  ASSERT_TRUE(control.SetWindowText("abcdef"));
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // A 4-character buffer takes 3 characters and the terminator, and the return is the count
  // copied.
  EXPECT_EQ(control.GetWindowText(buffer, 4), 3);
  EXPECT_EQ(std::string(buffer), "abc");
  // A zero-sized buffer gets nothing.
  EXPECT_EQ(control.GetWindowText(buffer, 0), 0);
  EXPECT_EQ(control.GetWindowTextLength(), 7);
}

TEST_F(FrameTest, ThePlacementIsStoredOnCloseAndReadByTheNextWindow) {
  // Placement written under WindowPosition before start is what the first frame must take.
  profile_->WriteProfileInt("WindowPosition", "MainFrameLeft", 30);
  profile_->WriteProfileInt("WindowPosition", "MainFrameTop", 40);
  profile_->WriteProfileInt("WindowPosition", "MainFrameWidth", 700);
  profile_->WriteProfileInt("WindowPosition", "MainFrameHeight", 560);
  profile_->WriteProfileInt("WindowPosition", "SplitterWndHeightSize", 200);
  CMainFrame* frame = &Start();
  EXPECT_EQ(frame->pos(), QPoint(30, 40));
  EXPECT_EQ(frame->size(), QSize(700, 560));
  EXPECT_EQ(frame->GetSplitter()->sizes().value(0), 200);

  frame->move(50, 60);
  frame->resize(640, 520);
  frame->GetSplitter()->setSizes({150, 200});
  // Closing stores the moved and resized placement and the splitter's top row, which the restarted
  // frame reads back.
  ASSERT_TRUE(frame->close());
  Restart();
  frame = app_->GetMainFrame();
  EXPECT_EQ(frame->pos(), QPoint(50, 60));
  EXPECT_EQ(frame->size(), QSize(640, 520));
  EXPECT_EQ(frame->GetSplitter()->sizes().value(0), 150);
  // MainFrameZoom 0 records a window that was not maximised.
  EXPECT_EQ(profile_->GetProfileInt("WindowPosition", "MainFrameZoom", -1), 0);

  // Maximised: the zoom flag is stored and the rectangle stays as it was.
  frame->showMaximized();
  ASSERT_TRUE(frame->close());
  EXPECT_EQ(profile_->GetProfileInt("WindowPosition", "MainFrameZoom", -1), 1);
  // The normal rectangle from before maximising is kept: left 50, width 640.
  EXPECT_EQ(profile_->GetProfileInt("WindowPosition", "MainFrameLeft", -1), 50);
  EXPECT_EQ(profile_->GetProfileInt("WindowPosition", "MainFrameWidth", -1), 640);
}

// A profile whose writes throw while `failing` is set.
class FailingProfile : public Platform::ProfileStore {
 public:
  // Reads always go to the wrapped store; only writes can fail.
  explicit FailingProfile(std::shared_ptr<Platform::ProfileStore> inner) : inner_(std::move(inner)) {}
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& value) override {
    return inner_->GetProfileString(section, key, value);
  }
  int GetProfileInt(const std::string& section, const std::string& key, int value) override {
    return inner_->GetProfileInt(section, key, value);
  }
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override {
    if (failing) throw std::runtime_error("no room");
    return inner_->WriteProfileString(section, key, value);
  }
  bool WriteProfileInt(const std::string& section, const std::string& key, int value) override {
    if (failing) throw std::runtime_error("no room");
    return inner_->WriteProfileInt(section, key, value);
  }
  // Set by the test around the close it wants to fail.
  bool failing = false;

 private:
  std::shared_ptr<Platform::ProfileStore> inner_;
};

TEST_F(FrameTest, APlacementThatCannotBeStoredDoesNotKeepTheWindowOpen) {
  auto profile = std::make_shared<FailingProfile>(profile_);
  settings_.profile = profile;
  CMainFrame& frame = Start();
  profile->failing = true;
  // With every write throwing, close still succeeds and log_ gets no text.
  EXPECT_TRUE(frame.close());
  profile->failing = false;
  EXPECT_TRUE(log_.texts.empty());
}

TEST(MainFrame, TheSplittersTopRowIsHeldTo0To1024) {
  // Pairs of input and clamped height: below 0 becomes 0, above 1024 becomes 1024, and values in
  // between pass unchanged.
  const int cases[][2] = {{-5, 0}, {0, 0}, {128, 128}, {1024, 1024}, {5000, 1024}};
  for (const auto& c : cases) EXPECT_EQ(ClampSplitterHeight(c[0]), c[1]) << c[0];
}

TEST_F(FrameTest, ClosingIsRefusedWhileASaveRuns) {
  CMainFrame& frame = Start();
  // A running save is simulated by setting the document's m_saving flag directly.
  DocTest::Inside(Doc()).m_saving = true;
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(log_.texts, std::vector<std::string>{CMainFrame::kSavingRefusal});
  // Nothing is stored for a refused close.
  EXPECT_EQ(profile_->GetProfileInt("WindowPosition", "MainFrameZoom", -1), -1);
  DocTest::Inside(Doc()).m_saving = false;
  // Once the save ends, the same close goes through.
  EXPECT_TRUE(frame.close());
}

// A command target that knows some ids and records what reaches it.
struct FakeTarget : CCmdTarget {
  FakeTarget(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
  // Called with a null ui to run a command and with a ui to ask its state. Only runs are logged,
  // as runs or passes. A known id answers a state query with its enabled flag, its check and any
  // text, and records the parameter.
  bool OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) override {
    const auto found = known.find(id);
    if (ui == nullptr) log.push_back(name + (found != known.end() ? " runs " : " passes ") + std::to_string(id));
    if (found == known.end()) return false;
    if (ui != nullptr) {
      ui->Enable(found->second);
      ui->SetCheck(checked.count(id) > 0);
      if (texts.count(id)) ui->SetText(texts[id]);
    }
    lastParam = param;
    return true;
  }
  std::string name;
  std::vector<std::string>& log;
  std::map<std::uint32_t, bool> known;  // id -> enabled
  // Ids reported as checked when asked for state.
  std::set<std::uint32_t> checked;
  std::map<std::uint32_t, std::string> texts;
  // Parameter of the last known id that reached this target.
  std::intptr_t lastParam = 0;
};

TEST(CommandRouter, TheFirstTargetThatKnowsACommandCarriesItOut) {
  std::vector<std::string> log;
  FakeTarget frame("frame", log), view("view", log), doc("doc", log), app("app", log);
  frame.known = {{1, true}};
  view.known = {{2, true}, {5, false}};
  doc.known = {{2, true}, {3, true}};
  app.known = {{3, true}, {4, true}, {5, true}};
  CCommandRouter router;
  // The chain is frame, view, document, application; each entry is a function, so the target it
  // yields can change or be null between calls.
  router.SetChain({[&]() -> CCmdTarget* { return &frame; }, [&]() -> CCmdTarget* { return &view; },
                   [&]() -> CCmdTarget* { return &doc; }, [&]() -> CCmdTarget* { return &app; }});
  const struct {
    std::uint32_t id;
    bool handled;
    std::vector<std::string> log;
  } cases[] = {
      {1, true, {"frame runs 1"}},
      {2, true, {"frame passes 2", "view runs 2"}},  // the view stops the chain
      {3, true, {"frame passes 3", "view passes 3", "doc runs 3"}},
      {4, true, {"frame passes 4", "view passes 4", "doc passes 4", "app runs 4"}},
      {5, false, {}},  // disabled where it is known: dropped
      {6, false, {}},  // known nowhere
  };
  for (const auto& c : cases) {
    log.clear();
    // Execute reports whether a target ran the id. Case 5 shows that the first target knowing an
    // id decides its state: the view has 5 disabled, so the application, which enables it, is
    // never reached and nothing runs or is logged.
    EXPECT_EQ(router.Execute(c.id, 77), c.handled) << c.id;
    EXPECT_EQ(log, c.log) << c.id;
  }
  // Case 4 was the last to reach app, carrying 77.
  EXPECT_EQ(app.lastParam, 77);

  // Without an active view the chain goes on to the document.
  FakeTarget* active = nullptr;
  // The second entry returns null, as when no view is active, and the router goes past it.
  router.SetChain({[&]() -> CCmdTarget* { return &frame; }, [&]() -> CCmdTarget* { return active; },
                   [&]() -> CCmdTarget* { return &doc; }});
  log.clear();
  EXPECT_TRUE(router.Execute(2, 0));
  EXPECT_EQ(log, (std::vector<std::string>{"frame passes 2", "doc runs 2"}));
}

TEST(CommandRouter, ActionsAndPanesFollowTheTargetsStates) {
  std::vector<std::string> log;
  FakeTarget target("t", log);
  target.known = {{10, true}, {11, false}, {12, true}, {130, true}, {131, false}};
  target.checked = {12};
  target.texts = {{130, " 横 1:4 "}};
  CCommandRouter router;
  router.SetChain({[&]() -> CCmdTarget* { return &target; }});
  // Four actions: enabled, disabled, checked, and one whose id no target knows.
  QAction enabled, disabled, checked, unknown;
  for (auto [id, action] : {std::pair{10u, &enabled}, {11u, &disabled}, {12u, &checked}, {13u, &unknown}}) {
    action->setData(id);
    router.AddAction(id, action);
  }
  // Each label starts as "old", so the test can tell which panes the update touched.
  QLabel shown(QStringLiteral("old")), off(QStringLiteral("old")), nobody(QStringLiteral("old"));
  router.AddPane(130, &shown);
  router.AddPane(131, &off);
  router.AddPane(132, &nobody);
  // UpdateAll asks the chain about every registered action and pane: an unknown id disables its
  // action, a known but disabled pane is emptied, and an unknown pane keeps its text.
  router.UpdateAll();
  EXPECT_TRUE(enabled.isEnabled());
  EXPECT_FALSE(enabled.isChecked());
  EXPECT_FALSE(disabled.isEnabled());
  EXPECT_TRUE(checked.isChecked());
  EXPECT_FALSE(unknown.isEnabled());
  EXPECT_EQ(shown.text().toStdString(), " 横 1:4 ");
  EXPECT_EQ(off.text().toStdString(), "");
  EXPECT_EQ(nobody.text().toStdString(), "old");
  // Clearing the check and updating again shows that the state is read anew on each update.
  target.checked.clear();
  router.UpdateAll();
  EXPECT_FALSE(checked.isChecked());
}

// Records the notifications that reach it, as a view and as the bars.
struct Recorder : CDocumentView, CCmdTarget, IFramePlayerBar, IFrameMarkListBar {
  void OnUpdate() override {}
  bool OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) override {
    if (ui == nullptr) log.push_back("view " + std::to_string(id) + ":" + std::to_string(param));
    // True only for execution, so state queries go on past it.
    return ui == nullptr;
  }
  // Logged as position/frames@rate.
  void SetPosition(std::int64_t position, std::int64_t frames, int rate) override {
    log.push_back("position " + std::to_string(position) + "/" + std::to_string(frames) + "@" + std::to_string(rate));
  }
  void ClearPosition() override { log.push_back("clear position"); }
  void UpdateFileTime() override { log.push_back("file time"); }
  void OnFrameCommand(std::uint32_t id, std::intptr_t param) override {
    log.push_back("list " + std::to_string(id) + ":" + std::to_string(param));
  }
  std::vector<std::string> log;
};

// With nothing playing and the position shown unchanged, the play-position
// tick stops; a command starts it again.
TEST_F(FrameTest, ThePlayPositionTickRestsUntilACommand) {
  CMainFrame& frame = Start();
  ASSERT_TRUE(app_->OpenDocumentFile(Write("take.wav", Recording(1, 16000, 16, 16000, {}))));
  Recorder recorder;
  frame.SetPlayerBar(&recorder);
  // Waits until the tick rests on its own; after that, 200 ms of events must bring the player bar
  // nothing.
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return frame.IsPlayPositionTickResting(); }));
  recorder.log.clear();
  VadTest::PumpEventsFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(recorder.log.empty());

  // The player moves to 8000 without a tick; ID_SEEK_TOP then wakes the tick, which reports
  // position 0 of 16000 frames at 16000 Hz.
  Doc().GetPlayback().SetPlayPosition(8000);
  frame.OnCommand(ID_SEEK_TOP, 0);
  EXPECT_FALSE(frame.IsPlayPositionTickResting());
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return !recorder.log.empty(); }));
  EXPECT_EQ(recorder.log.front(), "position 0/16000@16000");
  // The recorder lives on this stack, so the frame must drop it before the test returns.
  frame.SetPlayerBar(nullptr);
}

// The application playing on a simulated output whose clock the test moves.
class FramePlaybackTest : public FrameTest {
 protected:
  FramePlaybackTest() {
    // The simulated device is added before the output replaces the system's, and the previous
    // output is kept for the destructor to restore.
    output_.AddDevice({"simulated", "a device the test plays"});
    previous_ = Platform::SetWaveOutSystem(&output_);
  }
  ~FramePlaybackTest() override {
    // The player lets go of its device before the output goes.
    if (app_) app_->ExitInstance();
    app_.reset();
    Platform::SetWaveOutSystem(previous_);
  }
  // Its clock moves only when the test calls Advance.
  Platform::CSimulatedWaveOutSystem output_;
  Platform::CWaveOutSystem* previous_ = nullptr;
};

// Playback started while the editor rests wakes the ticks that show it: the
// play cursor and the player bar's time follow what is heard, whichever way
// playback was started. The menu and the bar's button send no input event,
// so the command itself must wake the ticks.
TEST_F(FramePlaybackTest, PlaybackStartedAtRestMovesThePlayCursorAndThePlayerBarsTime) {
  CMainFrame& frame = Start();
  frame.resize(1000, 700);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  constexpr int kRate = 16000;
  // Ten seconds of mono 16-bit audio at 16000 Hz.
  ASSERT_TRUE(app_->OpenDocumentFile(Write("take.wav", Recording(1, kRate, 16, 10 * kRate, {}))));
  CVuruzeDoc& doc = Doc();
  auto* view = dynamic_cast<CVuruzeView*>(frame.GetView(CMainFrame::ViewRow::Waveform));
  auto* bar = dynamic_cast<Bar::CMainDlgBarBase*>(frame.GetPlayerBarPlace()->widget());
  ASSERT_NE(view, nullptr);
  ASSERT_NE(bar, nullptr);
  // The play item is searched through every popup of the menu bar by its ID_PLAY data.
  QAction* menuPlay = nullptr;
  for (const QMenu* menu : frame.menuBar()->findChildren<QMenu*>())
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && action->menu() == nullptr && action->data().toUInt() == ID_PLAY) menuPlay = action;
  ASSERT_NE(menuPlay, nullptr);
  // Read the player bar's position text and the document's cursor, both compared against the
  // player position.
  const auto barTime = [bar] { return bar->GetPositionController().GetPanel().GetText(); };
  const auto cursor = [&doc] { return doc.GetPictures().GetViewState().cursor; };

  const struct {
    const char* way;
    std::function<void()> start;
  } ways[] = {
      {"Space", [&] { QTest::keyClick(view, Qt::Key_Space); }},
      {"the menu", [&] { menuPlay->trigger(); }},
      {"loop play from the player bar", [&] { EXPECT_TRUE(bar->OnDAZ2Notify(DAZ2::CFPI2Event("Repeat", 1))); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    // Each way starts from rest: both ticks idle and nothing playing.
    ASSERT_TRUE(VadTest::PumpEventsUntil(
        [&] { return frame.IsPlayPositionTickResting() && view->IsPlayFollowResting(); }));
    ASSERT_FALSE(doc.GetPlayback().IsPlaying());
    ASSERT_TRUE(menuPlay->isEnabled());
    const std::int64_t from = doc.GetPlayback().GetPlayerPosition();
    ASSERT_EQ(cursor(), from);
    ASSERT_EQ(barTime(), WideUse::FormatSampleTime(from, kRate));

    // Starting must wake both ticks at once, before any event is pumped.
    w.start();
    ASSERT_TRUE(doc.GetPlayback().IsPlaying());
    EXPECT_FALSE(frame.IsPlayPositionTickResting());
    EXPECT_FALSE(view->IsPlayFollowResting());
    // A tenth of a second heard: the cursor and the bar's time are past it.
    const std::int64_t heard = from + kRate / 10;
    EXPECT_TRUE(VadTest::PumpEventsUntil([&] {
      // Each pump moves the simulated clock 1 ms, so about 100 rounds cover the tenth of a second.
      output_.Advance(std::chrono::milliseconds(1));
      // The texts have one width, so they order as the times do.
      return cursor() >= heard && barTime() >= WideUse::FormatSampleTime(heard, kRate);
    })) << "cursor " << cursor() << ", bar " << barTime();
    EXPECT_TRUE(doc.GetPlayback().IsPlaying());
    // Stopping returns to rest for the next way.
    frame.OnCommand(ID_STOP, 0);
    ASSERT_FALSE(doc.GetPlayback().IsPlaying());
  }
}

// The views hear of changed marks from the document (see below), so the
// frame hands ID_MARKS_CHANGED to the bars only.
TEST_F(FrameTest, MarkNotificationsGoToTheViewsThenTheBars) {
  CMainFrame& frame = Start();
  Recorder recorder;
  // The recorder is view, mark list and player bar at once, so one log shows the order in which
  // each receives a notification.
  Doc().AddView(&recorder);
  frame.SetMarkListBar(&recorder);
  frame.SetPlayerBar(&recorder);
  const struct {
    std::uint32_t id;
    std::vector<std::string> log;
  } cases[] = {
      {ID_MARKS_CHANGED, {"list 110:7", "file time"}},
      {ID_SELECT_MARK, {"view 111:7", "list 111:7"}},
      {ID_CLEAR_MARK_SELECTION, {"view 112:7", "list 112:7"}},
      {ID_SELECT_MARK_SEGMENT, {"view 119:7"}},
      {ID_SAVE_TICK, {}},
  };
  for (const auto& c : cases) {
    recorder.log.clear();
    // Each command is sent with parameter 7 and must be taken. ID_MARKS_CHANGED (110 in the log)
    // goes to the list and then to the player bar's file time, the selection commands reach the
    // view first, and ID_SAVE_TICK reaches none of them.
    EXPECT_TRUE(frame.OnCommand(c.id, 7));
    EXPECT_EQ(recorder.log, c.log) << c.id;
  }
  // The document, list and player bar drop the recorder before it goes out of scope.
  Doc().RemoveView(&recorder);
  frame.SetMarkListBar(nullptr);
  frame.SetPlayerBar(nullptr);
}

// Each edit, undo and redo draws the label bar once, counted after the main
// window has had the notification the edit posted or sent and handed it on.
TEST_F(FrameTest, EachEditDrawsTheLabelBarOnce) {
  CMainFrame& frame = Start();
  frame.resize(1000, 700);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  // 48000 samples at 16000 Hz with marks at 8000 and 24000, so the recording starts with two
  // marks.
  ASSERT_TRUE(app_->OpenDocumentFile(Write("take.wav", Recording(1, 16000, 16, 48000, {{8000, "a"}, {24000, ""}}))));
  CVuruzeDoc& doc = Doc();
  // The cache's progress ends by reopening it; its ticks update the views.
  ASSERT_TRUE(
      VadTest::PumpEventsUntil([&doc] { return doc.GetPictures().GetSpectrogram().GetCache().IsCacheStreamOpen(); }));
  auto* view = dynamic_cast<CVuruzeView*>(frame.GetView(CMainFrame::ViewRow::Waveform));
  ASSERT_NE(view, nullptr);
  // The label bar must already be laid out with a width before counting starts.
  ASSERT_GT(doc.GetPictures().GetLabelBar().GetWidth(), 0);
  Recorder list;
  frame.SetMarkListBar(&list);
  // Selects the mark at an offset in the label bar and collapses the selection to that point.
  const auto selectMarkAt = [&doc](std::int64_t offset) {
    DocTest::InsidePictures(doc).m_labelBar.SelectMarkAt(offset);
    doc.GetPictures().SetSelection(offset, offset);
  };
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> edit;
  } steps[] = {
      {"add", [] {}, [&] { view->AddMarkAt(16000); }},
      {"label", [&] { selectMarkAt(16000); }, [&] { EXPECT_TRUE(doc.SetSelectedMarkLabel("x")); }},
      {"move", [&] { DocTest::InsidePictures(doc).m_labelBar.MoveSelectedMark(20000); },
       [&] { EXPECT_TRUE(doc.CommitMarkMove()); }},
      // The menu's add selects the new mark in the same edit.
      {"add at the cursor",
       [&] {
         DocTest::InsidePictures(doc).m_labelBar.ClearSelection();
         // The cursor follows the player at every tick: moved with it.
         doc.GetPlayback().SetPlayPosition(12000);
         doc.GetPictures().UpdatePlayCursor();
       },
       [&] {
         frame.OnCommand(ID_ADD_MARK, 0);
         EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedPosition(), 12000);
       }},
      {"snap", [] {},
       [&] {
         frame.OnCommand(ID_SNAP_FORWARD, 0);
         EXPECT_GT(doc.GetPictures().GetLabelBar().GetSelectedPosition(), 12000);
       }},
      {"delete the selected mark", [] {}, [&] { frame.OnCommand(ID_DELETE_MARK, 0); }},
      {"delete a range",
       [&] {
         DocTest::InsidePictures(doc).m_labelBar.ClearSelection();
         doc.GetPictures().SetSelection(0, 10000);
       },
       [&] { frame.OnCommand(ID_DELETE_MARK, 0); }},
      {"undo", [&] { selectMarkAt(24000); }, [&] { frame.OnCommand(ID_UNDO, 0); }},
      {"redo", [] {}, [&] { frame.OnCommand(ID_REDO, 0); }},
  };
  // Mark counts after each step: adding makes 3, labelling and moving keep 3, adding at the cursor
  // makes 4, snapping keeps 4, deleting the selected mark leaves 3, deleting 0 to 10000 removes
  // the mark at 8000 for 2, undo brings back 3 and redo leaves 2.
  const std::size_t expectedMarks[] = {3, 3, 3, 4, 4, 3, 2, 3, 2};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    steps[i].prepare();
    // Events posted by the preparation are flushed first, so their redraws fall before the count
    // is taken.
    QCoreApplication::sendPostedEvents();
    list.log.clear();
    const std::uint64_t before = doc.GetPictures().GetLabelBar().GetRedrawCount();
    steps[i].edit();
    // Flushing again delivers what the edit posted, so each edit counts one redraw and one list
    // notification with parameter 0.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetRedrawCount() - before, 1u);
    EXPECT_EQ(std::count(list.log.begin(), list.log.end(), "list 110:0"), 1);
    EXPECT_EQ(doc.GetWorkWave().cue.points.size(), expectedMarks[i]);
  }
  EXPECT_TRUE(log_.texts.empty());
  frame.SetMarkListBar(nullptr);
}

TEST_F(FrameTest, ThePositionDisplayFollowsTheRecordingAndClearsWhenItCloses) {
  CMainFrame& frame = Start({Write("take.wav", Recording(1, 16000, 16, 16000))});
  Recorder bar;
  frame.SetPlayerBar(&bar);
  // The first tick shows position 0 of 16000 frames at 16000 Hz.
  frame.OnCommand(ID_PLAY_POSITION_TICK, 0);
  EXPECT_EQ(bar.log, std::vector<std::string>{"position 0/16000@16000"});
  // While a save runs, the tick clears the display instead of showing a position.
  DocTest::Inside(Doc()).m_saving = true;
  frame.OnCommand(ID_PLAY_POSITION_TICK, 1);
  DocTest::Inside(Doc()).m_saving = false;
  EXPECT_EQ(bar.log.back(), "clear position");
  // File > Close clears the display once, at the title update.
  bar.log.clear();
  frame.OnCommand(ID_FILE_NEW, 0);
  EXPECT_EQ(bar.log, std::vector<std::string>{"clear position"});
  frame.SetPlayerBar(nullptr);
}

TEST(MainFrame, KeysThatTheFrameTurnsIntoCommands) {
  const auto none = Qt::NoModifier;
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool turnOver;
    bool playing;
    std::uint32_t command;
  } cases[] = {
      {Qt::Key_Space, none, false, false, ID_PLAY},
      {Qt::Key_Space, none, false, true, ID_STOP},
      {Qt::Key_Space, Qt::ShiftModifier, true, true, ID_STOP},
      {Qt::Key_Up, none, true, false, ID_TIME_ZOOM_OUT},
      {Qt::Key_Down, none, true, false, ID_TIME_ZOOM_IN},
      {Qt::Key_Up, none, false, false, 0},  // the key table's Up
      {Qt::Key_Up, Qt::ShiftModifier, true, false, 0},
      {Qt::Key_Down, Qt::ControlModifier, true, false, 0},
      {Qt::Key_Left, none, true, false, 0},
  };
  // Space gives ID_PLAY or ID_STOP by playing state, even with Shift; Up and Down become the zoom
  // commands only with the option on and no modifier. A result of 0 leaves the key to the key
  // table.
  for (const auto& c : cases)
    EXPECT_EQ(TranslateFrameKey(c.key, c.modifiers, c.turnOver, c.playing), c.command)
        << c.key << " " << c.modifiers.toInt() << " " << c.turnOver << " " << c.playing;
}

TEST_F(FrameTest, SpaceAndTheExchangedArrowsReachTheCommandChain) {
  CMainFrame& frame = Start();
  std::vector<std::string> log;
  FakeTarget target("t", log);
  target.known = {{ID_PLAY, true}, {ID_TIME_ZOOM_IN, true}, {ID_TIME_ZOOM_OUT, true}};
  // The router's chain is replaced by one fake, so the log shows exactly what the key presses ran.
  frame.GetRouter().SetChain({[&]() -> CCmdTarget* { return &target; }});
  QWidget* view = frame.GetView(CMainFrame::ViewRow::Waveform);
  auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  };
  press(Qt::Key_Space);
  EXPECT_EQ(log, std::vector<std::string>{"t runs 32776"});
  log.clear();
  // The option is written after start, yet the next Up already follows it and runs
  // ID_TIME_ZOOM_OUT, 32805, which the key table otherwise gives to Down.
  profile_->WriteProfileInt("Option", "TurnOverUpDownKey", 1);
  press(Qt::Key_Up);
  EXPECT_EQ(log, std::vector<std::string>{"t runs 32805"});
}

TEST_F(FrameTest, KeysTypedIntoTheLabelEditorStayThere) {
  CMainFrame& frame = Start({Write("take.wav", Recording(1, 16000, 16, 16000, {{100, "x"}}))});
  profile_->WriteProfileInt("Option", "TurnOverUpDownKey", 1);
  auto* view = dynamic_cast<CVuruzeView*>(frame.GetView(CMainFrame::ViewRow::Waveform));
  ASSERT_NE(view, nullptr);
  const std::uint32_t id = Doc().GetWorkWave().cue.points.at(0).id;
  // Selecting the mark by its cue id lets the label editor open on it.
  ASSERT_TRUE(view->OnCommand(ID_SELECT_MARK, static_cast<std::intptr_t>(id)));
  CLabelEditBox* editor = view->GetLabelEditor();
  editor->show();
  std::vector<std::string> log;
  FakeTarget target("t", log);
  // The fake knows every command these keys could reach, so any key that escaped the editor would
  // be logged.
  for (const std::uint32_t command : {ID_PLAY, ID_STOP, ID_TIME_ZOOM_IN, ID_TIME_ZOOM_OUT, ID_ADD_MARK})
    target.known[command] = true;
  frame.GetRouter().SetChain({[&]() -> CCmdTarget* { return &target; }});

  editor->lineEdit()->selectAll();
  // Typed over the selected old label: "a b", then Shift+Space adds a trailing space, giving "a b
  // ".
  QTest::keyClicks(editor->lineEdit(), QStringLiteral("a b"));
  for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Tab, Qt::Key_Insert})
    QTest::keyClick(editor->lineEdit(), key);
  QTest::keyClick(editor->lineEdit(), Qt::Key_Space, Qt::ShiftModifier);
  // Neither Space nor the exchanged arrows played or zoomed.
  EXPECT_TRUE(log.empty()) << log.front();
  const RiffWave::CAssociatedDataList& labels = Doc().GetWorkWave().adtl;
  // The typed text is stored as the mark's label, and the mark stays selected.
  ASSERT_GE(labels.FindLabel(id), 0);
  EXPECT_EQ(labels.GetLabelAt(labels.FindLabel(id)).text, "a b ");
  EXPECT_EQ(Doc().GetPictures().GetLabelBar().GetSelectedId(), id);

  // Once the editor is gone, Space plays again.
  editor->hide();
  QTest::keyClick(view, Qt::Key_Space);
  // 32776 is ID_PLAY, as in the previous test.
  EXPECT_EQ(log, std::vector<std::string>{"t runs 32776"});
}

TEST_F(FrameTest, TheSpeechToolItemsGoWhenTheirProgramsAreMissing) {
  const struct {
    bool julius;
    bool recognition;
    bool segmentationShown;
  } cases[] = {{true, true, true}, {true, false, true}, {false, true, false}, {false, false, false}};
  // For each case the scratch bin folder gets just the programs named, and the application is
  // started afresh.
  for (const auto& c : cases) {
    fs::remove(scratch_ / "bin" / "julius");
    fs::remove(scratch_ / "bin" / "Recognition");
    if (c.julius) MakeProgram("julius");
    if (c.recognition) MakeProgram("Recognition");
    if (app_) {
      app_->ExitInstance();
      app_.reset();
    }
    CMainFrame& frame = Start();
    QMenu* edit = frame.menuBar()->actions().value(1)->menu();
    emit edit->aboutToShow();
    std::vector<std::string> lines;
    DescribeMenu(edit, "", lines);
    // Only julius decides the segmentation item, since Recognition alone does not bring it back;
    // when the item is missing its separator goes too, so no two separators meet.
    std::vector<std::string> expected = {"32812 元に戻す(&U)\tCtrl+Z", "32813 やり直し(&R)\tCtrl+Y", "-",
                                         "32807 マークを追加(&I)\tIns", "32811 マークを削除(&D)\tDel",
                                         "32994 グリッド機能(&G)",
                                         "32904 マークを前のゼロ交差へ(&B)\tAlt+Left",
                                         "32903 マークを次のゼロ交差へ(&F)\tAlt+Right"};
    if (c.segmentationShown) {
      expected.push_back("-");
      expected.push_back("32999 セグメンテーション...");
      // Without a recording the item is shown disabled.
      EXPECT_FALSE(frame.GetRouter().GetAction(ID_SEGMENTATION)->isEnabled());
    }
    expected.insert(expected.end(), {"-", "解析(&A)", "  32819 ピッチマーク自動抽出(&P)...", "  32868 ゼロ交差の検出(&Z)",
                                     "  32942 セグメント情報の計算(&S)"});
    EXPECT_EQ(lines, expected) << c.julius << c.recognition;
  }
}

TEST_F(FrameTest, TheSpeechToolsRunFromTheProgramFolder) {
  VadTest::ScopedEnv tmp("TMPDIR", scratch_.Path().c_str());
  const fs::path arguments = scratch_ / "arguments";
  // The fake Recognition writes each argument on its own line to the arguments file.
  VadTest::WriteFile(scratch_ / "bin" / "Recognition",
                     "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + arguments.string() + "'\n");
  ::chmod((scratch_ / "bin" / "Recognition").c_str(), 0755);
  CMainFrame& frame = Start({Write("take.wav", Recording(1, 16000, 16, 16000))});
  std::vector<std::string> errors;
  // Execution errors are collected instead of shown, and the previous handler is put back after
  // the command.
  auto previous = Dialog::SetExecutionErrorFunction([&](const std::string& text) { errors.push_back(text); });
  ASSERT_TRUE(frame.OnCmdMsg(ID_RECOGNITION, 0, nullptr));
  Dialog::SetExecutionErrorFunction(std::move(previous));
  EXPECT_TRUE(errors.empty());
  const std::string bin = (scratch_ / "bin").string() + "/";
  // The first 3 + bin.size() + 10 characters are "-C\n" (3), the bin folder, and "main.jconf"
  // (10): the first argument is -C and the second names main.jconf in the program folder.
  EXPECT_EQ(VadTest::ReadFile(arguments).substr(0, 3 + bin.size() + 10), "-C\n" + bin + "main.jconf");
}

TEST(MainFrame, TidyingRemovesSeparatorsAtTheEndsAndInRows) {
  const struct {
    std::string items;  // one letter per item, '-' a separator
    std::string tidy;
  } cases[] = {{"a-b", "a-b"}, {"a-", "a"}, {"-a", "a"}, {"a--b", "a-b"}, {"--a--b---", "a-b"}, {"---", ""},
               {"", ""}};
  for (const auto& c : cases) {
    QMenu menu;
    for (char item : c.items) {
      if (item == '-')
        menu.addSeparator();
      else
        menu.addAction(QString(QChar(item)));
    }
    // Separators are dropped at either end and runs of them shrink to one: "--a--b---" becomes
    // "a-b", and a menu of only separators ends empty.
    TidyMenuSeparators(&menu);
    std::string tidy;
    for (const QAction* action : menu.actions()) tidy += action->isSeparator() ? "-" : action->text().toStdString();
    EXPECT_EQ(tidy, c.tidy) << c.items;
  }
  // Submenus are tidied too.
  QMenu menu;
  QMenu* sub = menu.addMenu(QStringLiteral("s"));
  sub->addSeparator();
  sub->addAction(QStringLiteral("x"));
  TidyMenuSeparators(&menu);
  // The submenu's leading separator is removed, leaving only x.
  EXPECT_EQ(sub->actions().size(), 1);
}

TEST_F(FrameTest, TheSoundSettingsProgramStartsByNameOrTheFailureIsShown) {
  CMainFrame& frame = Start();
  // A name no program has makes the command fail; it still counts as handled, and
  // kMultimediaFailed is shown once.
  frame.SetSoundSettingsProgram("vad-no-such-sound-settings");
  EXPECT_TRUE(frame.OnCommand(ID_MULTIMEDIA_PROPERTIES, 0));
  EXPECT_EQ(log_.texts, std::vector<std::string>{CMainFrame::kMultimediaFailed});
  // true exits with 0, so no second message is added.
  frame.SetSoundSettingsProgram("true");
  EXPECT_TRUE(frame.OnCommand(ID_MULTIMEDIA_PROPERTIES, 0));
  EXPECT_EQ(log_.texts.size(), 1u);
  // The Settings menu's items stay enabled.
  frame.UpdateCommandStates();
  EXPECT_TRUE(frame.GetRouter().GetAction(ID_OPTIONS)->isEnabled());
  EXPECT_TRUE(frame.GetRouter().GetAction(ID_MULTIMEDIA_PROPERTIES)->isEnabled());
}

TEST_F(FrameTest, TheBarsFollowTheirViewMenuItems) {
  CMainFrame& frame = Start();
  // The tool-bar item starts checked because the bar is shown.
  frame.UpdateCommandStates();
  EXPECT_TRUE(frame.GetRouter().GetAction(ID_VIEW_TOOLBAR)->isChecked());
  frame.OnCommand(ID_VIEW_TOOLBAR, 0);
  frame.UpdateCommandStates();
  EXPECT_FALSE(frame.GetToolBar()->isVisible());
  EXPECT_FALSE(frame.GetRouter().GetAction(ID_VIEW_TOOLBAR)->isChecked());
  // The status-bar item hides the status bar the same way.
  frame.OnCommand(ID_VIEW_STATUS_BAR, 0);
  EXPECT_FALSE(frame.statusBar()->isVisible());
}

// Settings are read once per process, so this runs in a process of its own;
// it ends with 0 when the stored cache folders reach the caches and the
// background picture reaches the waveform viewer.
void StartWithCacheFolders() {
  bool ok = false;
  {
    VadTest::ScratchFolder scratch;
    auto profile = std::make_shared<Platform::IniProfile>(scratch / "VAD.ini");
    // Both cache folders are stored without a trailing slash; the checks expect them back with
    // one.
    profile->WriteProfileString("Option", "WVCacheFolderPath", (scratch / "wv").string());
    profile->WriteProfileString("Option", "SVCacheFolderPath", (scratch / "sv").string());
    // An 8 by 8 green PNG serves as the background picture the waveform viewer must load.
    QImage background(8, 8, QImage::Format_RGB32);
    background.fill(Qt::green);
    const std::string picture = (scratch / "back.png").string();
    background.save(QString::fromStdString(picture), "PNG");
    profile->WriteProfileString("Viewer", "BackGroundImage", picture);
    CVuruzeAppSettings settings;
    settings.profile = profile;
    settings.programFolder = scratch.Path().string() + "/";
    settings.instanceFolder = scratch.Path().string() + "/";
    CVuruzeApp app(settings);
    if (app.InitInstance({})) {
      app.GetMainFrame()->OnUpdateFrameTitle();
      // ok holds only if both cache folders came from the profile, the spectrogram folder exists
      // on disk and the viewer has a background image.
      ok = CMainFrame::GetWaveCacheFolderPath() == (scratch / "wv").string() + "/" &&
           app.GetDocument()->GetPictures().GetSpectrogram().GetCache().GetCacheFolder() == (scratch / "sv").string() + "/" &&
           fs::is_directory(scratch / "sv") && app.GetDocument()->GetPictures().GetWaveViewer().GetBackground().HasBackgroundImage();
    }
    app.ExitInstance();
  }
  std::exit(ok ? 0 : 1);
}

TEST(MainFrameDeathTest, StoredCacheFoldersAndBackgroundReachTheirOwners) {
  // EXPECT_EXIT runs the function in a child process, so the settings read there cannot leak into
  // the other tests.
  EXPECT_EXIT(StartWithCacheFolders(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
