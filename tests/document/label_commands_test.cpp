/*
 * Drives the document's label export and import commands through OnCmdMsg, with the save and open
 * dialogs replaced by scoped functions that record the request and return a chosen path, or an
 * empty string to cancel. Each test first calls the fixture's Open, which writes and opens a 2 s,
 * 16 kHz recording with cue marks. It then checks the bytes written, the marks as Marks renders
 * them, the undo history count, the host's posted notifications, the modified flag and the logged
 * messages. Failing cases must leave all of these as they were.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/label_export.h"
#include "document/label_file.h"
#include "document/vuruze_doc.h"
#include "tests/document/document_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using CommandId::ID_LABEL_EXPORT;
using CommandId::ID_LABEL_IMPORT;
using CommandId::ID_MARKS_CHANGED;

// The expected messages are compared verbatim; the export one is also the first line of a failure
// that gives its cause below it.
const std::string kExportFailed = "ラベルファイルの書き出しに失敗しました。";
const std::string kTextImportFailed = "TXTファイルの読み込みに失敗しました。";
const std::string kLabelImportFailed = "ラベルファイルの読み込みに失敗しました。";

// Marks as "offset:label" in list order ("" for a mark without a label).
std::vector<std::string> Marks(const CVuruzeDoc& doc) {
  std::vector<std::string> marks;
  const RiffWave::CRiffWaveModel& wave = doc.GetWorkWave();
  // Walks cue points in list order, so an import's re-sorting shows up here.
  for (const RiffWave::CCuePoint& point : wave.cue.points) {
    // A negative index means the cue has no labl text; that mark renders as "-", as in "8000:-"
    // below.
    const int label = wave.adtl.FindLabel(point.id);
    marks.push_back(std::to_string(point.dwSampleOffset) + ":" +
                    (label < 0 ? std::string("-") : wave.adtl.labels[static_cast<std::size_t>(label)].text));
  }
  return marks;
}

// The files of a folder, by name.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator order is unspecified, so names are sorted to make the vector comparisons
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

// A document open on take.wav (2 s at 16 kHz) in a folder of its own; the
// label files the tests choose go to `out`.
class LabelCommandsTest : public ::testing::Test {
 protected:
  // out is created first so dialog answers can point into it; 32000 frames at 16000 Hz give the 2
  // s recording.
  void Open(const std::vector<DocTest::Mark>& marks) {
    fs::create_directory(out);
    path = (folder / "take.wav").string();
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 32000, marks));
    // The host is set before opening, and its posts are then cleared, so each test sees only what
    // its command posts.
    doc.SetHost(&host);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetPathName(path, false);
    host.posted.clear();
  }

  VadTest::ScratchFolder folder;
  // Declared after folder, which it is initialised from; the member order must stay so.
  fs::path out = folder / "out";
  std::string path;
  DocTest::RecordingHost host;
  DocTest::ScratchDoc doc;
  DocTest::MessageLog log;
};

// A CP932 label, a mark without a label between two labelled ones, and a
// label with a line break (as a recording's labl record may hold one).
const std::vector<DocTest::Mark> kMarks = {{0, "\x82\xa0"}, {8000, ""}, {16000, "b\r\nc"}};
// Worked: the unlabelled mark at 8000 adds no line, so the first label runs to the next labelled
// mark at 16000 (1.002500). The last label runs to the 32000-frame end (2.002500), with its CR LF
// written as two spaces.
const std::string kExported = "0.000000\t1.002500\t\x82\xa0\r\n1.002500\t2.002500\tb  c\r\n";

TEST_F(LabelCommandsTest, ExportWritesTheLabelFileUnderTheChosenName) {
  Open(kMarks);
  struct Case {
    const char* chosen;
    const char* written;
  };
  // A bare name gets ".lab" added, while a name already ending in ".txt" or ".lab" is kept as
  // chosen.
  const Case cases[] = {{"plain", "plain.lab"}, {"as text.txt", "as text.txt"}, {"again.lab", "again.lab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    log.texts.clear();
    Dialog::CSaveFileRequest asked;
    Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
      asked = request;
      return (out / c.chosen).string();
    });
    // True only says the command was handled; later tests show it is true on cancel and on failure
    // too.
    EXPECT_TRUE(doc.OnCmdMsg(ID_LABEL_EXPORT, 0, nullptr));
    // The suggested name is the recording's stem, without ".wav".
    EXPECT_EQ(asked.initialName, "take");
    EXPECT_EQ(asked.defaultExtension, "lab");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].description + "|" + asked.filters[0].pattern, "LABファイル|*.lab");
    EXPECT_EQ(asked.filters[1].description + "|" + asked.filters[1].pattern, "TXTファイル|*.txt");
    EXPECT_EQ(VadTest::ReadFile(out / c.written), kExported);
    // The line break written as spaces is told, once each time.
    EXPECT_EQ(log.texts, std::vector<std::string>{DescribeReplacedLabelBreaks(1)});
  }
  // Exporting is no edit.
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"again.lab", "as text.txt", "plain.lab"}));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(host.posted.empty());
  EXPECT_EQ(Marks(doc), (std::vector<std::string>{"0:\x82\xa0", "8000:-", "16000:b\r\nc"}));
}

TEST_F(LabelCommandsTest, ImportReplacesTheMarksAsOneUndoableEdit) {
  Open(kMarks);
  const std::string file = (out / "in.txt").string();
  // Out of order, a two-word label, an empty line and a last line without CR LF.
  VadTest::WriteFile(file, "1.0\t1.2\tb\r\n0.5\t0.7\tsil x\r\n\r\n1.5\t2\t\x82\xa0");
  CLabelFileReport told;
  told.bad.numbers = {3};
  // The gaps after "sil x" and "b" became part of those labels.
  told.endMoved.numbers = {1, 2};
  Dialog::COpenFileRequest asked;
  Dialog::CScopedOpenFileDialogFunction dialog([&](const Dialog::COpenFileRequest& request) {
    asked = request;
    return file;
  });
  // The history count is taken before the command so exactly one added state can be checked.
  const std::size_t states = DocTest::Inside(doc).m_history.GetCount();
  EXPECT_TRUE(doc.OnCmdMsg(ID_LABEL_IMPORT, 0, nullptr));
  EXPECT_EQ(asked.defaultExtension, "");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].description + "|" + asked.filters[0].pattern, "すべてのファイル|*.*");

  // Times are seconds × 16000 and sorted by start: 0.5 → 8000, 1.0 → 16000, 1.5 → 24000, whatever
  // their order in the file.
  EXPECT_EQ(Marks(doc), (std::vector<std::string>{"8000:sil x", "16000:b", "24000:\x82\xa0"}));
  EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), states + 1);
  // The document posts exactly one marks-changed notification for the whole import.
  EXPECT_EQ(host.posted, (std::vector<std::pair<std::uint32_t, std::intptr_t>>{{ID_MARKS_CHANGED, 0}}));
  EXPECT_TRUE(doc.IsModified());
  // The empty line is told by its number, not made a mark, in one message
  // with the gaps.
  EXPECT_EQ(log.texts, std::vector<std::string>{told.Describe()});

  // One undo brings back all three old marks, the unlabelled one included, which shows the import
  // is a single edit.
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Marks(doc), (std::vector<std::string>{"0:\x82\xa0", "8000:-", "16000:b\r\nc"}));
}

TEST_F(LabelCommandsTest, CancellingEitherDialogChangesNothing) {
  Open(kMarks);
  Dialog::CScopedSaveFileDialogFunction save([](const Dialog::CSaveFileRequest&) { return std::string(); });
  Dialog::CScopedOpenFileDialogFunction open([](const Dialog::COpenFileRequest&) { return std::string(); });
  const std::size_t states = DocTest::Inside(doc).m_history.GetCount();
  // Both commands share one baseline; neither may add history, posts, messages or files.
  for (std::uint32_t id : {ID_LABEL_EXPORT, ID_LABEL_IMPORT}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(doc.OnCmdMsg(id, 0, nullptr));
    EXPECT_EQ(Marks(doc), (std::vector<std::string>{"0:\x82\xa0", "8000:-", "16000:b\r\nc"}));
    EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), states);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(host.posted.empty());
    EXPECT_TRUE(log.texts.empty());
    EXPECT_TRUE(FilesIn(out).empty());
  }
}

TEST_F(LabelCommandsTest, AnImportThatCannotBeReadSaysSoAndKeepsTheMarks) {
  Open(kMarks);
  VadTest::WriteFile(out / "empty.lab", "");
  VadTest::WriteFile(out / "words.txt", "no times here\n");
  VadTest::WriteFile(out / "words", "no times here\n");
  CLabelFileReport firstLine;
  firstLine.bad.numbers = {1};
  // A ".txt" file is called a TXT file, any other a label file.
  const struct {
    const char* name;
    std::vector<std::string> told;
  } cases[] = {{"missing.lab", {kLabelImportFailed}},
               {"empty.lab", {kLabelImportFailed}},
               {"missing.TXT", {kTextImportFailed}},
               {"words.txt", {firstLine.Describe(), kTextImportFailed}},
               {"words", {firstLine.Describe(), kLabelImportFailed}}};
  // An extension of ".txt" in any case selects the TXT wording. A file that parses to nothing logs
  // the line report first, then the failure, while a missing or empty file logs only the failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* name = c.name;
    Dialog::CScopedOpenFileDialogFunction open([&](const Dialog::COpenFileRequest&) { return (out / name).string(); });
    const std::size_t states = DocTest::Inside(doc).m_history.GetCount();
    log.texts.clear();
    EXPECT_TRUE(doc.OnCmdMsg(ID_LABEL_IMPORT, 0, nullptr));
    EXPECT_EQ(log.texts, c.told);
    EXPECT_EQ(Marks(doc), (std::vector<std::string>{"0:\x82\xa0", "8000:-", "16000:b\r\nc"}));
    EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), states);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(host.posted.empty());
  }
}

TEST_F(LabelCommandsTest, AnExportOntoTheOpenRecordingIsRefusedAndKeepsIt) {
  Open(kMarks);
  const std::string original = VadTest::ReadFile(path);
  const fs::path link = folder / "link.wav";
  fs::create_symlink(path, link);
  // Both the path itself and a symlink to it are refused, so the check compares the file named,
  // not the text of the name.
  for (const std::string& chosen : {path, link.string()}) {
    SCOPED_TRACE(chosen);
    Dialog::CScopedSaveFileDialogFunction save([&](const Dialog::CSaveFileRequest&) { return chosen; });
    log.texts.clear();
    EXPECT_TRUE(doc.OnCmdMsg(ID_LABEL_EXPORT, 0, nullptr));
    EXPECT_EQ(log.texts, std::vector<std::string>{kExportFailed});
    EXPECT_EQ(VadTest::ReadFile(path), original);
  }
}

TEST_F(LabelCommandsTest, AnExportThatCannotBeWrittenSaysSoAndLeavesNoFile) {
  Open(kMarks);
  // A folder that does not exist.
  {
    Dialog::CScopedSaveFileDialogFunction save(
        [&](const Dialog::CSaveFileRequest&) { return (out / "none" / "x.lab").string(); });
    EXPECT_TRUE(doc.OnCmdMsg(ID_LABEL_EXPORT, 0, nullptr));
    // Told why.
    ASSERT_EQ(log.texts.size(), 1u);
    // rfind at position 0 is a prefix test: the failure line, a newline, then the system's reason.
    EXPECT_EQ(log.texts[0].rfind(kExportFailed + "\n", 0), 0u) << log.texts[0];
    EXPECT_NE(log.texts[0].find(std::generic_category().message(ENOENT)), std::string::npos) << log.texts[0];
    // Nothing, not even a partly written file, is left in out.
    EXPECT_TRUE(FilesIn(out).empty());
  }
  // A read-only folder, in a child that mounts it so when privileged.
  ASSERT_TRUE(DocTest::WaitForCaches(doc));
  const fs::path locked = out / "locked";
  fs::create_directory(locked);
  int status = 0;
  // The lambda runs in a child process, so its mounts, mode change and dialog stay there; its
  // returned string is the report.
  const std::string report = VadTest::RunInChild(
      [&]() -> std::string {
        // Root ignores mode bits, so a read-only bind mount in private mounts is used, giving
        // EROFS. Other users get a 0555 folder and EACCES.
        if (::geteuid() == 0) {
          if (!VadTest::EnterPrivateMounts() ||
              ::mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
              ::mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return "skip";
        } else if (::chmod(locked.c_str(), 0555) != 0) {
          return "skip";
        }
        DocTest::MessageLog childLog;
        Dialog::CScopedSaveFileDialogFunction save(
            [&](const Dialog::CSaveFileRequest&) { return (locked / "x.lab").string(); });
        std::ostringstream result;
        // The bool streams as 1, then each logged text, then the count of files left in the
        // folder, expected 0.
        result << doc.OnCmdMsg(ID_LABEL_EXPORT, 0, nullptr);
        for (const std::string& text : childLog.texts) result << "|" << text;
        result << "|" << FilesIn(locked).size();
        // chmod changes the real folder, not a child-only copy, so write access is given back to
        // let the scratch folder be removed.
        if (::geteuid() != 0) ::chmod(locked.c_str(), 0755);
        return result.str();
      },
      status);
  // "skip" means neither way to make a read-only folder worked here.
  if (report == "skip") GTEST_SKIP() << "no read-only folder can be made here";
  const std::string why = std::generic_category().message(::geteuid() == 0 ? EROFS : EACCES);
  EXPECT_EQ(report.rfind("1|" + kExportFailed + "\n", 0), 0u) << report;
  EXPECT_NE(report.find(why + "|0"), std::string::npos) << report;
  EXPECT_TRUE(FilesIn(locked).empty());
}

}  // namespace
