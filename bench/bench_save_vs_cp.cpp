// A full save (SaveFull) of a 1 GiB recording against `cp` of the same file,
// run side by side on the same input, with the ratio printed at the end
// (the target: a save within 1.5 times the copy). Both write a new file
// next to the source without syncing it; the page cache is warm for both.
//
// The recording (size set by VAD_BENCH_SAVE_MIB, 1024 by default) is written
// into the private temporary folder first and deleted afterwards.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "bench/wave_recording.h"
#include "wavefile/riff_wave_reader.h"

extern char** environ;

namespace {

std::string g_source;
std::string g_target;

bool MakeRecording(std::uint64_t bytes) {
  return BenchWave::WriteRecording(g_source, BenchWave::MonoModel(bytes / 2, 100, false), bytes);
}

void BM_SaveFull(benchmark::State& state) {
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(g_source);
  for (auto _ : state) {
    WideUse::CFileStream out;
    if (!out.Open(g_target, "w")) {
      state.SkipWithError("cannot create the target");
      break;
    }
    model.SaveFull(out);
    if (!out.Close()) state.SkipWithError("cannot close the target");
    state.PauseTiming();
    ::unlink(g_target.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(model.GetFullSaveSize()));
}

void BM_Cp(benchmark::State& state) {
  for (auto _ : state) {
    const char* argv[] = {"cp", g_source.c_str(), g_target.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    ::unlink(g_target.c_str());
    state.ResumeTiming();
  }
}

// Keeps the mean wall time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      seconds_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) const {
    auto it = seconds_.find(name);
    if (it == seconds_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* mib = std::getenv("VAD_BENCH_SAVE_MIB");
  const std::uint64_t bytes = (mib ? std::strtoull(mib, nullptr, 10) : 1024) << 20;
  const std::string folder = WideUse::GetTempFolder();
  if (folder.empty()) return 1;
  g_source = folder + "bench_save_source.wav";
  g_target = folder + "bench_save_target.wav";
  if (!MakeRecording(bytes)) {
    std::fprintf(stderr, "cannot write %s\n", g_source.c_str());
    ::unlink(g_source.c_str());
    return 1;
  }
  // Alternating, so both meet the same state of the machine.
  for (int round = 0; round < 3; ++round) {
    benchmark::RegisterBenchmark("BM_SaveFull", BM_SaveFull)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Cp", BM_Cp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ::unlink(g_source.c_str());
  ::unlink(g_target.c_str());
  const double save = reporter.Median("BM_SaveFull");
  const double cp = reporter.Median("BM_Cp");
  if (save > 0 && cp > 0) {
    std::printf("SaveFull %.0f ms, cp %.0f ms (medians of %llu MiB): ratio %.2f (target <= 1.5)\n", save, cp,
                static_cast<unsigned long long>(bytes >> 20), save / cp);
  }
  return 0;
}
