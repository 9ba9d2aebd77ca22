#pragma once
// Path, folder and file services shared by every layer: splitting a path,
// the trailing separator, comparing paths, folder trees, uniquely named
// temporary files, listing and deleting. The private temporary folder is
// foundation/temp_folder.h's, where a save writes foundation/save_name.h's.
//
// Paths are UTF-8 byte strings with '/' as the separator; a drive is always
// empty. The functions report failure through their results (an empty
// string, the path unchanged, or false) and throw nothing but allocation
// failures. They keep no state except the settings store and the
// hidden-folder list. Relative paths resolve against the process's current
// directory.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WideUse {

// The four parts of one path: drive (always empty here), folder with its
// trailing '/', file title, and extension with its dot. The extension begins
// at the last '.' of the last element, so ".profile" has an empty title and
// the extension ".profile". An empty path splits the running executable's
// path; a path that ends in '/' has an empty title and extension.
class CSplitPath {
 public:
  explicit CSplitPath(const std::string& path);

  const std::string& GetDrive() const { return m_drive; }
  const std::string& GetDir() const { return m_dir; }
  // Drive and folder: the containing folder with a trailing '/'.
  std::string GetFolder() const { return m_drive + m_dir; }
  const std::string& GetFileTitle() const { return m_fname; }
  const std::string& GetExtension() const { return m_ext; }
  std::string GetFileName() const { return m_fname + m_ext; }
  // Drive, folder and title; callers append another extension.
  std::string GetPathWithoutExtension() const { return m_drive + m_dir + m_fname; }
  std::string GetUpperExtension() const;
  // False for an empty ext; otherwise ext (a dot supplied when missing)
  // equals this path's extension without regard to ASCII letter case.
  bool HasExtension(const std::string& ext) const;

  // The standard-string forms that some callers ask for by these names.
  const std::string& GetDriveString() const { return m_drive; }
  const std::string& GetDirString() const { return m_dir; }
  std::string GetFolderString() const { return GetFolder(); }

 private:
  std::string m_drive;
  std::string m_dir;
  std::string m_fname;
  std::string m_ext;
};

// The running executable's absolute path ("" when it cannot be read).
std::string GetExecutablePath();

// `path` with a '/' appended when it does not end in one; "" stays "".
std::string AddBackslash(const std::string& path);
// `path` without its last character when that is a '/'; "" stays "" and the
// root "/" stays "/" (stripping it would name no folder at all).
std::string RemoveBackslash(const std::string& path);
// The folder holding the last element of `path`, with a trailing '/'; a
// folder path gives the same parent with or without its trailing '/'. An
// empty path gives the executable's folder.
std::string GetParentFolder(const std::string& path);

// The current directory without a trailing '/' (except "/" itself); "" when
// it cannot be read.
std::string GetCurrentFolder();
// The absolute form of `path`, with "." and ".." resolved by text (no
// symlink is followed); a trailing '/' is kept; "" for an empty path.
std::string GetFullPath(const std::string& path);
// Where `path` lies, every symlink, "." and ".." resolved; `path` as it is
// when that fails (a name that does not exist).
std::string GetRealPath(const std::string& path);

// The long form of a path: Linux has no short aliases, so the path itself.
std::string GetLongPath(const std::string& path);

// True when `a` and `b` name the same place: the same file (device and inode,
// symlinks followed) when both exist, else the same normalised absolute path
// compared byte for byte (case matters), a trailing '/' ignored.
// `longNames` is kept for callers; there are no short aliases to expand.
bool IsSamePath(const std::string& a, const std::string& b, bool longNames);
// Stores AddBackslash(newPath) in `folder` and answers true, unless both
// already name the same place (then nothing changes and false).
bool UpdateFolderPath(std::string& folder, const std::string& newPath);

// Creates the folder `path` and its missing parents; true when `path` is a
// folder afterwards (also when someone else created it meanwhile). A
// relative path without any '/' fails unless it already exists.
// Linux has no hidden attribute, so no folder is ever hidden.
bool CreateFolder(const std::string& path);
bool CreateDirectories(const std::string& path);

// Creates a new empty file "<folder><prefix><number><suffix>[.<ext>]" with
// mode 0600 and returns its path. The number is the current time in seconds
// exclusive-or a random number, its low 32 bits written as a signed decimal;
// a dot is put before ext unless it has one. An empty folder means
// GetTempFolder(). The file is created exclusively and never through a
// symlink, so two callers (threads or processes) never get the same name; a
// taken name is retried with a new number. "" when the folder cannot be
// created or the file cannot be made.
std::string CreateTempFile(const std::string& prefix, const std::string& suffix,
                           const std::string& ext, const std::string& folder);
// The same with the numbers drawn from `nextNumber` (tests use this to make
// names collide on purpose).
std::string CreateTempFile(const std::string& prefix, const std::string& suffix,
                           const std::string& ext, const std::string& folder,
                           const std::function<std::uint32_t()>& nextNumber);

// Files removed when their holder ends, whichever way its scope is left:
// what a run or a benchmark wrote for itself only.
class CRemovedAtEnd {
 public:
  CRemovedAtEnd() = default;
  CRemovedAtEnd(const CRemovedAtEnd&) = delete;
  CRemovedAtEnd& operator=(const CRemovedAtEnd&) = delete;
  ~CRemovedAtEnd();
  // Returns `path`; an empty path (a file that could not be made) is not kept.
  const std::string& Add(const std::string& path);

 private:
  std::vector<std::string> m_paths;
};

// Deletes everything below the folder `path`, then the folder itself. Never
// follows a symlink: a link inside the tree is removed as a link and its
// target stays; a `path` that is itself a symlink is left alone. Whatever
// cannot be deleted is left. Nothing goes to a recycle bin (`toRecycleBin`
// is kept for callers). Always true.
bool DeleteFolderTree(const std::string& path, bool toRecycleBin);

// What a folder scan tells about one entry.
struct CFindData {
  bool found = false;
  std::string name;  // the entry's name, without its folder
  bool isFolder = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970
};
// The first entry that matches `pathOrPattern`: a folder followed by a name
// (matched exactly) or a wildcard pattern of '*', '?' and '[...]' (matched
// without regard to ASCII letter case; "*.*" matches every name), "." and
// ".." excluded. A default CFindData when nothing matches or the path is
// empty.
CFindData GetFindData(const std::string& pathOrPattern);
// The full paths (folder, '/' added when missing, then the name) of every
// entry of `folder` that matches `pattern` as above and is not a folder
// (symlinks followed), in the order the file system gives them.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern);

// Copies of the program's own text (UTF-8, paths included) with the ASCII
// letters upper- or lower-cased; other bytes are kept.
std::string MakeUpperString(const std::string& text);
std::string MakeLowerString(const std::string& text);
// The same for CP932 bytes as a file stored them: the trail byte of a
// double-byte character is kept even where it reads as a letter.
std::string MakeUpperCopy(const std::string& cp932);

// The path's extension checks, for callers that have no CSplitPath at hand.
bool HasExtension(const std::string& path, const std::string& ext);
// The path's extension with its dot, ASCII lower-cased.
std::string GetLowerExtension(const std::string& path);

// A settings reader of its own, separate from the application profile; the
// path services read one setting from it: the folders to hide when created.
// Nothing in the program gives it a source, so every read fails and the
// hidden-folder list is empty; a source can be set for tests.
class CProfileStore {
 public:
  // Answers whether the key is present and fills value.
  using Source = std::function<bool(const std::string& section, const std::string& key, std::string& value)>;

  static CProfileStore& GetInstance();

  // Not thread-safe: set before any read.
  void SetSource(Source source) { m_source = std::move(source); }
  bool ReadString(const std::string& section, const std::string& key, std::string& value) const;
  // Replaces `folders` with the fields of the setting's first row (a
  // comma-separated list with double quotes and comments). False when the
  // setting cannot be read or does not parse; an empty value is true with
  // no folders.
  bool ReadHiddenFolders(const std::string& section, const std::string& key,
                         std::vector<std::string>& folders) const;

 private:
  Source m_source;
};

// The folders named by "Setting"/"HideFolderPath" of the store, read once
// on first use (thread-safe) and unchanged afterwards.
const std::vector<std::string>& GetHiddenFolderList();

}  // namespace WideUse
