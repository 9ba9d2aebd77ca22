#include "foundation/replaced_access.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>
#include <vector>

namespace WideUse {
namespace {

struct CAclFree {
  void operator()(void* object) const { ::acl_free(object); }
};
using CAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, CAclFree>;

bool NoAclHere(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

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
  if (!acl && NoAclHere(errno)) none = true;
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

  if (::fchown(newFd, old.st_uid, old.st_gid) != 0) {
    const int error = errno;
    return Fault(twin, error == EPERM ? TwinFault::kNotInGroup : TwinFault::kFailed, error);
  }
  if (oldAcl && ::acl_set_fd(newFd, oldAcl.get()) != 0) {
    // One the mode can hold needs no ACL set where none can be; whatever
    // the folder's default gave the new file shows in the comparison.
    const int error = errno;
    if (::acl_equiv_mode(oldAcl.get(), nullptr) != 0) return Fault(twin, TwinFault::kAclNotSet, error);
  }
  if (::fchmod(newFd, old.st_mode & 07777) != 0) return Fault(twin, TwinFault::kFailed, errno);

  // Read back from both files as they are now: the old one may have been
  // changed meanwhile, and the kernel may have dropped a set-id bit.
  struct stat made {};
  if (::fstat(newFd, &made) != 0 || ::fstat(oldFd, &old) != 0) return Fault(twin, TwinFault::kFailed, errno);
  if (made.st_uid != old.st_uid || made.st_gid != old.st_gid || (made.st_mode & 07777) != (old.st_mode & 07777)) {
    return Fault(twin, TwinFault::kNotAlike, 0);
  }
  bool oldNone = false;
  bool madeNone = false;
  const CAcl oldNow = ReadAcl(oldFd, oldNone);
  if (!oldNow && !oldNone) return Fault(twin, TwinFault::kAclNotRead, errno);
  const CAcl madeNow = ReadAcl(newFd, madeNone);
  if (!madeNow && !madeNone) return Fault(twin, TwinFault::kAclNotRead, errno);
  if (oldNone != madeNone) return Fault(twin, TwinFault::kNotAlike, 0);
  if (oldNow && ::acl_cmp(oldNow.get(), madeNow.get()) != 0) return Fault(twin, TwinFault::kNotAlike, 0);
  return twin;
}

}  // namespace WideUse
