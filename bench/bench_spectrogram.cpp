// The spectrogram: building the cache of one hour of 16 kHz mono (the FFT
// sizes of wide and narrow band at 16 kHz, 64 and 512), set against the
// column computation alone and the FFT alone on the same sizes, and a full
// redraw of a 1920 x 300 picture from the finished cache beside a full
// repaint of a waveform picture of the same size at 256 samples per pixel,
// in the same run (goal: the spectrogram no slower than the waveform, both
// under the 8 ms a smooth play cursor leaves). A summary ends the output.
//   columns/s   columns of the .svc file written per second
//   ns_column   build time per column (reading, analysis, writing)
//   fft_share   time of the FFTs alone / build time (1 = the FFT is all the cost)
#include <benchmark/benchmark.h>


#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <filesystem>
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
#include "foundation/worker_thread.h"
#include "platform/dsp/fft.h"

namespace {

constexpr std::uint64_t kFrames = 16000ull * 3600;
constexpr int kPictureWidth = 1920;
constexpr int kPictureHeight = 300;

// Wall seconds of every redraw, by picture, for the summary.
std::map<std::string, std::vector<double>> g_seconds;

double Median(const std::string& name) { return BenchSupport::Median(g_seconds, name); }

template <typename Redraw>
void TimeRedraws(benchmark::State& state, const std::string& name, Redraw redraw) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    redraw();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_seconds[name].push_back(seconds);
  }
}

// The recording, written once per run in the private temporary folder.
const std::string& Recording() {
  static const std::string path = [] {
    const std::string folder = WideUse::GetTempFolder() + "bench-spectrogram/";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "hour.wav";
    if (!BenchWave::WriteRecording(file, BenchWave::MonoModel(kFrames, 0, false), kFrames * 2)) return std::string();
    return file;
  }();
  return path;
}

std::string CacheFolder() {
  const std::string folder = WideUse::GetTempFolder() + "bench-spectrogram/svc";
  std::filesystem::create_directories(folder);
  return folder;
}

bool WaitForBuild(const Wave::CSpectrogramViewerCache& cache) {
  while (cache.IsBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !cache.HasFailed();
}

// ns per column of the analysis alone (window, FFT, levels, grey), and of the
// FFT alone, on noise.
double ColumnNs(int n, bool fftOnly) {
  const std::vector<float> frame = BenchSupport::Noise(static_cast<std::size_t>(n), 0.5f);
  std::vector<float> spectrum(n + 2);
  Wave::CSpectrogramPixels pixels(n / 2 + 1);
  Wave::CSpectrumColumn column(n);
  Platform::Dsp::RealFft fft(n);
  const int rounds = 1 << 22 >> __builtin_ctz(static_cast<unsigned>(n));
  const double seconds = BenchSupport::BestSeconds([&] {
    for (int i = 0; i < rounds; ++i) {
      if (fftOnly) {
        fft.Forward(frame.data(), spectrum.data());
      } else {
        column.ComputeGreyColumn(frame.data(), n, pixels.data());
      }
      benchmark::ClobberMemory();
    }
  });
  return seconds / rounds * 1e9;
}

void BM_BuildHour(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (Recording().empty()) {
    state.SkipWithError("cannot write the recording");
    return;
  }
  WideUse::SetThreadPrioritiesApplied(false);  // SCHED_IDLE would measure the machine's load
  Wave::CSpectrogramViewerCache cache;
  cache.SetCacheFolder(CacheFolder());
  const std::int64_t columns = Wave::GetSpectrogramColumnCount(static_cast<std::int64_t>(kFrames), n / 2);
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!cache.Open(Recording(), n) || !WaitForBuild(cache)) {
      state.SkipWithError("build failed");
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    total += seconds;
    state.PauseTiming();
    const std::string path = cache.GetPath();
    cache.Close();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  const double perColumn = total / static_cast<double>(state.iterations()) / static_cast<double>(columns);
  state.counters["columns/s"] = 1.0 / perColumn;
  state.counters["ns_column"] = perColumn * 1e9;
  state.counters["ns_analysis"] = ColumnNs(n, false);
  state.counters["ns_fft"] = ColumnNs(n, true);
  state.counters["fft_share"] = state.counters["ns_fft"] / (perColumn * 1e9);
  state.SetLabel("1 h at 16 kHz mono, " + std::to_string(columns) + " columns");
}
BENCHMARK(BM_BuildHour)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A full redraw of a 1920 x 300 picture at one stored column per 8 pixels.
void BM_RedrawPicture(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  WideUse::SetThreadPrioritiesApplied(false);
  Platform::CDeviceContext reference;
  reference.CreateMemory(1, 1);
  Wave::CSpectrogramViewer viewer;
  viewer.GetCache().SetCacheFolder(CacheFolder());
  viewer.GetPicture().Create(&reference, kPictureWidth, kPictureHeight);
  viewer.SetBand(0, n / 4);
  viewer.SetSamplesPerPixel(std::max(n / 16, 1));
  viewer.SetOrigin(16000 * 60);
  if (Recording().empty() || !viewer.Open(Recording(), n) || !WaitForBuild(viewer.GetCache()) ||
      !viewer.ReopenCache()) {
    state.SkipWithError("no cache");
    return;
  }
  TimeRedraws(state, "spectrogram/" + std::to_string(n), [&viewer] {
    viewer.RedrawAll();
    benchmark::DoNotOptimize(viewer.GetPicture().GetPixel(0, 0));
  });
  state.SetLabel("1920 x 300, band 0 to 4 kHz");
}

class CacheFolderProvider : public WideUse::IWaveCacheFolderProvider {
 public:
  std::string GetWaveCacheFolderPath() const override { return WideUse::GetTempFolder() + "bench-spectrogram/wvc/"; }
};

// The waveform picture of the same size and place, as the yardstick.
void BM_WaveformRepaint(benchmark::State& state) {
  const int spp = static_cast<int>(state.range(0));
  WideUse::SetThreadPrioritiesApplied(false);
  WideUse::SetWaveCacheFolderProvider(std::make_shared<CacheFolderProvider>());
  Platform::CDeviceContext reference;
  reference.CreateMemory(1, 1);
  Mark::CSampleWaveViewer viewer;
  viewer.ResizePicture(&reference, kPictureWidth, kPictureHeight);
  Wave::CViewState view;
  view.samplesPerPixel = spp;
  viewer.ShowView(view);
  if (Recording().empty() || !viewer.OpenFile(Recording())) {
    state.SkipWithError("cannot open the recording");
    return;
  }
  while (viewer.GetOverviewCache().IsBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  view.origin = 16000 * 60;
  viewer.ShowView(view);
  TimeRedraws(state, "waveform/" + std::to_string(spp), [&viewer] {
    viewer.RedrawAll();
    benchmark::DoNotOptimize(viewer.GetPicture().GetPixel(kPictureWidth / 2, kPictureHeight / 2));
  });
  state.SetLabel("1920 x 300");
}

}  // namespace

int main(int argc, char** argv) {
  // The redraws alternate, so that each meets the same state of the machine.
  for (int round = 0; round < 3; ++round) {
    benchmark::RegisterBenchmark("BM_RedrawPicture", BM_RedrawPicture)
        ->Arg(64)
        ->Arg(512)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_WaveformRepaint", BM_WaveformRepaint)
        ->Arg(256)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  }
  const int result = BenchSupport::RunGuiBenchmarks(argc, argv);
  std::filesystem::remove_all(WideUse::GetTempFolder() + "bench-spectrogram");
  const double waveform = Median("waveform/256");
  for (const int n : {64, 512}) {
    const double spectrogram = Median("spectrogram/" + std::to_string(n));
    if (spectrogram > 0 && waveform > 0) {
      std::printf("1920 x 300 redraw: spectrogram N = %d %.2f ms, waveform at 256 samples per pixel %.2f ms: "
                  "ratio %.2f (goal <= 1)\n",
                  n, spectrogram * 1e3, waveform * 1e3, spectrogram / waveform);
    }
  }
  return result;
}
