#pragma once
// What the kernel lets a user do with a file: a forked child takes the
// user's ids and groups (the test runs as root) and asks access(2), so the
// answer is the kernel's own, owner, ACL entries, mask and all.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace VadTest {

struct CProbeUser {
  const char* name;
  unsigned uid;
  std::vector<unsigned> groups;  // the first is the user's own
};

// Takes on the user `uid` with `groups` (the first its own), as a process
// of theirs runs; false where the kernel refuses. For a child: nothing
// undoes it.
inline bool BecomeUser(unsigned uid, const std::vector<unsigned>& groups) {
  std::vector<gid_t> ids(groups.begin(), groups.end());
  return !ids.empty() && ::setgroups(ids.size(), ids.data()) == 0 && ::setgid(ids[0]) == 0 && ::setuid(uid) == 0;
}

// "RW", "R-", "-W" or "--" for `user` on `path`; "?" when the child could
// not take the user's ids.
inline std::string KernelRights(const CProbeUser& user, const std::string& path) {
  int out[2];
  if (::pipe(out) != 0) return "?";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    char answer[2] = {'?', '?'};
    if (BecomeUser(user.uid, user.groups)) {
      answer[0] = ::access(path.c_str(), R_OK) == 0 ? 'R' : '-';
      answer[1] = ::access(path.c_str(), W_OK) == 0 ? 'W' : '-';
    }
    const bool written = ::write(out[1], answer, 2) == 2;
    ::_exit(written ? 0 : 1);
  }
  ::close(out[1]);
  char answer[2] = {'?', '?'};
  const bool read = child > 0 && ::read(out[0], answer, 2) == 2;
  ::close(out[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return read ? std::string(answer, 2) : "?";
}

// What this process may do with each of `paths`, a digit each: 1 to read,
// 2 to write, 4 to read and write at once (which one group entry must
// grant whole). For a child that took a user's ids.
template <typename Paths>
std::string AccessDigits(const Paths& paths) {
  std::string may;
  for (const auto& path : paths) {
    may += static_cast<char>('0' + (::access(path.c_str(), R_OK) == 0 ? 1 : 0) +
                             (::access(path.c_str(), W_OK) == 0 ? 2 : 0) +
                             (::access(path.c_str(), R_OK | W_OK) == 0 ? 4 : 0));
  }
  return may;
}

// "name RW, name R-, ..." for every user of `users` on `path`.
inline std::string KernelRightsTable(const std::vector<CProbeUser>& users, const std::string& path) {
  std::string table;
  for (const CProbeUser& user : users) {
    if (!table.empty()) table += ", ";
    table += std::string(user.name) + " " + KernelRights(user, path);
  }
  return table;
}

// Whether no user of `users` may do on `after` what they could not on
// `before`; the users who would, otherwise.
inline std::string GainedRights(const std::vector<CProbeUser>& users, const std::string& before,
                                const std::string& after) {
  std::string gained;
  for (const CProbeUser& user : users) {
    const std::string was = KernelRights(user, before);
    const std::string is = KernelRights(user, after);
    if ((is[0] == 'R' && was[0] != 'R') || (is[1] == 'W' && was[1] != 'W')) gained += std::string(user.name) + " ";
  }
  return gained;
}

}  // namespace VadTest
