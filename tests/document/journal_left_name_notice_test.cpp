// What the editor says of a save's journal that another program moved or
// linked while the save ran: made void, it acts on nothing; not made void,
// it is promised only what holds (it keeps the save while the file holds
// it), and a link is told as a move is.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "document/vuruze_doc.h"
#include "tests/document/document_test_support.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/journal/save_journal.h"

namespace {

namespace fs = std::filesystem;
using RiffWave::JournalStep;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Pumps events until the wave viewer's overview cache stops building, so each check after an open
// or a save sees the work it started finished; it returns what PumpEventsUntil returns.
bool Settle(CVuruzeDoc& doc) {
  return VadTest::PumpEventsUntil(
      [&doc] { return !doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding(); });
}

TEST(JournalLeftNameNotice, AJournalMovedOrLinkedDuringItsSaveIsToldAsWhatHolds) {
  const std::string kTaken = "他のプログラムによって移されたか、別の名前が付けられていました。";
  const std::string kMadeVoid = "その記録は無効にしたため、どの名前にあってもファイルを変えることはありません。";
  const std::string kNotVoid = "その記録を無効にすることはできませんでした。";
  const std::string kWhileHeld =
      "ファイルがこの保存の内容を保っている間は、その記録が元の名前に戻されても、この保存が取り消されることはありません。";
  const std::string kLater = "後の保存とこの保存を取り消すことがあります。";
  const std::string kDone = "保存は完了しています。";
  // Only a link whose journal was made void goes untold: the moved cases are told either way, and
  // a link is told only when voiding fails.
  const struct {
    const char* name;
    bool link;      // linked, else moved
    bool voidFails;
    bool told;
  } cases[] = {
      {"moved, made void", false, false, true},
      {"moved, not made void", false, true, true},
      {"linked, not made void", true, true, true},
      {"linked, made void: nothing to tell", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "take.wav").string();
    const std::string journal = RiffWave::GetSaveJournalPath(path);
    const std::string away = (folder / "elsewhere").string();
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
    DocTest::ScratchDoc doc;
    doc.GetPictures().SetPictureCachesEnabled(false);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetPathName(path, false);
    ASSERT_TRUE(Settle(doc));
    // One added mark leaves the document with an edit for the save to write.
    doc.AddMark(200);
    bool taken = false;
    DocTest::MessageLog log;
    {
      // The hook runs at each journal step: the first time it reaches kCommitFolder while the
      // journal exists, it moves or hard-links the journal to `away`, once only; it fails kVoid
      // with EIO when the case asks, and 0 lets every other step go on.
      WaveTest::ScopedJournalFault fault([&](JournalStep step) {
        if (step == JournalStep::kCommitFolder && !taken && fs::exists(journal)) {
          taken = true;
          c.link ? fs::create_hard_link(journal, away) : fs::rename(journal, away);
        }
        return c.voidFails && step == JournalStep::kVoid ? EIO : 0;
      });
      // The save itself still succeeds in every case; only the message differs.
      EXPECT_TRUE(doc.OnSaveDocument(path));
      EXPECT_TRUE(Settle(doc));
    }
    // Guards against a run where the journal never existed at kCommitFolder, which would make the
    // checks below say nothing.
    ASSERT_TRUE(taken);
    if (!c.told) {
      EXPECT_EQ(log.texts, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(log.texts.size(), 1u) << ::testing::PrintToString(log.texts);
    const std::string& text = log.texts[0];
    EXPECT_TRUE(Has(text, kTaken)) << text;
    EXPECT_TRUE(Has(text, kDone)) << text;
    EXPECT_TRUE(Has(text, "\n記録: " + journal)) << text;
    // The made-void and not-void wordings exclude each other, and the promise, the later-save
    // warning and the EIO text come only with a failed void.
    EXPECT_EQ(Has(text, kMadeVoid), !c.voidFails) << text;
    EXPECT_EQ(Has(text, kNotVoid), c.voidFails) << text;
    EXPECT_EQ(Has(text, kWhileHeld), c.voidFails) << text;
    EXPECT_EQ(Has(text, kLater), c.voidFails) << text;
    EXPECT_EQ(Has(text, std::generic_category().message(EIO)), c.voidFails) << text;
  }
}

}  // namespace
