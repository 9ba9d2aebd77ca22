#pragma once
// Where a save to a path writes: the path walked once, name by name, each
// link followed only under the kernel's link protection, into a folder held
// open for the rest of the save.

#include <sys/types.h>

#include <string>

#include "platform/file_io.h"

namespace WideUse {

// The file a save to `path` writes, every symbolic link on the way followed
// under the kernel's link protection (fs.protected_symlinks = 1), whatever
// the system's own setting: a link in a folder that is sticky and writable
// by others is followed only when it is the process's own (effective uid,
// root not exempt) or the folder owner's, as another user may plant it there
// to turn a save onto a file or into a folder of the saver's. The kernel
// asks this of the last name of a lookup only; here every link on the way
// must pass. The path is walked name by name through descriptors, from "/"
// (a relative one from the current folder), each name looked up once in the
// folder reached so far; ".." is that folder's parent, as the kernel takes
// it. A missing last name is a new file in the folder reached, also when a
// link names it; a path that ends in '/' names a folder. At most 40 links
// are followed.
//
// The folder reached is handed back held open: every later step of the
// save works in it, never walking the path again.
struct CSaveName {
  std::string target;        // absolute, no links, no "." or ".." ("" when refused)
  int error = 0;             // 0, or why not: EACCES (a link the protection refuses,
                             // or the lookup's when a folder may not be searched),
                             // ELOOP, ENOENT (a folder on the way missing, an empty
                             // path), ENOTDIR, ENAMETOOLONG, or the lookup's
  std::string refusedLink;   // the link refused (EACCES), absolute, as reached
  unsigned linkOwner = 0;    // the refused link's owner
  bool throughLink = false;  // a link was followed: target is not the name given
  // The folder holding the target, and the target's name in it; null and
  // empty when refused, or when the path names a folder itself.
  Platform::CHeldFolderPtr folder;
  std::string name;
  // What stood at the name when it was looked up.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;

  // The target reached through the held folder ("" without one).
  std::string HeldPath() const { return folder ? folder->Path(name) : std::string(); }
};
CSaveName ResolveSaveName(const std::string& path);

}  // namespace WideUse
