/*
 * Finds or makes the per-user runtime folder. EnsureRuntimeDirectory keeps a set XDG_RUNTIME_DIR;
 * otherwise it uses tempRoot/runtime-<euid> if it is private, or else a fresh mkdtemp folder, and
 * exports the choice. GetPrivateRuntimeDirectory returns it only while it passes the
 * private-folder check.
 */
#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace Platform {

namespace {

// A folder that another user owns or may enter could be swapped or watched.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

}  // namespace

std::string EnsureRuntimeDirectory(const std::string& tempRoot) {
  if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set) return set;

  std::string folder = tempRoot + "/runtime-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) folder.clear();
  // An existing path that is a link, is owned by another user or has a mode other than 0700 is
  // passed over for a random-named folder, which mkdtemp creates as 0700.
  if (!folder.empty() && !IsPrivateFolder(folder)) folder.clear();
  if (folder.empty()) {
    std::string pattern = tempRoot + "/runtime-" + std::to_string(::geteuid()) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return "";
    folder = name.data();
  }
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return folder;
}

std::string GetPrivateRuntimeDirectory() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  // Unset or relative values give "", so a caller never gets a path resolved against its working
  // folder.
  if (!set || set[0] != '/') return "";
  std::string folder = set;
  // A trailing '/' would make lstat follow a link.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return IsPrivateFolder(folder) ? folder : "";
}

}  // namespace Platform
