// What the journals of other recordings in a recording's folder cost at the
// recording's open and at its Ctrl+S. Every open and every save looks
// through the folder for a journal the recording may take (its save may
// have been made under another name), so each journal there is opened and
// judged:
//   BM_OpenRecovery  RecoverInterruptedSave of the recording, as the open
//                    runs it
//   BM_CtrlS         an in-place save of one changed label through the
//                    background saver, as the document's Ctrl+S starts it
//                    (its own file, normal priority), until the job ends;
//                    the journal, writes and syncs included
// each beside 0 and 200 other recordings (the argument), every one with
// the journal of an in-place save cut short right after its journal was
// committed. The others hold samples of their own in the same layout as
// the recording's (10 s, 100 labelled marks): only the samples tell them
// apart, which is the most a journal of another file costs to pass by.
// Neither benchmark may take or move those journals; each checks that all
// are still there afterwards.
//   BM_OpenRecoveryManyOwners, BM_CtrlSManyOwners  the same beside 200
//                    journals of 50 owners (run as root, which gives them
//                    away), beside a recording anyone may write: whether
//                    each owner may write the recording asks the user
//                    database, once a while for each owner.
//
// The recordings lie in a new folder (0700) under TMPDIR, else /tmp,
// removed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/wave_recording.h"
#include "foundation/worker_thread.h"
#include "wavefile/background_saver.h"
#include "wavefile/file_stream.h"
#include "wavefile/journal/save_journal.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/riff_wave_writer.h"

namespace {

constexpr std::uint64_t kFrames = 16000 * 10;
constexpr int kMarks = 100;
const int kOthers[] = {0, 200};
// The owners of the journals of the ...ManyOwners benchmarks, beside
// kManyOwnersOthers other recordings.
constexpr int kOwners = 50;
constexpr int kManyOwnersOthers = 200;
// The folder of the ...ManyOwners benchmarks takes this count of others.
constexpr int kManyOwnersFolder = 100000 + kManyOwnersOthers;

// One folder per count of other recordings, each with its own take.wav.
std::string g_root;

std::string FolderFor(int others) { return g_root + "/others-" + std::to_string(others); }
// The count of other recordings in the folder `folder` of FolderFor.
int OthersIn(int folder) { return folder == kManyOwnersFolder ? kManyOwnersOthers : folder; }
std::string TakeIn(int others) { return FolderFor(others) + "/take.wav"; }
std::string OtherIn(int others, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/other-%03d.wav", i);
  return FolderFor(others) + name;
}

// Writes the recording with samples drawn from `seed`: BenchWave's writer
// gives every recording the same samples, and a journal of a file with the
// take's samples would be the take's to roll back.
bool WriteRecording(const std::string& path, std::uint32_t seed) {
  RiffWave::CRiffWaveWriter writer;
  if (!writer.Open(path, BenchWave::MonoModel(kFrames, kMarks, true))) return false;
  std::vector<char> samples(kFrames * 2);
  std::uint32_t x = seed;
  for (char& c : samples) {
    x = x * 1664525 + 1013904223;
    c = static_cast<char>(x >> 24);
  }
  return writer.Write(samples.data(), samples.size()) == samples.size() && writer.Close();
}

// Leaves the journal of an in-place save of one changed label beside
// `path`, as a crash right after the journal was committed leaves it: the
// journal is made by our own writer, which keeps it on disk when it goes
// unfinished.
bool LeaveJournal(const std::string& path) {
  try {
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    if (model.adtl.labels.empty()) return false;
    model.adtl.labels.front().text = "edited";
    WideUse::CFileStream stream;
    if (!stream.Open(path, "r+")) return false;
    RiffWave::CSaveJournal journal(path, stream, model.PlanOverwrite(stream, RiffWave::EntryPositions::kSkip));
  } catch (...) {
    return false;
  }
  return ::access(RiffWave::GetSaveJournalPath(path).c_str(), F_OK) == 0;
}

// `owners`: the journals are given to that many users in turn, and the
// take made writable by anyone, so that they count as its writers'.
bool MakeFolder(int folder, int owners = 0) {
  if (!std::filesystem::create_directory(FolderFor(folder))) return false;
  if (!WriteRecording(TakeIn(folder), 1)) return false;
  if (owners > 0 && ::chmod(TakeIn(folder).c_str(), 0666) != 0) return false;
  for (int i = 0; i < OthersIn(folder); ++i) {
    const std::string path = OtherIn(folder, i);
    if (!WriteRecording(path, static_cast<std::uint32_t>(i + 2)) || !LeaveJournal(path)) return false;
    if (owners > 0 && ::chown(RiffWave::GetSaveJournalPath(path).c_str(), 20000 + i % owners, 20000) != 0)
      return false;
  }
  return true;
}

// The other recordings' journals must outlive the runs: one taken or set
// aside would leave fewer for the next iteration to pass.
void CheckJournalsStay(benchmark::State& state, int folder) {
  for (int i = 0; i < OthersIn(folder); ++i) {
    if (::access(RiffWave::GetSaveJournalPath(OtherIn(folder, i)).c_str(), F_OK) != 0) {
      state.SkipWithError("a journal of another recording went");
      return;
    }
  }
}

void BM_OpenRecovery(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  const std::string take = TakeIn(others);
  for (auto _ : state) {
    if (RiffWave::RecoverInterruptedSave(take) != RiffWave::JournalRecovery::kNone) {
      state.SkipWithError("the recovery acted on a journal");
      break;
    }
  }
  CheckJournalsStay(state, others);
}

void BM_CtrlS(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  const std::string take = TakeIn(others);
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(take);
  if (model.adtl.labels.empty()) {
    state.SkipWithError("no label to change");
    return;
  }
  // One saver for every save, as the document keeps one.
  CBackgroundSaver saver;
  int round = 0;
  for (auto _ : state) {
    // The same length every round after the first, so each save writes
    // the same bytes.
    model.adtl.labels.front().text = "changed " + std::to_string(++round % 10);
    const auto start = std::chrono::steady_clock::now();
    if (!saver.Start(take, model, true, WideUse::ThreadPriority::Normal, false, true)) {
      state.SkipWithError("the save did not start");
      break;
    }
    while (saver.IsRunning()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (saver.HasFailed()) {
      state.SkipWithError(saver.GetFailure().what.c_str());
      break;
    }
    // The document follows the file as the saver read it back; there is
    // none when the save wrote the whole file instead of in place.
    std::optional<RiffWave::CRiffWaveModel> written = saver.TakeReadBack();
    if (!written) {
      state.SkipWithError("the save was not made in place");
      break;
    }
    model = std::move(*written);
    saver.Reset();
  }
  CheckJournalsStay(state, others);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* tmpdir = std::getenv("TMPDIR");
  std::string root =
      std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") + "/vad-folder-journals-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) {
    std::perror(root.c_str());
    return 1;
  }
  g_root = root;
  struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(g_root, ignored);
    }
  } cleanup;
  for (int others : kOthers) {
    if (!MakeFolder(others)) {
      std::fprintf(stderr, "cannot make the recordings in %s\n", FolderFor(others).c_str());
      return 1;
    }
  }
  for (int others : kOthers) {
    benchmark::RegisterBenchmark("BM_OpenRecovery", BM_OpenRecovery)
        ->Arg(others)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (int others : kOthers) {
    benchmark::RegisterBenchmark("BM_CtrlS", BM_CtrlS)->Arg(others)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  // Only root may give journals to other users.
  if (::geteuid() == 0) {
    if (!MakeFolder(kManyOwnersFolder, kOwners)) {
      std::fprintf(stderr, "cannot make the recordings in %s\n", FolderFor(kManyOwnersFolder).c_str());
      return 1;
    }
    benchmark::RegisterBenchmark("BM_OpenRecoveryManyOwners", BM_OpenRecovery)
        ->Arg(kManyOwnersFolder)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_CtrlSManyOwners", BM_CtrlS)
        ->Arg(kManyOwnersFolder)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
