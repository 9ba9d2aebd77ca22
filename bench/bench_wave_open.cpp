// Opening a recording (ReadRiffWave) against its length: 1 minute to 2 hours
// of 16 kHz 16-bit mono with ten marks, and 2 hours with 50,000 marks and
// labels. Opening reads the chunk headers and the small records only, so its
// time must not grow with the length of the samples.
//
// The recordings are written into the private temporary folder before the
// runs and deleted after them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "bench/wave_recording.h"
#include "foundation/temp_folder.h"
#include "wavefile/riff_wave_reader.h"

namespace {

constexpr std::uint32_t kRate = 16000;
const int kMinutes[] = {1, 10, 30, 60, 120};
constexpr int kManyMarks = 50000;

WideUse::CRemovedAtEnd g_files;

std::string PathFor(int minutes, int marks) {
  return WideUse::GetTempFolder() + "bench_open_" + std::to_string(minutes) + "min_" + std::to_string(marks) + ".wav";
}

// A recording of `minutes` with `marks` marks, each with a label.
std::string MakeRecording(int minutes, int marks) {
  const std::uint64_t frames = std::uint64_t{kRate} * 60 * minutes;
  const std::string path = PathFor(minutes, marks);
  g_files.Add(path);
  return BenchWave::WriteRecording(path, BenchWave::MonoModel(frames, marks, true), frames * 2) ? path : "";
}

void BM_OpenRecording(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const int marks = static_cast<int>(state.range(1));
  const std::string path = PathFor(minutes, marks);
  for (auto _ : state) {
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    benchmark::DoNotOptimize(model.GetFrameCount());
  }
  state.counters["data_MiB"] = static_cast<double>(kRate) * 2 * 60 * minutes / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int minutes : kMinutes) {
    if (MakeRecording(minutes, 10).empty()) return 1;
    benchmark::RegisterBenchmark("BM_OpenRecording", BM_OpenRecording)->Args({minutes, 10})->Unit(benchmark::kMicrosecond);
  }
  if (MakeRecording(120, kManyMarks).empty()) return 1;
  benchmark::RegisterBenchmark("BM_OpenRecording", BM_OpenRecording)
      ->Args({120, kManyMarks})
      ->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
