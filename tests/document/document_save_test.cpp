#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "audio/spectrogram_cache.h"
#include "audio/wave_overview.h"
#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/label_export.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/shell_services.h"
#include "foundation/temp_folder.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/journal/save_journal.h"
#include "tests/document/document_test_support.h"
#include "tests/support/event_pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/child_process.h"
#include "tests/support/exfat_volume.h"
#include "tests/support/le_bytes.h"
#include "tests/support/made_up_users.h"
#include "tests/support/process_io.h"
#include "tests/support/test_support.h"
#include "tests/support/acl_text.h"
#include "tests/wavefile/wave_test_support.h"

namespace {

namespace fs = std::filesystem;
using DocTest::Mark;

const std::string kEditDuringSave = "保存中の編集は反映されません。\n保存完了後に元に戻ります。";

// What a WAVE file holds, read by hand from its bytes, independent of the
// program's reader: the data bytes, the cue points and the labl records.
struct RawWave {
  bool valid = false;
  std::string data;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cues;  // id, offset
  std::map<std::uint32_t, std::string> labels;                // id -> text
  std::size_t labelRecords = 0;
  bool hasVoza = false;
  std::string vozaDate;
};

using VadTest::Le32At;

RawWave ParseWave(const std::string& bytes) {
  RawWave wave;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wave;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string code = bytes.substr(at, 4);
    const std::uint32_t size = Le32At(bytes, at + 4);
    if (at + 8 + size > bytes.size()) return wave;
    const std::string body = bytes.substr(at + 8, size);
    if (code == "data") wave.data = body;
    if (code == "cue ") {
      const std::uint32_t count = Le32At(body, 0);
      for (std::uint32_t i = 0; i < count; ++i) wave.cues.emplace_back(Le32At(body, 4 + 24 * i), Le32At(body, 4 + 24 * i + 20));
    }
    if (code == "voza") {
      wave.hasVoza = true;
      wave.vozaDate = body.substr(4, 10);
    }
    if (code == "LIST" && body.compare(0, 4, "adtl") == 0) {
      std::size_t sub = 4;
      while (sub + 8 <= body.size()) {
        const std::uint32_t subSize = Le32At(body, sub + 4);
        if (body.compare(sub, 4, "labl") == 0) {
          std::string text = body.substr(sub + 12, subSize - 4);
          text = text.substr(0, text.find('\0'));
          wave.labels[Le32At(body, sub + 8)] = text;
          ++wave.labelRecords;
        }
        sub += 8 + subSize + (subSize & 1);
      }
    }
    at += 8 + size + (size & 1);
  }
  wave.valid = true;
  return wave;
}

// Offset -> label text ("" for an unlabelled mark), in cue order.
std::vector<std::string> MarksOf(const RawWave& wave) {
  std::vector<std::string> marks;
  for (auto [id, offset] : wave.cues) {
    const auto label = wave.labels.find(id);
    marks.push_back(std::to_string(offset) + ":" + (label == wave.labels.end() ? "" : label->second));
  }
  return marks;
}

std::vector<std::string> MarksOf(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::string> marks;
  for (const RiffWave::CCuePoint& p : model.cue.points) {
    const int label = model.adtl.FindLabel(p.id);
    marks.push_back(std::to_string(p.dwSampleOffset) + ":" + (label >= 0 ? model.adtl.labels[label].text : ""));
  }
  return marks;
}

// "id@offset:label" of every mark, sorted: marks that share an id are told
// apart by their frames alone.
std::vector<std::string> MarksWithIdsOf(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::string> marks;
  for (const RiffWave::CCuePoint& p : model.cue.points) {
    const int label = model.adtl.FindLabel(p.id);
    marks.push_back(std::to_string(p.id) + "@" + std::to_string(p.dwSampleOffset) + ":" +
                    (label >= 0 ? model.adtl.labels[label].text : ""));
  }
  std::sort(marks.begin(), marks.end());
  return marks;
}

// A scratch folder that is also the temporary folder, so that anything a
// save put there would be seen.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override { doc_.SetHost(&host_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Opens `path` as the application does and waits for the overview cache.
  static bool Open(CVuruzeDoc& doc, const std::string& path) {
    if (!doc.OnOpenDocument(path)) return false;
    doc.SetPathName(path, false);
    return Settle(doc);
  }
  // A save is refused while the overview cache of the last load is built.
  static bool Settle(CVuruzeDoc& doc) {
    return VadTest::PumpEventsUntil(
        [&doc] { return !doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding(); });
  }
  static bool SaveAndSettle(CVuruzeDoc& doc, const std::string& path) {
    const bool saved = doc.OnSaveDocument(path);
    return Settle(doc) && saved;
  }
  // Opens `path` in a fresh document, adds a mark at 200 and runs `checks`
  // on it. The checks' failures are gathered into the answer, since a child
  // process cannot report them to the parent's test.
  static std::string CheckEditedDocument(
      const std::string& path, const std::function<void(DocTest::ScratchDoc&, std::ostringstream&)>& checks) {
    ::testing::TestPartResultArray failures;
    std::ostringstream result;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
      DocTest::ScratchDoc doc;
      if (!Open(doc, path)) return "open failed";
      doc.AddMark(200);
      checks(doc, result);
    }
    for (int i = 0; i < failures.size(); ++i) result << "\n" << failures.GetTestPartResult(i).message();
    return result.str();
  }

  // The files (not folders) in the private temporary folder: a save copies
  // nothing there.
  static std::vector<std::string> TempCopies() {
    std::vector<std::string> names;
    const std::string temp = WideUse::GetTempFolder();
    for (const auto& entry : fs::directory_iterator(temp))
      if (!entry.is_directory()) names.push_back(entry.path().string());
    return names;
  }

  // Both caches go to folders of the temporary folder, as the shell puts them.
  void UseCacheFolders(CVuruzeDoc& doc) {
    waveCacheFolder_->folder = Path("WVCache") + "/";
    fs::create_directories(waveCacheFolder_->folder);
    WideUse::SetWaveCacheFolderProvider(waveCacheFolder_);
    doc.GetPictures().SetSpectrogramCacheFolder(Path("SVCache"));
  }
  void TearDown() override {
    if (!waveCacheFolder_->folder.empty()) WideUse::SetWaveCacheFolderProvider(nullptr);
  }

  struct CacheFolder : WideUse::IWaveCacheFolderProvider {
    std::string folder;
    std::string GetWaveCacheFolderPath() const override { return folder; }
  };
  std::shared_ptr<CacheFolder> waveCacheFolder_ = std::make_shared<CacheFolder>();
  VadTest::ScratchFolder folder_;
  VadTest::ScopedEnv tmpdir_{"TMPDIR", folder_.Path().c_str()};
  DocTest::RecordingHost host_;
  DocTest::ScratchDoc doc_;
};

// A recording annotated phoneme by phoneme: a hundred thousand labelled
// marks, one mark added, saved in place, to a new file, and in place through
// a working copy; the file holds every mark with its label and text.
TEST_F(SaveTest, AHundredThousandLabelledMarksReadBackWhole) {
  constexpr std::uint32_t kMarks = 100000;
  const struct {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    bool saveAs;
  } cases[] = {
      {"in place", 1, 16000, false},
      {"to a new file", 1, 16000, true},
      {"48 kHz stereo, in place", 2, 48000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mark every 8 working frames, at the file's rate.
    const std::uint32_t step = 8 * c.rate / 16000;
    std::vector<Mark> marks;
    marks.reserve(kMarks);
    for (std::uint32_t i = 0; i < kMarks; ++i)
      marks.push_back({step * i + step / 2, (i % 7 == 0 ? "\x89\xB9" : "ph") + std::to_string(i)});
    const std::string path = Path("many.wav");
    const std::string target = c.saveAs ? Path("many_saved.wav") : path;
    VadTest::WriteFile(path, DocTest::Recording(c.channels, c.rate, 16, step * kMarks + step, marks));
    DocTest::ScratchDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(Open(doc, path));
    doc.AddMark(1);
    ASSERT_TRUE(SaveAndSettle(doc, target));
    EXPECT_EQ(log.texts, std::vector<std::string>{});

    const RawWave wave = ParseWave(VadTest::ReadFile(target));
    ASSERT_TRUE(wave.valid);
    ASSERT_EQ(wave.cues.size(), kMarks + 1);
    EXPECT_EQ(wave.labelRecords, kMarks);
    std::map<std::uint32_t, std::uint32_t> offsetOf(wave.cues.begin(), wave.cues.end());
    ASSERT_EQ(offsetOf.size(), kMarks + 1);  // every id once
    std::size_t wrong = 0;
    for (std::uint32_t i = 0; i < kMarks; ++i) {
      const auto label = wave.labels.find(i + 1);
      const auto offset = offsetOf.find(i + 1);
      const bool right = label != wave.labels.end() && label->second == marks[i].label &&
                         offset != offsetOf.end() && offset->second == marks[i].offset;
      if (!right && wrong++ < 5) ADD_FAILURE() << "mark " << i + 1 << " is not as it was";
    }
    EXPECT_EQ(wrong, 0u);
    // The new mark has an id of its own and no label.
    EXPECT_EQ(offsetOf.count(kMarks + 1), 1u);
    EXPECT_EQ(wave.labels.count(kMarks + 1), 0u);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetWorkWave().cue.points.size(), kMarks + 1);
    doc.DeleteContents();
    for (const char* name : {"many.wav", "many.lab", "many_saved.wav", "many_saved.lab"}) ::unlink(Path(name).c_str());
  }
}

TEST_F(SaveTest, SaveThenReopenGivesTheSameMarksAndLabels) {
  const std::string path = Path("take.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 32000, {{100, "a"}, {16000, "b"}});
  VadTest::WriteFile(path, original);
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  doc_.AddMark(500);
  DocTest::InsidePictures(doc_).m_labelBar.SelectByIndex(1);
  ASSERT_TRUE(doc_.SetSelectedMarkLabel("\x82\xa0 two"));  // CP932 and a space
  doc_.AddMark(32000);                                    // at the very end
  DocTest::InsidePictures(doc_).m_labelBar.SelectByIndex(0);
  DocTest::InsidePictures(doc_).m_labelBar.MoveSelectedMark(700);
  ASSERT_TRUE(doc_.CommitMarkMove());
  const std::vector<std::string> edited = MarksOf(doc_.GetWorkWave());
  ASSERT_EQ(edited, (std::vector<std::string>{"500:\x82\xa0 two", "700:a", "16000:b", "32000:"}));

  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_TRUE(log.texts.empty());
  EXPECT_FALSE(doc_.IsSaving());
  EXPECT_FALSE(doc_.IsModified());
  EXPECT_EQ(DocTest::Inside(doc_).m_history.GetCount(), 1u);
  EXPECT_EQ(doc_.GetPathName(), path);
  EXPECT_EQ(doc_.GetWaveFilePath(), path);
  EXPECT_EQ(MarksOf(doc_.GetWorkWave()), edited);
  EXPECT_TRUE(TempCopies().empty());

  const RawWave raw = ParseWave(VadTest::ReadFile(path));
  ASSERT_TRUE(raw.valid);
  EXPECT_EQ(MarksOf(raw), edited);
  EXPECT_EQ(raw.data, ParseWave(original).data);
  // The file records the last edit's date.
  EXPECT_TRUE(raw.hasVoza);
  EXPECT_EQ(raw.vozaDate, doc_.GetWorkWave().voza.date);
  EXPECT_EQ(raw.vozaDate.size(), 10u);

  DocTest::ScratchDoc again;
  ASSERT_TRUE(Open(again, path));
  EXPECT_EQ(MarksOf(again.GetWorkWave()), edited);
  EXPECT_FALSE(again.IsModified());
}

TEST_F(SaveTest, TenSavesOfA44kRecordingLeaveTheMarksWhereTheyAre) {
  const std::string path = Path("cd.wav");
  VadTest::WriteFile(path, DocTest::Recording(2, 44100, 16, 44100,
                                              {{100, "a"}, {22050, "b"}, {30001, ""}, {44100, "end"}}));
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  doc_.AddMark(1234);
  doc_.AddMark(15999);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  const std::vector<std::string> work = MarksOf(doc_.GetWorkWave());
  const std::vector<std::string> file = MarksOf(ParseWave(VadTest::ReadFile(path)));
  // Working frames 1234 and 15999 at the file's rate, to the nearest frame.
  EXPECT_NE(std::find(file.begin(), file.end(), "3401:"), file.end());
  EXPECT_NE(std::find(file.begin(), file.end(), "44097:"), file.end());
  EXPECT_EQ(file.back(), "44100:end");
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    doc_.SetModifiedFlag(true);
    ASSERT_TRUE(SaveAndSettle(doc_, path));
    EXPECT_EQ(MarksOf(doc_.GetWorkWave()), work);
    EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), file);
  }
  EXPECT_TRUE(log.texts.empty());
  EXPECT_TRUE(TempCopies().empty());
}

TEST_F(SaveTest, MarksGoToTheFileRateRoundedToTheNearestFrame) {
  struct Case {
    std::uint32_t fileRate;
    std::uint32_t fileFrames;
    std::vector<std::uint32_t> work;
    std::vector<std::uint32_t> file;
  };
  const Case cases[] = {
      {44100, 3000000, {16000, 1000000, 100, 0}, {44100, 2756250, 276, 0}},
      {8000, 8000, {2, 3, 5}, {1, 1, 2}},
      {16000, 100, {7, 99}, {7, 99}},
      {0, 100, {7}, {7}},                   // a rate that cannot scale: as they are
      {48000, 30, {10, 11}, {30, 30}},      // never beyond the file's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileRate);
    CVuruzeDoc doc;
    DocTest::Inside(doc).m_workWave.format.nSamplesPerSec = 16000;
    DocTest::Inside(doc).m_fileWave.format.nSamplesPerSec = c.fileRate;
    DocTest::Inside(doc).m_fileWave.format.nBlockAlign = 2;
    DocTest::Inside(doc).m_fileWave.format.wFormatTag = 1;
    DocTest::Inside(doc).m_fileWave.data.size = c.fileFrames * 2;
    DocTest::Inside(doc).m_fileWave.adtl.labels.emplace_back(77, "old");
    std::uint32_t id = 0;
    for (std::uint32_t offset : c.work) {
      RiffWave::CCuePoint p;
      p.id = ++id;
      p.dwSampleOffset = offset;
      DocTest::Inside(doc).m_workWave.cue.points.push_back(p);
    }
    DocTest::Inside(doc).m_workWave.adtl.labels.emplace_back(1, "x");
    DocTest::Inside(doc).TransferMarksToFile();
    std::vector<std::uint32_t> offsets;
    for (const auto& p : DocTest::Inside(doc).m_fileWave.cue.points) offsets.push_back(p.dwSampleOffset);
    EXPECT_EQ(offsets, c.file);
    EXPECT_TRUE(DocTest::Inside(doc).m_fileWave.cue.present);
    ASSERT_EQ(DocTest::Inside(doc).m_fileWave.adtl.labels.size(), 1u);
    EXPECT_EQ(DocTest::Inside(doc).m_fileWave.adtl.labels[0].text, "x");
    EXPECT_TRUE(DocTest::Inside(doc).m_fileWave.adtl.hasLabels);
  }
}

TEST_F(SaveTest, ASymlinkOrOtherNameOfTheOpenFileIsTheOpenFile) {
  const std::string path = Path("take.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  VadTest::WriteFile(path, original);
  VadTest::WriteFile(Path("other.wav"), original);
  fs::create_symlink(path, Path("link.wav"));
  fs::create_hard_link(path, Path("hard.wav"));
  ASSERT_TRUE(Open(doc_, path));
  EXPECT_TRUE(DocTest::Inside(doc_).IsDocumentFile(path));
  EXPECT_TRUE(DocTest::Inside(doc_).IsDocumentFile(Path("link.wav")));
  EXPECT_TRUE(DocTest::Inside(doc_).IsDocumentFile(Path("hard.wav")));
  EXPECT_TRUE(DocTest::Inside(doc_).IsDocumentFile(Path("./take.wav")));
  EXPECT_FALSE(DocTest::Inside(doc_).IsDocumentFile(Path("other.wav")));
  EXPECT_FALSE(DocTest::Inside(doc_).IsDocumentFile(Path("new.wav")));

  DocTest::MessageLog log;
  doc_.AddMark(900);
  ASSERT_TRUE(SaveAndSettle(doc_, Path("link.wav")));
  EXPECT_TRUE(log.texts.empty());
  // The link stays a link, the file it names has the samples and the marks.
  EXPECT_TRUE(fs::is_symlink(Path("link.wav")));
  const RawWave raw = ParseWave(VadTest::ReadFile(path));
  EXPECT_EQ(raw.data, ParseWave(original).data);
  EXPECT_EQ(MarksOf(raw), (std::vector<std::string>{"100:a", "900:"}));
  EXPECT_EQ(doc_.GetPathName(), path);
  EXPECT_TRUE(TempCopies().empty());
}

TEST_F(SaveTest, SaveAsWritesTheNewFileAndLeavesTheOldOne) {
  const std::string path = Path("take.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  VadTest::WriteFile(path, original);
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  doc_.AddMark(200);

  std::vector<Dialog::CSaveFileRequest> requests;
  std::string answer;
  Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
    requests.push_back(request);
    return answer;
  });
  EXPECT_FALSE(doc_.OnFileSaveAs());  // cancelled
  EXPECT_TRUE(doc_.IsModified());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].initialName, "take.wav");
  EXPECT_EQ(requests[0].defaultExtension, "wav");

  answer = Path("copy");  // the default extension is added
  ASSERT_TRUE(doc_.OnFileSaveAs());
  ASSERT_TRUE(Settle(doc_));
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(VadTest::ReadFile(path), original);
  EXPECT_EQ(doc_.GetPathName(), Path("copy.wav"));
  EXPECT_EQ(doc_.GetWaveFilePath(), Path("copy.wav"));
  EXPECT_FALSE(doc_.IsModified());
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(Path("copy.wav")))), (std::vector<std::string>{"100:a", "200:"}));
  EXPECT_TRUE(fs::exists(Path("copy.lab")));
  EXPECT_FALSE(fs::exists(Path("take.lab")));

  // A name with another extension still names a recording.
  answer = Path("notes.txt");
  ASSERT_TRUE(doc_.OnFileSaveAs());
  EXPECT_EQ(doc_.GetPathName(), Path("notes.txt.wav"));
  EXPECT_EQ(MarksOf(doc_.GetWorkWave()), (std::vector<std::string>{"100:a", "200:"}));
  EXPECT_FALSE(fs::exists(Path("notes.txt")));
  EXPECT_TRUE(log.texts.empty());
}

TEST_F(SaveTest, SaveModifiedYesSaves) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000));
  ASSERT_TRUE(Open(doc_, path));
  doc_.AddMark(300);
  DocTest::MessageLog log(Dialog::MessageBoxAnswer::Yes);
  EXPECT_TRUE(doc_.SaveModified());
  EXPECT_EQ(log.texts.size(), 1u);  // the question only
  EXPECT_FALSE(doc_.IsModified());
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), std::vector<std::string>{"300:"});
}

TEST_F(SaveTest, TheSideLabelFileFollowsTheSaveAndIsNotReadBack) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, {{0, "a"}, {8000, ""}, {16000, "two words"}}));
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  doc_.AddMark(4000);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_EQ(VadTest::ReadFile(Path("take.lab")),
            "0.000000\t1.002500\ta\r\n1.002500\t2.002500\ttwo words\r\n");
  // Read back, the label file would lose the unlabelled marks: neither the
  // reload nor a later open reads it.
  const std::vector<std::string> marks{"0:a", "4000:", "8000:", "16000:two words"};
  EXPECT_EQ(MarksOf(doc_.GetWorkWave()), marks);
  EXPECT_EQ(fs::last_write_time(Path("take.lab")), fs::last_write_time(path));
  DocTest::ScratchDoc again;
  ASSERT_TRUE(Open(again, path));
  EXPECT_EQ(MarksOf(again.GetWorkWave()), marks);
  EXPECT_FALSE(again.IsModified());

  // With every mark removed a stale label file of an earlier save must not
  // bring marks back.
  VadTest::WriteFile(Path("take.lab"), "0.5\t0.7\tstale\n");
  fs::last_write_time(Path("take.lab"), fs::last_write_time(path));
  DocTest::Inside(doc_).RemoveMarksInRange(0, 32001);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_TRUE(doc_.GetWorkWave().cue.points.empty());
  EXPECT_EQ(VadTest::ReadFile(Path("take.lab")), "");
  DocTest::ScratchDoc third;
  ASSERT_TRUE(Open(third, path));
  EXPECT_TRUE(third.GetWorkWave().cue.points.empty());
  EXPECT_FALSE(third.IsModified());
  EXPECT_TRUE(log.texts.empty());
}

TEST_F(SaveTest, ASideLabelFileNoSaveWroteIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, {{8000, "a"}}));
  ASSERT_TRUE(Open(doc_, path));
  // Made by hand, or by another program, after the recording was opened.
  const std::string own = "0.5\t1\tmine\n";
  VadTest::WriteFile(Path("take.lab"), own);
  VadTest::WriteFile(Path("copy.lab"), own);
  const std::string question =
      "\nこのラベルファイルは保存時に書き出されたものではありません。現在のマークとラベルで置き換えますか?\n"
      "「いいえ」ではラベルファイルをそのまま残します (Waveファイルは保存されています)。";
  DocTest::MessageLog log;
  log.answers = {Dialog::MessageBoxAnswer::No};
  doc_.AddMark(100);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_EQ(log.texts, std::vector<std::string>{Path("take.lab") + question});
  EXPECT_EQ(VadTest::ReadFile(Path("take.lab")), own);
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), (std::vector<std::string>{"100:", "8000:a"}));
  // Asked once: the next save keeps it without asking.
  doc_.AddMark(200);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(VadTest::ReadFile(Path("take.lab")), own);

  // Save As onto a name whose label file is someone else's: Yes replaces it,
  // and from then on it is the save's own.
  log.answers = {Dialog::MessageBoxAnswer::Yes};
  ASSERT_TRUE(SaveAndSettle(doc_, Path("copy.wav")));
  EXPECT_EQ(log.texts, (std::vector<std::string>{Path("take.lab") + question, Path("copy.lab") + question}));
  EXPECT_EQ(VadTest::ReadFile(Path("copy.lab")), "0.502500\t2.002500\ta\r\n");
  EXPECT_EQ(fs::last_write_time(Path("copy.lab")), fs::last_write_time(Path("copy.wav")));
  doc_.SetPathName(Path("copy.wav"), false);
  doc_.AddMark(300);
  ASSERT_TRUE(SaveAndSettle(doc_, Path("copy.wav")));
  EXPECT_EQ(log.texts.size(), 2u);
}

TEST_F(SaveTest, MarksThatMeetOnOneFrameOfTheFileKeepTheirLabels) {
  // At 8000 Hz two working frames make one frame of the file.
  const std::string path = Path("phone.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 8000, 16, 8000));
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  RiffWave::CRiffWaveModel& work = DocTest::Inside(doc_).m_workWave;
  // Working frames 2 and 3 meet at file frame 1; editing allows two marks
  // on one frame (100, 200).
  const std::vector<std::pair<std::uint32_t, const char*>> marks = {
      {2, "a"}, {3, "b"}, {100, "c"}, {100, nullptr}, {200, "d"}, {200, "e"}};
  std::uint32_t id = 0;
  for (const auto& [offset, label] : marks) {
    RiffWave::CCuePoint point;
    point.id = ++id;
    point.dwSampleOffset = offset;
    point.present = true;
    work.cue.points.push_back(point);
    if (!label) continue;
    RiffWave::CLabelRecord record(id, label);
    record.present = true;
    work.adtl.labels.push_back(record);
  }
  work.cue.present = work.adtl.present = work.adtl.hasLabels = true;
  doc_.SetModifiedFlag(true);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_TRUE(log.texts.empty());
  const RawWave raw = ParseWave(VadTest::ReadFile(path));
  EXPECT_EQ(MarksOf(raw), (std::vector<std::string>{"1:a", "2:b", "50:c", "100:d", "101:e"}));
  // No label without its mark.
  EXPECT_EQ(raw.labels.size(), 5u);
  for (const auto& [labelId, text] : raw.labels)
    EXPECT_TRUE(std::any_of(raw.cues.begin(), raw.cues.end(), [id = labelId](auto cue) { return cue.first == id; }))
        << text;
}

TEST_F(SaveTest, ASideLabelFileGetsSpacesForATabOrLineBreakAndTheSaveSaysSoOnce) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, {{0, "a\tb"}, {8000, "c\nd"}, {16000, "e"}}));
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  doc_.AddMark(4000);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_EQ(VadTest::ReadFile(Path("take.lab")),
            "0.000000\t0.502500\ta b\r\n0.502500\t1.002500\tc d\r\n1.002500\t2.002500\te\r\n");
  EXPECT_EQ(log.texts, std::vector<std::string>{DescribeReplacedLabelBreaks(2)});
  // The recording keeps its labels as they were.
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))),
            (std::vector<std::string>{"0:a\tb", "4000:", "8000:c\nd", "16000:e"}));
}

// A new side label file tells what the recording holds: through it no one
// reads what the recording keeps from them. One there already is replaced
// only by its exact twin, as every replaced file is.
TEST_F(SaveTest, TheSideLabelFileIsNoMoreReadableThanItsRecording) {
  struct Case {
    const char* name;
    mode_t recording;
    std::optional<mode_t> earlier;  // the side label file of an earlier save
    mode_t expected;
  };
  const Case cases[] = {
      {"private recording", 0600, std::nullopt, 0600},
      // One there already is replaced by its twin: it keeps its own access.
      {"private recording, open label file", 0600, 0644, 0644},
      {"open recording", 0644, std::nullopt, 0644 & ~Platform::CurrentUmask()},
      {"open recording, narrower label file", 0644, 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "take" + std::to_string(&c - cases);
    const std::string path = Path(name + ".wav");
    const std::string label = Path(name + ".lab");
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, {{0, "a"}}));
    ASSERT_EQ(::chmod(path.c_str(), c.recording), 0);
    if (c.earlier) {
      VadTest::WriteFile(label, "0.5\t0.7\tearlier\n");
      ASSERT_EQ(::chmod(label.c_str(), *c.earlier), 0);
      fs::last_write_time(label, fs::last_write_time(path));
    }
    DocTest::ScratchDoc doc;
    doc.SetHost(&host_);
    ASSERT_TRUE(Open(doc, path));
    DocTest::MessageLog log;
    doc.AddMark(16000);
    ASSERT_TRUE(SaveAndSettle(doc, path));
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(VadTest::ReadFile(label), "0.000000\t2.002500\ta\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    ASSERT_EQ(info.st_mode & 07777, c.recording) << std::oct << (info.st_mode & 07777);
    ASSERT_EQ(::stat(label.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << (info.st_mode & 07777);
  }
}

TEST_F(SaveTest, TheWindowStaysResponsiveAndEditsDuringTheSaveAreDropped) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  doc_.AddMark(200);
  bool ran = false;
  bool savingSeen = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    savingSeen = doc_.IsSaving();
    doc_.AddMark(300);
    EXPECT_FALSE(doc_.CanUndo());
    EXPECT_FALSE(doc_.OnSaveDocument(path));
    EXPECT_FALSE(doc_.OnOpenDocument(path));
  });
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(savingSeen);
  EXPECT_FALSE(doc_.IsSaving());
  EXPECT_EQ(log.texts, (std::vector<std::string>{kEditDuringSave, "保存中に新たな保存をすることはできません。",
                                                 "保存中にファイルを開くことはできません。"}));
  EXPECT_EQ(MarksOf(doc_.GetWorkWave()), (std::vector<std::string>{"100:a", "200:"}));
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), (std::vector<std::string>{"100:a", "200:"}));
  EXPECT_FALSE(doc_.IsModified());
}

TEST_F(SaveTest, FreeSpaceMustExceedTheFileAndTheMargin) {
  const std::string path = Path("take.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 16000);
  VadTest::WriteFile(path, original);
  ASSERT_TRUE(Open(doc_, path));
  const std::string target = Path("out.wav");
  struct Case {
    const char* name;
    std::optional<std::int64_t> extra;  // free bytes beyond need + margin; none: the query fails
    std::vector<Dialog::MessageBoxAnswer> answers;
    bool saved;
  };
  const Case cases[] = {
      {"exactly need + margin", 0, {}, false},
      {"one byte more", 1, {}, true},
      {"query fails, No", std::nullopt, {Dialog::MessageBoxAnswer::No}, false},
      {"query fails, Yes", std::nullopt, {Dialog::MessageBoxAnswer::Yes}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    fs::remove(Path("out.lab"));
    doc_.AddMark(static_cast<std::int64_t>(doc_.GetWorkWave().cue.points.size()) * 10 + 10);
    std::string asked;
    std::uint64_t need = 0;
    doc_.SetFreeSpaceQuery([&](const std::string& folder) -> std::optional<std::uint64_t> {
      asked = folder;
      need = DocTest::Inside(doc_).m_fileWave.GetFullSaveSize();
      if (!c.extra) return std::nullopt;
      return need + CVuruzeDoc::kFreeSpaceMargin + *c.extra;
    });
    DocTest::MessageLog log;
    log.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(SaveAndSettle(doc_, target), c.saved);
    EXPECT_EQ(asked, folder_.Path().string() + "/");
    EXPECT_EQ(fs::exists(target), c.saved);
    EXPECT_EQ(doc_.IsModified(), !c.saved);
    ASSERT_EQ(log.texts.size(), c.saved && c.extra ? 0u : 1u);
    if (!c.extra) {
      EXPECT_EQ(log.texts[0], "保存先ディレクトリの空き容量確認に失敗しました。\n保存を強行しますか?");
      EXPECT_EQ(log.buttonKinds[0], Dialog::MessageBoxButtons::YesNo);
    } else if (!c.saved) {
      EXPECT_EQ(log.texts[0], "保存先ディスク " + folder_.Path().string() +
                                  " の空き容量が足りないため保存することができません。保存には、約 " +
                                  CVuruzeDoc::DescribeByteCount(need + CVuruzeDoc::kFreeSpaceMargin) +
                                  "の空き容量が必要です。");
    }
    if (c.saved) {
      // Back on the first file for the next case.
      ASSERT_TRUE(Open(doc_, path));
    }
  }
  EXPECT_EQ(VadTest::ReadFile(path), original);
}

// A need is told in the unit that shows it, never rounded down to nothing.
TEST(FreeSpaceText, TellsAByteCountInTheUnitThatShowsIt) {
  const std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 バイト"},          {1, "1 バイト"},           {1023, "1023 バイト"},
      {kib, "1.0 KB"},          {kib + 1, "1.1 KB"},        {kib * 3 / 2, "1.5 KB"},
      {mib - 1, "1.0 MB"},      {mib, "1.0 MB"},            {mib + mib / 20, "1.1 MB"},
      {5 * gib, "5.0 GB"},      {5 * gib + 1, "5.1 GB"},    {4096 * gib, "4.0 TB"},
      {std::uint64_t{1} << 62, "4194304.0 TB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CVuruzeDoc::DescribeByteCount(c.bytes), c.text) << c.bytes;
  }
}

// A small edit saved in place needs some kilobytes: a full disk says how
// many, not "0.0 MB".
TEST_F(SaveTest, AFullDiskTellsASmallNeedAsItIs) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 1600, {{10, "a"}}));
  ASSERT_TRUE(Open(doc_, path));
  doc_.AddMark(100);
  doc_.SetFreeSpaceQuery([](const std::string&) { return std::optional<std::uint64_t>(0); });
  DocTest::MessageLog log;
  EXPECT_FALSE(SaveAndSettle(doc_, path));
  ASSERT_EQ(log.texts.size(), 1u);
  const std::string& text = log.texts[0];
  EXPECT_NE(text.find("の空き容量が足りないため保存することができません。保存には、約 "), std::string::npos) << text;
  EXPECT_NE(text.find(" KBの空き容量が必要です。"), std::string::npos) << text;
  EXPECT_EQ(text.find(" 0.0 "), std::string::npos) << text;
  EXPECT_TRUE(doc_.IsModified());
}

// Ctrl+S on the open recording writes it in place, beside it its journal
// holds the old and the new bytes of everything but the samples: room for
// the file's growth alone is not enough.
TEST_F(SaveTest, AnInPlaceSaveNeedsRoomForItsJournalToo) {
  const std::string path = Path("take.wav");
  std::vector<DocTest::Mark> marks;
  for (std::uint32_t i = 1; i <= 2000; ++i) marks.push_back({i * 7, "label " + std::to_string(i)});
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, marks));
  const auto chunks = static_cast<std::int64_t>(fs::file_size(path)) - 16000 * 2;
  ASSERT_GT(chunks, 30000);  // well above the margin
  ASSERT_TRUE(Open(doc_, path));
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "room for the journal" : "room for the growth only");
    doc_.AddMark(16000 - (room ? 1 : 2));
    doc_.SetFreeSpaceQuery([&](const std::string&) -> std::optional<std::uint64_t> {
      const std::int64_t growth = static_cast<std::int64_t>(DocTest::Inside(doc_).m_fileWave.GetOverwriteSaveSize()) -
                                  static_cast<std::int64_t>(fs::file_size(path));
      // The old and the new bytes of everything but the samples, and its head.
      const std::int64_t journal = room ? chunks + (chunks + growth) + 4096 : 0;
      return static_cast<std::uint64_t>(growth + journal + CVuruzeDoc::kFreeSpaceMargin + 1);
    });
    DocTest::MessageLog log;
    EXPECT_EQ(SaveAndSettle(doc_, path), room);
    ASSERT_EQ(log.texts.size(), room ? 0u : 1u);
    if (!room) {
      EXPECT_NE(log.texts[0].find("空き容量が足りない"), std::string::npos) << log.texts[0];
    }
    EXPECT_EQ(doc_.IsModified(), !room);
  }
}

// Runs `body` in a child process and answers what it printed, or why the
// child failed.
std::string RunInChild(const std::function<std::string()>& body) {
  int status = -1;
  const std::string text = VadTest::RunInChild(body, status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed " + std::to_string(status) + ": " + text;
  return text;
}

using VadTest::EnterPrivateMounts;

// A save that fails keeps the old file, the edits and the modified flag, and
// says so, naming the file.
void ExpectFailedSave(CVuruzeDoc& doc, const std::string& path, const std::string& original,
                      const std::vector<std::string>& edited, const std::vector<std::string>& texts,
                      const std::string& reason) {
  EXPECT_EQ(VadTest::ReadFile(path), original);
  EXPECT_EQ(MarksOf(doc.GetWorkWave()), edited);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_FALSE(doc.IsSaving());
  EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), 2u);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind(path + "\nファイルを保存できませんでした。元のファイルは変更されていません。\n", 0), 0u)
      << texts[0];
  EXPECT_NE(texts[0].find(reason), std::string::npos) << texts[0];
}

// Cards and shares a lab records to (exFAT, FAT, NTFS through FUSE, some
// network shares) have no owners, hard links, ACLs, extended attributes or
// the newer rename flags: a real exFAT volume where the machine can mount
// one, and always a filter that answers the process as such a volume
// would. The owner's Ctrl+S, a save that must write the whole file, Save As
// over another recording and Save As to a new name each save, write the
// side label file, tell nothing, and leave nothing beside them.
TEST_F(SaveTest, EverySaveWorksOnAVolumeWithoutOwnersLinksOrRenameFlags) {
  enum class Save { kInPlace, kWholeFile, kOverAnother, kNewName };
  const struct {
    const char* name;
    Save save;
  } saves[] = {
      {"Ctrl+S", Save::kInPlace},
      {"a save that writes the whole file", Save::kWholeFile},
      {"Save As over another recording", Save::kOverAnother},
      {"Save As to a new name", Save::kNewName},
  };
  for (const bool exfat : {false, true}) {
    for (const auto& c : saves) {
      SCOPED_TRACE(std::string(exfat ? "exFAT: " : "filter: ") + c.name);
      int status = -1;
      const std::string report = VadTest::RunInChild(
          [&]() -> std::string {
            std::optional<VadTest::ExfatVolume> volume;
            fs::path folder = folder_ / ("card" + std::to_string(&c - saves));
            if (exfat) {
              if (!VadTest::EnterPrivateMounts()) return "skip: no private mounts here";
              volume.emplace(folder_.Path());
              if (!volume->SkipReason().empty()) return "skip: " + volume->SkipReason();
              folder = volume->Path();
            } else {
              fs::create_directory(folder);
            }
            const std::string recording = (folder / "R.wav").string();
            std::string bytes = DocTest::Recording(1, 16000, 16, 32000, {{100, "a"}});
            // Bytes beyond the RIFF chunk keep a save from writing in place.
            if (c.save == Save::kWholeFile) bytes += "trailing bytes";
            VadTest::WriteFile(recording, bytes);
            const std::string other = (folder / "O.wav").string();
            if (c.save == Save::kOverAnother) VadTest::WriteFile(other, DocTest::Recording(1, 16000, 16, 8000, {}));
            if (!exfat && !VadTest::ActAsVolumeWithoutOwners()) return "skip: no system call filter here";
            const std::string target = c.save == Save::kOverAnother ? other
                                       : c.save == Save::kNewName   ? (folder / "N.wav").string()
                                                                    : recording;
            DocTest::ScratchDoc doc;
            DocTest::MessageLog log;
            if (!Open(doc, recording)) return "not opened";
            log.texts.clear();
            doc.AddMark(16000);
            if (!SaveAndSettle(doc, target)) return "not saved: " + (log.texts.empty() ? "" : log.texts[0]);
            std::string report;
            if (!log.texts.empty()) report += "told: " + log.texts[0] + "\n";
            const std::vector<std::string> marks = MarksOf(RiffWave::ReadRiffWave(target));
            if (marks != std::vector<std::string>{"100:a", "16000:"}) report += "marks not saved\n";
            const std::string label = WideUse::CSplitPath(target).GetPathWithoutExtension() + ".lab";
            // The mark at 100 labelled "a" runs to the end of the two seconds.
            if (!fs::exists(label) || VadTest::ReadFile(label) != "0.002500\t2.002500\ta\r\n")
              report += "no side label file\n";
            const std::vector<std::string> hidden = WaveTest::HiddenFiles(folder);
            if (!hidden.empty()) report += "left beside: " + hidden[0] + "\n";
            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
            std::set<std::string> expected{"R.wav", "R.lab"};
            if (c.save == Save::kOverAnother) expected = {"R.wav", "O.wav", "O.lab"};
            if (c.save == Save::kNewName) expected = {"R.wav", "N.wav", "N.lab"};
            if (names != expected) {
              report += "the folder holds";
              for (const std::string& name : names) report += " " + name;
              report += "\n";
            }
            return report;
          },
          status);
      if (report.rfind("skip: ", 0) == 0) {
        std::cout << "[ SKIPPED  ] " << report.substr(6) << "\n";
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(report, "");
    }
  }
}

// A recording the desktop tagged (a file manager's tags and comments, in
// user.* extended attributes) keeps them when Save As replaces it.
TEST_F(SaveTest, ASaveAsOverATaggedRecordingKeepsItsTags) {
  const std::string recording = Path("R.wav");
  const std::string other = Path("O.wav");
  VadTest::WriteFile(recording, DocTest::Recording(1, 16000, 16, 32000, {{100, "a"}}));
  VadTest::WriteFile(other, DocTest::Recording(1, 16000, 16, 8000, {}));
  const std::string tags = "interview,take 2";
  if (::setxattr(other.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
  }
  ASSERT_EQ(::setxattr(other.c_str(), "user.xdg.comment", "", 0, 0), 0);
  DocTest::ScratchDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(Open(doc, recording));
  doc.AddMark(16000);
  ASSERT_TRUE(SaveAndSettle(doc, other));
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(other)), (std::vector<std::string>{"100:a", "16000:"}));
  std::string value(64, '\0');
  const ssize_t got = ::getxattr(other.c_str(), "user.xdg.tags", value.data(), value.size());
  ASSERT_GE(got, 0);
  EXPECT_EQ(value.substr(0, static_cast<std::size_t>(got)), tags);
  EXPECT_EQ(::getxattr(other.c_str(), "user.xdg.comment", value.data(), value.size()), 0);
}

TEST_F(SaveTest, ASaveIntoAReadOnlyFolderKeepsEverything) {
  const fs::path locked = folder_.Path() / "locked";
  fs::create_directory(locked);
  const std::string path = (locked / "take.wav").string();
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  VadTest::WriteFile(path, original);
  const std::string report = RunInChild([&]() -> std::string {
    // A privileged process writes through permissions: a read-only mount
    // holds it back.
    if (::geteuid() == 0) {
      if (!EnterPrivateMounts() || ::mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return "skip";
    } else if (::chmod(locked.c_str(), 0555) != 0) {
      return "skip";
    }
    std::string report = CheckEditedDocument(path, [&](DocTest::ScratchDoc& doc, std::ostringstream& result) {
      DocTest::MessageLog log;
      result << SaveAndSettle(doc, path);
      const int error = ::geteuid() == 0 ? EROFS : EACCES;
      ExpectFailedSave(doc, path, original, {"100:a", "200:"}, log.texts, std::generic_category().message(error));
      EXPECT_FALSE(fs::exists(locked / "take.lab"));
      EXPECT_EQ(TempCopies(), std::vector<std::string>{});
      if (::geteuid() != 0) ::chmod(locked.c_str(), 0755);
    });
    return report;
  });
  if (report == "skip") GTEST_SKIP() << "no read-only folder can be made here";
  EXPECT_EQ(report, "0");
  EXPECT_EQ(VadTest::ReadFile(path), original);
}

// Save As over a colleague's recording by a user who may write it: only its
// owner (or root) could replace it by a file just like it, so nothing is
// saved. The file is as it was, owner and mode too, the edits stay, and the
// user is told whose the file is and that Save As under another name is
// the way on.
TEST_F(SaveTest, ASaveOverAnotherUsersFileIsRefusedAndSaysWhoseItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as one user over another's file";
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const std::string theirs = Path("theirs.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 1600);
  VadTest::WriteFile(theirs, original);
  ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 04666), 0);
  const std::string report = RunInChild([&]() -> std::string {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "not the saver";
    ::setenv("TMPDIR", folder_.Path().c_str(), 1);
    return CheckEditedDocument(path, [&](DocTest::ScratchDoc& doc, std::ostringstream& result) {
      DocTest::MessageLog log;
      result << SaveAndSettle(doc, theirs);
      ExpectFailedSave(doc, theirs, original, {"100:a", "200:"}, log.texts, "「名前を付けて保存」");
      ASSERT_EQ(log.texts.size(), 1u);
      EXPECT_NE(log.texts[0].find("このファイルの所有者は uid 4242、グループは gid 4242 です。"), std::string::npos)
          << log.texts[0];
      EXPECT_TRUE(doc.GetFailureAtSave().accessNotKept);
      EXPECT_EQ(doc.GetFailureAtSave().twin.fault, WideUse::TwinFault::kNotOwner);
    });
  });
  EXPECT_EQ(report, "0");
  struct stat info {};
  ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4242u);
  EXPECT_EQ(info.st_mode & 07777, 04666u) << std::oct << (info.st_mode & 07777);
}

// Save As over a colleague's recording shared by an ACL, where the new file
// can take no ACL: the colleague would lose their rights, so nothing is
// saved. The file is as it was, the edits stay, and Save As under another
// name is named as the way on.
TEST_F(SaveTest, ASaveOverAnotherUsersFileWhoseRightsCannotBeKeptIsRefusedAndKeepsTheEdits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as one user over another's file";
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const std::string theirs = Path("theirs.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 1600);
  VadTest::WriteFile(theirs, original);
  ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
  if (!VadTest::SetAclText(theirs, "u::rw,u:65534:rw,g::r,m::rw,o::-"))
    GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
  const std::string report = RunInChild([&]() -> std::string {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "not the saver";
    ::setenv("TMPDIR", folder_.Path().c_str(), 1);
    if (!VadTest::FailSyscalls({SYS_fsetxattr}, ENOTSUP)) return "no filter";
    return CheckEditedDocument(path, [&](DocTest::ScratchDoc& doc, std::ostringstream& result) {
      DocTest::MessageLog log;
      result << SaveAndSettle(doc, theirs);
      ExpectFailedSave(doc, theirs, original, {"100:a", "200:"}, log.texts, "「名前を付けて保存」");
      EXPECT_TRUE(doc.GetFailureAtSave().accessNotKept);
      // No part of the new file is left beside it.
      for (const auto& entry : fs::directory_iterator(folder_.Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    });
  });
  if (report == "no filter") GTEST_SKIP() << "no system call filter here";
  EXPECT_EQ(report, "0");
  EXPECT_EQ(VadTest::ReadFile(theirs), original);
  EXPECT_EQ(VadTest::AclTextOf(theirs), "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---");
}

// Save As over the user's own file shared by an ACL, on a filesystem that
// takes no ACL for the new file: no file just like it can take its place,
// so nothing is saved, and the user is told why; the file keeps its bytes
// and its ACL.
TEST_F(SaveTest, ASaveThatCannotKeepTheFilesAclIsRefusedAndLeavesTheFileAsItWas) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
  const std::string theirs = Path("theirs.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 1600);
  VadTest::WriteFile(theirs, original);
  if (!VadTest::SetAclText(theirs, "u::rw,u:4343:rw,g::rw,m::rw,o::r")) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
  const std::string report = RunInChild([&]() -> std::string {
    if (!VadTest::FailSyscalls({SYS_fsetxattr}, ENOTSUP)) return "no filter";
    return CheckEditedDocument(path, [&](DocTest::ScratchDoc& doc, std::ostringstream& result) {
      DocTest::MessageLog log;
      result << SaveAndSettle(doc, theirs);
      ExpectFailedSave(doc, theirs, original, {"100:a", "200:"}, log.texts, "アクセス制御リスト (ACL) を付けられない");
      EXPECT_EQ(doc.GetFailureAtSave().twin.fault, WideUse::TwinFault::kAclNotSet);
    });
  });
  if (report == "no filter") GTEST_SKIP() << "no system call filter here";
  EXPECT_EQ(report, "0");
  EXPECT_EQ(VadTest::AclTextOf(theirs), "u::rw-,u:4343:rw-,g::rw-,m::rw-,o::r--");
}

// In a shared folder whose new files take its own group (setgid), the side
// label file takes the recording's group, so that the folder's group reads
// no labels of a recording it may not read; a user outside the recording's
// group cannot give the file that group, and its ACL names the recording's
// group then, the folder's group reading it only where everyone may read the
// recording (without ACLs it keeps no group's or others' bits). As the
// kernel tells it, the recording's group, the folder's and a stranger may
// read the labels just where they may read the recording, and write neither.
// Labels exported to any other file keep the folder's group.
TEST_F(SaveTest, TheSideLabelFileTakesTheRecordingsGroupOrNamesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "groups of other users are given as root";
  constexpr unsigned kUser = 65534;
  constexpr gid_t kFolderGroup = 4242;
  constexpr gid_t kOtherGroup = 4343;
  struct Case {
    const char* name;
    bool asUser;  // saved by kUser, a member of its own group only; else by root
    gid_t recordingGroup;
    mode_t recordingMode;
    gid_t group;  // the side label file's
    mode_t mode;
  };
  const Case cases[] = {
      {"root, a recording of another group", false, kOtherGroup, 0640, kOtherGroup, 0640},
      {"a user, a recording of the user's group", true, kUser, 0640, kUser, 0640},
      {"a user, a recording of a group the user may write", true, kUser, 0660, kUser, 0640},
      // The mode shows the ACL's mask.
      {"a user outside the recording's group", true, kOtherGroup, 0640, kFolderGroup, 0640},
      {"a user outside the group of a recording anyone may read", true, kOtherGroup, 0644, kFolderGroup, 0644},
  };
  const std::string probe = Path("probe");
  VadTest::WriteFile(probe, "");
  const bool acls = VadTest::SetAclText(probe, "u::rw,g::-,g:4343:r,m::r,o::-");
  // Whom the kernel lets read ('r') and write ('w') each file: one of the
  // recording's group, one of the folder's, and a stranger.
  const auto rights = [&](const std::vector<std::string>& files) {
    std::string all;
    for (const gid_t group : {kOtherGroup, kFolderGroup, gid_t{4999}}) {
      all += RunInChild([&]() -> std::string {
        const gid_t groups[] = {group};
        if (::setgroups(1, groups) != 0 || ::setgid(group) != 0 || ::setuid(4999) != 0) return "not the user";
        std::string may;
        for (const std::string& file : files) {
          may += ::access(file.c_str(), R_OK) == 0 ? 'r' : '-';
          may += ::access(file.c_str(), W_OK) == 0 ? 'w' : '-';
        }
        return may + " ";
      });
    }
    return all;
  };
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path shared = folder_.Path() / ("shared" + std::to_string(&c - cases));
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, kFolderGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02777), 0);
    const std::string path = (shared / "take.wav").string();
    const std::string label = (shared / "take.lab").string();
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
    ASSERT_EQ(::chown(path.c_str(), c.asUser ? kUser : 0, c.recordingGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.recordingMode), 0);
    const std::string report = RunInChild([&]() -> std::string {
      if (c.asUser && (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0))
        return "not the user";
      ::umask(022);
      ::setenv("TMPDIR", shared.c_str(), 1);
      return CheckEditedDocument(path, [&](DocTest::ScratchDoc& doc, std::ostringstream& result) {
        DocTest::MessageLog log;
        result << SaveAndSettle(doc, path);
        EXPECT_TRUE(log.texts.empty());
        EXPECT_EQ(VadTest::ReadFile(label), "0.002500\t1.002500\ta\r\n");
      });
    });
    EXPECT_EQ(report, "1");
    struct stat info {};
    ASSERT_EQ(::stat(label.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, c.group);
    const mode_t mode = c.group == c.recordingGroup || acls ? c.mode : 0600;
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << (info.st_mode & 07777);
    if (!acls && c.group != c.recordingGroup) continue;
    // Each may read the labels just where they may read the recording.
    std::string expected = rights({path});
    std::replace(expected.begin(), expected.end(), 'w', '-');
    EXPECT_EQ(rights({label}), expected);
  }

  const std::string exported = Path("shared0/elsewhere.lab");
  DocTest::ScratchDoc doc;
  doc.SetHost(&host_);
  ASSERT_TRUE(Open(doc, Path("shared0/take.wav")));
  Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest&) { return exported; });
  DocTest::MessageLog log;
  EXPECT_TRUE(doc.OnCmdMsg(CommandId::ID_LABEL_EXPORT, 0, nullptr));
  EXPECT_TRUE(log.texts.empty());
  struct stat info {};
  ASSERT_EQ(::stat(exported.c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, kFolderGroup);
  EXPECT_EQ(info.st_mode & 07777, 0644u) << std::oct << (info.st_mode & 07777);
}

// Only a side label file whoever may write the recording could have written
// speaks for it: read at open, replaced at save. Any other (another user's,
// one another group may write, a link another user made, a link to another
// user's file) is left as it is, links and all, while the recording is saved;
// the user is told once, at open, with the file's path and owner.
TEST_F(SaveTest, OnlyASideLabelFileThatSpeaksForTheRecordingIsReadOrWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  constexpr unsigned kOther = 65534;
  enum class Plant { kMine, kOthers, kGroupWritable, kOthersLinkToMyPrivateFile, kMyLinkToOthersFile };
  struct Case {
    const char* name;
    Plant plant;
    bool speaks;
    unsigned owner;   // of the file told
    bool toldTarget;  // the file told is the one the link points to
  };
  const Case cases[] = {
      {"mine", Plant::kMine, true, 0, false},
      {"another user's", Plant::kOthers, false, kOther, false},
      {"group-writable by another group", Plant::kGroupWritable, false, 0, false},
      {"another user's link to my private file", Plant::kOthersLinkToMyPrivateFile, false, kOther, false},
      {"my link to another user's file", Plant::kMyLinkToOthersFile, false, kOther, true},
  };
  const std::string planted = "0.5\t1.0\tplanted\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(&c - cases);
    const fs::path shared = folder_.Path() / ("shared" + n);
    const fs::path mine = folder_.Path() / ("private" + n);
    fs::create_directory(shared);
    fs::create_directory(mine);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    const std::string path = (shared / "take.wav").string();
    const std::string side = (shared / "take.lab").string();
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, {{100, "own"}}));
    // What a link points to, else the file at the side label file's name.
    std::string target;
    if (c.plant == Plant::kOthersLinkToMyPrivateFile) target = (mine / "notes.lab").string();
    if (c.plant == Plant::kMyLinkToOthersFile) target = (shared / "theirs.lab").string();
    const std::string file = target.empty() ? side : target;
    VadTest::WriteFile(file, planted);
    if (!target.empty()) {
      ASSERT_EQ(::symlink(target.c_str(), side.c_str()), 0);
    }
    switch (c.plant) {
      case Plant::kMine: break;
      case Plant::kOthers:
      case Plant::kMyLinkToOthersFile: ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0); break;
      case Plant::kGroupWritable:
        ASSERT_EQ(::chown(file.c_str(), 0, 4242), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        break;
      case Plant::kOthersLinkToMyPrivateFile:
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ASSERT_EQ(::lchown(side.c_str(), kOther, kOther), 0);
        break;
    }
    // Newer than the recording: it would be read over the recording's marks.
    fs::last_write_time(file, fs::last_write_time(path) + std::chrono::seconds(10));
    struct stat planting {};
    ASSERT_EQ(::lstat(side.c_str(), &planting), 0);

    DocTest::ScratchDoc doc;
    doc.SetHost(&host_);
    // Yes to any question: whether to replace a file no save wrote is asked
    // only of one that speaks.
    DocTest::MessageLog log(Dialog::MessageBoxAnswer::Yes);
    ASSERT_TRUE(Open(doc, path));
    EXPECT_EQ(MarksOf(doc.GetWorkWave()), std::vector<std::string>{c.speaks ? "8000:planted" : "100:own"});
    EXPECT_EQ(doc.IsModified(), c.speaks);
    doc.AddMark(24000);
    ASSERT_TRUE(SaveAndSettle(doc, path));
    EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))),
              (std::vector<std::string>{c.speaks ? "8000:planted" : "100:own", "24000:"}));
    doc.AddMark(28000);
    ASSERT_TRUE(SaveAndSettle(doc, path));

    if (c.speaks) {
      EXPECT_EQ(VadTest::ReadFile(side), "0.502500\t2.002500\tplanted\r\n");
      ASSERT_EQ(log.texts.size(), 2u);
      EXPECT_EQ(log.texts[0], side + "\n録音と同じ名前のこのラベルファイルから、マークとラベルを読み込みました。");
      EXPECT_EQ(log.texts[1].rfind(side + "\nこのラベルファイルは保存時に書き出されたものではありません。", 0), 0u)
          << log.texts[1];
      continue;
    }
    EXPECT_EQ(VadTest::ReadFile(file), planted);
    struct stat now {};
    ASSERT_EQ(::lstat(side.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, planting.st_ino);
    EXPECT_EQ(now.st_uid, planting.st_uid);
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_EQ(text.rfind(side + "\nこのラベルファイルは、この録音に書き込めないユーザーも書き込める (または、"
                                "そのユーザーのものである) ため、読み込みませんでした。",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\n所有者: "), std::string::npos) << text;
    EXPECT_NE(text.find("(uid " + std::to_string(c.owner) + ")"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nリンク先: " + target) != std::string::npos, c.toldTarget) << text;
  }
}

// A recording shared with Bob by an ACL shows its group's bits as rw (the
// mask), though its group, Carol's, only reads it: Carol's newer side label
// file is not read into it, nor replaced by its save, and its owner is told
// by name from the user database (made up here). Bob's is read, and the
// save replaces it by its exact twin, Bob's as before.
TEST_F(SaveTest, ASideLabelFileOfOneWhoOnlyReadsARecordingSharedByAclIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  const VadTest::CMadeUpUsers users = {
      "alice:x:4101:4101:Alice:/nonexistent:/bin/false\n"
      "bob:x:4102:4102:Bob:/nonexistent:/bin/false\n"
      "carol:x:4103:4103:Carol:/nonexistent:/bin/false\n"
      "root:x:0:0:root:/root:/bin/sh\n",
      "alice:x:4101:\nbob:x:4102:\ncarol:x:4103:\nshared:x:4200:alice,carol\nroot:x:0:\n"};
  const VadTest::CInnerRun run = VadTest::RunWithMadeUpUsers(
      "SaveWithMadeUpUsersTest.DISABLED_ASideLabelFileOfOneWhoOnlyReadsARecordingSharedByAclIsNotRead", users,
      folder_.Path());
  EXPECT_TRUE(run.Passed()) << run.output;
}

// Run by the test above only.
class SaveWithMadeUpUsersTest : public SaveTest {};

TEST_F(SaveWithMadeUpUsersTest, DISABLED_ASideLabelFileOfOneWhoOnlyReadsARecordingSharedByAclIsNotRead) {
  ASSERT_TRUE(VadTest::MadeUpUsersInEffect()) << "runs only under libnss_wrapper, from its outer test";
  constexpr unsigned kAlice = 4101, kBob = 4102, kCarol = 4103, kShared = 4200;
  const struct {
    const char* name;
    const char* recordingAcl;
    unsigned labelOwner;
    bool read;
    const char* written;  // the side label file's ACL after the save, when it is replaced
  } cases[] = {
      {"Carol's", "u::rw,u:4102:rw,g::r,m::rw,o::-", kCarol, false, nullptr},
      // Root replaces it by its exact twin: Bob's still, with the access it had.
      {"Bob's", "u::rw,u:4102:rw,g::-,m::rw,o::-", kBob, true, "u::rw-,g::r--,o::r--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path shared = folder_.Path() / ("shared" + std::to_string(&c - cases));
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string path = (shared / "take.wav").string();
    const std::string side = (shared / "take.lab").string();
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, {{100, "own"}}));
    ASSERT_EQ(::chown(path.c_str(), kAlice, kShared), 0);
    if (!VadTest::SetAclText(path, c.recordingAcl)) GTEST_SKIP() << "the temporary folder's filesystem takes no ACLs";
    const std::string planted = "0.5\t1.0\tplanted\n";
    VadTest::WriteFile(side, planted);
    ASSERT_EQ(::chown(side.c_str(), c.labelOwner, c.labelOwner), 0);
    ASSERT_EQ(::chmod(side.c_str(), 0644), 0);
    fs::last_write_time(side, fs::last_write_time(path) + std::chrono::seconds(10));

    DocTest::ScratchDoc doc;
    doc.SetHost(&host_);
    DocTest::MessageLog log(Dialog::MessageBoxAnswer::Yes);
    ASSERT_TRUE(Open(doc, path));
    EXPECT_EQ(MarksOf(doc.GetWorkWave()), std::vector<std::string>{c.read ? "8000:planted" : "100:own"});
    ASSERT_EQ(log.texts.size(), 1u);
    if (c.read) {
      EXPECT_EQ(log.texts[0], side + "\n録音と同じ名前のこのラベルファイルから、マークとラベルを読み込みました。");
    } else {
      EXPECT_EQ(log.texts[0].rfind(side + "\nこのラベルファイルは、この録音に書き込めないユーザーも書き込める (または、"
                                          "そのユーザーのものである) ため、読み込みませんでした。",
                                   0),
                0u)
          << log.texts[0];
      EXPECT_NE(log.texts[0].find("\n所有者: carol (uid 4103)"), std::string::npos) << log.texts[0];
    }
    doc.AddMark(24000);
    ASSERT_TRUE(SaveAndSettle(doc, path));
    if (!c.read) {
      EXPECT_EQ(VadTest::ReadFile(side), planted);
      continue;
    }
    EXPECT_EQ(VadTest::ReadFile(side), "0.502500\t2.002500\tplanted\r\n");
    EXPECT_EQ(VadTest::AclTextOf(side), c.written);
    struct stat info {};
    ASSERT_EQ(::stat(side.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.labelOwner);
  }
}

// A file of another user's that appears beside the recording after the
// open is told at the first save that leaves it, not at every save.
TEST_F(SaveTest, AnotherUsersSideLabelFileMadeAfterTheOpenIsToldAtTheFirstSaveOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  const std::string path = Path("take.wav");
  const std::string side = Path("take.lab");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, {{100, "own"}}));
  ASSERT_TRUE(Open(doc_, path));
  VadTest::WriteFile(side, "0.5\t1.0\tplanted\n");
  ASSERT_EQ(::chown(side.c_str(), 65534, 65534), 0);
  DocTest::MessageLog log;
  doc_.AddMark(200);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0].rfind(side + "\nこのラベルファイルは、この録音に書き込めないユーザーも書き込める (または、"
                                      "そのユーザーのものである) ため、保存時に書き出しませんでした。",
                               0),
            0u)
      << log.texts[0];
  EXPECT_NE(log.texts[0].find("(uid 65534)"), std::string::npos) << log.texts[0];
  doc_.AddMark(300);
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(VadTest::ReadFile(side), "0.5\t1.0\tplanted\n");
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), (std::vector<std::string>{"100:own", "200:", "300:"}));
  EXPECT_FALSE(doc_.IsModified());
}

// An in-place save that fails part way (here the file may not grow) is
// rolled back to the very file that was opened, its modification time too:
// the edits stay, the user is told why, and the next save, once it can,
// goes on instead of taking the file for one another program changed.
TEST_F(SaveTest, AnInPlaceSaveThatFailsPartWayIsRolledBackAndTheNextOneGoesOn) {
  const std::string path = Path("take.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  VadTest::WriteFile(path, original);
  const struct stat before = [&] {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
  }();
  const std::string report = RunInChild([&]() -> std::string {
    return CheckEditedDocument(path, [&](DocTest::ScratchDoc& doc, std::ostringstream& result) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      const rlimit held{static_cast<rlim_t>(original.size()), limit.rlim_max};
      if (::setrlimit(RLIMIT_FSIZE, &held) != 0) ::_exit(5);
      {
        DocTest::MessageLog log;
        result << SaveAndSettle(doc, path);
        ExpectFailedSave(doc, path, original, {"100:a", "200:"}, log.texts, std::generic_category().message(EFBIG));
        struct stat after {};
        ::stat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(WaveTest::HiddenFiles(folder_.Path()), std::vector<std::string>{});
      }
      ::setrlimit(RLIMIT_FSIZE, &limit);
      DocTest::MessageLog log;
      result << SaveAndSettle(doc, path);
      EXPECT_TRUE(log.texts.empty());
      EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), (std::vector<std::string>{"100:a", "200:"}));
    });
  });
  EXPECT_EQ(report, "01");
}

// Device errors at the end of an in-place save, once the file took the new
// marks. The message says what the file holds as read after it: put back
// (and, when its journal could not be removed, that it stays until the next
// open proves the file untouched), every byte of the save (nor could the
// old bytes be written back), part of it (nor could the file be cut to its
// old length), or a save whose folder could not be committed. The next
// Ctrl+S goes on as usual, first rolling back what the journal still undoes
// and telling so: the editor never takes its own save for another
// program's change.
TEST_F(SaveTest, ASaveThatFailsAfterTheFileChangedTellsWhatTheFileHoldsAndTheNextOneGoesOn) {
  const std::string path = Path("take.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  using Step = RiffWave::JournalStep;
  const std::string stays = "保存の記録 (ジャーナル) を残してあり、次にこのファイルを開くか保存するときに、"
                            "ファイルを保存前の状態に戻します。";
  const auto failing = [](std::initializer_list<Step> steps) {
    const std::vector<Step> list(steps);
    return [list](Step step) { return std::find(list.begin(), list.end(), step) != list.end() ? EIO : 0; };
  };
  const struct {
    const char* name;
    std::function<int(Step)> fault;
    bool saved;
    std::string message;
    std::vector<std::string> marksInFile;
    const char* toldNext;  // what the next save tells first, "" nothing
  } cases[] = {
      // Made void, the journal that stays acts on nothing: the save stands.
      {"the journal cannot be removed", failing({Step::kRemove}), true,
       "\n保存の記録 (ジャーナル) はこのフォルダーから削除できなかったため、無効にして残してあります。",
       {"100:a", "200:"}, ""},
      {"nor made void", failing({Step::kRemove, Step::kVoid}), false,
       "\nファイルを保存できませんでした。ファイルは保存前の状態に戻し、読み返して確かめました。\n"
       "保存の記録 (ジャーナル) を削除することも無効にすることもできなかったため、残してあります。",
       {"100:a"}, ""},
      // The file holds the save whole: the next save keeps it.
      {"nor the old bytes written back", failing({Step::kRemove, Step::kVoid, Step::kRestore}), false,
       "\nファイルを保存できませんでした。ファイルには保存で書き込んだマークとラベルがすべて入っています。"
       "保存の記録 (ジャーナル) は残っていますが、",
       {"100:a", "200:"}, "そのまま残しました"},
      {"nor the file cut to its old length", failing({Step::kRemove, Step::kVoid, Step::kRestoreLength}), false,
       "\nファイルを保存できませんでした。保存前の状態に戻せなかったため、ファイルには保存で書き込んだマークと"
       "ラベルの一部が入っています。" + stays,
       {}, "取り消しました"},
      {"the folder cannot be committed",
       [&journal](Step step) { return step == Step::kCommitFolder && !fs::exists(journal) ? EIO : 0; }, true,
       "\nファイルは保存しましたが、フォルダーの内容をディスクに書き込むことができませんでした。",
       {"100:a", "200:"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, original);
    fs::remove(Path("take.lab"));
    DocTest::ScratchDoc doc;
    ASSERT_TRUE(Open(doc, path));
    doc.AddMark(200);
    {
      DocTest::MessageLog log;
      {
        WaveTest::ScopedJournalFault fault(c.fault);
        EXPECT_EQ(SaveAndSettle(doc, path), c.saved);
      }
      ASSERT_EQ(log.texts.size(), 1u);
      EXPECT_EQ(log.texts[0].rfind(path + c.message, 0), 0u) << log.texts[0];
      EXPECT_NE(log.texts[0].find(std::generic_category().message(EIO)), std::string::npos) << log.texts[0];
      // Half put back, the file reads as no complete recording of marks.
      if (!c.marksInFile.empty()) {
        EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), c.marksInFile);
      }
      EXPECT_EQ(doc.IsModified(), !c.saved);
      EXPECT_EQ(MarksOf(doc.GetWorkWave()), (std::vector<std::string>{"100:a", "200:"}));
    }
    doc.AddMark(300);
    DocTest::MessageLog log;
    EXPECT_TRUE(SaveAndSettle(doc, path));
    // What the journal still did is told, and nothing else.
    const std::string toldNext = c.toldNext;
    ASSERT_EQ(log.texts.size(), toldNext.empty() ? 0u : 1u);
    if (!toldNext.empty()) {
      EXPECT_NE(log.texts[0].find(toldNext), std::string::npos) << log.texts[0];
    }
    EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), (std::vector<std::string>{"100:a", "200:", "300:"}));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(WaveTest::HiddenFiles(folder_.Path()), std::vector<std::string>{});
  }
}

// A save whose written file does not read back with the marks and labels
// meant (a label the reader ends at a NUL byte) is rolled back and says so;
// the file is as it was and the edits stay, modified.
TEST_F(SaveTest, ASaveThatDoesNotReadBackIsRolledBackAndSaysSo) {
  const std::string path = Path("take.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  VadTest::WriteFile(path, original);
  ASSERT_TRUE(Open(doc_, path));
  doc_.AddMark(200, true);
  ASSERT_TRUE(doc_.SetSelectedMarkLabel(std::string("cut\0here", 8)));
  DocTest::MessageLog log;
  EXPECT_FALSE(SaveAndSettle(doc_, path));
  EXPECT_EQ(VadTest::ReadFile(path), original);
  EXPECT_EQ(MarksOf(doc_.GetWorkWave()), (std::vector<std::string>{"100:a", std::string("200:cut\0here", 12)}));
  EXPECT_TRUE(doc_.IsModified());
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0], path + "\nファイルを保存できませんでした。ファイルは保存前の状態に戻し、読み返して確かめました。"
                              "編集内容はそのまま残っています。\n" +
                              "保存後に読み返したファイルのマークとラベルが、書き込んだものと一致しませんでした。");
  EXPECT_EQ(WaveTest::HiddenFiles(folder_.Path()), std::vector<std::string>{});
}

// Saving the open recording rewrites its marks in place and needs room for
// them only; a whole file (Save As) needs room for all of it. Either way a
// disk that cannot take the save refuses it or fails it, keeping
// everything, and says why.
TEST_F(SaveTest, ASaveOntoAFullDiskKeepsEverything) {
  const fs::path disk = folder_.Path() / "disk";
  fs::create_directory(disk);
  const std::string path = (disk / "take.wav").string();
  const std::string copy = (disk / "copy.wav").string();
  const std::string report = RunInChild([&]() -> std::string {
    if (!EnterPrivateMounts() || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) return "skip";
    const std::string original = DocTest::Recording(1, 16000, 16, 50000, {{100, "a"}});
    VadTest::WriteFile(path, original);
    // Ballast until the disk is full, then room for less than a new copy.
    const std::string ballast = (disk / "ballast").string();
    const int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'b');
    off_t size = 0;
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) size += block.size();
    if (::ftruncate(fd, size - 60 * 1024) != 0) return "ballast";

    return CheckEditedDocument(path, [&](DocTest::ScratchDoc& doc, std::ostringstream& result) {
      {
        // No copy of the recording is needed to save its marks.
        DocTest::MessageLog log;
        result << SaveAndSettle(doc, path);
        EXPECT_TRUE(log.texts.empty());
        const RawWave raw = ParseWave(VadTest::ReadFile(path));
        EXPECT_EQ(MarksOf(raw), (std::vector<std::string>{"100:a", "200:"}));
        EXPECT_EQ(raw.data, ParseWave(original).data);
        EXPECT_EQ(WaveTest::HiddenFiles(disk), std::vector<std::string>{});
      }
      const std::string saved = VadTest::ReadFile(path);
      doc.AddMark(300);
      {
        // The disk's own free space refuses a whole file before anything is written.
        DocTest::MessageLog log;
        Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest&) { return copy; });
        result << doc.OnFileSaveAs();
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(log.texts.size(), 1u);
        if (!log.texts.empty()) {
          EXPECT_EQ(log.texts[0].rfind("保存先ディスク " + disk.string() + " の空き容量が足りない", 0), 0u)
              << log.texts[0];
        }
      }
      {
        // A disk with no room left at all: not even the journal of an
        // in-place save fits, and the whole file that replaces it fails.
        ::lseek(fd, 0, SEEK_END);
        while (::write(fd, block.data(), 1) == 1) {
        }
        doc.SetFreeSpaceQuery([](const std::string&) { return std::optional<std::uint64_t>(1u << 30); });
        DocTest::MessageLog log;
        result << SaveAndSettle(doc, path);
        ExpectFailedSave(doc, path, saved, {"100:a", "200:", "300:"}, log.texts,
                         std::generic_category().message(ENOSPC));
        EXPECT_EQ(WaveTest::HiddenFiles(disk), std::vector<std::string>{});
      }
      // With room again the same document saves.
      ::close(fd);
      ::unlink(ballast.c_str());
      DocTest::MessageLog log;
      result << SaveAndSettle(doc, path);
      EXPECT_TRUE(log.texts.empty());
      EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), (std::vector<std::string>{"100:a", "200:", "300:"}));
    });
  });
  if (report == "skip") GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(report, "1001");
}

}  // namespace

namespace {

const std::string kChangedOnDisk =
    "\nファイルが開かれた後に他のプログラムによって変更されたため、保存できません。"
    "元のファイルは変更されていません。\n名前を付けて保存しますか?";

const std::string kCutOnDisk =
    "\nファイルが開かれた後に他のプログラムによって切り詰められたため、音声データを読み出すことができません。"
    "Waveファイルとして保存することはできません。\nマークとラベルをラベルファイルに書き出して残しますか?";

// Another program writes two bytes into the file at `path`, in place, and
// dates it later.
void WriteTwoBytesAsAnotherProgram(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(::pwrite(fd, "\x7f\x7f", 2, 1000), 2);
  const struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
  ::futimens(fd, later);
  ::close(fd);
}

// The label texts of a label file, the last field of each line.
std::vector<std::string> LabelsIn(const std::string& text) {
  std::vector<std::string> labels;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    labels.push_back(line.substr(line.rfind('\t') + 1));
  }
  return labels;
}

// Another program writes into the open recording or cuts it short: what the
// file holds is no longer what was opened, so a save fails, says so, keeps
// the edits and offers Save As; a short read never passes as a shorter file.
TEST_F(SaveTest, ARecordingChangedOnDiskIsNotSavedOver) {
  enum class Change { kCut, kWrittenInPlace };
  struct Case {
    const char* name;
    Change change;
    bool saveAs;
  } cases[] = {
      {"cut, no Save As", Change::kCut, false},
      {"cut, Save As", Change::kCut, true},
      {"written in place", Change::kWrittenInPlace, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("take.wav");
    const std::string other = Path("other.wav");
    const std::string marks = Path("marks.lab");
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{4000, "a"}, {15000, "b"}}));
    const std::string report = RunInChild([&]() -> std::string {
      return CheckEditedDocument(path, [&](DocTest::ScratchDoc& doc, std::ostringstream& result) {
        if (c.change == Change::kCut) {
          fs::resize_file(path, 20000);
        } else {
          WriteTwoBytesAsAnotherProgram(path);
        }
        const std::string onDisk = VadTest::ReadFile(path);
        std::vector<std::string> asked;
        Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
          asked.push_back(request.defaultExtension);
          return request.defaultExtension == "lab" ? marks : other;
        });
        DocTest::MessageLog log(c.saveAs ? Dialog::MessageBoxAnswer::Yes : Dialog::MessageBoxAnswer::No);
        result << SaveAndSettle(doc, path);
        EXPECT_TRUE(VadTest::ReadFile(path) == onDisk);
        // Only a Save As that could read the samples whole saves the edits.
        const bool savedAs = c.saveAs && c.change == Change::kWrittenInPlace;
        EXPECT_EQ(doc.IsModified(), !savedAs);
        EXPECT_EQ(MarksOf(doc.GetWorkWave()), (std::vector<std::string>{"200:", "4000:a", "15000:b"}));
        if (!savedAs) {
          EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), 2u);
        }
        EXPECT_FALSE(fs::exists(Path("take.lab")));
        ASSERT_FALSE(log.texts.empty());
        EXPECT_EQ(log.texts[0], path + kChangedOnDisk);
        if (c.change == Change::kCut) {
          // The samples cannot be read whole any more: no file passes for
          // the recording, and the user is told why and offered to keep the
          // marks and labels in a label file.
          EXPECT_FALSE(fs::exists(other));
          ASSERT_EQ(log.texts.size(), c.saveAs ? 2u : 1u);
          if (c.saveAs) {
            EXPECT_EQ(log.texts[1], path + kCutOnDisk);
            EXPECT_EQ(log.buttonKinds[1], Dialog::MessageBoxButtons::YesNo);
            EXPECT_EQ(asked, (std::vector<std::string>{"wav", "lab"}));
            EXPECT_EQ(LabelsIn(VadTest::ReadFile(marks)), (std::vector<std::string>{"a", "b"}));
          }
        } else {
          EXPECT_EQ(asked, std::vector<std::string>{"wav"});
          EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(other))),
                    (std::vector<std::string>{"200:", "4000:a", "15000:b"}));
          EXPECT_EQ(doc.GetPathName(), other);
        }
        ::unlink(other.c_str());
        ::unlink(marks.c_str());
      });
    });
    EXPECT_EQ(report, "0");
  }
}

// The save's name is looked up once, when the save begins: a file found
// there that goes, or is replaced, before the saver writes (here while the
// save weighs the free space) leaves the save refused as the name having
// changed, with nothing written at the name nor beside it.
TEST_F(SaveTest, AFileFoundAtTheNameThatGoesBeforeTheWriteIsNeverSavedAnew) {
  const std::string recording = Path("take.wav");
  const std::string other = Path("other.wav");
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    VadTest::WriteFile(recording, DocTest::Recording(1, 16000, 16, 16000, {{4000, "a"}}));
    VadTest::WriteFile(other, DocTest::Recording(1, 16000, 16, 8000, {{10, "theirs"}}));
    DocTest::ScratchDoc doc;
    ASSERT_TRUE(Open(doc, recording));
    doc.AddMark(200);
    doc.SetFreeSpaceQuery([&](const std::string&) {
      // Moved aside, so that the new file cannot take the old one's inode.
      fs::rename(other, Path("aside.wav"));
      if (replaced) VadTest::WriteFile(other, "another program's");
      return std::optional<std::uint64_t>(1u << 30);
    });
    DocTest::MessageLog log;
    EXPECT_FALSE(SaveAndSettle(doc, other));
    ASSERT_FALSE(log.texts.empty());
    EXPECT_NE(log.texts[0].find("保存を始めた後に、この名前に別のファイルやリンクが置かれたため、保存しませんでした。"),
              std::string::npos)
        << log.texts[0];
    EXPECT_EQ(fs::exists(other), replaced);
    if (replaced) EXPECT_EQ(VadTest::ReadFile(other), "another program's");
    EXPECT_FALSE(fs::exists(Path("other.lab")));
    EXPECT_EQ(WaveTest::HiddenFiles(folder_.Path()), std::vector<std::string>{});
    EXPECT_TRUE(doc.IsModified());
    fs::remove(other);
    fs::remove(Path("aside.wav"));
  }
}

// Another program writes into the open recording, or moves another file
// over its name, after the editor looked and before its save takes the
// file's lock (here while the save weighs the free space): the save under
// the lock finds it, writes nothing, keeps the edits, and says so as the
// editor's own check does, offering Save As.
TEST_F(SaveTest, ARecordingChangedBetweenTheCheckAndTheSaveIsNotSavedOver) {
  const std::string kReplacedOnDisk =
      "\nファイルが開かれた後に他のプログラムによって別のファイルに置き換えられたため、保存できません。"
      "置き換えられたファイルは変更されていません。\n名前を付けて保存しますか?";
  const std::string path = Path("take.wav");
  const std::string other = Path("other.wav");
  const struct {
    const char* name;
    bool replace;
    bool saveAs;
    std::string message;
  } cases[] = {
      {"written in place", false, false, kChangedOnDisk},
      {"written in place, Save As", false, true, kChangedOnDisk},
      {"replaced", true, false, kReplacedOnDisk},
      {"replaced, Save As", true, true, kReplacedOnDisk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{4000, "a"}}));
    DocTest::ScratchDoc doc;
    ASSERT_TRUE(Open(doc, path));
    doc.AddMark(200);
    std::string onDisk;
    doc.SetFreeSpaceQuery([&](const std::string&) {
      if (onDisk.empty()) {
        if (c.replace) {
          VadTest::WriteFile(Path("new.wav"), DocTest::Recording(1, 16000, 16, 8000, {{10, "theirs"}}));
          fs::rename(Path("new.wav"), path);
        } else {
          WriteTwoBytesAsAnotherProgram(path);
        }
        onDisk = VadTest::ReadFile(path);
      }
      return std::optional<std::uint64_t>(1u << 30);
    });
    Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest&) { return other; });
    DocTest::MessageLog log(c.saveAs ? Dialog::MessageBoxAnswer::Yes : Dialog::MessageBoxAnswer::No);
    EXPECT_FALSE(SaveAndSettle(doc, path));
    ASSERT_FALSE(onDisk.empty());
    EXPECT_TRUE(VadTest::ReadFile(path) == onDisk);
    ASSERT_FALSE(log.texts.empty());
    EXPECT_EQ(log.texts[0], path + c.message);
    EXPECT_EQ(log.buttonKinds[0], Dialog::MessageBoxButtons::YesNo);
    EXPECT_FALSE(fs::exists(Path("take.lab")));
    EXPECT_EQ(WaveTest::HiddenFiles(folder_.Path()), std::vector<std::string>{});
    if (c.saveAs) {
      // The samples the editor opened, with the edits, under the new name.
      EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(other))), (std::vector<std::string>{"200:", "4000:a"}));
      EXPECT_EQ(doc.GetPathName(), other);
      EXPECT_FALSE(doc.IsModified());
    } else {
      EXPECT_FALSE(fs::exists(other));
      EXPECT_TRUE(doc.IsModified());
      EXPECT_EQ(MarksOf(doc.GetWorkWave()), (std::vector<std::string>{"200:", "4000:a"}));
    }
    fs::remove(other);
    fs::remove(Path("other.lab"));
  }
}

// Saving the open file copies nothing into the temporary folder: a missing
// one does not stop it, also from the question asked before closing.
TEST_F(SaveTest, ASaveNeedsNoTemporaryFolder) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
  ASSERT_TRUE(Open(doc_, path));
  const std::string missing = Path("missing");
  VadTest::ScopedEnv tmpdir("TMPDIR", missing.c_str());
  for (const bool fromQuestion : {false, true}) {
    SCOPED_TRACE(fromQuestion);
    doc_.AddMark(fromQuestion ? 300 : 200);
    DocTest::MessageLog log(Dialog::MessageBoxAnswer::Yes);
    EXPECT_TRUE(fromQuestion ? doc_.SaveModified() : SaveAndSettle(doc_, path));
    EXPECT_EQ(log.texts.size(), fromQuestion ? 1u : 0u);  // the question only
    EXPECT_FALSE(doc_.IsModified());
    EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), MarksOf(doc_.GetWorkWave()));
    ASSERT_TRUE(Settle(doc_));
  }
}

}  // namespace

namespace {

const std::string kReplacedOnDisk =
    "\nファイルが開かれた後に他のプログラムによって別のファイルに置き換えられたため、保存できません。"
    "置き換えられたファイルは変更されていません。\n名前を付けて保存しますか?";

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Ctrl+S on the open recording rewrites what changed in the file itself:
// the samples are neither copied nor written, nothing goes into the
// temporary folder, and the caches, whose samples did not change, go on
// under the saved file's key instead of being built again.
TEST_F(SaveTest, SavingTheOpenFileWritesOnlyWhatChangedAndKeepsTheCaches) {
  const std::string path = Path("take.wav");
  UseCacheFolders(doc_);
  const std::string original = DocTest::Recording(1, 16000, 16, 16000 * 60, {{100, "a"}, {16000, "b"}});
  VadTest::WriteFile(path, original);
  ASSERT_TRUE(Open(doc_, path));
  ASSERT_TRUE(DocTest::WaitForCaches(doc_));
  auto& overview = DocTest::InsidePictures(doc_).m_waveViewer.GetOverviewCache();
  const Wave::CSpectrogramViewerCache& spectrogram = doc_.GetPictures().GetSpectrogram().GetCache();
  const std::string wvc = overview.GetPath();
  const std::string svc = spectrogram.GetPath();
  ASSERT_TRUE(fs::exists(wvc));
  ASSERT_TRUE(fs::exists(svc));
  const ino_t inodes[] = {InodeOf(path), InodeOf(wvc), InodeOf(svc)};

  DocTest::MessageLog log;
  DocTest::InsidePictures(doc_).m_labelBar.SelectByIndex(0);
  ASSERT_TRUE(doc_.SetSelectedMarkLabel("changed"));
  const std::int64_t before = VadTest::WrittenBytes();
  ASSERT_GE(before, 0) << "no write count in /proc/self/io";
  ASSERT_TRUE(doc_.OnSaveDocument(path));
  const std::int64_t written = VadTest::WrittenBytes() - before;
  EXPECT_TRUE(log.texts.empty());
  EXPECT_FALSE(doc_.IsModified());

  EXPECT_EQ(InodeOf(path), inodes[0]);
  // The journal, the changed chunks and the side label file: a few kB of
  // a 1.9 MB recording.
  EXPECT_LT(written, 64 * 1024);
  const RawWave raw = ParseWave(VadTest::ReadFile(path));
  EXPECT_EQ(raw.data, ParseWave(original).data);
  EXPECT_EQ(MarksOf(raw), (std::vector<std::string>{"100:changed", "16000:b"}));
  EXPECT_EQ(TempCopies(), std::vector<std::string>{});
  EXPECT_EQ(WaveTest::HiddenFiles(folder_.Path()), std::vector<std::string>{});

  const std::string key = WideUse::GetCacheFileKey(path);
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(fs::path(overview.GetPath()).filename().string(), key + ".wvc");
  EXPECT_EQ(fs::path(spectrogram.GetPath()).filename().string(), key + "_" + std::to_string(spectrogram.GetFftSize()) + ".svc");
  EXPECT_FALSE(fs::exists(wvc));
  EXPECT_FALSE(fs::exists(svc));
  EXPECT_EQ(InodeOf(overview.GetPath()), inodes[1]);
  EXPECT_EQ(InodeOf(spectrogram.GetPath()), inodes[2]);
  EXPECT_FALSE(overview.IsBuilding());
  EXPECT_FALSE(spectrogram.IsBuilding());
  EXPECT_TRUE(overview.IsReady());
  // Found whole under the new key: what the frame does next shows it.
  EXPECT_EQ(spectrogram.GetProgress(), 1.0f);
  EXPECT_TRUE(doc_.GetPictures().ReopenSpectrogramCache());
  EXPECT_TRUE(spectrogram.IsCacheStreamOpen());

  // The next save of the same document goes in place again.
  DocTest::InsidePictures(doc_).m_labelBar.SelectByIndex(1);
  ASSERT_TRUE(doc_.SetSelectedMarkLabel("again"));
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_EQ(InodeOf(path), inodes[0]);
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), (std::vector<std::string>{"100:changed", "16000:again"}));
  EXPECT_EQ(InodeOf(overview.GetPath()), inodes[1]);
  EXPECT_TRUE(log.texts.empty());
}

// Another program moves a file over the open recording's name: that file
// is not the recording, and Ctrl+S must not write the recording over it. It
// refuses, naming the file, and offers Save As. A recording deleted meanwhile
// is written anew.
TEST_F(SaveTest, ARecordingReplacedOnDiskIsNotSavedOverAndADeletedOneIsWrittenAnew) {
  const std::string path = Path("take.wav");
  const std::string kept = Path("kept.wav");
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  const std::string other = DocTest::Recording(1, 16000, 16, 8000, {{50, "other"}});
  enum class Change { kReplaced, kDeleted };
  struct Case {
    const char* name;
    Change change;
    Dialog::MessageBoxAnswer answer;
  } cases[] = {
      {"replaced, no Save As", Change::kReplaced, Dialog::MessageBoxAnswer::No},
      {"replaced, Save As", Change::kReplaced, Dialog::MessageBoxAnswer::Yes},
      {"deleted", Change::kDeleted, Dialog::MessageBoxAnswer::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, original);
    fs::remove(kept);
    fs::remove(Path("take.lab"));
    ASSERT_TRUE(Open(doc_, path));
    doc_.AddMark(200);
    if (c.change == Change::kReplaced) {
      VadTest::WriteFile(Path("other.wav"), other);
      ASSERT_EQ(::rename(Path("other.wav").c_str(), path.c_str()), 0);
    } else {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    std::vector<std::string> asked;
    Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
      asked.push_back(request.initialName);
      return kept;
    });
    DocTest::MessageLog log(c.answer);
    const bool saved = SaveAndSettle(doc_, path);
    const std::vector<std::string> marks{"100:a", "200:"};
    if (c.change == Change::kDeleted) {
      EXPECT_TRUE(saved);
      EXPECT_TRUE(log.texts.empty());
      const RawWave raw = ParseWave(VadTest::ReadFile(path));
      EXPECT_EQ(raw.data, ParseWave(original).data);
      EXPECT_EQ(MarksOf(raw), marks);
      EXPECT_FALSE(doc_.IsModified());
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(VadTest::ReadFile(path), other);
    EXPECT_FALSE(fs::exists(Path("take.lab")));
    ASSERT_FALSE(log.texts.empty());
    EXPECT_EQ(log.texts[0], path + kReplacedOnDisk);
    EXPECT_EQ(log.buttonKinds[0], Dialog::MessageBoxButtons::YesNo);
    EXPECT_EQ(MarksOf(doc_.GetWorkWave()), marks);
    if (c.answer == Dialog::MessageBoxAnswer::Yes) {
      EXPECT_EQ(asked, std::vector<std::string>{"take.wav"});
      const RawWave raw = ParseWave(VadTest::ReadFile(kept));
      EXPECT_EQ(raw.data, ParseWave(original).data);
      EXPECT_EQ(MarksOf(raw), marks);
      EXPECT_EQ(doc_.GetPathName(), kept);
      EXPECT_FALSE(doc_.IsModified());
    } else {
      EXPECT_EQ(log.texts.size(), 1u);
      EXPECT_TRUE(asked.empty());
      EXPECT_TRUE(doc_.IsModified());
      EXPECT_EQ(DocTest::Inside(doc_).m_history.GetCount(), 2u);
    }
  }
}

// Undo or redo back to the state last saved (or opened) leaves nothing to
// save; any other state does.
TEST_F(SaveTest, TheModifiedFlagFollowsTheHistory) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}));
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  const std::vector<std::pair<std::function<void()>, bool>> steps = {
      {[&] { doc_.AddMark(200); }, true},
      {[&] { doc_.Undo(); }, false},
      {[&] { doc_.Redo(); }, true},
      {[&] { doc_.AddMark(300); }, true},
      {[&] { doc_.Undo(); }, true},
      {[&] { doc_.Undo(); }, false},
      {[&] { doc_.Redo(); }, true},
      {[&] { ASSERT_TRUE(SaveAndSettle(doc_, path)); }, false},
      {[&] { doc_.AddMark(400); }, true},
      {[&] { doc_.Undo(); }, false},
      {[&] { doc_.Redo(); }, true},
      {[&] { doc_.Undo(); }, false},
      // A new edit drops the undone state, never the saved one.
      {[&] { doc_.AddMark(500); }, true},
      {[&] { doc_.Undo(); }, false},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    steps[i].first();
    EXPECT_EQ(doc_.IsModified(), steps[i].second);
    // Nothing to save, nothing asked at close.
    if (!steps[i].second) {
      EXPECT_TRUE(doc_.SaveModified());
    }
  }
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), (std::vector<std::string>{"100:a", "200:"}));

  // Marks read from a newer side label file are not saved yet: no state of
  // the history is.
  VadTest::WriteFile(Path("take.lab"), "0.5\t0.7\tside\n");
  const fs::file_time_type later = fs::last_write_time(path) + std::chrono::seconds(10);
  fs::last_write_time(Path("take.lab"), later);
  DocTest::ScratchDoc side;
  ASSERT_TRUE(Open(side, path));
  EXPECT_TRUE(side.IsModified());
  side.AddMark(600);
  side.Undo();
  EXPECT_TRUE(side.IsModified());
}

// Ctrl+S through the document, killed at random moments: recovered by the
// next open, the recording is the old file or the new one byte for byte,
// and nothing is left beside it or in the temporary folder.
TEST_F(SaveTest, CtrlSKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
  const std::string path = Path("take.wav");
  std::vector<DocTest::Mark> marks;
  for (std::uint32_t i = 0; i < 400; ++i) marks.push_back({i * 1000 + 50, "label " + std::to_string(i)});
  const std::string old = DocTest::Recording(1, 16000, 16, 16000 * 30, marks);

  // Opens the recording in a child, changes the first label, and reports
  // the start of Ctrl+S; with `kill` the child dies `delay` after it.
  auto saveInChild = [&](std::chrono::microseconds delay, bool kill) {
    return WaveTest::RunSaveInChildAndKill(
        [&](int started) {
          ::alarm(120);
          DocTest::ScratchDoc doc;
          if (!Open(doc, path) || !DocTest::WaitForCaches(doc)) return 3;
          DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(0);
          if (!doc.SetSelectedMarkLabel("changed")) return 3;
          // Every save writes the same bytes.
          DocTest::Inside(doc).m_workWave.voza.date = "2026/01/02";
          DocTest::Inside(doc).m_workWave.voza.time = "03:04:05";
          if (::write(started, "s", 1) != 1) return 2;
          return doc.OnSaveDocument(path) ? 0 : 4;
        },
        delay, kill);
  };
  // What is left beside the recording besides its side label file, and in
  // the temporary folder.
  auto debris = [&] {
    std::vector<std::string> names = WaveTest::HiddenFiles(folder_.Path());
    for (const std::string& name : TempCopies()) names.push_back(name);
    return names;
  };

  VadTest::WriteFile(path, old);
  const auto whole = saveInChild({}, false);
  const std::string fresh = VadTest::ReadFile(path);
  ASSERT_NE(fresh, old);
  ASSERT_EQ(ParseWave(fresh).data, ParseWave(old).data);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> spread(0, whole.count() * 3 / 2 + 1);
  int oldSeen = 0, newSeen = 0;
  for (int round = 0; round < 100; ++round) {
    VadTest::WriteFile(path, old);
    saveInChild(std::chrono::microseconds(spread(random)), true);
    {
      // The next open settles what the save left.
      DocTest::ScratchDoc doc;
      DocTest::MessageLog log;
      ASSERT_TRUE(Open(doc, path)) << round;
      ASSERT_TRUE(DocTest::WaitForCaches(doc));
    }
    const std::string now = VadTest::ReadFile(path);
    EXPECT_TRUE(now == old || now == fresh) << "round " << round;
    oldSeen += now == old;
    newSeen += now == fresh;
    EXPECT_EQ(debris(), std::vector<std::string>{}) << "round " << round;
  }
  std::cout << "Ctrl+S: " << oldSeen << " kills left the old file, " << newSeen << " the new one (a save takes "
            << whole.count() << " us)\n";
}

}  // namespace

namespace {

// A working frame at the file's rate as a save puts it: to the nearest
// frame (half a frame down), never beyond the file's end.
std::uint32_t AtFileRate(std::uint32_t frame, std::uint32_t rate, std::uint32_t frames) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((std::uint64_t{frame} * rate + 7999) / 16000, frames));
}

// The working model's marks as the file must hold them, "offset:label".
std::vector<std::string> FileMarksOf(const RiffWave::CRiffWaveModel& work, std::uint32_t rate, std::uint32_t frames) {
  std::vector<std::string> marks;
  for (const RiffWave::CCuePoint& p : work.cue.points) {
    const int label = work.adtl.FindLabel(p.id);
    marks.push_back(std::to_string(AtFileRate(p.dwSampleOffset, rate, frames)) + ":" +
                    (label >= 0 ? work.adtl.labels[label].text : ""));
  }
  return marks;
}

// Identity and last change of a file: a file written anew or written to
// shows a new one.
std::pair<ino_t, std::int64_t> FileStamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_ino, info.st_mtim.tv_sec * 1000000000ll + info.st_mtim.tv_nsec};
}

// The pictures of a cache file, behind its header (which names what they
// were made from).
std::string PicturesOf(const std::string& path) {
  const std::size_t header = path.ends_with(".wvc") ? Wave::kOverviewHeaderSize : Wave::kSpectrogramHeaderSize;
  const std::string bytes = VadTest::ReadFile(path);
  return bytes.size() < header ? std::string() : bytes.substr(header);
}

// Counts the conversions (the only progress a save or an open of a
// recording shows).
class CountingHost : public DocTest::RecordingHost {
 public:
  bool RunProgress(const CProgressTask& task) override {
    ++runs;
    return DocTest::RecordingHost::RunProgress(task);
  }
  int runs = 0;
};

// Ctrl+S (in place, or the whole file when the in-place writer declines)
// and Save As of a recording read through a working copy: the copy, the
// player's file and both caches stay as they are and nothing is converted;
// the view, the selection, the play position and the selected mark do not
// move. The file model follows the file written, so the next save of it
// goes in place, and the caches take the written file's key.
TEST_F(SaveTest, ASaveOfAConvertedRecordingKeepsItsWorkingCopyAndCaches) {
  struct Case {
    const char* name;
    bool trailingBytes;  // the in-place writer declines a file with bytes beyond its RIFF end
    bool saveAs;
  };
  const Case cases[] = {{"Ctrl+S in place", false, false},
                        {"Ctrl+S, whole file", true, false},
                        {"Save As", false, true}};
  const std::uint32_t frames = 44100 * 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("take" + std::to_string(&c - cases) + ".wav");
    std::string bytes = DocTest::Recording(2, 44100, 16, frames, {{100, "a"}, {44100, "b"}, {frames, "end"}});
    if (c.trailingBytes) bytes += "trailing";
    VadTest::WriteFile(path, bytes);
    const std::string target = c.saveAs ? Path("other.wav") : path;

    CountingHost host;
    DocTest::ScratchDoc doc;
    doc.SetHost(&host);
    UseCacheFolders(doc);
    ASSERT_TRUE(Open(doc, path));
    ASSERT_TRUE(DocTest::WaitForCaches(doc));
    const std::string work = doc.GetWaveFilePath();
    ASSERT_NE(work, path);
    const auto workStamp = FileStamp(work);
    auto& overview = DocTest::InsidePictures(doc).m_waveViewer.GetOverviewCache();
    const Wave::CSpectrogramViewerCache& spectrogram = doc.GetPictures().GetSpectrogram().GetCache();
    const std::string wvc = overview.GetPath(), svc = spectrogram.GetPath();
    ASSERT_TRUE(fs::exists(wvc));
    ASSERT_TRUE(fs::exists(svc));
    const std::string wvcPictures = PicturesOf(wvc), svcPictures = PicturesOf(svc);
    const ino_t wvcInode = InodeOf(wvc), svcInode = InodeOf(svc);
    const int conversions = host.runs;

    doc.GetPictures().SetViewOrigin(1000);
    doc.GetPictures().SetSelection(2000, 3000);
    doc.GetPlayback().Seek(2500, false);
    const Wave::CViewState view = doc.GetPictures().GetViewState();
    const std::int64_t played = doc.GetPlayback().GetCurrentPosition();
    DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(1);
    ASSERT_TRUE(doc.SetSelectedMarkLabel("changed"));
    const std::uint32_t selected = doc.GetPictures().GetLabelBar().GetSelectedId();
    const std::vector<std::string> marks = MarksOf(doc.GetWorkWave());

    DocTest::MessageLog log;
    Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest&) { return target; });
    ASSERT_TRUE(c.saveAs ? doc.OnFileSaveAs() : doc.OnSaveDocument(path));
    ASSERT_TRUE(Settle(doc));
    EXPECT_TRUE(log.texts.empty());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetPathName(), target);
    // Relabelled, not moved: each mark where the recording had it.
    EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(target))),
              (std::vector<std::string>{"100:a", "44100:changed", std::to_string(frames) + ":end"}));
    if (c.saveAs) {
      EXPECT_EQ(VadTest::ReadFile(path), bytes);
    }

    // Nothing converted, copied or rebuilt.
    EXPECT_EQ(host.runs, conversions);
    EXPECT_EQ(doc.GetWaveFilePath(), work);
    EXPECT_EQ(FileStamp(work), workStamp);
    EXPECT_EQ(doc.Copies(), std::vector<std::string>{fs::path(work).filename().string()});
    const std::string key = VuruzeDocTestAccess::GetConvertedCacheKey(target);
    EXPECT_EQ(fs::path(overview.GetPath()).filename().string(), key + ".wvc");
    EXPECT_EQ(fs::path(spectrogram.GetPath()).filename().string(),
              key + "_" + std::to_string(spectrogram.GetFftSize()) + ".svc");
    EXPECT_EQ(PicturesOf(overview.GetPath()), wvcPictures);
    EXPECT_EQ(PicturesOf(spectrogram.GetPath()), svcPictures);
    // Renamed for the file written over; a Save As leaves the recording
    // saved from its caches too, and the new file gets copies of its own.
    EXPECT_EQ(InodeOf(overview.GetPath()) == wvcInode, !c.saveAs);
    EXPECT_EQ(InodeOf(spectrogram.GetPath()) == svcInode, !c.saveAs);
    EXPECT_EQ(fs::exists(wvc), c.saveAs || wvc == overview.GetPath());
    EXPECT_EQ(fs::exists(svc), c.saveAs || svc == spectrogram.GetPath());
    EXPECT_FALSE(overview.IsBuilding());
    EXPECT_FALSE(spectrogram.IsBuilding());
    EXPECT_EQ(spectrogram.GetProgress(), 1.0f);

    // Undisturbed.
    EXPECT_EQ(doc.GetPictures().GetViewState().origin, view.origin);
    EXPECT_EQ(doc.GetPictures().GetViewState().selectionStart, view.selectionStart);
    EXPECT_EQ(doc.GetPictures().GetViewState().selectionEnd, view.selectionEnd);
    EXPECT_EQ(doc.GetPlayback().GetCurrentPosition(), played);
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), selected);
    EXPECT_EQ(MarksOf(doc.GetWorkWave()), marks);
    EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), 1u);

    // The next save goes in place into the file written.
    const ino_t written = InodeOf(target);
    DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(0);
    ASSERT_TRUE(doc.SetSelectedMarkLabel("again"));
    ASSERT_TRUE(SaveAndSettle(doc, target));
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(InodeOf(target), written);
    EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(target))),
              (std::vector<std::string>{"100:again", "44100:changed", std::to_string(frames) + ":end"}));
    EXPECT_EQ(host.runs, conversions);
    EXPECT_EQ(FileStamp(work), workStamp);
    EXPECT_EQ(PicturesOf(overview.GetPath()), wvcPictures);
    EXPECT_EQ(fs::path(overview.GetPath()).filename().string(),
              VuruzeDocTestAccess::GetConvertedCacheKey(target) + ".wvc");
    const std::string carried[] = {overview.GetPath(), spectrogram.GetPath()};

    // Opened again, the file written finds its caches.
    DocTest::ScratchDoc again;
    UseCacheFolders(again);
    ASSERT_TRUE(Open(again, target));
    EXPECT_EQ(MarksOf(again.GetWorkWave()), MarksOf(doc.GetWorkWave()));
    EXPECT_FALSE(again.IsModified());
    EXPECT_FALSE(DocTest::InsidePictures(again).m_waveViewer.GetOverviewCache().HasBuildThread());
    EXPECT_EQ(DocTest::InsidePictures(again).m_waveViewer.GetOverviewCache().GetPath(), carried[0]);
    EXPECT_EQ(again.GetPictures().GetSpectrogram().GetCache().GetPath(), carried[1]);
    EXPECT_FALSE(again.GetPictures().GetSpectrogram().GetCache().IsBuilding());
  }
}

// Save As of a recording that is its own working file: the new file's
// caches are copies of the old one's, not built again, and the old file
// keeps its own; opened again, each finds its own.
TEST_F(SaveTest, SaveAsGivesTheNewFileCopiesOfTheCaches) {
  const std::string path = Path("take.wav");
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000 * 5, {{100, "a"}}));
  UseCacheFolders(doc_);
  ASSERT_TRUE(Open(doc_, path));
  ASSERT_TRUE(DocTest::WaitForCaches(doc_));
  auto& overview = DocTest::InsidePictures(doc_).m_waveViewer.GetOverviewCache();
  const Wave::CSpectrogramViewerCache& spectrogram = doc_.GetPictures().GetSpectrogram().GetCache();
  const std::string wvc = overview.GetPath(), svc = spectrogram.GetPath();
  const ino_t inodes[] = {InodeOf(wvc), InodeOf(svc)};
  ASSERT_NE(inodes[0], 0u);
  ASSERT_NE(inodes[1], 0u);
  const std::string pictures[] = {PicturesOf(wvc), PicturesOf(svc)};
  DocTest::MessageLog log;
  doc_.AddMark(200);
  const std::string target = Path("copy.wav");
  Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest&) { return target; });
  ASSERT_TRUE(doc_.OnFileSaveAs());
  ASSERT_TRUE(Settle(doc_));
  EXPECT_TRUE(log.texts.empty());
  const std::string key = WideUse::GetCacheFileKey(target);
  EXPECT_EQ(fs::path(overview.GetPath()).filename().string(), key + ".wvc");
  EXPECT_EQ(fs::path(spectrogram.GetPath()).filename().string(),
            key + "_" + std::to_string(spectrogram.GetFftSize()) + ".svc");
  EXPECT_EQ(PicturesOf(overview.GetPath()), pictures[0]);
  EXPECT_EQ(PicturesOf(spectrogram.GetPath()), pictures[1]);
  EXPECT_EQ(InodeOf(wvc), inodes[0]);
  EXPECT_EQ(InodeOf(svc), inodes[1]);
  EXPECT_TRUE(overview.IsReady());
  EXPECT_EQ(spectrogram.GetProgress(), 1.0f);
  const std::string copies[] = {overview.GetPath(), spectrogram.GetPath()};
  for (const auto& [recording, caches] :
       {std::pair<std::string, std::vector<std::string>>{path, {wvc, svc}}, {target, {copies[0], copies[1]}}}) {
    SCOPED_TRACE(recording);
    DocTest::ScratchDoc again;
    UseCacheFolders(again);
    ASSERT_TRUE(Open(again, recording));
    EXPECT_FALSE(DocTest::InsidePictures(again).m_waveViewer.GetOverviewCache().HasBuildThread());
    EXPECT_EQ(DocTest::InsidePictures(again).m_waveViewer.GetOverviewCache().GetPath(), caches[0]);
    EXPECT_EQ(again.GetPictures().GetSpectrogram().GetCache().GetPath(), caches[1]);
    EXPECT_FALSE(again.GetPictures().GetSpectrogram().GetCache().IsBuilding());
  }
  EXPECT_EQ(InodeOf(wvc), inodes[0]);
  EXPECT_EQ(InodeOf(svc), inodes[1]);
}

// Two recordings with one name, size and time, in two folders or one
// copied over the other with its time put back, that differ only where the
// sample fingerprint does not look (a loud stretch): each gets a picture of
// its own. The same file opened again finds its own.
TEST_F(SaveTest, RecordingsThatShareAKeyGetPicturesOfTheirOwn) {
  UseCacheFolders(doc_);
  const std::uint32_t frames = 160000;
  const auto take = [&](bool loud) {
    std::vector<std::int16_t> samples(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
      samples[i] = static_cast<std::int16_t>((i % 2 ? 1 : -1) * (loud && i >= 4000 && i < 8000 ? 20000 : 100));
    return DocTest::MonoRecording(samples);
  };
  const std::string quiet = take(false), loud = take(true);
  ASSERT_EQ(quiet.size(), loud.size());
  auto& overview = DocTest::InsidePictures(doc_).m_waveViewer.GetOverviewCache();
  const Wave::CSpectrogramViewerCache& spectrogram = doc_.GetPictures().GetSpectrogram().GetCache();
  // The largest sample the overview holds for frames 4096 to 6143.
  const auto loudest = [&] {
    Wave::CInt16Channels pairs;
    overview.ReadPairs(pairs, 4096, 1, 4);
    return pairs.empty() || pairs[0].empty() ? -1 : pairs[0][0];
  };
  const auto open = [&](const std::string& path, bool isLoud, bool built) {
    DocTest::MessageLog log;
    ASSERT_TRUE(Open(doc_, path));
    ASSERT_TRUE(DocTest::WaitForCaches(doc_));
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(overview.HasBuildThread(), built);
    EXPECT_EQ(loudest(), isLoud ? 20000 : 100);
  };
  const std::string a = Path("a/take.wav"), b = Path("b/take.wav");
  for (const std::string& path : {a, b}) {
    fs::create_directories(fs::path(path).parent_path());
    VadTest::WriteFile(path, path == a ? quiet : loud);
    VadTest::SetModificationTime(path, 1700000000);
  }
  ASSERT_EQ(WideUse::GetCacheFileKey(a), WideUse::GetCacheFileKey(b));
  ASSERT_EQ(RiffWave::GetSampleFingerprint(RiffWave::ReadRiffWave(a).data),
            RiffWave::GetSampleFingerprint(RiffWave::ReadRiffWave(b).data))
      << "the stretch must lie where the sample fingerprint does not look";

  open(a, false, true);
  const std::string svc = spectrogram.GetPath();
  const ino_t first = InodeOf(svc);
  open(a, false, false);
  EXPECT_EQ(InodeOf(spectrogram.GetPath()), first) << "found again, not built again";
  open(b, true, true);
  EXPECT_EQ(spectrogram.GetPath(), svc) << "one key, one name";
  EXPECT_NE(InodeOf(svc), first) << "built anew";
  open(b, true, false);

  // Another take copied over the first, its time put back: the same place
  // and time, other samples, told apart where the fingerprint looks.
  doc_.DeleteContents();
  // A sample of frame 100 one step louder.
  std::string other = loud;
  other[other.find("data") + 8 + 200] ^= 1;
  {
    std::ofstream out(a, std::ios::binary | std::ios::in | std::ios::out);
    out.write(other.data(), static_cast<std::streamsize>(other.size()));
  }
  VadTest::SetModificationTime(a, 1700000000);
  ASSERT_EQ(WideUse::GetCacheFileKey(a), WideUse::GetCacheFileKey(b));
  open(a, true, true);
  open(a, true, false);
}

// What changes a recording's status and leaves its place and bytes alone
// keeps both caches: the files are found, neither built again nor written,
// for a recording read as it is and for one read through a converted copy
// (whose caches go by the source).
TEST_F(SaveTest, CachesOutliveChangesOfTheRecordingsStatus) {
  UseCacheFolders(doc_);
  auto& overview = DocTest::InsidePictures(doc_).m_waveViewer.GetOverviewCache();
  const Wave::CSpectrogramViewerCache& spectrogram = doc_.GetPictures().GetSpectrogram().GetCache();
  struct CacheState {
    std::string path;
    ino_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::string bytes;
    bool operator==(const CacheState&) const = default;
  };
  const auto stateOf = [](const std::string& path) {
    CacheState state;
    state.path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return state;
    state.inode = info.st_ino;
    state.modifiedNs = info.st_mtim.tv_sec * 1000000000ll + info.st_mtim.tv_nsec;
    state.bytes = VadTest::ReadFile(path);
    return state;
  };
  const std::string path = Path("take.wav"), away = Path("elsewhere/take.wav"), link = Path("link.wav");
  fs::create_directories(fs::path(away).parent_path());
  struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {
      {"mode", [&] { fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write); }},
      {"owner set again", [&] { ASSERT_EQ(::chown(path.c_str(), ::getuid(), ::getgid()), 0); }},
      {"hard link made", [&] { fs::create_hard_link(path, link); }},
      {"hard link removed", [&] { fs::remove(link); }},
      {"moved away and back",
       [&] {
         fs::rename(path, away);
         fs::rename(away, path);
       }},
      // As cp -p, or a card mounted again: another inode, the same bytes and time.
      {"copied over with its time kept",
       [&] {
         struct stat info {};
         ASSERT_EQ(::stat(path.c_str(), &info), 0);
         const std::string copy = path + ".copy";
         fs::copy_file(path, copy);
         const struct timespec times[2] = {info.st_atim, info.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
         fs::rename(copy, path);
         ASSERT_NE(InodeOf(path), info.st_ino);
       }},
  };
  for (const bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "converted" : "as it is");
    VadTest::WriteFile(path, converted ? DocTest::Recording(2, 44100, 16, 44100 * 2, {{100, "a"}})
                                       : DocTest::Recording(1, 16000, 16, 16000 * 4, {{100, "a"}}));
    ASSERT_TRUE(Open(doc_, path));
    ASSERT_TRUE(DocTest::WaitForCaches(doc_));
    ASSERT_TRUE(overview.HasBuildThread()) << "built at the first opening";
    for (const Change& change : changes) {
      SCOPED_TRACE(change.name);
      const CacheState before[] = {stateOf(overview.GetPath()), stateOf(spectrogram.GetPath())};
      ASSERT_FALSE(before[0].bytes.empty());
      ASSERT_FALSE(before[1].bytes.empty());
      doc_.DeleteContents();
      change.apply();
      ASSERT_TRUE(Open(doc_, path));
      ASSERT_TRUE(DocTest::WaitForCaches(doc_));
      EXPECT_FALSE(overview.HasBuildThread());
      const CacheState after[] = {stateOf(overview.GetPath()), stateOf(spectrogram.GetPath())};
      EXPECT_TRUE(after[0] == before[0]) << "the waveform overview was written again: " << after[0].path;
      EXPECT_TRUE(after[1] == before[1]) << "the spectrogram was written again: " << after[1].path;
    }
    doc_.DeleteContents();
  }
}

// An edit while a converted recording is written is shown, refused and,
// once the save is done, gone: the marks are those written.
TEST_F(SaveTest, AnEditDuringTheSaveOfAConvertedRecordingIsDropped) {
  const std::string path = Path("cd.wav");
  VadTest::WriteFile(path, DocTest::Recording(2, 44100, 16, 44100, {{100, "a"}}));
  ASSERT_TRUE(Open(doc_, path));
  DocTest::MessageLog log;
  doc_.AddMark(200);
  const std::vector<std::string> saved = MarksOf(doc_.GetWorkWave());
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    doc_.AddMark(300);
    DocTest::Inside(doc_).RemoveMarksInRange(0, 201);
  });
  ASSERT_TRUE(SaveAndSettle(doc_, path));
  EXPECT_TRUE(ran);
  EXPECT_EQ(log.texts, (std::vector<std::string>{kEditDuringSave, kEditDuringSave}));
  EXPECT_EQ(MarksOf(doc_.GetWorkWave()), saved);
  // The mark the recording had stays on its frame; the one added goes to the file's rate.
  EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))),
            (std::vector<std::string>{"100:a", std::to_string(AtFileRate(200, 44100, 44100)) + ":"}));
  EXPECT_FALSE(doc_.IsModified());
  EXPECT_FALSE(doc_.CanUndo());
}

// Marks keep their place over any number of saves and reopenings of
// recordings in other formats, the mark on the last frame included.
TEST_F(SaveTest, MarksOfConvertedRecordingsStayPutOverSavesAndReopenings) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t channels;
  };
  std::vector<Case> cases;
  for (std::uint32_t rate : {44100u, 48000u})
    for (std::uint16_t bits : {8, 16, 24, 32})
      for (std::uint16_t channels : {1, 2}) cases.push_back({rate, bits, channels});
  DocTest::MessageLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bits) + " bit " + std::to_string(c.channels) + " ch");
    // A length the working rate does not divide.
    const std::uint32_t frames = c.rate + 37;
    const std::string path =
        Path("take" + std::to_string(c.rate) + "_" + std::to_string(c.bits) + "_" + std::to_string(c.channels) + ".wav");
    VadTest::WriteFile(path, DocTest::Recording(c.channels, c.rate, c.bits, frames));
    std::vector<std::string> work;
    {
      DocTest::ScratchDoc doc;
      ASSERT_TRUE(Open(doc, path));
      const auto last = static_cast<std::int64_t>(doc.GetWorkWave().GetFrameCount());
      for (const std::int64_t frame : {std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, last / 3, last - 1, last})
        doc.AddMark(frame);
      work = MarksOf(doc.GetWorkWave());
      ASSERT_EQ(work.size(), 6u);
      ASSERT_EQ(work.back(), std::to_string(last) + ":");
      for (int save = 0; save < 3; ++save) {
        doc.SetModifiedFlag(true);
        ASSERT_TRUE(SaveAndSettle(doc, path));
        EXPECT_EQ(MarksOf(doc.GetWorkWave()), work);
        EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), FileMarksOf(doc.GetWorkWave(), c.rate, frames));
      }
    }
    const std::vector<std::string> file = MarksOf(ParseWave(VadTest::ReadFile(path)));
    // The copy's last frame is the recording's end, within the part of a
    // copy frame that the lengths differ by.
    EXPECT_LE(frames - std::stoul(file.back()), c.rate / 16000);
    for (int reopen = 0; reopen < 2; ++reopen) {
      SCOPED_TRACE(reopen);
      DocTest::ScratchDoc doc;
      ASSERT_TRUE(Open(doc, path));
      EXPECT_EQ(MarksOf(doc.GetWorkWave()), work);
      doc.SetModifiedFlag(true);
      ASSERT_TRUE(SaveAndSettle(doc, path));
      EXPECT_EQ(MarksOf(ParseWave(VadTest::ReadFile(path))), file);
    }
  }
  EXPECT_EQ(log.texts, std::vector<std::string>{});
}

// A mark no edit moved keeps its frame in the file through any number of
// saves and reopen-and-save rounds of a recording read through a working
// copy, though the working rate puts neighbours on one working frame and
// cannot give back the exact frame; a mark placed or moved goes to the
// file's rate from its working frame.
TEST_F(SaveTest, MarksNoEditMovedKeepTheirFramesInTheFile) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
    std::vector<std::uint32_t> marks;  // the one labelled "moved" is at index 2
  };
  const Case cases[] = {
      {48000, 2, 24, {100, 101, 4801, 48001, 239999, 480007}},
      {44100, 2, 16, {100, 101, 4411, 44101, 220499, 300001, 441007, 441010}},
      {48000, 1, 8, {1, 2, 4801, 5, 480036, 480037}},
      {44100, 1, 32, {3, 44, 4411, 88201, 441036}},
  };
  DocTest::MessageLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bits) + " bit " + std::to_string(c.channels) + " ch");
    const std::uint32_t frames = c.rate * 10 + 37;
    std::vector<DocTest::Mark> marks;
    for (std::size_t i = 0; i < c.marks.size(); ++i)
      marks.push_back({c.marks[i], i == 2 ? "moved" : i % 2 == 0 ? "m" + std::to_string(i) : ""});
    const std::string path = Path("take" + std::to_string(c.rate) + "_" + std::to_string(c.bits) + ".wav");
    VadTest::WriteFile(path, DocTest::Recording(c.channels, c.rate, c.bits, frames, marks));
    std::vector<std::string> expected;
    for (const DocTest::Mark& mark : marks) expected.push_back(std::to_string(mark.offset) + ":" + mark.label);
    const auto fileMarks = [&path] {
      std::vector<std::string> file = MarksOf(ParseWave(VadTest::ReadFile(path)));
      std::sort(file.begin(), file.end());
      return file;
    };
    // Each added mark joins the ones that stay, at the file's rate.
    const auto add = [&](CVuruzeDoc& doc, std::uint32_t frame) {
      doc.AddMark(frame);
      expected.push_back(std::to_string(AtFileRate(frame, c.rate, frames)) + ":");
      std::sort(expected.begin(), expected.end());
    };
    {
      DocTest::ScratchDoc doc;
      ASSERT_TRUE(Open(doc, path));
      add(doc, 50000);
      for (int save = 0; save < 3; ++save) {
        SCOPED_TRACE(save);
        doc.SetModifiedFlag(true);
        ASSERT_TRUE(SaveAndSettle(doc, path));
        EXPECT_EQ(fileMarks(), expected);
      }
    }
    for (int reopen = 0; reopen < 2; ++reopen) {
      SCOPED_TRACE(reopen);
      DocTest::ScratchDoc doc;
      ASSERT_TRUE(Open(doc, path));
      doc.SetModifiedFlag(true);
      ASSERT_TRUE(SaveAndSettle(doc, path));
      EXPECT_EQ(fileMarks(), expected);
      add(doc, 60000 + 1000 * reopen);
      ASSERT_TRUE(SaveAndSettle(doc, path));
      EXPECT_EQ(fileMarks(), expected);
    }
    // The moved mark alone goes to the file's rate from its new working frame.
    DocTest::ScratchDoc doc;
    ASSERT_TRUE(Open(doc, path));
    const RiffWave::CRiffWaveModel& work = doc.GetWorkWave();
    int moved = -1;
    for (int i = 0; i < work.cue.GetCount(); ++i) {
      const int label = work.adtl.FindLabel(work.cue.points[i].id);
      if (label >= 0 && work.adtl.labels[label].text == "moved") moved = i;
    }
    ASSERT_GE(moved, 0);
    DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(moved);
    DocTest::InsidePictures(doc).m_labelBar.MoveSelectedMark(1700);
    ASSERT_TRUE(doc.CommitMarkMove());
    ASSERT_TRUE(SaveAndSettle(doc, path));
    std::erase(expected, "4801:moved");
    std::erase(expected, "4411:moved");
    expected.push_back(std::to_string(AtFileRate(1700, c.rate, frames)) + ":moved");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fileMarks(), expected);
  }
  EXPECT_EQ(log.texts, std::vector<std::string>{});
}

// Marks that share an id, or carry ids far above their count, keep their
// own frames in the file through Ctrl+S, undo and Save As of a converted
// recording: the frame a mark was read at belongs to that mark, not to its
// id. Marks added meanwhile go to the file's rate.
TEST_F(SaveTest, MarksKeepTheirOwnFramesWhateverTheirIds) {
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // id, offset
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint32_t frames;
    std::vector<DocTest::Cue> cues;
    std::vector<DocTest::Label> labels;
  };
  std::vector<Case> cases = {
      {"twins", 48000, 480037, {{5, 4801}, {5, 96001}, {7, 150001}}, {{5, "five"}}},
      {"sparse ids up to the last", 44100, 441037,
       {{4294967295u, 301}, {4294967295u, 96002}, {0, 50}, {2147483648u, 7777}, {4294967294u, 150001}, {1, 200000}},
       {{4294967295u, "last"}, {0, "zero"}}},
      {"200 marks, ids in pairs", 48000, 480037, {}, {}},
      {"twins three file frames apart", 48000, 480037, {{9, 30001}, {9, 30002}, {9, 30004}, {3, 30003}}, {{3, "c"}}},
  };
  for (std::uint32_t i = 0; i < 200; ++i) {
    cases[2].cues.push_back({i % 100 + 1, 100 + 2399 * i});
    if (i < 100 && i % 3 == 0) cases[2].labels.push_back({i + 1, "m" + std::to_string(i)});
  }
  DocTest::MessageLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string("take ") + c.name + ".wav");
    const std::string copy = Path(std::string("copy ") + c.name + ".wav");
    VadTest::WriteFile(path, DocTest::RecordingWithCues(2, c.rate, 16, c.frames, c.cues, c.labels));
    Pairs original;
    for (const DocTest::Cue& cue : c.cues) original.emplace_back(cue.id, cue.offset);
    std::sort(original.begin(), original.end());
    // The file's marks at frames other than those of the marks added.
    std::vector<std::uint32_t> added;
    const auto check = [&](const std::string& file) {
      const RawWave wave = ParseWave(VadTest::ReadFile(file));
      Pairs kept;
      std::vector<std::uint32_t> addedFound;
      for (const auto& [id, offset] : wave.cues) {
        if (std::find(added.begin(), added.end(), offset) != added.end()) {
          addedFound.push_back(offset);
        } else {
          kept.emplace_back(id, offset);
        }
      }
      std::sort(kept.begin(), kept.end());
      std::sort(addedFound.begin(), addedFound.end());
      std::vector<std::uint32_t> expectedAdded = added;
      std::sort(expectedAdded.begin(), expectedAdded.end());
      EXPECT_EQ(kept, original);
      EXPECT_EQ(addedFound, expectedAdded);
      for (const DocTest::Label& label : c.labels) {
        const auto text = wave.labels.find(label.id);
        EXPECT_EQ(text != wave.labels.end() ? text->second : "(none)", label.text) << label.id;
      }
    };
    const auto add = [&](CVuruzeDoc& doc, std::uint32_t frame) {
      doc.AddMark(frame);
      added.push_back(AtFileRate(frame, c.rate, c.frames));
    };

    DocTest::ScratchDoc doc;
    ASSERT_TRUE(Open(doc, path));
    ASSERT_EQ(doc.GetWorkWave().cue.points.size(), c.cues.size());
    add(doc, 70001);
    ASSERT_TRUE(SaveAndSettle(doc, path));
    check(path);
    // Undone and redone edits leave the marks read as they were.
    add(doc, 80001);
    doc.AddMark(90001);
    ASSERT_TRUE(doc.Undo());
    ASSERT_TRUE(doc.Undo());
    ASSERT_TRUE(doc.Redo());
    ASSERT_TRUE(SaveAndSettle(doc, path));
    check(path);
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(SaveAndSettle(doc, path));
    check(path);

    Dialog::CScopedSaveFileDialogFunction dialog([&copy](const Dialog::CSaveFileRequest&) { return copy; });
    ASSERT_TRUE(doc.OnFileSaveAs());
    ASSERT_TRUE(Settle(doc));
    check(copy);
    // And the copy, reopened, saves them where they are.
    DocTest::ScratchDoc again;
    ASSERT_TRUE(Open(again, copy));
    add(again, 100001);
    ASSERT_TRUE(SaveAndSettle(again, copy));
    check(copy);
  }
  EXPECT_EQ(log.texts, std::vector<std::string>{});
}

// Two unlabelled cue points of one id on one frame and a third of that id
// elsewhere, in a converted recording: the file keeps one of the twins, and
// the editor after Ctrl+S shows what opening the saved file shows: the far
// mark stays with the twin. Deleting that twin later leaves the far mark in
// the file.
TEST_F(SaveTest, TwinsOnOneFrameLeaveTheEditorWithTheMarksTheSavedFileHolds) {
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // id, offset
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels;
    std::vector<DocTest::Cue> cues;
    std::vector<DocTest::Label> labels;
    Pairs saved;        // the file after Ctrl+S
    Pairs afterDelete;  // the file after the twin left is deleted and saved
  };
  // Where the working copy puts the twins of every case.
  const std::uint32_t twin = 1600;
  const Case cases[] = {
      {"48 kHz, twins first", 48000, 2, {{5, 4801}, {5, 4801}, {5, 96001}}, {}, {{5, 4801}, {5, 96001}},
       {{5, 96001}}},
      {"44.1 kHz, twins first", 44100, 2, {{5, 4411}, {5, 4411}, {5, 88201}}, {}, {{5, 4411}, {5, 88201}},
       {{5, 88201}}},
      {"44.1 kHz mono, a labelled mark between", 44100, 1, {{5, 4411}, {5, 4411}, {7, 50000}, {5, 88201}},
       {{7, "seven"}}, {{5, 4411}, {5, 88201}, {7, 50000}}, {{5, 88201}, {7, 50000}}},
      {"48 kHz, twins last", 48000, 2, {{5, 96001}, {5, 4801}, {5, 4801}}, {}, {{5, 4801}, {5, 96001}},
       {{5, 96001}}},
  };
  const auto fileCues = [](const std::string& path) {
    Pairs cues = ParseWave(VadTest::ReadFile(path)).cues;
    std::sort(cues.begin(), cues.end());
    return cues;
  };
  DocTest::MessageLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".wav");
    VadTest::WriteFile(path, DocTest::RecordingWithCues(c.channels, c.rate, 16, c.rate * 3 + 37, c.cues, c.labels));
    const auto expectEditorAsFile = [&](CVuruzeDoc& doc) {
      DocTest::ScratchDoc fresh;
      ASSERT_TRUE(Open(fresh, path));
      EXPECT_EQ(MarksWithIdsOf(doc.GetWorkWave()), MarksWithIdsOf(fresh.GetWorkWave()));
    };
    DocTest::ScratchDoc doc;
    ASSERT_TRUE(Open(doc, path));
    ASSERT_EQ(doc.GetWorkWave().cue.points.size(), c.cues.size());
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(SaveAndSettle(doc, path));
    EXPECT_EQ(fileCues(path), c.saved);
    expectEditorAsFile(doc);

    const RiffWave::CCuePointList& points = doc.GetWorkWave().cue.points;
    int index = -1;
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
      if (points[i].id == 5 && points[i].dwSampleOffset == twin) index = i;
    ASSERT_GE(index, 0);
    ASSERT_TRUE(DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(index));
    doc.DeleteMarks(0, 0);
    ASSERT_TRUE(SaveAndSettle(doc, path));
    EXPECT_EQ(fileCues(path), c.afterDelete);
    expectEditorAsFile(doc);
    std::map<std::uint32_t, std::string> labels;
    for (const DocTest::Label& label : c.labels) labels[label.id] = label.text;
    EXPECT_EQ(ParseWave(VadTest::ReadFile(path)).labels, labels);
  }
  EXPECT_EQ(log.texts, std::vector<std::string>{});
}

// Marks the file holds on other frames than the working copy's (labelled
// marks on one frame, which the save keeps apart; marks between the frames
// of a file at a lower rate): after Ctrl+S the editor shows them where
// opening the saved file shows them, and saving again moves nothing.
TEST_F(SaveTest, AfterASaveTheEditorShowsMarksWhereTheSavedFileHoldsThem) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels;
    std::vector<DocTest::Cue> cues;
    std::vector<DocTest::Label> labels;
    std::function<void(CVuruzeDoc&)> edit;
    std::vector<std::uint32_t> saved;  // the file's frames after Ctrl+S
  };
  const auto none = [](CVuruzeDoc&) {};
  const Case cases[] = {
      {"48 kHz, labelled twins", 48000, 2, {{5, 4801}, {5, 4801}, {5, 96001}}, {{5, "five"}}, none,
       {4801, 4802, 96001}},
      {"16 kHz stereo, two ids on one frame", 16000, 2, {{3, 1600}, {4, 1600}, {6, 9000}},
       {{3, "a"}, {4, "b"}, {6, "c"}}, none, {1600, 1601, 9000}},
      // Working frames 2k and 2k + 1 make one frame of the file.
      {"8 kHz, marks added between its frames", 8000, 1, {{1, 801}}, {{1, "a"}},
       [](CVuruzeDoc& doc) {
         doc.AddMark(1603);
         doc.AddMark(3001);
       },
       {801, 1500}},
  };
  DocTest::MessageLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".wav");
    VadTest::WriteFile(path, DocTest::RecordingWithCues(c.channels, c.rate, 16, c.rate * 3 + 37, c.cues, c.labels));
    DocTest::ScratchDoc doc;
    ASSERT_TRUE(Open(doc, path));
    c.edit(doc);
    for (int save = 0; save < 2; ++save) {
      SCOPED_TRACE(save);
      doc.SetModifiedFlag(true);
      ASSERT_TRUE(SaveAndSettle(doc, path));
      std::vector<std::uint32_t> frames;
      for (const auto& [id, offset] : ParseWave(VadTest::ReadFile(path)).cues) frames.push_back(offset);
      std::sort(frames.begin(), frames.end());
      EXPECT_EQ(frames, c.saved);
      DocTest::ScratchDoc fresh;
      ASSERT_TRUE(Open(fresh, path));
      EXPECT_EQ(MarksWithIdsOf(doc.GetWorkWave()), MarksWithIdsOf(fresh.GetWorkWave()));
    }
  }
  EXPECT_EQ(log.texts, std::vector<std::string>{});
}

// The private temporary folder, with the working copy and both caches in
// it, is as large after twenty saves as after the opening.
TEST_F(SaveTest, SavesOfAConvertedRecordingLeaveTheTemporaryFolderAsItWas) {
  const std::string recordings = Path("recordings");
  fs::create_directory(recordings);
  const std::string path = recordings + "/cd.wav";
  VadTest::WriteFile(path, DocTest::Recording(2, 44100, 16, 44100 * 5, {{100, "a"}, {44100, "b"}}));
  CConversionFolder conversion(Path(CConversionFolder::kFolderName));
  DocTest::ScratchDoc doc;
  doc.SetHost(&host_);
  doc.SetConversionFolder(conversion);
  UseCacheFolders(doc);
  // Files and bytes of the temporary folder, the recording's folder aside.
  const auto measure = [&] {
    std::pair<int, std::uintmax_t> files{0, 0};
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
      if (!entry.is_regular_file() || entry.path().string().rfind(recordings, 0) == 0) continue;
      ++files.first;
      files.second += entry.file_size();
    }
    return files;
  };
  ASSERT_TRUE(Open(doc, path));
  ASSERT_TRUE(DocTest::WaitForCaches(doc));
  const auto opened = measure();
  ASSERT_GE(opened.first, 3);  // the working copy and both caches among them
  DocTest::MessageLog log;
  for (int save = 0; save < 20; ++save) {
    DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(save % 2);
    ASSERT_TRUE(doc.SetSelectedMarkLabel("take " + std::to_string(save)));
    ASSERT_TRUE(SaveAndSettle(doc, path));
    ASSERT_TRUE(DocTest::WaitForCaches(doc));
  }
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(measure(), opened);
}

}  // namespace
