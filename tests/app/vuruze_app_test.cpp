/*
 * Drives the whole editor through CVuruzeApp and its main frame. It covers start-up on
 * command-line files, opening, refusing and closing recordings, the recent file list, the
 * temporary and conversion folders, and refusing a file that another running instance holds. Most
 * tests build the app in process from settings_ and read every message box text from log_.
 * ChildEditor spawns the built program in a world of scratch folders for checks across processes
 * and for cleanup at start and exit. Settings that start-up reads once per process are checked in
 * death-test children, which exit 0 when their check holds.
 */
#include "app/vuruze_app.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/instance_query.h"
#include "app/main_frame.h"
#include "document/command_ids.h"
#include "document/conversion_folder.h"
#include "views/label_edit_box.h"
#include "document/vuruze_doc.h"
#include "views/vuruze_view.h"
#include "foundation/paths.h"
#include "foundation/stale_file.h"
#include "foundation/temp_folder.h"
#include "platform/text.h"
#include "tests/app/app_test_support.h"
#include "tests/document/document_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_error.h"

// The process environment is copied so that the spawned editor gets the same variables, apart from
// those it overrides.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using DocTest::Recording;

// Every refusal to open a file is expected to end its message with this text, after the path and
// the reason.
const std::string kCheck = "\nファイルを確認して下さい。";

class AppTest : public AppTestSupport::AppWorldTest {
 protected:
  // Tests whose start-up is meant to fail pass false for expected.
  CVuruzeApp& Start(const std::vector<std::string>& arguments, bool expected = true) {
    return StartApp(arguments, expected);
  }
  std::string Title() const { return app_->GetMainFrame()->windowTitle().toStdString(); }
};

TEST_F(AppTest, StartsOnTheFileNamedOnTheCommandLine) {
  const std::string path = Write("take.wav", Recording(1, 16000, 16, 16000, {{10, "a"}}));
  CVuruzeApp& app = Start({"-p", path});
  EXPECT_TRUE(log_.texts.empty());
  ASSERT_NE(app.GetDocument(), nullptr);
  EXPECT_EQ(app.GetDocument()->GetPathName(), path);
  EXPECT_EQ(app.GetDocument()->GetWorkWave().GetFrameCount(), 16000);
  EXPECT_EQ(Title(), "take.wav - VAD by Halvern");
  EXPECT_TRUE(app.GetMainFrame()->isVisible());
  EXPECT_EQ(app.GetMainFrame()->GetSplitter()->count(), 2);
  // The instance socket must exist while the app runs; the checks after ExitInstance require it to
  // be gone.
  const std::string socket = app.GetMainFrame()->GetInstanceSocketPath();
  EXPECT_TRUE(fs::exists(socket));
  EXPECT_EQ(app.GetRecentFileList().GetEntries(), std::vector<std::string>{path});

  // The recent list reaches the profile only once the app exits, which is why File1 is read after
  // the reset.
  EXPECT_EQ(app.ExitInstance(), 0);
  app_.reset();
  EXPECT_EQ(profile_->GetProfileString("Recent File List", "File1", ""), path);
  EXPECT_FALSE(fs::exists(socket));
}

TEST_F(AppTest, StartsWithAnEmptyDocumentWithoutAFile) {
  CVuruzeApp& app = Start({"-p"});
  EXPECT_EQ(app.GetDocument()->GetPathName(), "");
  EXPECT_EQ(Title(), "無題 - VAD by Halvern");
  EXPECT_TRUE(log_.texts.empty());
}

TEST_F(AppTest, AFileThatCannotBeOpenedEndsTheStartUp) {
  const std::string missing = (scratch_ / "missing.wav").string();
  Start({missing}, false);
  // The refusal reads the path, a newline, the reason and then kCheck.
  EXPECT_EQ(log_.texts, std::vector<std::string>{missing + "\nファイルが存在しません。" + kCheck});
}

// A FIFO named on the command line is refused like any file that cannot be
// opened, without waiting for a writer (the alarm ends a child that waits).
TEST_F(AppTest, AFifoOnTheCommandLineIsRefusedAtOnce) {
  const std::string fifo = (scratch_ / "pipe.wav").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int status = -1;
  // The child builds its own app from settings_ and sets a 30-second alarm, so a child stuck
  // opening the FIFO is killed by the signal. Its answer joins whether start-up succeeded (0 or 1)
  // and the first logged text, separated by ";".
  const std::string answer = VadTest::RunInChild(
      [&] {
        ::alarm(30);
        app_ = std::make_unique<CVuruzeApp>(settings_);
        const bool started = app_->InitInstance({fifo});
        app_->ExitInstance();
        app_.reset();
        return std::to_string(started) + ";" + (log_.texts.empty() ? "" : log_.texts[0]);
      },
      status);
  // A child killed by the alarm does not count as exited, so this fails instead of hanging.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(answer, "0;" + fifo + "\n通常のファイルではないため開けません。" + kCheck);
}

// Another user took the usual temporary folder first: the editor starts all
// the same, in a new folder beside it (not the small runtime folder, private
// as it is), and says so once, not again at the next open. The choice is
// kept for this usual folder only, which no other test uses.
TEST_F(AppTest, ATakenTemporaryFolderIsToldOnceAtStart) {
  const fs::path tmp = scratch_ / "tmp";
  // The usual folder is named VAD-<effective uid> inside TMPDIR, so creating it first and giving
  // it away makes it another user's.
  const fs::path taken = tmp / ("VAD-" + std::to_string(::geteuid()));
  const fs::path runtime = scratch_ / "runtime";
  fs::create_directories(taken);
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  // Changing the owner needs privileges the test may lack; without them the test is skipped.
  if (::chown(taken.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give a folder away";
  // ScopedEnv sets the variable for the rest of the test, so the app resolves its folders inside
  // the scratch world.
  VadTest::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
  VadTest::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
  const std::string first = Write("first.wav", Recording(1, 16000, 16, 16000, {{10, "a"}}));
  const std::string second = Write("second.wav", Recording(1, 16000, 16, 16000, {{20, "b"}}));
  CVuruzeApp& app = Start({"-p", first});
  std::vector<std::string> made;
  // The only new entry in tmp besides the taken folder must be the one the app made; a trailing
  // slash is added to match the form the app reports.
  for (const auto& entry : fs::directory_iterator(tmp))
    if (entry.path() != taken) made.push_back(entry.path().string() + "/");
  ASSERT_EQ(made.size(), 1u);
  const std::string used = made[0];
  // rfind at position 0 checks that the new folder's path begins with the taken folder's path
  // followed by "-".
  EXPECT_EQ(used.rfind(taken.string() + "-", 0), 0u) << used;
  const std::vector<std::string> told = {"一時フォルダー " + taken.string() +
                                         " は 他のユーザー (uid 65534) のものであるため使いません。代わりに " + used +
                                         " を使います。"};
  EXPECT_EQ(log_.texts, told);
  EXPECT_EQ(WideUse::GetTempFolder(), used);
  // Opening a second file must not repeat the notice, so the log still holds only the first
  // message.
  EXPECT_NE(app.OpenDocumentFile(second), nullptr);
  EXPECT_EQ(log_.texts, told);
  // Nothing was written into the folder that belongs to the other user.
  EXPECT_TRUE(fs::is_empty(taken));
}

// The user presses Cancel in every conversion's progress dialog.
class CancellingApp : public CVuruzeApp {
 public:
  using CVuruzeApp::CVuruzeApp;
  // RunProgress stands in for the progress dialog. It counts each call, asks the work to stop, and
  // returns false as a cancelled run does.
  bool RunProgress(const CProgressTask& task) override {
    ++cancelled;
    if (task.work != nullptr) task.work->RequestStop();
    return false;
  }
  // One call per conversion the app ran, which is one per file opened that needed converting.
  int cancelled = 0;
};

// A cancelled conversion is no failure of the file: the program keeps
// running with what it had, says nothing, and the recent list keeps it.
TEST_F(AppTest, ACancelledConversionLeavesTheEditorRunning) {
  const std::string stereo = Write("stereo 44k.wav", Recording(2, 44100, 16, 441000));
  // A typed reference is kept before ownership moves into app_, so the fixture still tears the app
  // down while the test reads cancelled.
  auto app = std::make_unique<CancellingApp>(settings_);
  CancellingApp& running = *app;
  app_ = std::move(app);
  EXPECT_TRUE(running.InitInstance({stereo}));
  EXPECT_EQ(running.cancelled, 1);
  EXPECT_TRUE(log_.texts.empty());
  EXPECT_TRUE(running.GetMainFrame()->isVisible());
  // After the cancelled start-up the document is empty: no path and no frames.
  EXPECT_EQ(running.GetDocument()->GetPathName(), "");
  EXPECT_EQ(running.GetDocument()->GetWorkWave().GetFrameCount(), 0);

  const std::string take = Write("take.wav", Recording(1, 16000, 16, 1600));
  ASSERT_TRUE(running.OpenDocumentFile(take));
  // Adding stereo again moves it to the front, so ID_FILE_MRU_FILE1 opens it and its conversion is
  // cancelled a second time.
  running.GetRecentFileList().Add(stereo);
  running.GetMainFrame()->OnCommand(CommandId::ID_FILE_MRU_FILE1, 0);
  EXPECT_EQ(running.cancelled, 2);
  EXPECT_TRUE(log_.texts.empty());
  EXPECT_EQ(running.GetDocument()->GetPathName(), take);
  // The cancelled open leaves take open, and stereo stays first in the list.
  EXPECT_EQ(running.GetRecentFileList().GetEntries(), (std::vector<std::string>{stereo, take}));
}

TEST_F(AppTest, OnlyWaveFilesEnterTheRecentFileListAndLabelFilesOpenIntoTheRecording) {
  CVuruzeApp& app = Start({});
  // The upper-case .WAV extension is accepted as a wave file.
  const std::string wav = Write("Take.WAV", Recording(1, 16000, 16, 32000));
  const std::string lab = Write("marks.lab", "0.5\t1.0\tsil\n");
  ASSERT_EQ(app.OpenDocumentFile(wav), app.GetDocument());
  // The label file merges into the open recording: its one line adds one cue and marks the
  // document modified, and its path never enters the recent list.
  ASSERT_EQ(app.OpenDocumentFile(lab), app.GetDocument());
  EXPECT_EQ(app.GetRecentFileList().GetEntries(), std::vector<std::string>{wav});
  EXPECT_EQ(app.GetDocument()->GetPathName(), wav);
  EXPECT_EQ(Title(), "Take.WAV - VAD by Halvern");
  EXPECT_EQ(app.GetDocument()->GetWorkWave().cue.GetCount(), 1);
  EXPECT_TRUE(app.GetDocument()->IsModified());

  // Opening the open file again, under any name, changes nothing and asks nothing.
  fs::create_symlink(wav, scratch_ / "link.wav");
  EXPECT_EQ(app.OpenDocumentFile((scratch_ / "link.wav").string()), app.GetDocument());
  EXPECT_TRUE(log_.texts.empty());
  EXPECT_EQ(app.GetDocument()->GetWorkWave().cue.GetCount(), 1);
}

TEST_F(AppTest, CloseAsksAboutChangesAndLeavesAnEmptyDocument) {
  const std::string wav = Write("take.wav", Recording(1, 16000, 16, 32000));
  CVuruzeApp& app = Start({wav});
  CVuruzeDoc& doc = *app.GetDocument();
  ASSERT_TRUE(app.OpenDocumentFile(Write("take2.lab", "0.5\t1.0\tsil\n")));
  ASSERT_TRUE(doc.IsModified());

  // Each queued answer is consumed by the next message box. Cancel on the save question keeps the
  // recording open.
  log_.answers.push_back(Dialog::MessageBoxAnswer::Cancel);
  app.GetMainFrame()->OnCommand(CommandId::ID_FILE_NEW, 0);
  EXPECT_EQ(log_.texts, std::vector<std::string>{wav + " への変更を保存しますか?"});
  EXPECT_EQ(doc.GetPathName(), wav);

  // No discards the changes, which leaves an empty, unmodified document.
  log_.answers.push_back(Dialog::MessageBoxAnswer::No);
  app.GetMainFrame()->OnCommand(CommandId::ID_FILE_NEW, 0);
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_EQ(doc.GetWorkWave().GetFrameCount(), 0);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(Title(), "無題 - VAD by Halvern");
  // With no recording a label file is refused.
  EXPECT_EQ(app.OpenDocumentFile(Write("x.lab", "0\t1\ta\n")), nullptr);
  EXPECT_EQ(log_.texts.back(), "WAVファイルを開く前にラベルファイルを開くことはできません。");
}

TEST_F(AppTest, ARefusedOpenKeepsTheRecordingAndItsChanges) {
  const std::string wav = Write("take.wav", Recording(1, 16000, 16, 32000));
  CVuruzeApp& app = Start({wav});
  ASSERT_TRUE(app.OpenDocumentFile(Write("take.lab", "0.5\t1.0\tsil\n")));
  log_.answers.push_back(Dialog::MessageBoxAnswer::No);  // do not save, go on
  const std::string stereo = Write("stereo.wav", DocTest::UnconvertibleStereo(100));
  // The unconvertible stereo file is refused only after the save question was answered, and the
  // open recording keeps its path, its mark and its modified state.
  EXPECT_EQ(app.OpenDocumentFile(stereo), nullptr);
  EXPECT_EQ(log_.texts.back(), stereo + "\nWaveファイルがモノラルではありません。" + kCheck);
  EXPECT_EQ(app.GetDocument()->GetPathName(), wav);
  EXPECT_TRUE(app.GetDocument()->IsModified());
  EXPECT_EQ(app.GetDocument()->GetWorkWave().cue.GetCount(), 1);
}

TEST_F(AppTest, ARecentFileThatCannotBeOpenedLeavesTheList) {
  const std::string a = Write("a.wav", Recording(1, 16000, 16, 100));
  const std::string b = Write("b.wav", Recording(1, 16000, 16, 100));
  CVuruzeApp& app = Start({});
  ASSERT_TRUE(app.OpenDocumentFile(a));
  ASSERT_TRUE(app.OpenDocumentFile(b));
  fs::remove(a);
  // ID_FILE_MRU_FILE1 + 1 picks the second entry, a.wav, because b.wav was opened last. Its file
  // is gone, so the open fails, the entry leaves the list, and b.wav stays open.
  app.GetMainFrame()->OnCommand(CommandId::ID_FILE_MRU_FILE1 + 1, 0);
  EXPECT_EQ(app.GetRecentFileList().GetEntries(), std::vector<std::string>{b});
  EXPECT_EQ(app.GetDocument()->GetPathName(), b);
}

TEST_F(AppTest, DroppedFilesOpenInTurn) {
  const std::string wav = Write("drop.wav", Recording(1, 16000, 16, 32000));
  const std::string lab = Write("drop.txt", "0.5\t1.0\tsil\n1.0\t1.5\tx\n");
  CVuruzeApp& app = Start({});
  // The files open in the order given: the recording first, then the two label lines as two cues.
  app.GetMainFrame()->OnDropFiles({wav, lab});
  EXPECT_EQ(app.GetDocument()->GetPathName(), wav);
  EXPECT_EQ(app.GetDocument()->GetWorkWave().cue.GetCount(), 2);
}

TEST_F(AppTest, TheAboutBoxShowsTheProductAndEndsWithOk) {
  CVuruzeApp& app = Start({});
  QString title;
  QStringList texts;
  // The zero timer runs inside the about box's modal loop. It records the box's title and
  // non-empty label texts, then clicks the push button whose object name is "1" to end the box.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    title = box->windowTitle();
    for (const QLabel* label : box->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
    if (auto* ok = box->findChild<QPushButton*>(QStringLiteral("1"))) ok->click();
  });
  // Should the box not be found, it is closed all the same.
  QTimer::singleShot(20000, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  app.GetMainFrame()->OnCommand(CommandId::ID_APP_ABOUT, 0);
  EXPECT_EQ(title.toStdString(), "バージョン情報 VAD");
  // The box has exactly three labels with text, and the version line comes first.
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0].toStdString(), "VAD Version 1.0");
}

TEST_F(AppTest, ExitDeletesOnlyThisInstancesConversionFolder) {
  Start({});
  CConversionFolder& conversion = CConversionFolder::GetInstance();
  // mine is this instance's conversion folder; a copy written into it must disappear at exit.
  const std::string mine = conversion.GetFolder();
  ASSERT_FALSE(mine.empty());
  VadTest::WriteFile(mine + "!copy.wav", "copy");
  // Another live instance's folder, held as that instance holds it, so no
  // start-up sweep (of this or a test running beside it) takes it.
  const std::string other = conversion.GetParentFolder() + std::to_string(::getpid()) + "-other/";
  fs::create_directories(other);
  VadTest::WriteFile(other + "!copy.wav", "copy");
  WideUse::CFileInUse otherInstance;
  ASSERT_TRUE(otherInstance.Hold(other));

  app_->ExitInstance();
  app_.reset();
  // Exit removes only this instance's folder; the held folder's file stays, and the test removes
  // that folder itself.
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(other + "!copy.wav"));
  fs::remove_all(other);
}

// The editor started as a program of its own, in a world of scratch folders.
class ChildEditor {
 public:
  // The child gets the parent's environment, with an offscreen Qt platform and the temporary,
  // runtime and config folders moved into world.
  ChildEditor(const fs::path& world, const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["TMPDIR"] = (world / "tmp").string();
    env["XDG_RUNTIME_DIR"] = (world / "runtime").string();
    env["XDG_CONFIG_HOME"] = (world / "config").string();
    for (const char* folder : {"tmp", "runtime", "config"}) fs::create_directories(world / folder);
    // Setting owner_all replaces the folder's permissions, leaving them owner-only.
    fs::permissions(world / "runtime", fs::perms::owner_all);
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    // The test program lies in <build>/tests/, the editor in <build>/.
    std::string program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "vad";
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error goes to /dev/null, which keeps its messages out of the test
    // output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // spawned_ is true only when posix_spawn succeeded; a failed spawn also leaves the destructor
    // with nothing to stop.
    spawned_ = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  // An editor still running when the test ends is stopped here. Stop sets pid_ to -1, so an
  // explicit Stop is not repeated.
  ~ChildEditor() {
    if (spawned_ && pid_ > 0) Stop();
  }
  bool Spawned() const { return spawned_; }
  pid_t Pid() const { return pid_; }
  // Asks it to end as a session manager would; its exit status (-1 when it did not exit).
  int Stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal rather than by exit yields -1, which fails the tests' comparisons
    // with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool spawned_ = false;
};

// Waits until the editor in `folder` says it has `path` open.
bool WaitUntilOpenElsewhere(const std::string& folder, const std::string& path) {
  // Polls for up to 60 seconds. Each query may wait up to 5 seconds for an answer, and there is a
  // 50 ms pause between queries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (InstanceQuery::AskOtherInstances(folder, path, std::chrono::seconds(5))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Every entry below `root` that is not a folder, except in the folders of
// the caches, which are kept for the next time a recording is opened.
std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> files;
  if (!fs::exists(root)) return files;
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
    // disable_recursion_pending skips the contents of the two cache folders. The cache folders
    // themselves are never listed, because folders are never counted.
    if (entry->is_directory() && (entry->path().filename() == "WVCache" || entry->path().filename() == "SVCache"))
      entry.disable_recursion_pending();
    else if (!entry->is_directory())
      files.push_back(entry->path().string());
  }
  return files;
}

TEST_F(AppTest, AFileAnotherInstanceHasOpenIsRefusedUnderAnyName) {
  const std::string wav = Write("shared.wav", Recording(1, 16000, 16, 16000));
  const std::string free = Write("free.wav", Recording(1, 16000, 16, 16000));
  fs::create_symlink(wav, scratch_ / "alias.wav");
  const fs::path world = scratch_ / "world";
  // The child editor opens wav and answers queries in its own runtime folder, which this app is
  // pointed at below.
  ChildEditor other(world, {wav});
  ASSERT_TRUE(other.Spawned());
  const std::string folder = (world / "runtime" / "VAD").string() + "/";
  ASSERT_TRUE(WaitUntilOpenElsewhere(folder, wav));

  settings_.instanceFolder = folder;
  CVuruzeApp& app = Start({});
  const std::string alias = (scratch_ / "alias.wav").string();
  // The symlink names the held file, so it is refused as well. The message is the alias path, a
  // newline and kHeldByOtherInstance, and the list stays empty.
  EXPECT_EQ(app.OpenDocumentFile(alias), nullptr);
  EXPECT_EQ(log_.texts, std::vector<std::string>{alias + "\n" + CVuruzeApp::kHeldByOtherInstance});
  EXPECT_EQ(app.GetDocument()->GetPathName(), "");
  EXPECT_EQ(app.GetRecentFileList().GetCount(), 0u);
  // Another file opens, and a start on the held file ends.
  EXPECT_EQ(app.OpenDocumentFile(free), app.GetDocument());
  app.ExitInstance();
  app_.reset();
  // A start-up on the held file must fail; false tells StartApp to expect that.
  Start({wav}, false);
  app_->ExitInstance();
  app_.reset();

  EXPECT_EQ(other.Stop(), 0);
  // The child must exit with 0 and leave nothing behind in its runtime folder.
  EXPECT_TRUE(FilesBelow(world / "runtime").empty());
}

TEST_F(AppTest, StartAndExitLeaveNoTemporaryFilesOfTheInstance) {
  // A recording that needs a working copy.
  const std::string wav = Write("take.wav", Recording(2, 44100, 16, 44100, {{100, "a"}}));
  const fs::path world = scratch_ / "world";
  ChildEditor editor(world, {wav});
  ASSERT_TRUE(editor.Spawned());
  const std::string folder = (world / "runtime" / "VAD").string() + "/";
  ASSERT_TRUE(WaitUntilOpenElsewhere(folder, wav));
  // While the child runs, its runtime folder holds only its socket, named after its process id.
  EXPECT_EQ(FilesBelow(world / "runtime"), std::vector<std::string>{folder + std::to_string(editor.Pid()) + ".sock"});
  const std::vector<std::string> copies = FilesBelow(world / "tmp");
  ASSERT_EQ(copies.size(), 1u);
  // The stereo 44.1 kHz recording gets one working copy, named "!" plus the file's name, in a
  // per-instance folder under VADConvert.
  EXPECT_EQ(fs::path(copies[0]).filename(), "!take.wav");
  EXPECT_EQ(fs::path(copies[0]).parent_path().parent_path().filename(), "VADConvert");
  EXPECT_EQ(editor.Stop(), 0);
  EXPECT_TRUE(FilesBelow(world / "runtime").empty());
  EXPECT_TRUE(FilesBelow(world / "tmp").empty());
  // Exit removes the copy and also the per-instance folder that held it.
  EXPECT_FALSE(fs::exists(fs::path(copies[0]).parent_path()));
}

// Files of earlier runs that ended badly are removed by the next start when
// they carry our names and nobody holds them; files a live instance holds,
// and every file named otherwise, stay.
TEST_F(AppTest, AStartRemovesOurDebrisAndNothingElse) {
  const fs::path world = scratch_ / "world";
  const fs::path temp = world / "tmp" / ("VAD-" + std::to_string(::geteuid()));
  const fs::path caches = temp / "SVCache";
  const fs::path waveCaches = temp / "WVCache";
  fs::create_directories(caches);
  fs::create_directories(waveCaches);
  // These names follow the patterns that start-up removes, including numbers with a minus sign.
  const std::vector<fs::path> ours = {
      temp / "VADEdit123.wav",        temp / "VADEdit-42.wav",          temp / ".VADEdit123.wav.77.part",
      caches / "abc_1024-5.svc",      caches / "abc_1024--2147483648.svc", waveCaches / "abc.wvc.part",
      caches / "abc_1024.svc.5.part", caches / "abc_64.svc.-2147483648.part",
  };
  // The first four are locked below. The rest differ from the removable patterns by a prefix, a
  // suffix, a missing or non-numeric part, or the folder they sit in.
  const std::vector<fs::path> heldOrOthers = {
      temp / "VADEdit7.wav",          caches / "held_512-9.svc",        waveCaches / "held.wvc.part",  // held
      caches / "held_512.svc.9.part",  // held
      temp / "VADEdit.wav",           temp / "VADEdit12.wav.bak",       temp / "VADEdit1x.wav",
      temp / "myVADEdit1.wav",        temp / ".VADEdit1.wav",           temp / "VADEdit1.wav.2.part",
      temp / "notes.txt",             caches / "abc_1024.svc",          caches / "abc-1.svc",
      caches / "abc_1024-5.svc.keep", world / "tmp" / "VADEdit1.wav",   waveCaches / "abc.wvc",
      waveCaches / ".wvc.part",       waveCaches / "abc.wvc.part.keep",
      caches / "abc_1024.svc.part",   caches / "abc_1024.svc.5.part.keep", caches / "abc.svc.5.part",
  };
  // Converted working copies, in one folder per instance.
  const fs::path converted = temp / "VADConvert";
  // Only a folder named as number-dash-six characters and not held counts as debris; the others
  // differ in shape or are held.
  const std::vector<fs::path> ourFolders = {converted / "4242-aB3dE9"};
  const std::vector<fs::path> keptFolders = {converted / "4343-held00", converted / "other", converted / "4444-x"};
  for (const auto& folder : ourFolders) fs::create_directories(folder);
  for (const auto& folder : keptFolders) fs::create_directories(folder);
  for (const auto& folder : ourFolders) VadTest::WriteFile(folder / "!take.wav", "debris");
  for (const auto& folder : keptFolders) VadTest::WriteFile(folder / "!take.wav", "keep");
  // Debris is old; a file of ours written a moment ago may belong to an
  // instance that has not locked it yet, so it stays.
  const fs::path young = temp / "VADEdit555.wav";
  VadTest::WriteFile(young, "keep");
  const auto writeOld = [](const fs::path& path, const std::string& text) {
    VadTest::WriteFile(path, text);
    // Back-dating by one hour makes these files old enough for the sweep; young keeps its fresh
    // time and must survive.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  for (const auto& path : ours) writeOld(path, "debris");
  for (const auto& path : heldOrOthers) writeOld(path, "keep");
  const fs::path unreadable = temp / "VADEdit8.wav";
  fs::create_symlink(temp / "notes.txt", unreadable);  // a link is never ours to remove
  std::vector<int> held;
  // Shared non-blocking flock locks stand for a live instance's hold. The last one locks a folder
  // opened read-only.
  for (const auto& path : {heldOrOthers[0], heldOrOthers[1], heldOrOthers[2], heldOrOthers[3], keptFolders[0]}) {
    held.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.back(), LOCK_SH | LOCK_NB), 0);
  }

  const std::string wav = Write("take.wav", Recording(1, 16000, 16, 1600));
  ChildEditor editor(world, {wav});
  ASSERT_TRUE(editor.Spawned());
  // The test treats the moment the file is open as the point by which the start-up sweep has run.
  ASSERT_TRUE(WaitUntilOpenElsewhere((world / "runtime" / "VAD").string() + "/", wav));
  for (const auto& path : ours) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : heldOrOthers) EXPECT_EQ(VadTest::ReadFile(path), "keep") << path;
  EXPECT_EQ(VadTest::ReadFile(young), "keep");
  for (const auto& folder : ourFolders) EXPECT_FALSE(fs::exists(folder)) << folder;
  for (const auto& folder : keptFolders) EXPECT_EQ(VadTest::ReadFile(folder / "!take.wav"), "keep") << folder;
  EXPECT_TRUE(fs::is_symlink(unreadable));
  EXPECT_EQ(editor.Stop(), 0);
  // The locks are released only after the child has stopped, so they held for the whole sweep.
  for (int fd : held) ::close(fd);
}

// Start-up reads some settings once per process, so these run in processes
// of their own; each ends with 0 when what it checks holds.
struct ChildWorld {
  // The program folder and the instance folder are both the scratch bin folder, and the profile
  // file lives beside it.
  ChildWorld() {
    fs::create_directories(scratch / "bin");
    profile = std::make_shared<Platform::IniProfile>(scratch / "VAD.ini");
    settings.profile = profile;
    settings.programFolder = (scratch / "bin").string() + "/";
    settings.instanceFolder = (scratch / "bin").string() + "/";
  }
  VadTest::ScratchFolder scratch;
  std::shared_ptr<Platform::IniProfile> profile;
  CVuruzeAppSettings settings;
};

// Starts on a broken recording: the refusal's reason reads `expected`.
void StartWithLanguage(int languageId, const std::string& expected) {
  bool ok = false;
  {
    ChildWorld world;
    world.profile->WriteProfileInt("Option", "UserDefaultLangID", languageId);
    // The language file is written in CP932, with a [Text] section that maps the English reason to
    // its translation.
    VadTest::WriteFile(world.scratch / "bin" / "String.jpn",
                       Platform::Utf8ToCp932("[Text]\r\nNo RIFF chunk.=RIFFチャンクがありません。\r\n"));
    const std::string broken = (world.scratch / "broken.wav").string();
    // A header other than RIFF makes the reader refuse the file with the "No RIFF chunk." reason.
    VadTest::WriteFile(broken, "RIFX" + VadTest::Le32(4) + "WAVE");
    DocTest::MessageLog log;
    CVuruzeApp app(world.settings);
    const bool started = app.InitInstance({broken});
    app.ExitInstance();
    // Start-up must fail and log exactly one message: the path, the reason in the chosen language,
    // and kCheck.
    ok = !started && log.texts == std::vector<std::string>{broken + "\n" + expected + kCheck};
  }
  std::exit(ok ? 0 : 1);
}

// Starts with "MainFrameZoom" stored as `zoom`.
void StartWithZoom(int zoom, bool maximised) {
  bool ok = false;
  {
    ChildWorld world;
    world.profile->WriteProfileInt("WindowPosition", "MainFrameZoom", zoom);
    CVuruzeApp app(world.settings);
    // Start-up must succeed, and maximising must match what the caller expects for the stored
    // value.
    ok = app.InitInstance({}) && app.GetMainFrame()->isMaximized() == maximised;
    app.ExitInstance();
  }
  std::exit(ok ? 0 : 1);
}

// Starts with `languageId` chosen and runs File > Open; ends with 0 when the
// open dialog's accept button and the first item of the label box's edit
// menu read Qt's English texts exactly when `english`.
void ShowToolkitTextsWithLanguage(int languageId, bool english) {
  bool ok = false;
  {
    ChildWorld world;
    world.profile->WriteProfileInt("Option", "UserDefaultLangID", languageId);
    CVuruzeApp app(world.settings);
    std::string accept = "(no dialog)";
    std::string undo = "(no menu)";
    // The poll runs every 10 ms while OnCommand's file dialog is modal. Once it sees the dialog,
    // it stops, reads the Open button's text and rejects the dialog so OnCommand returns.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      poll.stop();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (QPushButton* button = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr)
        accept = button->text().toStdString();
      dialog->reject();
    });
    if (app.InitInstance({})) {
      poll.start();
      app.GetMainFrame()->OnCommand(CommandId::ID_FILE_OPEN, 0);
      auto* view = dynamic_cast<CVuruzeView*>(app.GetMainFrame()->GetView(CMainFrame::ViewRow::Waveform));
      if (view != nullptr && view->GetLabelEditor()->lineEdit() != nullptr) {
        // createStandardContextMenu hands the menu to the caller, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(view->GetLabelEditor()->lineEdit()->createStandardContextMenu());
        if (!menu->actions().isEmpty()) undo = menu->actions().front()->text().toStdString();
      }
    }
    app.ExitInstance();
    // Both placeholders begin with "(", so a first character other than "(" means a text was
    // actually read.
    const bool shown = accept[0] != '(' && undo[0] != '(';
    const bool undoEnglish = undo.rfind("&Undo", 0) == 0;  // the key follows a tab
    // In English the button must read "&Open" exactly and the undo item must begin with "&Undo".
    // Otherwise neither may be the English text.
    ok = shown && (english ? accept == "&Open" && undoEnglish
                           : accept.find("Open") == std::string::npos && !undoEnglish);
    if (!ok) std::fprintf(stderr, "accept \"%s\", undo \"%s\"\n", accept.c_str(), undo.c_str());
  }
  std::exit(ok ? 0 : 1);
}

TEST(AppStartDeathTest, TheJapaneseChoiceTranslatesQtsOwnTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 1041 must give translated Qt texts and 1033 the English ones.
  EXPECT_EXIT(ShowToolkitTextsWithLanguage(1041, false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ShowToolkitTextsWithLanguage(1033, true), ::testing::ExitedWithCode(0), "");
}

TEST(AppStartDeathTest, TheJapaneseChoiceLoadsTheLanguageFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With 1041 the reason comes from the language file; with 1033 it stays in English.
  EXPECT_EXIT(StartWithLanguage(1041, "RIFFチャンクがありません。"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(StartWithLanguage(1033, "No RIFF chunk."), ::testing::ExitedWithCode(0), "");
}

TEST(AppStartDeathTest, TheStoredZoomShowsTheWindowMaximised) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only a stored value of 1 maximises the window; 0 and 2 both leave it normal.
  EXPECT_EXIT(StartWithZoom(1, true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(StartWithZoom(0, false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(StartWithZoom(2, false), ::testing::ExitedWithCode(0), "");
}

}  // namespace
