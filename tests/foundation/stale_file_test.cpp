/*
 * Tests for the stale-file sweeper. RemoveIfStale deletes a path only when it is an unlocked
 * regular file that is old enough, and IsFileLockHeld reports whether any flock is held on a file.
 * RemoveStaleFiles and RemoveStaleFolders sweep one folder for names a predicate accepts.
 * CFileInUse takes a lock through Hold or HoldToCreate that keeps a file or folder from being
 * swept until Release. HeldLock plays a writer that holds a lock on its own descriptor, and each
 * test builds its files in its own ScratchFolder.
 */
#include "foundation/stale_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using VadTest::ScratchFolder;
using VadTest::WriteFile;

// An open descriptor holding an flock, as a live writer does.
class HeldLock {
 public:
  // The lock is asked for with LOCK_NB, so a lock that cannot be had fails the EXPECT at once
  // instead of hanging the test. A failed open leaves m_fd negative, and the flock on it then
  // fails as well.
  HeldLock(const fs::path& path, int kind) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(m_fd, 0);
    EXPECT_EQ(::flock(m_fd, kind | LOCK_NB), 0);
  }
  // Closing the descriptor drops its flock, so the lock lasts exactly as long as the object.
  ~HeldLock() { ::close(m_fd); }

 private:
  int m_fd;
};

TEST(StaleFile, OnlyUnlockedRegularFilesAreRemoved) {
  ScratchFolder scratch;
  const fs::path root = scratch.Path();
  WriteFile(root / "free.tmp", "x");
  WriteFile(root / "shared.tmp", "x");
  WriteFile(root / "exclusive.tmp", "x");
  WriteFile(root / "target", "keep");
  fs::create_symlink(root / "target", root / "link.tmp");
  // Opening a FIFO for reading without O_NONBLOCK waits for a writer, which is why the FIFO case
  // below is a check that the removal attempt does not hang.
  ASSERT_EQ(::mkfifo((root / "fifo.tmp").c_str(), 0600), 0);

  HeldLock shared(root / "shared.tmp", LOCK_SH);
  HeldLock exclusive(root / "exclusive.tmp", LOCK_EX);

  // A shared lock counts as held just as an exclusive one does.
  EXPECT_FALSE(WideUse::IsFileLockHeld((root / "free.tmp").string()));
  EXPECT_TRUE(WideUse::IsFileLockHeld((root / "shared.tmp").string()));
  EXPECT_TRUE(WideUse::IsFileLockHeld((root / "exclusive.tmp").string()));

  EXPECT_TRUE(WideUse::RemoveIfStale((root / "free.tmp").string()));
  EXPECT_FALSE(WideUse::RemoveIfStale((root / "shared.tmp").string()));
  EXPECT_FALSE(WideUse::RemoveIfStale((root / "exclusive.tmp").string()));
  // Neither a symlink (nor what it names) nor a FIFO is ever removed, and
  // looking at the FIFO does not block.
  EXPECT_FALSE(WideUse::RemoveIfStale((root / "link.tmp").string()));
  EXPECT_FALSE(WideUse::RemoveIfStale((root / "fifo.tmp").string()));
  // A path that does not exist gives false and leaves no file behind.
  EXPECT_FALSE(WideUse::RemoveIfStale((root / "missing.tmp").string()));

  EXPECT_FALSE(fs::exists(root / "free.tmp"));
  EXPECT_TRUE(fs::exists(root / "shared.tmp"));
  EXPECT_TRUE(fs::exists(root / "exclusive.tmp"));
  EXPECT_TRUE(fs::is_symlink(root / "link.tmp"));
  EXPECT_TRUE(fs::exists(root / "target"));
  EXPECT_TRUE(fs::exists(root / "fifo.tmp"));
}

TEST(StaleFile, AFileWrittenWithinTheMinimumAgeStays) {
  ScratchFolder scratch;
  const fs::path young = scratch.Path() / "young.tmp";
  const fs::path old = scratch.Path() / "old.tmp";
  WriteFile(young, "x");
  WriteFile(old, "x");
  // The old file is backdated two minutes, past the 60 given below, while the young one keeps its
  // fresh write time.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(2));

  EXPECT_FALSE(WideUse::RemoveIfStale(young.string(), 60));
  EXPECT_TRUE(WideUse::RemoveIfStale(old.string(), 60));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
  // Without the second argument the same just-written file goes, so the default applies no age
  // limit.
  EXPECT_TRUE(WideUse::RemoveIfStale(young.string())) << "no minimum age by default";
}

TEST(StaleFile, FolderSweepTakesOnlyNamesThatAreOurs) {
  ScratchFolder scratch;
  const fs::path root = scratch.Path();
  WriteFile(root / ".a.wav.vadsave", "partial");
  WriteFile(root / ".b.wav.vadsave", "partial");
  WriteFile(root / "someone-elses.vadsave.txt", "keep");
  WriteFile(root / "a.wav", "keep");
  HeldLock live(root / ".b.wav.vadsave", LOCK_SH);

  const auto ours = [](const std::string& name) {
    // Names come without their folder. ".vadsave" is 8 characters and the leading dot makes 9, so
    // "> 9" demands at least one more character. "someone-elses.vadsave.txt" fails the suffix test
    // and "a.wav" fails the dot test.
    return name.size() > 9 && name[0] == '.' && name.ends_with(".vadsave");
  };
  // Both ".a" and ".b" pass the predicate, but ".b" is locked, so the count is 1.
  EXPECT_EQ(WideUse::RemoveStaleFiles(root.string(), ours), 1);
  EXPECT_FALSE(fs::exists(root / ".a.wav.vadsave"));
  EXPECT_TRUE(fs::exists(root / ".b.wav.vadsave"));
  EXPECT_TRUE(fs::exists(root / "someone-elses.vadsave.txt"));
  EXPECT_TRUE(fs::exists(root / "a.wav"));
  // A missing folder counts as 0 removed, not as an error.
  EXPECT_EQ(WideUse::RemoveStaleFiles((root / "missing").string(), ours), 0);
}

}  // namespace

namespace {

TEST(StaleFile, AFileInUseIsKeptUntilReleased) {
  ScratchFolder scratch;
  const std::string path = (scratch.Path() / "copy.wav").string();
  WriteFile(path, "x");
  WideUse::CFileInUse inUse;
  EXPECT_FALSE(inUse.Hold((scratch.Path() / "missing").string()));
  EXPECT_FALSE(inUse.IsHeld());
  // Hold fails on a missing path and leaves the holder empty. Once it succeeds, the file reads as
  // locked, and RemoveIfStale refuses it.
  ASSERT_TRUE(inUse.Hold(path));
  EXPECT_EQ(inUse.GetPath(), path);
  EXPECT_TRUE(WideUse::IsFileLockHeld(path));
  EXPECT_FALSE(WideUse::RemoveIfStale(path));
  // A second holder shares it.
  WideUse::CFileInUse second;
  EXPECT_TRUE(second.Hold(path));
  // Releasing one of two holders leaves the other's lock in place, so the file only becomes
  // removable after the last Release.
  second.Release();
  EXPECT_FALSE(WideUse::RemoveIfStale(path));
  inUse.Release();
  EXPECT_FALSE(inUse.IsHeld());
  EXPECT_TRUE(WideUse::RemoveIfStale(path));
}

}  // namespace

namespace {

TEST(StaleFile, OnlyUnheldFoldersOfOursAreRemoved) {
  ScratchFolder scratch;
  const fs::path root = scratch.Path();
  for (const char* name : {"1-gone", "2-held", "other", "3-target"}) {
    fs::create_directories(root / name / "inner");
    WriteFile(root / name / "inner" / "file", "x");
  }
  fs::create_directory_symlink(root / "3-target", root / "4-link");
  WriteFile(root / "5-file", "x");
  // The predicate accepts 1-gone, 2-held, 4-link and 5-file and refuses other and 3-target. So
  // 4-link and 5-file pass on their names and must be kept for what they are: a symlink to a
  // folder and a plain file.
  auto ours = [](const std::string& name) { return name.find('-') != std::string::npos && name != "3-target"; };

  WideUse::CFileInUse held;
  ASSERT_TRUE(held.Hold((root / "2-held").string()));
  {
    // A sweep waits for no one: while a folder is being made it is skipped.
    WideUse::CFileInUse creating;
    // The hold is on root itself, not on a child, yet the sweep removes none of the children. The
    // block ends the hold before the next sweep.
    ASSERT_TRUE(creating.HoldToCreate(root.string()));
    EXPECT_EQ(WideUse::RemoveStaleFolders(root.string(), ours), 0);
    EXPECT_TRUE(fs::exists(root / "1-gone"));
  }
  // Only 1-gone goes: 2-held is locked, other and 3-target fail the predicate, 4-link is a symlink
  // whose target's contents must stay, and 5-file is not a folder.
  EXPECT_EQ(WideUse::RemoveStaleFolders(root.string(), ours), 1);
  EXPECT_FALSE(fs::exists(root / "1-gone"));
  EXPECT_TRUE(fs::exists(root / "2-held" / "inner" / "file"));
  EXPECT_TRUE(fs::exists(root / "other" / "inner" / "file"));
  EXPECT_TRUE(fs::is_symlink(root / "4-link"));
  EXPECT_TRUE(fs::exists(root / "3-target" / "inner" / "file"));
  EXPECT_TRUE(fs::exists(root / "5-file"));
  held.Release();
  // After Release the held folder goes with everything inside it, counted as one.
  EXPECT_EQ(WideUse::RemoveStaleFolders(root.string(), ours), 1);
  EXPECT_FALSE(fs::exists(root / "2-held"));
}

// Name and lock are not enough: a folder another user owns is not ours to
// delete, even for a sweep run with the power to.
TEST(StaleFile, AFolderOfAnotherUserIsNeverRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  ScratchFolder scratch;
  const fs::path root = scratch.Path();
  for (const char* name : {"1-theirs", "2-ours"}) {
    fs::create_directories(root / name);
    WriteFile(root / name / "file", "x");
  }
  constexpr uid_t kOtherUser = 65534;
  ASSERT_EQ(::chown((root / "1-theirs").c_str(), kOtherUser, kOtherUser), 0);
  auto ours = [](const std::string& name) { return name.find('-') != std::string::npos; };
  // Both names pass the predicate and neither is locked, so ownership alone keeps 1-theirs, and
  // the count is 1.
  EXPECT_EQ(WideUse::RemoveStaleFolders(root.string(), ours), 1);
  EXPECT_TRUE(fs::exists(root / "1-theirs" / "file"));
  EXPECT_FALSE(fs::exists(root / "2-ours"));
}

}  // namespace
