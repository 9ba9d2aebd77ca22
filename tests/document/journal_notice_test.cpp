// What the editor does and says when a journal of an earlier save stands
// beside the recording it opens or saves: one it cannot use never keeps the
// recording from being read, one that could undo a save keeps only saves
// over the file from being made, and every message names only the steps
// that were tried.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "document/file_dialog.h"
#include "document/vuruze_doc.h"
#include "tests/document/document_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/journal/save_journal.h"

namespace {

namespace fs = std::filesystem;
using RiffWave::JournalStep;

const std::string kWriteFailed = "\nファイルを保存できませんでした。";
const std::string kBlocksSaves =
    "この記録が残っている間は、このファイルに上書き保存できません。「名前を付けて保存」で別の場所に保存して下さい。";
const std::string kMayBeOfCutSave = "途中で中断された保存で書き込まれたものかもしれません";

std::string ErrorText(int error) { return std::generic_category().message(error); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "offset:label" of every mark of a model.
std::vector<std::string> MarksOf(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::string> marks;
  for (const RiffWave::CCuePoint& point : model.cue.points) {
    const int label = model.adtl.FindLabel(point.id);
    marks.push_back(std::to_string(point.dwSampleOffset) + ":" + (label >= 0 ? model.adtl.labels[label].text : ""));
  }
  return marks;
}

bool Settle(CVuruzeDoc& doc) {
  return VadTest::PumpEventsUntil(
      [&doc] { return !doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding(); });
}

bool Open(CVuruzeDoc& doc, const std::string& path) {
  if (!doc.OnOpenDocument(path)) return false;
  doc.SetPathName(path, false);
  return Settle(doc);
}

bool Save(CVuruzeDoc& doc, const std::string& path) {
  const bool saved = doc.OnSaveDocument(path);
  return Settle(doc) && saved;
}

// The journal of an in-place save that a crash cut short before it wrote a
// byte of the file: the file is the one before that save.
void LeaveAJournalOfAnUntouchedFile(const std::string& path) {
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
  model.adtl.labels.front().text = "never written";
  WaveTest::CutInPlaceSaveShort(path, model, [](std::int64_t) { return false; });
}

// Runs `body` in a child and answers its failures, gathered; "" when it
// passed. The child may give up its privileges, which no test after it
// could take back.
// Writes `recording` at `path`, opens it in `doc` and adds a mark: an edit
// for the save to come.
void OpenAndAddAMark(DocTest::ScratchDoc& doc, const std::string& path, const std::string& recording) {
  VadTest::WriteFile(path, recording);
  doc.GetPictures().SetPictureCachesEnabled(false);
  ASSERT_TRUE(Open(doc, path));
  doc.AddMark(200);
}

// Opens the recording `recording` written at `path` in `doc`, adds a mark
// and saves it under `fault`, which makes the save fail and leave its
// journal beside the file.
void FailASaveLeavingItsJournal(DocTest::ScratchDoc& doc, const std::string& path, const std::string& recording,
                                std::function<int(JournalStep)> fault) {
  ASSERT_NO_FATAL_FAILURE(OpenAndAddAMark(doc, path, recording));
  {
    WaveTest::ScopedJournalFault failing(std::move(fault));
    DocTest::MessageLog log;
    EXPECT_FALSE(Save(doc, path));
  }
  ASSERT_TRUE(fs::exists(RiffWave::GetSaveJournalPath(path)));
}

std::string InChild(const std::function<void()>& body) {
  int status = -1;
  const std::string text = VadTest::RunInChild(
      [&body]() -> std::string {
        ::testing::TestPartResultArray failures;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
          body();
        }
        std::ostringstream result;
        for (int i = 0; i < failures.size(); ++i) result << failures.GetTestPartResult(i).message() << "\n";
        return result.str();
      },
      status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed " + std::to_string(status) + ": " + text;
  return text;
}

// Another program holds the file's lock (a save of ours does, as may any
// reader), or that of the journal it writes, at the file's journal name or
// at a stand-in name of the build before that no other file's journal
// takes. The open is refused, telling a lock as a lock and naming the
// journal, and nothing is read or judged; once it is let go the recording
// opens.
TEST(JournalNotice, OpenRefusesARecordingAnotherProgramIsSaving) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string recording = DocTest::Recording(1, 16000, 16, 1000, {{5, "a"}});
  const std::string journalInUse =
      "他のプログラムがこのファイルの保存の記録 (ジャーナル) を使用しているため、開くことができません。"
      "その使用が終わってから、もう一度開いて下さい。\n記録: ";
  const struct {
    const char* name;
    std::string held;  // the file whose lock another program holds
    bool journal;
  } cases[] = {
      {"the file held", path, false},
      {"its journal held", RiffWave::GetSaveJournalPath(path), true},
      {"its journal held under a stand-in name of the build before", (folder / ".take.wav.1.vadjournal").string(),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, recording);
    if (c.journal) VadTest::WriteFile(c.held, "being written");
    const int held = ::open(c.held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, c.journal ? LOCK_EX : LOCK_SH), 0);
    {
      CVuruzeDoc doc;
      DocTest::MessageLog log;
      EXPECT_FALSE(doc.OnOpenDocument(path));
      // What holds the journal is not known to be saving the file.
      const std::string refusal =
          c.journal ? journalInUse + c.held
                    : "他のプログラムがこのファイルをロックしているため、開くことができません (保存中の場合もあり"
                      "ます)。そのプログラムがロックを解除してから、もう一度開いて下さい。";
      EXPECT_EQ(log.texts, std::vector<std::string>{path + "\n" + refusal});
      EXPECT_EQ(doc.GetWaveFilePath(), "");
      EXPECT_EQ(doc.GetJournalNoticeAtOpen().recovery, RiffWave::JournalRecovery::kBusy);
    }
    EXPECT_TRUE(VadTest::ReadFile(path) == recording);
    if (c.journal) {
      EXPECT_TRUE(VadTest::ReadFile(c.held) == "being written");
    }
    ::close(held);
    if (c.journal) fs::remove(c.held);
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    EXPECT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(log.texts, std::vector<std::string>{});
  }
}

// A lock on the file at `path` that another user (uid 65534) holds in a
// child through a descriptor open for reading only, for the object's life.
class ReaderLock {
 public:
  explicit ReaderLock(const std::string& path) {
    int ready[2], done[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(done, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      const int fd = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? ::open(path.c_str(), O_RDONLY) : -1;
      const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
      if (::write(ready[1], &locked, 1) != 1) ::_exit(1);
      char end;
      while (::read(done[0], &end, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char locked = 0;
    held_ = child_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked == 1;
    ::close(ready[0]);
  }
  ~ReaderLock() {
    if (done_ >= 0) ::close(done_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;
  bool Held() const { return held_; }

 private:
  pid_t child_ = -1;
  int done_ = -1;
  bool held_ = false;
};

// Another user's program that may only read the recording holds a lock on
// it: nothing is saving it. The open, and a save of the recording opened
// before, are refused for as long as it is held, each telling a lock, not a
// save; the save writes nothing and keeps the edits.
TEST(JournalNotice, ALockAnotherUserHoldsIsToldAsALockAtOpenAndSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lock as another user";
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  DocTest::ScratchDoc saved;
  ASSERT_NO_FATAL_FAILURE(OpenAndAddAMark(saved, path, original));
  // Readable by all, writable only by its owner.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(DocTest::WaitForCaches(saved));
  std::optional<ReaderLock> reader(std::in_place, path);
  ASSERT_TRUE(reader->Held()) << "the reader could not lock the recording";
  {
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], path + "\n他のプログラムがこのファイルをロックしているため、開くことができません "
                                   "(保存中の場合もあります)。そのプログラムがロックを解除してから、もう一度開いて"
                                   "下さい。");
  }
  {
    DocTest::MessageLog log;
    EXPECT_FALSE(Save(saved, path));
    EXPECT_EQ(log.texts, std::vector<std::string>{path + kWriteFailed +
                                                  "このファイルには何も書き込んでいません。\n他のプログラムがこの"
                                                  "ファイルをロックしているため、保存できません (保存中の場合もあり"
                                                  "ます)。そのプログラムがロックを解除してから、もう一度保存して"
                                                  "下さい。"});
    EXPECT_TRUE(VadTest::ReadFile(path) == original);
    EXPECT_TRUE(saved.IsModified());
  }
  reader.reset();
  DocTest::MessageLog log;
  EXPECT_TRUE(Save(saved, path));
  EXPECT_EQ(log.texts, std::vector<std::string>{});
}

// The rollback of a save a crash cut short is tried at open and does not
// end: the open is refused, and the message says that the rollback was
// tried, the error that stopped it, what the file holds as read after it,
// and which journal stays for the next try, which then puts it back.
TEST(JournalNotice, OpenRefusesWhenTheRollBackOfASaveCutShortFailsAndSaysWhatTheFileHolds) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  const std::string old = DocTest::Recording(1, 16000, 16, 1000, {{5, "a"}, {500, "b"}});
  VadTest::WriteFile(path, old);
  {
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    model.adtl.labels.front().text = "changed, never saved, and longer than it was";
    WaveTest::CutInPlaceSaveShort(path, model, [](std::int64_t at) { return at % 2 == 0; });
  }
  {
    WaveTest::ScopedJournalFault fault([](JournalStep step) { return step == JournalStep::kRestoreLength ? EROFS : 0; });
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetWaveFilePath(), "");
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_EQ(text.rfind(path + "\nこのファイルの前回の保存 (", 0), 0u) << text;
    EXPECT_TRUE(Has(text, "保存前の状態に戻そうとしましたが、戻しきれませんでした。\n"
                          "止まったのは、ファイルを保存前の長さに戻す段階です。\n" +
                              ErrorText(EROFS) + "\n"))
        << text;
    // The old bytes went back, the file could not be cut to its old length.
    EXPECT_TRUE(Has(text, "読み返したファイルには、中断された保存で書き込まれた内容の一部が残っています。")) << text;
    EXPECT_TRUE(Has(text, "\n記録: " + journal + "\n記録は残してあり")) << text;
    EXPECT_FALSE(Has(text, "元のファイルは変更されていません")) << text;
    EXPECT_TRUE(fs::exists(journal));
  }
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_TRUE(VadTest::ReadFile(path) == old);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_TRUE(Has(log.texts[0], "取り消しました")) << log.texts[0];
  EXPECT_FALSE(fs::exists(journal));
}

// A journal the editor cannot read (another user's; at the file's journal
// name, or at a stand-in name of the build before that no other file's
// journal takes) or cannot remove once it proved the file untouched stays
// where it is. The recording opens all the same; the message names the
// step that failed with its error and the journal's full path, no step that
// was not tried, and says that saving over the file is refused while the
// journal stays and Save As is the way on. A save over it is refused so,
// writing nothing; Save As saves.
TEST(JournalNotice, AJournalThatCannotBeReadOrRemovedKeepsOnlySavesOverTheFileFromBeingMade) {
  const bool root = ::geteuid() == 0;
  const std::string unread =
      "記録を読み込むことができなかったため、ファイルが記録のどの状態にあるかを確かめられませんでした。";
  const struct {
    const char* name;
    bool unreadable;
    int error;
    std::string step;      // what the message says failed
    bool mayBeOfCutSave;   // the file was not shown to be the one before the save
    const char* at;        // the journal's name; "" its journal name
  } cases[] = {
      {"another user's journal", true, EACCES, unread, true, ""},
      {"another user's journal at a stand-in name of the build before", true, EACCES, unread, true,
       ".take.wav.1.vadjournal"},
      {"a journal that cannot be removed", false, EPERM,
       "ファイルが保存前の状態であることは確かめましたが、記録を削除できませんでした。", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "take.wav").string();
    const std::string copy = (folder / "copy.wav").string();
    const std::string journal = *c.at == '\0' ? RiffWave::GetSaveJournalPath(path) : (folder / c.at).string();
    const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
    VadTest::WriteFile(path, original);
    if (c.unreadable) {
      VadTest::WriteFile(journal, "VADJRNL3 of another user");
      ASSERT_EQ(::chmod(journal.c_str(), root ? 0600 : 0), 0);
      // A privileged process reads through permissions: the child is
      // another user, to whom the journal belongs to no one it knows.
      if (root) {
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
      }
    } else {
      LeaveAJournalOfAnUntouchedFile(path);
    }
    const std::string found = VadTest::ReadFile(journal);
    const std::string report = InChild([&] {
      if (c.unreadable && root) {
        ASSERT_EQ(::setgid(65534), 0);
        ASSERT_EQ(::setuid(65534), 0);
      }
      ::setenv("TMPDIR", folder.Path().c_str(), 1);
      WaveTest::ScopedJournalFault fault([&c](JournalStep step) {
        return !c.unreadable && (step == JournalStep::kRemove || step == JournalStep::kVoid) ? c.error : 0;
      });
      DocTest::ScratchDoc doc;
      doc.GetPictures().SetPictureCachesEnabled(false);
      {
        DocTest::MessageLog log;
        ASSERT_TRUE(Open(doc, path));
        EXPECT_EQ(MarksOf(doc.GetWorkWave()), std::vector<std::string>{"100:a"});
        ASSERT_EQ(log.texts.size(), 1u);
        const std::string& text = log.texts[0];
        EXPECT_EQ(text.rfind(path + "\n", 0), 0u) << text;
        EXPECT_TRUE(Has(text, c.step + "\n" + ErrorText(c.error) + "\n")) << text;
        EXPECT_TRUE(Has(text, "\n記録: " + journal + "\n")) << text;
        EXPECT_TRUE(Has(text, kBlocksSaves)) << text;
        EXPECT_EQ(Has(text, kMayBeOfCutSave), c.mayBeOfCutSave) << text;
        // Nothing was moved, nor, where it could not be read, removed.
        EXPECT_FALSE(Has(text, "移")) << text;
        EXPECT_EQ(Has(text, "削除"), !c.unreadable) << text;
        EXPECT_EQ(doc.GetJournalNoticeAtOpen().saves, RiffWave::JournalSaves::kRefuses);
      }
      doc.AddMark(200);
      {
        DocTest::MessageLog log;
        EXPECT_FALSE(Save(doc, path));
        EXPECT_TRUE(VadTest::ReadFile(path) == original);
        EXPECT_TRUE(doc.IsModified());
        ASSERT_EQ(log.texts.size(), 1u);
        const std::string& text = log.texts[0];
        EXPECT_EQ(text.rfind(path + kWriteFailed + "このファイルには何も書き込んでいません。", 0), 0u) << text;
        EXPECT_TRUE(Has(text, c.step + "\n" + ErrorText(c.error) + "\n")) << text;
        EXPECT_TRUE(Has(text, "\n記録: " + journal + "\n")) << text;
        EXPECT_TRUE(Has(text, kBlocksSaves)) << text;
        EXPECT_FALSE(Has(text, "移")) << text;
      }
      Dialog::CScopedSaveFileDialogFunction dialog([&copy](const Dialog::CSaveFileRequest&) { return copy; });
      DocTest::MessageLog log;
      EXPECT_TRUE(doc.OnFileSaveAs());
      Settle(doc);
      EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(copy)), (std::vector<std::string>{"100:a", "200:"}));
      EXPECT_EQ(doc.GetPathName(), copy);
      EXPECT_FALSE(doc.IsModified());
    });
    EXPECT_EQ(report, "");
    EXPECT_TRUE(VadTest::ReadFile(path) == original);
    EXPECT_TRUE(VadTest::ReadFile(journal) == found);
  }
}

// The journal of this very save took the journal's name, but its folder
// could not be committed, and it could then neither be removed nor moved:
// the save fails, having written nothing, and says that both were tried,
// with the error and the journal's path, and that Save As is the way on.
// The next save, the device working, finds the file untouched and saves.
TEST(JournalNotice, ASaveWhoseOwnJournalCannotBeRemovedNorMovedSaysSo) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  DocTest::ScratchDoc doc;
  ASSERT_NO_FATAL_FAILURE(OpenAndAddAMark(doc, path, original));
  {
    WaveTest::ScopedJournalFault fault([](JournalStep step) {
      return step == JournalStep::kCommitFolder || step == JournalStep::kRemove || step == JournalStep::kVoid ||
             step == JournalStep::kSetAside
                 ? EIO
                 : 0;
    });
    DocTest::MessageLog log;
    EXPECT_FALSE(Save(doc, path));
    EXPECT_TRUE(VadTest::ReadFile(path) == original);
    EXPECT_TRUE(doc.IsModified());
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_EQ(text, path + kWriteFailed + "このファイルには何も書き込んでいません。\n今回の保存のために作りかけた記録 "
                                          "(ジャーナル) を削除することも、別の名前に移すこともできなかったため、"
                                          "そのままにしてあります。ファイルには適用されていません。\n" +
                        ErrorText(EIO) + "\n記録: " + journal + "\n" + kBlocksSaves);
  }
  DocTest::MessageLog log;
  EXPECT_TRUE(Save(doc, path));
  EXPECT_EQ(log.texts, std::vector<std::string>{});
  EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(path)), (std::vector<std::string>{"100:a", "200:"}));
  EXPECT_FALSE(fs::exists(journal));
}

// Another program of ours begins saving the open recording (it holds the
// journal it writes) as the editor saves: the save fails, writes nothing,
// keeps the edits and says so in one message; once it is done, the save
// goes on.
TEST(JournalNotice, ASaveFailsWhileAnotherProgramWritesTheFilesJournal) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  DocTest::ScratchDoc doc;
  ASSERT_NO_FATAL_FAILURE(OpenAndAddAMark(doc, path, original));
  VadTest::WriteFile(journal, "being written");
  const int held = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  {
    DocTest::MessageLog log;
    EXPECT_FALSE(Save(doc, path));
    EXPECT_EQ(log.texts, std::vector<std::string>{path + kWriteFailed + "このファイルには何も書き込んでいません。\n"
                                                           "他のプログラムがこのファイルの保存の記録 (ジャーナル) を"
                                                           "使用しています。その使用が終わってから、もう一度保存して"
                                                           "下さい。\n記録: " + journal});
    EXPECT_TRUE(VadTest::ReadFile(path) == original);
    EXPECT_TRUE(VadTest::ReadFile(journal) == "being written");
    EXPECT_TRUE(doc.IsModified());
  }
  ::close(held);
  fs::remove(journal);
  DocTest::MessageLog log;
  EXPECT_TRUE(Save(doc, path));
  EXPECT_EQ(log.texts, std::vector<std::string>{});
  EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(path)), (std::vector<std::string>{"100:a", "200:"}));
}

// A save rolls back the journal an earlier failed save left, but cannot
// remove it: the file is the old one again, and the journal could undo the
// save about to be made, so none is made. The one message says the file
// was put back, that the journal stays (the error, its path) and that
// saving over the file waits for it while Save As goes on. The next save,
// the journal removable, saves.
TEST(JournalNotice, ASaveAfterARollBackWhoseJournalStaysWaitsForIt) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  DocTest::ScratchDoc doc;
  // Part of the save stays in the file, and its journal beside it.
  ASSERT_NO_FATAL_FAILURE(FailASaveLeavingItsJournal(doc, path, original, [](JournalStep step) {
    return step == JournalStep::kRemove || step == JournalStep::kVoid || step == JournalStep::kRestoreLength ? EROFS
                                                                                                           : 0;
  }));
  doc.AddMark(300);
  {
    WaveTest::ScopedJournalFault fault(
        [](JournalStep step) { return step == JournalStep::kRemove || step == JournalStep::kVoid ? EPERM : 0; });
    DocTest::MessageLog log;
    EXPECT_FALSE(Save(doc, path));
    EXPECT_TRUE(VadTest::ReadFile(path) == original);
    EXPECT_TRUE(doc.IsModified());
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_EQ(text.rfind(path + kWriteFailed + "\nこのファイルの前回の保存 (", 0), 0u) << text;
    EXPECT_TRUE(Has(text, "取り消しました。")) << text;
    EXPECT_TRUE(Has(text, "無効にすることもできなかったため、残してあります。")) << text;
    EXPECT_TRUE(Has(text, "\n" + ErrorText(EPERM) + "\n記録: " + journal + "\n" + kBlocksSaves + "\n")) << text;
    EXPECT_TRUE(Has(text, "編集内容はそのまま残っています。")) << text;
    EXPECT_FALSE(Has(text, "何も書き込んでいません")) << text;
  }
  DocTest::MessageLog log;
  EXPECT_TRUE(Save(doc, path));
  EXPECT_EQ(log.texts, std::vector<std::string>{});
  EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(path)), (std::vector<std::string>{"100:a", "200:", "300:"}));
  EXPECT_FALSE(fs::exists(journal));
}

// A journal that did not prove to be the file's is set aside under a name
// of its own, and the message says what becomes of it: one of another
// recording waits for it, one that is no journal is never applied and may
// be deleted.
TEST(JournalNotice, AJournalSetAsideSaysWhetherItWaitsForItsRecording) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  const std::string waits = "この記録は、それが属する録音のために残してあります。";
  const std::string never = "この記録がファイルに適用されることはないため、削除してかまいません。";
  for (const bool isJournal : {true, false}) {
    SCOPED_TRACE(isJournal ? "a journal of another take" : "no journal");
    VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 1000, {{5, "a"}, {500, "b"}}));
    if (isJournal) {
      RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
      model.adtl.labels.front().text = "changed, never saved, and longer than it was";
      WaveTest::CutInPlaceSaveShort(path, model);
      VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 4000, {{70, "kept"}}));
    } else {
      VadTest::WriteFile(journal, "VAD");
    }
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    const RiffWave::CJournalNotice& notice = doc.GetJournalNoticeAtOpen();
    EXPECT_EQ(notice.recovery, RiffWave::JournalRecovery::kSetAside);
    EXPECT_EQ(notice.Waits(), isJournal);
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_TRUE(Has(text, "\n記録の移動先: " + notice.movedTo + "\n")) << text;
    EXPECT_EQ(Has(text, waits), isJournal) << text;
    EXPECT_EQ(Has(text, never), !isJournal) << text;
    EXPECT_FALSE(Has(text, "上書き保存できません")) << text;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      if (entry.path().filename().string().rfind(".take.wav", 0) == 0) fs::remove(entry.path());
    }
  }
}

// A save fails at its end and cannot put the file back, and the next Ctrl+S
// cannot roll it back either: that save says so, with the error and what
// the file holds as read after the rollback, never that the file is the
// old one, in one message. Once the device works the next save rolls it
// back and saves.
TEST(JournalNotice, ASaveWhoseRollBackOfAnEarlierSaveFailsSaysWhatTheFileHolds) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  DocTest::ScratchDoc doc;
  // Written back, but not cut to its old length.
  ASSERT_NO_FATAL_FAILURE(FailASaveLeavingItsJournal(
      doc, path, DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}}), [](JournalStep step) {
        return step == JournalStep::kRemove || step == JournalStep::kVoid || step == JournalStep::kRestoreLength ? EROFS : 0;
      }));
  const std::string half = VadTest::ReadFile(path);
  doc.AddMark(300);
  {
    WaveTest::ScopedJournalFault fault([](JournalStep step) { return step == JournalStep::kRestoreLength ? EROFS : 0; });
    DocTest::MessageLog log;
    EXPECT_FALSE(Save(doc, path));
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_EQ(text.rfind(path + kWriteFailed + "\nこのファイルの前回の保存 (", 0), 0u) << text;
    EXPECT_TRUE(Has(text, "戻しきれませんでした。\n止まったのは、ファイルを保存前の長さに戻す段階です。\n" +
                              ErrorText(EROFS) + "\n"))
        << text;
    EXPECT_TRUE(Has(text, "読み返したファイルには、中断された保存で書き込まれた内容の一部が残っています。")) << text;
    EXPECT_TRUE(Has(text, "\n記録: " + journal + "\n")) << text;
    EXPECT_TRUE(Has(text, "編集内容はそのまま残っています。")) << text;
    EXPECT_FALSE(Has(text, "元のファイルは変更されていません")) << text;
    EXPECT_TRUE(VadTest::ReadFile(path) == half);
    EXPECT_TRUE(doc.IsModified());
  }
  DocTest::MessageLog log;
  EXPECT_TRUE(Save(doc, path));
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_TRUE(Has(log.texts[0], "取り消しました")) << log.texts[0];
  EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(path)), (std::vector<std::string>{"100:a", "200:", "300:"}));
  EXPECT_FALSE(fs::exists(journal));
}

}  // namespace

// A torn recording the editor may only read (another user's, a read-only
// volume) is never rolled back: it opens as it is, its journal stays, and
// the message names the journal, the error, that opening it with write
// access rolls it back, and Save As; which then saves it elsewhere. Opened
// with write access, it is rolled back.
TEST(JournalNotice, ATornRecordingThatMayOnlyBeReadOpensAsItIs) {
  const bool root = ::geteuid() == 0;
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string copy = (folder / "copy.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}, {900, "b"}});
  VadTest::WriteFile(path, original);
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
  model.adtl.labels.front().text = "a label that the save cut short was writing";
  WaveTest::CutInPlaceSaveShort(path, model, [](std::int64_t at) { return at % 2 == 0; });
  const std::string torn = VadTest::ReadFile(path);
  const std::string found = VadTest::ReadFile(journal);
  // A privileged process writes through permissions: the child is another
  // user, who may read the recording and its journal but write neither.
  ASSERT_EQ(::chmod(path.c_str(), root ? 0644 : 0444), 0);
  ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
  if (root) {
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  }
  const std::string report = InChild([&] {
    if (root) {
      ASSERT_EQ(::setgid(65534), 0);
      ASSERT_EQ(::setuid(65534), 0);
    }
    ::setenv("TMPDIR", folder.Path().c_str(), 1);
    DocTest::ScratchDoc doc;
    doc.GetPictures().SetPictureCachesEnabled(false);
    {
      DocTest::MessageLog log;
      ASSERT_TRUE(Open(doc, path));
      // The journal first; then what the reader finds in the torn file.
      ASSERT_GE(log.texts.size(), 1u);
      const std::string& text = log.texts[0];
      EXPECT_TRUE(Has(text, "このファイルに書き込むことができないため、保存前の状態に戻していません。")) << text;
      EXPECT_TRUE(Has(text, "書き込みできる状態でこのファイルを開くと、保存前の状態に戻します。")) << text;
      EXPECT_TRUE(Has(text, "\n" + ErrorText(EACCES) + "\n")) << text;
      EXPECT_TRUE(Has(text, "\n記録: " + journal + "\n")) << text;
      EXPECT_TRUE(Has(text, kMayBeOfCutSave)) << text;
      EXPECT_TRUE(Has(text, kBlocksSaves)) << text;
      EXPECT_FALSE(Has(text, ErrorText(EBADF))) << text;
    }
    EXPECT_TRUE(VadTest::ReadFile(path) == torn);
    EXPECT_TRUE(VadTest::ReadFile(journal) == found);
    doc.AddMark(300);
    Dialog::CScopedSaveFileDialogFunction dialog([&copy](const Dialog::CSaveFileRequest&) { return copy; });
    DocTest::MessageLog log;
    EXPECT_TRUE(doc.OnFileSaveAs());
    Settle(doc);
    EXPECT_NO_THROW(RiffWave::ReadRiffWave(copy));
    EXPECT_EQ(doc.GetPathName(), copy);
  });
  EXPECT_EQ(report, "");
  EXPECT_TRUE(VadTest::ReadFile(path) == torn);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_EQ(doc.GetJournalNoticeAtOpen().recovery, RiffWave::JournalRecovery::kRolledBack);
  EXPECT_TRUE(VadTest::ReadFile(path) == original);
  EXPECT_FALSE(fs::exists(journal));
}

// Messages say what was done and no more: a save whose own rollback could
// not commit the file says so and not that the journal could not be
// deleted; an open that put back only the file's time says so; the marks a
// journal of another name brings back are said to be that file's.
TEST(JournalNotice, MessagesSayOnlyWhatWasDone) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  {
    SCOPED_TRACE("a rollback that could not commit the file");
    DocTest::ScratchDoc doc;
    ASSERT_NO_FATAL_FAILURE(OpenAndAddAMark(doc, path, original));
    WaveTest::ScopedJournalFault fault([](JournalStep step) {
      return step == JournalStep::kRemove || step == JournalStep::kVoid || step == JournalStep::kRestoreCommit ? EIO : 0;
    });
    DocTest::MessageLog log;
    EXPECT_FALSE(Save(doc, path));
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_TRUE(Has(text, "ファイルは保存前の状態に戻し、読み返して確かめました。")) << text;
    EXPECT_TRUE(Has(text, "止まったのは、ファイルの更新日時を戻してディスクに書き込む段階です。")) << text;
    EXPECT_FALSE(Has(text, "削除")) << text;
    EXPECT_TRUE(fs::exists(journal));
  }
  {
    SCOPED_TRACE("only the time put back");
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    // The next open finds the old bytes and puts back the time; it cannot
    // remove the journal.
    WaveTest::ScopedJournalFault fault(
        [](JournalStep step) { return step == JournalStep::kRemove || step == JournalStep::kVoid ? EPERM : 0; });
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetJournalNoticeAtOpen().reason, RiffWave::JournalReason::kNotRemoved);
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_TRUE(Has(text, "ファイルの更新日時を保存前のものに戻しましたが、内容は変更していません。")) << text;
    EXPECT_FALSE(Has(text, "ファイルは変更していません。")) << text;
  }
  {
    SCOPED_TRACE("taken from another name");
    CVuruzeDoc first;
    ASSERT_TRUE(first.OnOpenDocument(path));
    ASSERT_FALSE(fs::exists(journal));
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    model.adtl.labels.front().text = "a label that the save cut short was writing";
    WaveTest::CutInPlaceSaveShort(path, model, [](std::int64_t at) { return at % 2 == 0; });
    const std::string moved = (folder / "moved.wav").string();
    fs::rename(path, moved);
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(doc.OnOpenDocument(moved));
    EXPECT_EQ(doc.GetJournalNoticeAtOpen().recovery, RiffWave::JournalRecovery::kRolledBack);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_TRUE(Has(log.texts[0], "この記録は、別の名前のファイル (take.wav) の保存のものでした。")) << log.texts[0];
    EXPECT_TRUE(VadTest::ReadFile(moved) == original);
  }
}

// Files planted by the hundred at journals' names: one box names the first
// few, each with its path, and counts the rest, so it fits a screen.
TEST(JournalNotice, ABoxNamesAFewOfManyFilesAtJournalsNamesAndCountsTheRest) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 1600, {{100, "a"}}));
  std::vector<std::string> planted;
  for (int i = 0; i < 200; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, ".planted%03d.wav.vadjournal", i);
    planted.push_back((folder / name).string());
    VadTest::WriteFile(planted.back(), "VADJRNL3 written by anyone");
    ASSERT_EQ(::chmod(planted.back().c_str(), 0666), 0);
  }
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  ASSERT_EQ(log.texts.size(), 1u);
  const std::string& text = log.texts[0];
  std::size_t named = 0;
  for (std::size_t at = text.find("\n記録: "); at != std::string::npos; at = text.find("\n記録: ", at + 1)) ++named;
  EXPECT_EQ(named, CVuruzeDoc::kJournalsNamed) << text;
  for (std::size_t i = 0; i < planted.size(); ++i) {
    EXPECT_EQ(Has(text, "\n記録: " + planted[i] + "\n"), i < CVuruzeDoc::kJournalsNamed) << planted[i];
  }
  EXPECT_TRUE(Has(text, "\n\nほか " + std::to_string(200 - CVuruzeDoc::kJournalsNamed) + " 件の保存の記録")) << text;
  for (const std::string& file : planted) EXPECT_TRUE(VadTest::ReadFile(file) == "VADJRNL3 written by anyone");
}

// What another user could have written at a journal's name is told once,
// with its owner, and keeps no save from being made; a journal of another
// file that holds the recording's samples refuses only a save that writes
// what it could take, naming its file and every way on.
TEST(JournalNotice, WhatIsNoTrustedJournalIsToldOnceAndAnotherFilesJournalRefusesSaves) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  {
    SCOPED_TRACE("world-writable");
    VadTest::WriteFile(journal, "VADJRNL3 written by anyone");
    ASSERT_EQ(::chmod(journal.c_str(), 0666), 0);
    DocTest::ScratchDoc doc;
    {
      DocTest::MessageLog log;
      ASSERT_NO_FATAL_FAILURE(OpenAndAddAMark(doc, path, original));
      ASSERT_EQ(log.texts.size(), 1u);
      const std::string& text = log.texts[0];
      EXPECT_TRUE(Has(text, "この録音に書き込めるとはユーザーデータベースに記されていないユーザーも書き込める "
                            "(またはそのユーザーのものである) ため、保存の記録 (ジャーナル) として扱いませんでした。"))
          << text;
      EXPECT_TRUE(Has(text, "\n記録: " + journal + "\n所有者: ")) << text;
      EXPECT_TRUE(Has(text, "uid " + std::to_string(::geteuid()))) << text;
    }
    // Not told again; the save stays in place beside it, its journal under
    // a stand-in name, which is told once.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    DocTest::MessageLog log;
    EXPECT_TRUE(Save(doc, path));
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_FALSE(Has(log.texts[0], "\n所有者: ")) << log.texts[0];
    EXPECT_TRUE(Has(log.texts[0], "記録は別の名前で作り、ファイルにそのまま上書き保存しました")) << log.texts[0];
    EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(path)), (std::vector<std::string>{"100:a", "200:"}));
    doc.AddMark(300);
    EXPECT_TRUE(Save(doc, path));
    EXPECT_EQ(log.texts.size(), 1u) << "told again";
    EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(path)), (std::vector<std::string>{"100:a", "200:", "300:"}));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(VadTest::ReadFile(journal) == "VADJRNL3 written by anyone");
    fs::remove(journal);
  }
  {
    SCOPED_TRACE("another file's journal");
    // A copy of the recording, then a save of it cut short whose journal
    // stays; the recording then leaves the folder.
    const std::string copy = (folder / "copy.wav").string();
    VadTest::WriteFile(copy, original);
    {
      DocTest::ScratchDoc first;
      ASSERT_NO_FATAL_FAILURE(FailASaveLeavingItsJournal(
          first, path, original,
          [](JournalStep step) { return step == JournalStep::kRemove || step == JournalStep::kVoid ? EPERM : 0; }));
    }
    VadTest::ScratchFolder elsewhere;
    fs::rename(path, elsewhere / "take.wav");
    DocTest::ScratchDoc doc;
    {
      DocTest::MessageLog log;
      ASSERT_NO_FATAL_FAILURE(OpenAndAddAMark(doc, copy, original));
      EXPECT_EQ(log.texts, std::vector<std::string>{});
    }
    // The copy with the very edit the cut save made holds that save whole,
    // which no journal undoes: it is saved, and nothing is told.
    {
      DocTest::MessageLog log;
      EXPECT_TRUE(Save(doc, copy));
      EXPECT_EQ(log.texts, std::vector<std::string>{});
      EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(copy)), (std::vector<std::string>{"100:a", "200:"}));
    }
    // Any other edit is saved.
    doc.AddMark(300);
    DocTest::MessageLog log;
    EXPECT_TRUE(Save(doc, copy));
    EXPECT_EQ(log.texts, std::vector<std::string>{});
    EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(copy)), (std::vector<std::string>{"100:a", "200:", "300:"}));
  }
}

namespace {

// What a save refused by a journal found, and what an open found, are told
// whole: every rollback the save's start made, a time only the owner could
// put back, a copy of a torn recording with the file its journal is of,
// and a save whose journal was taken away while it ran.
TEST(JournalNotice, WhatTheRecoveryAndTheSaveDidIsToldWhole) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = RiffWave::GetSaveJournalPath(path);
  {
    SCOPED_TRACE("a save refused after a rollback of another journal");
    RiffWave::CJournalNotice own;
    own.recovery = RiffWave::JournalRecovery::kKept;
    own.reason = RiffWave::JournalReason::kUnreadable;
    own.target = path;
    own.journal = journal;
    own.error = EIO;
    own.saves = RiffWave::JournalSaves::kRefuses;
    RiffWave::CJournalNotice taken;
    taken.recovery = RiffWave::JournalRecovery::kRolledBack;
    taken.target = path;
    taken.journal = (folder / ".moved.wav.vadjournal").string();
    taken.journalOf = "moved.wav";
    taken.time = RiffWave::JournalTime::kNotPutBack;
    own.more.push_back(taken);
    CBackgroundSaver::CFailure failure;
    failure.journalInTheWay = true;
    failure.journalStays = true;
    failure.errorNumber = EIO;
    failure.journal = journal;
    const std::string text = CVuruzeDoc::DescribeSaveFailure(failure, own);
    EXPECT_FALSE(Has(text, "何も書き込んでいません")) << text;
    EXPECT_TRUE(Has(text, "途中で中断されていたため、取り消しました。")) << text;
    EXPECT_TRUE(Has(text, "別の名前のファイル (moved.wav)")) << text;
    EXPECT_TRUE(Has(text, "ファイルの所有者しか戻せないため")) << text;
    EXPECT_TRUE(Has(text, "\n記録: " + journal)) << text;
    EXPECT_TRUE(Has(text, kBlocksSaves)) << text;
  }
  const std::string original = DocTest::Recording(1, 16000, 16, 16000, {{100, "a"}});
  {
    SCOPED_TRACE("a copy of a torn recording");
    VadTest::WriteFile(path, original);
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    model.adtl.labels.front().text = "a label that the save cut short was writing";
    WaveTest::CutInPlaceSaveShort(path, model, [](std::int64_t at) { return at < 4 || at >= 8; });
    const std::string copy = (folder / "copy.wav").string();
    fs::copy_file(path, copy);
    DocTest::ScratchDoc doc;
    doc.GetPictures().SetPictureCachesEnabled(false);
    DocTest::MessageLog log;
    ASSERT_TRUE(Open(doc, copy));
    ASSERT_GE(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_TRUE(Has(text, "\n記録: " + journal)) << text;
    EXPECT_TRUE(Has(text, "\n記録が属するファイル: " + path)) << text;
    EXPECT_TRUE(Has(text, "その保存が途中で中断された状態と一致します。")) << text;
    EXPECT_TRUE(Has(text, kMayBeOfCutSave)) << text;
    EXPECT_TRUE(fs::exists(journal));
    fs::remove(journal);
    fs::remove(copy);
  }
  {
    SCOPED_TRACE("a save whose journal was taken away while it ran");
    DocTest::ScratchDoc doc;
    ASSERT_NO_FATAL_FAILURE(OpenAndAddAMark(doc, path, original));
    const std::string away = (folder / "elsewhere").string();
    bool moved = false;
    WaveTest::ScopedJournalFault fault([&](JournalStep step) {
      if (step == JournalStep::kCommitFolder && !moved && fs::exists(journal)) {
        moved = true;
        fs::rename(journal, away);
      }
      return 0;
    });
    DocTest::MessageLog log;
    EXPECT_TRUE(Save(doc, path));
    ASSERT_TRUE(moved);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_TRUE(Has(log.texts[0], "他のプログラムによって移されたか、別の名前が付けられていました。")) << log.texts[0];
    EXPECT_TRUE(Has(log.texts[0], "保存は完了しています。")) << log.texts[0];
    EXPECT_EQ(MarksOf(RiffWave::ReadRiffWave(path)), (std::vector<std::string>{"100:a", "200:"}));
  }
}

}  // namespace
