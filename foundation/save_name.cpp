#include "foundation/save_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace WideUse {
namespace {

// The kernel's MAXSYMLINKS: one lookup follows no more links than this.
constexpr int kMaxLinksFollowed = 40;

// Puts the names of `text` on `pending`, the next one to walk last. A
// trailing '/' asks for a folder, so it walks as a last ".".
void PushNames(const std::string& text, std::vector<std::string>& pending) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) names.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (!names.empty() && text.back() == '/') names.push_back(".");
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

std::string JoinNames(const std::vector<std::string>& names) {
  if (names.empty()) return "/";
  std::string path;
  for (const std::string& name : names) path += "/" + name;
  return path;
}

// The kernel's rule with fs.protected_symlinks = 1 (may_follow_link): a link
// in a sticky folder that others may write is followed only by its owner or
// when the folder's owner made it. The kernel's follower is the fsuid, which
// is the effective uid unless setfsuid changed it.
bool MayFollowLink(const struct stat& link, const struct stat& folder) {
  if (link.st_uid == ::geteuid()) return true;
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == folder.st_uid;
}

int OpenPath(int at, const char* name, int flags) {
  return Platform::RetryOnInterrupt([&] { return ::openat(at, name, O_PATH | O_CLOEXEC | flags); });
}

}  // namespace

CSaveName ResolveSaveName(const std::string& path) {
  CSaveName answer;
  const auto fail = [&answer](int error) {
    answer.target.clear();
    answer.folder.reset();
    answer.name.clear();
    answer.exists = false;
    answer.error = error;
    return answer;
  };
  if (path.empty()) return fail(ENOENT);
  if (path.size() >= PATH_MAX) return fail(ENAMETOOLONG);
  // Names of the folder reached, for telling it: no link among them.
  std::vector<std::string> shown;
  Platform::CFd at(OpenPath(AT_FDCWD, path[0] == '/' ? "/" : ".", O_DIRECTORY));
  if (!at.IsOpen()) return fail(errno);
  if (path[0] != '/') {
    char* current = ::getcwd(nullptr, 0);
    if (current == nullptr) return fail(errno);
    const std::string start(current);
    std::free(current);
    // The kernel answers the current folder as it reaches it, without links.
    if (start.empty() || start[0] != '/') return fail(ENOENT);
    std::vector<std::string> names;
    PushNames(start, names);
    shown.assign(names.rbegin(), names.rend());
  }
  std::vector<std::string> pending;
  PushNames(path, pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // The parent of the folder reached, not of the names that led to it.
      Platform::CFd parent(OpenPath(at.Get(), "..", O_DIRECTORY));
      if (!parent.IsOpen()) return fail(errno);
      at.Reset(parent.Release());
      if (!shown.empty()) shown.pop_back();
      continue;
    }
    if (name.size() > NAME_MAX) return fail(ENAMETOOLONG);
    // One lookup of the name: the entry itself, never followed, and all that
    // is asked of it is asked of this descriptor.
    Platform::CFd entry(OpenPath(at.Get(), name.c_str(), O_NOFOLLOW));
    if (!entry.IsOpen()) {
      const int error = errno;
      if (error != ENOENT || !pending.empty()) return fail(error);
      answer.name = name;  // a new file
      break;
    }
    struct stat info {};
    if (::fstat(entry.Get(), &info) != 0) return fail(errno);
    if (S_ISLNK(info.st_mode)) {
      const std::string reached = JoinNames(shown) + (shown.empty() ? "" : "/") + name;
      if (++links > kMaxLinksFollowed) return fail(ELOOP);
      struct stat holder {};
      if (::fstat(at.Get(), &holder) != 0) return fail(errno);
      if (!MayFollowLink(info, holder)) {
        answer.refusedLink = reached;
        answer.linkOwner = info.st_uid;
        return fail(EACCES);
      }
      std::string text(PATH_MAX, '\0');
      const ssize_t length = ::readlinkat(entry.Get(), "", text.data(), text.size());
      if (length < 0) return fail(errno);
      if (static_cast<std::size_t>(length) >= text.size()) return fail(ENAMETOOLONG);
      if (length == 0) return fail(ENOENT);
      text.resize(static_cast<std::size_t>(length));
      answer.throughLink = true;
      if (text[0] == '/') {
        Platform::CFd root(OpenPath(AT_FDCWD, "/", O_DIRECTORY));
        if (!root.IsOpen()) return fail(errno);
        at.Reset(root.Release());
        shown.clear();
      }
      PushNames(text, pending);
      continue;
    }
    if (pending.empty()) {
      answer.name = name;
      answer.exists = true;
      answer.device = info.st_dev;
      answer.inode = info.st_ino;
      answer.mode = info.st_mode;
      break;
    }
    if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
    // Searching it is asked of the folder as it goes on.
    at.Reset(entry.Release());
    shown.push_back(name);
  }
  const std::string folder = JoinNames(shown);
  answer.target = answer.name.empty() ? folder : (shown.empty() ? "/" : folder + "/") + answer.name;
  if (answer.target.size() >= PATH_MAX) return fail(ENAMETOOLONG);
  if (!answer.name.empty()) {
    answer.folder = std::make_shared<const Platform::CHeldFolder>(at.Release(), shown.empty() ? "/" : folder + "/");
  }
  return answer;
}

}  // namespace WideUse
