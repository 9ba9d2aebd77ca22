// What the editor says of a journal it settled but could not remove: one
// made void where it stays at an open, and a save's own journal that
// another program moved or linked while the save ran (made void, it acts on
// nothing; not made void, it is promised only what holds: it keeps the save
// while the file holds it; a link is told as a move is).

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
#include "wavefile/riff_wave_reader.h"
#include "wavefile/journal/save_journal.h"

namespace {

namespace fs = std::filesystem;
using RiffWave::JournalStep;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool Settle(CVuruzeDoc& doc) {
  return VadTest::PumpEventsUntil(
      [&doc] { return !doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding(); });
}

// A recording at `path` with the journal of a save cut short beside it,
// the save having written every byte (`written`) or none.
void LeaveCutSave(const std::string& path, bool written) {
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
  model.adtl.labels.front().text = "the cut save's label";
  WaveTest::CutInPlaceSaveShort(path, model, [written](std::int64_t) { return written; });
}

// Opens `path` in `doc` while `step` fails with `error`, and lets it settle.
void OpenWhileFailing(DocTest::ScratchDoc& doc, const std::string& path, JournalStep step, int error) {
  WaveTest::ScopedJournalFault fault(step, error);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.SetPathName(path, false);
  ASSERT_TRUE(Settle(doc));
}

TEST(JournalLeftNotice, AJournalMovedOrLinkedDuringItsSaveIsToldAsWhatHolds) {
  const std::string kTaken = "他のプログラムによって移されたか、別の名前が付けられていました。";
  const std::string kMadeVoid = "その記録は無効にしたため、どの名前にあってもファイルを変えることはありません。";
  const std::string kNotVoid = "その記録を無効にすることはできませんでした。";
  const std::string kWhileHeld =
      "ファイルがこの保存の内容を保っている間は、その記録が元の名前に戻されても、この保存が取り消されることはありません。";
  const std::string kLater = "後の保存とこの保存を取り消すことがあります。";
  const std::string kDone = "保存は完了しています。";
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
    doc.AddMark(200);
    bool taken = false;
    DocTest::MessageLog log;
    {
      WaveTest::ScopedJournalFault fault([&](JournalStep step) {
        if (step == JournalStep::kCommitFolder && !taken && fs::exists(journal)) {
          taken = true;
          c.link ? fs::create_hard_link(journal, away) : fs::rename(journal, away);
        }
        return c.voidFails && step == JournalStep::kVoid ? EIO : 0;
      });
      EXPECT_TRUE(doc.OnSaveDocument(path));
      EXPECT_TRUE(Settle(doc));
    }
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
    EXPECT_EQ(Has(text, kMadeVoid), !c.voidFails) << text;
    EXPECT_EQ(Has(text, kNotVoid), c.voidFails) << text;
    EXPECT_EQ(Has(text, kWhileHeld), c.voidFails) << text;
    EXPECT_EQ(Has(text, kLater), c.voidFails) << text;
    EXPECT_EQ(Has(text, std::generic_category().message(EIO)), c.voidFails) << text;
  }
}

// A journal found at open whose file is untouched by its save, or holds it
// whole, that the folder would not let go (a sticky folder, another
// member's journal): made void where it stays, told with why and where,
// and the next save is made.
TEST(JournalLeftNotice, AJournalLeftVoidAtOpenIsToldWithWhereItStays) {
  const std::string kStaysVoid = "無効にして残してあります。無効にした記録がファイルを変えることはなく、上書き保存も妨げません。";
  const struct {
    const char* name;
    bool written;  // every byte of the cut save written, else none
    const char* told;
  } cases[] = {{"untouched", false, "ファイルが保存前の状態であることを確かめたため不要になりました。"},
               {"saved whole", true, "最後まで書き込まれていたため、そのまま残しました。"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "take.wav").string();
    const std::string journal = RiffWave::GetSaveJournalPath(path);
    LeaveCutSave(path, c.written);
    DocTest::ScratchDoc doc;
    doc.GetPictures().SetPictureCachesEnabled(false);
    DocTest::MessageLog log;
    ASSERT_NO_FATAL_FAILURE(OpenWhileFailing(doc, path, JournalStep::kRemove, EPERM));
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_TRUE(Has(text, c.told)) << text;
    EXPECT_TRUE(Has(text, kStaysVoid + "\n" + std::generic_category().message(EPERM) + "\n記録: " + journal)) << text;
    ASSERT_TRUE(fs::exists(journal));
    doc.AddMark(200);
    EXPECT_TRUE(doc.OnSaveDocument(path));
    EXPECT_TRUE(Settle(doc));
    EXPECT_EQ(RiffWave::ReadRiffWave(path).cue.GetCount(), 2u);
  }
}

// A journal settled at open whose link elsewhere could not be made void is
// told with what holds: not while the file holds what it holds now.
TEST(JournalLeftNotice, AJournalALinkStillHoldsLiveIsToldWithWhatHolds) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  LeaveCutSave(path, true);
  fs::create_hard_link(journal, folder / "elsewhere");
  DocTest::ScratchDoc doc;
  doc.GetPictures().SetPictureCachesEnabled(false);
  DocTest::MessageLog log;
  ASSERT_NO_FATAL_FAILURE(OpenWhileFailing(doc, path, JournalStep::kVoid, EIO));
  ASSERT_EQ(log.texts.size(), 1u);
  const std::string& text = log.texts[0];
  EXPECT_TRUE(Has(text, "最後まで書き込まれていたため、そのまま残しました。")) << text;
  EXPECT_TRUE(Has(text, "別の名前 (リンク) がまだ付いていて、無効にすることができませんでした。")) << text;
  EXPECT_TRUE(Has(text, "ファイルが今の内容を保っている間は")) << text;
  EXPECT_TRUE(Has(text, std::generic_category().message(EIO) + "\n記録: " + journal)) << text;
}

}  // namespace
