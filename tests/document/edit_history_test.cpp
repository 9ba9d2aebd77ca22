#include "document/edit_history.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "document/vuruze_doc.h"
#include "foundation/restorer.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"

namespace {

class CountingHistory : public WideUse::CHistory2Base<int> {
 public:
  bool OnPushed() override {
    ++pushed;
    return false;
  }
  int pushed = 0;
};

TEST(EditHistory, PushSkipsAnEqualStateAndDropsTheUndoneOnes) {
  CountingHistory history;
  EXPECT_FALSE(history.HasCurrent());
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.CanRedo());
  EXPECT_THROW(history.Undo(), std::logic_error);

  EXPECT_TRUE(history.Push(1));
  EXPECT_FALSE(history.Push(1));
  EXPECT_TRUE(history.Push(2));
  EXPECT_TRUE(history.Push(3));
  EXPECT_EQ(history.pushed, 3);
  EXPECT_EQ(history.GetCount(), 3u);
  EXPECT_EQ(history.Undo(), 2);
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.Undo(), 1);  // stays at the oldest
  EXPECT_EQ(history.Redo(), 2);
  // Equal to the current state, not to the newest: nothing changes.
  EXPECT_FALSE(history.Push(2));
  EXPECT_TRUE(history.CanRedo());
  EXPECT_TRUE(history.Push(4));
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.GetCount(), 3u);
  EXPECT_EQ(history.Undo(), 2);

  history.Clear();
  EXPECT_FALSE(history.HasCurrent());
  EXPECT_TRUE(history.Push(9));
  EXPECT_EQ(history.GetCurrent(), 9);
}

TEST(EditHistory, KeepsTheNewestTwentyOneStates) {
  WideUse::CHistory2Base<int> history;
  for (int i = 0; i <= 25; ++i) history.Push(i);
  EXPECT_EQ(history.GetCount(), 21u);
  int undos = 0;
  while (history.CanUndo()) {
    history.Undo();
    ++undos;
  }
  EXPECT_EQ(undos, 20);
  EXPECT_EQ(history.GetCurrent(), 5);
}

TEST(EditHistory, ARestorerPutsBackOnlyWhenAsked) {
  std::vector<std::string> value{"a"};
  {
    WideUse::CRestorer<std::vector<std::string>> restorer(value);
    value.push_back("b");
  }
  EXPECT_EQ(value.size(), 2u);
  WideUse::CRestorer<std::vector<std::string>> restorer(value);
  value.clear();
  restorer.Restore();
  EXPECT_EQ(value, (std::vector<std::string>{"a", "b"}));
}

std::vector<std::uint32_t> Offsets(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::uint32_t> offsets;
  for (const RiffWave::CCuePoint& p : model.cue.points) offsets.push_back(p.dwSampleOffset);
  return offsets;
}

std::vector<std::uint32_t> Range(std::uint32_t count) {
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 1; i <= count; ++i) offsets.push_back(i * 100);
  return offsets;
}

TEST(DocumentUndo, UndoAndRedoWalkTwentyFiveEdits) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000));
  DocTest::RecordingHost host;
  DocTest::ScratchDoc doc;
  doc.SetHost(&host);
  // Nothing open: nothing to undo.
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.Undo());
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.SetPathName(path, false);
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.CanRedo());

  for (std::uint32_t i = 1; i <= 25; ++i) doc.AddMark(i * 100);
  EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), 21u);
  host.sent.clear();
  int undos = 0;
  while (doc.CanUndo()) {
    ASSERT_TRUE(doc.Undo());
    ++undos;
    EXPECT_EQ(Offsets(doc.GetWorkWave()), Range(25 - undos));
  }
  // The loaded state is gone; the oldest kept one holds five marks.
  EXPECT_EQ(undos, 20);
  EXPECT_FALSE(doc.Undo());
  EXPECT_EQ(Offsets(doc.GetWorkWave()), Range(5));
  EXPECT_EQ(host.sent.size(), 20u);
  EXPECT_EQ(host.sent.front(), std::make_pair(CommandId::ID_MARKS_CHANGED, std::intptr_t{0}));
  // The opened state went with it: no undo comes back to what the file holds.
  EXPECT_TRUE(doc.IsModified());

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(Offsets(doc.GetWorkWave()), Range(8));
  // A new edit drops the states that were undone.
  doc.AddMark(5);
  EXPECT_FALSE(doc.CanRedo());
  EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), 5u);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Offsets(doc.GetWorkWave()), Range(8));

  // No stepping while a save runs, even when a stale command gets here.
  DocTest::Inside(doc).m_saving = true;
  EXPECT_FALSE(doc.CanRedo());
  EXPECT_FALSE(doc.Redo());
  DocTest::Inside(doc).m_saving = false;
  EXPECT_TRUE(doc.Redo());
}

// The states of a model with many marks share the marks and labels they
// have in common: each edit of one mark gives the new state a copy of the
// one block of marks or labels it changed, not of all of them.
TEST(DocumentUndo, StatesShareTheMarksAndLabelsTheyHaveInCommon) {
  constexpr std::uint32_t kMarks = 20000;
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, kMarks * 10));
  DocTest::ScratchDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.SetPathName(path, false);
  RiffWave::CRiffWaveModel& model = DocTest::Inside(doc).m_workWave;
  for (std::uint32_t i = 0; i < kMarks; ++i) {
    RiffWave::CCuePoint point;
    point.id = i + 1;
    point.dwSampleOffset = i * 10;
    model.cue.points.push_back(point);
    model.adtl.labels.emplace_back(point.id, "phone " + std::to_string(i));
  }
  DocTest::Inside(doc).m_history.Clear();
  ASSERT_TRUE(DocTest::Inside(doc).CommitEdit(true));
  const std::size_t pointBlocks = model.cue.points.GetBlockCount();
  const std::size_t labelBlocks = model.adtl.labels.GetBlockCount();
  ASSERT_GE(pointBlocks, 20u);
  ASSERT_GE(labelBlocks, 20u);

  // 21 edits of one mark: its label, then its place, by turns.
  constexpr std::uint32_t kId = kMarks / 2;
  for (int edit = 0; edit < 21; ++edit) {
    ASSERT_TRUE(DocTest::InsidePictures(doc).m_labelBar.SelectById(kId));
    if (edit % 2 == 0) {
      ASSERT_TRUE(doc.SetSelectedMarkLabel("edit " + std::to_string(edit)));
    } else {
      DocTest::InsidePictures(doc).m_labelBar.MoveSelectedMark(kId * 10 + edit % 4);
      ASSERT_TRUE(doc.CommitMarkMove());
    }
  }
  ASSERT_EQ(DocTest::Inside(doc).m_history.GetCount(), 21u);

  // Every block any of the 21 states holds, each counted once.
  std::set<const void*> points, labels;
  const auto collect = [&] {
    const RiffWave::CRiffWaveModel& shown = doc.GetWorkWave();
    for (std::size_t b = 0; b < shown.cue.points.GetBlockCount(); ++b) points.insert(shown.cue.points.GetBlockIdentity(b));
    for (std::size_t b = 0; b < shown.adtl.labels.GetBlockCount(); ++b)
      labels.insert(shown.adtl.labels.GetBlockIdentity(b));
  };
  collect();
  int undos = 0;
  while (doc.CanUndo()) {
    ASSERT_TRUE(doc.Undo());
    collect();
    ++undos;
  }
  EXPECT_EQ(undos, 20);
  // Whole copies would hold 21 times as many.
  EXPECT_LE(points.size(), pointBlocks + 21);
  EXPECT_LE(labels.size(), labelBlocks + 21);
  EXPECT_EQ(doc.GetWorkWave().adtl.labels[kId - 1].text, "edit 0");
}

TEST(DocumentUndo, UndoRestoresTheWholeStateAndFindsTheSelectedMarkAgain) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}, {200, "b"}}));
  DocTest::ScratchDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.SetPathName(path, false);

  DocTest::Inside(doc).m_workWave.voza.SetComment("first");
  DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(0);  // id 1 at 100
  DocTest::InsidePictures(doc).m_labelBar.MoveSelectedMark(300);
  ASSERT_TRUE(doc.CommitMarkMove());
  ASSERT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), 1);
  DocTest::Inside(doc).m_workWave.voza.SetComment("second");
  doc.AddMark(50);  // the new mark comes first: mark 1 is now at index 2
  ASSERT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), 2);

  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.GetWorkWave().voza.GetComment(), "first");
  EXPECT_EQ(Offsets(doc.GetWorkWave()), (std::vector<std::uint32_t>{200, 300}));
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), 1);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 1u);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedPosition(), 300);
  ASSERT_TRUE(doc.Undo());
  EXPECT_FALSE(doc.GetWorkWave().voza.present);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), 0);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedPosition(), 100);

  // A state without the selected mark clears the selection.
  ASSERT_TRUE(doc.Redo());
  ASSERT_TRUE(doc.Redo());
  DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(0);  // the mark added last
  const std::uint32_t added = doc.GetPictures().GetLabelBar().GetSelectedId();
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.GetWorkWave().cue.FindCuePoint(added), -1);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), -1);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 0u);
}

// The entry marked saved stays marked while it is kept, whatever moves
// around it, and is forgotten once it is dropped.
TEST(EditHistory, TheSavedEntryIsFoundAgainUntilItIsDropped) {
  CountingHistory history;
  EXPECT_FALSE(history.IsCurrentSaved());
  history.Push(0);
  history.MarkCurrentSaved();
  EXPECT_TRUE(history.IsCurrentSaved());
  history.Push(1);
  EXPECT_FALSE(history.IsCurrentSaved());
  history.Undo();
  EXPECT_TRUE(history.IsCurrentSaved());

  // Marked in the middle: the oldest entries going first keep it found...
  history.Redo();
  history.MarkCurrentSaved();  // 1
  for (int i = 2; i < static_cast<int>(CountingHistory::kLimit) + 1; ++i) history.Push(i);
  ASSERT_EQ(history.GetCount(), CountingHistory::kLimit);
  while (history.CanUndo() && history.GetCurrent() != 1) history.Undo();
  ASSERT_EQ(history.GetCurrent(), 1);
  EXPECT_TRUE(history.IsCurrentSaved());
  // ...until it goes itself.
  while (history.CanRedo()) history.Redo();
  history.Push(100);
  history.Push(101);
  while (history.CanUndo()) {
    EXPECT_FALSE(history.IsCurrentSaved()) << history.GetCurrent();
    history.Undo();
  }
  EXPECT_FALSE(history.IsCurrentSaved());

  // A new state pushed over undone ones drops a saved entry among them.
  history.Clear();
  history.Push(0);
  history.Push(1);
  history.MarkCurrentSaved();
  history.Undo();
  history.Push(2);
  history.Undo();
  EXPECT_FALSE(history.IsCurrentSaved());
  history.Redo();
  EXPECT_FALSE(history.IsCurrentSaved());
  // Clear forgets the mark.
  history.Clear();
  history.Push(1);
  EXPECT_FALSE(history.IsCurrentSaved());
}

}  // namespace
