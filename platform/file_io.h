#pragma once
// Whole transfers over POSIX descriptors, and the one way a file of ours is
// replaced: written under a new name beside it, then renamed over it.
//
// The transfers go on through signals (EINTR) and short counts until every
// byte has moved, the file ends, or a real error stops them.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// Calls `call` again for as long as it fails with EINTR (open, flock,
// waitpid and the like: anything answering -1 and errno on failure).
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// How far a whole transfer got: `count` bytes moved, and the errno that
// stopped it (0 when it moved everything, or when a read met the end of the
// file first). errno is left set to `error` on failure.
struct IoResult {
  std::size_t count = 0;
  int error = 0;

  bool Failed() const { return error != 0; }
};

// Reads until `count` bytes have come, the file ends, or a read fails.
IoResult ReadFully(int fd, void* destination, std::size_t count);
IoResult PReadFully(int fd, void* destination, std::size_t count, std::int64_t offset);
// Writes all `count` bytes; a write that takes none counts as EIO.
IoResult WriteFully(int fd, const void* data, std::size_t count);
IoResult PWriteFully(int fd, const void* data, std::size_t count, std::int64_t offset);
inline bool WriteFully(int fd, std::string_view bytes) { return !WriteFully(fd, bytes.data(), bytes.size()).Failed(); }
// Appends what is left of the file, from the descriptor's position, to
// `bytes`; false (errno set) when a read fails.
bool ReadToEnd(int fd, std::string& bytes);

// The whole regular file at `path` into `bytes`: 0, or the errno that
// stopped it (ENOENT for a missing file, EISDIR for anything but a regular
// file); `bytes` is untouched on failure.
int ReadWholeFile(const std::string& path, std::string& bytes);

// Commits the folder's entries (a rename or a new name in it) to the device.
// 0, or the errno of the failure; a file system that cannot sync folders
// (EINVAL) counts as done.
int SyncFolder(const std::string& folder);

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CurrentUmask();

// A descriptor closed when it goes out of scope.
class CFd {
 public:
  CFd() = default;
  explicit CFd(int fd) : fd_(fd) {}
  ~CFd() { Reset(); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Reset(int fd = -1);
  // Hands the descriptor over, no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens the file `name` of the folder open on `folder` with `flags` only
// while it is the regular file `seen` describes (device and inode), as
// looked at before: the entry is taken once without following or opening
// it (O_PATH), compared, and that very file opened, so a FIFO or device put
// at the name meanwhile is never opened and no reader of it is woken.
// 0 with `out` holding the descriptor, ESTALE when the name holds another
// file now, or open's errno (EACCES: the kernel's answer to whether the
// user may open it so).
int OpenLookedAt(int folder, const std::string& name, const struct stat& seen, int flags, CFd& out);

// A folder held open while a job works in it. Every file the job names
// there is reached through the descriptor, never through the folder's path
// again: a folder on the way swapped for a link once it was checked cannot
// turn the job elsewhere, and a folder moved meanwhile takes the job along.
// Code below the job that knows only paths gets Path(name), the kernel's own
// entry for the descriptor (/proc/self/fd/<n>/name), which the kernel
// resolves from the descriptor itself; the user is told Show(path).
class CHeldFolder {
 public:
  // Takes `fd`, open on a folder (O_PATH will do). `shown` is how the user
  // named the folder, with its trailing '/' ("" for the current folder).
  CHeldFolder(int fd, std::string shown);
  ~CHeldFolder();
  CHeldFolder(const CHeldFolder&) = delete;
  CHeldFolder& operator=(const CHeldFolder&) = delete;

  // The folder `folder` ("" or "./" for the current one), its last name
  // followed as open(2) would; null with errno set when it cannot be held.
  static std::shared_ptr<const CHeldFolder> Open(const std::string& folder);

  // The same folder told as `shown`; null with errno set when no
  // descriptor is left for it.
  std::shared_ptr<const CHeldFolder> ShownAs(std::string shown) const;

  int Descriptor() const { return fd_; }
  const std::string& Shown() const { return shown_; }
  // A path that reaches `name` in this folder through the descriptor.
  std::string Path(std::string_view name) const { return prefix_ + std::string(name); }
  // `text` as the user knows it: every path made by Path in it told under
  // Shown(), the rest as it is.
  std::string Show(const std::string& text) const;
  // Commits the folder's entries to the device: 0, or the errno; a file
  // system that cannot sync folders (EINVAL) counts as done.
  int Sync() const;

 private:
  int fd_;
  std::string shown_;
  std::string prefix_;
};
using CHeldFolderPtr = std::shared_ptr<const CHeldFolder>;

// For tests: called where another program may act between two steps of a
// commit's rename: once the swap of the new file with what stood at the
// name is done (kSwapped), and once what stands at the name was checked
// just before a plain rename on a volume without the rename flags
// (kChecked). None when empty.
enum class RenameStage { kSwapped, kChecked };
void SetRenameStageHook(std::function<void(RenameStage)> hook);

// A new file that takes the place of the file `name` in a held folder once
// complete. Until Commit succeeds the name is never touched, and the new
// file is removed when the object goes however that happens (a failed
// write, an exception), but only while its name still holds the very file
// made: whatever another program put there stays.
//
// The new file is made exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, so neither a
// file nor a link already under its name is written through) beside the
// target, under the name prefix + unique + suffix; a name that is taken is
// tried again with another unique part. The caller fills it through
// Descriptor, or opens TempPath with a stream of its own (which it closes
// before Commit) and fills it over as long a time as it likes.
class CReplacementFile {
 public:
  struct Options {
    std::string prefix;
    std::string suffix;
    // The changing part of the name; a signed 32-bit random decimal when
    // empty.
    std::function<std::string()> unique;
    // Set on the file as it is made (not filtered by the umask); 0600 when
    // empty.
    std::optional<mode_t> mode;
    // Commit the file's bytes before the rename, and the folder after it, so
    // that after a crash the target is the old file or the whole new one.
    bool syncFile = true;
    bool syncFolder = true;
    // What the target's name must hold when the new file takes it: anything
    // (replaced whatever it is), nothing (a new name: a file or link put
    // there meanwhile is never replaced), or the file of `device` and
    // `inode` found before (anything else there meanwhile is left as it is
    // and the commit fails with ESTALE).
    enum class Expect { kAnything, kNothing, kFile };
    Expect expect = Expect::kAnything;
    dev_t device = 0;
    ino_t inode = 0;
  };
  // Which step of Commit failed.
  enum class Step { kNone, kCreate, kWrite, kSyncFile, kClose, kRename, kSyncFolder };

  CReplacementFile() = default;
  ~CReplacementFile() { Abandon(); }
  CReplacementFile(const CReplacementFile&) = delete;
  CReplacementFile& operator=(const CReplacementFile&) = delete;

  // Makes the new file; false (errno set, kCreate) when it cannot be made
  // or its mode cannot be set. Whatever was made before is abandoned first.
  bool Create(const CHeldFolderPtr& folder, const std::string& name, const Options& options);
  // The same in the folder of the path `target`, held from here on.
  bool Create(const std::string& target, const Options& options);
  bool IsCreated() const { return fd_ >= 0; }
  // Open for reading and writing until Commit or Abandon.
  int Descriptor() const { return fd_; }
  // Reaches the new file through the held folder.
  const std::string& TempPath() const { return tempPath_; }
  // The new file as the user knows it, for telling.
  std::string ShownTempPath() const { return folder_ ? folder_->Show(tempPath_) : tempPath_; }
  // The target's folder as the user named it, with its trailing '/' ("./"
  // for a bare name).
  std::string GetFolder() const;
  const CHeldFolderPtr& GetHeldFolder() const { return folder_; }

  // Writes all of `bytes` at the descriptor's position.
  bool Write(std::string_view bytes);

  // Syncs the file as asked, closes it, renames it over the target and
  // syncs the folder as asked. False, with errno and GetFailedStep set, when
  // a step fails; before the rename the new file is removed and the target
  // left as it was, after it (kSyncFolder) the target is already replaced.
  bool Commit();
  // Removes the new file, unless committed or no longer at its name.
  // Safe to call more than once.
  void Abandon();

  Step GetFailedStep() const { return failedStep_; }
  int GetErrorNumber() const { return errorNumber_; }
  // After a failed commit: another program's file that the rename moved off
  // the target's name and that could not be put back, left at this path
  // (as the user knows it); and whether the target's name holds the new
  // file all the same. Empty and false when nothing was moved.
  const std::string& GetDisplaced() const { return displaced_; }
  bool NameHoldsNewFile() const { return nameHoldsNew_; }

 private:
  bool Fail(Step step, int error);
  // Puts the closed new file at the target's name as the options expect.
  int Rename();
  int TakeFreeName();
  int TakeFoundFilesName();
  // Whether the entry `name` of the folder is the file of `device`/`inode`
  // (and `owner`'s, when given).
  bool Holds(const std::string& name, dev_t device, ino_t inode, std::optional<uid_t> owner = std::nullopt) const;
  bool HoldsMade(const std::string& name) const;
  void NoteOwner();
  // Removes the entry `name` only while it is the new file.
  void RemoveIfMade(const std::string& name);

  int fd_ = -1;
  CHeldFolderPtr folder_;
  std::string name_;
  std::string tempName_;
  std::string tempPath_;
  dev_t madeDevice_ = 0;
  ino_t madeInode_ = 0;
  uid_t madeOwner_ = 0;

  bool syncFile_ = true;
  bool syncFolder_ = true;
  Options::Expect expect_ = Options::Expect::kAnything;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  Step failedStep_ = Step::kNone;
  int errorNumber_ = 0;
  std::string displaced_;
  bool nameHoldsNew_ = false;
};

}  // namespace Platform
