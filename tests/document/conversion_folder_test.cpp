#include "document/conversion_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(ConversionFolder, CopyNamesNeverTakeAnExistingFile) {
  VadTest::ScratchFolder scratch;
  const std::string folder = scratch.Path().string() + "/";
  const std::string source = "/recordings/Take 1.wav";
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
  EXPECT_EQ(folder.rfind(parent + "/" + std::to_string(::getpid()) + "-", 0), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string otherFolder = other.GetFolder();
  ASSERT_NE(otherFolder, folder);
  VadTest::WriteFile(folder + "!a.wav", "copy");
  VadTest::WriteFile(otherFolder + "!a.wav", "copy");

  mine.Delete();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(otherFolder + "!a.wav"));
  other.Delete();
  EXPECT_FALSE(std::filesystem::exists(parent));
  // Nothing made, nothing deleted.
  CConversionFolder unused(parent);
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
  const std::string killed = parent + "/999999-aB3dE9/";
  std::filesystem::create_directories(killed);
  VadTest::WriteFile(killed + "!take.wav", "left");
  VadTest::WriteFile(killed + ".!take.wav~1.part", "left");
  std::filesystem::create_directories(parent + "/notes");
  VadTest::WriteFile(parent + "/123-abcdef", "a file");

  EXPECT_EQ(RemoveLeftConversionFolders(temp), 1);
  EXPECT_FALSE(std::filesystem::exists(killed));
  EXPECT_EQ(VadTest::ReadFile(liveFolder + "!take.wav"), "copy");
  EXPECT_TRUE(std::filesystem::exists(parent + "/notes"));
  EXPECT_EQ(VadTest::ReadFile(parent + "/123-abcdef"), "a file");
  EXPECT_EQ(RemoveLeftConversionFolders(""), 0);
  live.Delete();
  EXPECT_FALSE(std::filesystem::exists(liveFolder));
}

}  // namespace
