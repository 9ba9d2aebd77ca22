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

#include "foundation/paths.h"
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
};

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
        return Describe(name) + "\n" + ReachOf(name) + "\n" + KernelReach(path, name.error == 0);
      },
      status);
  Answers answers;
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  lines.push_back(text.substr(at));
  if (lines.size() == 3) answers = {lines[0], lines[1], lines[2]};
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

// The same lookups made by open(2) as the same user land where the resolver
// says, or fail with the same error. Whether another user's link in a sticky
// folder is refused is the system's setting; where it is off, only the
// refusals go unchecked.
TEST_F(SaveNameTest, LandsWhereTheKernelsOwnLookupLands) {
  const bool protectionOn = KernelProtectsLinks();
  for (const Case& c : Cases()) {
    const Answers answers = ResolveAs(c.user, Current(), c.path);
    if (c.stricterThanTheKernel || (!protectionOn && answers.resolverReach == "error " + std::to_string(EACCES)))
      continue;
    EXPECT_EQ(answers.kernelReach, answers.resolverReach) << c.what << ": " << c.path;
  }
  if (!protectionOn) std::cout << "[ NOTE     ] fs.protected_symlinks is off: refusals not compared\n";
}

}  // namespace
