// The caches as a user meets them on opening a recording of 16 kHz mono,
// in the same run:
//   shows        from opening to a 1920 x 300 spectrogram with every column
//                drawn, the whole recording in view (as right after opening),
//                with no cache file at the start; 1 min against 3 h
//                (goal: 3 h within 1.5 x the time of 1 min)
//   complete     until both caches of 3 h are complete, alone and with a
//                busy loop beside the editor in its scheduling group, on
//                one processor (goal: they finish)
// The summary lines at the end carry the ratios bench/report.sh prints.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/pitch_mark_wave_viewer.h"
#include "audio/spectrogram_viewer.h"
#include "bench/bench_gui_main.h"
#include "bench/bench_support.h"
#include "bench/wave_recording.h"
#include "foundation/paths.h"
#include "foundation/shell_services.h"
#include "foundation/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMinute = 16000ull * 60;
constexpr std::uint64_t kThreeHours = 16000ull * 3600 * 3;
constexpr int kPictureWidth = 1920;
constexpr int kPictureHeight = 300;
// The editor's default band at 16 kHz (wide band: 3 ms, 48 samples).
constexpr int kFftSize = 64;
// A build that has not finished by then is reported as not finishing.
constexpr double kCompleteLimitSeconds = 300;

std::map<std::string, std::vector<double>> g_seconds;

std::string Folder() { return WideUse::GetTempFolder() + "bench-cache-open/"; }

const std::string& Recording(std::uint64_t frames) {
  static std::map<std::uint64_t, std::string> paths;
  auto found = paths.find(frames);
  if (found != paths.end()) return found->second;
  std::filesystem::create_directories(Folder());
  const std::string file = Folder() + std::to_string(frames) + ".wav";
  const bool written = BenchWave::WriteRecording(file, BenchWave::MonoModel(frames, 0, false), frames * 2);
  return paths[frames] = written ? file : std::string();
}

std::string CacheFolder(const char* name) {
  const std::string folder = Folder() + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

class BenchWaveCacheFolder : public WideUse::IWaveCacheFolderProvider {
 public:
  std::string GetWaveCacheFolderPath() const override { return Folder() + "wvc/"; }
};

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_SpectrogramShows(benchmark::State& state) {
  const auto frames = static_cast<std::uint64_t>(state.range(0));
  const std::string& path = Recording(frames);
  if (path.empty()) {
    state.SkipWithError("cannot write the recording");
    return;
  }
  Platform::CDeviceContext reference;
  reference.CreateMemory(1, 1);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = CacheFolder("svc");
    Wave::CSpectrogramViewer viewer;
    viewer.GetCache().SetCacheFolder(folder);
    viewer.GetPicture().Create(&reference, kPictureWidth, kPictureHeight);
    viewer.SetBand(0, kFftSize / 4);
    viewer.SetSamplesPerPixel(static_cast<int>((frames + kPictureWidth - 1) / kPictureWidth));
    state.ResumeTiming();
    const auto start = Clock::now();
    if (!viewer.Open(path, kFftSize)) {
      state.SkipWithError("cannot open");
      return;
    }
    // As the frame's progress ticks do, more often.
    while (viewer.HasPendingColumns()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      viewer.DrawReadyColumns();
    }
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    g_seconds[frames == kMinute ? "shows/1min" : "shows/3h"].push_back(seconds);
    benchmark::DoNotOptimize(viewer.GetPicture().GetPixel(kPictureWidth / 2, kPictureHeight / 2));
  }
  state.SetLabel(frames == kMinute ? "1 min" : "3 h");
}

// A process that spins until killed, on the processor given.
pid_t StartBusyLoop(int cpu) {
  const pid_t child = ::fork();
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
    ::alarm(static_cast<unsigned>(kCompleteLimitSeconds) + 60);
    std::atomic<std::uint64_t> spins{0};
    for (;;) spins.fetch_add(1, std::memory_order_relaxed);
  }
  return child;
}

// Both caches of the recording from nothing to complete; a negative time
// when they were not complete within the limit.
double CompleteBothCaches(const std::string& path) {
  CacheFolder("wvc");
  Wave::CSpectrogramViewerCache spectrogram;
  spectrogram.SetCacheFolder(CacheFolder("svc"));
  Mark::CSampleWaveViewer waveform;
  const auto start = Clock::now();
  if (!waveform.OpenFile(path) || !spectrogram.Open(path, kFftSize)) return -1;
  while (waveform.GetOverviewCache().IsBuilding() || spectrogram.IsBuilding()) {
    if (Since(start) > kCompleteLimitSeconds) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = Since(start);
  const bool complete = !spectrogram.HasFailed() && waveform.GetOverviewCache().IsReady();
  return complete ? seconds : -1;
}

void BM_CachesComplete(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  const std::string& path = Recording(kThreeHours);
  if (path.empty()) {
    state.SkipWithError("cannot write the recording");
    return;
  }
  WideUse::SetWaveCacheFolderProvider(std::make_shared<BenchWaveCacheFolder>());
  // Everything on one processor, so the busy loop competes for it.
  cpu_set_t saved;
  ::sched_getaffinity(0, sizeof saved, &saved);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &saved)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ::sched_setaffinity(0, sizeof one, &one);
  for (auto _ : state) {
    const pid_t loop = busy ? StartBusyLoop(cpu) : 0;
    const double seconds = CompleteBothCaches(path);
    if (loop > 0) {
      ::kill(loop, SIGKILL);
      ::waitpid(loop, nullptr, 0);
    }
    state.SetIterationTime(seconds < 0 ? kCompleteLimitSeconds : seconds);
    g_seconds[busy ? "complete/busy" : "complete/alone"].push_back(seconds);
  }
  ::sched_setaffinity(0, sizeof saved, &saved);
  state.SetLabel(busy ? "3 h, a busy loop on the same processor" : "3 h, alone on one processor");
}

}  // namespace

BENCHMARK(BM_SpectrogramShows)
    ->Arg(kMinute)
    ->Arg(kThreeHours)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_CachesComplete)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
  const int result = BenchSupport::RunGuiBenchmarks(argc, argv);
  std::filesystem::remove_all(Folder());
  const double minute = BenchSupport::Median(g_seconds, "shows/1min");
  const double hours = BenchSupport::Median(g_seconds, "shows/3h");
  if (minute > 0 && hours > 0) {
    std::printf("spectrogram shows: 3 h %.1f ms, 1 min %.1f ms: ratio %.2f (goal <= 1.5)\n", hours * 1e3,
                minute * 1e3, hours / minute);
  }
  const auto& alone = g_seconds["complete/alone"];
  const auto& busy = g_seconds["complete/busy"];
  if (!alone.empty() && !busy.empty()) {
    if (busy[0] < 0 || alone[0] < 0) {
      std::printf("caches of 3 h complete: busy %s, alone %s (limit %.0f s): did not finish\n",
                  busy[0] < 0 ? "no" : "yes", alone[0] < 0 ? "no" : "yes", kCompleteLimitSeconds);
    } else {
      std::printf("caches of 3 h complete: busy %.2f s, alone %.2f s: ratio %.2f (goal: they finish)\n", busy[0],
                  alone[0], busy[0] / alone[0]);
    }
  }
  return result;
}
