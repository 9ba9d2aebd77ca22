/*
 * Names owners and groups for messages: always the numeric id, preceded by the database name and
 * with the id in parentheses when the lookup returns one.
 */
#include "document/user_names.h"

#include <optional>

#include "foundation/file_access.h"

namespace {

std::string Described(const char* kind, unsigned id, const std::optional<std::string>& name) {
  const std::string text = std::string(kind) + " " + std::to_string(id);
  return name ? *name + " (" + text + ")" : text;
}

}  // namespace

std::string DescribeOwner(unsigned uid) { return Described("uid", uid, WideUse::UserName(uid)); }
std::string DescribeGroup(unsigned gid) { return Described("gid", gid, WideUse::GroupName(gid)); }
