/*
 * Tests how the document edits marks and their labels, and what each edit tells. An EditFixture
 * opens a small recording in a scratch folder and records the host's posted and sent messages, the
 * view's updates and the label bar's redraws. A committed edit adds one undo state, sets the
 * modified flag, stamps the model and notifies once; an edit made while a save runs is shown but
 * neither committed nor sorted. Further tests cover undo and redo, rollback of a failing user
 * action, the mark limit, the cue helpers, and that the document's incremental sort, CMarkOffsets
 * and frame spreading give what a plain edit and a full sort give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "document/command_ids.h"
#include "document/edit_history.h"
#include "document/mark_offsets.h"
#include "document/riff_wave_helpers.h"
#include "document/vuruze_doc.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_error.h"

namespace {

using DocTest::Mark;

// The message shown for each edit or commit made while a save runs.
const std::string kEditDuringSave = "保存中の編集は反映されません。\n保存完了後に元に戻ります。";

// Marks as "offset/id" and labels as "id:text", in list order.
std::vector<std::string> MarkList(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::string> marks;
  for (const RiffWave::CCuePoint& p : model.cue.points)
    marks.push_back(std::to_string(p.dwSampleOffset) + "/" + std::to_string(p.id));
  return marks;
}

std::vector<std::string> LabelList(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::string> labels;
  for (const RiffWave::CLabelRecord& l : model.adtl.labels) labels.push_back(std::to_string(l.cueId) + ":" + l.text);
  return labels;
}

// Counts how often the document tells it to redraw.
struct CountingView : CDocumentView {
  void OnUpdate() override { ++updates; }
  int updates = 0;
};

// A document open on a 16 kHz recording with marks, its host recording
// what the document tells the main window, a view counting what the
// document tells it, and a label bar with a picture to draw into.
class EditFixture {
 public:
  // `recording`: the file's bytes, in place of a recording with `marks`.
  explicit EditFixture(const std::vector<Mark>& marks, const std::string& recording = {}) {
    path = (folder / "take.wav").string();
    // A mono 16 kHz recording of 32000 frames unless raw bytes are given.
    VadTest::WriteFile(path, recording.empty() ? DocTest::Recording(1, 16000, 16, 32000, marks) : recording);
    doc.SetHost(&host);
    // The path name is set only when the open succeeded; every test asserts `opened` first.
    opened = doc.OnOpenDocument(path);
    if (opened) doc.SetPathName(path, false);
    // A 1x1 memory context gives the label bar something to size its 400x20 picture against.
    reference.CreateMemory(1, 1);
    DocTest::InsidePictures(doc).m_labelBar.Resize(&reference, 400, 20);
    doc.AddView(&view);
    // Counters start from zero after the open's own notifications.
    ForgetNotifications();
  }
  // The view is declared after the document and so is destroyed before it; it is taken off the
  // document's list first.
  ~EditFixture() { doc.RemoveView(&view); }

  void ForgetNotifications() {
    host.posted.clear();
    host.sent.clear();
    view.updates = 0;
    // Redraws reports the count since this baseline.
    redrawsBefore = doc.GetPictures().GetLabelBar().GetRedrawCount();
  }
  std::uint64_t Redraws() const { return doc.GetPictures().GetLabelBar().GetRedrawCount() - redrawsBefore; }

  VadTest::ScratchFolder folder;
  std::string path;
  DocTest::RecordingHost host;
  DocTest::ScratchDoc doc;
  CountingView view;
  Platform::CDeviceContext reference;
  std::uint64_t redrawsBefore = 0;
  bool opened = false;
};

// Marks at 100, 1000 and 3000 with ids 1, 2 and 3; the middle one has no label.
const std::vector<Mark> kTwoMarks = {{100, "a"}, {1000, ""}, {3000, "c"}};

// Each case starts from a fresh open, whose history holds one state, and runs a setup that changes
// the model or selection without committing. It then clears the notifications and checks the
// edit's result, lists, history, modified flag, notifications and selection.
TEST(MarkEditing, EachEditChangesTheListsCommitsOnceAndTellsTheMainWindow) {
  using Action = std::function<bool(CVuruzeDoc&)>;
  struct Case {
    const char* name;
    std::function<void(CVuruzeDoc&)> setup;
    Action edit;
    bool result;
    std::vector<std::string> marks;
    std::vector<std::string> labels;
    // One undo state added, modified, and told once: the label bar drawn,
    // the view updated, ID_MARKS_CHANGED posted.
    bool committed;
    int selectedIndex;
  };
  const auto none = [](CVuruzeDoc&) {};
  const auto select = [](int index) {
    return [index](CVuruzeDoc& d) { DocTest::InsidePictures(d).m_labelBar.SelectByIndex(index); };
  };
  const auto remove = [](std::int64_t start, std::int64_t end) {
    return [start, end](CVuruzeDoc& d) { return DocTest::Inside(d).RemoveMarksInRange(start, end); };
  };
  // New marks take id 4, and a mark added on a taken frame goes after the one there. A remove
  // takes its start but not its end, so (100, 1000) takes only id 1 and empties the selection. An
  // edit that changes nothing commits nothing. Segmentation numbers its marks in the order given,
  // so 1.0 s is id 1 at 16000 and 0.5 s is id 2 at 8000, and then sorts them.
  const Case cases[] = {
      {"add sorts the new mark in", none, [](CVuruzeDoc& d) { d.AddMark(500); return true; }, true,
       {"100/1", "500/4", "1000/2", "3000/3"}, {"1:a", "3:c"}, true, -1},
      {"add at a taken position keeps both", none, [](CVuruzeDoc& d) { d.AddMark(1000); return true; }, true,
       {"100/1", "1000/2", "1000/4", "3000/3"}, {"1:a", "3:c"}, true, -1},
      {"add at the very end", none, [](CVuruzeDoc& d) { d.AddMark(32000); return true; }, true,
       {"100/1", "1000/2", "3000/3", "32000/4"}, {"1:a", "3:c"}, true, -1},
      {"remove: the end is excluded", select(0), remove(100, 1000), true, {"1000/2", "3000/3"}, {"3:c"}, true, -1},
      {"remove: end one past a mark takes it", none, remove(1000, 3001), true, {"100/1"}, {"1:a"}, true, -1},
      {"remove an empty range changes nothing", select(1), remove(1000, 1000), true, {"100/1", "1000/2", "3000/3"},
       {"1:a", "3:c"}, false, 1},
      {"remove takes every label of the mark",
       [](CVuruzeDoc& d) { DocTest::Inside(d).m_workWave.adtl.labels.emplace_back(1, "again"); },
       remove(0, 200), true, {"1000/2", "3000/3"}, {"3:c"}, true, -1},
      {"label with no mark selected", none, [](CVuruzeDoc& d) { return d.SetSelectedMarkLabel("x"); }, false,
       {"100/1", "1000/2", "3000/3"}, {"1:a", "3:c"}, false, -1},
      {"label replaces a text", select(0), [](CVuruzeDoc& d) { return d.SetSelectedMarkLabel("x"); }, true,
       {"100/1", "1000/2", "3000/3"}, {"1:x", "3:c"}, true, 0},
      {"label is made in mark order", select(1), [](CVuruzeDoc& d) { return d.SetSelectedMarkLabel("\x82\xa0"); },
       true, {"100/1", "1000/2", "3000/3"}, {"1:a", "2:\x82\xa0", "3:c"}, true, 1},
      {"empty label of an unlabelled mark", select(1), [](CVuruzeDoc& d) { return d.SetSelectedMarkLabel(""); },
       false, {"100/1", "1000/2", "3000/3"}, {"1:a", "3:c"}, false, 1},
      {"empty label erases", select(2), [](CVuruzeDoc& d) { return d.SetSelectedMarkLabel(""); }, true,
       {"100/1", "1000/2", "3000/3"}, {"1:a"}, true, 2},
      {"move re-sorts and the selection follows its mark",
       [](CVuruzeDoc& d) {
         // The mark is moved without a commit; CommitMarkMove then re-sorts, and the selection
         // follows id 1 to index 1.
         DocTest::InsidePictures(d).m_labelBar.SelectByIndex(0);
         DocTest::InsidePictures(d).m_labelBar.MoveSelectedMark(2000);
       },
       [](CVuruzeDoc& d) { return d.CommitMarkMove(); }, true, {"1000/2", "2000/1", "3000/3"}, {"1:a", "3:c"},
       true, 1},
      {"move with no mark selected", none, [](CVuruzeDoc& d) { return d.CommitMarkMove(); }, false,
       {"100/1", "1000/2", "3000/3"}, {"1:a", "3:c"}, false, -1},
      {"delete takes the selected mark and its labels only", select(0),
       [](CVuruzeDoc& d) { d.DeleteMarks(0, 32001); return true; }, true, {"1000/2", "3000/3"}, {"3:c"}, true,
       -1},
      {"delete without a selected mark takes the range", none,
       [](CVuruzeDoc& d) { d.DeleteMarks(1000, 3001); return true; }, true, {"100/1"}, {"1:a"}, true, -1},
      {"delete an empty range changes nothing", none, [](CVuruzeDoc& d) { d.DeleteMarks(200, 900); return true; },
       true, {"100/1", "1000/2", "3000/3"}, {"1:a", "3:c"}, false, -1},
      {"a segmentation replaces every mark", select(2),
       [](CVuruzeDoc& d) { return d.ApplySegmentation({1.0, 0.5}, {"x", "y"}); }, true, {"8000/2", "16000/1"},
       {"2:y", "1:x"}, true, -1},
      {"a label without a mark stays last",
       [](CVuruzeDoc& d) {
         // A label of id 99, which no mark has, put first; the next commit's sort moves it last,
         // and the new mark still gets id 4.
         auto& labels = DocTest::Inside(d).m_workWave.adtl.labels;
         labels.insert(labels.begin(), {99, "orphan"});
       },
       [](CVuruzeDoc& d) { d.AddMark(0); return true; }, true, {"0/4", "100/1", "1000/2", "3000/3"},
       {"1:a", "3:c", "99:orphan"}, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditFixture f(kTwoMarks);
    ASSERT_TRUE(f.opened);
    ASSERT_EQ(DocTest::Inside(f.doc).m_history.GetCount(), 1u);
    DocTest::MessageLog log;
    c.setup(f.doc);
    f.ForgetNotifications();
    EXPECT_EQ(c.edit(f.doc), c.result);
    EXPECT_EQ(MarkList(f.doc.GetWorkWave()), c.marks);
    EXPECT_EQ(LabelList(f.doc.GetWorkWave()), c.labels);
    // A committed edit adds exactly one state to the history.
    EXPECT_EQ(DocTest::Inside(f.doc).m_history.GetCount(), c.committed ? 2u : 1u);
    using Posted = std::vector<std::pair<std::uint32_t, std::intptr_t>>;
    const Posted expected = c.committed ? Posted{{CommandId::ID_MARKS_CHANGED, 0}} : Posted{};
    EXPECT_EQ(f.host.posted, expected);
    EXPECT_EQ(f.doc.IsModified(), c.committed);
    EXPECT_EQ(f.Redraws(), c.committed ? 1u : 0u);
    EXPECT_EQ(f.view.updates, c.committed ? 1 : 0);
    // -1 means no mark is selected.
    EXPECT_EQ(f.doc.GetPictures().GetLabelBar().GetSelectedIndex(), c.selectedIndex);
    if (c.selectedIndex >= 0) {
      EXPECT_EQ(f.doc.GetPictures().GetLabelBar().GetSelectedId(),
                (f.doc.GetWorkWave().cue.points[c.selectedIndex].id));
    }
    // Each commit stamps the working model and the undo state is that model.
    EXPECT_EQ(f.doc.GetWorkWave().voza.present, c.committed);
    if (c.committed) {
      EXPECT_EQ(f.doc.GetWorkWave().voza.date.size(), 10u);
      EXPECT_EQ(DocTest::Inside(f.doc).m_history.GetCurrent(), f.doc.GetWorkWave());
    }
    // No case shows a message.
    EXPECT_TRUE(log.texts.empty());
  }
}

// While m_saving is set, AddMark appends without sorting, labelling still answers true, and
// CommitEdit(false) refuses; each of the three shows the save message.
TEST(MarkEditing, AnEditDuringASaveIsShownButNotCommitted) {
  EditFixture f(kTwoMarks);
  ASSERT_TRUE(f.opened);
  DocTest::MessageLog log;
  DocTest::Inside(f.doc).m_saving = true;
  f.doc.AddMark(50);
  DocTest::InsidePictures(f.doc).m_labelBar.SelectByIndex(3);
  EXPECT_TRUE(f.doc.SetSelectedMarkLabel("late"));
  EXPECT_FALSE(DocTest::Inside(f.doc).CommitEdit(false));
  DocTest::Inside(f.doc).m_saving = false;
  // Appended, not sorted, not stamped, no undo state, nothing posted.
  EXPECT_EQ(MarkList(f.doc.GetWorkWave()), (std::vector<std::string>{"100/1", "1000/2", "3000/3", "50/4"}));
  EXPECT_EQ(LabelList(f.doc.GetWorkWave()), (std::vector<std::string>{"1:a", "3:c", "4:late"}));
  // One message for the add, one for the label and one for the refused commit.
  EXPECT_EQ(log.texts, (std::vector<std::string>{kEditDuringSave, kEditDuringSave, kEditDuringSave}));
  EXPECT_FALSE(f.doc.GetWorkWave().voza.present);
  EXPECT_EQ(DocTest::Inside(f.doc).m_history.GetCount(), 1u);
  EXPECT_TRUE(f.host.posted.empty());
  EXPECT_FALSE(f.doc.IsModified());
}

// Marks added during a save stay in the list out of order until the save's
// reload; meanwhile clicks and mark navigation still find every mark.
TEST(MarkEditing, MarksAddedOutOfOrderDuringASaveAreHitAndNavigated) {
  EditFixture f(kTwoMarks);
  ASSERT_TRUE(f.opened);
  DocTest::MessageLog log;
  // Id 4 at 2000 and id 5 at 50 go to the end of the list, at indexes 3 and 4.
  DocTest::Inside(f.doc).m_saving = true;
  f.doc.AddMark(2000);
  f.doc.AddMark(50);
  ASSERT_EQ(MarkList(f.doc.GetWorkWave()),
            (std::vector<std::string>{"100/1", "1000/2", "3000/3", "2000/4", "50/5"}));
  CLabelBar& bar = DocTest::InsidePictures(f.doc).m_labelBar;

  // HitTest answers a list index and still finds a mark two pixels from its own pixel.
  EXPECT_EQ(bar.HitTest(bar.SampleToPixel(50) + 2), 4);
  EXPECT_EQ(bar.HitTest(bar.SampleToPixel(2000)), 3);
  EXPECT_TRUE(bar.HasMarkInRange(1500, 2500));
  EXPECT_TRUE(bar.HasMarkInRange(40, 60));
  // 3000 lies before the range's start, so no mark is in it.
  EXPECT_FALSE(bar.HasMarkInRange(3001, 32000));

  // The mark commands step through the marks in time order, each selecting
  // the mark it lands on.
  f.doc.GetPlayback().SetPlayPosition(0);
  constexpr std::uint32_t kNext = CommandId::ID_NEXT_MARK;
  constexpr std::uint32_t kPrev = CommandId::ID_PREV_MARK;
  const struct {
    std::uint32_t command;
    std::int64_t position;
    std::uint32_t selectedId;
  } steps[] = {
      {kNext, 50, 5}, {kNext, 100, 1}, {kNext, 1000, 2}, {kNext, 2000, 4}, {kNext, 3000, 3},
      {kPrev, 2000, 4}, {kPrev, 1000, 2}, {kPrev, 100, 1}, {kPrev, 50, 5},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.position);
    EXPECT_TRUE(f.doc.OnCmdMsg(step.command, 0, nullptr));
    EXPECT_EQ(f.doc.GetPlayback().GetCurrentPosition(), step.position);
    EXPECT_EQ(bar.GetSelectedId(), step.selectedId);
  }
  // 50 is the earliest mark and 3000 the latest, whatever their places in the list.
  EXPECT_FALSE(bar.HasPrevMark(50));
  EXPECT_FALSE(bar.HasNextMark(3000));

  // A click grabs the out-of-order mark under it; dragged, it is found at
  // its live place.
  ASSERT_TRUE(bar.ButtonDown(bar.SampleToPixel(2000) - 1));
  EXPECT_EQ(bar.GetSelectedId(), 4u);
  // Moved to 500, id 4 now counts between 100 and 1000 when stepping through marks.
  bar.MoveSelectedMark(500);
  EXPECT_EQ(bar.GetNextMarkPosition(100), 500);
  EXPECT_EQ(bar.GetPrevMarkPosition(1000), 500);
  EXPECT_EQ(bar.GetNextMarkPosition(1000), 3000);
  EXPECT_FALSE(bar.HasMarkInRange(1500, 2500));
  EXPECT_TRUE(bar.SelectMarkAt(50));
  EXPECT_EQ(bar.GetSelectedId(), 5u);
  DocTest::Inside(f.doc).m_saving = false;
}

// A refused edit is shown once and leaves the modified flag as it was, set
// or not: the save's reload drops the edit, so it makes nothing to save.
TEST(MarkEditing, AnEditRefusedDuringASaveLeavesTheModifiedFlagAsItWas) {
  const struct {
    const char* name;
    std::function<void(CVuruzeDoc&)> edit;
  } edits[] = {
      {"add", [](CVuruzeDoc& d) { d.AddMark(50); }},
      {"remove", [](CVuruzeDoc& d) { DocTest::Inside(d).RemoveMarksInRange(0, 200); }},
      {"delete the selected mark", [](CVuruzeDoc& d) { d.DeleteMarks(0, 0); }},
      {"label", [](CVuruzeDoc& d) { d.SetSelectedMarkLabel("late"); }},
      {"move",
       [](CVuruzeDoc& d) {
         {
           // The drag's own redraw is not the edit's.
           const CLabelBar::CRedrawHold hold(DocTest::InsidePictures(d).m_labelBar);
           DocTest::InsidePictures(d).m_labelBar.MoveSelectedMark(2000);
         }
         d.CommitMarkMove();
       }},
      {"segmentation", [](CVuruzeDoc& d) { d.ApplySegmentation({0.5}, {"x"}); }},
  };
  for (const bool modified : {false, true}) {
    for (const auto& e : edits) {
      SCOPED_TRACE(std::string(e.name) + (modified ? ", modified before" : ""));
      EditFixture f(kTwoMarks);
      ASSERT_TRUE(f.opened);
      // Id 2 at frame 1000, with no label, so delete, label and move act on it.
      DocTest::InsidePictures(f.doc).m_labelBar.SelectByIndex(1);
      f.doc.SetModifiedFlag(modified);
      f.ForgetNotifications();
      const RiffWave::CRiffWaveModel before = f.doc.GetWorkWave();
      DocTest::MessageLog log;
      DocTest::Inside(f.doc).m_saving = true;
      e.edit(f.doc);
      // Each refused edit shows one message.
      EXPECT_EQ(log.texts, std::vector<std::string>{kEditDuringSave});
      EXPECT_EQ(f.doc.IsModified(), modified);
      // The edit still shows in the working model.
      EXPECT_FALSE(f.doc.GetWorkWave() == before);
      EXPECT_EQ(DocTest::Inside(f.doc).m_history.GetCount(), 1u);
      EXPECT_TRUE(f.host.posted.empty());
      // Exactly one redraw and one view update, those of the edit shown.
      EXPECT_EQ(f.Redraws(), 1u);
      EXPECT_EQ(f.view.updates, 1);
    }
  }
}

// Undo and redo tell the views and the main window once each, and the main
// window hears of it before they return.
TEST(MarkEditing, UndoAndRedoTellTheViewsAndTheMainWindowOnce) {
  EditFixture f(kTwoMarks);
  ASSERT_TRUE(f.opened);
  // Adding 500 puts id 4 at index 1, which moves id 2 to index 2.
  f.doc.AddMark(500);
  DocTest::InsidePictures(f.doc).m_labelBar.SelectByIndex(2);
  const std::vector<std::string> added = MarkList(f.doc.GetWorkWave());
  const std::vector<std::string> opened = {"100/1", "1000/2", "3000/3"};
  using Sent = std::vector<std::pair<std::uint32_t, std::intptr_t>>;
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    f.ForgetNotifications();
    // Undo goes back to the marks as opened, and the redo that follows brings the add back.
    ASSERT_TRUE(undo ? f.doc.Undo() : f.doc.Redo());
    EXPECT_EQ(MarkList(f.doc.GetWorkWave()), undo ? opened : added);
    // The main window hears of it by a sent message, handled before Undo or Redo returns, and
    // nothing is posted.
    EXPECT_EQ(f.host.sent, (Sent{{CommandId::ID_MARKS_CHANGED, 0}}));
    EXPECT_TRUE(f.host.posted.empty());
    EXPECT_EQ(f.Redraws(), 1u);
    EXPECT_EQ(f.view.updates, 1);
    // The selected mark is found again by its id.
    EXPECT_EQ(f.doc.GetPictures().GetLabelBar().GetSelectedId(), 2u);
    EXPECT_EQ(f.doc.GetPictures().GetLabelBar().GetSelectedIndex(), undo ? 1 : 2);
  }
}

// A user action that raises part way (after changing the marks, before its
// commit recorded them) is reported, and leaves the document showing the
// state its undo history last recorded.
TEST(MarkEditing, AFailedUserActionIsToldAndLeavesTheLastCommittedState) {
  EditFixture f(kTwoMarks);
  ASSERT_TRUE(f.opened);
  // The history now holds the opened state and this add.
  f.doc.AddMark(2000);
  const RiffWave::CRiffWaveModel committed = f.doc.GetWorkWave();
  DocTest::MessageLog log;
  // Each failure throws a different type: a RiffWaveError value, bad_alloc and a plain int; the
  // first two change the marks before they throw.
  const std::function<void()> failures[] = {
      [&] {
        DocTest::Inside(f.doc).m_workWave.cue.points[0].dwSampleOffset = 5;
        throw RiffWave::RiffWaveError::kCannotOpenFile;
      },
      [&] {
        RiffWave::RemoveLabelsOfCue(DocTest::Inside(f.doc).m_workWave.adtl, 1);
        RiffWave::RemoveCuePointAt(DocTest::Inside(f.doc).m_workWave.cue, 0);
        throw std::bad_alloc();
      },
      [] { throw 1; },
  };
  for (const auto& failure : failures) {
    // RunUserAction catches each of them and answers false.
    EXPECT_FALSE(f.doc.RunUserAction(failure));
    EXPECT_TRUE(f.doc.GetWorkWave() == committed);
    EXPECT_TRUE(DocTest::Inside(f.doc).m_history.GetCurrent() == committed);
  }
  EXPECT_EQ(DocTest::Inside(f.doc).m_history.GetCount(), 2u);
  // Each failure shows the serious-error message once.
  EXPECT_EQ(log.texts, std::vector<std::string>(3, CVuruzeDoc::kSeriousError));
  // A later action that succeeds commits as usual and shows nothing.
  EXPECT_TRUE(f.doc.RunUserAction([&] { f.doc.AddMark(2500); }));
  EXPECT_EQ(DocTest::Inside(f.doc).m_history.GetCount(), 3u);
  EXPECT_EQ(log.texts.size(), 3u);
}

TEST(MarkEditing, MarksCanBeAddedUpToTheLimit) {
  EditFixture f({});
  ASSERT_TRUE(f.opened);
  RiffWave::CCuePointList& points = DocTest::Inside(f.doc).m_workWave.cue.points;
  // Filled directly, without commits, to one below the limit, with ids from 1 up and offsets
  // inside the 32000 frames.
  points.resize(CVuruzeDoc::kMaxMarkCount - 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].id = static_cast<std::uint32_t>(i + 1);
    points[i].dwSampleOffset = static_cast<std::uint32_t>(i % 32000);
  }
  ASSERT_TRUE(f.doc.CanAddMark());
  f.doc.AddMark(7);
  EXPECT_EQ(f.doc.GetWorkWave().cue.GetCount(), CVuruzeDoc::kMaxMarkCount);
  // The new mark takes id kMaxMarkCount, one past the dense ids.
  EXPECT_EQ(f.doc.GetWorkWave().cue.FindCuePoint(CVuruzeDoc::kMaxMarkCount) >= 0, true);
  // At the limit no more marks can be added.
  EXPECT_FALSE(f.doc.CanAddMark());
}

TEST(MarkEditing, RiffWaveHelpersKeepTheFirstAndRemoveByIdOrIndex) {
  RiffWave::CCueChunk cue;
  // Offsets 5 and 9 each appear twice; RemoveDuplicatePositions keeps the first mark at each
  // offset, so ids 3 and 5 go.
  for (auto [id, offset] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 5}, {2, 9}, {3, 5}, {4, 0xFFFFFFFF}, {5, 9}}) {
    RiffWave::CCuePoint p;
    p.id = id;
    p.dwSampleOffset = offset;
    cue.points.push_back(p);
  }
  RiffWave::RemoveDuplicatePositions(cue);
  std::vector<std::uint32_t> ids;
  for (const auto& p : cue.points) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 4}));

  // Index 3 is past the three marks left and -1 is negative, so neither call removes anything.
  EXPECT_FALSE(RiffWave::RemoveCuePointAt(cue, 3));
  EXPECT_FALSE(RiffWave::RemoveCuePointAt(cue, -1));
  // Removing index 1 takes id 2, which leaves ids 1 and 4.
  EXPECT_TRUE(RiffWave::RemoveCuePointAt(cue, 1));
  EXPECT_EQ(cue.GetCount(), 2);
  EXPECT_EQ(cue.points[1].id, 4u);

  RiffWave::CAssociatedDataList adtl;
  adtl.labels = {{1, "a"}, {2, "b"}, {1, "c"}};
  // Both labels of id 1 go at once; a second call finds none and answers false.
  EXPECT_TRUE(RiffWave::RemoveLabelsOfCue(adtl, 1));
  EXPECT_FALSE(RiffWave::RemoveLabelsOfCue(adtl, 1));
  ASSERT_EQ(adtl.labels.size(), 1u);
  EXPECT_EQ(adtl.labels[0].text, "b");

  // Offsets compare unsigned: the largest offset sorts last.
  RiffWave::CCueChunk sorted = cue;
  RiffWave::CAssociatedDataList labels;
  labels.labels = {{7, "none"}, {4, "last"}, {1, "first"}};
  RiffWave::SortMarksAndLabels(sorted, labels);
  EXPECT_EQ(sorted.points.back().dwSampleOffset, 0xFFFFFFFFu);
  std::vector<std::string> texts;
  for (const auto& l : labels.labels) texts.push_back(l.text);
  // Labels follow their marks' order, and id 7, which has no mark, goes last.
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "last", "none"}));
}

// What the commit's sort gives, written out plainly: points by offset and
// labels by the offset of their id's first point (no point: last), ties in
// list order.
void ReferenceSort(RiffWave::CRiffWaveModel& model) {
  // Copied into vectors so std::stable_sort can keep list order among equal keys.
  std::vector<RiffWave::CCuePoint> points(model.cue.points.cbegin(), model.cue.points.cend());
  std::stable_sort(points.begin(), points.end(), RiffWave::CompareCuePointOffset);
  std::map<std::uint32_t, std::uint64_t> keys;
  // The points are sorted by now, so try_emplace keeps each id's earliest offset.
  for (const RiffWave::CCuePoint& point : points) keys.try_emplace(point.id, point.dwSampleOffset);
  const auto key = [&keys](const RiffWave::CLabelRecord& label) {
    const auto found = keys.find(label.cueId);
    // 1 << 32 exceeds every 32-bit offset, so a label without a mark sorts after all the others.
    return found == keys.end() ? std::uint64_t{1} << 32 : found->second;
  };
  std::vector<RiffWave::CLabelRecord> labels(model.adtl.labels.cbegin(), model.adtl.labels.cend());
  std::stable_sort(labels.begin(), labels.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  model.cue.points.assign(points.begin(), points.end());
  model.adtl.labels.assign(labels.begin(), labels.end());
}

// Many blocks of marks in order, with runs of marks on one frame, ids that
// do not follow the order, marks with no label and with two, and labels of
// ids no mark has (one of them the id the next new mark gets).
RiffWave::CRiffWaveModel ManySortedMarks() {
  constexpr std::uint32_t kCount = 3000;
  RiffWave::CRiffWaveModel model;
  model.cue.present = true;
  model.adtl.hasLabels = true;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    RiffWave::CCuePoint point;
    // 7919 shares no factor with 3000, so (i * 7919) % 3000 + 1 gives each id from 1 to 3000 once,
    // in scrambled order; i = 1, for example, gets id 1920.
    point.id = (i * 7919) % kCount + 1;
    point.dwSampleOffset = (i % 15 == 1 ? i - 1 : i) * 10;  // marks 15k and 15k + 1 on one frame
    model.cue.points.push_back(point);
    // Marks with i % 4 == 1 get no label, and those with i % 9 == 0 get a second one.
    if (i % 4 != 1) model.adtl.labels.emplace_back(point.id, "m" + std::to_string(i));
    if (i % 9 == 0) model.adtl.labels.emplace_back(point.id, "second " + std::to_string(i));
  }
  model.adtl.labels.emplace_back(kCount + 7, "orphan");
  model.adtl.labels.emplace_back(kCount + 1, "orphan for the next id");
  // Labels of tied marks out of the marks' order.
  std::reverse(model.adtl.labels.begin() + 10, model.adtl.labels.begin() + 40);
  // The model starts in the order the reference sort gives.
  ReferenceSort(model);
  return model;
}

// An edit of one mark in a large sorted model places what it changed where
// the full sort would, and leaves the rest as the full sort would; the
// selected mark stays selected.
TEST(MarkEditing, AnEditOfOneMarkGivesWhatAFullSortGives) {
  const RiffWave::CRiffWaveModel many = ManySortedMarks();
  const auto idAt = [&many](std::size_t index) { return many.cue.points[index].id; };
  const auto offsetAt = [&many](std::size_t index) { return many.cue.points[index].dwSampleOffset; };
  struct Case {
    std::string name;
    std::uint32_t selectId;  // 0: none
    std::function<void(CVuruzeDoc&)> edit;
    // The same change made plainly, before the reference sort.
    std::function<void(RiffWave::CRiffWaveModel&)> expected;
  };
  const auto moveTo = [](std::uint32_t offset) {
    return [offset](CVuruzeDoc& d) {
      DocTest::InsidePictures(d).m_labelBar.MoveSelectedMark(offset);
      ASSERT_TRUE(d.CommitMarkMove());
    };
  };
  const auto movedPoint = [](std::uint32_t id, std::uint32_t offset) {
    return [id, offset](RiffWave::CRiffWaveModel& m) {
      m.cue.points[static_cast<std::size_t>(m.cue.FindCuePoint(id))].dwSampleOffset = offset;
    };
  };
  const auto added = [](std::uint32_t offset) {
    return [offset](RiffWave::CRiffWaveModel& m) {
      RiffWave::CCuePoint point;
      point.id = m.cue.GetFreeId();
      point.dwSampleOffset = offset;
      m.cue.points.push_back(point);
    };
  };
  const auto labelled = [](std::uint32_t id, const std::string& text) {
    return [id, text](RiffWave::CRiffWaveModel& m) {
      RiffWave::CLabelRecord label(id, text);
      label.present = true;
      m.adtl.labels.push_back(label);
    };
  };
  // A tied pair.
  const std::size_t tie = 1500;
  // Index 1500 has i % 15 == 0 and index 1501 has i % 15 == 1, so both sit at frame 15000.
  ASSERT_EQ(offsetAt(tie), offsetAt(tie + 1));
  // idAt(900) and idAt(1800) have two labels (divisible by both 4 and 9), and idAt(1501) has none,
  // since 1501 % 4 == 1.
  const Case cases[] = {
      {"insert between marks", idAt(7), [](CVuruzeDoc& d) { d.AddMark(12345); }, added(12345)},
      {"insert onto a tied frame", idAt(2000), [&](CVuruzeDoc& d) { d.AddMark(offsetAt(tie)); }, added(offsetAt(tie))},
      {"insert at 0", idAt(2999), [](CVuruzeDoc& d) { d.AddMark(0); }, added(0)},
      {"insert past the last mark", 0, [](CVuruzeDoc& d) { d.AddMark(31999); }, added(31999)},
      {"move right across many marks into a tie", idAt(20), moveTo(offsetAt(tie)), movedPoint(idAt(20), offsetAt(tie))},
      {"move left across many marks into a tie", idAt(2900), moveTo(offsetAt(tie)), movedPoint(idAt(2900), offsetAt(tie))},
      {"move out of a tie", idAt(tie), moveTo(offsetAt(tie) + 25), movedPoint(idAt(tie), offsetAt(tie) + 25)},
      {"move a mark with two labels to the end", idAt(900), moveTo(30000), movedPoint(idAt(900), 30000)},
      {"move to the first frame", idAt(1234), moveTo(0), movedPoint(idAt(1234), 0)},
      {"delete a mark with two labels", idAt(1800), [](CVuruzeDoc& d) { d.DeleteMarks(0, 0); },
       [&](RiffWave::CRiffWaveModel& m) {
         RiffWave::RemoveLabelsOfCue(m.adtl, idAt(1800));
         RiffWave::RemoveCuePointAt(m.cue, 1800);
       }},
      {"delete a range", 0, [](CVuruzeDoc& d) { d.DeleteMarks(10000, 20000); },
       [](RiffWave::CRiffWaveModel& m) {
         // Walking back from the end keeps the indexes still to be visited valid after each
         // removal.
         for (int i = m.cue.GetCount() - 1; i >= 0; --i) {
           const RiffWave::CCuePoint point = m.cue.points[static_cast<std::size_t>(i)];
           if (point.dwSampleOffset < 10000 || point.dwSampleOffset >= 20000) continue;
           RiffWave::RemoveLabelsOfCue(m.adtl, point.id);
           RiffWave::RemoveCuePointAt(m.cue, i);
         }
       }},
      {"label a mark that had none", idAt(1501), [](CVuruzeDoc& d) { ASSERT_TRUE(d.SetSelectedMarkLabel("new")); },
       labelled(idAt(1501), "new")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditFixture f({});
    ASSERT_TRUE(f.opened);
    // The marks are put in directly, the history is cleared, and CommitEdit(true) records them as
    // the first state.
    DocTest::Inside(f.doc).m_workWave.cue = many.cue;
    DocTest::Inside(f.doc).m_workWave.adtl = many.adtl;
    DocTest::Inside(f.doc).m_history.Clear();
    ASSERT_TRUE(DocTest::Inside(f.doc).CommitEdit(true));
    if (c.selectId != 0) {
      ASSERT_TRUE(DocTest::InsidePictures(f.doc).m_labelBar.SelectById(c.selectId));
    }
    // The expected model is the plain change to the same marks, followed by the reference sort.
    RiffWave::CRiffWaveModel expected = many;
    c.expected(expected);
    ReferenceSort(expected);

    c.edit(f.doc);
    EXPECT_EQ(MarkList(f.doc.GetWorkWave()), MarkList(expected));
    EXPECT_EQ(LabelList(f.doc.GetWorkWave()), LabelList(expected));
    const CLabelBar& bar = f.doc.GetPictures().GetLabelBar();
    // The selection is checked only where the selected mark remains.
    if (c.selectId != 0 && expected.cue.FindCuePoint(c.selectId) >= 0) {
      EXPECT_EQ(bar.GetSelectedId(), c.selectId);
      EXPECT_EQ(bar.GetSelectedIndex(), expected.cue.FindCuePoint(c.selectId));
    }
    // The loading commit and the edit.
    EXPECT_EQ(DocTest::Inside(f.doc).m_history.GetCount(), 2u);
  }
}

// A label shows on every mark of its id: deleting one of the marks that
// share an id, selected or in a range, leaves the label on the others, and
// deleting the last of them takes it.
TEST(MarkEditing, DeletingAMarkKeepsTheLabelAnotherMarkOfItsIdShows) {
  const auto select = [](int index) {
    return [index](CVuruzeDoc& d) {
      ASSERT_TRUE(DocTest::InsidePictures(d).m_labelBar.SelectByIndex(index));
      d.DeleteMarks(0, 0);
    };
  };
  const auto range = [](std::int64_t start, std::int64_t end) {
    return [start, end](CVuruzeDoc& d) { d.DeleteMarks(start, end); };
  };
  const struct {
    const char* name;
    std::function<void(CVuruzeDoc&)> edit;
    std::vector<std::string> marks;
    std::vector<std::string> labels;
  } cases[] = {
      {"the first of two", select(0), {"2000/5", "3000/7"}, {"5:a", "7:c"}},
      {"the second of two", select(1), {"100/5", "3000/7"}, {"5:a", "7:c"}},
      {"a mark of its own", select(2), {"100/5", "2000/5"}, {"5:a"}},
      {"a range with one of two", range(0, 1000), {"2000/5", "3000/7"}, {"5:a", "7:c"}},
      {"a range with both", range(0, 2001), {"3000/7"}, {"7:c"}},
      {"a range with the second and another", range(1000, 3001), {"100/5"}, {"5:a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids 5 at frames 100 and 2000 share one label; id 7 at 3000 has its own.
    EditFixture f({}, DocTest::RecordingWithCues(1, 16000, 16, 32000, {{5, 100}, {5, 2000}, {7, 3000}},
                                                 {{5, "a"}, {7, "c"}}));
    ASSERT_TRUE(f.opened);
    DocTest::MessageLog log;
    c.edit(f.doc);
    EXPECT_EQ(MarkList(f.doc.GetWorkWave()), c.marks);
    EXPECT_EQ(LabelList(f.doc.GetWorkWave()), c.labels);
    // Undone, the marks and labels are as read.
    ASSERT_TRUE(f.doc.Undo());
    EXPECT_EQ(MarkList(f.doc.GetWorkWave()), (std::vector<std::string>{"100/5", "2000/5", "3000/7"}));
    EXPECT_EQ(LabelList(f.doc.GetWorkWave()), (std::vector<std::string>{"5:a", "7:c"}));
    EXPECT_EQ(log.texts, std::vector<std::string>{});
  }
}

// An edit that keeps marks in order spares the sort only when they were in
// order before it: marks put out of order behind the edits' back (as a
// model is while a save runs) come out sorted from the next edit of any kind.
TEST(MarkEditing, AnEditOfMarksNotKnownInOrderSortsThemAll) {
  const struct {
    const char* name;
    std::function<void(CVuruzeDoc&)> edit;
    std::vector<std::string> marks;
    std::vector<std::string> labels;
  } cases[] = {
      {"insert", [](CVuruzeDoc& d) { d.AddMark(25); }, {"10/2", "20/3", "25/4", "30/1"}, {"2:b", "3:c", "1:a"}},
      {"label", [](CVuruzeDoc& d) {
         ASSERT_TRUE(DocTest::InsidePictures(d).m_labelBar.SelectById(2));
         ASSERT_TRUE(d.SetSelectedMarkLabel("B"));
       }, {"10/2", "20/3", "30/1"}, {"2:B", "3:c", "1:a"}},
      {"delete", [](CVuruzeDoc& d) {
         ASSERT_TRUE(DocTest::InsidePictures(d).m_labelBar.SelectById(3));
         d.DeleteMarks(0, 0);
       }, {"10/2", "30/1"}, {"2:b", "1:a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditFixture f({});
    ASSERT_TRUE(f.opened);
    RiffWave::CRiffWaveModel& work = DocTest::Inside(f.doc).m_workWave;
    // Put in directly, out of offset order and without a commit, so the document cannot know them
    // sorted.
    for (auto [id, offset] : {std::pair{1u, 30u}, {2u, 10u}, {3u, 20u}}) {
      RiffWave::CCuePoint point;
      point.id = id;
      point.dwSampleOffset = offset;
      work.cue.points.push_back(point);
    }
    work.cue.present = true;
    work.adtl.labels = {{1, "a"}, {2, "b"}, {3, "c"}};
    work.adtl.hasLabels = true;
    // Each kind of edit sorts every mark and label, labels following their mark's offset: 2, 3,
    // then 1.
    c.edit(f.doc);
    EXPECT_EQ(MarkList(f.doc.GetWorkWave()), c.marks);
    EXPECT_EQ(LabelList(f.doc.GetWorkWave()), c.labels);
  }
}

// The offsets by id describe one version of the marks, answer the free id
// as the cue list does, and describe nothing where ids are shared or sparse.
TEST(MarkEditing, MarkOffsetsDescribeDistinctIdsAndAnswerTheFreeIdAsTheMarksDo) {
  const auto cueOf = [](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& marks) {
    RiffWave::CCueChunk cue;
    for (auto [id, offset] : marks) {
      RiffWave::CCuePoint point;
      point.id = id;
      point.dwSampleOffset = offset;
      cue.points.push_back(point);
    }
    return cue;
  };
  // A shared id, or an id far above the count (5000 with two marks), leaves Follow false, while
  // gaps below, as with ids 9 and 10, still describe.
  const struct {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> marks;
    bool described;
  } cases[] = {
      {"none", {}, true},
      {"dense", {{1, 50}, {2, 10}, {3, 0xFFFFFFFF}}, true},
      {"the next ids taken", {{4, 1}, {5, 2}, {7, 3}}, true},
      {"gaps below the count", {{9, 1}, {10, 2}}, true},
      {"an id shared", {{1, 5}, {2, 6}, {1, 7}}, false},
      {"an id far above the count", {{1, 5}, {5000, 6}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RiffWave::CCueChunk cue = cueOf(c.marks);
    CMarkOffsets offsets;
    ASSERT_EQ(offsets.Follow(cue), c.described);
    EXPECT_EQ(offsets.Describes(cue), c.described);
    if (!c.described) continue;
    // Each id finds its offset, and id 8, absent in every case that describes, finds none.
    for (auto [id, offset] : c.marks) EXPECT_EQ(offsets.Find(id), offset);
    EXPECT_EQ(offsets.Find(8), std::nullopt);
    EXPECT_EQ(offsets.GetFreeId(), cue.GetFreeId());
    // Kept up through an edit; any other change of the marks is seen.
    RiffWave::CCuePoint added;
    added.id = offsets.GetFreeId();
    added.dwSampleOffset = 77;
    cue.points.push_back(added);
    // A mark added behind its back is seen until Added records it.
    EXPECT_FALSE(offsets.Describes(cue));
    offsets.Added(added.id, added.dwSampleOffset, cue);
    EXPECT_TRUE(offsets.Describes(cue));
    EXPECT_EQ(offsets.Find(added.id), 77u);
    EXPECT_EQ(offsets.GetFreeId(), cue.GetFreeId());
    cue.points.erase(cue.points.begin());
    // The first mark is removed; in the empty case that is the one just added.
    offsets.Removed(c.marks.empty() ? added.id : c.marks.front().first, cue);
    EXPECT_EQ(offsets.GetFreeId(), cue.GetFreeId());
    cue.points.push_back(added);
    // The same id pushed again is then shared, which the offsets cannot describe.
    EXPECT_FALSE(offsets.Describes(cue));
  }
}

// Many edits in a row, undone and redone in any order, each through what
// the document keeps of the marks between edits, give what the same edits
// made plainly and sorted give; the selected mark stays selected while it
// is there.
TEST(MarkEditing, ARunOfEditsGivesWhatPlainEditsAndAFullSortGive) {
  EditFixture f({});
  ASSERT_TRUE(f.opened);
  // shadow is the plain model, edited directly and fully sorted after each step for comparison.
  RiffWave::CRiffWaveModel shadow = ManySortedMarks();
  DocTest::Inside(f.doc).m_workWave.cue = shadow.cue;
  DocTest::Inside(f.doc).m_workWave.adtl = shadow.adtl;
  ASSERT_TRUE(DocTest::Inside(f.doc).CommitEdit(true));
  // The states before (undo) and after (redo) the one shown, as the
  // history keeps them.
  std::vector<RiffWave::CRiffWaveModel> undone, redone;
  // A fixed seed makes every run the same.
  std::mt19937 random(5);
  const auto anyMark = [&]() { return shadow.cue.points[random() % shadow.cue.points.size()].id; };
  const CLabelBar& bar = f.doc.GetPictures().GetLabelBar();
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    // Ops 0 to 2 edit, 3 and 4 undo, and 5 redoes.
    const int op = static_cast<int>(random() % 6);
    // An edit pushes the state before it and clears the redo states; only the last 20 earlier
    // states are kept, so the test undoes no further back than that.
    if (op <= 2) {
      undone.push_back(shadow);
      if (undone.size() > 20) undone.erase(undone.begin());
      redone.clear();
    }
    switch (op) {
      case 0: {
        const std::uint32_t offset = random() % 32000;
        f.doc.AddMark(offset, true);
        RiffWave::CCuePoint point;
        // The shadow mark takes the free id the document is expected to give.
        point.id = shadow.cue.GetFreeId();
        point.dwSampleOffset = offset;
        shadow.cue.points.push_back(point);
        break;
      }
      case 1: {
        const std::uint32_t id = anyMark();
        ASSERT_TRUE(DocTest::InsidePictures(f.doc).m_labelBar.SelectById(id));
        f.doc.DeleteMarks(0, 0);
        RiffWave::RemoveLabelsOfCue(shadow.adtl, id);
        RiffWave::RemoveCuePointAt(shadow.cue, shadow.cue.FindCuePoint(id));
        break;
      }
      case 2: {
        const std::uint32_t id = anyMark();
        const std::string text = "t" + std::to_string(step);
        ASSERT_TRUE(DocTest::InsidePictures(f.doc).m_labelBar.SelectById(id));
        ASSERT_TRUE(f.doc.SetSelectedMarkLabel(text));
        // Only the first label of the id gets the new text; an unlabelled mark gets a label
        // appended.
        const int label = shadow.adtl.FindLabel(id);
        if (label >= 0) {
          shadow.adtl.labels[static_cast<std::size_t>(label)].text = text;
        } else {
          shadow.adtl.labels.emplace_back(id, text);
        }
        break;
      }
      case 3:
      case 4: {
        // One to three steps back.
        for (int n = 1 + static_cast<int>(random() % 3); n > 0 && !undone.empty(); --n) {
          // Each undo swaps shadow for the last earlier state and keeps the one shown for redo.
          ASSERT_TRUE(f.doc.Undo());
          redone.push_back(shadow);
          shadow = undone.back();
          undone.pop_back();
        }
        break;
      }
      default:
        // Redo runs only when there is something to redo.
        if (redone.empty()) break;
        ASSERT_TRUE(f.doc.Redo());
        undone.push_back(shadow);
        shadow = redone.back();
        redone.pop_back();
        break;
    }
    // Sorted after every step, undo and redo included, to compare with what the document shows.
    ReferenceSort(shadow);
    ASSERT_EQ(MarkList(f.doc.GetWorkWave()), MarkList(shadow));
    ASSERT_EQ(LabelList(f.doc.GetWorkWave()), LabelList(shadow));
    // The selected index must point at the selected id.
    if (bar.HasSelection()) {
      EXPECT_EQ(bar.GetSelectedIndex(), shadow.cue.FindCuePoint(bar.GetSelectedId()));
    }
  }
}

TEST(MarkEditing, FramesSpreadApartWithinTheRecording) {
  using Frames = std::vector<std::int64_t>;
  // Spread frames stay in 0..last: clashing frames move forward, or back once they reach last, and
  // negatives rise to 0. {0, 0, 0} fit in 0..2 but not in 0..1, where the frames stay as given and
  // the call answers false; an empty list answers true.
  const struct {
    Frames frames;
    std::int64_t last;
    Frames spread;  // empty: too many
  } cases[] = {
      {{5, 5, 9}, 100, {5, 6, 9}},
      {{5, 5, 6, 6}, 100, {5, 6, 7, 8}},
      {{-2, 0}, 100, {0, 1}},
      {{100, 100, 100}, 100, {98, 99, 100}},
      {{97, 99, 99, 99}, 100, {97, 98, 99, 100}},
      {{0, 0, 0}, 2, {0, 1, 2}},
      {{0, 0, 0}, 1, {}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) {
    Frames frames = c.frames;
    const bool apart = RiffWave::SpreadFramesApart(frames, c.last);
    // apart is true whenever the expected list is non-empty, and for no frames at all.
    EXPECT_EQ(apart, !c.spread.empty() || c.frames.empty()) << ::testing::PrintToString(c.frames);
    EXPECT_EQ(frames, apart ? c.spread : c.frames) << ::testing::PrintToString(c.frames);
  }
}

TEST(MarkEditing, NoLabelLosesItsMarkToAnotherOnTheSameFrame) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> points;  // id, offset
    std::vector<std::uint32_t> labelled;                          // ids
    std::int64_t last;
    std::vector<std::string> kept;  // "id@offset", sorted by offset
    std::vector<std::uint32_t> labels;
  };
  // Labelled marks that share a frame are spread apart. An unlabelled mark on a labelled one's
  // frame, or behind another unlabelled mark there, is dropped. Where frames run out, a labelled
  // mark is dropped with its label, and a label of an id with no mark is removed.
  const Case cases[] = {
      {"two labels on one frame", {{1, 5}, {2, 5}, {3, 9}}, {1, 2}, 100, {"1@5", "2@6", "3@9"}, {1, 2}},
      {"a label before an unlabelled mark on its frame", {{1, 5}, {2, 5}}, {2}, 100, {"2@5"}, {2}},
      {"unlabelled marks on one frame", {{1, 5}, {2, 5}, {3, 7}}, {}, 100, {"1@5", "3@7"}, {}},
      {"labels at the end", {{1, 100}, {2, 100}, {3, 100}}, {1, 2, 3}, 100, {"1@98", "2@99", "3@100"}, {1, 2, 3}},
      {"too few frames", {{1, 0}, {2, 0}, {3, 1}}, {1, 2, 3}, 1, {"1@0", "3@1"}, {1, 3}},
      {"a label without a mark", {{1, 5}}, {1, 9}, 100, {"1@5"}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RiffWave::CCueChunk cue;
    for (auto [id, offset] : c.points) {
      RiffWave::CCuePoint point;
      point.id = id;
      point.dwSampleOffset = offset;
      cue.points.push_back(point);
    }
    RiffWave::CAssociatedDataList adtl;
    for (std::uint32_t id : c.labelled) adtl.labels.emplace_back(id, "l" + std::to_string(id));
    // last is the final frame a mark may take.
    RiffWave::KeepLabelledMarksApart(cue, adtl, c.last);
    std::vector<std::string> kept;
    for (const auto& point : cue.points) kept.push_back(std::to_string(point.id) + "@" + std::to_string(point.dwSampleOffset));
    EXPECT_EQ(kept, c.kept);
    std::vector<std::uint32_t> labels;
    for (const auto& label : adtl.labels) labels.push_back(label.cueId);
    EXPECT_EQ(labels, c.labels);
  }
}

}  // namespace
