#include "app/mark_list_dlg_bar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/list_ctrl_ex.h"
#include "document/command_ids.h"
#include "document/vuruze_doc.h"
#include "views/vuruze_view.h"
#include "tests/app/app_test_support.h"
#include "tests/support/event_pump.h"

namespace {

using namespace CommandId;

struct Cue {
  std::uint32_t id;
  std::uint32_t offset;
};
struct Label {
  std::uint32_t cueId;
  std::string cp932;
};

RiffWave::CRiffWaveModel MakeModel(const std::vector<Cue>& cues, const std::vector<Label>& labels,
                                   std::uint32_t rate = 16000) {
  RiffWave::CRiffWaveModel model;
  model.format.nSamplesPerSec = rate;
  for (const Cue& cue : cues) {
    RiffWave::CCuePoint point;
    point.id = cue.id;
    point.dwSampleOffset = cue.offset;
    model.cue.points.push_back(point);
  }
  for (const Label& label : labels) model.adtl.labels.emplace_back(label.cueId, label.cp932);
  model.adtl.hasLabels = !labels.empty();
  return model;
}

// A refill as the bar makes it from a document's working model.
void RefillFrom(Bar::CMarkListModel& list, const RiffWave::CRiffWaveModel& model) {
  list.Refill(model.adtl, model.cue, model.format.nSamplesPerSec);
}

// What the bar needs of a frame. Like the main frame it hands the marks'
// selection commands back to the bar before it returns.
struct FakeDocument {
  const RiffWave::CRiffWaveModel& GetWorkWave() const { return m_workWave; }
  RiffWave::CRiffWaveModel m_workWave;
};

class FakeFrame {
 public:
  FakeDocument& GetDocument() { return document; }
  bool OnCommand(std::uint32_t id, std::intptr_t param) {
    sent.push_back(std::to_string(id) + ":" + std::to_string(param));
    if (bar != nullptr && (id == ID_SELECT_MARK || id == ID_CLEAR_MARK_SELECTION)) bar->OnFrameCommand(id, param);
    return true;
  }

  FakeDocument document;
  IFrameMarkListBar* bar = nullptr;
  std::vector<std::string> sent;
};

using Sent = std::vector<std::string>;

class MarkListBarTest : public ::testing::Test {
 protected:
  MarkListBarTest() : bar_(&frame_) {
    frame_.bar = &bar_;
    bar_.resize(bar_.width(), 300);
    bar_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar_));
  }

  void Show(RiffWave::CRiffWaveModel model) {
    frame_.document.m_workWave = std::move(model);
    bar_.OnFrameCommand(ID_MARKS_CHANGED, 0);
    // The view lays out its scroll range when the events are handled.
    QCoreApplication::processEvents();
  }
  Bar::CListCtrlEx& List() { return bar_.GetList(); }
  // Each row as "time|text".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    const QAbstractItemModel& model = *List().model();
    for (int row = 0; row < model.rowCount(); ++row)
      rows.push_back(model.index(row, 0).data().toString().toStdString() + "|" +
                     model.index(row, 1).data().toString().toStdString());
    return rows;
  }
  void ClickRow(int row) {
    const QModelIndex index = List().model()->index(row, 1);
    List().scrollTo(index);
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, List().visualRect(index).center());
  }
  int Scroll() { return List().verticalScrollBar()->value(); }
  // Labels "L0", "L1", ... on marks 1, 2, ... one second apart.
  static RiffWave::CRiffWaveModel Numbered(int count, int skip = -1) {
    std::vector<Cue> cues;
    std::vector<Label> labels;
    for (int i = 0; i < count; ++i) {
      if (i == skip) continue;
      const auto id = static_cast<std::uint32_t>(i + 1);
      cues.push_back({id, id * 16000});
      labels.push_back({id, "L" + std::to_string(i)});
    }
    return MakeModel(cues, labels);
  }

  FakeFrame frame_;
  Bar::CMarkListDlgBar<FakeFrame> bar_;
};

// A list refilled change after change shows what a list filled once with
// the last model shows: the rows, their marks and the rows of the ids.
TEST(MarkListModel, ARefillAfterEachChangeShowsWhatAFreshFillShows) {
  RiffWave::CRiffWaveModel model;
  model.format.nSamplesPerSec = 16000;
  for (std::uint32_t id = 1; id <= 300; ++id) {
    RiffWave::CCuePoint point;
    point.id = id;
    point.dwSampleOffset = id * 160;
    model.cue.points.push_back(point);
    model.adtl.labels.emplace_back(id, "L" + std::to_string(id));
  }
  const auto labelAt = [&model](std::size_t index) -> RiffWave::CLabelRecord& { return model.adtl.labels[index]; };
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"nothing", [] {}},
      {"a label in the middle goes", [&] { model.adtl.labels.erase(model.adtl.labels.begin() + 150); }},
      {"a text changes", [&] { labelAt(40).text = "changed"; }},
      {"a label comes in the middle", [&] { model.adtl.labels.insert(model.adtl.labels.begin() + 100, {7, "second of 7"}); }},
      {"a text empties", [&] { labelAt(0).text.clear(); }},
      {"a mark moves", [&] { model.cue.points[200].dwSampleOffset = 5; }},
      {"a mark goes", [&] { model.cue.points.erase(model.cue.points.begin() + 10); }},
      {"a label comes at the end", [&] { model.adtl.labels.emplace_back(301, "last"); }},
      {"the first label goes", [&] { model.adtl.labels.erase(model.adtl.labels.begin()); }},
      {"the rate changes", [&] { model.format.nSamplesPerSec = 8000; }},
      {"labels go at both ends", [&] {
         model.adtl.labels.erase(model.adtl.labels.end() - 3, model.adtl.labels.end());
         model.adtl.labels.erase(model.adtl.labels.begin(), model.adtl.labels.begin() + 3);
       }},
      {"all go", [&] { model.adtl.labels.clear(); }},
  };
  const auto shown = [](const Bar::CMarkListModel& list) {
    std::vector<std::string> rows;
    for (int row = 0; row < list.rowCount(); ++row)
      rows.push_back(list.index(row, 0).data().toString().toStdString() + "|" +
                     list.index(row, 1).data().toString().toStdString() + "|" + std::to_string(list.GetCueId(row)));
    for (std::uint32_t id = 0; id <= 302; ++id) rows.push_back("row of " + std::to_string(id) + ": " + std::to_string(list.FindRow(id)));
    return rows;
  };
  Bar::CMarkListModel refilled;
  RefillFrom(refilled, model);
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.change();
    RefillFrom(refilled, model);
    Bar::CMarkListModel fresh;
    RefillFrom(fresh, model);
    EXPECT_EQ(shown(refilled), shown(fresh));
  }
}

// Until it is refilled the list shows the labels of its last refill,
// whatever the document does to its own; a refill then reports as changed
// the rows whose time, id or text differ, and only those, across blocks of
// labels shared with the document or not.
TEST(MarkListModel, RowsShowTheLastRefillAndARefillReportsTheRowsThatDiffer) {
  constexpr std::uint32_t kMarks = 2000;  // labels in several blocks
  RiffWave::CRiffWaveModel model;
  model.format.nSamplesPerSec = 16000;
  for (std::uint32_t id = 1; id <= kMarks; ++id) {
    RiffWave::CCuePoint point;
    point.id = id;
    point.dwSampleOffset = id * 160;
    model.cue.points.push_back(point);
    model.adtl.labels.emplace_back(id, "L" + std::to_string(id));
  }
  RiffWave::CLabelList& labels = model.adtl.labels;
  // A new list in place of the document's, as an import makes it: no block
  // shared with the old one. Each text gets `suffix`; empty ones stay empty.
  const auto import = [&labels](const std::string& suffix) {
    RiffWave::CLabelList imported;
    for (const RiffWave::CLabelRecord& label : std::as_const(labels))
      imported.emplace_back(label.cueId, label.text.empty() ? label.text : label.text + suffix);
    labels = std::move(imported);
  };
  const struct {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> reported;
  } changes[] = {
      {"nothing", [] {}, {}},
      {"a text changes", [&] { labels[700].text = "changed"; }, {"changed 700-700"}},
      {"a text is set to what it was", [&] { labels[700].text = "changed"; }, {}},
      {"a mark moves", [&] { model.cue.points[1500].dwSampleOffset = 7; }, {"changed 1500-1500"}},
      {"a label comes in the middle", [&] { labels.insert(labels.begin() + 100, {1, "again"}); },
       {"inserted 2000-2000", "changed 100-1999"}},
      {"its text empties", [&] { labels[100].text.clear(); }, {"removed 2000-2000", "changed 100-1999"}},
      {"an import of the same labels", [&] { import(""); }, {}},
      {"an import that changes every label", [&] { import("'"); }, {"changed 0-1999"}},
      {"labels go at the end", [&] { labels.erase(labels.end() - 600, labels.end()); }, {"removed 1400-1999"}},
      {"the rate changes", [&] { model.format.nSamplesPerSec = 8000; }, {"changed 0-1399"}},
  };
  Bar::CMarkListModel list;
  std::vector<std::string> reported;
  QObject::connect(&list, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
    reported.push_back("changed " + std::to_string(first.row()) + "-" + std::to_string(last.row()));
  });
  QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
    reported.push_back("inserted " + std::to_string(first) + "-" + std::to_string(last));
  });
  QObject::connect(&list, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
    reported.push_back("removed " + std::to_string(first) + "-" + std::to_string(last));
  });
  const auto shown = [&list] {
    std::vector<std::string> rows;
    for (int row = 0; row < list.rowCount(); ++row)
      rows.push_back(list.index(row, 0).data().toString().toStdString() + "|" +
                     list.index(row, 1).data().toString().toStdString() + "|" + std::to_string(list.GetCueId(row)));
    return rows;
  };
  RefillFrom(list, model);
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = shown();
    c.change();
    EXPECT_EQ(shown(), before);
    reported.clear();
    RefillFrom(list, model);
    EXPECT_EQ(reported, c.reported);
  }
  EXPECT_EQ(list.index(0, 1).data().toString(), QStringLiteral("L1'"));
}

TEST_F(MarkListBarTest, ModelsGiveTheirRowsAndTheUsersChoiceGivesCommands) {
  const struct {
    const char* name;
    RiffWave::CRiffWaveModel model;
    std::vector<std::string> rows;
    int click;       // the row the user picks
    Sent sent;       // by the click
    std::uint32_t selectId;
    int selected;    // the row selected after ID_SELECT_MARK of selectId
  } cases[] = {
      {"no marks", MakeModel({}, {}), {}, -1, {}, 1, -1},
      {"empty label",
       MakeModel({{1, 16000}, {2, 32000}, {3, 48000}}, {{1, "a"}, {2, ""}, {3, "c"}}),
       {"00:00:01.000|a", "00:00:03.000|c"},
       1,
       // The press selects, the release clicks: each tells the state of its moment.
       {"111:3", "119:3", "111:3", "119:3"},
       2,
       -1},
      {"two marks at one position",
       MakeModel({{1, 8000}, {2, 8000}}, {{1, "x"}, {2, "y"}}),
       {"00:00:00.500|x", "00:00:00.500|y"},
       1,
       {"111:2", "119:2", "111:2", "119:2"},
       1,
       0},
      {"orphan label",
       MakeModel({{1, 0}}, {{1, "a"}, {9, "orphan"}}),
       {"00:00:00.000|a", "|orphan"},
       1,
       {"111:9", "119:9", "111:9", "119:9"},
       1,
       0},
      // A mark's label is its id's first label record: mark 3's is empty, so
      // no row is mark 3's, though a later record of it has a row.
      {"later labels of one id",
       MakeModel({{1, 16000}, {2, 32000}, {3, 48000}, {1, 64000}},
                 {{2, "b"}, {1, "a"}, {3, ""}, {2, "b2"}, {3, "c2"}}),
       {"00:00:02.000|b", "00:00:01.000|a", "00:00:02.000|b2", "00:00:03.000|c2"},
       0,
       {"111:2", "119:2", "111:2", "119:2"},
       3,
       -1},
      {"CP932 with 0x5C trail bytes",
       MakeModel({{5, 44100}, {6, 88200}}, {{6, "\x95\x5C\x83\x5C"}, {5, "\x82\xA0\x5C"}}, 44100),
       {"00:00:02.000|表ソ", "00:00:01.000|あ\\"},
       0,
       {"111:6", "119:6", "111:6", "119:6"},
       5,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bar_.OnFrameCommand(ID_CLEAR_MARK_SELECTION, 0);
    Show(c.model);
    EXPECT_EQ(Rows(), c.rows);
    if (c.click >= 0) {
      ClickRow(c.click);
      EXPECT_EQ(frame_.sent, c.sent);
      // The frame's echo found the row in place.
      EXPECT_EQ(List().GetSelectedRows(), std::vector<int>{c.click});
    }
    // The frame's own commands are never echoed back.
    frame_.sent.clear();
    bar_.OnFrameCommand(ID_SELECT_MARK, c.selectId);
    EXPECT_EQ(List().GetSingleSelectedRow(), c.selected);
    bar_.OnFrameCommand(ID_MARKS_CHANGED, 0);
    bar_.OnFrameCommand(ID_CLEAR_MARK_SELECTION, 0);
    EXPECT_TRUE(List().GetSelectedRows().empty());
    EXPECT_EQ(frame_.sent, Sent{});
  }
}

TEST_F(MarkListBarTest, ClearingTheChoiceTellsTheFrame) {
  Show(Numbered(3));
  ClickRow(2);
  frame_.sent.clear();
  List().clearSelection();
  EXPECT_EQ(frame_.sent, Sent{"112:0"});
}

TEST_F(MarkListBarTest, TheLabelListIsTheDocumentsAndAFrameWithoutOneHasNone) {
  Show(Numbered(3));
  const RiffWave::CAssociatedDataList& labels = bar_.GetLabelList();
  EXPECT_EQ(&labels, &frame_.document.m_workWave.adtl);
  ASSERT_EQ(labels.labels.size(), 3u);
  EXPECT_EQ(labels.labels[2].text, "L2");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"00:00:01.000|L0", "00:00:02.000|L1", "00:00:03.000|L2"}));

  Bar::CMarkListDlgBar<FakeFrame> orphan(nullptr);
  EXPECT_THROW(orphan.GetLabelList(), std::logic_error);
  // Told that the marks changed, it shows nothing and asks nothing of a frame.
  orphan.OnFrameCommand(ID_MARKS_CHANGED, 0);
  EXPECT_EQ(orphan.GetModel().rowCount(), 0);
}

TEST_F(MarkListBarTest, RefillKeepsTheSelectedRowIndexAndTheScrollPosition) {
  Show(Numbered(200));
  List().verticalScrollBar()->setValue(List().verticalScrollBar()->maximum() / 2);
  const int scroll = Scroll();
  ASSERT_GT(scroll, 0);
  bar_.OnFrameCommand(ID_SELECT_MARK, 101);
  ASSERT_EQ(List().GetSingleSelectedRow(), 100);

  // One label fewer before the selection: the row keeps its index and now
  // shows the next label.
  Show(Numbered(200, 10));
  EXPECT_EQ(List().GetSingleSelectedRow(), 100);
  EXPECT_EQ(bar_.GetModel().GetCueId(100), 102u);
  EXPECT_EQ(Scroll(), scroll);
  EXPECT_EQ(Rows().size(), 199u);

  // More rows than before: appended, the selection stays.
  Show(Numbered(300));
  EXPECT_EQ(List().GetSingleSelectedRow(), 100);
  EXPECT_EQ(Rows().back(), "00:05:00.000|L299");
  EXPECT_EQ(Scroll(), scroll);

  // The selected row itself goes: nothing is selected.
  Show(Numbered(50));
  EXPECT_TRUE(List().GetSelectedRows().empty());
  EXPECT_EQ(frame_.sent, Sent{});
}

TEST_F(MarkListBarTest, SelectingAMarkNeitherScrollsNorTouchesOtherState) {
  Show(Numbered(200));
  ASSERT_EQ(Scroll(), 0);
  bar_.OnFrameCommand(ID_SELECT_MARK, 150);
  EXPECT_EQ(List().GetSingleSelectedRow(), 149);
  EXPECT_EQ(Scroll(), 0);
  // The mark already selected: the command changes nothing.
  bar_.OnFrameCommand(ID_SELECT_MARK, 150);
  EXPECT_EQ(List().GetSingleSelectedRow(), 149);
  // A mark without a row deselects.
  bar_.OnFrameCommand(ID_SELECT_MARK, 999);
  EXPECT_TRUE(List().GetSelectedRows().empty());
  EXPECT_EQ(frame_.sent, Sent{});
}

TEST_F(MarkListBarTest, ColumnsShareTheWidthAndTheUserCannotResizeThem) {
  Show(Numbered(200));  // with a vertical scroll bar
  QHeaderView& header = *List().horizontalHeader();
  const int half = List().viewport()->width() / 2;
  ASSERT_GT(half, 10);
  EXPECT_EQ(header.sectionSize(0), half);
  EXPECT_EQ(header.sectionSize(1), half);
  EXPECT_EQ(List().geometry(), QRect(QPoint(0, 0), bar_.size()));
  EXPECT_EQ(header.model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("時間"));
  EXPECT_EQ(header.model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("ラベル"));

  // Dragging and double-clicking the divider between the columns.
  const QPoint divider(header.sectionViewportPosition(1), header.height() / 2);
  QTest::mousePress(header.viewport(), Qt::LeftButton, {}, divider);
  QTest::mouseMove(header.viewport(), divider + QPoint(30, 0));
  QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, divider + QPoint(30, 0));
  QTest::mouseDClick(header.viewport(), Qt::LeftButton, {}, divider);
  EXPECT_EQ(header.sectionSize(0), half);
  EXPECT_EQ(header.sectionSize(1), half);

  // A zero width or height (a minimised window) leaves the list as it was.
  const QRect geometry = List().geometry();
  for (const QSize size : {QSize(0, 120), QSize(120, 0)}) {
    QResizeEvent resize(size, bar_.size());
    QCoreApplication::sendEvent(&bar_, &resize);
    EXPECT_EQ(List().geometry(), geometry);
    EXPECT_EQ(header.sectionSize(0), half);
  }
  bar_.resize(bar_.width(), 200);
  EXPECT_EQ(List().geometry(), QRect(0, 0, bar_.width(), 200));
}

// The bar in the main window, with the document's own commands.
class MarkListInFrameTest : public AppTestSupport::AppWorldTest {};

TEST_F(MarkListInFrameTest, RowsFollowTheDocumentAndSelectItsMarks) {
  const std::string path =
      Write("take.wav", DocTest::Recording(1, 16000, 16, 64000, {{16000, "a"}, {24000, ""}, {40000, "\x83\x5C"}}));
  CMainFrame& frame = *StartApp({path}).GetMainFrame();
  auto* bar = dynamic_cast<Bar::CMarkListDlgBarBase*>(frame.GetMarkListBarPlace()->widget());
  ASSERT_NE(bar, nullptr);
  // Beside the views, on their left.
  EXPECT_FALSE(frame.GetMarkListBarPlace()->isHidden());
  EXPECT_LE(bar->mapTo(&frame, QPoint(bar->width(), 0)).x(), frame.GetSplitter()->mapTo(&frame, QPoint(0, 0)).x());
  Bar::CListCtrlEx& list = bar->GetList();
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return list.model()->rowCount() == 2; }));
  EXPECT_EQ(list.model()->index(1, 1).data().toString(), QString::fromUtf8("ソ"));

  // The user picks the second row: its mark is selected, and the segment up
  // to the end of the recording.
  CVuruzeDoc& doc = *app_->GetDocument();
  list.selectionModel()->select(list.model()->index(1, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 3u);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 40000);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 64000);
  EXPECT_EQ(list.GetSingleSelectedRow(), 1);

  // A mark selected in the views selects its row; a cleared one clears it.
  DocTest::InsidePictures(doc).m_labelBar.SelectById(1);
  DocTest::Inside(doc).NotifyMarkSelection();
  EXPECT_EQ(list.GetSingleSelectedRow(), 0);
  DocTest::InsidePictures(doc).m_labelBar.ClearSelection();
  DocTest::Inside(doc).NotifyMarkSelection();
  EXPECT_TRUE(list.GetSelectedRows().empty());

  // An edit refills the list.
  DocTest::InsidePictures(doc).m_labelBar.SelectById(2);
  ASSERT_TRUE(doc.SetSelectedMarkLabel("b"));
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return list.model()->rowCount() == 3; }));
  EXPECT_EQ(list.model()->index(1, 1).data().toString(), QStringLiteral("b"));
}

// A 60 s recording at one frame per column with a labelled mark every 5 s:
// the row picked by a click or by a key selects its mark and brings it into
// both views, and the list keeps its keys from the window's key table (End
// there moves to the end of the recording, Up and Down may zoom).
TEST_F(MarkListInFrameTest, APickedRowsMarkComesIntoViewByClickAndByKeys) {
  constexpr std::uint32_t kRate = 16000;
  std::vector<DocTest::Mark> marks;
  for (std::uint32_t second = 5; second <= 55; second += 5)
    marks.push_back({second * kRate, "m" + std::to_string(second)});
  const std::string path = Write("long.wav", DocTest::Recording(1, kRate, 16, 60 * kRate, marks));
  profile_->WriteProfileInt("Option", "TurnOverUpDownKey", 1);
  CMainFrame& frame = *StartApp({path}).GetMainFrame();
  frame.resize(1000, 700);
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  CVuruzeDoc& doc = *app_->GetDocument();
  ASSERT_TRUE(
      VadTest::PumpEventsUntil([&doc] { return doc.GetPictures().GetSpectrogram().GetCache().IsCacheStreamOpen(); }));
  auto* view = dynamic_cast<CVuruzeView*>(frame.GetView(CMainFrame::ViewRow::Waveform));
  ASSERT_NE(view, nullptr);
  doc.GetPictures().SetSamplesPerPixel(1);
  view->ScrollToOrigin(0);
  view->ResetScrollInfo();
  auto* bar = dynamic_cast<Bar::CMarkListDlgBarBase*>(frame.GetMarkListBarPlace()->widget());
  ASSERT_NE(bar, nullptr);
  Bar::CListCtrlEx& list = bar->GetList();
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return list.model()->rowCount() == 11; }));
  ASSERT_FALSE(doc.GetPictures().GetWaveViewer().IsVisible(marks.back().offset));

  // The mark of `row` selected in the list and the views, its segment up to
  // the next mark or the end selected, and both views showing the mark.
  const auto shows = [&](int row) -> ::testing::AssertionResult {
    const std::size_t at = static_cast<std::size_t>(row);
    const std::int64_t mark = marks[at].offset;
    const std::int64_t next = at + 1 < marks.size() ? marks[at + 1].offset : 60 * kRate;
    if (list.GetSingleSelectedRow() != row)
      return ::testing::AssertionFailure() << "row " << list.GetSingleSelectedRow() << " selected";
    if (doc.GetPictures().GetLabelBar().GetSelectedId() != static_cast<std::uint32_t>(row + 1))
      return ::testing::AssertionFailure() << "mark " << doc.GetPictures().GetLabelBar().GetSelectedId() << " selected";
    const Mark::CSampleWaveViewer& wave = doc.GetPictures().GetWaveViewer();
    if (wave.GetSelectionStart() != mark || wave.GetSelectionEnd() != next)
      return ::testing::AssertionFailure() << "selection " << wave.GetSelectionStart() << "-" << wave.GetSelectionEnd();
    if (!wave.IsVisible(mark) || !doc.GetPictures().GetSpectrogram().IsVisible(mark))
      return ::testing::AssertionFailure() << "origin " << doc.GetPictures().GetViewState().origin;
    return ::testing::AssertionSuccess();
  };

  const QModelIndex last = list.model()->index(10, 1);
  list.scrollTo(last);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(last).center());
  EXPECT_TRUE(shows(10));
  ASSERT_TRUE(list.hasFocus());

  const struct {
    Qt::Key key;
    int row;
  } keys[] = {{Qt::Key_Home, 0},   {Qt::Key_Down, 1},     {Qt::Key_End, 10},     {Qt::Key_Up, 9},
              {Qt::Key_PageUp, 0}, {Qt::Key_PageDown, 10}, {Qt::Key_Home, 0}};
  for (const auto& k : keys) {
    SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
    QTest::keyClick(&list, k.key);
    EXPECT_TRUE(shows(k.row));
    EXPECT_EQ(doc.GetPictures().GetViewState().samplesPerPixel, 1);
  }

  // A mark selected elsewhere: the keys go on from its row.
  DocTest::InsidePictures(doc).m_labelBar.SelectById(6);
  DocTest::Inside(doc).NotifyMarkSelection();
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_TRUE(shows(6));
}

}  // namespace
