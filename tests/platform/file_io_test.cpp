/*
 * Tests the file helpers: CReplacementFile, which writes a new file under a hidden name in the
 * target's folder and puts it in place at Commit, and the whole-transfer, read, sync and
 * interrupt-retry functions. A replacement goes through Create, then any number of Writes, then
 * Commit. Abandoning or destroying it before a commit removes the part file, and GetFailedStep
 * with GetErrorNumber tell which step failed and why. Tests that change process-wide state (a
 * system call filter, a file-size limit, dropped user rights or a rename hook) run in a child
 * process and return their findings as one string, which the parent compares. The interrupt tests
 * block a call on a pipe in its own thread and signal that thread while it sleeps.
 */
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using Platform::CReplacementFile;
using Platform::IoResult;
using Step = CReplacementFile::Step;
using VadTest::ReadFile;
using VadTest::ScratchFolder;
using VadTest::WaitUntil;
using VadTest::WriteFile;

// Every entry name in the folder. Tests compare it with the exact set expected, to prove that no
// part file or other leftover stays beside the target.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Permission, setuid, setgid and sticky bits of the path itself, not of a link's target; 0 when
// lstat fails.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// With this prefix and suffix, the part file for "labels.txt" is named
// ".labels.txt.<unique>.part", as the checks on the name below expect.
CReplacementFile::Options Hidden(const std::string& name) {
  CReplacementFile::Options options;
  options.prefix = "." + name + ".";
  options.suffix = ".part";
  return options;
}

TEST(ReplacementFile, CommitPutsTheWholeNewFileInPlaceUnderTheAskedMode) {
  struct Case {
    const char* what;
    bool targetExists;
    std::optional<mode_t> mode;
    mode_t expected;
  } cases[] = {
      {"new target, private by default", false, std::nullopt, 0600},
      {"replaced target, mode asked", true, 0644, 0644},
      // Set as asked, whatever the process's file-creation mask.
      {"group-writable mode", true, 0664, 0664},
  };
  // Each case gets a fresh folder, so a leftover from one case cannot satisfy another.
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const fs::path target = scratch / "labels.txt";
    if (c.targetExists) WriteFile(target, "old contents");
    CReplacementFile::Options options = Hidden("labels.txt");
    options.mode = c.mode;
    CReplacementFile file;
    ASSERT_TRUE(file.Create(target.string(), options)) << c.what;
    // The part file's path, taken while it still exists, before the commit.
    const fs::path temp = file.TempPath();
    // Reached through the folder held, which is the target's.
    EXPECT_TRUE(fs::equivalent(temp.parent_path(), scratch.Path())) << c.what;
    const std::string name = temp.filename().string();
    EXPECT_EQ(name.rfind(".labels.txt.", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".part")) << name;
    ASSERT_TRUE(file.Write("new ")) << c.what;
    ASSERT_TRUE(file.Write("contents")) << c.what;
    // Writes go only to the part file, so the target keeps its old bytes, or stays empty when it
    // did not exist, until Commit.
    EXPECT_EQ(ReadFile(target), c.targetExists ? "old contents" : "") << "untouched before the commit: " << c.what;

    ASSERT_TRUE(file.Commit()) << c.what;
    EXPECT_EQ(ReadFile(target), "new contents") << c.what;
    EXPECT_EQ(ModeOf(target), c.expected) << c.what;
    // Only the target remains, so the commit moved the part file into place rather than copying
    // it.
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"labels.txt"}) << c.what;
    // Abandon after a successful commit must leave the committed file alone.
    file.Abandon();
    EXPECT_TRUE(fs::exists(target)) << "abandoning after the commit removes nothing: " << c.what;
  }
}

TEST(ReplacementFile, AnUnfinishedFileLeavesTheTargetAsItWasAndGoes) {
  struct Case {
    const char* what;
    void (*run)(const fs::path& target);
  } cases[] = {
      {"dropped without a commit",
       [](const fs::path& target) {
         CReplacementFile file;
         ASSERT_TRUE(file.Create(target.string(), Hidden("rec.wav")));
         ASSERT_TRUE(file.Write("half"));
       }},
      {"left by an exception",
       [](const fs::path& target) {
         try {
           CReplacementFile file;
           ASSERT_TRUE(file.Create(target.string(), Hidden("rec.wav")));
           ASSERT_TRUE(file.Write("half"));
           // Here the destructor runs during stack unwinding, which must clean up the same way.
           throw std::runtime_error("writer failed");
         } catch (const std::runtime_error&) {
         }
       }},
      {"abandoned",
       [](const fs::path& target) {
         CReplacementFile file;
         ASSERT_TRUE(file.Create(target.string(), Hidden("rec.wav")));
         ASSERT_TRUE(file.Write("half"));
         // After an explicit Abandon the object counts as not created, and a later Commit fails
         // instead of installing anything.
         file.Abandon();
         EXPECT_FALSE(file.IsCreated());
         EXPECT_FALSE(file.Commit());
       }},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const fs::path target = scratch / "rec.wav";
    // The target exists with known bytes, so each case can prove it was left exactly as it was.
    WriteFile(target, "the recording");
    c.run(target);
    EXPECT_EQ(ReadFile(target), "the recording") << c.what;
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"rec.wav"}) << c.what;
  }
}

// A non-empty folder at the target name makes the final rename fail. The step and error must say
// so, errno must still hold that error afterwards, and the part file must be gone.
TEST(ReplacementFile, AFailedRenameSaysSoAndRemovesTheNewFile) {
  ScratchFolder scratch;
  // A folder with something in it cannot be renamed over.
  const fs::path target = scratch / "taken";
  fs::create_directory(target);
  WriteFile(target / "inside", "kept");
  CReplacementFile file;
  ASSERT_TRUE(file.Create(target.string(), Hidden("taken")));
  ASSERT_TRUE(file.Write("bytes"));
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.GetFailedStep(), Step::kRename);
  EXPECT_NE(file.GetErrorNumber(), 0);
  EXPECT_EQ(errno, file.GetErrorNumber());
  EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"taken"});
  EXPECT_EQ(ReadFile(target / "inside"), "kept");
}

// unique returns "a", "b", "a", then "c". ".a" is a regular file owned by someone else and ".b" is
// a link to victim, so Create must skip each taken name, retry the repeated "a", and settle on "c"
// without opening or following anything that already exists.
TEST(ReplacementFile, ATakenNameIsNeitherWrittenNorFollowed) {
  ScratchFolder scratch;
  const fs::path target = scratch / "out.txt";
  WriteFile(scratch / "victim", "victim");
  WriteFile(scratch / ".out.txt.a.part", "someone else's");
  fs::create_symlink(scratch / "victim", scratch / ".out.txt.b.part");
  CReplacementFile::Options options = Hidden("out.txt");
  const char* uniques[] = {"a", "b", "a", "c"};
  int next = 0;
  options.unique = [&] { return std::string(uniques[next++]); };
  CReplacementFile file;
  ASSERT_TRUE(file.Create(target.string(), options));
  EXPECT_EQ(fs::path(file.TempPath()).filename(), ".out.txt.c.part");
  ASSERT_TRUE(file.Write("mine"));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(target), "mine");
  EXPECT_EQ(ReadFile(scratch / ".out.txt.a.part"), "someone else's");
  EXPECT_EQ(ReadFile(scratch / "victim"), "victim");
  EXPECT_TRUE(fs::is_symlink(scratch / ".out.txt.b.part"));
}

// The name is found once; what stands there by the commit must be what was
// found, or the new file takes nothing: a file or link put at a free name,
// or swapped in for the file found, stays as it is, and so does whatever a
// link names. The file found is replaced, and a link beside it untouched.
TEST(ReplacementFile, ANameThatCameToHoldAnotherFileOrLinkIsNeverReplaced) {
  using Expect = CReplacementFile::Options::Expect;
  // Each case sets what Create is told to expect at the name, and what stands there by commit
  // time. committed says whether the new file may take the name.
  const struct {
    const char* what;
    Expect expect;
    const char* meanwhile;  // what is put at the name after the file was made
    bool committed;
  } cases[] = {
      {"a free name stays free", Expect::kNothing, "", true},
      {"a file put at a free name", Expect::kNothing, "file", false},
      {"a link put at a free name", Expect::kNothing, "link", false},
      {"the file found, unchanged", Expect::kFile, "", true},
      {"another file swapped in", Expect::kFile, "file", false},
      {"a link swapped in for the file found", Expect::kFile, "link", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const fs::path target = scratch / "out.wav";
    const fs::path victim = scratch / "victim.wav";
    WriteFile(victim, "victim");
    CReplacementFile::Options options = Hidden("out.wav");
    options.expect = c.expect;
    // The device and inode of the file found are recorded, so Commit can tell that file from
    // another one put at the same name later.
    if (c.expect == Expect::kFile) {
      WriteFile(target, "found");
      struct stat found {};
      ASSERT_EQ(::lstat(target.c_str(), &found), 0);
      options.device = found.st_dev;
      options.inode = found.st_ino;
    }
    CReplacementFile file;
    ASSERT_TRUE(file.Create(target.string(), options));
    ASSERT_TRUE(file.Write("mine"));
    // An empty string means nothing changes between Create and Commit.
    const std::string meanwhile = c.meanwhile;
    if (!meanwhile.empty()) {
      // Moved aside, not removed: the file found lives on, as the saver's
      // descriptor keeps it, so its inode is not the new one's.
      if (fs::exists(target)) fs::rename(target, scratch / "aside");
      if (meanwhile == "file") WriteFile(target, "theirs");
      if (meanwhile == "link") fs::create_symlink(victim, target);
    }
    // A refused commit must leave the link target victim, the swapped-in file and the moved-aside
    // original all intact.
    EXPECT_EQ(file.Commit(), c.committed);
    EXPECT_EQ(ReadFile(victim), "victim");
    if (c.committed) {
      EXPECT_EQ(ReadFile(target), "mine");
      EXPECT_EQ(Names(scratch.Path()), (std::set<std::string>{"out.wav", "victim.wav"}));
    } else {
      // A refusal is reported as a failed rename, with ESTALE or EEXIST as the error.
      EXPECT_EQ(file.GetFailedStep(), Step::kRename);
      EXPECT_TRUE(file.GetErrorNumber() == ESTALE || file.GetErrorNumber() == EEXIST) << file.GetErrorNumber();
      EXPECT_EQ(fs::is_symlink(target), meanwhile == "link");
      if (meanwhile == "file") {
        EXPECT_EQ(ReadFile(target), "theirs");
      }
      std::set<std::string> names{"out.wav", "victim.wav"};
      // The original moved aside survives beside the target; only the part file has gone.
      if (c.expect == Expect::kFile) names.insert("aside");
      EXPECT_EQ(Names(scratch.Path()), names);
    }
  }
}

// Between the swap and its check another program may act on either name:
// whatever it put anywhere stays, what stands at the name is told true, and
// only the very file made is ever removed.
TEST(ReplacementFile, WhatAnotherProgramDoesAroundTheSwapIsNeverRemovedAndToldTrue) {
  using Expect = CReplacementFile::Options::Expect;
  // What the rename hook does at the kSwapped stage, after the new file has taken the name and
  // before that is checked.
  enum class Act { kNone, kMoveOldAway, kRenameOntoName, kFailSwapBack };
  const struct {
    const char* what;
    bool swappedIn;  // another file took the name before the commit
    Act act;         // what happens right after the swap
    bool committed;
    const char* atName;      // what the name holds after
    bool displacedTold;      // a file is told left at the part name
    const char* displaced;   // what that file holds
  } cases[] = {
      {"the file found, moved away by a folder writer after the swap: the save stands", false, Act::kMoveOldAway,
       true, "mine", false, ""},
      {"another file swapped in and put back", true, Act::kNone, false, "theirs", false, ""},
      {"a file renamed onto the name between the two swaps stays, at the part name", true, Act::kRenameOntoName,
       false, "theirs", true, "intruder"},
      {"the swap back fails: the name holds the new file, theirs is told where it is", true, Act::kFailSwapBack,
       false, "mine", true, "theirs"},
  };
  // Runs in a child because the hook and the system call filter stay in force in the process that
  // sets them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const fs::path target = scratch / "out.wav";
    WriteFile(target, "found");
    WriteFile(scratch / "intruder", "intruder");
    int status = 0;
    const std::string answer = VadTest::RunInChild(
        [&] {
          CReplacementFile::Options options = Hidden("out.wav");
          options.expect = Expect::kFile;
          struct stat found {};
          // The failure strings differ from any normal answer, so the parent's comparison shows
          // where the child stopped.
          if (::lstat(target.c_str(), &found) != 0) return std::string("no target");
          options.device = found.st_dev;
          options.inode = found.st_ino;
          CReplacementFile file;
          if (!file.Create(target.string(), options) || !file.Write("mine")) return std::string("no file");
          const std::string part = fs::path(file.TempPath()).filename().string();
          // Replaces the file found with another one before the commit, keeping the original at
          // "aside".
          if (c.swappedIn) {
            fs::rename(target, scratch / "aside");
            WriteFile(target, "theirs");
          }
          Platform::SetRenameStageHook([&](Platform::RenameStage stage) {
            if (stage != Platform::RenameStage::kSwapped) return;
            switch (c.act) {
              case Act::kNone: break;
              // After the swap, the part name holds the file that stood at the target. Moving it
              // away is the folder writer's act that the save must survive; the later check that
              // "moved" holds "found" confirms which file was there.
              case Act::kMoveOldAway: fs::rename(scratch / part, scratch / "moved"); break;
              // Puts the intruder at the target after the first swap, so the swap back returns
              // theirs to the name and leaves the intruder at the part name, where it must be
              // reported, not removed.
              case Act::kRenameOntoName: fs::rename(scratch / "intruder", target); break;
              // From here on renameat2 fails with EIO, so the swap back cannot happen and the name
              // keeps the new file.
              case Act::kFailSwapBack: VadTest::FailSyscalls({SYS_renameat2}, EIO); break;
            }
          });
          const bool committed = file.Commit();
          // The hook is cleared before Abandon, so the cleanup's own renames are not acted on.
          Platform::SetRenameStageHook({});
          // Abandon runs before GetDisplaced, so only a file the cleanup kept at the part name is
          // reported.
          file.Abandon();
          const std::string displaced = file.GetDisplaced();
          // A reported path must be the part name itself; the expected answer always asks for this
          // field to be 1.
          const bool toldRight = displaced.empty() || fs::path(displaced).filename() == part;
          // The fields are: committed, target contents, whether a displaced file was reported,
          // that file's contents, whether it was reported at the right place, and whether the name
          // holds the new file.
          return std::to_string(committed) + "|" + ReadFile(target) + "|" + std::to_string(!displaced.empty()) +
                 "|" + (displaced.empty() ? std::string() : ReadFile(scratch / part)) + "|" +
                 std::to_string(toldRight) + "|" + std::to_string(file.NameHoldsNewFile());
        },
        status);
    // A crash or failed assertion in the child shows up as a bad status, printed with whatever
    // answer came back.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << answer;
    const std::string expected = std::to_string(c.committed) + "|" + c.atName + "|" +
                                 std::to_string(c.displacedTold) + "|" + c.displaced + "|1|" +
                                 std::to_string(c.act == Act::kFailSwapBack);
    EXPECT_EQ(answer, expected);
    // Nothing another program made or moved was removed.
    if (c.act == Act::kMoveOldAway) EXPECT_EQ(ReadFile(scratch / "moved"), "found");
    if (c.swappedIn) EXPECT_EQ(ReadFile(scratch / "aside"), "found");
    if (c.act != Act::kRenameOntoName) EXPECT_EQ(ReadFile(scratch / "intruder"), "intruder");
  }
}

// A volume without the rename flags or hard links (exFAT, FAT through FUSE,
// some shares), as a filter answers the process: a new name is still taken
// only where nothing stands, and an existing file is replaced only where no
// other user may write the folder; otherwise nothing changes, told as such.
TEST(ReplacementFile, AVolumeWithoutRenameFlagsOrLinksTakesANameOnlyWhereItIsSafe) {
  using Expect = CReplacementFile::Options::Expect;
  const struct {
    const char* what;
    Expect expect;
    mode_t folderMode;
    const char* meanwhile;  // put at the name after the file was made
    bool committed;
    int error;
    const char* atName;
  } cases[] = {
      {"a free name", Expect::kNothing, 0755, "", true, 0, "mine"},
      {"a free name in a folder others may write", Expect::kNothing, 0777, "", true, 0, "mine"},
      {"a file put at a free name meanwhile", Expect::kNothing, 0755, "file", false, EEXIST, "theirs"},
      {"the file found, in a folder only the saver writes", Expect::kFile, 0755, "", true, 0, "mine"},
      {"another file swapped in", Expect::kFile, 0755, "file", false, ESTALE, "theirs"},
      {"the file found, in a folder others may write", Expect::kFile, 0775, "", false, EOPNOTSUPP, "found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const fs::path folder = scratch / "card";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const fs::path target = folder / "out.wav";
    if (c.expect == Expect::kFile) WriteFile(target, "found");
    int status = 0;
    const std::string answer = VadTest::RunInChild(
        [&] {
          // renameat2 fails with EINVAL and link/linkat with EPERM, standing in for a volume
          // lacking both; without a filter the test is skipped.
          if (!VadTest::FailSyscalls({SYS_renameat2}, EINVAL) || !VadTest::FailSyscalls({SYS_link, SYS_linkat}, EPERM))
            return std::string("no filter");
          CReplacementFile::Options options = Hidden("out.wav");
          options.expect = c.expect;
          struct stat found {};
          if (c.expect == Expect::kFile && ::lstat(target.c_str(), &found) != 0) return std::string("no target");
          // Copied for every case; Create is told by expect whether to use them.
          options.device = found.st_dev;
          options.inode = found.st_ino;
          CReplacementFile file;
          if (!file.Create(target.string(), options) || !file.Write("mine")) return std::string("no file");
          // Moves the found file aside and puts another file at the name between Create and
          // Commit.
          if (std::string(c.meanwhile) == "file") {
            if (fs::exists(target)) fs::rename(target, scratch / "aside");
            WriteFile(target, "theirs");
          }
          const bool committed = file.Commit();
          // The error is 0 on success, so the answer is a fixed pair. For example, a refused swap
          // answers "0 116" on systems where ESTALE is 116; the comparison builds the number the
          // same way.
          return std::to_string(committed) + " " + std::to_string(committed ? 0 : file.GetErrorNumber());
        },
        status);
    if (answer == "no filter") GTEST_SKIP() << "no system call filter here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << answer;
    // A free name is taken even in a 0777 folder. An existing file is replaced only at 0755: the
    // group write bit in 0775 is enough for a refusal with EOPNOTSUPP.
    EXPECT_EQ(answer, std::to_string(c.committed) + " " + std::to_string(c.error));
    EXPECT_EQ(ReadFile(target), c.atName);
    // Nothing is left beside the name: no part file, no claim.
    EXPECT_EQ(Names(folder), std::set<std::string>{"out.wav"});
  }
}

TEST(ReplacementFile, ATargetWithoutAFolderPartIsReplacedInTheWorkingFolder) {
  ScratchFolder scratch;
  const fs::path before = fs::current_path();
  // The working folder changes so that the bare name resolves inside the scratch folder.
  fs::current_path(scratch.Path());
  {
    CReplacementFile file;
    EXPECT_TRUE(file.Create("bare.txt", Hidden("bare.txt")) && file.Write("here") && file.Commit());
    EXPECT_EQ(file.GetFolder(), "./");
  }
  fs::current_path(before);
  EXPECT_EQ(ReadFile(scratch / "bare.txt"), "here");
  CReplacementFile none;
  // An empty path fails at the Create step.
  EXPECT_FALSE(none.Create("", Hidden("x")));
  EXPECT_EQ(none.GetFailedStep(), Step::kCreate);
  // The same object can try Create again after a failure; a missing folder gives ENOENT.
  EXPECT_FALSE(none.Create((scratch / "missing" / "x").string(), Hidden("x")));
  EXPECT_EQ(none.GetErrorNumber(), ENOENT);
}

// A write the file-size limit stops part way: the count written and the
// error come back, and the target is left alone.
TEST(ReplacementFile, AWriteThatFailsPartWayIsReportedWithWhatWasWritten) {
  ScratchFolder scratch;
  const fs::path target = scratch / "big.wav";
  WriteFile(target, "small");
  int status = 0;
  const std::string answer = VadTest::RunInChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Any write past 4096 bytes fails, so a 10000-byte write stops part way.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        CReplacementFile file;
        if (!file.Create(target.string(), Hidden("big.wav"))) return std::string("no file");
        const std::string bytes(10000, 'x');
        const IoResult direct = Platform::WriteFully(file.Descriptor(), bytes.data(), bytes.size());
        // WriteFully must report the 4096 bytes that got in, together with EFBIG.
        std::string text = std::to_string(direct.count) + " " + std::to_string(direct.error == EFBIG);
        ::lseek(file.Descriptor(), 0, SEEK_SET);
        const bool wrote = file.Write(bytes);
        text += " " + std::to_string(wrote) + " " + std::to_string(file.GetFailedStep() == Step::kWrite) + " " +
                std::to_string(file.GetErrorNumber() == EFBIG);
        return text;
      },
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // "4096 1 0 1 1": 4096 bytes written, EFBIG, Write refused, failed at the write step, with
  // EFBIG. The child's part file is removed when the object is destroyed, so only the untouched
  // target remains.
  EXPECT_EQ(answer, "4096 1 0 1 1");
  EXPECT_EQ(ReadFile(target), "small");
  EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"big.wav"});
}

// The folder is synced only when asked: in a folder that may be written but
// not read, the sync is the step that fails.
TEST(ReplacementFile, TheFolderIsSyncedWhenAsked) {
  ScratchFolder scratch;
  const fs::path folder = scratch / "drop";
  fs::create_directory(folder);
  // Permissions do not bind root, so a root run moves the folder to the unprivileged user and
  // drops to that user in the child.
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    // 0711 lets the dropped user pass through the scratch folder to reach the one below.
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0711), 0);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  }
  // 0300 grants write and search but not read, so files can be made and renamed, but the folder
  // cannot be opened for reading to sync it.
  ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
  for (bool syncFolder : {true, false}) {
    int status = 0;
    const std::string answer = VadTest::RunInChild(
        [&] {
          // Permissions do not bind the superuser.
          if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return std::string("cannot drop rights");
          CReplacementFile::Options options = Hidden("f");
          options.syncFolder = syncFolder;
          CReplacementFile file;
          if (!file.Create((folder / "f").string(), options) || !file.Write("x")) return std::string("no file");
          const bool committed = file.Commit();
          return std::to_string(committed) + " " + std::to_string(file.GetFailedStep() == Step::kSyncFolder) + " " +
                 std::to_string(file.GetErrorNumber() == EACCES);
        },
        status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(answer, syncFolder ? "0 1 1" : "1 0 0") << "folder sync asked: " << syncFolder;
    // Read permission is granted for the listing and taken away again before the next pass.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    // Replaced either way: a failed folder sync comes after the rename.
    EXPECT_EQ(Names(folder), std::set<std::string>{"f"}) << syncFolder;
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
  }
  // Restores full owner access so the scratch folder can be removed afterwards.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
}

TEST(ReadWholeFile, ReadsARegularFileAndNamesWhyItCannotReadTheRest) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "a.bin").string();
  // Larger than one read, with a zero byte inside.
  std::string content(200000, 'x');
  content[1000] = '\0';
  VadTest::WriteFile(path, content);
  std::string bytes = "old";
  // Returns 0 on success and replaces the earlier contents of bytes, not appending to them.
  EXPECT_EQ(Platform::ReadWholeFile(path, bytes), 0);
  EXPECT_EQ(bytes, content);

  const struct {
    std::string path;
    int error;
  } failures[] = {{(folder / "missing").string(), ENOENT}, {folder.Path().string(), EISDIR}};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.path);
    bytes = "kept";
    // On failure the error number is returned and bytes keeps its earlier contents.
    EXPECT_EQ(Platform::ReadWholeFile(failure.path, bytes), failure.error);
    EXPECT_EQ(bytes, "kept");
  }
}

TEST(SyncFolder, AnswersTheErrorOfAFolderThatCannotBeOpened) {
  ScratchFolder scratch;
  // Returns 0 for a folder and the open's error number otherwise: ENOENT when missing, ENOTDIR for
  // a file.
  EXPECT_EQ(Platform::SyncFolder(scratch.Path().string()), 0);
  EXPECT_EQ(Platform::SyncFolder((scratch / "missing").string()), ENOENT);
  WriteFile(scratch / "file", "");
  EXPECT_EQ(Platform::SyncFolder((scratch / "file").string()), ENOTDIR);
}

// Signals that interrupt blocking calls: a handler installed without
// SA_RESTART, so a blocked read, write or lock returns early.
class InterruptTest : public ::testing::Test {
 protected:
  // The handler only counts; with sa_flags 0 there is no SA_RESTART, so a blocked call returns
  // EINTR instead of resuming by itself.
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = [](int) { handled_.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
    // A reader that stops early must fail the writer, not end the program.
    previousPipe_ = ::signal(SIGPIPE, SIG_IGN);
    // handled_ is static, being reachable from a handler without captures, so it is reset for each
    // test.
    handled_.store(0);
    // Each test gets its own pipe; TearDown closes any end the test has not closed and marked -1.
    ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    // The thread is joined before the handler is restored, so no signal aimed at it meets the
    // earlier disposition.
    if (thread_.joinable()) thread_.join();
    ::sigaction(SIGUSR1, &previous_, nullptr);
    ::signal(SIGPIPE, previousPipe_);
    for (int& fd : pipe_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  // Runs `call` on a thread of its own, to be interrupted while it blocks.
  void Start(const std::function<void()>& call) {
    thread_ = std::thread([this, call] {
      // The kernel thread id is stored so that Sleeping can read this thread's state from /proc
      // and pthread_kill aims at it.
      tid_.store(static_cast<pid_t>(::syscall(SYS_gettid)));
      call();
      done_.store(true);
    });
    // Start returns only once the id is known, so Interrupt never looks up thread 0.
    EXPECT_TRUE(WaitUntil([&] { return tid_.load() != 0; }));
  }

  // True while the thread sleeps in a call.
  bool Sleeping() const {
    // The stat line reads "id (name) state ...". The name may itself contain ')', so the last ')'
    // is searched for, and the state letter lies two characters after it.
    std::ifstream in("/proc/self/task/" + std::to_string(tid_.load()) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    // 'S' is an interruptible sleep, the state of a thread blocked in read, write or a lock.
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'S';
  }

  // Waits until the thread sleeps in a call, then interrupts it; nothing
  // once its call has returned.
  void Interrupt() {
    // Signals only a thread that is blocked. If the call has already returned there is nothing to
    // interrupt, and the test does not fail for it.
    ASSERT_TRUE(WaitUntil([&] { return done_.load() || Sleeping(); }));
    if (done_.load()) return;
    const int before = handled_.load();
    ASSERT_EQ(::pthread_kill(thread_.native_handle(), SIGUSR1), 0);
    // Waits until the handler has run, so the next Interrupt sees the thread after it resumed.
    ASSERT_TRUE(WaitUntil([&] { return handled_.load() > before; }));
  }

  static std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The bytes vary with position and do not repeat over short runs, so a lost, doubled or
    // shifted piece makes the comparison fail.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
    return bytes;
  }

  static inline std::atomic<int> handled_{0};
  struct sigaction previous_ {};
  sighandler_t previousPipe_ = SIG_DFL;
  int pipe_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
};

TEST_F(InterruptTest, AWriteGoesOnThroughSignalsUntilEveryByteIsTaken) {
  // One MiB is more than the pipe holds, so the writer blocks while nothing reads.
  const std::string bytes = Pattern(1 << 20);
  IoResult result;
  Start([&] {
    result = Platform::WriteFully(pipe_[1], bytes.data(), bytes.size());
    // The reader meets the end however far the write got.
    ::close(pipe_[1]);
    pipe_[1] = -1;
  });
  // The pipe is full and the writer blocked before each signal.
  for (int i = 0; i < 3; ++i) Interrupt();
  std::string got(bytes.size(), '\0');
  // The main thread drains the pipe, which unblocks the writer; ReadFully gathers every byte until
  // the count is met or the write end closes.
  const IoResult read = Platform::ReadFully(pipe_[0], got.data(), got.size());
  thread_.join();
  got.resize(read.count);
  EXPECT_EQ(result.count, bytes.size());
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(read.count, bytes.size());
  EXPECT_TRUE(got == bytes);
  // At least three signals were handled, and yet the write still reports every byte with no error.
  EXPECT_GE(handled_.load(), 3);
}

TEST_F(InterruptTest, AReadGoesOnThroughSignalsAndShortCountsUntilTheEnd) {
  const std::string bytes = Pattern(100000);
  // The buffer is ten bytes longer than the data, so the read can end only at end of file, when
  // the write end closes.
  std::string got(bytes.size() + 10, '\0');
  IoResult result;
  Start([&] {
    result = Platform::ReadFully(pipe_[0], got.data(), got.size());
    ::close(pipe_[0]);
    pipe_[0] = -1;
  });
  // The first signal hits the reader while the pipe is empty.
  Interrupt();
  // Pieces, each a short count for the reader, with a signal between.
  for (std::size_t at = 0; at < bytes.size() && !done_.load(); at += 30000) {
    const std::size_t piece = std::min<std::size_t>(30000, bytes.size() - at);
    // Writes 30000 bytes at a time, the last piece 10000, so each read returns short, and the
    // reader is interrupted between pieces.
    Platform::WriteFully(pipe_[1], bytes.data() + at, piece);
    Interrupt();
  }
  ::close(pipe_[1]);
  pipe_[1] = -1;
  thread_.join();
  EXPECT_EQ(result.count, bytes.size()) << "the end of the file ends the read";
  EXPECT_EQ(result.error, 0);
  got.resize(result.count);
  EXPECT_TRUE(got == bytes);
}

TEST_F(InterruptTest, AnInterruptedCallIsMadeAgain) {
  // -2 means the call has not returned yet; read itself never gives it.
  std::atomic<ssize_t> got{-2};
  Start([&] {
    char byte = 0;
    got.store(Platform::RetryOnInterrupt([&] { return ::read(pipe_[0], &byte, 1); }));
  });
  // After the signal the read must be made again and still be waiting, not return -1 with EINTR.
  Interrupt();
  EXPECT_TRUE(WaitUntil([&] { return done_.load() || Sleeping(); }));
  EXPECT_EQ(got.load(), -2) << "still waiting";
  // The byte ends the retried read, which gives 1.
  EXPECT_EQ(::write(pipe_[1], "x", 1), 1);
  thread_.join();
  EXPECT_EQ(got.load(), 1);
}

TEST(WholeTransfers, PositionedReadsAndWritesMoveEveryByteAndStopAtTheEnd) {
  ScratchFolder scratch;
  const fs::path path = scratch / "data";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The second half is written first at offset 6, then the first half at 0, so positions, not
  // order, decide the contents.
  ASSERT_EQ(Platform::PWriteFully(fd, "world", 5, 6).count, 5u);
  ASSERT_EQ(Platform::PWriteFully(fd, "hello ", 6, 0).count, 6u);
  char buffer[32] = {};
  // Asks for 32 bytes but stops at the end of the 11-byte file, with no error.
  IoResult got = Platform::PReadFully(fd, buffer, sizeof buffer, 0);
  EXPECT_EQ(got.count, 11u);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(std::string(buffer, got.count), "hello world");
  // A read starting past the end gives 0 bytes and is not a failure.
  got = Platform::PReadFully(fd, buffer, 4, 100);
  EXPECT_EQ(got.count, 0u);
  EXPECT_FALSE(got.Failed());
  std::string all;
  ASSERT_TRUE(Platform::ReadToEnd(fd, all));
  EXPECT_EQ(all, "hello world") << "from the descriptor's position, which the positioned calls leave at 0";
  ::close(fd);

  // After the close every call fails: the positioned read reports EBADF in its result and leaves
  // it in errno, WriteFully reports a failure, and ReadToEnd returns false.
  got = Platform::PReadFully(fd, buffer, 4, 0);
  EXPECT_EQ(got.error, EBADF);
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(Platform::WriteFully(fd, "x", 1).Failed());
  std::string none;
  EXPECT_FALSE(Platform::ReadToEnd(fd, none));
}

}  // namespace
