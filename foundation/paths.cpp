/*
 * Implements the path services with POSIX calls and std::filesystem. Folder scans go through
 * ForEachEntry, which hands each name and its directory descriptor to a visitor, so GetFindData
 * and ListFiles stat entries with fstatat. DeleteFolderTree walks through O_NOFOLLOW descriptors
 * in DeleteEntries instead. CreateFolder, CreateDirectories and CreateTempFile share CreateTree,
 * which builds missing parents first by recursion. The only shared state is the CProfileStore
 * singleton and the hidden-folder list built once from it.
 */
#include "foundation/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "foundation/ini_text.h"
#include "foundation/temp_folder.h"
#include "foundation/text_tokenizer.h"
#include "platform/runtime_dir.h"

namespace WideUse {
namespace {

// stat follows symlinks, so a symlink to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any '*', '?' or '[' makes the name a pattern, so a name holding a literal '[' goes to fnmatch
// instead of being compared exactly.
bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?[") != std::string::npos;
}

// "*.*" is the habitual "every name"; fnmatch would want a dot in the name.
// A plain name is exact: two files may differ only in letter case.
bool MatchesPattern(const std::string& pattern, const char* name) {
  if (!HasWildcard(pattern)) return pattern == name;
  if (pattern == "*.*") return true;
  return ::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
}

// Only exactly "." and ".."; names such as ".hidden" or "..x" are ordinary entries.
bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Only whole seconds of the modification time are kept, so two times within one second compare
// equal.
CFindData FindDataOf(const std::string& name, const struct stat& st) {
  CFindData data;
  data.found = true;
  data.name = name;
  data.isFolder = S_ISDIR(st.st_mode);
  data.size = static_cast<std::uint64_t>(st.st_size);
  data.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return data;
}

// Visits the entries of `folder` ("" = the current directory), "." and ".."
// excluded, with the directory's descriptor for *at calls; stops when the
// visitor answers false.
template <typename Visit>
void ForEachEntry(const std::string& folder, Visit visit) {
  // When opendir fails the visitor is never called, which callers see as no match.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsDotEntry(entry->d_name)) continue;
    if (!visit(::dirfd(dir), entry->d_name)) break;
  }
  ::closedir(dir);
}

// Empties the directory open on `fd` (which this takes over) without ever
// following a symlink: the tree is walked through descriptors opened with
// O_NOFOLLOW, and each entry is judged by lstat.
void DeleteEntries(int fd) {
  // On success fdopendir takes over fd and closedir below closes it; on failure fd is closed here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // Names first: removing entries while readdir walks them is unspecified.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsDotEntry(entry->d_name)) names.emplace_back(entry->d_name);
  }
  const int dirFd = ::dirfd(dir);
  for (const std::string& name : names) {
    struct stat st;
    // With AT_SYMLINK_NOFOLLOW a symlink to a folder reads as a link and is unlinked below, its
    // target untouched; an entry gone meanwhile is skipped.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW fails if the entry was swapped for a symlink after fstatat; then only the
      // removal is tried, and it fails on anything but an empty folder.
      const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) DeleteEntries(child);
      ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dirFd, name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

// Each thread seeds its own generator once, so no lock is shared between threads.
std::uint32_t DefaultTempNumber() {
  thread_local std::mt19937 generator{std::random_device{}()};
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  return static_cast<std::uint32_t>(now ^ generator());
}

// A name taken again and again means the numbers repeat; give up rather
// than loop for ever.
constexpr int kMaxTempFileAttempts = 100000;

// Recurses on the text before the last '/' until an existing folder or "" is reached, then makes
// each level on the way back: "a/b/c" with only "a" present makes "a/b", then "a/b/c". A trailing
// '/' adds one level whose mkdir meets the folder just made.
bool CreateTree(const std::string& path) {
  if (IsFolder(path)) return true;
  if (path.empty()) return true;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  if (!CreateTree(path.substr(0, slash))) return false;
  ::mkdir(path.c_str(), 0777);  // judged by looking at the disk below
  return IsFolder(path);
}

}  // namespace

// The name is cut off at the last '/' before its last '.' is sought, so a dot in a folder is never
// taken: "/a/b.c/d.tar.gz" gives "/a/b.c/", title "d.tar" and extension ".gz". The drive stays
// empty.
CSplitPath::CSplitPath(const std::string& path) {
  const std::string whole = path.empty() ? GetExecutablePath() : path;
  const size_t slash = whole.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  m_dir = whole.substr(0, nameStart);
  const std::string name = whole.substr(nameStart);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    m_fname = name;
  } else {
    m_fname = name.substr(0, dot);
    m_ext = name.substr(dot);
  }
}

std::string CSplitPath::GetUpperExtension() const { return MakeUpperString(m_ext); }

// Both sides are ASCII upper-cased, so "wav" and ".WAV" both match a path ending ".wav".
bool CSplitPath::HasExtension(const std::string& ext) const {
  if (ext.empty()) return false;
  const std::string dotted = ext[0] == '.' ? ext : "." + ext;
  return MakeUpperString(dotted) == GetUpperExtension();
}

// readlink adds no terminator and cuts a long target silently, so a result that fills the buffer
// is retried at double size: a 1500-byte path fails at 1024 and succeeds at 2048.
std::string GetExecutablePath() {
  std::string buffer(1024, '\0');
  while (true) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string AddBackslash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

// Only one '/' is removed: "/a//" gives "/a/".
std::string RemoveBackslash(const std::string& path) {
  if (path.size() <= 1 || path.back() != '/') return path;
  return path.substr(0, path.size() - 1);
}

// Stripping the trailing '/' makes "/a/b/" split as folder "/a/" and name "b", the same as "/a/b".
std::string GetParentFolder(const std::string& path) {
  if (path.empty()) return CSplitPath(path).GetFolder();
  return CSplitPath(RemoveBackslash(path)).GetFolder();
}

// The error_code overload reports failure through ec instead of throwing.
std::string GetCurrentFolder() {
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  if (ec) return "";
  return current.string();
}

// absolute prepends the current directory without touching the disk; lexically_normal folds "."
// and ".." by text, so "/a/link/.." gives "/a/" wherever link points.
std::string GetFullPath(const std::string& path) {
  if (path.empty()) return "";
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return "";
  return absolute.lexically_normal().string();
}

// With a null buffer realpath allocates the result with malloc, hence the free.
std::string GetRealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string GetLongPath(const std::string& path) { return path; }

// If only one of the two exists, the text comparison below decides.
bool IsSamePath(const std::string& a, const std::string& b, bool /*longNames*/) {
  struct stat sa;
  struct stat sb;
  if (!a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return RemoveBackslash(GetFullPath(a)) == RemoveBackslash(GetFullPath(b));
}

// Stored "/data/" and new "/data" are the same place, so nothing is written and false tells the
// caller nothing changed.
bool UpdateFolderPath(std::string& folder, const std::string& newPath) {
  const std::string updated = AddBackslash(newPath);
  if (IsSamePath(folder, updated, true)) return false;
  folder = updated;
  return true;
}

bool CreateFolder(const std::string& path) { return CreateTree(path); }

bool CreateDirectories(const std::string& path) { return CreateTree(path); }

std::string CreateTempFile(const std::string& prefix, const std::string& suffix, const std::string& ext,
                           const std::string& folder) {
  return CreateTempFile(prefix, suffix, ext, folder, DefaultTempNumber);
}

std::string CreateTempFile(const std::string& prefix, const std::string& suffix, const std::string& ext,
                           const std::string& folder, const std::function<std::uint32_t()>& nextNumber) {
  // If GetTempFolder is also empty, AddBackslash keeps "" and the call fails.
  const std::string dir = AddBackslash(folder.empty() ? GetTempFolder() : folder);
  if (dir.empty() || !CreateFolder(dir)) return "";
  std::string tail = suffix;
  // Suffix "_a" with ext "wav" or ".wav" gives the tail "_a.wav".
  if (!ext.empty()) tail += (ext[0] == '.' ? "" : ".") + ext;
  for (int attempt = 0; attempt < kMaxTempFileAttempts; ++attempt) {
    // The 32-bit value is read as signed, so 0xFFFFFFFF is written "-1".
    const auto number = static_cast<std::int32_t>(nextNumber());
    const std::string path = dir + prefix + std::to_string(number) + tail;
    // O_EXCL makes the existence check and the creation one step, and fails
    // on any symlink planted under the name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return GetLongPath(path);
    }
    // A taken name, including a symlink under it, gives EEXIST and is retried like EINTR; any
    // other error ends at once.
    if (errno != EEXIST && errno != EINTR) return "";
  }
  return "";
}

bool DeleteFolderTree(const std::string& path, bool /*toRecycleBin*/) {
  std::string folder = path;
  // A trailing '/' would make the kernel follow a symlink named by path.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // An empty path names nothing; the result is true as for every outcome.
  if (folder.empty()) return true;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A missing path, or one that is a symlink and fails O_NOFOLLOW, leaves nothing to delete.
  if (fd < 0) return true;
  // The folder itself is removed by name once emptied; an entry that could not be deleted keeps it
  // in place.
  DeleteEntries(fd);
  ::rmdir(folder.c_str());
  return true;
}

// A name without wildcards is stat'ed directly, following symlinks; a pattern scans the folder and
// stops at the first match in readdir order.
CFindData GetFindData(const std::string& pathOrPattern) {
  if (pathOrPattern.empty()) return {};
  const CSplitPath split(pathOrPattern);
  const std::string pattern = split.GetFileName();
  // A path ending in '/' has no name part and matches nothing.
  if (pattern.empty()) return {};
  struct stat st;
  if (!HasWildcard(pattern)) {
    if (::stat(pathOrPattern.c_str(), &st) != 0) return {};
    return FindDataOf(pattern, st);
  }
  CFindData found;
  ForEachEntry(split.GetFolder(), [&](int dirFd, const char* name) {
    // Flags 0 follow symlinks, so a link reports its target's size and type; an entry that cannot
    // be stat'ed is skipped and the scan goes on.
    if (!MatchesPattern(pattern, name) || ::fstatat(dirFd, name, &st, 0) != 0) return true;
    found = FindDataOf(name, st);
    return false;
  });
  return found;
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern) {
  // An empty folder stays "", so the current directory is scanned and bare names are returned.
  const std::string dir = AddBackslash(folder);
  std::vector<std::string> files;
  ForEachEntry(dir, [&](int dirFd, const char* name) {
    struct stat st;
    // Only an entry confirmed to be a folder is left out, so one that cannot be stat'ed, such as a
    // dangling symlink, is listed.
    if (MatchesPattern(pattern, name) && !(::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode))) {
      files.push_back(dir + name);
    }
    return true;
  });
  return files;
}

namespace {

// A plain range test, so the result does not depend on the locale.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string MakeUpperString(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = UpperAscii(c);
  return result;
}

// Each step advances by the character length at i, so only the first byte of a character is ever
// changed.
std::string MakeUpperCopy(const std::string& cp932) {
  std::string result = cp932;
  for (std::size_t i = 0; i < result.size(); i += Cp932CharLength(result, i)) result[i] = UpperAscii(result[i]);
  return result;
}

std::string MakeLowerString(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool HasExtension(const std::string& path, const std::string& ext) { return CSplitPath(path).HasExtension(ext); }

std::string GetLowerExtension(const std::string& path) { return MakeLowerString(CSplitPath(path).GetExtension()); }

CProfileStore& CProfileStore::GetInstance() {
  static CProfileStore store;
  return store;
}

// With no source set every key reads as absent.
bool CProfileStore::ReadString(const std::string& section, const std::string& key, std::string& value) const {
  return m_source && m_source(section, key, value);
}

bool CProfileStore::ReadHiddenFolders(const std::string& section, const std::string& key,
                                      std::vector<std::string>& folders) const {
  folders.clear();
  std::string value;
  if (!ReadString(section, key, value)) return false;
  if (value.empty()) return true;
  CTextTokenizer tokenizer;
  // A value that fails to parse or has no rows gives false with folders left empty by the clear
  // above.
  if (!tokenizer.Parse(std::string_view(value)) || tokenizer.GetRowCount() == 0) return false;
  folders = tokenizer.GetFirstRow();
  return true;
}

// The list is built once; a failed read leaves it empty for the rest of the run, and a source set
// after the first call changes nothing.
const std::vector<std::string>& GetHiddenFolderList() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> list;
    CProfileStore::GetInstance().ReadHiddenFolders("Setting", "HideFolderPath", list);
    return list;
  }();
  return folders;
}

// Each path recorded by Add is unlinked; failures are ignored, so a file already gone does no
// harm.
CRemovedAtEnd::~CRemovedAtEnd() {
  for (const std::string& path : m_paths) ::unlink(path.c_str());
}

// The reference returned is the argument itself, valid only while the caller's string lives.
const std::string& CRemovedAtEnd::Add(const std::string& path) {
  if (!path.empty()) m_paths.push_back(path);
  return path;
}

}  // namespace WideUse
