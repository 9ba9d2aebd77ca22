#include "foundation/replaced_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace WideUse {
namespace {

constexpr unsigned kAll = kRead | kWrite | kExecute;

bool NoAclHere(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

unsigned ModeOf(const CFileAccess& access) {
  return (access.ownerPerms << 6) | (access.groupPerms << 3) | access.otherPerms;
}

// The rights user `uid`, running this process, has to `old` as the kernel
// answers it: through the process's own groups, not the user database's.
unsigned SaverPerms(unsigned uid, const CFileAccess& old) {
  if (uid == old.owner) return old.ownerPerms;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  groups.push_back(::getegid());
  const GroupMembership inProcess = [&groups](unsigned, unsigned gid) {
    return CMembership::Known(std::find(groups.begin(), groups.end(), static_cast<gid_t>(gid)) != groups.end());
  };
  unsigned perms = 0;
  for (const unsigned right : {kRead, kWrite, kExecute}) {
    if (MayAccess(uid, old, right, Doubt::kDenies, inProcess)) perms |= right;
  }
  return perms;
}

}  // namespace

std::optional<std::vector<unsigned>> LookUpGroupMembers(unsigned gid) {
  std::vector<unsigned> members;
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  int error = 0;
  while ((error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 22)) {
    buffer.resize(buffer.size() * 4);
  }
  if (error != 0) return std::nullopt;
  std::vector<char> userBuffer(16384);
  for (char** name = found != nullptr ? found->gr_mem : nullptr; name != nullptr && *name != nullptr; ++name) {
    struct passwd user {};
    struct passwd* listed = nullptr;
    if (::getpwnam_r(*name, &user, userBuffer.data(), userBuffer.size(), &listed) != 0) return std::nullopt;
    if (listed != nullptr) members.push_back(listed->pw_uid);
  }
  // Those whose own group it is are listed nowhere but in their entries.
  static std::mutex walking;
  std::lock_guard<std::mutex> hold(walking);
  ::setpwent();
  for (;;) {
    struct passwd user {};
    struct passwd* next = nullptr;
    const int failed = ::getpwent_r(&user, userBuffer.data(), userBuffer.size(), &next);
    if (failed == ERANGE) {
      ::endpwent();
      return std::nullopt;
    }
    if (failed != 0 || next == nullptr) break;
    if (next->pw_gid == gid) members.push_back(next->pw_uid);
  }
  ::endpwent();
  return members;
}

CAccessPlan PlanReplacedAccess(const CFileAccess& oldAsSet, unsigned owner, unsigned group, unsigned saverPerms,
                               const GroupMembership& isMember, const GroupMemberList& members) {
  const CFileAccess old = AsTheKernelReadsIt(oldAsSet);
  CAccessPlan plan;
  CFileAccess& access = plan.access;
  const unsigned special = (old.mode & S_ISVTX) | (owner == old.owner ? old.mode & S_ISUID : 0u) |
                           (group == old.group ? old.mode & S_ISGID : 0u);
  if (!old.known) {
    // Nothing of the group class can be vouched for: the owner's alone.
    plan.exact = false;
    access = AccessOfMode(owner, group, (owner == old.owner ? old.ownerPerms : saverPerms) << 6);
    access.mode |= special;
    return plan;
  }
  access = old;
  access.owner = owner;
  access.group = group;
  if (owner == old.owner && group == old.group) return plan;

  // Each entry of the group class at what it granted within the old mask:
  // the mask widened for the old owner gives none of them more.
  const bool groupMoves = group != old.group;
  unsigned oldGroupHad = old.groupPerms & old.mask;
  std::optional<unsigned> newGroupHad;
  access.named.clear();
  for (const CAccessEntry& entry : old.named) {
    const unsigned had = entry.perms & old.mask;
    // The new owner is matched by the owner entry now, the old one by name.
    if (!entry.isGroup && (entry.id == owner || entry.id == old.owner)) continue;
    if (entry.isGroup && groupMoves && entry.id == old.group) {
      oldGroupHad |= had;
      continue;
    }
    if (entry.isGroup && groupMoves && entry.id == group) newGroupHad = newGroupHad.value_or(0) | had;
    access.named.push_back({entry.isGroup, entry.id, had});
  }
  if (owner != old.owner) {
    access.ownerPerms = saverPerms & kAll;
    // Root may read and write whatever it is given.
    if (old.owner != 0) access.named.push_back({false, old.owner, old.ownerPerms});
  }
  access.groupPerms = oldGroupHad;
  if (groupMoves) {
    // The old group's members keep its entry by name; the new group's
    // had what an entry naming it gave, or else others' rights.
    access.named.push_back({true, old.group, oldGroupHad});
    access.groupPerms = newGroupHad.value_or(old.otherPerms);
    if (!newGroupHad) {
      // A member of the new group who was in a group the old file granted
      // less than others had that less, and would have others' rights now.
      std::vector<unsigned> narrower;
      for (const CAccessEntry& entry : access.named) {
        if (entry.isGroup && (old.otherPerms & ~entry.perms) != 0) narrower.push_back(entry.id);
      }
      if (!narrower.empty()) {
        const auto matchedFirst = [&](unsigned uid) {
          return uid == owner || std::any_of(access.named.begin(), access.named.end(), [uid](const CAccessEntry& e) {
                   return !e.isGroup && e.id == uid;
                 });
        };
        const std::optional<std::vector<unsigned>> listed = members(group);
        plan.exact = listed.has_value() && std::none_of(listed->begin(), listed->end(), [&](unsigned uid) {
                       return !matchedFirst(uid) && std::any_of(narrower.begin(), narrower.end(), [&](unsigned gid) {
                         return isMember(uid, gid).Possibly();
                       });
                     });
      }
    }
  }
  access.extended = !access.named.empty();
  access.mask = access.groupPerms;
  for (const CAccessEntry& entry : access.named) access.mask |= entry.perms;
  // A mask of nothing would have the kernel pass over the entries, and those
  // they keep out would get others' rights: execute, which none of them has,
  // keeps it reading them.
  if (access.extended && (access.mask & kAll) == 0) access.mask = kExecute;
  access.mode = special | (access.ownerPerms << 6) | (access.mask << 3) | access.otherPerms;
  return plan;
}

bool ModeAloneHolds(const CFileAccess& planned, const GroupMembership& isMember) {
  return std::all_of(planned.named.begin(), planned.named.end(), [&](const CAccessEntry& entry) {
    if (!entry.isGroup) {
      if (entry.id == planned.owner) return true;
      // A user the database cannot place must get the same either way.
      const CMembership member = isMember(entry.id, planned.group);
      if (member.Possibly() && entry.perms != planned.groupPerms) return false;
      return member.Surely() || entry.perms == planned.otherPerms;
    }
    // Its members have others' rights then, or the owning group's.
    return entry.perms == planned.otherPerms && (entry.perms & ~planned.groupPerms) == 0;
  });
}

CReplacedAccess KeepReplacedAccess(int newFd, const CFileAccess& old) {
  CReplacedAccess kept;
  kept.oldOwner = old.owner;
  kept.oldGroup = old.group;
  // Only a privileged process may give the file away; others keep it as
  // their own, and the group where they are in it.
  if (::fchown(newFd, old.owner, old.group) != 0) ::fchown(newFd, static_cast<uid_t>(-1), old.group);
  struct stat now {};
  if (::fstat(newFd, &now) != 0) {
    kept.error = errno;
    kept.rightsKept = false;
    ::fchmod(newFd, S_IRUSR | S_IWUSR);
    return kept;
  }
  kept.newOwner = now.st_uid;
  kept.newGroup = now.st_gid;
  const CAccessPlan plan = PlanReplacedAccess(old, now.st_uid, now.st_gid, SaverPerms(now.st_uid, old));
  const CFileAccess& access = plan.access;
  const unsigned special = access.mode & 07000u;
  if (plan.exact) {
    const int error = SetFileAccess(newFd, access, special);
    if (error == 0) return kept;
    if (!NoAclHere(error)) {
      kept.error = error;
    } else if (!access.extended || ModeAloneHolds(access)) {
      if (::fchmod(newFd, special | ModeOf(access)) == 0) return kept;
      kept.error = errno;
    }
  }
  kept.rightsKept = false;
  if (now.st_uid != old.owner || kept.error != 0) {
    // Left private: it takes no one's place. An ACL the folder's default
    // gave it may still stand, which a mask of nothing shuts.
    kept.refused = now.st_uid != old.owner;
    ::fchmod(newFd, (access.ownerPerms & (kRead | kWrite)) << 6);
    return kept;
  }
  // The saver's own file: without the entries no one may do more than
  // they could, nor write it but its owner, nor others do more than the
  // group.
  kept.aclGiven = false;
  const unsigned within = ModeWithinEveryEntry(access);
  const unsigned group = (within >> 3) & kAll & ~kWrite;
  unsigned mode = (within & 0700u) | (group << 3) | (within & group);
  if (!old.known) mode = access.ownerPerms << 6;
  const CFileAccess narrowed = AccessOfMode(now.st_uid, now.st_gid, mode);
  const int error = SetFileAccess(newFd, narrowed, special);
  if (error == 0) return kept;
  if (NoAclHere(error) && ::fchmod(newFd, special | mode) == 0) return kept;
  kept.error = NoAclHere(error) ? errno : error;
  ::fchmod(newFd, (access.ownerPerms & (kRead | kWrite)) << 6);
  return kept;
}

}  // namespace WideUse
