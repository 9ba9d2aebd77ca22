#pragma once
// Path, folder and file services shared by every layer: splitting a path,
// the trailing separator, comparing paths, the private temporary folder,
// folder trees, uniquely named temporary files, listing and deleting.
//
// Paths are UTF-8 byte strings with '/' as the separator; a drive is always
// empty. The functions report failure through their results (an empty
// string, the path unchanged, or false) and throw nothing but allocation
// failures. They keep no state except the settings store, the
// hidden-folder list and the temporary folder chosen in place of a refused
// one, held open for the run. Relative paths resolve against the process's
// current directory.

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

// `folder` made into a folder private to the user: created with mode 0700
// when missing (its parent must exist), tightened to 0700 when looser (what
// is not the user's inside then set aside, as GetTempFolder tells), and
// refused ("") when it is a symlink, not a folder, owned by another user, or
// cannot be tightened. Returns the folder with a trailing '/'.
std::string MakePrivateFolder(const std::string& folder);
// The user's private temporary folder, with a trailing '/': usually
// "${TMPDIR:-/tmp}/VAD-<uid>/" (a relative TMPDIR counts as unset), made by
// MakePrivateFolder on every call. When that name is taken by what
// MakePrivateFolder refuses (another user's folder, a link, a file, a folder
// open to others that cannot be tightened), nothing is written there: a
// folder of the user's own stands in, a new "VAD-<uid>-XXXXXX" beside the
// refused one, or only when no folder can be made there (TMPDIR read-only
// or full) "$XDG_RUNTIME_DIR/VAD/", when Platform::GetPrivateRuntimeDirectory()
// trusts XDG_RUNTIME_DIR; that is usually a small in-memory file system, too
// small for working copies and caches to go there first. The choice is made
// once per usual folder and kept for the rest of the run, so every caller
// and thread gets the same folder, for as long as its name names the folder
// made: one that went, or was replaced, is never made again by that name: a
// new one stands in. A folder that stands in is held (a shared flock) for
// the life of the run; the process that made it removes at exit the empty
// folders inside that RemoveLeftStandInFolders would remove, and then the
// folder, when left empty. "" when the usual
// folder cannot be created (TMPDIR names no usable folder) or no folder can
// stand in.
//
// A folder of the user's own that has to be tightened (it was open to
// others), the usual folder or one standing in, at whichever call finds it
// so, is handed out only once what is not the user's inside (another user's
// folders and files, at any depth below the user's own folders) is set
// aside: moved, unread, into a new "set-aside-<n>" in it, which no run looks
// into. The look closes every folder of the user's own in it to others as
// well, so that nothing is put in afterwards, even through a descriptor
// held from before. The usual folder is looked through the same way on the
// first call of each run, as an earlier run may have tightened it with such
// things inside.
std::string GetTempFolder();
inline std::string GetTempFolderString() { return GetTempFolder(); }
// Removes the folders "VAD-<uid>-XXXXXX" in TMPDIR that stood in for the
// usual folder of this user in runs that have ended (no process holds
// them): never another user's, a live run's, a link, nor a file system
// mounted at the name. Of what one holds, only the user's own entries go,
// and only on its own mount: another user's entry stays, unread, with the
// folders holding it; a mount point stays with all below it; a
// "set-aside-<n>" folder stays whole. A stand-in that keeps anything stays.
// Answers how many went. For the start of a run.
int RemoveLeftStandInFolders();

// Why GetTempFolder passed over the usual folder, and what it uses instead.
struct CTempFolderNotice {
  enum class Reason {
    OwnedByOther,       // another user's: `owner`
    Link,               // a symlink
    NotFolder,          // a file or another kind of entry
    CannotMakePrivate,  // the user's folder, open to others, and cannot be tightened
  };
  std::string refused;  // the usual folder, without a trailing '/'
  std::string used;     // the folder used instead, with its trailing '/'
  Reason reason = Reason::OwnedByOther;
  unsigned owner = 0;  // the refused entry's owner

  // One line in English for a console, e.g. "the temporary folder /tmp/VAD-1000
  // belongs to another user (uid 1001); using /tmp/VAD-1000-a1B2c3/ instead".
  std::string Describe() const;
};
// The notice of a choice GetTempFolder made, handed out once: later calls
// answer nothing until another usual folder is refused (a changed TMPDIR).
// Any thread.
std::optional<CTempFolderNotice> TakeTempFolderNotice();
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

// True when `path` lies directly in the temporary folder (not in a
// sub-folder of it).
bool IsInTempFolder(const std::string& path);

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
