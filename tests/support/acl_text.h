#pragma once
// POSIX ACLs of test files, as the text setfacl takes and getfacl shows
// ("u::rw,u:4102:rw,g::r,m::rw,o::-"), ids numeric.

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace VadTest {

// Gives `path` the ACL `text`; false where the text is no ACL or the
// file's filesystem takes none.
inline bool SetAclText(const std::string& path, const char* text) {
  acl_t acl = ::acl_from_text(text);
  const bool set = acl != nullptr && ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  if (acl != nullptr) ::acl_free(acl);
  return set;
}

// The ACL of `path`, every entry, even those the mode could hold; "" when
// it cannot be read.
inline std::string AclTextOf(const std::string& path) {
  acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return "";
  char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS | TEXT_ABBREVIATE);
  std::string result = text != nullptr ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

// What the kernel answers every user from: "uid:gid mode ACL" of `path`,
// the mode with its set-id and sticky bits; "none" when it cannot be read.
inline std::string AccessText(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%u:%u %04o ", static_cast<unsigned>(info.st_uid),
                static_cast<unsigned>(info.st_gid), static_cast<unsigned>(info.st_mode & 07777));
  return text + AclTextOf(path);
}

}  // namespace VadTest
