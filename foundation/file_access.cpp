#include "foundation/file_access.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace WideUse {
namespace {

struct CAclFree {
  void operator()(void* object) const { ::acl_free(object); }
};
using CAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, CAclFree>;

constexpr unsigned kReadWrite = kRead | kWrite;

bool Grants(unsigned perms, unsigned want) { return (perms & want) == want; }

// An ACL's rights, the ids from `info`.
CFileAccess FromAcl(acl_t acl, const struct stat& info) {
  CFileAccess access = AccessOfMode(info);
  access.named.clear();
  bool hasMask = false;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t permset = nullptr;
    if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permset) != 0) {
      access.known = false;
      return access;
    }
    const unsigned perms = (::acl_get_perm(permset, ACL_READ) == 1 ? kRead : 0) |
                           (::acl_get_perm(permset, ACL_WRITE) == 1 ? kWrite : 0) |
                           (::acl_get_perm(permset, ACL_EXECUTE) == 1 ? kExecute : 0);
    switch (tag) {
      case ACL_USER_OBJ: access.ownerPerms = perms; break;
      case ACL_GROUP_OBJ: access.groupPerms = perms; break;
      case ACL_OTHER: access.otherPerms = perms; break;
      case ACL_MASK:
        access.mask = perms;
        hasMask = true;
        break;
      case ACL_USER:
      case ACL_GROUP: {
        void* qualifier = ::acl_get_qualifier(entry);
        if (qualifier == nullptr) {
          access.known = false;
          return access;
        }
        const unsigned id = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
        ::acl_free(qualifier);
        access.named.push_back({tag == ACL_GROUP, id, perms});
        break;
      }
      default: break;
    }
  }
  access.extended = hasMask || !access.named.empty();
  if (!access.extended) access.mask = access.groupPerms;
  return access;
}

// `info`'s rights with nothing of the group class known.
CFileAccess Unknown(const struct stat& info) {
  CFileAccess access = AccessOfMode(info);
  access.known = false;
  return access;
}

bool NoAclHere(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The ACL that grants `access`'s rights; null (errno set) when it cannot
// be made.
CAcl ToAcl(const CFileAccess& access) {
  CAcl acl(::acl_init(static_cast<int>(4 + access.named.size())));
  if (!acl) return nullptr;
  const auto add = [&acl](acl_tag_t tag, unsigned perms, const unsigned* id) {
    acl_t raw = acl.get();
    acl_entry_t entry = nullptr;
    acl_permset_t permset = nullptr;
    if (::acl_create_entry(&raw, &entry) != 0) return false;
    acl.release();
    acl.reset(raw);
    if (::acl_set_tag_type(entry, tag) != 0 || ::acl_get_permset(entry, &permset) != 0 ||
        ::acl_clear_perms(permset) != 0)
      return false;
    if ((perms & kRead) != 0 && ::acl_add_perm(permset, ACL_READ) != 0) return false;
    if ((perms & kWrite) != 0 && ::acl_add_perm(permset, ACL_WRITE) != 0) return false;
    if ((perms & kExecute) != 0 && ::acl_add_perm(permset, ACL_EXECUTE) != 0) return false;
    if (id != nullptr) {
      const uid_t qualifier = *id;  // uid_t and gid_t are one type on Linux
      if (::acl_set_qualifier(entry, &qualifier) != 0) return false;
    }
    return ::acl_set_permset(entry, permset) == 0;
  };
  bool made = add(ACL_USER_OBJ, access.ownerPerms, nullptr) && add(ACL_GROUP_OBJ, access.groupPerms, nullptr) &&
              add(ACL_OTHER, access.otherPerms, nullptr);
  for (const CAccessEntry& entry : access.named) {
    made = made && add(entry.isGroup ? ACL_GROUP : ACL_USER, entry.perms, &entry.id);
  }
  if (made && access.extended) made = add(ACL_MASK, access.mask, nullptr);
  if (!made) return nullptr;
  return acl;
}

// The mode bits of `access`: its mask in the group's place, as the system
// shows a file with an ACL.
unsigned ModeBits(const CFileAccess& access) {
  return (access.ownerPerms << 6) | ((access.extended ? access.mask : access.groupPerms) << 3) | access.otherPerms;
}

// Sets `access`'s rights (and the mode's set-id and sticky bits of
// `special`) on the file open on `fd`; 0, or the errno of setting its ACL
// (ENOTSUP where the filesystem has none: nothing was set then).
int SetAccess(int fd, const CFileAccess& access, unsigned special) {
  const CAcl acl = ToAcl(access);
  if (!acl) return errno;
  // The whole ACL, even one the mode could hold: one the folder's default
  // ACL gave the file goes.
  if (::acl_set_fd(fd, acl.get()) != 0) return errno;
  if ((special & 07000) != 0 && ::fchmod(fd, (special & 07000) | ModeBits(access)) != 0) return errno;
  return 0;
}

// A group entry of a file: the owning group's or a named group's.
struct CGroupEntry {
  unsigned gid;
  bool grants;  // all of what was asked, within the mask
};

// The group entries of `access` (known) with whether each grants `want`.
std::vector<CGroupEntry> GroupEntries(const CFileAccess& access, unsigned want) {
  std::vector<CGroupEntry> entries{{access.group, Grants(access.groupPerms & access.mask, want)}};
  for (const CAccessEntry& entry : access.named) {
    if (entry.isGroup) entries.push_back({entry.id, Grants(entry.perms & access.mask, want)});
  }
  return entries;
}

bool HasGroupEntry(const std::vector<CGroupEntry>& entries, unsigned gid, bool granting) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const CGroupEntry& entry) { return entry.gid == gid && entry.grants == granting; });
}

bool MatchesGroup(const std::vector<CGroupEntry>& entries, unsigned gid) {
  return HasGroupEntry(entries, gid, true) || HasGroupEntry(entries, gid, false);
}


// The user database's answers, each read into a buffer grown while the
// entry does not fit.
constexpr std::size_t kFirstBuffer = 16384, kMostBuffer = 1u << 24;

// Calls `lookup(buffer, size)`, a getpwuid_r-like call answering an errno,
// with a buffer grown while it answers ERANGE.
template <typename Lookup>
int WithGrowingBuffer(std::vector<char>& buffer, const Lookup& lookup) {
  if (buffer.size() < kFirstBuffer) buffer.resize(kFirstBuffer);
  int error = 0;
  while ((error = lookup(buffer.data(), buffer.size())) == ERANGE && buffer.size() < kMostBuffer) {
    buffer.resize(buffer.size() * 4);
  }
  return error;
}

struct CUserEntry {
  std::string name;
  unsigned uid = 0;
  unsigned group = 0;  // the user's own (primary) group
};

CUserEntry UserEntryOf(const struct passwd& entry) { return {entry.pw_name, entry.pw_uid, entry.pw_gid}; }

std::optional<CUserEntry> UserById(unsigned uid) {
  std::vector<char> buffer;
  struct passwd entry {};
  struct passwd* found = nullptr;
  const int error = WithGrowingBuffer(buffer, [&](char* at, std::size_t size) {
    return ::getpwuid_r(static_cast<uid_t>(uid), &entry, at, size, &found);
  });
  if (error != 0 || found == nullptr) return std::nullopt;
  return UserEntryOf(entry);
}

std::optional<CUserEntry> UserByName(const char* name) {
  std::vector<char> buffer;
  struct passwd entry {};
  struct passwd* found = nullptr;
  const int error = WithGrowingBuffer(
      buffer, [&](char* at, std::size_t size) { return ::getpwnam_r(name, &entry, at, size, &found); });
  if (error != 0 || found == nullptr) return std::nullopt;
  return UserEntryOf(entry);
}

// Every group `user` is in, its own among them; none when the database
// does not answer.
std::optional<std::vector<unsigned>> GroupsOf(const CUserEntry& user) {
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(user.name.c_str(), static_cast<gid_t>(user.group), groups.data(), &count) >= 0) {
      return std::vector<unsigned>(groups.begin(), groups.begin() + count);
    }
    // Too small: count says how many there are.
    groups.resize(static_cast<std::size_t>(std::max(count, static_cast<int>(groups.size()) * 2)));
  }
  return std::nullopt;
}

// A group as the database lists it.
struct CGroupListing {
  std::string name;
  std::vector<std::string> memberNames;
};

// Looks group `gid` up into `listed` (left empty where the database has no
// such group): 0, or the errno of a lookup that did not answer.
int GroupById(unsigned gid, std::optional<CGroupListing>& listed) {
  listed.reset();
  std::vector<char> buffer;
  struct group entry {};
  struct group* found = nullptr;
  const int error = WithGrowingBuffer(buffer, [&](char* at, std::size_t size) {
    return ::getgrgid_r(static_cast<gid_t>(gid), &entry, at, size, &found);
  });
  if (error != 0 || found == nullptr) return error;
  listed.emplace();
  listed->name = entry.gr_name;
  for (char** name = entry.gr_mem; *name != nullptr; ++name) listed->memberNames.emplace_back(*name);
  return 0;
}

// The users the database has in group `gid`: those it lists as members
// and those whose own group it is. None when it does not answer. Walking
// every user is not safe beside another walk in this process, which no
// other code makes.
std::optional<std::vector<unsigned>> MembersOf(unsigned gid) {
  std::vector<unsigned> members;
  std::optional<CGroupListing> listed;
  if (GroupById(gid, listed) != 0) return std::nullopt;
  if (listed) {
    for (const std::string& name : listed->memberNames) {
      const std::optional<CUserEntry> user = UserByName(name.c_str());
      if (!user) return std::nullopt;
      members.push_back(user->uid);
    }
  }
  std::vector<char> buffer;
  int error = 0;
  static std::mutex walking;
  const std::lock_guard<std::mutex> hold(walking);
  ::setpwent();
  for (;;) {
    struct passwd user {};
    struct passwd* next = nullptr;
    error = WithGrowingBuffer(buffer, [&](char* at, std::size_t size) { return ::getpwent_r(&user, at, size, &next); });
    if (error != 0 || next == nullptr) break;
    if (user.pw_gid == gid) members.push_back(user.pw_uid);
  }
  ::endpwent();
  // The end of the walk is ENOENT; anything else cut it short.
  if (error != 0 && error != ENOENT) return std::nullopt;
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  return members;
}
}  // namespace

CFileAccess AsTheKernelReadsIt(const CFileAccess& access) {
  if ((!access.extended && access.known) || (access.mask & (kRead | kWrite | kExecute)) != 0) return access;
  return AccessOfMode(access.owner, access.group, (access.mode & 07000u) | (access.ownerPerms << 6) | access.otherPerms);
}


CFileAccess AccessOfMode(unsigned owner, unsigned group, unsigned mode) {
  CFileAccess access;
  access.owner = owner;
  access.group = group;
  access.mode = mode & 07777u;
  access.ownerPerms = (mode >> 6) & 7u;
  access.groupPerms = access.mask = (mode >> 3) & 7u;
  access.otherPerms = mode & 7u;
  return access;
}

CFileAccess AccessOfMode(const struct stat& info) { return AccessOfMode(info.st_uid, info.st_gid, info.st_mode); }

CFileAccess AccessOf(int fd, const struct stat& info) {
  const CAcl acl(::acl_get_fd(fd));
  if (!acl) return NoAclHere(errno) ? AccessOfMode(info) : Unknown(info);
  return FromAcl(acl.get(), info);
}

CFileAccess AccessAt(const std::string& path, const struct stat& seen) {
  if (!S_ISREG(seen.st_mode)) return Unknown(seen);
  // Read through the name, which another file or a link may take
  // meanwhile: followed, a link opens nothing, and the file found after it
  // must be the one seen. Only its owner may change its rights meanwhile,
  // whom the owner's own rule judges.
  const CAcl acl(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  const int error = errno;
  struct stat after {};
  if (::lstat(path.c_str(), &after) != 0 || after.st_dev != seen.st_dev || after.st_ino != seen.st_ino ||
      after.st_uid != seen.st_uid || !S_ISREG(after.st_mode)) {
    return Unknown(seen);
  }
  if (!acl) return NoAclHere(error) ? AccessOfMode(seen) : Unknown(seen);
  return FromAcl(acl.get(), seen);
}

std::optional<std::string> UserName(unsigned uid) {
  const std::optional<CUserEntry> user = UserById(uid);
  if (!user) return std::nullopt;
  return user->name;
}

std::optional<std::string> GroupName(unsigned gid) {
  std::optional<CGroupListing> listed;
  if (GroupById(gid, listed) != 0 || !listed) return std::nullopt;
  return listed->name;
}

CMembership LookUpGroupMember(unsigned uid, unsigned gid) {
  const std::optional<CUserEntry> user = UserById(uid);
  // A user the database does not list (or cannot answer for) may still run
  // with any groups.
  if (!user) return CMembership::Unknown();
  if (user->group == gid) return CMembership::Known(true);
  const std::optional<std::vector<unsigned>> groups = GroupsOf(*user);
  if (!groups) return CMembership::Unknown();
  return CMembership::Known(std::find(groups->begin(), groups->end(), gid) != groups->end());
}

CMembershipCache::CMembershipCache(GroupMembership lookup, std::chrono::steady_clock::duration keep,
                                   std::size_t capacity, Clock now)
    : lookup_(std::move(lookup)), keep_(keep), capacity_(std::max<std::size_t>(capacity, 1)), now_(std::move(now)) {}

CMembership CMembershipCache::IsMember(unsigned uid, unsigned gid) {
  const auto key = std::make_pair(uid, gid);
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto kept = answers_.find(key);
    if (kept != answers_.end() && now_() < kept->second.until) return kept->second.member;
  }
  // Asked outside the lock: the user database may take its time.
  const CMembership member = lookup_(uid, gid);
  const auto now = now_();
  std::lock_guard<std::mutex> hold(lock_);
  if (answers_.size() >= capacity_ && answers_.find(key) == answers_.end()) {
    std::erase_if(answers_, [now](const auto& answer) { return !(now < answer.second.until); });
    if (answers_.size() >= capacity_) answers_.clear();
  }
  answers_[key] = {member, now + keep_};
  return member;
}

CMembership IsGroupMember(unsigned uid, unsigned gid) {
  // Kept a minute: one taken out of a group is trusted as a member till
  // then.
  static CMembershipCache cache(LookUpGroupMember, std::chrono::minutes(1), 4096);
  return cache.IsMember(uid, gid);
}

bool MayAccess(unsigned uid, const CFileAccess& file, unsigned want, Doubt doubt, const GroupMembership& isMember) {
  if ((file.extended || !file.known) && (file.mask & 7u) == 0)
    return MayAccess(uid, AsTheKernelReadsIt(file), want, doubt, isMember);
  want &= kRead | kWrite | kExecute;
  if (uid == 0) return (want & kExecute) == 0 || (file.mode & 0111u) != 0;
  if (uid == file.owner) return Grants(file.ownerPerms, want);
  const bool most = doubt == Doubt::kGrants;
  // Unread entries may name the user with anything the mask lets, or with
  // nothing; a member of the file's group falls to no others.
  if (!file.known) {
    return most && (Grants(file.mask, want) || (Grants(file.otherPerms, want) && !isMember(uid, file.group).Surely()));
  }
  for (const CAccessEntry& entry : file.named) {
    if (!entry.isGroup && entry.id == uid) return Grants(entry.perms & file.mask, want);
  }
  // The group class: granted by any entry of a group the user is in, denied
  // when the user is in one and none grants. The entries that grant are
  // asked about first; the others matter only when others are granted.
  // Where the database cannot tell, the member counted is the one `doubt`
  // asks for: in a group that grants for the most, in one that denies for
  // the least.
  // A group with two entries (its own and a named one) denies only when
  // neither grants.
  const std::vector<CGroupEntry> entries = GroupEntries(file, want);
  const auto inGroup = [&](bool granting) {
    const auto member = [&](unsigned gid) {
      const CMembership membership = isMember(uid, gid);
      return most == granting ? membership.Possibly() : membership.Surely();
    };
    return std::any_of(entries.begin(), entries.end(), [&](const CGroupEntry& entry) {
      return entry.grants == granting && (granting || !HasGroupEntry(entries, entry.gid, true)) && member(entry.gid);
    });
  };
  if (inGroup(true)) return true;
  if (!Grants(file.otherPerms, want)) return false;
  return !inGroup(false);
}

bool MayRead(unsigned uid, const CFileAccess& file, Doubt doubt, const GroupMembership& isMember) {
  return MayAccess(uid, file, kRead, doubt, isMember);
}

bool MayWrite(unsigned uid, const CFileAccess& file, Doubt doubt, const GroupMembership& isMember) {
  return MayAccess(uid, file, kWrite, doubt, isMember);
}

TrustFault JudgeTrust(const CFileAccess& fileAsSet, const CFileAccess& recordingAsSet, unsigned user,
                      const GroupMembership& isMember) {
  const CFileAccess file = AsTheKernelReadsIt(fileAsSet);
  const CFileAccess recording = AsTheKernelReadsIt(recordingAsSet);
  const auto exempt = [user](unsigned uid) { return uid == 0 || uid == user; };
  // Its owner may always write it, whatever its rights say.
  if (!exempt(file.owner) && !MayWrite(file.owner, recording, Doubt::kDenies, isMember)) return TrustFault::kOwner;
  // Each user either file names, as the kernel would match them on each.
  const auto widens = [&](unsigned uid) {
    return uid != file.owner && !exempt(uid) && MayWrite(uid, file, Doubt::kGrants, isMember) &&
           !MayWrite(uid, recording, Doubt::kDenies, isMember);
  };
  if (widens(recording.owner)) return TrustFault::kWritable;
  for (const std::vector<CAccessEntry>* named : {&recording.named, &file.named}) {
    for (const CAccessEntry& entry : *named) {
      if (!entry.isGroup && widens(entry.id)) return TrustFault::kWritable;
    }
  }
  // Everyone else: matched by the group entries of each file, or else by
  // its others, whatever groups they are in.
  if (!file.known && Grants(file.mask, kWrite)) return TrustFault::kWritable;
  const bool fileOthersWrite = Grants(file.otherPerms, kWrite);
  std::vector<CGroupEntry> fileGroups{{file.group, false}};
  if (file.known) fileGroups = GroupEntries(file, kWrite);
  const bool fileGroupWrites = std::any_of(fileGroups.begin(), fileGroups.end(),
                                           [](const CGroupEntry& entry) { return entry.grants; });
  if (!fileOthersWrite && !fileGroupWrites) return TrustFault::kNone;
  if (!recording.known) return TrustFault::kWritable;
  const std::vector<CGroupEntry> recordingGroups = GroupEntries(recording, kWrite);
  const bool recordingOthersWrite = Grants(recording.otherPerms, kWrite);
  const bool everyoneElseWrites =
      recordingOthersWrite && std::all_of(recordingGroups.begin(), recordingGroups.end(),
                                          [](const CGroupEntry& entry) { return entry.grants; });
  // A group's members write the recording by its entry there, or as
  // everyone else does.
  for (const CGroupEntry& entry : fileGroups) {
    if (entry.grants && !everyoneElseWrites && !HasGroupEntry(recordingGroups, entry.gid, true))
      return TrustFault::kWritable;
  }
  // The file's others are the recording's others, when the recording's
  // others write it and each group the recording keeps from writing keeps
  // its members out of the file's others too.
  if (fileOthersWrite) {
    if (!recordingOthersWrite) return TrustFault::kWritable;
    for (const CGroupEntry& entry : recordingGroups) {
      if (!entry.grants && !MatchesGroup(fileGroups, entry.gid)) return TrustFault::kWritable;
    }
  }
  return TrustFault::kNone;
}

CTrustAt JudgeTrustAt(const std::string& path, const CFileAccess& recording, unsigned user,
                      const GroupMembership& isMember) {
  CTrustAt trust;
  trust.path = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    trust.error = errno;
    return trust;
  }
  trust.owner = info.st_uid;
  // Every link on the way is judged, then the file it ends at.
  std::string at = path;
  for (int hop = 0; S_ISLNK(info.st_mode); ++hop) {
    // A link is changed only by whoever owns it (or may replace it in its
    // folder); its mode means nothing.
    trust.fault = JudgeTrust(AccessOfMode(info.st_uid, info.st_gid, 0), recording, user, isMember);
    if (trust.fault != TrustFault::kNone) return trust;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
    if (hop >= 40 || length < 0) {
      trust.error = hop >= 40 ? ELOOP : errno;
      return trust;
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.empty() || target[0] != '/') {
      const std::size_t slash = at.rfind('/');
      target = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
    }
    at = target;
    if (::lstat(at.c_str(), &info) != 0) {
      trust.error = errno;
      return trust;
    }
    trust.path = at;
    trust.owner = info.st_uid;
  }
  trust.device = info.st_dev;
  trust.inode = info.st_ino;
  // Only a regular file's ACL is read without opening it; anything else is
  // judged by its owner and mode.
  const CFileAccess access = S_ISREG(info.st_mode) ? AccessAt(at, info) : AccessOfMode(info);
  trust.fault = JudgeTrust(access, recording, user, isMember);
  return trust;
}

namespace {

// The mask of `file`'s entries, and whether it has an ACL beyond the mode.
void SetMask(CFileAccess& file) {
  file.extended = !file.named.empty();
  file.mask = file.groupPerms;
  for (const CAccessEntry& entry : file.named) file.mask |= entry.perms;
  // A mask of nothing would have the kernel pass over the entries, and
  // those they keep out would have others' rights: execute, which no entry
  // has, keeps them read.
  if (file.extended && (file.mask & kReadWrite) == 0) file.mask = kExecute;
}

// What the owner of a file made beside a recording may do with it within
// `limit`: read and write, without read when that user owns the recording
// and may not read it. Whoever owns the file may give themselves write
// anyway.
unsigned OwnerPermsWithin(const CFileAccess& recording, unsigned owner, unsigned limit) {
  unsigned perms = (limit >> 6) & kReadWrite;
  if (recording.owner == owner && !Grants(recording.ownerPerms, kRead)) perms &= ~kRead;
  return perms;
}

// The recording's own rights within `limit`, for a file that has its owner
// and group: its entries as set, cut to read and write within the limit.
CFileAccess TwinWithin(const CFileAccess& recording, unsigned limit) {
  CFileAccess file = recording;
  const unsigned groupLimit = (limit >> 3) & kReadWrite;
  file.ownerPerms = OwnerPermsWithin(recording, recording.owner, limit);
  file.groupPerms &= groupLimit;
  file.otherPerms &= limit & kReadWrite;
  for (CAccessEntry& entry : file.named) entry.perms &= groupLimit;
  if (!file.extended) {
    file.mask = file.groupPerms;
  } else {
    file.mask &= groupLimit;
    if ((file.mask & kReadWrite) == 0) file.mask = kExecute;
  }
  return file;
}

// What `uid` may do with `recording` that one entry can grant, within
// `limit`: read and write when both at once, else the one of them alone.
unsigned OwedBy(unsigned uid, const CFileAccess& recording, unsigned limit) {
  unsigned owed = 0;
  if (MayAccess(uid, recording, kReadWrite, Doubt::kDenies)) {
    owed = kReadWrite;
  } else if (MayRead(uid, recording, Doubt::kDenies)) {
    owed = kRead;
  } else if (MayWrite(uid, recording, Doubt::kDenies)) {
    owed = kWrite;
  }
  return owed & limit;
}

// Names each user the database has in `file`'s own group (not the
// recording's) whom that group's entry would keep from what they may do
// with `recording`: a member who falls to the recording's others, or is
// matched there by a group entry the file's own group is held to. Each is
// named with what they may do with the recording, so no one gains.
void NameMembersOfItsGroup(CFileAccess& file, const CFileAccess& recording, unsigned groupLimit) {
  const std::optional<std::vector<unsigned>> members = MembersOf(file.group);
  if (!members) return;
  const auto named = [&file](unsigned uid) {
    return std::any_of(file.named.begin(), file.named.end(),
                       [uid](const CAccessEntry& entry) { return !entry.isGroup && entry.id == uid; });
  };
  std::vector<CAccessEntry> owed;
  for (const unsigned uid : *members) {
    if (uid == 0 || uid == file.owner || uid == recording.owner || named(uid)) continue;
    const unsigned perms = OwedBy(uid, recording, groupLimit);
    if (perms != 0 && !MayAccess(uid, file, perms, Doubt::kDenies)) owed.push_back({false, uid, perms});
  }
  file.named.insert(file.named.end(), owed.begin(), owed.end());
}

}  // namespace

CAccessGiven GiveRecordingAccess(int fd, const CFileAccess& recordingAsSet, unsigned user, unsigned limit) {
  const CFileAccess recording = AsTheKernelReadsIt(recordingAsSet);
  CAccessGiven given;
  const unsigned groupLimit = (limit >> 3) & kReadWrite;
  const unsigned otherLimit = limit & kReadWrite;
  // Whoever may give the file the recording's owner and group makes it the
  // recording's twin: the kernel answers every user alike on both.
  if (recording.known && (user == 0 || user == recording.owner) &&
      ::fchown(fd, user == 0 ? static_cast<uid_t>(recording.owner) : static_cast<uid_t>(-1), recording.group) == 0) {
    const CFileAccess twin = TwinWithin(recording, limit);
    const int error = SetAccess(fd, twin, 0);
    if (error == 0) return given;
    given.aclGiven = !twin.extended;
    if (!NoAclHere(error)) {
      given.error = error;
      given.aclGiven = false;
    }
    const unsigned mode = NoAclHere(error) ? ModeWithinEveryEntry(twin) : (twin.ownerPerms << 6);
    if (::fchmod(fd, mode) != 0 && given.error == 0) given.error = errno;
    return given;
  }
  CFileAccess file;
  file.owner = user;
  file.ownerPerms = OwnerPermsWithin(recording, user, limit);
  // Each entry of the group class within the recording's mask first: the
  // mask widened below for the recording's owner gives no one else more.
  const unsigned recordingGroupPerms = recording.groupPerms & recording.mask & groupLimit;
  file.otherPerms = recording.otherPerms & otherLimit;
  for (const CAccessEntry& entry : recording.named) {
    if (!entry.isGroup && (entry.id == user || entry.id == recording.owner)) continue;
    // One that grants nothing still keeps its user, or its group's
    // members, from the rights of others.
    file.named.push_back({entry.isGroup, entry.id, entry.perms & recording.mask & groupLimit});
  }
  given.groupGiven = recording.known && ::fchown(fd, static_cast<uid_t>(-1), recording.group) == 0;
  struct stat made {};
  if (given.groupGiven) {
    file.group = recording.group;
    file.groupPerms = recordingGroupPerms;
  } else if (recording.known && ::fstat(fd, &made) == 0) {
    file.group = made.st_gid;
    // A user outside the recording's group cannot give the file that
    // group: it keeps the one it was made with, and the recording's is
    // named instead. Whoever falls to the file's own group entry is matched
    // on the recording by some of its group entries, all named here too, or
    // by none, as others: what others and every group entry grant gives
    // them no more than the recording does.
    // Where the recording names that very group too, the kernel grants its
    // members what either entry grants whole, never the two together: the
    // one entry here is the wider of them, or the named one where neither
    // holds the other.
    const auto same = std::find_if(file.named.begin(), file.named.end(), [&](const CAccessEntry& entry) {
      return entry.isGroup && entry.id == recording.group;
    });
    // One that grants nothing is needed only where others are granted
    // something.
    if (same != file.named.end()) {
      if ((same->perms & recordingGroupPerms) == same->perms) same->perms = recordingGroupPerms;
    } else if (recordingGroupPerms != 0 || file.otherPerms != 0) {
      file.named.push_back({true, recording.group, recordingGroupPerms});
    }
    file.groupPerms = recording.otherPerms & recordingGroupPerms;
    for (const CAccessEntry& entry : recording.named) {
      if (entry.isGroup) file.groupPerms &= entry.perms & recording.mask;
    }
  } else {
    // Whom the recording's unread group class lets in is not known: the
    // file is its maker's and the recording owner's.
    file.otherPerms = 0;
    file.named.clear();
  }
  // The recording's owner keeps what they may do with the recording; root
  // may anyway.
  if (recording.owner != user && recording.owner != 0) {
    file.named.push_back({false, recording.owner, recording.ownerPerms & groupLimit});
  }
  SetMask(file);
  const CFileAccess unnamed = file;
  // The members of a group of the maker's own that the file keeps, each
  // kept to what they may do with the recording, by name.
  if (!given.groupGiven && recording.known) {
    NameMembersOfItsGroup(file, recording, groupLimit);
    SetMask(file);
  }
  int error = SetAccess(fd, file, 0);
  // Too many named for the filesystem: they keep no more than their group
  // gives them.
  if (error != 0 && !NoAclHere(error) && file.named.size() != unnamed.named.size()) {
    file = unnamed;
    error = SetAccess(fd, file, 0);
  }
  if (error == 0) return given;
  // Where the filesystem has no ACLs, the mode: the owning group's own
  // entry in its place, never the mask. A user the entries named falls to
  // the group or to others then, and a named group's members to others:
  // neither class gets more than each of them had.
  file = unnamed;
  given.aclGiven = !file.extended;
  unsigned mode = ModeWithinEveryEntry(file);
  // The recording's group named stands for nothing in the mode: the file
  // is private then, as when its ACL could not be set.
  if (!NoAclHere(error) || !given.groupGiven) mode = file.ownerPerms << 6;
  if (!NoAclHere(error)) {
    given.error = error;
    given.aclGiven = false;
  }
  if (::fchmod(fd, mode) != 0 && given.error == 0) given.error = errno;
  return given;
}

unsigned ModeWithinEveryEntry(const CFileAccess& access) {
  unsigned group = access.groupPerms & access.mask, other = access.otherPerms;
  for (const CAccessEntry& entry : access.named) {
    const unsigned had = entry.perms & access.mask;
    if (!entry.isGroup) group &= had;
    other &= had;
  }
  return (access.ownerPerms << 6) | (group << 3) | other;
}

}  // namespace WideUse
