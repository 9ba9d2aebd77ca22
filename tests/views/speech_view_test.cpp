// The view's speech-tool commands against stand-in tools: small shell
// scripts in a tool folder whose name holds spaces, quotes and shell
// characters, each doing one thing (print canned alignment lines, fail,
// hang, flood, write recognition results).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "views/execution_error_dialog.h"
#include "views/recognition_dialog.h"
#include "document/speech_tools.h"
#include "views/tool_wait_dialog.h"
#include "views/vuruze_view.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/process.h"
#include "tests/views/views_test_support.h"
#include "tests/support/event_pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "tests/tools/speech_tool_support.h"

namespace {

namespace fs = std::filesystem;
using namespace CommandId;
using DocTest::Mark;

// Three units with their start and end frames between the begin and end lines; the segmentation
// test expects marks at 0, 2280 and 6760 plus an end mark at 15879 from it.
const char* const kCannedAlignment =
    "input: x.wav\n=== begin forced alignment ===\n id: from  to    n_score    unit\n"
    "[   0   12]  -25.3 silB\n[  13   40] -20.1 a\n[  41   99] -21.0 silE\n=== end forced alignment ===\n";

// Hands the recognition request back to the view as the main window does.
class ToolHost : public ViewTest::RecordingHost {
 public:
  // Records the post like the base class and, for ID_RECOGNITION only, calls the view back on a
  // later event-loop turn; tying the shot to the view drops the call if the view is gone by then.
  bool PostCommandToMainWindow(std::uint32_t id, std::intptr_t param) override {
    RecordingHost::PostCommandToMainWindow(id, param);
    if (id == ID_RECOGNITION && view)
      QTimer::singleShot(0, view, [v = view] { v->OnCmdMsg(ID_RECOGNITION, 0, nullptr); });
    return true;
  }
  CVuruzeView* view = nullptr;
};

class SpeechViewTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so scratch_ exists before TMPDIR is pointed at a
  // folder inside it, and tempFolder is read only after that.
  SpeechViewTest()
      : tmp_("TMPDIR", (fs::create_directories(scratch_ / "tmp"), (scratch_ / "tmp").string().c_str())),
        errors_(Dialog::SetExecutionErrorFunction([this](const std::string& text) { errors.push_back(text); })) {
    // The name holds spaces, quotes, a dollar sign, shell operators and backquotes; a command line
    // passed through a shell would split or expand it, so the tests check it reaches the tools
    // unchanged.
    toolFolder = (scratch_ / "tools $HOME \"q\" 'a' ;&|`x`").string() + "/";
    fs::create_directories(toolFolder);
    tempFolder = WideUse::GetTempFolder();
    doc.SetHost(&host);
    const std::string path = (doc.scratch / "take.wav").string();
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 16000, {{100, "x"}, {8000, "y"}}));
    EXPECT_TRUE(doc.OnOpenDocument(path));
    doc.SetPathName(path, false);
    view = std::make_unique<CVuruzeView>(doc);
    // The host can call the view back only once this pointer is set.
    host.view = view.get();
    view->SetSpeechToolFolder(toolFolder);
    view->resize(400, 140);
    view->show();
  }
  // The view goes first, then the error function saved in errors_ is put back, so no later test
  // reports into this fixture's errors.
  ~SpeechViewTest() override {
    view.reset();
    Dialog::SetExecutionErrorFunction(std::move(errors_));
  }

  // A stand-in for `name` in the tool folder running the shell `body`.
  void MakeTool(const std::string& name, const std::string& body) {
    const std::string path = toolFolder + name;
    VadTest::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }
  // A tool that writes its arguments, one a line, into `file` first.
  std::string RecordArguments(const std::string& file) {
    return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (scratch_ / file).string() + "'\n";
  }
  // A file that was never written gives an empty list.
  std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(scratch_ / file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::uint32_t> Offsets() const {
    std::vector<std::uint32_t> offsets;
    for (const RiffWave::CCuePoint& point : doc.GetWorkWave().cue.points) offsets.push_back(point.dwSampleOffset);
    return offsets;
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (const RiffWave::CCuePoint& point : doc.GetWorkWave().cue.points) {
      const int index = doc.GetWorkWave().adtl.FindLabel(point.id);
      labels.push_back(index < 0 ? "<none>" : doc.GetWorkWave().adtl.labels[static_cast<std::size_t>(index)].text);
    }
    return labels;
  }
  // The files the runs left in the temporary folder, but the recogniser's
  // results, which stay by design (the caches' folders are no run's).
  std::vector<std::string> RunFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tempFolder)) {
      if (entry.is_directory()) continue;
      const std::string name = entry.path().filename().string();
      if (name != SpeechTools::SentenceFileName(1) && name != SpeechTools::PhonemeFileName(1)) left.push_back(name);
    }
    return left;
  }
  // The fixture's recording has marks at frames 100 and 8000 labelled "x" and "y".
  void ExpectUnchanged() {
    EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{100, 8000}));
    EXPECT_EQ(Labels(), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.CanUndo());
  }

  // Presses the wait dialog's Cancel button once it shows; counts the ticks
  // of a timer meanwhile, which only run while the event loop is alive.
  void CancelWhenWaiting() {
    auto* timer = new QTimer(view.get());
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
      ++ticks;
      if (auto* wait = dynamic_cast<CToolWaitDialog*>(QApplication::activeModalWidget())) {
        if (!wait->isVisible()) return;
        wait->GetCancelButton()->click();
        timer->stop();
      }
    });
    timer->start(10);
  }

  // Signal 0 only probes whether the pid exists; ESRCH means it no longer does; atoi of an empty
  // or unreadable file gives 0, which also answers false.
  static bool ProcessIsGone(const std::string& pidText) {
    const int pid = std::atoi(pidText.c_str());
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
  }

  VadTest::ScratchFolder scratch_;
  VadTest::ScopedEnv tmp_;
  Dialog::ExecutionErrorFunction errors_;
  std::string toolFolder;
  std::string tempFolder;
  DocTest::MessageLog messages;
  DocTest::ScratchDoc doc;
  ToolHost host;
  std::unique_ptr<CVuruzeView> view;
  std::vector<std::string> errors;
  int ticks = 0;
};

TEST_F(SpeechViewTest, SegmentationReplacesTheMarksAsOneUndoableEdit) {
  // The script copies its sixth argument (the dictionary) and its eleventh (the file list) before
  // they are deleted, so their contents can be checked later.
  MakeTool("julius", RecordArguments("args") + "cp \"$6\" '" + (scratch_ / "dict").string() + "'\ncp \"${11}\" '" +
                         (scratch_ / "list").string() + "'\nprintf '" + kCannedAlignment + "'");
  view->RunSegmentation(" silB a silE ");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{0, 2280, 6760, 15879}));
  EXPECT_EQ(Labels(), (std::vector<std::string>{"silB", "a", "silE", ""}));
  EXPECT_TRUE(doc.IsModified());

  // The tool folder reached the tool unchanged, in separate arguments.
  const std::vector<std::string> args = Lines("args");
  ASSERT_EQ(args.size(), 11u);
  // The two temporary paths change on every run, so the expected command line is rebuilt from the
  // ones the tool actually received.
  EXPECT_EQ(args, SpeechTools::AlignerCommandLine(toolFolder, args[5], args[10]).arguments);
  EXPECT_EQ(VadTest::ReadFile(scratch_ / "dict"), "0 [w_0] silB\n1 [w_1]  a\n2 [w_2] silE\n");
  // The file list held the working path alone; it and the dictionary go.
  EXPECT_EQ(fs::path(args[5]).parent_path().string() + "/", tempFolder);
  EXPECT_EQ(VadTest::ReadFile(scratch_ / "list"), doc.GetWaveFilePath());
  EXPECT_EQ(RunFilesLeft(), std::vector<std::string>{});

  // One undo brings back both old marks and leaves nothing more to undo, so the whole replacement
  // was a single edit.
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{100, 8000}));
  EXPECT_EQ(Labels(), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(doc.CanUndo());
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{0, 2280, 6760, 15879}));
}

TEST_F(SpeechViewTest, FailedRunsShowTheirOutputAndChangeNothing) {
  // Each case's text is searched for after the output heading; a null body means the tool is
  // deleted and not written again.
  const struct {
    const char* name;
    const char* body;  // empty: no tool at all
    const char* shown;  // expected in the text after the output heading
  } cases[] = {
      {"exit 1", "echo 'bad thing'; echo 'on stderr' >&2; exit 1", "出力:\r\nbad thing\non stderr\n"},
      {"no alignment line", "echo 'julius: nothing aligned'", "出力:\r\njulius: nothing aligned\n\r\n("},
      {"killed", "echo before; kill -9 $$", "出力:\r\nbefore\n"},
      {"missing", nullptr, "出力:\r\n\r\n("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the tool at the start of each case keeps the missing case from finding an earlier
    // case's script.
    fs::remove(toolFolder + "julius");
    if (c.body) MakeTool("julius", c.body);
    errors.clear();
    view->RunSegmentation("silB a silE");
    ASSERT_EQ(errors.size(), 1u);
    const std::string head = "セグメンテーションに失敗しました。\r\n\r\nパラメータ:\r\n-h \"" + toolFolder +
                             "hmmdefs_monof_mix16_gid.binhmm\" -dfa \"" + toolFolder + "segmentation.dfa\" -v \"";
    // Every failure text starts with the heading and the parameters, each tool-folder path in
    // double quotes.
    EXPECT_EQ(errors[0].rfind(head, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.shown), std::string::npos) << errors[0];
    ExpectUnchanged();
    EXPECT_EQ(RunFilesLeft(), std::vector<std::string>{});
  }
  // Failures go only to the execution-error function and never to the message log.
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(SpeechViewTest, ASequenceWithoutAPhonemeIsRefusedAndChangesNothing) {
  MakeTool("julius", RecordArguments("args") + "printf '" + kCannedAlignment + "'");
  // Sequences that are empty, blank, or only silB and silE are refused before any run; no args
  // file proves the tool never started.
  for (const char* phonemes : {"", "   ", " \t ", "silB silE", " silE  silB "}) {
    SCOPED_TRACE(std::string("\"") + phonemes + "\"");
    messages.texts.clear();
    view->RunSegmentation(phonemes);
    EXPECT_EQ(messages.texts, std::vector<std::string>{CRecognitionDialog::kNoPhonemes});
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(fs::exists(scratch_ / "args"));
    EXPECT_EQ(RunFilesLeft(), std::vector<std::string>{});
    ExpectUnchanged();
  }
}

// The dialog refuses an emptied sequence where the user typed it and stays
// open; a sequence typed then is aligned.
TEST_F(SpeechViewTest, TheDialogRefusesAnEmptySequenceAndStaysOpen) {
  MakeTool("julius", "printf '" + std::string(kCannedAlignment) + "'");
  CRecognitionDialog& dialog = view->GetRecognitionDialog();
  int step = 0;
  bool openAfterRefusal = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != &dialog) return;
    if (step == 0) {
      dialog.GetPhonemeEdit()->setText(QStringLiteral("  "));
      dialog.GetSegmentButton()->click();
      step = 1;
    } else if (step == 1) {
      // Checked inside the dialog's own loop: still visible, one refusal message, and the
      // fixture's two marks untouched.
      openAfterRefusal = dialog.isVisible() && messages.texts.size() == 1 && Offsets().size() == 2;
      dialog.GetPhonemeEdit()->setText(QStringLiteral("silB a silE"));
      // As when the user tabbed to the button.
      dialog.GetSegmentButton()->setFocus();
      dialog.GetSegmentButton()->click();
      step = 2;
    }
  });
  driver.start(10);
  ASSERT_TRUE(view->OnCmdMsg(ID_SEGMENTATION, 0, nullptr));
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(openAfterRefusal);

  // The next showing starts on the recognition button again, not on the
  // button that ended this one: keys typed in order reach the same fields.
  QWidget* focused = nullptr;
  // Removes the first driver, so it cannot act on the second showing.
  QObject::disconnect(&driver, nullptr, nullptr, nullptr);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != &dialog) return;
    focused = dialog.focusWidget();
    dialog.GetCancelButton()->click();
  });
  view->OnCmdMsg(ID_SEGMENTATION, 0, nullptr);
  EXPECT_EQ(focused, dialog.GetRecogniseButton());
  EXPECT_EQ(messages.texts, std::vector<std::string>{CRecognitionDialog::kNoPhonemes});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{0, 2280, 6760, 15879}));
}

TEST_F(SpeechViewTest, AHangingToolIsCancelledFromTheWaitDialog) {
  // exec lets sleep keep the shell's pid, so the pid written is the very process that must be gone
  // afterwards.
  MakeTool("julius", "echo $$ > '" + (scratch_ / "pid").string() + "'\nexec sleep 60");
  CancelWhenWaiting();
  view->RunSegmentation("silB a silE");
  EXPECT_GT(ticks, 0);
  EXPECT_TRUE(errors.empty());
  ExpectUnchanged();
  EXPECT_EQ(RunFilesLeft(), std::vector<std::string>{});
  EXPECT_TRUE(ProcessIsGone(VadTest::ReadFile(scratch_ / "pid")));
  EXPECT_FALSE(CToolWaitDialog::IsRunning());
}

TEST_F(SpeechViewTest, AHangingToolTimesOut) {
  MakeTool("julius", "echo $$ > '" + (scratch_ / "pid").string() + "'\necho started\nexec sleep 60");
  // A 400 ms limit ends the 60-second sleep; the output printed before the timeout still appears
  // in the error text.
  view->SetSpeechToolTimeout(std::chrono::milliseconds(400));
  view->RunSegmentation("silB a silE");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("出力:\r\nstarted\n\r\n(制限時間を過ぎたため中止しました。)"), std::string::npos) << errors[0];
  ExpectUnchanged();
  EXPECT_EQ(RunFilesLeft(), std::vector<std::string>{});
  EXPECT_TRUE(ProcessIsGone(VadTest::ReadFile(scratch_ / "pid")));
}

TEST_F(SpeechViewTest, WhatHappensDuringTheWaitCannotMixIntoTheRun) {
  const std::string runs = (scratch_ / "runs").string();
  // Each start of the tool appends one line, so the file counts how many runs actually started.
  MakeTool("julius", "echo run >> '" + runs + "'\nsleep 1\nprintf '" + kCannedAlignment + "'");
  const std::string other = (doc.scratch / "other.wav").string();
  VadTest::WriteFile(other, DocTest::Recording(1, 16000, 16, 32000, {{500, "z"}}));
  bool opened = false;
  // Fires about 200 ms in, while the first run is still in its one-second sleep.
  QTimer::singleShot(200, [&] {
    // A second run is refused while the first waits; then another
    // recording comes in (as from a second instance).
    view->RunSegmentation("silB a silE");
    opened = doc.OnOpenDocument(other);
  });
  view->RunSegmentation("silB a silE");
  ASSERT_TRUE(opened);
  // Only one line, so the second request never started a tool.
  EXPECT_EQ(VadTest::ReadFile(runs), "run\n");
  EXPECT_TRUE(errors.empty());
  // The first run's alignment is dropped once another recording is open: the marks are that file's
  // single mark at 500, and the document is unmodified.
  EXPECT_EQ(Offsets(), std::vector<std::uint32_t>{500});
  EXPECT_EQ(Labels(), std::vector<std::string>{"z"});
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(SpeechViewTest, AnOutputFloodIsCapped) {
  // 6 << 20 is 6291456 bytes of output; the error shows only the first outputCap of them plus a
  // note naming the remainder.
  constexpr std::size_t kFlood = 6u << 20;
  MakeTool("julius", "head -c " + std::to_string(kFlood) + " /dev/zero | tr '\\0' x; exit 1");
  view->RunSegmentation("silB a silE");
  ASSERT_EQ(errors.size(), 1u);
  const std::string heading = "出力:\r\n";
  const std::size_t start = errors[0].find(heading);
  ASSERT_NE(start, std::string::npos);
  const Platform::ProcessOptions defaults;
  EXPECT_EQ(errors[0].substr(start + heading.size()),
            std::string(defaults.outputCap, 'x') + Platform::OutputCutNote(kFlood - defaults.outputCap));
  ExpectUnchanged();
}

TEST_F(SpeechViewTest, RecognitionFromTheDialogFeedsTheSegmentation) {
  // Two sentence lines come before the end-of-sentence line and one after it; the phoneme file
  // holds "silB a i" and "u silE" on two lines.
  MakeTool("Recognition", RecordArguments("rargs") + "printf 'あい\\nう\\n=== EndOfSentence ===\\nえ\\n' > '" +
                              tempFolder + "sentence_1.txt'\nprintf 'silB a i\\nu silE\\n' > '" + tempFolder +
                              "phseq_1.txt'");
  MakeTool("julius", "cp \"$6\" '" + (scratch_ / "dict").string() + "'\nprintf '" + kCannedAlignment + "'");
  CRecognitionDialog& dialog = view->GetRecognitionDialog();
  std::string shownSentence;
  int step = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!dialog.isVisible() || QApplication::activeModalWidget() != &dialog) return;
    if (step == 0) {
      dialog.GetRecogniseButton()->click();
      step = 1;
    } else if (step == 1 && !dialog.GetPhonemeEdit()->text().isEmpty()) {
      shownSentence = dialog.GetResultEdit()->text().toStdString();
      dialog.GetPhonemeEdit()->setText(dialog.GetPhonemeEdit()->text() + QStringLiteral(" o"));
      dialog.GetSegmentButton()->click();
      step = 2;
    }
  });
  driver.start(10);
  ASSERT_TRUE(view->OnCmdMsg(ID_SEGMENTATION, 0, nullptr));
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(errors.empty());
  // Only the lines before the end-of-sentence line are shown, each followed by a space; the line
  // after it is dropped.
  EXPECT_EQ(shownSentence, "あい う ");
  // The two phoneme lines joined as "silB a i u silE " plus the typed " o" give this text; the
  // dictionary then puts silB and silE in their own entries and every unit between them in the
  // middle one.
  EXPECT_EQ(dialog.m_phonemes, "silB a i u silE  o");
  EXPECT_EQ(VadTest::ReadFile(scratch_ / "dict"), "0 [w_0] silB\n1 [w_1]  a i u o\n2 [w_2] silE\n");
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{0, 2280, 6760, 15879}));
  // The recogniser's file list is gone after its success; its results stay.
  const std::vector<std::string> args = Lines("rargs");
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(args, SpeechTools::RecogniserCommandLine(toolFolder, args[8]).arguments);
  // The ninth argument is the recogniser's file list, deleted after success, while its phoneme
  // result file stays.
  EXPECT_FALSE(fs::exists(args[8]));
  EXPECT_TRUE(fs::exists(tempFolder + "phseq_1.txt"));
}

TEST_F(SpeechViewTest, RecognitionNeverShowsAnEarlierRunsResults) {
  // Results written before the run; a tool that writes nothing must leave both fields empty, not
  // show these.
  VadTest::WriteFile(tempFolder + "sentence_1.txt", "old\n");
  VadTest::WriteFile(tempFolder + "phseq_1.txt", "silB o silE\n");
  MakeTool("Recognition", "exit 0");
  view->OnRecognition();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(view->GetRecognitionDialog().m_result, "");
  EXPECT_EQ(view->GetRecognitionDialog().m_phonemes, "");

  MakeTool("Recognition", "echo 'no model'; exit 1");
  view->OnRecognition();
  ASSERT_EQ(errors.size(), 1u);
  // A failed recognition reports through the same execution-error function, starting with its own
  // heading and the main.jconf path.
  EXPECT_EQ(errors[0].rfind("音声認識に失敗しました。\r\n\r\nパラメータ:\r\n-C \"" + toolFolder + "main.jconf\"", 0),
            0u);
  EXPECT_NE(errors[0].find("\r\n\r\n出力:\r\nno model\n"), std::string::npos);
  // A failed recognition leaves no file list behind either.
  EXPECT_EQ(RunFilesLeft(), std::vector<std::string>{});
}

TEST_F(SpeechViewTest, CancellingTheDialogRunsNothing) {
  MakeTool("julius", RecordArguments("args") + "printf '" + kCannedAlignment + "'");
  CRecognitionDialog& dialog = view->GetRecognitionDialog();
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != &dialog) return;
    // Even with a valid sequence typed, Cancel must start no tool.
    dialog.GetPhonemeEdit()->setText(QStringLiteral("silB a silE"));
    dialog.GetCancelButton()->click();
  });
  driver.start(10);
  view->OnCmdMsg(ID_SEGMENTATION, 0, nullptr);
  EXPECT_FALSE(fs::exists(scratch_ / "args"));
  ExpectUnchanged();
}

TEST_F(SpeechViewTest, TheCommandsNeedARecording) {
  for (std::uint32_t id : {ID_RECOGNITION, ID_SEGMENTATION}) {
    CCmdUI ui(id);
    // Set to false first, so reading true afterwards proves the handler enabled the commands.
    ui.m_enabled = false;
    ASSERT_TRUE(view->OnCmdMsg(id, 0, &ui));
    EXPECT_TRUE(ui.m_enabled);
  }
  doc.OnNewDocument();
  for (std::uint32_t id : {ID_RECOGNITION, ID_SEGMENTATION}) {
    CCmdUI ui(id);
    ASSERT_TRUE(view->OnCmdMsg(id, 0, &ui));
    EXPECT_FALSE(ui.m_enabled);
  }
}

TEST_F(SpeechViewTest, ApplyingRefusesListsOfDifferentLengths) {
  // Two times against one label is refused, with nothing changed.
  EXPECT_FALSE(doc.ApplySegmentation({0.0, 0.5}, {"a"}));
  ExpectUnchanged();
  // Times are turned into frames and clamped to the 16000-frame recording: -1.0 s gives 0, 0.5 s
  // gives 8000 and 3.0 s gives 16000, and the marks come out in frame order with the label given
  // for each time.
  ASSERT_TRUE(doc.ApplySegmentation({0.5, -1.0, 3.0}, {"あ", "", "b"}));
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{0, 8000, 16000}));
  EXPECT_EQ(Labels(), (std::vector<std::string>{"", "\x82\xa0", "b"}));  // labels are kept in CP932
}

}  // namespace

// The real aligner beside the editor, on a recording spoken piece by piece,
// so the first phoneme of every piece starts where the piece does.
TEST(SpeechViewEndToEnd, EveryPhonemeGetsAMarkNearItsStartUndoneInOneStep) {
  VadTest::ScratchFolder scratch;
  VadTest::ScopedEnv tmp("TMPDIR", scratch.Path().c_str());
  const std::string recording = (scratch / "spoken 'take' $x.wav").string();
  std::vector<long> starts;
  // Skips rather than fails when the tools that build the spoken recording are not installed.
  if (!SpeechToolTest::MakeSpokenRecording(scratch.Path(), {"か", "しゃ", "ま", "な", "い", "と"}, 0.3, 0.25,
                                           recording, starts))
    GTEST_SKIP() << "espeak-ng or sox missing";
  DocTest::MessageLog messages;
  std::vector<std::string> errors;
  const Dialog::ExecutionErrorFunction previous =
      Dialog::SetExecutionErrorFunction([&](const std::string& text) { errors.push_back(text); });
  DocTest::ScratchDoc doc;
  ViewTest::RecordingHost host;
  doc.SetHost(&host);
  ASSERT_TRUE(doc.OnOpenDocument(recording));
  doc.SetPathName(recording, false);
  CVuruzeView view(doc);
  view.SetSpeechToolFolder(SpeechToolTest::ProgramFolder());
  view.RunSegmentation("silB k a sh a m a n a i t o silE");
  // The previous error function is restored before any assertion, so a failed assert cannot leave
  // the hook pointing at this test's local list.
  Dialog::SetExecutionErrorFunction(previous);
  ASSERT_TRUE(errors.empty()) << errors.front();

  // One mark per unit, pauses ("sp") included, then the end mark.
  std::vector<std::string> labels;
  std::vector<std::uint32_t> offsets;
  for (const RiffWave::CCuePoint& point : doc.GetWorkWave().cue.points) {
    const int index = doc.GetWorkWave().adtl.FindLabel(point.id);
    ASSERT_GE(index, 0);
    // Pauses ("sp") get marks too but are skipped here, because how many occur depends on the
    // aligner.
    if (doc.GetWorkWave().adtl.labels[static_cast<std::size_t>(index)].text == "sp") continue;
    labels.push_back(doc.GetWorkWave().adtl.labels[static_cast<std::size_t>(index)].text);
    offsets.push_back(point.dwSampleOffset);
  }
  const std::vector<std::string> expected = {"silB", "k", "a", "sh", "a", "m", "a", "n",
                                             "a",    "i", "t", "o",  "silE", ""};
  ASSERT_EQ(labels, expected);
  EXPECT_EQ(offsets.front(), 0u);
  EXPECT_EQ(offsets.back(), static_cast<std::uint32_t>(SpeechTools::TimeToFrame(
                                SpeechTools::FinalMarkTime(doc.GetWorkWave().GetFrameCount(), 16000), 16000,
                                doc.GetWorkWave().GetFrameCount())));
  // The first phoneme of every piece, and silE, near the true start: 50 ms.
  const std::vector<std::size_t> pieceFirst = {1, 3, 5, 7, 9, 10, 12};
  for (std::size_t p = 0; p < pieceFirst.size(); ++p)
    EXPECT_NEAR(static_cast<double>(offsets[pieceFirst[p]]), static_cast<double>(starts[p]), 800.0)
        << labels[pieceFirst[p]];
  EXPECT_TRUE(doc.IsModified());

  // The recording had no cue points, so one undo empties the list.
  ASSERT_TRUE(doc.Undo());
  EXPECT_TRUE(doc.GetWorkWave().cue.points.empty());
  EXPECT_FALSE(doc.CanUndo());
}

TEST(SpeechViewLifetime, TheDialogGoesWithTheViewOrBeforeIt) {
  for (bool windowFirst : {false, true}) {
    DocTest::ScratchDoc doc;
    QWidget window;
    // The view is created with the window as parent, and the test expects its dialog to be
    // parented to the window too.
    auto* view = new CVuruzeView(doc, &window);
    QPointer<CRecognitionDialog> dialog = &view->GetRecognitionDialog();
    EXPECT_EQ(dialog->parentWidget(), &window);
    // The window may delete its children in either order.
    if (windowFirst) delete dialog.data();
    delete view;
    // In the other case, deleting the view must delete the dialog with it.
    EXPECT_TRUE(dialog.isNull());
  }
}
