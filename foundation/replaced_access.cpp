#include "foundation/replaced_access.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace WideUse {
namespace {

struct CAclFree {
  void operator()(void* object) const { ::acl_free(object); }
};
using CAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, CAclFree>;

// What a volume without ACLs, extended attributes or some modes answers.
bool VolumeHasNone(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// What a volume without owners, or a kernel keeping the caller from them,
// answers a change of owner or group.
bool OwnerRefused(int error) {
  return error == EPERM || error == EACCES || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// A file's `user.*` extended attributes, name to value.
using CAttributes = std::map<std::string, std::string>;

// The whole answer of `read` (an flistxattr or fgetxattr taking a buffer
// and its size) into `out`; false with errno. It asks the size first and
// asks again where the answer grew meanwhile.
template <typename Read>
bool ReadWhole(const Read& read, std::string& out) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    out.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = read(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// The `user.*` attributes of the file open on `fd`, none where its volume
// holds no extended attributes; false with errno where they could not be
// read. The other namespaces are not the users' to set, nor ours to copy.
bool ReadUserAttributes(int fd, CAttributes& attributes) {
  attributes.clear();
  std::string names;
  if (!ReadWhole([fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); }, names)) {
    return VolumeHasNone(errno);
  }
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at, ::strnlen(names.data() + at, names.size() - at));
    at += name.size() + 1;
    if (name.compare(0, 5, "user.") != 0) continue;
    std::string value;
    const auto get = [fd, &name](char* buffer, std::size_t size) {
      return ::fgetxattr(fd, name.c_str(), buffer, size);
    };
    if (!ReadWhole(get, value)) {
      if (errno == ENODATA) continue;  // removed since it was listed
      return false;
    }
    attributes.emplace(name, std::move(value));
  }
  return true;
}

// Makes the `user.*` attributes of the file open on `fd`, now `present`,
// exactly `wanted`; false with errno.
bool GiveUserAttributes(int fd, const CAttributes& wanted, const CAttributes& present) {
  for (const auto& [name, value] : present) {
    if (wanted.count(name) == 0 && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return false;
  }
  for (const auto& [name, value] : wanted) {
    const auto there = present.find(name);
    if (there != present.end() && there->second == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

bool InProcessGroups(gid_t gid) {
  if (gid == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

CTwin Fault(CTwin twin, TwinFault fault, int error) {
  twin.fault = fault;
  twin.error = error;
  return twin;
}

// A file's ACL, or none where its filesystem has none (`none` set); null
// with errno where it could not be read.
CAcl ReadAcl(int fd, bool& none) {
  none = false;
  CAcl acl(::acl_get_fd(fd));
  if (!acl && VolumeHasNone(errno)) none = true;
  return acl;
}

}  // namespace

CTwin CanMakeTwin(const struct stat& old) {
  CTwin twin;
  twin.owner = old.st_uid;
  twin.group = old.st_gid;
  const uid_t saver = ::geteuid();
  if (saver == 0) return twin;
  if (saver != old.st_uid) return Fault(twin, TwinFault::kNotOwner, EPERM);
  if (!InProcessGroups(old.st_gid)) return Fault(twin, TwinFault::kNotInGroup, EPERM);
  return twin;
}

CTwin MakeTwin(int newFd, int oldFd) {
  struct stat old {};
  if (::fstat(oldFd, &old) != 0) return Fault({}, TwinFault::kFailed, errno);
  CTwin twin = CanMakeTwin(old);
  if (!twin.Made()) return twin;
  bool noAcl = false;
  const CAcl oldAcl = ReadAcl(oldFd, noAcl);
  if (!oldAcl && !noAcl) return Fault(twin, TwinFault::kAclNotRead, errno);
  CAttributes oldAttributes;
  CAttributes madeAttributes;
  if (!ReadUserAttributes(oldFd, oldAttributes) || !ReadUserAttributes(newFd, madeAttributes)) {
    return Fault(twin, TwinFault::kFailed, errno);
  }

  // A volume without owners refuses every change of owner, even to the ids
  // it shows already: only what differs is asked for.
  struct stat made {};
  if (::fstat(newFd, &made) != 0) return Fault(twin, TwinFault::kFailed, errno);
  const uid_t uid = made.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
  const gid_t gid = made.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(newFd, uid, gid) != 0) {
    const int error = errno;
    return Fault(twin, OwnerRefused(error) ? TwinFault::kOwnerNotGiven : TwinFault::kFailed, error);
  }
  // Before the ACL and mode, which may take the saver's own right to write.
  if (!GiveUserAttributes(newFd, oldAttributes, madeAttributes)) return Fault(twin, TwinFault::kXattrNotSet, errno);
  if (oldAcl && ::acl_set_fd(newFd, oldAcl.get()) != 0) {
    // One the mode can hold needs no ACL set where none can be; whatever
    // the folder's default gave the new file shows in the comparison.
    const int error = errno;
    if (::acl_equiv_mode(oldAcl.get(), nullptr) != 0) return Fault(twin, TwinFault::kAclNotSet, error);
  }
  // A volume whose files all show one mode refuses some; whether the one
  // it shows is the old one's, the comparison tells.
  int modeError = 0;
  if (::fchmod(newFd, old.st_mode & 07777) != 0) {
    modeError = errno;
    if (modeError != EPERM && !VolumeHasNone(modeError)) return Fault(twin, TwinFault::kFailed, modeError);
  }

  // Read back from both files as they are now: the old one may have been
  // changed meanwhile, and the kernel may have dropped a set-id bit.
  if (::fstat(newFd, &made) != 0 || ::fstat(oldFd, &old) != 0) return Fault(twin, TwinFault::kFailed, errno);
  if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) return Fault(twin, TwinFault::kNotAlike, 0);
  if ((made.st_mode & 07777) != (old.st_mode & 07777)) {
    return modeError != 0 ? Fault(twin, TwinFault::kFailed, modeError) : Fault(twin, TwinFault::kNotAlike, 0);
  }
  bool oldNone = false;
  bool madeNone = false;
  const CAcl oldNow = ReadAcl(oldFd, oldNone);
  if (!oldNow && !oldNone) return Fault(twin, TwinFault::kAclNotRead, errno);
  const CAcl madeNow = ReadAcl(newFd, madeNone);
  if (!madeNow && !madeNone) return Fault(twin, TwinFault::kAclNotRead, errno);
  if (oldNone != madeNone) return Fault(twin, TwinFault::kNotAlike, 0);
  if (oldNow && ::acl_cmp(oldNow.get(), madeNow.get()) != 0) return Fault(twin, TwinFault::kNotAlike, 0);
  // A volume may take attributes and keep none, or cut them short.
  if (!ReadUserAttributes(oldFd, oldAttributes) || !ReadUserAttributes(newFd, madeAttributes)) {
    return Fault(twin, TwinFault::kFailed, errno);
  }
  if (oldAttributes != madeAttributes) return Fault(twin, TwinFault::kNotAlike, 0);
  return twin;
}

}  // namespace WideUse
