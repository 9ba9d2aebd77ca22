#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/save_name.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using WideUse::CSaveName;
using WideUse::ResolveSaveName;

// Made-up users, each its own group; the test runs as root and a forked
// child takes one of them on, so whose link is whose is the kernel's word.
constexpr unsigned kSaver = 4101;
constexpr unsigned kPlanter = 4102;
constexpr unsigned kFolderOwner = 4103;
constexpr unsigned kRoot = 0;

void MakeFolder(const fs::path& path, mode_t mode, unsigned owner) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

void MakeLink(const fs::path& path, const std::string& text, unsigned owner) {
  ASSERT_EQ(::symlink(text.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

std::string Describe(const CSaveName& name) {
  if (name.error == 0) return std::string(name.throughLink ? "through a link to " : "") + name.target;
  std::string text = "error " + std::to_string(name.error);
  if (!name.refusedLink.empty()) text += " at " + name.refusedLink + " of " + std::to_string(name.linkOwner);
  return text + (name.target.empty() ? "" : " with target " + name.target);
}

// What the resolver answers and what the kernel itself reaches, as "target"
// or "error <errno>".
struct Answers {
  std::string resolver;
  std::string resolverReach;
  std::string kernelReach;
  std::string held;
};

// Whether the held folder is the folder the target lies in, looked up by
// its name (or no folder held for a refusal or a folder named).
std::string HeldOf(const CSaveName& name) {
  if (name.error != 0 || name.name.empty()) return name.folder ? "a folder held for nothing" : "held folder holds the target";
  struct stat held {}, named {};
  const std::string folder = fs::path(name.target).parent_path().string();
  if (!name.folder || ::fstat(name.folder->Descriptor(), &held) != 0 || ::stat(folder.c_str(), &named) != 0)
    return "no folder held";
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return "another folder held";
  return fs::path(name.target).filename() == name.name ? "held folder holds the target" : "another name";
}

std::string ReachOf(const CSaveName& name) {
  return name.error == 0 ? "target " + name.target : "error " + std::to_string(name.error);
}

// Where open(2) lands for this process, links followed by the kernel's
// lookup; a new file is made only where the resolver expects one.
std::string KernelReach(const std::string& path, bool makesNewFile) {
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && makesNewFile) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return "error " + std::to_string(errno);
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  std::string reached(PATH_MAX, '\0');
  const ssize_t length = ::readlink(proc.c_str(), reached.data(), reached.size());
  ::close(fd);
  if (length < 0) return "readlink failed";
  reached.resize(static_cast<std::size_t>(length));
  return "target " + reached;
}

// Resolves `path` as `user` in a child whose current folder is `current`.
Answers ResolveAs(unsigned user, const std::string& current, const std::string& path) {
  int status = -1;
  const std::string text = VadTest::RunInChild(
      [&] {
        const gid_t group = user;
        if (user != kRoot && (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0))
          return std::string("cannot become the user");
        if (::chdir(current.c_str()) != 0) return std::string("cannot enter the folder");
        const CSaveName name = ResolveSaveName(path);
        return Describe(name) + "\n" + ReachOf(name) + "\n" + KernelReach(path, name.error == 0) + "\n" +
               HeldOf(name);
      },
      status);
  Answers answers;
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  lines.push_back(text.substr(at));
  if (lines.size() == 4) answers = {lines[0], lines[1], lines[2], lines[3]};
  else answers.resolver = text;
  return answers;
}

bool KernelProtectsLinks() {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int value = 0;
  return (setting >> value) && value == 1;
}

struct Case {
  const char* what;
  unsigned user;
  std::string path;
  std::string expected;  // as Describe writes it
  // Refused where the kernel follows: it guards only the last name of a
  // lookup against planted links, the save every link on the way.
  bool stricterThanTheKernel = false;
};

// A scratch tree of folders and links of several owners, and the cases asked
// of it, the current folder being base/dir.
class SaveNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(scratch_.Path()).string();
    ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
    const fs::path b = base_;
    VadTest::WriteFile(b / "file", "x");
    ASSERT_EQ(::chmod((b / "file").c_str(), 0666), 0);
    MakeFolder(b / "dir", 0777, kRoot);
    MakeFolder(b / "dir" / "sub", 0777, kRoot);
    VadTest::WriteFile(b / "dir" / "sub" / "f", "x");
    // Sticky and open to all, as /tmp is.
    MakeFolder(b / "sticky", 01777, kFolderOwner);
    MakeLink(b / "sticky" / "own", "../file", kSaver);
    MakeLink(b / "sticky" / "planted", "../file", kPlanter);
    MakeLink(b / "sticky" / "owners", "../file", kFolderOwner);
    MakeLink(b / "sticky" / "planted-dir", "../dir", kPlanter);
    MakeLink(b / "sticky" / "own-new", "../dir/own-new.wav", kSaver);
    // Open to all but not sticky; sticky but closed to others.
    MakeFolder(b / "open", 0777, kFolderOwner);
    MakeLink(b / "open" / "planted", "../file", kPlanter);
    MakeFolder(b / "closed", 01775, kFolderOwner);
    MakeLink(b / "closed" / "planted", "../file", kPlanter);
    MakeFolder(b / "links", 0755, kRoot);
    MakeLink(b / "links" / "first", "second", kRoot);
    MakeLink(b / "links" / "second", base_ + "/dir", kRoot);
    MakeLink(b / "links" / "up", "../dir/sub", kRoot);
    MakeLink(b / "links" / "to-sticky", "../sticky", kRoot);
    MakeLink(b / "links" / "loop-a", "loop-b", kRoot);
    MakeLink(b / "links" / "loop-b", "loop-a", kRoot);
    MakeLink(b / "links" / "dangling", "../dir/missing.wav", kRoot);
    MakeLink(b / "links" / "dangling-deep", "../nowhere/x.wav", kRoot);
    MakeLink(b / "links" / "to-folder", "../dir/", kRoot);
    // hop0 -> hop1 -> ... -> hop40 -> ../file: 41 links from hop0, 40 from hop1.
    for (int hop = 0; hop <= 40; ++hop)
      MakeLink(b / "links" / ("hop" + std::to_string(hop)), hop < 40 ? "hop" + std::to_string(hop + 1) : "../file",
               kRoot);
  }

  std::vector<Case> Cases() const {
    const std::string b = base_;
    const std::string eacces = "error " + std::to_string(EACCES);
    const std::string through = "through a link to ";
    return {
        {"a plain name", kSaver, b + "/dir/sub/f", b + "/dir/sub/f"},
        {"a new file", kSaver, b + "/dir/new.wav", b + "/dir/new.wav"},
        {"a relative name with . and ..", kSaver, "./sub/../sub/./f", b + "/dir/sub/f"},
        {"a relative name above the current folder", kSaver, "../file", b + "/file"},
        {".. at the root stays there", kSaver, "/../.." + b + "//dir/./new.wav", b + "/dir/new.wav"},
        {"the saver's own link in a sticky folder", kSaver, b + "/sticky/own", through + b + "/file"},
        {"another user's link in a sticky folder", kSaver, b + "/sticky/planted",
         eacces + " at " + b + "/sticky/planted of " + std::to_string(kPlanter)},
        {"root is refused another user's link too", kRoot, b + "/sticky/planted",
         eacces + " at " + b + "/sticky/planted of " + std::to_string(kPlanter)},
        {"the sticky folder owner's link", kSaver, b + "/sticky/owners", through + b + "/file"},
        {"the link's owner follows it", kPlanter, b + "/sticky/planted", through + b + "/file"},
        {"another user's link in a folder that is not sticky", kSaver, b + "/open/planted", through + b + "/file"},
        {"another user's link in a sticky folder closed to others", kSaver, b + "/closed/planted",
         through + b + "/file"},
        {"a refused link in the middle", kSaver, b + "/sticky/planted-dir/sub/f",
         eacces + " at " + b + "/sticky/planted-dir of " + std::to_string(kPlanter), true},
        {"a refused link named as reached through another link", kSaver, b + "/links/to-sticky/planted",
         eacces + " at " + b + "/sticky/planted of " + std::to_string(kPlanter)},
        {"a chain of a relative and an absolute link", kSaver, b + "/links/first/sub/f", through + b + "/dir/sub/f"},
        {"a relative link text with ..", kSaver, b + "/links/up/f", through + b + "/dir/sub/f"},
        // The kernel leaves the folder the link reached, not the link's own.
        {".. after a link", kSaver, b + "/links/up/../new.wav", through + b + "/dir/new.wav"},
        {"a link to a missing file in an existing folder", kSaver, b + "/links/dangling",
         through + b + "/dir/missing.wav"},
        {"the saver's own link to a new file in a sticky folder", kSaver, b + "/sticky/own-new",
         through + b + "/dir/own-new.wav"},
        {"a link to a missing file in a missing folder", kSaver, b + "/links/dangling-deep",
         "error " + std::to_string(ENOENT)},
        {"a link text ending in / names a folder", kSaver, b + "/links/to-folder", through + b + "/dir"},
        {"a loop", kSaver, b + "/links/loop-a", "error " + std::to_string(ELOOP)},
        {"forty links are followed", kSaver, b + "/links/hop1", through + b + "/file"},
        {"the forty-first link is not", kSaver, b + "/links/hop0", "error " + std::to_string(ELOOP)},
        {"a missing folder", kSaver, b + "/nowhere/x.wav", "error " + std::to_string(ENOENT)},
        {"a file used as a folder", kSaver, b + "/file/x.wav", "error " + std::to_string(ENOTDIR)},
        {"a file named as a folder", kSaver, b + "/file/", "error " + std::to_string(ENOTDIR)},
        {"a missing name named as a folder", kSaver, b + "/dir/absent/", "error " + std::to_string(ENOENT)},
        {"a name too long", kSaver, b + "/dir/" + std::string(300, 'a'), "error " + std::to_string(ENAMETOOLONG)},
        {"an empty path", kSaver, "", "error " + std::to_string(ENOENT)},
    };
  }

  std::string Current() const { return base_ + "/dir"; }

  VadTest::ScratchFolder scratch_;
  std::string base_;
};

TEST_F(SaveNameTest, FollowsOnlyTheLinksTheLinkProtectionAllows) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(ResolveAs(c.user, Current(), c.path).resolver, c.expected) << c.what << ": " << c.path;
  }
}

bool IsRefusal(const Answers& answers) { return answers.resolverReach == "error " + std::to_string(EACCES); }

// The same lookups made by open(2) as the same user land where the resolver
// says, or fail with the same error; the folder handed back held is the one
// the target lies in.
TEST_F(SaveNameTest, LandsWhereTheKernelsOwnLookupLands) {
  for (const Case& c : Cases()) {
    const Answers answers = ResolveAs(c.user, Current(), c.path);
    EXPECT_EQ(answers.held, "held folder holds the target") << c.what << ": " << c.path;
    if (c.stricterThanTheKernel || IsRefusal(answers)) continue;
    EXPECT_EQ(answers.kernelReach, answers.resolverReach) << c.what << ": " << c.path;
  }
}

// Whether another user's link in a sticky folder is refused is the system's
// setting: where it is on, the kernel refuses what the resolver refuses.
TEST_F(SaveNameTest, RefusesWhereTheKernelsLinkProtectionRefuses) {
  if (!KernelProtectsLinks()) {
    GTEST_SKIP() << "fs.protected_symlinks is off here: the kernel follows every link, so its refusals cannot be "
                    "compared with the resolver's";
  }
  int compared = 0;
  for (const Case& c : Cases()) {
    const Answers answers = ResolveAs(c.user, Current(), c.path);
    if (c.stricterThanTheKernel || !IsRefusal(answers)) continue;
    EXPECT_EQ(answers.kernelReach, answers.resolverReach) << c.what << ": " << c.path;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// The folder is held from the lookup on: swapped for a link to another
// folder afterwards, or moved away, it still takes what the save writes,
// and the folder the link names gets nothing.
TEST_F(SaveNameTest, ASaveWritesIntoTheFolderItResolvedWhateverTakesItsNameLater) {
  const fs::path b = base_;
  fs::create_directories(b / "team");
  fs::create_directories(b / "shared" / "dsub");
  VadTest::WriteFile(b / "team" / "P.wav", "team's");
  VadTest::WriteFile(b / "shared" / "dsub" / "P.wav", "mine");
  for (const char* name : {"new.wav", "P.wav"}) {
    SCOPED_TRACE(name);
    const CSaveName resolved = ResolveSaveName((b / "shared" / "dsub" / name).string());
    ASSERT_EQ(resolved.error, 0);
    ASSERT_TRUE(resolved.folder);
    fs::rename(b / "shared" / "dsub", b / "shared" / "moved");
    fs::create_directory_symlink(b / "team", b / "shared" / "dsub");
    Platform::CReplacementFile::Options options;
    options.prefix = ".x.";
    options.expect = resolved.exists ? Platform::CReplacementFile::Options::Expect::kFile
                                     : Platform::CReplacementFile::Options::Expect::kNothing;
    options.device = resolved.device;
    options.inode = resolved.inode;
    Platform::CReplacementFile file;
    ASSERT_TRUE(file.Create(resolved.folder, resolved.name, options));
    ASSERT_TRUE(file.Write("saved"));
    EXPECT_TRUE(file.Commit()) << file.GetErrorNumber();
    EXPECT_EQ(VadTest::ReadFile(b / "shared" / "moved" / name), "saved");
    EXPECT_EQ(VadTest::ReadFile(b / "team" / "P.wav"), "team's");
    EXPECT_FALSE(fs::exists(b / "team" / "new.wav"));
    EXPECT_EQ(resolved.folder->Show(file.GetHeldFolder()->Path(name)), (b / "shared" / "dsub" / name).string());
    fs::remove(b / "shared" / "dsub");
    fs::rename(b / "shared" / "moved", b / "shared" / "dsub");
  }
}

}  // namespace
