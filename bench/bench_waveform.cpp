// The waveform overview of a one-hour recording (16 kHz mono and 44.1 kHz
// stereo, 16-bit) built against `cat file > /dev/null` of the same file in
// the same run (goal: within 2 times the read), and a full repaint of a
// 1920 x 400 waveform picture at 1, 16, 256, 512 and 65536 samples per pixel
// (goal: under 8 ms each). A summary with the ratios ends the output.
//
// The recordings (about 750 MB) are written into the private temporary
// folder first and deleted afterwards; the page cache is warm for both sides.
// VAD_BENCH_WAVEFORM_SECONDS sets their length (3600 by default).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/pitch_mark_wave_viewer.h"
#include "bench/bench_support.h"
#include "audio/sample_reader.h"
#include "audio/wave_viewer_cache.h"
#include "foundation/paths.h"
#include "foundation/shell_services.h"
#include "foundation/temp_folder.h"
#include "foundation/worker_thread.h"

// Handed to posix_spawnp so that cat runs with this program's environment.
extern char** environ;

namespace {

using Reader = RiffWave::CSampleReader;
using Cache = Wave::CWaveViewerCache<Reader>;
using Viewer = Mark::CSampleWaveViewer;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 400;

// The name is both part of the benchmark names and the key in g_seconds; main fills the path
// before any run.
struct Recording {
  const char* name;
  int channels;
  int rate;
  std::string path;
};
// The benchmarks keep pointers into this array, which lives for the whole program.
Recording g_recordings[] = {{"16k_mono", 1, 16000, {}}, {"44k1_stereo", 2, 44100, {}}};
// Set once in main. The cache lambda and FolderProvider both return it, and EmptyCacheFolder
// deletes it.
std::string g_cacheFolder;
// Wall seconds of every timed run, by benchmark name.
std::map<std::string, std::vector<double>> g_seconds;

// Gives the low `bytes` bytes of value, lowest byte first. For example, Le(16000, 4) gives 0x80,
// 0x3E, 0x00, 0x00.
std::string Le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// A 16-bit PCM file holding a tone whose level rises and falls once a second.
bool WriteRecording(const Recording& r, std::int64_t seconds) {
  const std::int64_t frames = seconds * r.rate;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * r.channels * 2);
  const int blockAlign = r.channels * 2;
  // A 44-byte header. The RIFF size 36 + dataBytes counts "WAVE" (4), the fmt chunk (8 + 16) and
  // the data chunk's header (8). For one hour of 16 kHz mono, dataBytes is 57,600,000 frames × 2 =
  // 115,200,000.
  std::string head = "RIFF" + Le(36 + dataBytes, 4) + "WAVE" + "fmt " + Le(16, 4) + Le(1, 2) + Le(r.channels, 2) +
                     Le(r.rate, 4) + Le(r.rate * blockAlign, 4) + Le(blockAlign, 2) + Le(16, 2) + "data" +
                     Le(dataBytes, 4);
  std::FILE* file = std::fopen(r.path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
  std::vector<std::int16_t> block;
  const double pi = std::acos(-1.0);
  // Written in blocks of 65536 frames, with a shorter last block. The loop stops at the first
  // short write.
  for (std::int64_t start = 0; ok && start < frames; start += 65536) {
    const std::int64_t n = std::min<std::int64_t>(65536, frames - start);
    block.resize(static_cast<std::size_t>(n * r.channels));
    for (std::int64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(start + i) / r.rate;
      // The level 30000 × sin(πt) goes from 0 to its peak and back to 0 each second and stays
      // inside the int16 range. Every channel gets the same value.
      const auto v = static_cast<std::int16_t>(30000.0 * std::sin(pi * t) * std::sin(2 * pi * 440.0 * t));
      for (int c = 0; c < r.channels; ++c) block[static_cast<std::size_t>(i * r.channels + c)] = v;
    }
    ok = std::fwrite(block.data(), 2, block.size(), file) == block.size();
  }
  // fclose is checked as well, because buffered bytes are only written at close.
  return std::fclose(file) == 0 && ok;
}

void EmptyCacheFolder() {
  std::error_code error;
  // The error_code overload keeps a missing folder from throwing. Removing the whole folder makes
  // each build start with no cache.
  std::filesystem::remove_all(g_cacheFolder, error);
}

// The recording is opened once, outside the loop. Each iteration times one complete build from an
// empty cache folder.
void BM_OverviewBuild(benchmark::State& state, const Recording* recording) {
  Reader source(&Wave::CDefaultWavePacketInterrupter::GetDefault());
  if (!source.Open(recording->path)) {
    state.SkipWithError("cannot open the recording");
    return;
  }
  for (auto _ : state) {
    EmptyCacheFolder();
    const auto start = Clock::now();
    Wave::CWaveOverviewWriter writer;
    Cache cache(&writer, Cache::kDefaultMaximumFileCount, [] { return g_cacheFolder; });
    cache.Open(source.GetModel());
    while (cache.IsBuilding()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_seconds[std::string("build/") + recording->name].push_back(seconds);
    if (!cache.IsReady()) state.SkipWithError("the build failed");
  }
  // The file size per iteration gives a bytes/s figure that can be compared with BM_Cat.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(recording->path)));
}

void BM_Cat(benchmark::State& state, const Recording* recording) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // cat's output goes to /dev/null, so the time is spawning cat, reading the file and waiting for
  // cat to exit.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    const char* argv[] = {"cat", recording->path.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = 0;
    // A spawn error, a wait that returns another pid, an abnormal exit or a nonzero status all
    // skip the benchmark and leave the loop.
    if (::posix_spawnp(&pid, "cat", &actions, nullptr, const_cast<char**>(argv), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cat failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_seconds[std::string("cat/") + recording->name].push_back(seconds);
  }
  // Reached after a break as well, so the file actions are always destroyed.
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(recording->path)));
}

// Redraws every column of a 1920 x 400 picture of the mono recording, from
// the middle of it, after its overview is built.
void BM_FullRepaint(benchmark::State& state) {
  const int spp = static_cast<int>(state.range(0));
  Platform::CDeviceContext reference;
  reference.CreateMemory(1, 1);
  Viewer viewer;
  viewer.ResizePicture(&reference, kWidth, kHeight);
  Wave::CViewState view;
  view.samplesPerPixel = spp;
  viewer.ShowView(view);
  if (!viewer.OpenFile(g_recordings[0].path)) {
    state.SkipWithError("cannot open the recording");
    return;
  }
  while (viewer.GetOverviewCache().IsBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::int64_t page = static_cast<std::int64_t>(spp) * kWidth;
  // page is the number of frames the picture spans. The origin is the middle frame, moved back so
  // that a full page fits, and never below 0. For 57,600,000 frames at 256 spp, page is 491,520
  // and the origin is 28,800,000. At 65536 spp, page is 125,829,120, which is more than the
  // recording, so the origin is 0.
  view.origin = std::max<std::int64_t>(0, std::min(viewer.GetFrameCount() / 2, viewer.GetFrameCount() - page));
  viewer.ShowView(view);
  for (auto _ : state) {
    const auto start = Clock::now();
    viewer.RedrawAll();
    // Reading one pixel makes the drawn picture observable to the compiler.
    benchmark::DoNotOptimize(viewer.GetPicture().GetPixel(kWidth / 2, kHeight / 2));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    // The key must match the one the summary looks up.
    g_seconds["repaint/" + std::to_string(spp)].push_back(seconds);
  }
}

// Returns 0 when nothing was recorded, which the summary uses to skip that line.
double Median(const std::string& name) { return BenchSupport::Median(g_seconds, name); }

// Installed in main, so anything asking the provider for the wave cache folder gets g_cacheFolder.
class FolderProvider : public WideUse::IWaveCacheFolderProvider {
 public:
  std::string GetWaveCacheFolderPath() const override { return g_cacheFolder; }
};

}  // namespace

int main(int argc, char** argv) {
  // Qt needs a platform even though nothing is shown. offscreen is chosen only when the caller has
  // not picked one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Measured at normal priority: an idle build would only measure the load.
  WideUse::SetThreadPrioritiesApplied(false);
  const char* length = std::getenv("VAD_BENCH_WAVEFORM_SECONDS");
  // If unset, 3600 is used. Text that does not parse gives 0, and negative values are raised to 1,
  // so "abc" gives 1-second recordings.
  const std::int64_t seconds = length ? std::max<std::int64_t>(1, std::strtoll(length, nullptr, 10)) : 3600;
  const std::string folder = WideUse::GetTempFolder();
  if (folder.empty()) return 1;
  // Has a trailing slash, like the temporary folder it is built on.
  g_cacheFolder = folder + "bench_waveform_cache/";
  WideUse::SetWaveCacheFolderProvider(std::make_shared<FolderProvider>());
  for (Recording& r : g_recordings) {
    r.path = folder + "bench_waveform_" + r.name + ".wav";
    if (!WriteRecording(r, seconds)) {
      std::fprintf(stderr, "cannot write %s\n", r.path.c_str());
      return 1;
    }
  }
  // Alternating, so both sides meet the same state of the machine.
  for (const Recording& r : g_recordings) {
    // Each recording gets three one-iteration builds alternating with three cats. The summary
    // takes the middle of the three times.
    for (int round = 0; round < 3; ++round) {
      benchmark::RegisterBenchmark((std::string("BM_OverviewBuild/") + r.name).c_str(), BM_OverviewBuild, &r)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("BM_Cat/") + r.name).c_str(), BM_Cat, &r)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  // The library picks the iteration count for each of the five spp values. Each one is timed by
  // hand.
  benchmark::RegisterBenchmark("BM_FullRepaint", BM_FullRepaint)
      ->Arg(1)->Arg(16)->Arg(256)->Arg(512)->Arg(65536)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%lld s recordings\n", static_cast<long long>(seconds));
  for (const Recording& r : g_recordings) {
    const double build = Median(std::string("build/") + r.name);
    const double cat = Median(std::string("cat/") + r.name);
    // A ratio of 2.00 meets the goal, for example a 1200 ms build against a 600 ms cat.
    if (build > 0 && cat > 0) {
      std::printf("overview build %-12s %8.1f ms, cat %8.1f ms: ratio %.2f (goal <= 2)\n", r.name, build * 1e3,
                  cat * 1e3, build / cat);
    }
  }
  // This list must match the Args registered above. A value with no runs has a median of 0 and is
  // left out.
  for (int spp : {1, 16, 256, 512, 65536}) {
    const double repaint = Median("repaint/" + std::to_string(spp));
    if (repaint > 0) std::printf("full repaint %dx%d at %6d spp: %6.2f ms (goal < 8)\n", kWidth, kHeight, spp, repaint * 1e3);
  }
  // Removes the recordings (about 750 MB at the default length) and the cache folder.
  for (const Recording& r : g_recordings) ::unlink(r.path.c_str());
  EmptyCacheFolder();
  return 0;
}
