// A full save (SaveFull) of a 1 GiB recording against `cp` of the same file,
// run side by side on the same input, with the ratio printed at the end
// (the target: a save within 1.5 times the copy). Both write a new file
// next to the source without syncing it; the page cache is warm for both.
//
// Beside them, the in-place save of one changed label through the
// background saver (journal, in-place writes and syncs included) on a
// 64 MiB recording and on the large one: its time depends on what changed,
// not on the length, so the two figures should be about the same, far below
// the copy's.
//
// The recordings (the large one's size set by VAD_BENCH_SAVE_MIB, 1024 by
// default) are written into the private temporary folder first (under
// TMPDIR) and deleted afterwards.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/wave_recording.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "foundation/worker_thread.h"
#include "wavefile/background_saver.h"
#include "wavefile/riff_wave_reader.h"

extern char** environ;

namespace {

std::string g_source;
std::string g_small;  // the 64 MiB recording of the in-place save
std::string g_target;
constexpr std::uint64_t kSmallBytes = 64ull << 20;

bool MakeRecording(const std::string& path, std::uint64_t bytes) {
  return BenchWave::WriteRecording(path, BenchWave::MonoModel(bytes / 2, 100, true), bytes);
}

// Each round changes the text of the first label and saves it in place, at
// the priority of a save the user waits for.
void BM_SaveInPlace(benchmark::State& state, const std::string* path) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(*path);
    if (model.adtl.labels.empty()) {
      state.SkipWithError("no label to change");
      break;
    }
    model.adtl.labels.front().text = "changed " + std::to_string(++round % 10);
    state.ResumeTiming();
    CBackgroundSaver saver;
    if (!saver.Start(*path, model, true, WideUse::ThreadPriority::Normal)) {
      state.SkipWithError("the save did not start");
      break;
    }
    while (saver.IsRunning()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (saver.HasFailed()) {
      state.SkipWithError(saver.GetFailure().what.c_str());
      break;
    }
  }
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

void BM_Cp(benchmark::State& state, const std::string* source) {
  for (auto _ : state) {
    const char* argv[] = {"cp", source->c_str(), g_target.c_str(), nullptr};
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
  g_small = folder + "bench_save_small.wav";
  g_target = folder + "bench_save_target.wav";
  struct Cleanup {
    ~Cleanup() {
      for (const std::string* path : {&g_source, &g_small, &g_target}) ::unlink(path->c_str());
    }
  } cleanup;
  if (!MakeRecording(g_source, bytes) || !MakeRecording(g_small, kSmallBytes)) {
    std::fprintf(stderr, "cannot write the recordings in %s\n", folder.c_str());
    return 1;
  }
  // Alternating, so all meet the same state of the machine.
  for (int round = 0; round < 3; ++round) {
    benchmark::RegisterBenchmark("BM_SaveFull", BM_SaveFull)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Cp", BM_Cp, &g_source)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CpSmall", BM_Cp, &g_small)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SaveInPlace", BM_SaveInPlace, &g_source)
        ->Iterations(5)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SaveInPlaceSmall", BM_SaveInPlace, &g_small)
        ->Iterations(5)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double save = reporter.Median("BM_SaveFull");
  const double cp = reporter.Median("BM_Cp");
  const unsigned long long large = bytes >> 20;
  if (save > 0 && cp > 0) {
    std::printf("SaveFull %.0f ms, cp %.0f ms (medians of %llu MiB): ratio %.2f (target <= 1.5)\n", save, cp, large,
                save / cp);
  }
  const double inPlace = reporter.Median("BM_SaveInPlace");
  const double inPlaceSmall = reporter.Median("BM_SaveInPlaceSmall");
  const double cpSmall = reporter.Median("BM_CpSmall");
  if (inPlace > 0 && inPlaceSmall > 0 && cp > 0 && cpSmall > 0) {
    std::printf("in-place save of one changed label: %.2f ms on 64 MiB, %.2f ms on %llu MiB (ratio %.2f, goal: flat)\n",
                inPlaceSmall, inPlace, large, inPlace / inPlaceSmall);
    std::printf("cp of the same files:              %.1f ms on 64 MiB, %.1f ms on %llu MiB\n", cpSmall, cp, large);
  }
  return 0;
}
