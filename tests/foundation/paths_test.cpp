#include "foundation/paths.h"
#include "foundation/temp_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using VadTest::ReadFile;
using VadTest::ScratchFolder;
using VadTest::WriteFile;

std::string Str(const fs::path& p) { return p.string(); }

std::string PrivateName() { return "VAD-" + std::to_string(::geteuid()); }

// Points TMPDIR elsewhere for one test and puts it back afterwards.
class TmpdirOverride : public VadTest::ScopedEnv {
 public:
  explicit TmpdirOverride(const std::optional<std::string>& value)
      : ScopedEnv("TMPDIR", value ? value->c_str() : nullptr) {}
};

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Numbers 0, 1, 2, ... so that every caller walks the same names.
std::function<std::uint32_t()> Counter() {
  auto next = std::make_shared<std::uint32_t>(0);
  return [next] { return (*next)++; };
}

// The given numbers in turn; the last one repeats.
std::function<std::uint32_t()> Sequence(std::vector<std::uint32_t> numbers) {
  auto at = std::make_shared<size_t>(0);
  return [numbers, at] { return numbers[std::min((*at)++, numbers.size() - 1)]; };
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(SplitPath, SplitsAtTheLastSlashAndTheLastDotOfTheName) {
  struct Case {
    std::string path, dir, title, ext;
  } cases[] = {
      {"/a/b/c.txt", "/a/b/", "c", ".txt"},
      {"/a/b/", "/a/b/", "", ""},
      {"c.tar.gz", "", "c.tar", ".gz"},
      {"/a.b/c", "/a.b/", "c", ""},
      {"/x/.profile", "/x/", "", ".profile"},
      {"a.", "", "a", "."},
      {"/", "/", "", ""},
      {"dir\\name.txt", "", "dir\\name", ".txt"},  // a backslash is an ordinary character
      {"/音声/ソ.wav", "/音声/", "ソ", ".wav"},
  };
  for (const auto& c : cases) {
    const WideUse::CSplitPath split(c.path);
    EXPECT_EQ(split.GetDrive(), "") << c.path;
    EXPECT_EQ(split.GetDir(), c.dir) << c.path;
    EXPECT_EQ(split.GetFileTitle(), c.title) << c.path;
    EXPECT_EQ(split.GetExtension(), c.ext) << c.path;
    EXPECT_EQ(split.GetFolder(), c.dir) << c.path;
    EXPECT_EQ(split.GetFileName(), c.title + c.ext) << c.path;
    EXPECT_EQ(split.GetPathWithoutExtension(), c.dir + c.title) << c.path;
  }
}

TEST(SplitPath, EmptyPathSplitsTheRunningProgram) {
  const std::string exe = WideUse::GetExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
  const WideUse::CSplitPath split("");
  EXPECT_EQ(split.GetFolder() + split.GetFileName(), exe);
  EXPECT_EQ(WideUse::GetParentFolder(""), split.GetFolder());
}

TEST(SplitPath, ExtensionChecksIgnoreCaseAndTheLeadingDot) {
  struct Case {
    std::string path, ext;
    bool has;
  } cases[] = {
      {"a.WAV", ".wav", true},  {"a.wav", "WAV", true},   {"a.Wav", "wAv", true},   {"a.wav", "", false},
      {"a", "", false},         {"a.wav", "wa", false},   {"a.wav", ".wav.", false}, {"noext", ".", false},
      {"a.", ".", true},        {"a.wav.lab", "wav", false}, {"/d.wav/x", "wav", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideUse::CSplitPath(c.path).HasExtension(c.ext), c.has) << c.path << " " << c.ext;
    EXPECT_EQ(WideUse::HasExtension(c.path, c.ext), c.has) << c.path << " " << c.ext;
  }
  EXPECT_EQ(WideUse::GetLowerExtension("/x/Y.WaV"), ".wav");
  EXPECT_EQ(WideUse::GetLowerExtension("/x.D/y"), "");
  EXPECT_EQ(WideUse::CSplitPath("take.Lab").GetUpperExtension(), ".LAB");
}

TEST(Paths, SeparatorHelpers) {
  struct Case {
    std::string path, added, removed, parent;
  } cases[] = {
      {"/a/b/c", "/a/b/c/", "/a/b/c", "/a/b/"},
      {"/a/b/c/", "/a/b/c/", "/a/b/c", "/a/b/"},
      {"/a", "/a/", "/a", "/"},
      {"/", "/", "/", "/"},
      {"a", "a/", "a", ""},
      {"a/b", "a/b/", "a/b", "a/"},
      {"/a//", "/a//", "/a/", "/a/"},
      {"a\\", "a\\/", "a\\", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideUse::AddBackslash(c.path), c.added) << c.path;
    EXPECT_EQ(WideUse::RemoveBackslash(c.path), c.removed) << c.path;
    EXPECT_EQ(WideUse::GetParentFolder(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(WideUse::AddBackslash(""), "");
  EXPECT_EQ(WideUse::RemoveBackslash(""), "");
}

TEST(Paths, CaseChangesOnlyAsciiLetters) {
  // "あ" in UTF-8 (E3 81 82) holds a byte that would lead a CP932 pair; the
  // letter after it is a letter all the same.
  EXPECT_EQ(WideUse::MakeUpperString("abcXYZ09-é音あa"), "ABCXYZ09-é音あA");
  EXPECT_EQ(WideUse::MakeLowerString("ABCxyz09-É音"), "abcxyz09-É音");
  // In CP932 the trail byte of a pair may read as a letter ("ヂ" is 83 61);
  // only letters of their own are upper-cased.
  EXPECT_EQ(WideUse::MakeUpperCopy("ab\x83\x61z.\x82\x9F" "c"), "AB\x83\x61Z.\x82\x9F" "C");
  EXPECT_EQ(WideUse::MakeUpperCopy("x\x83"), "X\x83") << "a lead byte at the end stands alone";
}

TEST(Paths, FullAndCurrentPaths) {
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(WideUse::GetCurrentFolder(), cwd);
  struct Case {
    std::string path, full;
  } cases[] = {
      {"", ""},
      {"/a/./b/../c", "/a/c"},
      {"/a//b/", "/a/b/"},
      {"x/y", cwd + "/x/y"},
      {"../z", Str(fs::path(cwd).parent_path() / "z")},
  };
  for (const auto& c : cases) EXPECT_EQ(WideUse::GetFullPath(c.path), c.full) << c.path;
  EXPECT_EQ(WideUse::GetLongPath("rel/a.wav"), "rel/a.wav");
}

TEST(Paths, IsSamePathComparesIdentityThenNormalisedPaths) {
  ScratchFolder scratch;
  fs::create_directories(scratch / "dir");
  fs::create_directories(scratch / "Dir");
  WriteFile(scratch / "file", "x");
  WriteFile(scratch / "other", "x");
  fs::create_symlink(scratch / "file", scratch / "link");
  fs::create_hard_link(scratch / "file", scratch / "hard");
  const std::string relative = Str(fs::relative(scratch / "dir", fs::current_path()));
  const std::string s = Str(scratch.Path());
  struct Case {
    const char* name;
    std::string a, b;
    bool same;
  } cases[] = {
      {"trailing slash ignored", s + "/dir/", s + "/dir", true},
      {"letter case matters", s + "/dir", s + "/Dir", false},
      {"symlink names its target", s + "/link", s + "/file", true},
      {"hard link is the same file", s + "/hard", s + "/file", true},
      {"relative and absolute", relative, s + "/dir", true},
      {"dot segments", s + "/dir/../dir/./", s + "/dir", true},
      {"two files", s + "/file", s + "/other", false},
      {"one missing", s + "/file", s + "/missing", false},
      {"missing paths normalised", "/no-such-vad/a/../b/", "/no-such-vad/b", true},
      {"missing paths with other case", "/no-such-vad/b", "/no-such-vad/B", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideUse::IsSamePath(c.a, c.b, true), c.same) << c.name;
    EXPECT_EQ(WideUse::IsSamePath(c.b, c.a, false), c.same) << c.name;
  }
}

TEST(Paths, UpdateFolderPathChangesOnlyForAnotherFolder) {
  ScratchFolder scratch;
  fs::create_directories(scratch / "a");
  std::string folder = Str(scratch / "a") + "/";
  EXPECT_FALSE(WideUse::UpdateFolderPath(folder, Str(scratch / "a")));
  EXPECT_EQ(folder, Str(scratch / "a") + "/");
  EXPECT_TRUE(WideUse::UpdateFolderPath(folder, Str(scratch / "b")));
  EXPECT_EQ(folder, Str(scratch / "b") + "/");
}

TEST(Paths, CreateFolderBuildsEveryMissingLevel) {
  ScratchFolder scratch;
  WriteFile(scratch / "file", "x");
  fs::create_directories(scratch / "exists");
  const std::string s = Str(scratch.Path());
  struct Case {
    const char* name;
    std::string path;
    bool created;
    std::string check;  // a folder that must exist afterwards ("" = none)
  } cases[] = {
      {"three levels below an existing folder", s + "/a/b/c", true, s + "/a/b/c"},
      {"trailing slash", s + "/t/u/", true, s + "/t/u"},
      {"doubled slash", s + "/d//e", true, s + "/d/e"},
      {"existing folder", s + "/exists", true, s + "/exists"},
      {"a file in the way", s + "/file/sub", false, ""},
      {"the path is a file", s + "/file", false, ""},
      {"relative without any slash", "vad-paths-test-no-slash", false, ""},
      {"empty path counts as created", "", true, ""},
  };
  for (auto create : {&WideUse::CreateFolder, &WideUse::CreateDirectories}) {
    for (const auto& c : cases) {
      EXPECT_EQ(create(c.path), c.created) << c.name;
      if (!c.check.empty()) {
        EXPECT_TRUE(fs::is_directory(c.check)) << c.name;
      }
    }
  }
  EXPECT_FALSE(fs::exists("vad-paths-test-no-slash"));
  EXPECT_TRUE(fs::is_regular_file(scratch / "file"));
}

TEST(Paths, HiddenFolderListComesFromTheStoreOnly) {
  // Nothing configures the process's store, so nothing is listed.
  std::string value;
  EXPECT_FALSE(WideUse::CProfileStore::GetInstance().ReadString("Setting", "HideFolderPath", value));
  EXPECT_TRUE(WideUse::GetHiddenFolderList().empty());

  struct Case {
    const char* name;
    std::optional<std::string> setting;
    bool read;
    std::vector<std::string> folders;
  } cases[] = {
      {"absent", std::nullopt, false, {}},
      {"empty", "", true, {}},
      {"two folders", "/a/b,/c", true, {"/a/b", "/c"}},
      {"quoted comma and a comment", "\"/a,b\",/c// why\n", true, {"/a,b", "/c"}},
      {"first row only", "/a\n/b", true, {"/a"}},
  };
  for (const auto& c : cases) {
    WideUse::CProfileStore store;
    store.SetSource([&](const std::string& section, const std::string& key, std::string& out) {
      if (!c.setting || section != "Setting" || key != "HideFolderPath") return false;
      out = *c.setting;
      return true;
    });
    std::vector<std::string> folders = {"stale"};
    EXPECT_EQ(store.ReadHiddenFolders("Setting", "HideFolderPath", folders), c.read) << c.name;
    EXPECT_EQ(folders, c.folders) << c.name;
  }
}

TEST(TempFolder, IsPrivateAndBelowTmpdir) {
  ScratchFolder scratch;
  const std::string expected = Str(scratch / PrivateName()) + "/";
  for (const std::string& tmpdir : {Str(scratch.Path()), Str(scratch.Path()) + "//"}) {
    TmpdirOverride env(tmpdir);
    EXPECT_EQ(WideUse::GetTempFolder(), expected) << tmpdir;
    EXPECT_EQ(WideUse::GetTempFolderString(), expected) << tmpdir;
  }
  EXPECT_EQ(ModeOf(scratch / PrivateName()), 0700u);

  const std::string systemDefault = "/tmp/" + PrivateName() + "/";
  for (const std::optional<std::string>& tmpdir : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("relative/tmp")}) {
    TmpdirOverride env(tmpdir);
    EXPECT_EQ(WideUse::GetTempFolder(), systemDefault) << tmpdir.value_or("(unset)");
  }
}

// The temporary folder chosen in place of a refused one is kept for the
// process, so each of these runs in a child of its own.

constexpr uid_t kOtherUser = 65534;

// Gives `path` (a link itself, not its target) to another user; false where
// this run may not (it is not root).
bool GiveAway(const fs::path& path) { return ::lchown(path.c_str(), kOtherUser, kOtherUser) == 0; }

// A real folder of ours that no one else may enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(WideUse::RemoveBackslash(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

// The names in `base` that a folder made in place of "VAD-<uid>" takes.
std::vector<std::string> StandInsIn(const fs::path& base) {
  std::vector<std::string> found;
  const std::string prefix = PrivateName() + "-";
  for (const std::string& name : FilesIn(base))
    if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6) found.push_back(Str(base / name) + "/");
  return found;
}

// What one process saw of its temporary folder.
struct TempRun {
  bool ran = false;
  bool skipped = false;
  std::string folder;      // GetTempFolder()
  std::string again;       // GetTempFolder() once more
  std::string file;        // CreateTempFile into the default folder
  bool noticed = false;    // the first TakeTempFolderNotice answered
  bool noticedAgain = false;
  WideUse::CTempFolderNotice notice;
  std::string described;
};

// Runs a fresh process with TMPDIR and XDG_RUNTIME_DIR (null: unset) as
// given; `prepare` runs in it first and answers false when its case cannot
// be set up here.
TempRun RunTempFolderChild(const fs::path& tmpdir, const char* runtime,
                           const std::function<bool()>& prepare = {}) {
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        if (prepare && !prepare()) return "skip";
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        if (runtime)
          ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        else
          ::unsetenv("XDG_RUNTIME_DIR");
        std::vector<std::string> lines;
        lines.push_back(WideUse::GetTempFolder());
        const std::optional<WideUse::CTempFolderNotice> notice = WideUse::TakeTempFolderNotice();
        lines.push_back(WideUse::GetTempFolder());
        lines.push_back(WideUse::TakeTempFolderNotice() ? "1" : "0");
        lines.push_back(WideUse::CreateTempFile("p", "", "txt", ""));
        if (notice) {
          lines.insert(lines.end(), {notice->refused, notice->used, std::to_string(static_cast<int>(notice->reason)),
                                     std::to_string(notice->owner), notice->Describe()});
        }
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
      },
      status);
  TempRun run;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (answer == "skip") {
    run.skipped = true;
    return run;
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < answer.size();) {
    const std::size_t end = answer.find('\n', at);
    if (end == std::string::npos) break;
    lines.push_back(answer.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() != 4 && lines.size() != 9) {
    ADD_FAILURE() << "the child answered " << answer;
    return run;
  }
  run.ran = true;
  run.folder = lines[0];
  run.again = lines[1];
  run.noticedAgain = lines[2] == "1";
  run.file = lines[3];
  if (lines.size() == 9) {
    run.noticed = true;
    run.notice.refused = lines[4];
    run.notice.used = lines[5];
    run.notice.reason = static_cast<WideUse::CTempFolderNotice::Reason>(std::stoi(lines[6]));
    run.notice.owner = static_cast<unsigned>(std::stoul(lines[7]));
    run.described = lines[8];
  }
  return run;
}

void SkipNote(const std::string& name) {
  std::cout << "[ SKIPPED ] " << name << ": needs rights this run does not have\n";
}

// Puts `path` on a read-only mount of its own, seen by this process only
// (a child's): nothing can be made in it nor its mode changed, even by root.
bool MountReadOnly(const fs::path& path) {
  return VadTest::EnterPrivateMounts() && ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// What stands at a path, to show that nothing of it changed.
std::string StateOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "missing";
  std::string state = std::to_string(st.st_mode) + ":" + std::to_string(st.st_uid) + ":" + std::to_string(st.st_size);
  if (S_ISDIR(st.st_mode))
    for (const std::string& name : FilesIn(p)) state += ":" + name;
  if (S_ISREG(st.st_mode)) state += ":" + ReadFile(p);
  return state;
}

TEST(TempFolder, TheUsersOwnFolderIsUsedWithoutANotice) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"missing: made", [](const fs::path&) {}},
      {"looser mode: tightened",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms(0755));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder base;
    const fs::path usual = base / PrivateName();
    c.plant(usual);
    const TempRun run = RunTempFolderChild(base.Path(), nullptr);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.folder, Str(usual) + "/");
    EXPECT_EQ(run.again, run.folder);
    EXPECT_FALSE(run.noticed);
    EXPECT_TRUE(IsPrivateFolder(run.folder));
    EXPECT_EQ(run.file.rfind(run.folder, 0), 0u) << run.file;
    EXPECT_EQ(FilesIn(base.Path()), std::set<std::string>{PrivateName()});
  }
}

// Whatever takes the usual name first and is not the user's own private
// folder is neither used nor written into: a new private folder beside it
// serves the whole run, and the run is told why, once.
TEST(TempFolder, ATakenUsualFolderGivesWayToANewPrivateOne) {
  using Reason = WideUse::CTempFolderNotice::Reason;
  ScratchFolder scratch;
  const fs::path mine = scratch / "mine";
  fs::create_directory(mine);
  fs::permissions(mine, fs::perms(0700));
  const auto openToAll = [](const fs::path& p) {
    fs::create_directory(p);
    fs::permissions(p, fs::perms::all);
    return true;
  };
  const struct {
    const char* name;
    std::function<bool(const fs::path&)> plant;    // false: cannot be set up here
    std::function<bool(const fs::path&)> inChild;  // the same, in the child before it asks
    Reason reason;
    const char* said;
  } cases[] = {
      {"another user's folder", [](const fs::path& p) { return fs::create_directory(p) && GiveAway(p); }, {},
       Reason::OwnedByOther, "belongs to another user (uid 65534)"},
      {"a symlink to a folder of the user's",
       [&](const fs::path& p) {
         fs::create_directory_symlink(mine, p);
         return true;
       },
       {}, Reason::Link, "is a symbolic link"},
      {"a regular file",
       [](const fs::path& p) {
         WriteFile(p, "x");
         return true;
       },
       {}, Reason::NotFolder, "is not a folder"},
      {"another user's folder open to all", [&](const fs::path& p) { return openToAll(p) && GiveAway(p); }, {},
       Reason::OwnedByOther, "belongs to another user (uid 65534)"},
      {"the user's folder open to all, on a read-only mount", openToAll, MountReadOnly, Reason::CannotMakePrivate,
       "is open to other users and cannot be made private"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder base;
    const fs::path usual = base / PrivateName();
    if (!c.plant(usual)) {
      SkipNote(c.name);
      continue;
    }
    std::function<bool()> prepare;
    if (c.inChild) prepare = [&] { return c.inChild(usual); };
    const std::string before = StateOf(usual);
    const std::string mineBefore = StateOf(mine);
    const TempRun run = RunTempFolderChild(base.Path(), nullptr, prepare);
    if (run.skipped) {
      SkipNote(c.name);
      continue;
    }
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(StandInsIn(base.Path()), std::vector<std::string>{run.folder});
    EXPECT_TRUE(IsPrivateFolder(run.folder)) << run.folder;
    EXPECT_EQ(run.again, run.folder);
    EXPECT_EQ(run.file.rfind(run.folder, 0), 0u) << run.file;
    // Told once, with the truth.
    ASSERT_TRUE(run.noticed);
    EXPECT_FALSE(run.noticedAgain);
    EXPECT_EQ(run.notice.refused, Str(usual));
    EXPECT_EQ(run.notice.used, run.folder);
    EXPECT_EQ(run.notice.reason, c.reason);
    if (c.reason == Reason::OwnedByOther) {
      EXPECT_EQ(run.notice.owner, kOtherUser);
    }
    EXPECT_EQ(run.described, "the temporary folder " + Str(usual) + " " + c.said + "; using " + run.folder + " instead");
    // Nothing was written into, or through, what was refused.
    EXPECT_EQ(StateOf(usual), before);
    EXPECT_EQ(StateOf(mine), mineBefore);
  }
}

// In place of a refused folder, a new folder in TMPDIR serves whenever one
// can be made there, even beside a private runtime folder: the runtime
// folder is usually too small for working copies and caches. Only when
// TMPDIR takes no new folder (here a read-only mount of it) does the runtime
// folder serve, and only when it is the user's own and private, by an
// absolute path; otherwise no folder serves, and nothing is made in the
// runtime folder.
TEST(TempFolder, TheRuntimeFolderStandsInOnlyWhenItIsPrivate) {
  // <scratch>/run made private to the user, as a session's runtime folder is.
  const auto makePrivate = [](const fs::path& run) { return ::mkdir(run.c_str(), 0700) == 0; };
  const struct {
    const char* name;
    std::function<bool(const fs::path&)> make;  // makes <scratch>/run as the case wants
    std::string runtime;                        // below the scratch folder when it starts with '/'
    bool trusted;
  } cases[] = {
      {"private", makePrivate, "/run", true},
      {"private, with a trailing '/'", makePrivate, "/run/", true},
      {"another user's", [&](const fs::path& run) { return makePrivate(run) && GiveAway(run); }, "/run", false},
      {"open to others",
       [&](const fs::path& run) { return makePrivate(run) && ::chmod(run.c_str(), 0755) == 0; }, "/run", false},
      {"a link to a private folder",
       [&](const fs::path& run) {
         fs::create_directory_symlink(run, run.parent_path() / "link");
         return makePrivate(run);
       },
       "/link", false},
      {"relative", makePrivate, "run", false},
  };
  for (const auto& c : cases) {
    for (const bool tmpdirReadOnly : {false, true}) {
      const std::string name = std::string(c.name) + (tmpdirReadOnly ? ", TMPDIR read-only" : ", TMPDIR writable");
      SCOPED_TRACE(name);
      ScratchFolder scratch;
      const fs::path runFolder = scratch / "run";
      const fs::path base = scratch / "tmp";
      const fs::path usual = base / PrivateName();
      fs::create_directories(usual);
      if (!GiveAway(usual) || !c.make(runFolder)) {
        SkipNote(name);
        continue;
      }
      const std::string runtime = c.runtime[0] == '/' ? Str(scratch.Path()) + c.runtime : c.runtime;
      const std::string runtimeBefore = StateOf(runFolder);
      const std::string baseBefore = StateOf(base);
      // A relative runtime folder would name <scratch>/run from there.
      const TempRun run = RunTempFolderChild(base, runtime.c_str(), [&] {
        return ::chdir(scratch.Path().c_str()) == 0 && (!tmpdirReadOnly || MountReadOnly(base));
      });
      if (run.skipped) {
        SkipNote(name);
        continue;
      }
      ASSERT_TRUE(run.ran);
      EXPECT_EQ(run.again, run.folder);
      EXPECT_TRUE(fs::is_empty(usual));
      if (!tmpdirReadOnly) {
        ASSERT_TRUE(run.noticed);
        EXPECT_EQ(StandInsIn(base), std::vector<std::string>{run.folder});
        EXPECT_TRUE(IsPrivateFolder(run.folder)) << run.folder;
        EXPECT_EQ(run.notice.used, run.folder);
        EXPECT_EQ(StateOf(runFolder), runtimeBefore);
      } else if (c.trusted) {
        ASSERT_TRUE(run.noticed);
        EXPECT_EQ(run.folder, Str(runFolder / "VAD") + "/");
        EXPECT_TRUE(IsPrivateFolder(run.folder)) << run.folder;
        EXPECT_EQ(run.notice.used, run.folder);
        EXPECT_EQ(run.file.rfind(run.folder, 0), 0u) << run.file;
        EXPECT_EQ(StateOf(base), baseBefore);
      } else {
        // No folder at all, and nothing told of one.
        EXPECT_EQ(run.folder, "");
        EXPECT_FALSE(run.noticed);
        EXPECT_FALSE(run.noticedAgain);
        EXPECT_EQ(run.file, "");
        EXPECT_EQ(StateOf(runFolder), runtimeBefore);
        EXPECT_EQ(StateOf(base), baseBefore);
      }
    }
  }
}

// Threads that ask at once all get the one folder, and only one is made.
TEST(TempFolder, ConcurrentCallersShareTheFolderChosenInstead) {
  ScratchFolder base;
  const fs::path usual = base / PrivateName();
  fs::create_directory(usual);
  if (!GiveAway(usual)) {
    SkipNote("another user's folder");
    return;
  }
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        ::setenv("TMPDIR", base.Path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        std::vector<std::string> folders(8);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (std::string& folder : folders)
          threads.emplace_back([&] {
            ++ready;
            while (ready < static_cast<int>(folders.size())) std::this_thread::yield();
            folder = WideUse::GetTempFolder();
          });
        for (std::thread& thread : threads) thread.join();
        int notices = 0;
        while (WideUse::TakeTempFolderNotice()) ++notices;
        const std::set<std::string> distinct(folders.begin(), folders.end());
        return std::to_string(distinct.size()) + " " + *distinct.begin() + " " + std::to_string(notices);
      },
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<std::string> made = StandInsIn(base.Path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(answer, "1 " + made[0] + " 1");
}

// A folder made for the run goes when the run ends, with the empty folders
// the run left in it, and only by the process that made it; a folder that
// holds a file anywhere stays (for the sweep of a later run), and so does
// one holding another user's empty folder.
TEST(TempFolder, AMadeFolderLeftEmptyGoesWhenTheRunEnds) {
  enum class End { LeftEmpty, HoldsEmptyFolders, HoldsAFile, HoldsAFileDeepInside, HoldsTheirs, ChildExitsFirst };
  const struct {
    const char* name;
    End end;
    bool stays;
  } cases[] = {
      {"left empty", End::LeftEmpty, false},
      {"holds only empty folders", End::HoldsEmptyFolders, false},
      {"holds a file", End::HoldsAFile, true},
      {"holds a file deep inside", End::HoldsAFileDeepInside, true},
      {"holds another user's empty folder", End::HoldsTheirs, true},
      {"a forked child exits, the maker still runs", End::ChildExitsFirst, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder base;
    const fs::path usual = base / PrivateName();
    fs::create_directory(usual);
    if (!GiveAway(usual)) {
      SkipNote(c.name);
      continue;
    }
    int status = -1;
    VadTest::RunInChild(
        [&]() -> std::string {
          ::setenv("TMPDIR", base.Path().c_str(), 1);
          ::unsetenv("XDG_RUNTIME_DIR");
          const std::string folder = WideUse::GetTempFolder();
          if (c.end == End::HoldsAFile) WideUse::CreateTempFile("p", "", "txt", "");
          if (c.end == End::HoldsEmptyFolders || c.end == End::HoldsAFileDeepInside) {
            // As the caches and the working copies leave their folders.
            for (const char* sub : {"WVCache", "SVCache", "VADConvert/1-abcdef"})
              WideUse::CreateFolder(folder + sub);
          }
          if (c.end == End::HoldsAFileDeepInside) WideUse::CreateTempFile("p", "", "wav", folder + "VADConvert/1-abcdef");
          if (c.end == End::HoldsTheirs && !(WideUse::CreateFolder(folder + "WVCache/theirs") &&
                                             GiveAway(folder + "WVCache/theirs")))
            ::_exit(1);
          if (c.end == End::ChildExitsFirst) {
            const pid_t child = ::fork();
            if (child == 0) std::exit(0);
            ::waitpid(child, nullptr, 0);
            // The maker itself ends without its exit handlers.
            ::_exit(fs::is_directory(folder) ? 0 : 1);
          }
          std::exit(0);
        },
        status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(StandInsIn(base.Path()).size(), c.stays ? 1u : 0u);
    EXPECT_TRUE(fs::is_directory(usual));
  }
}

// A run that ended without its exit (killed) leaves its stand-in: the
// start of a later run sweeps it, whatever it holds. Never a live run's
// (this one's or another's), another user's, a link, nor a name the runs do
// not make.
TEST(TempFolder, StandInsOfEndedRunsAreSweptAndNoOneElses) {
  ScratchFolder scratch;
  const fs::path base = scratch / "tmp";
  const fs::path usual = base / PrivateName();
  fs::create_directories(usual);
  if (!GiveAway(usual)) {
    SkipNote("another user's folder");
    return;
  }
  const std::string prefix = PrivateName() + "-";
  // Left by runs: one of a run killed while it converted, one as earlier
  // versions left them.
  fs::create_directories(base / (prefix + "Ab3dE6") / "VADConvert" / "77-xYz123");
  WriteFile(base / (prefix + "Ab3dE6") / "VADConvert" / "77-xYz123" / "!take.wav", "copy");
  fs::create_directories(base / (prefix + "q1W2e3") / "WVCache");
  // Not ours to sweep.
  const fs::path others = base / (prefix + "zZzZzZ");
  fs::create_directories(others / "VADConvert");
  GiveAway(others / "VADConvert");
  GiveAway(others);
  const fs::path target = scratch / "target";
  fs::create_directories(target / "WVCache");
  fs::create_directory_symlink(target, base / (prefix + "LnK123"));
  for (const std::string& name : {prefix + "abc", prefix + "abcdefg", prefix + "ab_def",
                                  "VAD-" + std::to_string(::geteuid() + 1) + "-abcdef"})
    fs::create_directories(base / name / "WVCache");
  const std::string targetBefore = StateOf(target);
  const std::string othersBefore = StateOf(others);

  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        ::setenv("TMPDIR", base.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        // Another run, alive while this one starts.
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return "pipe";
        const pid_t live = ::fork();
        if (live == 0) {
          ::close(ready[0]);
          ::close(release[1]);
          const std::string folder = WideUse::GetTempFolder();
          WideUse::CreateFolder(folder + "WVCache");
          const std::string line = folder + "\n";
          if (::write(ready[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
          char byte;
          while (::read(release[0], &byte, 1) > 0) {
          }
          ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        std::string liveFolder;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') liveFolder += c;
        const std::string own = WideUse::GetTempFolder();
        const int removed = WideUse::RemoveLeftStandInFolders();
        std::string text = std::to_string(removed) + "\n" + own + "\n" + liveFolder + "\n";
        for (const std::string& name : FilesIn(base)) text += name + "\n";
        ::close(release[1]);
        ::waitpid(live, nullptr, 0);
        return text;
      },
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << answer;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < answer.size();) {
    const std::size_t end = answer.find('\n', at);
    if (end == std::string::npos) break;
    lines.push_back(answer.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 3u) << answer;
  EXPECT_EQ(lines[0], "2");
  const std::string own = fs::path(WideUse::RemoveBackslash(lines[1])).filename().string();
  const std::string live = fs::path(WideUse::RemoveBackslash(lines[2])).filename().string();
  EXPECT_NE(own, live);
  const std::set<std::string> left(lines.begin() + 3, lines.end());
  const std::set<std::string> expected = {PrivateName(),
                                          own,
                                          live,
                                          prefix + "zZzZzZ",
                                          prefix + "LnK123",
                                          prefix + "abc",
                                          prefix + "abcdefg",
                                          prefix + "ab_def",
                                          "VAD-" + std::to_string(::geteuid() + 1) + "-abcdef"};
  EXPECT_EQ(left, expected);
  EXPECT_EQ(StateOf(target), targetBefore);
  EXPECT_EQ(StateOf(others), othersBefore);
  EXPECT_TRUE(fs::is_symlink(base / (prefix + "LnK123")));
}

// What lies below `folder`, each entry by its path from there, links not
// followed.
std::set<std::string> TreeOf(const fs::path& folder) {
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    names.insert(it->path().lexically_relative(folder).string());
  return names;
}

// A dead stand-in with a file system mounted inside it or at its place: the
// sweep removes what the stand-in itself holds and nothing of the mounted
// folder, which may be any folder of the machine (a bind mount of a folder
// of the same file system shows the device of its neighbours).
TEST(TempFolder, TheSweepOfAStandInNeverRemovesThroughAMount) {
  enum class Kind { Tmpfs, Bind };
  const struct {
    const char* name;
    Kind kind;
    bool atTheStandIn;  // else at a folder inside it
  } cases[] = {
      {"a tmpfs inside", Kind::Tmpfs, false},
      {"a tmpfs at the stand-in", Kind::Tmpfs, true},
      {"a folder bound inside", Kind::Bind, false},
      {"a folder bound at the stand-in", Kind::Bind, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path base = scratch / "tmp";
    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(base);
    fs::create_directories(elsewhere / "sub");
    WriteFile(elsewhere / "kept.txt", "kept");
    WriteFile(elsewhere / "sub" / "deep.txt", "deep");
    const std::string elsewhereBefore = StateOf(elsewhere) + StateOf(elsewhere / "sub");
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          if (!VadTest::EnterPrivateMounts()) return "skip";
          // Named after the user as the namespace sees it.
          const fs::path standIn = base / (PrivateName() + "-Ab3dE6");
          fs::create_directories(standIn / "WVCache");
          WriteFile(standIn / "mine.wav", "copy");
          WriteFile(standIn / "WVCache" / "x.wvc", "cache");
          const fs::path target = c.atTheStandIn ? standIn : standIn / "mnt";
          fs::create_directories(target);
          if (c.kind == Kind::Tmpfs) {
            if (::mount("tmpfs", target.c_str(), "tmpfs", 0, "mode=0700") != 0) return "skip";
            fs::create_directories(target / "sub");
            WriteFile(target / "kept.txt", "kept");
            WriteFile(target / "sub" / "deep.txt", "deep");
          } else if (::mount(elsewhere.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "skip";
          }
          ::setenv("TMPDIR", base.c_str(), 1);
          const int removed = WideUse::RemoveLeftStandInFolders();
          std::string text = std::to_string(removed) + "\n" + ReadFile(target / "kept.txt") + "\n" +
                             ReadFile(target / "sub" / "deep.txt") + "\n";
          if (!c.atTheStandIn) {
            for (const std::string& name : FilesIn(standIn)) text += name + " ";
          }
          return text + "\n";
        },
        status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << answer;
    if (answer == "skip") {
      SkipNote(c.name);
      continue;
    }
    // Only the mount point is left of the stand-in: it cannot go while
    // mounted on.
    const std::string left = c.atTheStandIn ? "" : "mnt ";
    EXPECT_EQ(answer, "0\nkept\ndeep\n" + left + "\n");
    EXPECT_EQ(StateOf(elsewhere) + StateOf(elsewhere / "sub"), elsewhereBefore);
  }
}

// The sweep runs as the user whose stand-in it is (made-up ids; the test is
// root): it removes that user's files, links and folders of a dead stand-in,
// and only those. Another user's entry stays as it was, unread (a folder of
// theirs is never looked into, whatever it holds), and with it the folders
// of the user's that hold one; a set-aside folder stays whole. A stand-in
// left open to others is closed to them before it is looked at.
TEST(TempFolder, TheSweepOfAStandInRemovesOnlyTheUsersOwn) {
  constexpr uid_t kSweeper = 54321;
  constexpr uid_t kOther = 54322;
  ScratchFolder scratch;
  const fs::path base = scratch / "tmp";
  const std::string prefix = "VAD-" + std::to_string(kSweeper) + "-";
  const fs::path left = base / (prefix + "Ab3dE6");
  const fs::path ownOnly = base / (prefix + "q1W2e3");
  fs::create_directories(left / "VADConvert" / "1-abcdef");
  fs::create_directories(left / "WVCache");
  fs::create_directories(left / "theirs");
  fs::create_directories(left / "set-aside-77");
  fs::create_directories(ownOnly / "WVCache");
  WriteFile(left / "mine.wav", "mine");
  WriteFile(left / "theirs.wav", "theirs");
  WriteFile(left / "VADConvert" / "1-abcdef" / "take.wav", "mine");
  WriteFile(left / "WVCache" / "mine.wvc", "mine");
  WriteFile(left / "WVCache" / "planted.wvc", "theirs");
  WriteFile(left / "theirs" / "inner.txt", "the sweeper's, in their folder");
  WriteFile(left / "set-aside-77" / "0-x", "theirs");
  WriteFile(left / "set-aside-77" / "mine.txt", "mine, set aside");
  WriteFile(ownOnly / "WVCache" / "x.wvc", "mine");
  fs::create_symlink("/etc", left / "link");
  fs::create_symlink("/etc", left / "their-link");
  const std::set<std::string> theirs = {"theirs.wav", "WVCache/planted.wvc", "theirs", "set-aside-77/0-x",
                                        "their-link"};
  bool given = ::chmod(scratch.Path().c_str(), 0711) == 0 && ::chmod(base.c_str(), 0755) == 0 &&
               ::chown(base.c_str(), kSweeper, kSweeper) == 0;
  for (const fs::path& top : {left, ownOnly}) {
    for (const std::string& name : TreeOf(top)) {
      const uid_t owner = theirs.count(name) ? kOther : kSweeper;
      given = given && ::lchown((top / name).c_str(), owner, owner) == 0;
    }
    given = given && ::chown(top.c_str(), kSweeper, kSweeper) == 0;
  }
  // Open, as a run of another kind might have left them.
  given = given && ::chmod(left.c_str(), 0777) == 0 && ::chmod((left / "WVCache").c_str(), 0777) == 0 &&
          ::chmod((left / "theirs").c_str(), 0777) == 0;
  if (!given) {
    SkipNote("made-up owners");
    return;
  }
  const std::string theirFolder = StateOf(left / "theirs") + StateOf(left / "theirs" / "inner.txt");
  const std::string asideBefore = StateOf(left / "set-aside-77") + StateOf(left / "set-aside-77" / "0-x") +
                                  StateOf(left / "set-aside-77" / "mine.txt");
  int status = -1;
  const std::string answer = VadTest::RunInChild(
      [&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kSweeper) != 0 || ::setuid(kSweeper) != 0) return "setuid";
        ::setenv("TMPDIR", base.c_str(), 1);
        return std::to_string(WideUse::RemoveLeftStandInFolders());
      },
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << answer;
  EXPECT_EQ(answer, "1");
  EXPECT_FALSE(fs::exists(ownOnly));
  ASSERT_TRUE(fs::is_directory(left));
  EXPECT_EQ(TreeOf(left), (std::set<std::string>{"theirs.wav", "WVCache", "WVCache/planted.wvc", "theirs",
                                                  "theirs/inner.txt", "set-aside-77", "set-aside-77/0-x",
                                                  "set-aside-77/mine.txt", "their-link"}));
  EXPECT_EQ(ReadFile(left / "theirs.wav"), "theirs");
  EXPECT_EQ(ReadFile(left / "WVCache" / "planted.wvc"), "theirs");
  EXPECT_EQ(StateOf(left / "theirs") + StateOf(left / "theirs" / "inner.txt"), theirFolder);
  EXPECT_EQ(StateOf(left / "set-aside-77") + StateOf(left / "set-aside-77" / "0-x") +
                StateOf(left / "set-aside-77" / "mine.txt"),
            asideBefore);
  EXPECT_EQ(ModeOf(left), 0700u);
  EXPECT_EQ(ModeOf(left / "WVCache"), 0700u);
}

// Five runs in turn with the usual folder taken, each ended as a run ends or
// killed: each sweeps what the ones before it left, so at most one stand-in
// is ever left, and only by a run that was killed.
TEST(TempFolder, RunsInTurnLeaveAtMostOneStandIn) {
  ScratchFolder base;
  const fs::path usual = base / PrivateName();
  fs::create_directory(usual);
  if (!GiveAway(usual)) {
    SkipNote("another user's folder");
    return;
  }
  for (int run = 0; run < 5; ++run) {
    const bool killed = run % 2 == 0;
    int status = -1;
    VadTest::RunInChild(
        [&]() -> std::string {
          ::setenv("TMPDIR", base.Path().c_str(), 1);
          ::unsetenv("XDG_RUNTIME_DIR");
          WideUse::RemoveLeftStandInFolders();
          const std::string folder = WideUse::GetTempFolder();
          for (const char* sub : {"WVCache", "SVCache", "VADConvert"}) WideUse::CreateFolder(folder + sub);
          if (killed) {
            WideUse::CreateTempFile("p", "", "wav", folder + "VADConvert");
            ::_exit(0);
          }
          std::exit(0);
        },
        status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(StandInsIn(base.Path()).size(), killed ? 1u : 0u) << "after run " << run;
  }
}

// The folder handed out in place of a refused one is handed out only while
// its name names the folder made. Once it went (removed, or replaced by
// another user's folder or a link), its name is never made or used again: a
// new folder of the user's own serves from then on.
TEST(TempFolder, AStandInThatWentIsNeverHandedOutAgainByName) {
  ScratchFolder scratch;
  const fs::path mine = scratch / "mine";
  fs::create_directory(mine);
  fs::permissions(mine, fs::perms(0700));
  const struct {
    const char* name;
    std::function<bool(const fs::path&)> replace;  // what is done to the folder while the run goes on
  } cases[] = {
      {"removed", [](const fs::path& p) { return fs::remove(p); }},
      {"replaced by another user's folder",
       [](const fs::path& p) { return fs::remove(p) && fs::create_directory(p) && GiveAway(p); }},
      {"replaced by a link to a folder of the user's",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_directory_symlink(mine, p);
         return true;
       }},
      {"replaced by a new private folder of the user's",
       [](const fs::path& p) { return fs::remove(p) && ::mkdir(p.c_str(), 0700) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = scratch / "tmp";
    fs::remove_all(base);
    const fs::path usual = base / PrivateName();
    fs::create_directories(usual);
    if (!GiveAway(usual)) {
      SkipNote(c.name);
      return;
    }
    const std::string mineBefore = StateOf(mine);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          ::setenv("TMPDIR", base.c_str(), 1);
          ::unsetenv("XDG_RUNTIME_DIR");
          // The run in a process of its own, which ends as a run ends.
          int out[2];
          if (::pipe(out) != 0) return "pipe";
          const pid_t run = ::fork();
          if (run == 0) {
            ::close(out[0]);
            const std::string first = WideUse::GetTempFolder();
            std::string text = "skip";
            if (!first.empty() && c.replace(WideUse::RemoveBackslash(first))) {
              const std::string replaced = StateOf(WideUse::RemoveBackslash(first));
              const std::string second = WideUse::GetTempFolder();
              const std::string third = WideUse::GetTempFolder();
              const std::string file = WideUse::CreateTempFile("p", "", "txt", "");
              ::unlink(file.c_str());
              text.clear();
              const std::string privateNow = IsPrivateFolder(second) ? "private" : "not private";
              for (const std::string& line : {first, second, third, file, replaced, privateNow})
                text += line + "\n";
            }
            if (::write(out[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(1);
            std::exit(0);
          }
          ::close(out[1]);
          std::string text;
          char buffer[256];
          ssize_t got;
          while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
          ::close(out[0]);
          int runStatus = -1;
          ::waitpid(run, &runStatus, 0);
          if (text == "skip" || !WIFEXITED(runStatus) || WEXITSTATUS(runStatus) != 0) return text;
          // After the run's end: what stands at the old name.
          return text + StateOf(WideUse::RemoveBackslash(text.substr(0, text.find('\n')))) + "\n";
        },
        status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (answer == "skip") {
      SkipNote(c.name);
      continue;
    }
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < answer.size();) {
      const std::size_t end = answer.find('\n', at);
      if (end == std::string::npos) break;
      lines.push_back(answer.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), 7u) << answer;
    const std::string& first = lines[0];
    const std::string& second = lines[1];
    EXPECT_NE(second, first);
    EXPECT_EQ(lines[2], second);
    EXPECT_EQ(lines[3].rfind(second, 0), 0u) << lines[3];
    EXPECT_EQ(second.rfind(Str(usual) + "-", 0), 0u) << second;
    EXPECT_EQ(lines[5], "private") << second;
    // Nothing was made, tightened, written or removed at the old name, also
    // as the run ended; the folder that served instead went, left empty.
    EXPECT_EQ(lines[6], lines[4]);
    EXPECT_EQ(StateOf(mine), mineBefore);
    EXPECT_FALSE(fs::exists(second));
  }
}

// A folder of the user's own that was open to others may hold what another
// user put there (a folder the run would work in, a file it would read):
// before the folder is used, all that is set aside, unread and unchanged,
// into a folder no run looks into; the user's own stays where it was. So
// too when an earlier run tightened the folder with that inside.
TEST(TempFolder, WhatAnotherUserLeftInAFolderOnceOpenIsSetAsideBeforeUse) {
  const struct {
    const char* name;
    mode_t mode;
  } cases[] = {
      {"open to all now", 0777},
      {"open to all once, tightened since", 0700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder base;
    const fs::path usual = base / PrivateName();
    fs::create_directory(usual);
    // Another user's: a folder where the working copies go, with a file in
    // it; a file the speech tools' results are read from; a file in a
    // folder of the user's that was open as well.
    fs::create_directories(usual / "VADConvert" / "1-abcdef");
    WriteFile(usual / "VADConvert" / "1-abcdef" / "!take.wav", "theirs");
    WriteFile(usual / "sentence_1.txt", "planted");
    fs::create_directory(usual / "WVCache");
    fs::permissions(usual / "WVCache", fs::perms::all);
    WriteFile(usual / "WVCache" / "x.wvc", "planted cache");
    WriteFile(usual / "WVCache" / "mine.wvc", "my cache");
    WriteFile(usual / "keep.txt", "mine");
    if (!GiveAway(usual / "VADConvert" / "1-abcdef" / "!take.wav") || !GiveAway(usual / "VADConvert" / "1-abcdef") ||
        !GiveAway(usual / "VADConvert") || !GiveAway(usual / "sentence_1.txt") || !GiveAway(usual / "WVCache" / "x.wvc")) {
      SkipNote(c.name);
      continue;
    }
    ::chmod(usual.c_str(), c.mode);
    const std::string theirFolder = StateOf(usual / "VADConvert" / "1-abcdef");
    const TempRun run = RunTempFolderChild(base.Path(), nullptr, [] {
      return true;
    });
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.folder, Str(usual) + "/");
    EXPECT_FALSE(run.noticed);
    EXPECT_TRUE(IsPrivateFolder(run.folder));
    // What is left in place is the user's own, at every depth.
    std::vector<std::string> setAside;
    for (auto it = fs::recursive_directory_iterator(usual); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = fs::relative(it->path(), usual).string();
      if (relative.rfind("set-aside-", 0) == 0) {
        if (it.depth() == 1) setAside.push_back(it->path().filename().string());
        if (it.depth() >= 1) {
          it.disable_recursion_pending();
          continue;
        }
        EXPECT_TRUE(IsPrivateFolder(it->path().string())) << relative;
        continue;
      }
      struct stat st {};
      ::lstat(it->path().c_str(), &st);
      EXPECT_EQ(st.st_uid, ::geteuid()) << relative;
    }
    EXPECT_EQ(ReadFile(usual / "keep.txt"), "mine");
    EXPECT_EQ(ReadFile(usual / "WVCache" / "mine.wvc"), "my cache");
    EXPECT_FALSE(fs::exists(usual / "VADConvert"));
    EXPECT_FALSE(fs::exists(usual / "sentence_1.txt"));
    // Set aside whole, unchanged, each under a name of its own.
    ASSERT_EQ(setAside.size(), 3u) << ::testing::PrintToString(setAside);
    std::sort(setAside.begin(), setAside.end(), [](const std::string& a, const std::string& b) {
      return a.substr(a.find('-') + 1) < b.substr(b.find('-') + 1);
    });
    EXPECT_EQ(setAside[0].substr(setAside[0].find('-') + 1), "VADConvert");
    EXPECT_EQ(setAside[1].substr(setAside[1].find('-') + 1), "sentence_1.txt");
    EXPECT_EQ(setAside[2].substr(setAside[2].find('-') + 1), "x.wvc");
    std::string asideFolder;
    for (const std::string& name : FilesIn(usual))
      if (name.rfind("set-aside-", 0) == 0) asideFolder = name;
    const fs::path aside = usual / asideFolder;
    EXPECT_EQ(StateOf(aside / setAside[0] / "1-abcdef"), theirFolder);
    EXPECT_EQ(ReadFile(aside / setAside[1]), "planted");
    EXPECT_EQ(ReadFile(aside / setAside[2]), "planted cache");
    // A later run finds nothing more to set aside and leaves that alone.
    const std::string asideBefore = StateOf(aside);
    const TempRun later = RunTempFolderChild(base.Path(), nullptr);
    ASSERT_TRUE(later.ran);
    EXPECT_EQ(later.folder, run.folder);
    EXPECT_EQ(StateOf(aside), asideBefore);
    std::set<std::string> names = FilesIn(usual);
    names.erase(asideFolder);
    for (const std::string& name : names) EXPECT_EQ(name.rfind("set-aside-", 0), std::string::npos) << name;
  }
}

// A private folder that the user opens to others during a run, in which
// another user then plants files and keeps a folder of the user's open, is
// looked through at the next look of the run, whichever look that is: what
// is not the user's own is set aside before the folder is handed out again,
// and no folder of the user's in it stays open to others, so nothing can be
// put in through a descriptor held from before either.
TEST(TempFolder, AFolderOpenedDuringARunIsLookedThroughAtTheNextLook) {
  const struct {
    const char* name;
    bool usualTaken;  // the folder is a stand-in, else the usual folder
  } cases[] = {
      {"the usual folder", false},
      {"a stand-in", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path base = scratch / "tmp";
    fs::create_directories(base);
    if (::chmod(scratch.Path().c_str(), 0711) != 0 || ::chmod(base.c_str(), 0755) != 0 ||
        (c.usualTaken && !(fs::create_directory(base / PrivateName()) && GiveAway(base / PrivateName())))) {
      SkipNote(c.name);
      continue;
    }
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&]() -> std::string {
          ::setenv("TMPDIR", base.c_str(), 1);
          ::unsetenv("XDG_RUNTIME_DIR");
          const std::string folder = WideUse::GetTempFolder();
          if (folder.empty() || !WideUse::CreateFolder(folder + "WVCache")) return "no folder";
          WriteFile(folder + "WVCache/mine.wvc", "mine");
          ::chmod(folder.c_str(), 0777);
          ::chmod((folder + "WVCache").c_str(), 0777);
          int ready[2];
          int release[2];
          int result[2];
          if (::pipe(ready) != 0 || ::pipe(release) != 0 || ::pipe(result) != 0) return "pipe";
          const pid_t other = ::fork();
          if (other == 0) {
            char byte = '-';
            const int held = ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0
                                 ? ::open((folder + "WVCache").c_str(), O_RDONLY | O_DIRECTORY)
                                 : -1;
            if (held >= 0) {
              try {
                WriteFile(folder + "sentence_1.txt", "planted");
                WriteFile(folder + "WVCache/x.wvc", "planted");
                byte = '1';
              } catch (...) {
              }
            }
            if (::write(ready[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1) ::_exit(1);
            const int late = ::openat(held, "late.wvc", O_WRONLY | O_CREAT | O_EXCL, 0644);
            byte = late >= 0 ? 'P' : 'R';
            ::_exit(::write(result[1], &byte, 1) == 1 ? 0 : 1);
          }
          char byte = '-';
          if (::read(ready[0], &byte, 1) != 1 || byte != '1') return "the other user could not plant";
          const std::string second = WideUse::GetTempFolder();
          std::string text = std::string(second == folder ? "same" : "other") + " " +
                             (IsPrivateFolder(second) ? "private" : "open") + "\n";
          for (const char* name : {"sentence_1.txt", "WVCache/x.wvc", "WVCache/mine.wvc"})
            text += std::string(name) + (fs::exists(folder + name) ? " here" : " gone") + "\n";
          if (::write(release[1], "x", 1) != 1 || ::read(result[0], &byte, 1) != 1) return "pipe";
          ::waitpid(other, nullptr, 0);
          text += std::string("late ") + (byte == 'P' ? "put in" : "refused") + "\n";
          const std::string third = WideUse::GetTempFolder();
          text += std::string(third == folder ? "same" : "other") + " " +
                  (fs::exists(folder + "WVCache/late.wvc") ? "with it" : "without it") + "\n";
          return text;
        },
        status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << answer;
    EXPECT_EQ(answer,
              "same private\n"
              "sentence_1.txt gone\n"
              "WVCache/x.wvc gone\n"
              "WVCache/mine.wvc here\n"
              "late refused\n"
              "same without it\n");
  }
}

TEST(TempFolder, IsInTempFolderMeansDirectlyInside) {
  ScratchFolder scratch;
  TmpdirOverride env(Str(scratch.Path()));
  const std::string temp = WideUse::GetTempFolder();
  ASSERT_FALSE(temp.empty());
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {temp + "x.txt", true},
      {temp + "sub/x.txt", false},
      {Str(scratch / "x.txt"), false},
      {"x.txt", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WideUse::IsInTempFolder(c.path), c.inside) << c.path;
}

TEST(TempFile, NamesAreBuiltFromPrefixNumberSuffixAndExtension) {
  ScratchFolder scratch;
  const std::string folder = Str(scratch / "made/here");  // missing, no trailing slash
  struct Case {
    std::string prefix, suffix, ext;
    std::uint32_t number;
    std::string name;
  } cases[] = {
      {"DODovi_", "", "txt", 5, "DODovi_5.txt"},
      {"a_", "", ".WAV", 6, "a_6.WAV"},
      {"p", "s", "", 7, "p7s"},
      {"", "", ".txt", 8, "8.txt"},
      {"n", "", "x", 0xFFFFFFFFu, "n-1.x"},
      {"n", "", "x", 0x80000000u, "n-2147483648.x"},
  };
  for (const auto& c : cases) {
    const std::string path = WideUse::CreateTempFile(c.prefix, c.suffix, c.ext, folder, Sequence({c.number}));
    EXPECT_EQ(path, folder + "/" + c.name);
    EXPECT_TRUE(fs::is_regular_file(path)) << c.name;
    EXPECT_EQ(fs::file_size(path), 0u) << c.name;
    EXPECT_EQ(ModeOf(path), 0600u) << c.name;
  }
  WriteFile(scratch / "blocker", "x");
  EXPECT_EQ(WideUse::CreateTempFile("p", "", "txt", Str(scratch / "blocker/sub"), Sequence({1})), "");
}

TEST(TempFile, DefaultFolderIsThePrivateTemporaryFolder) {
  ScratchFolder scratch;
  TmpdirOverride env(Str(scratch.Path()));
  const std::string first = WideUse::CreateTempFile("DODovi_", "", "txt", "");
  const std::string second = WideUse::CreateTempFile("DODovi_", "", "txt", "");
  EXPECT_EQ(WideUse::CSplitPath(first).GetFolder(), Str(scratch / PrivateName()) + "/");
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::is_regular_file(first));
  EXPECT_TRUE(fs::is_regular_file(second));
}

TEST(TempFile, TakenNamesAndPlantedLinksAreSkipped) {
  ScratchFolder scratch;
  const std::string folder = Str(scratch / "t");
  fs::create_directories(folder);
  WriteFile(fs::path(folder) / "p1.txt", "keep");
  WriteFile(scratch / "victim", "precious");
  fs::create_symlink(scratch / "victim", fs::path(folder) / "p2.txt");
  fs::create_symlink(scratch / "not-yet", fs::path(folder) / "p3.txt");

  EXPECT_EQ(WideUse::CreateTempFile("p", "", "txt", folder, Sequence({1, 2, 3, 4})), folder + "/p4.txt");
  EXPECT_EQ(ReadFile(fs::path(folder) / "p1.txt"), "keep");
  EXPECT_EQ(ReadFile(scratch / "victim"), "precious");
  EXPECT_FALSE(fs::exists(scratch / "not-yet"));
  // Numbers that never leave the taken names give up instead of looping.
  EXPECT_EQ(WideUse::CreateTempFile("p", "", "txt", folder, Sequence({1})), "");
}

TEST(TempFile, ConcurrentThreadsNeverShareAName) {
  ScratchFolder scratch;
  const std::string folder = Str(scratch.Path());
  constexpr int kThreads = 4;
  constexpr int kFiles = 40;
  std::vector<std::vector<std::string>> made(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto numbers = Counter();  // every thread walks the same names
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kFiles; ++i) made[t].push_back(WideUse::CreateTempFile("c", "", "tmp", folder, numbers));
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  std::set<std::string> unique;
  for (const auto& list : made) {
    for (const auto& path : list) {
      EXPECT_FALSE(path.empty());
      unique.insert(path);
    }
  }
  EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kFiles));
  EXPECT_EQ(FilesIn(folder).size(), static_cast<size_t>(kThreads * kFiles));
}

TEST(TempFile, TwoProcessesNeverShareAName) {
  ScratchFolder scratch;
  const std::string folder = Str(scratch.Path());
  constexpr int kFiles = 60;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    auto numbers = Counter();
    for (int i = 0; i < kFiles; ++i) {
      const std::string line = WideUse::CreateTempFile("c", "", "tmp", folder, numbers) + "\n";
      if (::write(pipeFds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  auto numbers = Counter();
  std::vector<std::string> mine;
  for (int i = 0; i < kFiles; ++i) mine.push_back(WideUse::CreateTempFile("c", "", "tmp", folder, numbers));
  std::string theirs;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) theirs.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::set<std::string> unique(mine.begin(), mine.end());
  size_t theirCount = 0;
  for (size_t at = 0, end; (end = theirs.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string path = theirs.substr(at, end - at);
    EXPECT_FALSE(path.empty());
    unique.insert(path);
    ++theirCount;
  }
  EXPECT_EQ(theirCount, static_cast<size_t>(kFiles));
  unique.erase("");
  EXPECT_EQ(unique.size(), static_cast<size_t>(2 * kFiles));
  EXPECT_EQ(FilesIn(folder).size(), static_cast<size_t>(2 * kFiles));
}

TEST(Listing, ListFilesGivesFullPathsOfMatchingNonFolders) {
  ScratchFolder scratch;
  const fs::path f = scratch / "f";
  fs::create_directories(f / "sub");
  fs::create_directories(f / "sub.txt");
  for (const char* name : {"a.txt", "b.TXT", ".hidden.txt", "c.wav", "noext"}) WriteFile(f / name, "x");
  WriteFile(f / "sub" / "deep.txt", "x");
  fs::create_directory_symlink(f / "sub", f / "dirlink.txt");
  fs::create_symlink(f / "a.txt", f / "filelink.txt");
  const std::string folder = Str(f);
  struct Case {
    std::string folder, pattern;
    std::vector<std::string> names;
  } cases[] = {
      {folder, "*.txt", {".hidden.txt", "a.txt", "b.TXT", "filelink.txt"}},
      {folder + "/", "*.wav", {"c.wav"}},
      {folder, "*.*", {".hidden.txt", "a.txt", "b.TXT", "c.wav", "filelink.txt", "noext"}},
      {folder, "?.txt", {"a.txt", "b.TXT"}},
      {folder, "*.lab", {}},
      {folder, "A.txt", {}},  // a plain name is exact
      {folder, "a.txt", {"a.txt"}},
      {folder + "/missing", "*", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> listed = WideUse::ListFiles(c.folder, c.pattern);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const auto& name : c.names) expected.push_back(WideUse::AddBackslash(c.folder) + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << c.folder << " " << c.pattern;
  }
}

TEST(Listing, FindDataDescribesTheFirstMatch) {
  ScratchFolder scratch;
  WriteFile(scratch / "one.wav", "12345");
  fs::create_directories(scratch / "sub");
  const std::string s = Str(scratch.Path());
  struct Case {
    std::string query;
    bool found;
    std::string name;
    bool folder;
    std::uint64_t size;
  } cases[] = {
      {s + "/one.wav", true, "one.wav", false, 5},
      {s + "/*.WAV", true, "one.wav", false, 5},
      {s + "/sub", true, "sub", true, 0},
      {s + "/ONE.wav", false, "", false, 0},  // names without wildcards are exact
      {s + "/*.lab", false, "", false, 0},
      {s + "/", false, "", false, 0},
      {"", false, "", false, 0},
  };
  for (const auto& c : cases) {
    const WideUse::CFindData data = WideUse::GetFindData(c.query);
    EXPECT_EQ(data.found, c.found) << c.query;
    EXPECT_EQ(data.name, c.name) << c.query;
    EXPECT_EQ(data.isFolder, c.folder) << c.query;
    if (!c.folder) {
      EXPECT_EQ(data.size, c.size) << c.query;
    }
    EXPECT_EQ(data.modified != 0, c.found) << c.query;
  }
}

TEST(DeleteTree, RemovesNestedFoldersButNeverFollowsLinks) {
  ScratchFolder scratch;
  const fs::path outside = scratch / "outside";
  fs::create_directories(outside / "inner");
  WriteFile(outside / "keep.txt", "keep");
  WriteFile(outside / "inner" / "keep2.txt", "keep2");
  WriteFile(scratch / "lone.txt", "lone");

  for (const char* spelling : {"", "/"}) {
    const fs::path tree = scratch / "tree";
    fs::create_directories(tree / "a" / "b" / "c");
    WriteFile(tree / "top.txt", "1");
    WriteFile(tree / "a" / "b" / "c" / "deep.txt", "2");
    fs::create_directories(tree / "a" / "empty");
    fs::create_directory_symlink(outside, tree / "a" / "dirlink");
    fs::create_symlink(scratch / "lone.txt", tree / "filelink");
    fs::create_symlink(scratch / "gone", tree / "a" / "b" / "dangling");

    EXPECT_TRUE(WideUse::DeleteFolderTree(Str(tree) + spelling, false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree))) << spelling;
  }
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
  EXPECT_EQ(ReadFile(outside / "inner" / "keep2.txt"), "keep2");
  EXPECT_EQ(ReadFile(scratch / "lone.txt"), "lone");
}

TEST(DeleteTree, LeavesALinkedFolderAndAnswersTrueForMissing) {
  ScratchFolder scratch;
  fs::create_directories(scratch / "real");
  WriteFile(scratch / "real" / "keep.txt", "keep");
  fs::create_directory_symlink(scratch / "real", scratch / "link");
  for (const char* spelling : {"", "/", "//"}) {
    EXPECT_TRUE(WideUse::DeleteFolderTree(Str(scratch / "link") + spelling, true)) << spelling;
  }
  EXPECT_EQ(ReadFile(scratch / "real" / "keep.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(scratch / "link"));
  EXPECT_TRUE(WideUse::DeleteFolderTree(Str(scratch / "missing"), false));
  EXPECT_TRUE(WideUse::DeleteFolderTree("", false));
}

}  // namespace

TEST(RemovedAtEnd, RemovesWhatItHoldsAndNothingElse) {
  const std::string kept = WideUse::CreateTempFile("kept", "", ".txt", "");
  std::string held;
  {
    WideUse::CRemovedAtEnd files;
    held = files.Add(WideUse::CreateTempFile("held", "", ".txt", ""));
    EXPECT_EQ(files.Add(""), "");  // a file that could not be made
    ASSERT_FALSE(held.empty());
    ASSERT_EQ(::access(held.c_str(), F_OK), 0);
  }
  EXPECT_NE(::access(held.c_str(), F_OK), 0);
  EXPECT_EQ(::access(kept.c_str(), F_OK), 0);
  ::unlink(kept.c_str());
}
