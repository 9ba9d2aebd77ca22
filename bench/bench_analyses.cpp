// Run time of the two analyses on the longest recording they take: 524 s at
// 16 kHz, 16-bit mono (just under 16 MiB of samples). The input is a voiced
// signal whose pitch glides between 90 and 250 Hz, cut by pauses, so both
// passes, the mark picking and the speech flags all do their full work. Each
// iteration copies the samples in, starts the job on its worker thread (at
// normal priority) and waits for its end. A third benchmark times the read of
// the same recording from a 16-bit file, which precedes either job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

#include "audio/analysis_support.h"
#include "audio/pitch_mark.h"
#include "audio/segment_detector.h"
#include "foundation/worker_thread.h"
#include "tests/support/wave_builder.h"
#include "wavefile/riff_wave_reader.h"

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

// The read that precedes both jobs: the whole file as one channel of floats.
void BM_ReadSamples524s(benchmark::State& state) {
  const std::vector<float>& x = Recording();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bench_analyses_" + std::to_string(::getpid()) + ".wav");
  {
    std::string data;
    data.reserve(x.size() * 2);
    for (float v : x) data += VadTest::Le16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(v * 32767.0f))));
    const std::string bytes = VadTest::PcmWave(1, kRate, data);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  {
    const RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path.string());
    std::vector<float> samples;
    for (auto _ : state) {
      if (Mark::ReadAnalysisSamples(model, samples) != Mark::AnalysisSamplesResult::Read) {
        state.SkipWithError("not read");
      }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(x.size() * 2));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadSamples524s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
