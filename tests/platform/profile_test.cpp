/*
 * Tests the INI profile code at two levels. ProfileText is tested on plain strings: lookup by
 * section and key, in-place edits checked through Serialize, and refusal of names that could not
 * be stored. IniProfile is tested against real files in scratch folders. Those tests cover
 * defaults for a missing file, string and integer reads and writes, the file and folder modes, the
 * recorded reason for a failed write, and two forked processes writing at once. A last test checks
 * where DefaultProfilePath points under different HOME and XDG_CONFIG_HOME values.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using Platform::IniProfile;
using Platform::ProfileText;
using VadTest::ScopedEnv;

TEST(ProfileText, ReadsValuesBySectionAndKey) {
  // One parse covers every reading rule: a key before any section, both comment signs, a line
  // without '=', CR LF line ends and a repeated [Option] block.
  const std::string file =
      "stray=before any section\n"
      "[Option]\n"
      "PlayDevice=default\n"
      "; WVCacheFolderPath=commented out\n"
      "# Hidden=also a comment\n"
      "  Spaced Key  = keeps = and spaces \n"
      "Escaped=a\\nb\\\\c\\rd\\x\\\n"
      "Empty=\n"
      "no equals sign\n"
      "[Viewer]\r\n"
      "BackGroundImage=bg.png\r\n"
      "[Option]\n"
      "PlayDevice=hw:1\n";
  struct Case {
    const char* section;
    const char* key;
    // nullopt means the lookup must find nothing, which is different from an empty value.
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"Option", "PlayDevice", "hw:1"},  // the last of repeated blocks wins
      {"option", "playdevice", "hw:1"},  // names ignore ASCII case
      {"Option", "Spaced Key", " keeps = and spaces "},
      {"Option", "Escaped", std::string("a\nb\\c\rd\\x\\")},
      {"Option", "Empty", ""},
      {"Viewer", "BackGroundImage", "bg.png"},  // CR LF line ends
      {"Option", "WVCacheFolderPath", std::nullopt},
      {"Option", "# Hidden", std::nullopt},
      {"Option", "stray", std::nullopt},
      {"Option", "no equals sign", std::nullopt},
      {"Missing", "PlayDevice", std::nullopt},
      {"Viewer", "PlayDevice", std::nullopt},
  };
  ProfileText text(file);
  for (const Case& c : cases) EXPECT_EQ(text.Get(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(ProfileText, SetChangesOneLineAndKeepsTheRest) {
  struct Case {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  };
  // A replaced line is rewritten as key=value, using the caller's case and no spaces. A new key
  // goes after the last key of the section's last block, before any blank line. A new section is
  // appended after a blank line, except in an empty file.
  const Case cases[] = {
      {"replace", "; note\n[S]\na = 1\nb=2\n", "S", "a", "9", "; note\n[S]\na=9\nb=2\n"},
      {"replace ignoring case", "[S]\nKey=1\n", "s", "key", "2", "[S]\nkey=2\n"},
      {"add after last key", "[S]\na=1\n\n[T]\nx=1\n", "S", "b", "2", "[S]\na=1\nb=2\n\n[T]\nx=1\n"},
      {"add to header only", "[S]\n[T]\n", "S", "a", "1", "[S]\na=1\n[T]\n"},
      {"add to last block", "[S]\na=1\n[T]\n[S]\nc=3\n", "S", "b", "2", "[S]\na=1\n[T]\n[S]\nc=3\nb=2\n"},
      {"new section", "[S]\na=1\n", "T", "k", "v", "[S]\na=1\n\n[T]\nk=v\n"},
      {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
      {"CR LF read, LF written", "[S]\r\na=1\r\n", "S", "a", "2", "[S]\na=2\n"},
      {"a value ending in CR keeps it", "[S]\na=x\r\r\nb=1\n", "S", "b", "2", "[S]\na=x\r\r\nb=2\n"},
      {"escapes", "", "S", "k", "x\n[Evil]\r\ny=1\\", "[S]\nk=x\\n[Evil]\\r\\ny=1\\\\\n"},
  };
  for (const Case& c : cases) {
    ProfileText text(c.before);
    ASSERT_TRUE(text.Set(c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(text.Serialize(), c.after) << c.name;
    // What was written reads back, and nothing else appeared.
    ProfileText reread(text.Serialize());
    EXPECT_EQ(reread.Get(c.section, c.key), std::string(c.value)) << c.name;
    EXPECT_EQ(reread.Get("Evil", "y"), std::nullopt) << c.name;
  }
}

TEST(ProfileText, RefusesNamesThatCannotBeStored) {
  // These names are refused: empty, containing a bracket or a line break, or starting or ending
  // with a space. After each refusal the text must be unchanged.
  for (const char* section : {"", "a]b", "[a", " Option", "Option ", "a\nb", "a\rb"}) {
    ProfileText text("[S]\nk=v\n");
    EXPECT_FALSE(text.Set(section, "k", "x")) << section;
    EXPECT_EQ(text.Serialize(), "[S]\nk=v\n") << section;
  }
  // Keys that are empty, contain '=', start with ';', '#' or '[', carry outer whitespace or span
  // lines are refused, since each would read back differently.
  for (const char* key : {"", "a=b", ";k", "#k", "[k", " k", "k\t", "k\nj"}) {
    ProfileText text("[S]\nk=v\n");
    EXPECT_FALSE(text.Set("S", key, "x")) << key;
    EXPECT_EQ(text.Serialize(), "[S]\nk=v\n") << key;
  }
}

TEST(IniProfile, MissingFileReadsDefaults) {
  VadTest::ScratchFolder folder;
  // Neither the file nor its folder "none" exists, and reads still answer with the defaults.
  IniProfile profile(folder / "none" / "VAD.ini");
  EXPECT_EQ(profile.GetProfileString("Option", "WVCacheFolderPath", "/tmp/x"), "/tmp/x");
  EXPECT_EQ(profile.GetProfileInt("Option", "UserDefaultLangID", 1033), 1033);
}

TEST(IniProfile, WritesAndReadsStringsAndIntegers) {
  VadTest::ScratchFolder folder;
  // None of the folders on this path exist yet, so the first write has to create them.
  std::filesystem::path path = folder / "config" / "Halvern" / "VAD.ini";
  IniProfile profile(path);
  ASSERT_TRUE(profile.WriteProfileString("Option", "WVCacheFolderPath", "/data/キャッシュ/"));
  ASSERT_TRUE(profile.WriteProfileInt("Option", "UserDefaultLangID", 1041));
  ASSERT_TRUE(profile.WriteProfileInt("Option", "Offset", -12));
  ASSERT_TRUE(profile.WriteProfileString("Viewer", "BackGroundImage", ""));

  IniProfile again(path);
  EXPECT_EQ(again.GetProfileString("Option", "WVCacheFolderPath", ""), "/data/キャッシュ/");
  EXPECT_EQ(again.GetProfileInt("Option", "UserDefaultLangID", 0), 1041);
  EXPECT_EQ(again.GetProfileInt("Option", "Offset", 0), -12);
  EXPECT_EQ(again.GetProfileString("Viewer", "BackGroundImage", "default"), "");
  // Keys appear in the order they were written, with a blank line before the second section. An
  // empty value is stored as "Key=" and reads back as "", not as the default.
  EXPECT_EQ(VadTest::ReadFile(path),
            "[Option]\nWVCacheFolderPath=/data/キャッシュ/\nUserDefaultLangID=1041\nOffset=-12\n\n"
            "[Viewer]\nBackGroundImage=\n");

  // Private to the user, and no temporary file is left beside it.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the profile and its lock file remain after the writes.
  EXPECT_EQ(names, (std::vector<std::string>{"VAD.ini", "VAD.ini.lock"}));
}

TEST(IniProfile, IntegersThatDoNotParseReadAsTheDefault) {
  struct Case {
    const char* stored;
    int expected;
  };
  // Surrounding spaces and a sign are accepted. Trailing text, hex, decimals, empty text and
  // anything outside int range give the default, -1. INT_MIN is written -2147483647 - 1 because
  // the literal 2147483648 does not fit in an int.
  const Case cases[] = {{"12", 12},   {"-7", -7},        {" 42 ", 42},         {"2147483647", 2147483647},
                        {"4x", -1},   {"", -1},          {"2147483648", -1},   {"0x10", -1},
                        {"1.5", -1},  {"+3", 3},        {"-2147483648", -2147483647 - 1}};
  VadTest::ScratchFolder folder;
  IniProfile profile(folder / "VAD.ini");
  for (const Case& c : cases) {
    // Every case overwrites the same key, so each read sees only that case's text.
    ASSERT_TRUE(profile.WriteProfileString("Option", "Number", c.stored));
    EXPECT_EQ(profile.GetProfileInt("Option", "Number", -1), c.expected) << c.stored;
  }
}

TEST(IniProfile, WriteFailsWhenTheFolderCannotBeMade) {
  VadTest::ScratchFolder folder;
  // A regular file stands where the profile's folder should be, so the folder cannot be created.
  VadTest::WriteFile(folder / "file", "not a folder");
  IniProfile profile(folder / "file" / "VAD.ini");
  EXPECT_FALSE(profile.WriteProfileString("Option", "Key", "value"));
  EXPECT_FALSE(profile.WriteProfileInt("Option", "Key", 1));
  // A key that cannot be stored fails the write even when the folder is usable.
  EXPECT_FALSE(IniProfile(folder / "VAD.ini").WriteProfileString("Option", "bad=key", "value"));
}

// Each way a write fails names the profile's file and the reason; whoever
// runs the test (root too) meets the same reasons.
TEST(IniProfile, AFailedWriteTellsWhichFileAndWhy) {
  VadTest::ScratchFolder folder;
  VadTest::WriteFile(folder / "file", "not a folder");
  // folder.ini is a directory sitting at the profile's own path. The next line puts a directory
  // where the lock file would go.
  std::filesystem::create_directories(folder / "folder.ini");
  std::filesystem::create_directories(folder / "locked" / "VAD.ini.lock");
  struct Case {
    const char* what;
    std::filesystem::path path;
    const char* key;
    int error;
  };
  const Case cases[] = {
      {"the folder is a file", folder / "file" / "VAD.ini", "Key", ENOTDIR},
      {"the profile is a folder", folder / "folder.ini", "Key", EISDIR},
      {"the lock is a folder", folder / "locked" / "VAD.ini", "Key", EISDIR},
      {"a key that cannot be stored", folder / "VAD.ini", "bad=key", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IniProfile profile(c.path);
    // Before any write, the failure record names no file.
    EXPECT_EQ(profile.GetLastWriteFailure().file, "");
    EXPECT_FALSE(profile.WriteProfileString("Option", c.key, "value"));
    const Platform::ProfileStore::WriteFailure failure = profile.GetLastWriteFailure();
    // The failure names the profile's path even when the lock caused it.
    EXPECT_EQ(failure.file, c.path.string());
    EXPECT_EQ(failure.error, c.error);
  }
}

// Two programs write different keys at the same moment: each write re-reads
// the file under the lock, so neither loses the other's keys.
TEST(IniProfile, TwoProcessesWritingAtOnceLoseNoKey) {
  VadTest::ScratchFolder folder;
  std::filesystem::path path = folder / "VAD.ini";
  constexpr int kKeys = 150;
  // The pipe is a start gate. Each child blocks reading one byte until the parent writes two, so
  // both begin writing at about the same moment.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (char who : {'a', 'b'}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      if (::read(go[0], &byte, 1) != 1) ::_exit(3);  // all start together
      IniProfile profile(path);
      for (int i = 0; i < kKeys; ++i) {
        // Keys a0..a149 and b0..b149 alternate between two sections, so both processes keep
        // editing the same sections. Exit codes 3 and 4 tell a gate failure from a write failure.
        std::string key = std::string(1, who) + std::to_string(i);
        if (!profile.WriteProfileInt(i % 2 ? "Odd" : "Even", key, i)) ::_exit(4);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  // One byte per child. Closing the write end afterwards makes any extra read return end of file.
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  IniProfile profile(path);
  int lost = 0;
  for (char who : {'a', 'b'})
    for (int i = 0; i < kKeys; ++i)
      if (profile.GetProfileInt(i % 2 ? "Odd" : "Even", std::string(1, who) + std::to_string(i), -1) != i) ++lost;
  EXPECT_EQ(lost, 0);
}

TEST(IniProfile, DefaultPathFollowsXdgConfigHome) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/custom/config");
    // An absolute XDG_CONFIG_HOME is used as the base folder.
    EXPECT_EQ(Platform::DefaultProfilePath(), "/custom/config/Halvern/VAD.ini");
  }
  // An empty or relative value is ignored, and the path falls back to HOME/.config.
  for (const char* unusable : {"", "relative/config"}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(Platform::DefaultProfilePath(), "/home/someone/.config/Halvern/VAD.ini") << unusable;
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(Platform::DefaultProfilePath(), "/home/someone/.config/Halvern/VAD.ini");
}

}  // namespace
