#include "foundation/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "foundation/paths.h"
#include "platform/runtime_dir.h"

namespace WideUse {
namespace {

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::uint32_t RandomNumber() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)) ^ generator());
}

// The names of the entries of the directory open on `fd`, "." and ".."
// excluded; the descriptor stays open.
std::vector<std::string> EntryNames(int fd) {
  std::vector<std::string> names;
  const int own = ::dup(fd);
  if (own < 0) return names;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsDotEntry(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// What no run of ours uses: the folder that takes what another user left in
// a private folder, never looked into again nor swept.
constexpr const char* kSetAsidePrefix = "set-aside-";

bool IsSetAsideName(const std::string& name) { return name.rfind(kSetAsidePrefix, 0) == 0; }

// What a walk through a private folder judges an entry by, a link not
// followed and a mount point seen as the root mounted there.
struct EntryFacts {
  mode_t mode = 0;
  uid_t owner = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The mount that shows it: a folder bind-mounted from the same file system
  // has the device of its neighbours but a mount of its own.
  std::uint64_t mount = 0;
  bool mountKnown = false;
};

// The facts of `name` in the folder open on `fd` ("" with AT_EMPTY_PATH in
// `flags`: of `fd` itself). False when they cannot be read.
bool ReadFacts(int fd, const char* name, int flags, EntryFacts& facts) {
  struct statx sx {};
  if (::statx(fd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &sx) != 0)
    return false;
  facts.mode = sx.stx_mode;
  facts.owner = sx.stx_uid;
  facts.device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  facts.inode = sx.stx_ino;
  facts.mountKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
  facts.mount = sx.stx_mnt_id;
  return true;
}

// False when a mount point lies between the two (a kernel that tells no
// mount compares the file systems alone).
bool OnOneMount(const EntryFacts& a, const EntryFacts& b) {
  return a.device == b.device && (!a.mountKnown || !b.mountKnown || a.mount == b.mount);
}

// Opens the folder `name` of the folder open on `fd` when it is still the
// entry `facts` describes; -1 otherwise.
int OpenJudgedFolder(int fd, const std::string& name, const EntryFacts& facts) {
  const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  EntryFacts opened;
  if (child >= 0 && ReadFacts(child, "", AT_EMPTY_PATH, opened) && opened.device == facts.device &&
      opened.inode == facts.inode && OnOneMount(opened, facts) && opened.owner == facts.owner)
    return child;
  if (child >= 0) ::close(child);
  return -1;
}

// A folder of the user's own that others may enter is closed to them before
// what is in it is judged: once closed, no one else can put anything in it
// or swap what was judged, not even through a descriptor held from before.
void CloseToOthers(int fd, const EntryFacts& facts) {
  if ((facts.mode & 077) != 0) ::fchmod(fd, 0700);
}

// Moves every entry below the private folder open on `fd` that is not the
// user's own (another user's, planted while the folder was open to others)
// into `aside`, a new folder "set-aside-<n>" in it made on the first such
// entry, as "<n>-<name>". Nothing is followed through a link; only the
// user's own folders are looked into, each closed to others first, so that
// nothing is put in again once the look has passed. Nothing set aside is
// read, changed or removed, and nothing of ours is made inside it.
void SetAsideOthersEntries(int top, int fd, int& aside, unsigned& moved) {
  for (const std::string& name : EntryNames(fd)) {
    if (fd == top && IsSetAsideName(name)) continue;
    EntryFacts entry;
    if (!ReadFacts(fd, name.c_str(), 0, entry)) continue;
    if (entry.owner == ::geteuid()) {
      if (!S_ISDIR(entry.mode)) continue;
      const int child = OpenJudgedFolder(fd, name, entry);
      if (child < 0) continue;
      CloseToOthers(child, entry);
      SetAsideOthersEntries(top, child, aside, moved);
      ::close(child);
      continue;
    }
    while (aside < 0) {
      const std::string asideName = kSetAsidePrefix + std::to_string(RandomNumber());
      if (::mkdirat(top, asideName.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return;
      }
      aside = ::openat(top, asideName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (aside < 0) return;
    }
    const std::string asideName = std::to_string(moved++) + "-" + name;
    ::renameat(fd, name.c_str(), aside, asideName.c_str());
  }
}

void SetAsideOthersEntries(int fd) {
  int aside = -1;
  unsigned moved = 0;
  SetAsideOthersEntries(fd, fd, aside, moved);
  if (aside >= 0) ::close(aside);
}

// What CheckPrivateFolder found: the folder when it is private to the user
// now, else whether it was refused (and why) or could not be made at all.
struct PrivateFolderCheck {
  std::string folder;  // with its trailing '/'; "" when not private
  bool refused = false;
  CTempFolderNotice::Reason reason = CTempFolderNotice::Reason::OwnedByOther;
  unsigned owner = 0;
};

PrivateFolderCheck Refusal(CTempFolderNotice::Reason reason, uid_t owner) {
  PrivateFolderCheck check;
  check.refused = true;
  check.reason = reason;
  check.owner = static_cast<unsigned>(owner);
  return check;
}

// `lookThrough`: whatever of another user's lies inside is set aside even
// when the folder is private now (a run of an earlier version may have
// tightened it with that inside). A folder that has to be tightened is
// always looked through.
PrivateFolderCheck CheckPrivateFolder(const std::string& folder, bool lookThrough = false) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return {};
  // Any other failure (no parent, no right to write there) is no one's taking.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Judge the folder through a descriptor, so that what is checked is what
  // was opened; O_NOFOLLOW refuses a symlink in its place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    // Not opened: only what stands there is told, nothing of it is used.
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return Refusal(CTempFolderNotice::Reason::Link, st.st_uid);
    if (!S_ISDIR(st.st_mode)) return Refusal(CTempFolderNotice::Reason::NotFolder, st.st_uid);
    if (st.st_uid != ::geteuid()) return Refusal(CTempFolderNotice::Reason::OwnedByOther, st.st_uid);
    return {};
  }
  PrivateFolderCheck check;
  if (::fstat(fd, &st) == 0) {
    const bool open = (st.st_mode & 077) != 0;
    if (st.st_uid != ::geteuid()) {
      check = Refusal(CTempFolderNotice::Reason::OwnedByOther, st.st_uid);
    } else if (open && ::fchmod(fd, 0700) != 0) {
      check = Refusal(CTempFolderNotice::Reason::CannotMakePrivate, st.st_uid);
    } else {
      // While it was open, anyone could put anything in it: only once that
      // is out of the way is it the user's alone.
      if (open || lookThrough) SetAsideOthersEntries(fd);
      check.folder = AddBackslash(path);
    }
  }
  ::close(fd);
  return check;
}

// A folder standing in for a refused one, held open for the whole run: a
// shared flock on it tells every sweep that a run still uses it, and its
// identity tells whether the name still names it.
struct StandIn {
  std::string folder;  // with its trailing '/'
  int fd = -1;
};

// The folders GetTempFolder uses in place of refused ones, each kept for the
// rest of the run, and the notice of the last choice until it is taken.
struct TempFolderChoices {
  std::mutex mutex;
  std::map<std::string, StandIn> standIns;  // refused folder -> the one used instead
  // Usual folders looked through in this process; no caller gets one before
  // its look-through has ended.
  std::mutex lookMutex;
  std::set<std::string> lookedThrough;
  std::optional<CTempFolderNotice> notice;
  std::vector<std::string> made;  // by mkdtemp in the process `maker`
  pid_t maker = 0;
  bool removalRegistered = false;  // a forked child inherits it with the handler
};

// Never destroyed: threads still running as the process exits may ask.
TempFolderChoices& Choices() {
  static TempFolderChoices* const choices = new TempFolderChoices;
  return *choices;
}

// True while `path` names the very folder open on `fd`.
bool NamesHeldFolder(const std::string& path, int fd) {
  struct stat named, held;
  return fd >= 0 && ::lstat(RemoveBackslash(path).c_str(), &named) == 0 && ::fstat(fd, &held) == 0 &&
         S_ISDIR(named.st_mode) && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Removes below the folder open on `fd` (`facts` its own, `top` when it is a
// private folder itself) what a run may take from a folder that stood in:
// the user's own entries on that folder's own mount, deepest first, with
// `files` the files and links as well, else only the folders left empty.
// Another user's entry stays, unread, and so does every folder holding one;
// a mount point stays with all below it; a "set-aside-<n>" at the top is
// never looked into. Answers whether the folder was left empty.
bool RemoveOwnEntries(int fd, const EntryFacts& facts, bool files, bool top) {
  CloseToOthers(fd, facts);
  bool emptied = true;
  for (const std::string& name : EntryNames(fd)) {
    EntryFacts entry;
    if ((top && IsSetAsideName(name)) || !ReadFacts(fd, name.c_str(), 0, entry) || entry.owner != ::geteuid() ||
        !OnOneMount(entry, facts)) {
      emptied = false;
      continue;
    }
    if (!S_ISDIR(entry.mode)) {
      if (!files || ::unlinkat(fd, name.c_str(), 0) != 0) emptied = false;
      continue;
    }
    const int child = OpenJudgedFolder(fd, name, entry);
    const bool childEmptied = child >= 0 && RemoveOwnEntries(child, entry, files, false);
    if (child >= 0) ::close(child);
    if (!childEmptied || ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) emptied = false;
  }
  return emptied;
}

// A folder made for this run only goes with it, with the empty folders the
// run left in it (the caches' and the working copies' folders); whatever
// holds a file stays, for the sweep of a later run. rmdir removes neither a
// link nor a folder that holds anything. A forked child that exits leaves
// its parent's folder alone.
// Only while the name still names the folder made: whatever took the name
// since is not the run's.
void RemoveEmptyMadeFolders() {
  TempFolderChoices& choices = Choices();
  std::lock_guard<std::mutex> lock(choices.mutex);
  if (choices.maker != ::getpid()) return;
  for (const auto& [usual, standIn] : choices.standIns) {
    if (std::find(choices.made.begin(), choices.made.end(), standIn.folder) == choices.made.end() ||
        !NamesHeldFolder(standIn.folder, standIn.fd))
      continue;
    EntryFacts facts;
    if (ReadFacts(standIn.fd, "", AT_EMPTY_PATH, facts) && RemoveOwnEntries(standIn.fd, facts, false, true))
      ::rmdir(RemoveBackslash(standIn.folder).c_str());
  }
}

// The name of a folder made to stand in for "VAD-<uid>" in the same folder.
bool IsStandInName(const std::string& name) {
  const std::string prefix = "VAD-" + std::to_string(::geteuid()) + "-";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// True while the stand-in's name names the folder made and that folder is
// private, tightened again (and looked through) should it have been opened.
bool IsStillPrivate(const StandIn& standIn) {
  struct stat st;
  if (!NamesHeldFolder(standIn.folder, standIn.fd) || ::fstat(standIn.fd, &st) != 0 || st.st_uid != ::geteuid())
    return false;
  if ((st.st_mode & 077) == 0) return true;
  if (::fchmod(standIn.fd, 0700) != 0) return false;
  SetAsideOthersEntries(standIn.fd);
  return true;
}

// A new "VAD-<uid>-XXXXXX" in `base`, held: -1 when none can be made there.
// A sweep may take a new folder between mkdtemp and the lock (it holds the
// folder, or the name no longer names the folder locked): another is made.
// A file system that locks no folder leaves it unheld, and no sweep can
// take it there either.
int MakeHeldFolder(const std::string& base, std::string& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + "/VAD-" + std::to_string(::geteuid()) + "-XXXXXX";
    if (!::mkdtemp(name.data())) return -1;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    const bool swept = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // mkdtemp made it 0700 and ours; judged again all the same.
    if (!swept && NamesHeldFolder(name, fd) && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0) {
      folder = AddBackslash(name);
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

// A folder of the user's own in place of the refused one beside `base`: a
// new uniquely named one in `base`, else "$XDG_RUNTIME_DIR/VAD/" when that
// runtime folder is trusted. The runtime folder comes last because it is
// usually a small in-memory file system, and this folder takes working
// copies of whole recordings and the caches; it serves only when `base`
// takes no new folder (read-only or full). A folder without a name when
// neither can be had. Called with choices.mutex held.
StandIn MakeStandInFolder(const std::string& base, TempFolderChoices& choices) {
  StandIn standIn;
  standIn.fd = MakeHeldFolder(base, standIn.folder);
  if (standIn.fd >= 0) {
    if (!choices.removalRegistered) choices.removalRegistered = std::atexit(RemoveEmptyMadeFolders) == 0;
    if (choices.maker != ::getpid()) {
      choices.maker = ::getpid();
      choices.made.clear();
    }
    choices.made.push_back(standIn.folder);
    return standIn;
  }
  const std::string runtime = Platform::GetPrivateRuntimeDirectory();
  if (runtime.empty()) return {};
  const std::string folder = MakePrivateFolder(runtime + "/VAD");
  if (folder.empty()) return {};
  standIn.fd = ::open(RemoveBackslash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (standIn.fd < 0 || !NamesHeldFolder(folder, standIn.fd)) {
    if (standIn.fd >= 0) ::close(standIn.fd);
    return {};
  }
  standIn.folder = folder;
  return standIn;
}

// The folder TMPDIR names (or "/tmp"), without a trailing '/'; "" for "/".
std::string TempBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();
  return base;
}

}  // namespace

std::string MakePrivateFolder(const std::string& folder) { return CheckPrivateFolder(folder).folder; }

std::string GetTempFolder() {
  const std::string base = TempBase();
  const std::string usual = base + "/VAD-" + std::to_string(::geteuid());

  TempFolderChoices& choices = Choices();
  {
    std::lock_guard<std::mutex> lock(choices.mutex);
    if (const auto found = choices.standIns.find(usual); found != choices.standIns.end()) {
      // Handed out only while the name still names the folder made: one
      // that went is never made again by its name, which anyone may have
      // taken since.
      if (IsStillPrivate(found->second)) return found->second.folder;
      ::close(found->second.fd);
      choices.made.erase(std::remove(choices.made.begin(), choices.made.end(), found->second.folder),
                         choices.made.end());
      StandIn replacement = MakeStandInFolder(base, choices);
      if (replacement.folder.empty()) {
        choices.standIns.erase(found);
        return "";
      }
      found->second = replacement;
      if (choices.notice) choices.notice->used = replacement.folder;
      return replacement.folder;
    }
  }

  PrivateFolderCheck check;
  bool looked = false;
  {
    std::lock_guard<std::mutex> looking(choices.lookMutex);
    if (choices.lookedThrough.insert(usual).second) {
      check = CheckPrivateFolder(usual, true);
      looked = true;
    }
  }
  if (!looked) check = CheckPrivateFolder(usual);
  if (!check.refused) return check.folder;

  std::lock_guard<std::mutex> lock(choices.mutex);
  // Another thread may have chosen while this one looked.
  if (const auto found = choices.standIns.find(usual); found != choices.standIns.end())
    return found->second.folder;
  const StandIn standIn = MakeStandInFolder(base, choices);
  if (standIn.folder.empty()) return "";
  choices.standIns.emplace(usual, standIn);
  choices.notice = CTempFolderNotice{usual, standIn.folder, check.reason, check.owner};
  return standIn.folder;
}

int RemoveLeftStandInFolders() {
  const std::string base = TempBase();
  const int baseFd = ::open(base.empty() ? "/" : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return 0;
  EntryFacts baseFacts;
  if (!ReadFacts(baseFd, "", AT_EMPTY_PATH, baseFacts)) {
    ::close(baseFd);
    return 0;
  }
  int removed = 0;
  for (const std::string& name : EntryNames(baseFd)) {
    if (!IsStandInName(name)) continue;
    const int fd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Another user's folder is never ours, whatever its name, nor one
    // mounted at the name; a run that lives holds its own locked.
    EntryFacts facts;
    if (ReadFacts(fd, "", AT_EMPTY_PATH, facts) && facts.owner == ::geteuid() && OnOneMount(facts, baseFacts) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && RemoveOwnEntries(fd, facts, true, true) &&
        ::unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0)
      ++removed;
    ::close(fd);
  }
  ::close(baseFd);
  return removed;
}

std::optional<CTempFolderNotice> TakeTempFolderNotice() {
  TempFolderChoices& choices = Choices();
  std::lock_guard<std::mutex> lock(choices.mutex);
  std::optional<CTempFolderNotice> notice;
  notice.swap(choices.notice);
  return notice;
}

std::string CTempFolderNotice::Describe() const {
  std::string why;
  switch (reason) {
    case Reason::OwnedByOther:
      why = "belongs to another user (uid " + std::to_string(owner) + ")";
      break;
    case Reason::Link:
      why = "is a symbolic link";
      break;
    case Reason::NotFolder:
      why = "is not a folder";
      break;
    case Reason::CannotMakePrivate:
      why = "is open to other users and cannot be made private";
      break;
  }
  return "the temporary folder " + refused + " " + why + "; using " + used + " instead";
}


bool IsInTempFolder(const std::string& path) {
  if (path.empty()) return false;
  const std::string temp = GetTempFolder();
  const std::string folder = CSplitPath(path).GetFolder();
  return !temp.empty() && !folder.empty() && IsSamePath(folder, temp, true);
}

}  // namespace WideUse
