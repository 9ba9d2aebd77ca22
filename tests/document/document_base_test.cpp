/*
 * Tests the CDocument base class. It covers SaveModified's question before changes are discarded,
 * OnNewDocument clearing the path and title, waiting for work when no host is set, and
 * UpdateAllViews. SavingDocument overrides saving and clearing so the tests can record those
 * calls. DocTest::MessageLog captures message boxes and supplies their answers, and RecordingHost
 * records recent files and title changes.
 */
#include "document/document_base.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "daz2/running_dialog.h"
#include "tests/document/document_test_support.h"
#include "tests/foundation/fake_slow_work.h"

namespace {

// A document that records its saves.
class SavingDocument : public CDocument {
 public:
  bool OnSaveDocument(const std::string& path) override {
    saves.push_back(path);
    return saveSucceeds;
  }
  void DeleteContents() override { ++deletes; }

  std::vector<std::string> saves;
  bool saveSucceeds = true;
  int deletes = 0;
};

TEST(DocumentBase, SaveModifiedAsksOnlyForAModifiedDocument) {
  using Answer = Dialog::MessageBoxAnswer;
  struct Case {
    const char* name;
    bool modified;
    Answer answer;
    bool saveSucceeds;
    bool result;
    int boxes;
    int saves;
  };
  // SaveModified returns true to go on. A clean document asks nothing; Yes saves to the path name
  // and passes on the save's result; No goes on unsaved; Cancel stops.
  const Case cases[] = {
      {"not modified", false, Answer::Yes, true, true, 0, 0},
      {"yes saves", true, Answer::Yes, true, true, 1, 1},
      {"yes with a failed save", true, Answer::Yes, false, false, 1, 1},
      {"no goes on without saving", true, Answer::No, true, true, 1, 0},
      {"cancel stops", true, Answer::Cancel, true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavingDocument doc;
    doc.SetPathName("/rec/take.wav", false);
    doc.SetModifiedFlag(c.modified);
    doc.saveSucceeds = c.saveSucceeds;
    DocTest::MessageLog log;
    log.answers.push_back(c.answer);
    EXPECT_EQ(doc.SaveModified(), c.result);
    ASSERT_EQ(static_cast<int>(log.texts.size()), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(log.texts[0], "/rec/take.wav への変更を保存しますか?");
      EXPECT_EQ(log.buttonKinds[0], Dialog::MessageBoxButtons::YesNoCancel);
    }
    EXPECT_EQ(static_cast<int>(doc.saves.size()), c.saves);
    if (c.saves) {
      EXPECT_EQ(doc.saves[0], "/rec/take.wav");
    }
  }
}

TEST(DocumentBase, NewForgetsThePathAndTheTitle) {
  SavingDocument doc;
  DocTest::RecordingHost host;
  doc.SetHost(&host);
  // Passing true adds the path to the host's recent list; the title becomes the file name.
  doc.SetPathName("/rec/take.wav", true);
  EXPECT_EQ(doc.GetTitle(), "take.wav");
  EXPECT_EQ(host.recent, (std::vector<std::string>{"/rec/take.wav"}));
  doc.SetModifiedFlag(true);
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_EQ(doc.GetTitle(), "無題");
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.deletes, 1);
  // One title change comes from SetPathName and one from OnNewDocument.
  EXPECT_EQ(host.titleChanges, 2);
}

TEST(DocumentBase, WithoutAHostJobsAreWaitedForWithoutADialogOrEvents) {
  SavingDocument doc;
  bool queuedRan = false;
  QTimer::singleShot(0, [&] { queuedRan = true; });
  // Notes whether a dialog was up while the job was polled.
  struct Work : VadTest::FakeSlowWork {
    bool HasEnded() const override {
      dialogShown = dialogShown || !Dialog::CRunningDialog::GetRunningDialogs().empty();
      return FakeSlowWork::HasEnded();
    }
    mutable bool dialogShown = false;
  } work;
  work.progress = 0.5f;
  CProgressTask task;
  task.caption = "変換中";
  task.work = &work;
  std::thread job([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    work.ended = true;
  });
  // With no host, RunProgress polls the work on the calling thread until it ends, without any
  // running dialog; the other thread ends the work after 20 ms.
  EXPECT_TRUE(doc.RunProgress(task));
  job.join();
  EXPECT_TRUE(work.ended);
  EXPECT_EQ(work.stops.load(), 0);
  EXPECT_FALSE(work.dialogShown);

  std::atomic<bool> saved{false};
  std::thread saver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    saved = true;
  });
  // WaitUntil polls without running queued Qt events, so the zero-delay timer has not fired when
  // it returns.
  doc.WaitUntil([&] { return saved.load(); });
  saver.join();
  EXPECT_TRUE(saved);
  EXPECT_FALSE(queuedRan);
  // Runs the pending timer here, so that it does not fire during a later test.
  QCoreApplication::processEvents();
}

// A view that removes itself and another view while it is updated.
class CountingView : public CDocumentView {
 public:
  void OnUpdate() override {
    ++updates;
    if (onUpdate) onUpdate();
  }
  int updates = 0;
  std::function<void()> onUpdate;
};

TEST(DocumentBase, UpdateAllViewsSkipsTheSenderAndViewsRemovedMeanwhile) {
  CDocument doc;
  CountingView a, b, c;
  doc.AddView(&a);
  doc.AddView(&b);
  doc.AddView(&c);
  // A view added twice is held once, so a is updated once per call.
  doc.AddView(&a);  // once only
  a.onUpdate = [&] { doc.RemoveView(&c); };
  // a is updated first and removes c, so c is skipped; b is the sender and gets no update.
  doc.UpdateAllViews(&b);
  EXPECT_EQ(a.updates, 1);
  EXPECT_EQ(b.updates, 0);
  EXPECT_EQ(c.updates, 0);
  doc.UpdateAllViews();
  EXPECT_EQ(a.updates, 2);
  EXPECT_EQ(b.updates, 1);
}

}  // namespace
