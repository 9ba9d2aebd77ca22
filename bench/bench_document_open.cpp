// Opening a recording through the document, as the File menu does, against
// its length: 1 minute, 1 hour and 3 hours of 16 kHz 16-bit mono noise. The
// time until the document is ready to paint and the growth of the process's
// peak memory over the open must stay flat: nothing at open may pass over the
// samples or keep memory per sample. For contrast, BM_ListAllSnapPoints lists
// every zero crossing as a whole-file scan would, and BM_SnapAroundAMark finds
// the snap points next to a mark in the middle the way snapping now does.
//
// The recordings (up to 350 MB) are written into the private temporary folder
// (set TMPDIR to put it elsewhere) before the runs and deleted after them.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audio/zero_crossings.h"
#include "bench/wave_recording.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "wavefile/riff_wave_reader.h"

namespace {

constexpr std::uint64_t kRate = 16000;
const int kMinutes[] = {1, 60, 180};

WideUse::CRemovedAtEnd g_files;

std::string PathFor(int minutes) { return WideUse::GetTempFolder() + "bench_doc_open_" + std::to_string(minutes) + "min.wav"; }

bool MakeRecording(int minutes) {
  const std::uint64_t frames = kRate * 60 * static_cast<std::uint64_t>(minutes);
  const std::string path = PathFor(minutes);
  g_files.Add(path);
  return BenchWave::WriteRecording(path, BenchWave::MonoModel(frames, 10, true), frames * 2);
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Lets the next VmHWM reading start from the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_OpenThroughTheDocument(benchmark::State& state) {
  const std::string path = PathFor(static_cast<int>(state.range(0)));
  double peakGrowthKiB = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<CVuruzeDoc>();
    const long before = StatusKiB("VmRSS");
    ResetPeak();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool opened = doc->OnOpenDocument(path);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (!opened) state.SkipWithError("the recording did not open");
    state.counters["open_minutes"] = static_cast<double>(doc->GetWorkWave().GetFrameCount()) / (kRate * 60);
    peakGrowthKiB = std::max(peakGrowthKiB, static_cast<double>(StatusKiB("VmHWM") - before));
    doc.reset();  // stops the cache builds the open started
    state.ResumeTiming();
  }
  state.counters["ready_ms"] = seconds * 1000 / static_cast<double>(state.iterations());
  state.counters["peak_growth_MiB"] = peakGrowthKiB / 1024;
}

void BM_ListAllSnapPoints(benchmark::State& state) {
  const RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(PathFor(static_cast<int>(state.range(0))));
  std::size_t points = 0;
  for (auto _ : state) points = Wave::FindAllZeroCrossings(model).size();
  state.counters["points"] = static_cast<double>(points);
  state.counters["list_MiB"] = static_cast<double>(points * sizeof(std::int64_t)) / (1 << 20);
}

void BM_SnapAroundAMark(benchmark::State& state) {
  const RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(PathFor(static_cast<int>(state.range(0))));
  const Wave::CZeroCrossingSearch search(model);
  const std::int64_t middle = model.GetFrameCount() / 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(search.Next(middle));
    benchmark::DoNotOptimize(search.Previous(middle));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  for (int minutes : kMinutes) {
    if (!MakeRecording(minutes)) return 1;
    benchmark::RegisterBenchmark("BM_OpenThroughTheDocument", BM_OpenThroughTheDocument)
        ->Arg(minutes)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  }
  for (int minutes : {1, 60})
    benchmark::RegisterBenchmark("BM_ListAllSnapPoints", BM_ListAllSnapPoints)
        ->Arg(minutes)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SnapAroundAMark", BM_SnapAroundAMark)->Arg(180)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
