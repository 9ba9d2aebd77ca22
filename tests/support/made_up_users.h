#pragma once
// Users and groups of a test's own making, as the system's user database
// answers them, the same on every machine: the test's program is run again
// for one inner test under libnss_wrapper (Debian's libnss-wrapper), which
// answers getpwuid, getgrouplist and the like from the passwd and group
// files the outer test writes. The inner test is a disabled one
// (DISABLED_...), run only that way; it asserts MadeUpUsersInEffect first,
// so run by hand without the wrapper it fails.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace VadTest {

// The database, as /etc/passwd and /etc/group lines hold it.
struct CMadeUpUsers {
  std::string passwd;
  std::string group;
};

struct CInnerRun {
  int status = -1;     // wait status
  std::string output;  // its standard output and error
  // The inner test ran and passed.
  bool Passed() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos;
  }
};

// Runs the test `inner` ("Suite.DISABLED_Name") of this program in a new
// process with `users` as its user database; the files go to `folder`.
inline CInnerRun RunWithMadeUpUsers(const std::string& inner, const CMadeUpUsers& users,
                                    const std::filesystem::path& folder) {
  CInnerRun run;
  const std::string passwd = (folder / "made-up-passwd").string();
  const std::string group = (folder / "made-up-group").string();
  std::ofstream(passwd) << users.passwd;
  std::ofstream(group) << users.group;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  const std::string filter = "--gtest_filter=" + inner;
  // Made before the fork: the child only starts the program.
  std::vector<std::string> environment = {"LD_PRELOAD=libnss_wrapper.so", "NSS_WRAPPER_PASSWD=" + passwd,
                                          "NSS_WRAPPER_GROUP=" + group};
  // A sanitizer's runtime would refuse to come after the wrapper.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.push_back("ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0");
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string entry = *at;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "LD_PRELOAD" && name != "NSS_WRAPPER_PASSWD" && name != "NSS_WRAPPER_GROUP" && name != "ASAN_OPTIONS")
      environment.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* const argv[] = {const_cast<char*>("inner"), const_cast<char*>(filter.c_str()),
                        const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  if (child > 0) ::waitpid(child, &run.status, 0);
  return run;
}

// In the inner run: the wrapper answers, with the first user its passwd
// file names.
inline bool MadeUpUsersInEffect() {
  const char* passwd = std::getenv("NSS_WRAPPER_PASSWD");
  const char* preload = std::getenv("LD_PRELOAD");
  if (passwd == nullptr || preload == nullptr || std::string(preload).find("nss_wrapper") == std::string::npos)
    return false;
  std::ifstream in(passwd);
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t colon = line.find(':');
  const std::size_t uidAt = line.find(':', colon + 1);
  if (colon == std::string::npos || uidAt == std::string::npos) return false;
  const struct passwd* user = ::getpwnam(line.substr(0, colon).c_str());
  return user != nullptr && std::to_string(user->pw_uid) == line.substr(uidAt + 1, line.find(':', uidAt + 1) - uidAt - 1);
}

// In the inner run: the made-up passwd file says `passwd` from now on;
// false where it could not be written. A new file is renamed over it: the
// wrapper reads its file again once the one it has open is gone, and would
// miss a rewrite within the second it last saw.
inline bool ReplaceMadeUpPasswd(const std::string& passwd) {
  const char* path = std::getenv("NSS_WRAPPER_PASSWD");
  if (path == nullptr) return false;
  const std::string next = std::string(path) + ".next";
  {
    std::ofstream out(next);
    out << passwd;
    if (!out.flush()) return false;
  }
  // The makers that tests become read it too.
  return ::chmod(next.c_str(), 0644) == 0 && ::rename(next.c_str(), path) == 0;
}

}  // namespace VadTest
