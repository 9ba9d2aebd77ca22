/*
 * Tests EnsureRuntimeDirectory, which returns a runtime folder and sets XDG_RUNTIME_DIR to it. A
 * variable that is already set is returned as is and nothing is created. Otherwise a private
 * runtime-<euid> folder under the given root is made, or reused on a later call. When something
 * unsuitable already has that name, a fresh private folder in the same root is used instead. When
 * no folder can be made, the call returns "" and leaves the variable unset.
 */
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The effective uid in the name keeps users who share a root apart.
std::string OwnName() { return "runtime-" + std::to_string(::geteuid()); }

// The folder exists, is ours, and no one else may enter it.
void ExpectPrivateFolder(const std::string& path) {
  struct stat info {};
  // lstat rather than stat, so a symlink is judged as a link and not by its target.
  ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
  EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(RuntimeDirectory, ASetFolderIsKeptAndNothingIsMade) {
  VadTest::ScratchFolder root;
  VadTest::ScopedEnv env("XDG_RUNTIME_DIR", "/somewhere/else");
  EXPECT_EQ(Platform::EnsureRuntimeDirectory(root.Path().string()), "/somewhere/else");
  EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/somewhere/else");
  // Nothing was created under the root.
  EXPECT_TRUE(fs::is_empty(root.Path()));
}

TEST(RuntimeDirectory, UnsetOrEmptyMakesTheUsersOwnFolderAndReusesIt) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    VadTest::ScratchFolder root;
    VadTest::ScopedEnv env("XDG_RUNTIME_DIR", value);
    const std::string expected = (root / OwnName()).string();
    EXPECT_EQ(Platform::EnsureRuntimeDirectory(root.Path().string()), expected);
    ExpectPrivateFolder(expected);
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), expected);

    // The next start finds the folder there and takes it again.
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(Platform::EnsureRuntimeDirectory(root.Path().string()), expected);
  }
}

// A folder under the usual name that others may enter, or a link someone
// planted there, is not trusted: a fresh private folder stands in.
TEST(RuntimeDirectory, AnUntrustedFolderUnderTheUsualNameIsPassedOver) {
  enum class Planted { OpenFolder, LinkToPrivateFolder, PlainFile };
  for (Planted planted : {Planted::OpenFolder, Planted::LinkToPrivateFolder, Planted::PlainFile}) {
    VadTest::ScratchFolder root;
    const fs::path usual = root / OwnName();
    switch (planted) {
      case Planted::OpenFolder:
        ASSERT_EQ(::mkdir(usual.c_str(), 0755), 0);
        // mkdir's mode is reduced by the umask, so chmod sets 0755 explicitly.
        ASSERT_EQ(::chmod(usual.c_str(), 0755), 0);  // whatever the umask
        break;
      case Planted::LinkToPrivateFolder:
        ASSERT_EQ(::mkdir((root / "target").c_str(), 0700), 0);
        // The link's target is itself private, so only the link itself can be the reason for
        // passing it over.
        fs::create_directory_symlink(root / "target", usual);
        break;
      case Planted::PlainFile:
        VadTest::WriteFile(usual, "x");
        break;
    }
    VadTest::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    const std::string chosen = Platform::EnsureRuntimeDirectory(root.Path().string());
    SCOPED_TRACE(static_cast<int>(planted));
    ASSERT_FALSE(chosen.empty());
    EXPECT_NE(chosen, usual.string());
    // The replacement folder is made directly under the same root.
    EXPECT_EQ(fs::path(chosen).parent_path(), root.Path());
    ExpectPrivateFolder(chosen);
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), chosen);
  }
}

TEST(RuntimeDirectory, NoFolderCanBeMadeLeavesTheVariableUnset) {
  VadTest::ScratchFolder root;
  VadTest::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  // The root itself does not exist, so nothing can be created under it.
  EXPECT_EQ(Platform::EnsureRuntimeDirectory((root / "missing").string()), "");
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
}

}  // namespace
