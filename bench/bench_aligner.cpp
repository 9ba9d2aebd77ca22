// Forced alignment against the length of the recording: a spoken Japanese
// phrase said once and four times. Counters:
//   audio_s          seconds of audio aligned per run
//   s_per_audio_s    wall time per second of audio (below 1 is faster than real time)
// BM_AlignDecode times the engine in this process (model loading included,
// as every run of the tool loads it); BM_AlignerProgram times the whole
// "julius" program as the editor runs it.
//
// The recordings are spoken by espeak-ng into the private temporary folder
// before the runs and deleted after them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/process.h"
#include "tools/speech/alignment.h"
#include "tools/speech/decoder.h"
#include "tools/speech/tool_files.h"

namespace {

const char* kPhrase = "さくらのはながさいています";
const char* kPhonemes = "s a k u r a n o h a n a g a s a i t e i m a s u";
const int kRepeats[] = {1, 4};

struct Recording {
  std::string wave, list, dictionary;
  std::vector<std::string> units;
  double seconds = 0;
};
std::vector<Recording> g_recordings;
std::vector<std::string> g_files;

bool Run(const std::string& program, const std::vector<std::string>& args) {
  return Platform::RunProcessAndCapture(program, args).Succeeded();
}

std::string Write(const std::string& name, const std::string& text) {
  const std::string path = WideUse::GetTempFolder() + name;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  g_files.push_back(path);
  return path;
}

void MakeRecordings() {
  for (int repeats : kRepeats) {
    Recording r;
    std::string text, phonemes;
    for (int i = 0; i < repeats; ++i) {
      text += std::string(i ? "、" : "") + kPhrase;
      phonemes += std::string(i ? " " : "") + kPhonemes;
    }
    const std::string folder = WideUse::GetTempFolder();
    const std::string tag = "bench_align_" + std::to_string(repeats);
    const std::string spoken = folder + tag + "_spoken.wav";
    r.wave = folder + tag + ".wav";
    g_files.push_back(spoken);
    g_files.push_back(r.wave);
    if (!Run("/usr/bin/espeak-ng", {"-v", "ja", "-w", spoken, text}) ||
        !Run("/usr/bin/sox", {spoken, "-r", "16000", "-c", "1", "-b", "16", r.wave}))
      continue;
    r.list = Write(tag + ".txt", r.wave);
    r.dictionary = Write(tag + ".dict", "0 [w_0] silB\n1 [w_1] " + phonemes + "\n2 [w_2] silE\n");
    r.units = {"silB"};
    for (std::size_t from = 0, to; from < phonemes.size(); from = to + 1) {
      to = phonemes.find(' ', from);
      if (to == std::string::npos) to = phonemes.size();
      r.units.push_back(phonemes.substr(from, to - from));
    }
    r.units.push_back("silE");
    r.seconds = static_cast<double>(SpeechTools::ReadSpeechWave(r.wave).size()) / 16000;
    g_recordings.push_back(r);
  }
}

void SetCounters(benchmark::State& state, const Recording& r) {
  state.counters["audio_s"] = r.seconds;
  state.counters["s_per_audio_s"] =
      benchmark::Counter(r.seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AlignDecode(benchmark::State& state) {
  if (static_cast<std::size_t>(state.range(0)) >= g_recordings.size()) return state.SkipWithError("no recording");
  const Recording& r = g_recordings[static_cast<std::size_t>(state.range(0))];
  const std::vector<std::int16_t> samples = SpeechTools::ReadSpeechWave(r.wave);
  for (auto _ : state) {
    const auto decoding = SpeechTools::Decode(SpeechTools::DefaultModelFolder(), SpeechTools::AlignmentGrammar(r.units), samples);
    benchmark::DoNotOptimize(SpeechTools::CollectAlignment(r.units, decoding.segments).size());
  }
  SetCounters(state, r);
}

void BM_AlignerProgram(benchmark::State& state) {
  if (static_cast<std::size_t>(state.range(0)) >= g_recordings.size()) return state.SkipWithError("no recording");
  const Recording& r = g_recordings[static_cast<std::size_t>(state.range(0))];
  const std::string folder = WideUse::GetParentFolder("");
  const std::string tools = WideUse::GetParentFolder(folder);  // bench/ lies beside the programs
  for (auto _ : state) {
    const auto result = Platform::RunProcessAndCapture(
        tools + "julius", {"-h", tools + "hmmdefs_monof_mix16_gid.binhmm", "-dfa", tools + "segmentation.dfa", "-v",
                           r.dictionary, "-palign", "-input", "rawfile", "-filelist", r.list});
    if (!result.Succeeded()) return state.SkipWithError(result.output.c_str());
  }
  SetCounters(state, r);
}

BENCHMARK(BM_AlignDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlignerProgram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeRecordings();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& f : g_files) std::remove(f.c_str());
  return 0;
}
