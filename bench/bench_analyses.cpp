// Run time of the two analyses on the longest recording they take: 524 s at
// 16 kHz, 16-bit mono (just under 16 MiB of samples). The input is a voiced
// signal whose pitch glides between 90 and 250 Hz, cut by pauses, so both
// passes, the mark picking and the speech flags all do their full work. Each
// iteration copies the samples in, starts the job on its worker thread (at
// normal priority) and waits for its end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "audio/pitch_mark.h"
#include "audio/segment_detector.h"
#include "foundation/worker_thread.h"

namespace {

constexpr int kRate = 16000;
constexpr double kSeconds = 524.0;

const std::vector<float>& Recording() {
  static const std::vector<float> samples = [] {
    std::vector<float> x(static_cast<std::size_t>(kSeconds * kRate));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double f0 = 170.0 + 80.0 * std::sin(2.0 * std::numbers::pi * 0.3 * t);
      phase += 2.0 * std::numbers::pi * f0 / kRate;
      // 0.8 s of voice, then 0.2 s of pause.
      const bool voiced = std::fmod(t, 1.0) < 0.8;
      const double voice = 0.4 * std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
      x[i] = (voiced ? static_cast<float>(voice) : 0.0f) + noise(rng);
    }
    return x;
  }();
  return samples;
}

template <class Done>
void WaitFor(Done done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_PitchMarks524s(benchmark::State& state) {
  WideUse::SetThreadPrioritiesApplied(false);
  Recording();  // made once, outside the timing
  std::size_t marks = 0;
  for (auto _ : state) {
    Mark::CPitchMark extraction;
    if (!extraction.Start(Recording(), kRate)) state.SkipWithError("not started");
    WaitFor([&] { return !extraction.IsRunning(); });
    if (extraction.HasError()) state.SkipWithError("failed");
    marks = extraction.GetPitchMarks().size();
  }
  state.counters["marks"] = static_cast<double>(marks);
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PitchMarks524s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Segments524s(benchmark::State& state) {
  WideUse::SetThreadPrioritiesApplied(false);
  Recording();
  for (auto _ : state) {
    Mark::CSegmentDetector detector(Recording(), kRate);
    WaitFor([&] { return !detector.IsRunning(); });
    if (detector.GetErrorCode() != 0) state.SkipWithError("failed");
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Segments524s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
