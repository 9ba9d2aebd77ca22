#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/file_io.h"

extern char** environ;

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// The spawn settings of one run, released however the run goes.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// True once the child has ended; the zombie is left unreaped so its process
// group id cannot be given to anyone else while we may still signal it.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

int Reap(pid_t pid) {
  int status = 0;
  return RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); }) < 0 ? -1 : status;
}

}  // namespace

std::string OutputCutNote(std::size_t bytesDropped) {
  return "\n[出力が長すぎるため、残りの " + std::to_string(bytesDropped) + " バイトを省きました]\n";
}

ProcessResult RunProcessAndCapture(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const ProcessOptions& options) {
  ProcessResult result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.error = std::error_code(errno, std::generic_category()).message();
    return result;
  }
  int readFd = fds[0];
  int writeFd = fds[1];

  pid_t pid = 0;
  int spawned = 0;
  {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, writeFd, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, writeFd, 2);
    // Whatever the caller has open stays with the caller, also descriptors
    // that some library opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!options.workingFolder.empty())
      posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder.c_str());

    // A group of its own, so a cancel reaches whatever the program started;
    // no blocked or ignored signals inherited from the caller's thread.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
      sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    spawned = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  }
  CloseFd(writeFd);
  if (spawned != 0) {
    CloseFd(readFd);
    result.error = std::error_code(spawned, std::generic_category()).message();
    return result;
  }
  ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);

  const bool hasDeadline = options.timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + options.timeout;
  const auto interval = std::max(options.pollInterval, std::chrono::milliseconds(1));
  char buffer[65536];
  bool ended = false;
  ProcessOutcome stopped = ProcessOutcome::Exited;

  for (;;) {
    auto wait = interval;
    if (hasDeadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = std::clamp(left, std::chrono::milliseconds(0), interval);
    }
    if (readFd >= 0) {
      pollfd p{readFd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(wait.count()));
      // A bounded helping per turn, so a child that writes without pause
      // cannot keep the cancel and the time-out from being looked at.
      for (int chunk = 0; chunk < 16; ++chunk) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n > 0) {
          const std::size_t got = static_cast<std::size_t>(n);
          const std::size_t room = options.outputCap - std::min(options.outputCap, result.output.size());
          result.output.append(buffer, std::min(got, room));
          if (got > room) {
            result.outputCut = true;
            result.bytesDropped += got - room;
          }
          continue;
        }
        if (n == 0) CloseFd(readFd);
        else if (errno == EINTR) continue;
        else if (errno != EAGAIN && errno != EWOULDBLOCK) CloseFd(readFd);
        break;
      }
    } else if (!ended) {
      ::poll(nullptr, 0, static_cast<int>(wait.count()));
    }
    // Output written before the end is read before the end counts.
    if (!ended) ended = HasEnded(pid);
    if (ended && readFd < 0) break;

    if (options.stop.stop_requested() || (options.poll && !options.poll())) {
      stopped = ProcessOutcome::Cancelled;
      break;
    }
    if (hasDeadline && Clock::now() >= deadline) {
      stopped = ProcessOutcome::TimedOut;
      break;
    }
  }

  if (stopped != ProcessOutcome::Exited) {
    ::kill(-pid, SIGKILL);
    CloseFd(readFd);
    Reap(pid);
    result.outcome = stopped;
  } else {
    const int status = Reap(pid);
    if (WIFEXITED(status)) {
      result.outcome = ProcessOutcome::Exited;
      result.exitCode = WEXITSTATUS(status);
    } else {
      result.outcome = ProcessOutcome::Signalled;
      result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  if (result.outputCut) result.output += OutputCutNote(result.bytesDropped);
  return result;
}

}  // namespace Platform
