// Conversion to the working format (16 kHz 16-bit mono) of 10 minutes of
// 44.1 kHz stereo and of 48 kHz mono, 16-bit, against
// `sox in.wav -r 16000 -c 1 -b 16 out.wav` on the same input in the same run.
// sox's default is its high-quality resampler with dither, more than our
// converter's filter does, so `sox ... rate -q` (its quick one) is a second
// anchor. Each conversion runs in a child process of its own (this program
// started again with --convert), so wall time, CPU time (all threads) and
// peak resident memory are those of the conversion alone, measured alike.
//
// The peak is the one /usr/bin/time reads by wait4 on the conversion it
// started itself: a process spawned from this one starts its high-water mark
// from this program's (the recordings it wrote), so the rusage of our own
// child would report our peak, not the conversion's.
// A 1-minute input shows that the converter's memory does not grow with the
// recording's length.
//
// The converter's threads run at normal priority here, like sox, so that a
// busy machine does not starve them. The recordings (length set by
// VAD_BENCH_CONVERT_MINUTES, 10 by default) are written into the private
// temporary folder first and deleted afterwards.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_format_converter.h"
#include "bench/wave_recording.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "foundation/worker_thread.h"
#include "platform/file_io.h"

extern char** environ;

namespace {

struct Input {
  std::string name;
  std::uint32_t rate;
  std::uint16_t channels;
  int minutes;
  std::string path;
};

// The benchmarks' names: ours, sox's default, sox's quick resampler.
constexpr const char* kOurs = "BM_Converter";
constexpr const char* kSox = "BM_Sox";
constexpr const char* kSoxQuick = "BM_SoxRateQ";

std::vector<Input> g_inputs;
std::string g_self;
std::string g_target;

// What one child process used.
struct Usage {
  double wall = 0;    // seconds
  double cpu = 0;     // seconds, user and system, all threads
  double peakMiB = 0;
  bool ok = false;
};

// Where /usr/bin/time writes the conversion's peak, in KiB.
std::string g_peakFile;

// The peak /usr/bin/time wrote: its last line, after any line about the exit status.
double ReadPeakMiB() {
  std::string text;
  if (Platform::ReadWholeFile(g_peakFile, text) != 0) return 0;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t lineStart = text.rfind('\n');
  return std::atof(text.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1)) / 1024.0;
}

Usage RunChild(const std::vector<std::string>& command) {
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", g_peakFile};
  argv.insert(argv.end(), command.begin(), command.end());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Usage usage;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return usage;
  int status = 0;
  rusage r{};
  if (Platform::RetryOnInterrupt([&] { return ::wait4(pid, &status, 0, &r); }) < 0) return usage;
  usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  usage.cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
              static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
  usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  usage.peakMiB = ReadPeakMiB();
  ::unlink(g_peakFile.c_str());
  return usage;
}

// Every run's usage by benchmark name, for the summary.
std::map<std::string, std::vector<Usage>> g_usage;

void RunConversion(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv) {
  for (auto _ : state) {
    const Usage usage = RunChild(argv);
    if (!usage.ok) {
      state.SkipWithError("the conversion failed");
      break;
    }
    state.SetIterationTime(usage.wall);
    state.counters["cpu_s"] = usage.cpu;
    state.counters["peak_MiB"] = usage.peakMiB;
    g_usage[name].push_back(usage);
    state.PauseTiming();
    ::unlink(g_target.c_str());
    state.ResumeTiming();
  }
}

Usage Median(const std::vector<Usage>& runs) {
  auto pick = [&](double Usage::*field) {
    std::vector<double> v;
    for (const Usage& u : runs) v.push_back(u.*field);
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  return {pick(&Usage::wall), pick(&Usage::cpu), pick(&Usage::peakMiB), !runs.empty()};
}

// The child's side: one job, polled like the progress dialog polls it.
int ConvertInChild(const char* source, const char* target) {
  WideUse::SetThreadPrioritiesApplied(false);
  Wave::CWaveFormatConverter converter;
  if (!converter.AddJob(source, target) || !converter.Start()) return 1;
  while (converter.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return converter.HasFailed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--convert") == 0) return ConvertInChild(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  const char* minutesText = std::getenv("VAD_BENCH_CONVERT_MINUTES");
  const int minutes = minutesText ? std::max(1, std::atoi(minutesText)) : 10;
  const std::string folder = WideUse::GetTempFolder();
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (folder.empty() || length <= 0) return 1;
  g_self.assign(self, static_cast<std::size_t>(length));
  g_target = folder + "bench_convert_target.wav";
  g_peakFile = folder + "bench_convert_peak.txt";
  g_inputs = {
      {"44k1_stereo_" + std::to_string(minutes) + "min", 44100, 2, minutes, ""},
      {"48k_mono_" + std::to_string(minutes) + "min", 48000, 1, minutes, ""},
      {"44k1_stereo_1min", 44100, 2, 1, ""},
  };
  struct Cleanup {
    ~Cleanup() {
      for (const Input& input : g_inputs) ::unlink(input.path.c_str());
      ::unlink(g_target.c_str());
      ::unlink(g_peakFile.c_str());
    }
  } cleanup;
  for (Input& input : g_inputs) {
    input.path = folder + "bench_convert_" + input.name + ".wav";
    const std::uint64_t frames = std::uint64_t{input.rate} * 60 * static_cast<std::uint64_t>(input.minutes);
    if (!BenchWave::WriteRecording(input.path, BenchWave::PcmModel(input.rate, input.channels, frames, 100, true),
                                   frames * 2 * input.channels)) {
      std::fprintf(stderr, "cannot write %s\n", input.path.c_str());
      return 1;
    }
  }
  // Alternating, so both meet the same state of the machine.
  for (int round = 0; round < 3; ++round) {
    for (const Input& input : g_inputs) {
      const std::vector<std::string> ours = {g_self, "--convert", input.path, g_target};
      std::vector<std::string> sox = {"sox", input.path, "-r", "16000", "-c", "1", "-b", "16", g_target};
      std::vector<std::string> soxQuick = sox;
      soxQuick.insert(soxQuick.end(), {"rate", "-q"});
      for (const auto& [kind, argv] : {std::pair{kOurs, ours}, std::pair{kSox, sox}, std::pair{kSoxQuick, soxQuick}}) {
        const std::string name = std::string(kind) + "/" + input.name;
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { RunConversion(s, name, argv); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nmedians of 3 runs                wall s   cpu s  peak MiB\n");
  for (const Input& input : g_inputs) {
    const Usage ours = Median(g_usage[std::string(kOurs) + "/" + input.name]);
    const Usage sox = Median(g_usage[std::string(kSox) + "/" + input.name]);
    const Usage soxQuick = Median(g_usage[std::string(kSoxQuick) + "/" + input.name]);
    if (!ours.ok || !sox.ok || !soxQuick.ok) continue;
    std::printf("%-20s converter    %7.2f %7.2f %9.1f\n", input.name.c_str(), ours.wall, ours.cpu, ours.peakMiB);
    std::printf("%-20s sox          %7.2f %7.2f %9.1f\n", "", sox.wall, sox.cpu, sox.peakMiB);
    std::printf("%-20s sox_rate_q   %7.2f %7.2f %9.1f\n", "", soxQuick.wall, soxQuick.cpu, soxQuick.peakMiB);
    std::printf("%-20s ratio        %7.2f %7.2f %9.2f  (converter / sox; < 1 is better)\n", "",
                ours.wall / sox.wall, ours.cpu / sox.cpu, ours.peakMiB / sox.peakMiB);
    std::printf("%-20s ratio_rate_q %7.2f %7.2f %9.2f  (converter / sox rate -q)\n", "", ours.wall / soxQuick.wall,
                ours.cpu / soxQuick.cpu, ours.peakMiB / soxQuick.peakMiB);
  }
  return 0;
}
