/*
 * Tests the folder that holds working copies of converted recordings. MakeConvertedCopyPath names
 * a copy inside a given folder without taking a name already used by a file. CConversionFolder
 * makes a subfolder of its parent, named by the process id, a dash and a suffix, with mode 0700;
 * it deletes only that subfolder. RemoveLeftConversionFolders clears, at start, the subfolders
 * left by runs that ended. The process-wide instance places its folder in whatever temporary
 * folder serves at the moment that folder is made.
 */
#include "document/conversion_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

TEST(ConversionFolder, CopyNamesNeverTakeAnExistingFile) {
  VadTest::ScratchFolder scratch;
  // The folder string ends in '/' because names are appended straight to it.
  const std::string folder = scratch.Path().string() + "/";
  const std::string source = "/recordings/Take 1.wav";
  // A copy is named after the source's file name with '!' in front; once that is taken, _1, _2 and
  // so on are tried before the extension.
  EXPECT_EQ(MakeConvertedCopyPath(folder, source), folder + "!Take 1.wav");
  VadTest::WriteFile(folder + "!Take 1.wav", "");
  EXPECT_EQ(MakeConvertedCopyPath(folder, source), folder + "!Take 1_1.wav");
  VadTest::WriteFile(folder + "!Take 1_1.wav", "");
  std::filesystem::create_directory(folder + "!Take 1_2.wav");  // a folder counts as free
  EXPECT_EQ(MakeConvertedCopyPath(folder, source), folder + "!Take 1_2.wav");
  // Beyond a thousand copies a free name is still searched for.
  for (int n = 3; n <= 1000; ++n) VadTest::WriteFile(folder + "!Take 1_" + std::to_string(n) + ".wav", "");
  std::filesystem::remove(folder + "!Take 1_2.wav");
  VadTest::WriteFile(folder + "!Take 1_2.wav", "");
  // With _1 to _1000 all taken, the search goes on to _1001 rather than stopping at a thousand.
  EXPECT_EQ(MakeConvertedCopyPath(folder, source), folder + "!Take 1_1001.wav");
  // The extension of the source does not matter for the numbered names.
  EXPECT_EQ(MakeConvertedCopyPath(folder, "/x/a.WAV"), folder + "!a.WAV");
}

TEST(ConversionFolder, EachInstanceDeletesOnlyItsOwnFolder) {
  VadTest::ScratchFolder scratch;
  const std::string parent = scratch.Path().string() + "/VADConvert";
  CConversionFolder mine(parent);
  CConversionFolder other(parent);
  const std::string folder = mine.GetFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(mine.GetFolder(), folder);
  // The folder's name starts with the parent, the process id and a dash; what follows keeps two
  // instances of one process apart.
  EXPECT_EQ(folder.rfind(parent + "/" + std::to_string(::getpid()) + "-", 0), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // Only the owner may read, write or enter it.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string otherFolder = other.GetFolder();
  ASSERT_NE(otherFolder, folder);
  VadTest::WriteFile(folder + "!a.wav", "copy");
  VadTest::WriteFile(otherFolder + "!a.wav", "copy");

  mine.Delete();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(otherFolder + "!a.wav"));
  other.Delete();
  // Once both instances have deleted their folders, the emptied parent is gone as well.
  EXPECT_FALSE(std::filesystem::exists(parent));
  // Nothing made, nothing deleted.
  CConversionFolder unused(parent);
  // An instance that never called GetFolder made nothing, so Delete leaves even a folder named
  // like a run's.
  std::filesystem::create_directories(parent + "/123-abcdef");
  unused.Delete();
  EXPECT_TRUE(std::filesystem::exists(parent + "/123-abcdef"));
}

// What a killed run left goes at the next start; an instance still
// running keeps its folder and its copies, and what is named otherwise
// stays.
TEST(ConversionFolder, OnlyFoldersOfRunsThatEndedAreRemovedAtStart) {
  VadTest::ScratchFolder scratch;
  const std::string temp = scratch.Path().string();
  const std::string parent = temp + "/" + CConversionFolder::kFolderName;
  CConversionFolder live(parent);
  const std::string liveFolder = live.GetFolder();
  ASSERT_FALSE(liveFolder.empty());
  VadTest::WriteFile(liveFolder + "!take.wav", "copy");
  // Named like a run's folder but with a process id taken as ended, so it is removed along with
  // its copy and its partial file.
  const std::string killed = parent + "/999999-aB3dE9/";
  std::filesystem::create_directories(killed);
  VadTest::WriteFile(killed + "!take.wav", "left");
  VadTest::WriteFile(killed + ".!take.wav~1.part", "left");
  // A folder not named as a run's, and a plain file named like one, are not run folders and stay.
  std::filesystem::create_directories(parent + "/notes");
  VadTest::WriteFile(parent + "/123-abcdef", "a file");

  // Answers how many folders it removed: only the ended run's folder here.
  EXPECT_EQ(RemoveLeftConversionFolders(temp), 1);
  EXPECT_FALSE(std::filesystem::exists(killed));
  EXPECT_EQ(VadTest::ReadFile(liveFolder + "!take.wav"), "copy");
  EXPECT_TRUE(std::filesystem::exists(parent + "/notes"));
  EXPECT_EQ(VadTest::ReadFile(parent + "/123-abcdef"), "a file");
  // An empty temporary folder path removes nothing.
  EXPECT_EQ(RemoveLeftConversionFolders(""), 0);
  live.Delete();
  EXPECT_FALSE(std::filesystem::exists(liveFolder));
}

// The process's folder lies in the temporary folder as it is when the
// folder is made: when the folder that stood in for a taken usual one went,
// the working copies go to the new one that serves, and the old name is
// never made again.
TEST(ConversionFolder, TheProcessFolderFollowsATemporaryFolderThatWent) {
  VadTest::ScratchFolder base;
  const std::filesystem::path usual = base.Path() / ("VAD-" + std::to_string(::geteuid()));
  std::filesystem::create_directory(usual);
  // Handing the usual per-user folder to uid 65534 makes it unusable for this user, so another
  // temporary folder must serve; only root may chown.
  if (::chown(usual.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give a folder away";
  int status = -1;
  // Runs in a child process, so that setenv and the process-wide instance leave this test process
  // untouched.
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        ::setenv("TMPDIR", base.Path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        CConversionFolder& conversion = CConversionFolder::GetInstance();
        const std::string firstTemp = WideUse::GetTempFolder();
        const std::string first = conversion.GetFolder();
        conversion.Delete();
        // With the temporary folder in use removed, the next GetFolder must place the folder under
        // a new one.
        std::filesystem::remove_all(firstTemp);
        const std::string second = conversion.GetFolder();
        const std::string secondTemp = WideUse::GetTempFolder();
        const bool oldNameMade = std::filesystem::exists(WideUse::RemoveBackslash(firstTemp));
        conversion.Delete();
        return firstTemp + "\n" + first + "\n" + secondTemp + "\n" + second + "\n" + (oldNameMade ? "made" : "-");
      },
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = answer.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(answer.substr(at, end - at));
  lines.push_back(answer.substr(at));
  ASSERT_EQ(lines.size(), 5u) << answer;
  // Each process folder lies under the temporary folder that served when it was made; that
  // temporary folder path ends in a separator.
  EXPECT_EQ(lines[1].rfind(lines[0] + CConversionFolder::kFolderName + "/", 0), 0u) << answer;
  EXPECT_NE(lines[2], lines[0]);
  EXPECT_EQ(lines[3].rfind(lines[2] + CConversionFolder::kFolderName + "/", 0), 0u) << answer;
  // The first temporary folder was not created again.
  EXPECT_EQ(lines[4], "-");
}

}  // namespace
