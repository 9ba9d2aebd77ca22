// An editor at rest: the editor program opens a 16 kHz mono recording with
// 10 and with 1,000,000 labelled marks (VAD_IDLE_MARKS, comma-separated, to
// choose), is left alone until its caches are built and a few seconds more,
// and then sits for VAD_IDLE_SECONDS (10) seconds while its processor time
// is read from /proc/<pid>/stat. The figure is the share of one core it
// used meanwhile: the cursor blinks, nothing else happens.
// The editor runs on Qt's offscreen platform unless VAD_IDLE_PLATFORM names
// another (xcb under xvfb-run, say), in a folder of its own for its
// settings, caches and runtime files, removed afterwards.
// The last lines, "idle-cpu N: F", are for bench/report.sh.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/wave_recording.h"
#include "foundation/paths.h"
#include "foundation/shell_services.h"

extern char** environ;

namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint64_t kFramesPerMark = 8;
constexpr std::uint64_t kMinFrames = kRate * 60;
// The editor is at rest once both caches are complete (a built cache
// has no ".part" name left in its folder) and this many seconds more have
// passed; it is given kMaxSettleSeconds at most.
constexpr int kRestSeconds = 3;
constexpr int kMaxSettleSeconds = 300;

using Clock = std::chrono::steady_clock;

std::vector<int> Sizes() {
  std::vector<int> sizes;
  const char* set = std::getenv("VAD_IDLE_MARKS");
  std::stringstream list(set != nullptr && set[0] != '\0' ? set : "10,1000000");
  for (std::string item; std::getline(list, item, ',');)
    if (!item.empty()) sizes.push_back(std::stoi(item));
  return sizes;
}

int Seconds() {
  const char* set = std::getenv("VAD_IDLE_SECONDS");
  return set != nullptr && set[0] != '\0' ? std::max(1, std::atoi(set)) : 10;
}

// The processor time of the process and all its threads, in seconds; -1
// once it is gone.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The fields after the command's name, which may hold spaces: state is
  // field 3, utime 14 and stime 15.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k == 3 && field == "Z") return -1;
    if (k == 14) utime = std::stoull(field);
    if (k == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The share of a core the process used over `seconds`; -1 when it ended.
double ShareOver(pid_t pid, double seconds) {
  const double before = CpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double after = CpuSeconds(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (before < 0 || after < 0) return -1;
  return (after - before) / wall;
}

// Whether the waveform and the spectrogram cache under `home` are complete.
bool CachesBuilt(const std::string& home) {
  bool wave = false, spectrogram = false;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(home, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string name = it->path().filename().string();
    const std::string folder = it->path().parent_path().filename().string();
    if (name.find(".part") != std::string::npos) return false;
    wave = wave || folder == "WVCache";
    spectrogram = spectrogram || folder == "SVCache";
  }
  return wave && spectrogram;
}

pid_t StartEditor(const std::string& editor, const std::string& recording, const std::string& home,
                  const std::string& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_CACHE_HOME" && name != "XDG_RUNTIME_DIR" &&
        name != "TMPDIR" && name != "QT_QPA_PLATFORM")
      env.push_back(entry);
  }
  const char* platform = std::getenv("VAD_IDLE_PLATFORM");
  env.push_back(std::string("QT_QPA_PLATFORM=") + (platform != nullptr && platform[0] != '\0' ? platform : "offscreen"));
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) env.push_back(std::string(name) + "=" + home);
  env.push_back("XDG_RUNTIME_DIR=" + home + "run");
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {editor, recording};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

void StopEditor(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The idle share at `marks` marks; -1 when the editor could not be run.
double IdleShare(const std::string& editor, const std::string& folder, int marks, int seconds) {
  const std::string recording = folder + "idle_" + std::to_string(marks) + ".wav";
  const std::uint64_t frames = std::max<std::uint64_t>(kMinFrames, kFramesPerMark * static_cast<std::uint64_t>(marks));
  if (!BenchWave::WriteRecording(recording, BenchWave::MonoModel(frames, marks, true), frames * 2)) return -1;
  const std::string home = folder + "home_" + std::to_string(marks) + "/";
  ::mkdir(home.c_str(), 0700);
  ::mkdir((home + "run").c_str(), 0700);
  const std::string log = folder + "editor_" + std::to_string(marks) + ".log";
  const pid_t pid = StartEditor(editor, recording, home, log);
  if (pid < 0) return -1;
  // Opening and building the caches keep it busy.
  int waited = 0;
  while (waited < kMaxSettleSeconds && CpuSeconds(pid) >= 0 && !CachesBuilt(home)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ++waited;
  }
  if (waited >= kMaxSettleSeconds) std::fprintf(stderr, "%d marks: the caches were not built in %d s\n", marks, waited);
  std::this_thread::sleep_for(std::chrono::seconds(kRestSeconds));
  const double share = ShareOver(pid, seconds);
  StopEditor(pid);
  if (share < 0) {
    std::ifstream in(log);
    std::fprintf(stderr, "the editor ended early:\n%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
  }
  return share;
}

}  // namespace

int main() {
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  // The bench programs are built in bench/ of the build folder, the editor in the folder itself.
  const std::string editor = WideUse::CSplitPath(std::string(self, static_cast<std::size_t>(length))).GetFolder() + "../vad";
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") + "/bench_idle_XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  folder += "/";
  const int seconds = Seconds();
  bool ok = true;
  std::vector<std::pair<int, double>> figures;
  for (const int marks : Sizes()) {
    const double share = IdleShare(editor, folder, marks, seconds);
    std::printf("%d marks: %.4f of a core over %d s at rest\n", marks, share, seconds);
    std::fflush(stdout);
    ok = ok && share >= 0;
    figures.emplace_back(marks, share);
  }
  WideUse::DeleteFolderTree(folder, false);
  for (const auto& [marks, share] : figures) std::printf("idle-cpu %d: %.4f\n", marks, share);
  return ok ? 0 : 1;
}
