/*
 * Runs real programs through RunProcessAndCapture, mostly /bin/sh scripts, and checks the
 * ProcessResult that comes back: the outcome, the exit code or signal, the combined output text,
 * the output cap and its note, the start failures, and ending a run by stop token, poll hook or
 * timeout. The hanging scripts first print the pid of a background grandchild. GrandchildOf reads
 * that pid back, and WaitUntilDead then confirms that the kill reached the whole group and not
 * just the direct child. Each test starts and waits on its own children, and the tests share no
 * state.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using Platform::ProcessOptions;
using Platform::ProcessOutcome;
using Platform::RunProcessAndCapture;

Platform::ProcessResult RunShell(const std::string& script, const ProcessOptions& options = {}) {
  // The script goes through sh -c so tests can use pipes, redirections, $$, $! and background
  // jobs. Options left out take ProcessOptions' own defaults.
  return RunProcessAndCapture("/bin/sh", {"-c", script}, options);
}

// Whether a process is gone or only a zombie (killed, not yet reaped by init).
bool IsDeadOrZombie(pid_t pid) {
  // /proc/<pid>/stat reads "pid (comm) state ...". A stat file that cannot be read means the pid
  // no longer exists.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // rfind rather than find, because comm may itself contain ')' or spaces. In "123 (sleep) Z 1
  // ..." the state letter sits two characters past the last ')', so close + 2 picks out 'Z'.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool WaitUntilDead(pid_t pid) {
  // Killing a group does not take effect at once, so a single check right after the call returns
  // could still see the grandchild. This polls for up to five seconds instead.
  return VadTest::WaitUntil([&] { return IsDeadOrZombie(pid); }, 5s);
}

TEST(RunProcessAndCapture, FailingToolGivesItsExitStatusAndBothStreamsInOrder) {
  const auto result = RunShell("echo first; echo second >&2; echo third; exit 3");
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.Succeeded());
  // The stderr line must sit between the two stdout lines, so both streams have to reach the
  // caller through one channel that keeps write order.
  EXPECT_EQ(result.output, "first\nsecond\nthird\n");
  EXPECT_FALSE(result.outputCut);

  const auto ok = RunShell("printf done");
  EXPECT_TRUE(ok.Succeeded());
  EXPECT_EQ(ok.output, "done");
}

TEST(RunProcessAndCapture, ArgumentsReachTheProgramByteForByte) {
  const std::vector<std::string> args = {
      "plain", "with space", "\"double\"", "'single'", "$HOME", "`id`", "$(id)", "a;b|c&d", "*", "~",
      "", "back\\slash", "line\nbreak", "日本語 パス", "%1 %2", "-C",
  };
  // printf reuses its format "%s\0" for every remaining argument, so each argument comes out
  // followed by a NUL. The lambda puts that format first and then the arguments under test.
  const auto result = RunProcessAndCapture("/usr/bin/printf", [&] {
    std::vector<std::string> v{"%s\\0"};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }());
  ASSERT_TRUE(result.Succeeded()) << result.output;
  std::vector<std::string> got;
  std::string::size_type from = 0, nul;
  // The output is split at each NUL. The empty argument shows up as an empty piece between two
  // adjacent NULs, so it is checked like the others.
  while ((nul = result.output.find('\0', from)) != std::string::npos) {
    got.push_back(result.output.substr(from, nul - from));
    from = nul + 1;
  }
  // $HOME, `id`, * and ~ arriving unchanged shows that no shell expands anything between the
  // caller and the program.
  EXPECT_EQ(got, args);
}

TEST(RunProcessAndCapture, ProgramPathWithSpacesQuotesAndShellCharacters) {
  VadTest::ScratchFolder scratch;
  const auto folder = scratch / "a b 'c' \"d\" $e;f&g";
  std::filesystem::create_directory(folder);
  const auto program = folder / "tool (1).sh";
  // The script prints $0, the path it was started by, and its first argument. The expected line
  // therefore checks that the unusual path and "x y" both arrive whole.
  VadTest::WriteFile(program, "#!/bin/sh\necho \"$0|$1\"\n");
  ::chmod(program.c_str(), 0755);

  const auto result = RunProcessAndCapture(program.string(), {"x y"});
  ASSERT_TRUE(result.Succeeded()) << result.error << result.output;
  EXPECT_EQ(result.output, program.string() + "|x y\n");
}

TEST(RunProcessAndCapture, ProgramThatCannotStartIsReported) {
  VadTest::ScratchFolder scratch;
  const auto notExecutable = scratch / "plain.txt";
  VadTest::WriteFile(notExecutable, "#!/bin/sh\necho hi\n");
  // There are three ways to fail to start: a missing file, a file with no execute bit, and the
  // bare name "sh". The last must also be NotStarted, so the program name is not searched on PATH.
  for (const std::string& program : {(scratch / "missing").string(), notExecutable.string(), std::string("sh")}) {
    SCOPED_TRACE(program);
    const auto result = RunProcessAndCapture(program, {"-c", "echo ran"});
    EXPECT_EQ(result.outcome, ProcessOutcome::NotStarted);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(result.Succeeded());
  }
}

TEST(RunProcessAndCapture, OutputFloodIsCappedWhileTheChildRunsToItsEnd) {
  ProcessOptions options;
  options.outputCap = 100000;
  const std::size_t total = 5'000'000;
  // The script writes 5,000,000 'x' bytes, then one newline, then exits with 4. That is 5,000,001
  // bytes in all.
  const auto result = RunShell("head -c " + std::to_string(total) + " /dev/zero | tr '\\0' x; echo; exit 4", options);
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.exitCode, 4);  // not killed by a full pipe
  EXPECT_TRUE(result.outputCut);
  // With a cap of 100000, the dropped count is 5,000,001 - 100,000 = 4,900,001.
  EXPECT_EQ(result.bytesDropped, total + 1 - options.outputCap);
  const std::string note = Platform::OutputCutNote(result.bytesDropped);
  // The output is exactly the first outputCap bytes followed by the note. The note must contain
  // the dropped count written in digits.
  ASSERT_EQ(result.output.size(), options.outputCap + note.size());
  EXPECT_EQ(result.output.substr(0, options.outputCap), std::string(options.outputCap, 'x'));
  EXPECT_EQ(result.output.substr(options.outputCap), note);
  EXPECT_NE(note.find(std::to_string(result.bytesDropped)), std::string::npos);
}

TEST(RunProcessAndCapture, OutputWrittenJustBeforeExitIsKept) {
  // 300000 bytes is far more than one pipe buffer holds, so the reader must keep draining after
  // the child's last write until the child has exited.
  const auto result = RunShell("head -c 300000 /dev/zero | tr '\\0' y; exit 0");
  ASSERT_TRUE(result.Succeeded());
  EXPECT_EQ(result.output, std::string(300000, 'y'));
}

// A child that starts a grandchild and waits: a cancel must take both.
constexpr const char* kHangingFamily = "sleep 300 & echo $!; wait";

pid_t GrandchildOf(const Platform::ProcessResult& result) {
  // The script's first output line is $! from the shell. stol stops at the newline and throws if
  // the text does not start with a number.
  return static_cast<pid_t>(std::stol(result.output));
}

TEST(RunProcessAndCapture, StopTokenCancelsAHangingChildAndItsGroup) {
  std::stop_source source;
  ProcessOptions options;
  options.stop = source.get_token();
  options.timeout = 60s;
  // A second thread requests the stop after 300 ms while RunShell blocks this one. The 60 s
  // timeout makes sure the Cancelled outcome comes from the token and not from the timer.
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    source.request_stop();
  });
  const auto result = RunShell(kHangingFamily, options);
  // The thread must be joined before it is destroyed, or std::terminate is called.
  canceller.join();
  EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
  EXPECT_FALSE(result.Succeeded());
  ASSERT_FALSE(result.output.empty());
  EXPECT_TRUE(WaitUntilDead(GrandchildOf(result)));
}

TEST(RunProcessAndCapture, PollHookIsCalledWhileWaitingAndCanCancel) {
  int calls = 0;
  ProcessOptions options;
  options.pollInterval = 5ms;
  // The hook returns false on its 20th call. That call must end the run as Cancelled, and calls ==
  // 20 shows the hook is not called again afterwards.
  options.poll = [&] { return ++calls < 20; };
  const auto result = RunShell(kHangingFamily, options);
  EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
  EXPECT_EQ(calls, 20);
  ASSERT_FALSE(result.output.empty());
  EXPECT_TRUE(WaitUntilDead(GrandchildOf(result)));
}

TEST(RunProcessAndCapture, AChildThatNeverStopsWritingCanStillBeCancelled) {
  int calls = 0;
  ProcessOptions options;
  options.outputCap = 1000;
  options.timeout = 60s;
  // yes never stops writing, and almost all of its output falls past the 1000-byte cap. The hook
  // still has to run and cancel after 50 calls while data keeps arriving.
  options.poll = [&] { return ++calls < 50; };
  const auto result = RunProcessAndCapture("/usr/bin/yes", {"flood"}, options);
  EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
  EXPECT_TRUE(result.outputCut);
  EXPECT_EQ(result.output.substr(0, 12), "flood\nflood\n");
}

TEST(RunProcessAndCapture, TimeOutKillsTheGroup) {
  ProcessOptions options;
  // This 300 ms limit applies to all three scripts below.
  options.timeout = 300ms;
  const auto result = RunShell(kHangingFamily, options);
  EXPECT_EQ(result.outcome, ProcessOutcome::TimedOut);
  ASSERT_FALSE(result.output.empty());
  EXPECT_TRUE(WaitUntilDead(GrandchildOf(result)));

  // A grandchild that keeps the pipe open after the child ended is no escape.
  const auto stray = RunShell("sleep 300 & echo $!", options);
  EXPECT_EQ(stray.outcome, ProcessOutcome::TimedOut);
  ASSERT_FALSE(stray.output.empty());
  EXPECT_TRUE(WaitUntilDead(GrandchildOf(stray)));

  // Nor is a child that closed its output and went on running.
  const auto silent = RunShell("exec >/dev/null 2>&1; sleep 300", options);
  EXPECT_EQ(silent.outcome, ProcessOutcome::TimedOut);
  // Nothing was written before the redirect, so the output stays empty.
  EXPECT_EQ(silent.output, "");
}

TEST(RunProcessAndCapture, ChildGetsNoInputNoStrayDescriptorsAndTheGivenFolder) {
  // A descriptor the caller left inheritable must not reach the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  VadTest::ScratchFolder scratch;
  ProcessOptions options;
  options.timeout = 30s;
  options.workingFolder = scratch.Path().string();
  // $$ expands inside the child shell to its own pid, so this path looks at the child's own
  // descriptor table.
  const std::string fd = "/proc/$$/fd/" + std::to_string(leaked);
  // cat returns only when stdin reaches end of file at once, with the 30 s timeout as the bound.
  // pwd then reports the working folder.
  const auto result = RunShell("cat; if [ -e " + fd + " ]; then echo leaked; else echo closed; fi; pwd", options);
  ::close(leaked);
  ASSERT_TRUE(result.Succeeded()) << result.output;
  std::istringstream lines(result.output);
  std::string descriptor, folder;
  std::getline(lines, descriptor);
  std::getline(lines, folder);
  EXPECT_EQ(descriptor, "closed");
  EXPECT_EQ(folder, scratch.Path().string());
}

TEST(RunProcessAndCapture, SignalledChildIsToldApart) {
  // The shell sends SIGTERM to itself, so it ends by a signal instead of exiting.
  const auto result = RunShell("kill -TERM $$");
  EXPECT_EQ(result.outcome, ProcessOutcome::Signalled);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_FALSE(result.Succeeded());
}

}  // namespace
