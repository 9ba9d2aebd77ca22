#pragma once
// Running a piece of a test in a forked child, and giving that child mounts
// of its own, for cases a process cannot undo (a full disk, a read-only
// folder) or must not survive (a refused thread).

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace VadTest {

// Runs `body` in a child process and returns what it answered; the child's
// wait status goes to `status`. A body that throws exits with code 3, one
// whose answer cannot be written back with code 2, one that runs two
// minutes is killed by SIGALRM.
inline std::string RunInChild(const std::function<std::string()>& body, int& status) {
  int out[2];
  status = -1;
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    // Only the forking thread lives on in the child: a lock another thread
    // held at the fork stays held, and a body that waits on it would stall
    // the test until ctest's time-out. It dies instead, and the test fails.
    ::alarm(120);
    ::close(out[0]);
    int code = 0;
    try {
      const std::string text = body();
      if (::write(out[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) code = 2;
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  if (child > 0) ::waitpid(child, &status, 0);
  return text;
}

// Makes this process root of a mount namespace of its own (through a user
// namespace when not privileged), so its mounts reach no other process.
// False when the system allows neither.
inline bool EnterPrivateMounts() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A system call and what it answers instead of running: an errno, or 0
// for done without doing anything.
struct SyscallAnswer {
  long call;
  int error;
};

// Makes every later call of this process to one of the system calls named
// in `answers` answer as given, as on a device that went away, a system
// without room or a volume that holds less; for a child (RunInChild):
// nothing undoes it. False where such a filter cannot be set.
inline bool FailSyscalls(const std::vector<SyscallAnswer>& answers) {
#if defined(__x86_64__)
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const SyscallAnswer& answer : answers) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(answer.call), 0, 1));
    filter.push_back(
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(answer.error) & SECCOMP_RET_DATA)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  (void)answers;
  return false;
#endif
}

// The same `error` from every one of `calls`.
inline bool FailSyscalls(std::initializer_list<long> calls, int error) {
  std::vector<SyscallAnswer> answers;
  for (const long call : calls) answers.push_back({call, error});
  return FailSyscalls(answers);
}

// Makes this process's later file system calls answer as on a volume
// without owners, hard links, ACLs, extended attributes or the newer rename
// flags (exFAT, FAT, NTFS through FUSE, some network shares): every change
// of owner refused, even to the ids a file has, no link made, no extended
// attribute read, listed or set, renameat2 unknown (on a real one the
// kernel itself still answers EEXIST to RENAME_NOREPLACE onto a taken
// name). A plain rename, a change of mode and everything else go through.
// For a child, as FailSyscalls; false where the filter cannot be set.
inline bool ActAsVolumeWithoutOwners() {
#if defined(__x86_64__)
  std::vector<SyscallAnswer> answers = {
      {SYS_renameat2, EINVAL}, {SYS_link, EPERM},  {SYS_linkat, EPERM},
      {SYS_chown, EPERM},      {SYS_fchown, EPERM}, {SYS_lchown, EPERM}, {SYS_fchownat, EPERM},
  };
  for (const long call : {SYS_getxattr, SYS_lgetxattr, SYS_fgetxattr, SYS_setxattr, SYS_lsetxattr, SYS_fsetxattr,
                          SYS_listxattr, SYS_llistxattr, SYS_flistxattr, SYS_removexattr, SYS_lremovexattr,
                          SYS_fremovexattr}) {
    answers.push_back({call, EOPNOTSUPP});
  }
  return FailSyscalls(answers);
#else
  return false;
#endif
}

}  // namespace VadTest
