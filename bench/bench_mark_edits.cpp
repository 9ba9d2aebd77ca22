// One edit of a long annotated recording, through the document: Insert of
// a mark, delete of the selected mark, a move of it (the snap command),
// its label set, and undo, on a recording of 1 hour of 16 kHz mono holding
// 100,000 and 1,048,576 labelled marks. An edit should cost what it changes,
// not the number of marks.
//
// Each size opens the recording once and measures rounds of each edit (the
// median in ms); then it reports the memory: the resident size after
// opening, after 21 edits (the undo history full), and the peak of the
// edits and of the whole run with a Ctrl+S after those edits (history_MiB
// is what the 21 edits added, the undo history's cost).
//
// The recordings are written into a new folder under TMPDIR and deleted
// afterwards.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/document_bench.h"
#include "bench/wave_recording.h"
#include "document/command_ids.h"
#include "document/vuruze_doc.h"

namespace {

constexpr std::uint64_t kFrames = 16000ull * 3600;
constexpr int kRounds = 9;
std::string g_folder;

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024;
  }
  return 0;
}

// Lets VmHWM start again from the resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using BenchDocument::WaitForCaches;

double Ms(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_MarkEdits(benchmark::State& state) {
  const int marks = static_cast<int>(state.range(0));
  const std::string path = g_folder + "marks_" + std::to_string(marks) + ".wav";
  if (!BenchWave::WriteRecording(path, BenchWave::MonoModel(kFrames, marks, true), kFrames * 2)) {
    state.SkipWithError("the recording could not be written");
    return;
  }
  // What writing it took goes back to the system, so that the figures
  // below count the document alone.
  ::malloc_trim(0);
  ResetPeak();
  const double rssBefore = StatusMiB("VmRSS");
  std::unique_ptr<CVuruzeDoc> doc = BenchDocument::OpenDocument(path);
  if (!doc) {
    state.SkipWithError("the recording did not open");
    return;
  }
  const double rssOpened = StatusMiB("VmRSS");
  const std::uint64_t spacing = kFrames / static_cast<std::uint64_t>(marks);
  // A mark in the middle, its id and position.
  const auto middle = [&] { return doc->GetWorkWave().cue.GetCuePoint(doc->GetWorkWave().cue.GetCount() / 2); };
  std::vector<double> insert, remove, move, label, undo;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const std::int64_t free = static_cast<std::int64_t>(middle().dwSampleOffset + spacing / 2 + round);
      insert.push_back(Ms([&] { doc->AddMark(free); }));
      undo.push_back(Ms([&] { doc->Undo(); }));
      doc->GetPictures().SelectMark(middle().id);
      remove.push_back(Ms([&] { doc->DeleteMarks(0, 0); }));
      doc->Undo();
      doc->GetPictures().SelectMark(middle().id);
      move.push_back(Ms([&] { doc->OnCmdMsg(CommandId::ID_SNAP_FORWARD, 0, nullptr); }));
      doc->Undo();
      doc->GetPictures().SelectMark(middle().id);
      label.push_back(Ms([&] { doc->SetSelectedMarkLabel("edited " + std::to_string(round)); }));
      doc->Undo();
    }
  }
  // 21 edits fill the undo history.
  for (int round = 0; round < 21; ++round) {
    doc->GetPictures().SelectMark(middle().id);
    doc->SetSelectedMarkLabel("history " + std::to_string(round));
  }
  const double rssEdited = StatusMiB("VmRSS");
  const double editPeak = StatusMiB("VmHWM");
  // VAD_BENCH_SKIP_SAVE=1 leaves the save out (it took over 10 minutes at
  // a million marks once).
  const char* skipSave = std::getenv("VAD_BENCH_SKIP_SAVE");
  double saveMs = 0;
  if (skipSave == nullptr || std::string(skipSave) != "1") {
    saveMs = Ms([&] { doc->OnSaveDocument(path); });
    WaitForCaches(*doc);
  }
  state.counters["insert_ms"] = Median(insert);
  state.counters["delete_ms"] = Median(remove);
  state.counters["move_ms"] = Median(move);
  state.counters["label_ms"] = Median(label);
  state.counters["undo_ms"] = Median(undo);
  state.counters["save_ms"] = saveMs;
  state.counters["opened_MiB"] = rssOpened - rssBefore;
  state.counters["history_MiB"] = rssEdited - rssOpened;
  state.counters["edit_peak_MiB"] = editPeak;
  state.counters["peak_MiB"] = StatusMiB("VmHWM");
  doc.reset();
  ::unlink(path.c_str());
  ::unlink((path.substr(0, path.size() - 4) + ".lab").c_str());
}

BENCHMARK(BM_MarkEdits)->Arg(100000)->Arg(1048576)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const BenchDocument::CSetup setup(argc, argv, "bench_mark_edits_");
  if (setup.GetFolder().empty()) return 1;
  g_folder = setup.GetFolder() + "/";
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
