#include "document/user_names.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace {

template <typename Entry, typename Id>
std::string DescribeId(const char* kind, unsigned id, int (*lookup)(Id, Entry*, char*, std::size_t, Entry**),
                       char* Entry::*name) {
  std::string text = std::string(kind) + " " + std::to_string(id);
  std::vector<char> buffer(16384);
  Entry entry {};
  Entry* found = nullptr;
  int error = 0;
  while ((error = lookup(id, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 22)) {
    buffer.resize(buffer.size() * 4);
  }
  if (error == 0 && found != nullptr) text = std::string(found->*name) + " (" + text + ")";
  return text;
}

}  // namespace

std::string DescribeOwner(unsigned uid) { return DescribeId("uid", uid, ::getpwuid_r, &passwd::pw_name); }
std::string DescribeGroup(unsigned gid) { return DescribeId("gid", gid, ::getgrgid_r, &group::gr_name); }
