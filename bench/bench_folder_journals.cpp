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
// each beside 0 and 200 other recordings (the first argument), every one
// with the journal of an in-place save cut short right after its journal
// was committed. With a second argument N (run as root), those journals
// belong to N other users and the recording is its group's to write, as in
// a team folder: whose each journal is, is asked of the user database. The others hold samples of their own in the same layout as
// the recording's (10 s, 100 labelled marks): only the samples tell them
// apart, which is the most a journal of another file costs to pass by.
// Neither benchmark may take or move those journals; each checks that all
// are still there afterwards.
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
#include <utility>
#include <vector>

#include "bench/wave_recording.h"
#include "foundation/worker_thread.h"
#include "wavefile/background_saver.h"
#include "wavefile/file_stream.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/riff_wave_writer.h"
#include "wavefile/save_journal.h"

namespace {

constexpr std::uint64_t kFrames = 16000 * 10;
constexpr int kMarks = 100;
// Other recordings, and the users their journals belong to (0: the user's own).
const std::pair<int, int> kFolders[] = {{0, 0}, {200, 0}, {200, 50}};
constexpr unsigned kFirstOwner = 30000;
constexpr unsigned kTeam = 30999;

// One folder per count of other recordings and owners, each with its own take.wav.
std::string g_root;

std::string FolderFor(int others, int owners) {
  return g_root + "/others-" + std::to_string(others) + "-" + std::to_string(owners);
}
std::string TakeIn(int others, int owners) { return FolderFor(others, owners) + "/take.wav"; }
std::string OtherIn(int others, int owners, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/other-%03d.wav", i);
  return FolderFor(others, owners) + name;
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

bool MakeFolder(int others, int owners) {
  if (!std::filesystem::create_directory(FolderFor(others, owners))) return false;
  if (!WriteRecording(TakeIn(others, owners), 1)) return false;
  if (owners > 0 && (::chown(TakeIn(others, owners).c_str(), static_cast<uid_t>(-1), kTeam) != 0 ||
                     ::chmod(TakeIn(others, owners).c_str(), 0664) != 0)) {
    return false;
  }
  for (int i = 0; i < others; ++i) {
    const std::string path = OtherIn(others, owners, i);
    if (!WriteRecording(path, static_cast<std::uint32_t>(i + 2)) || !LeaveJournal(path)) return false;
    if (owners > 0) {
      const std::string journal = RiffWave::GetSaveJournalPath(path);
      if (::chown(journal.c_str(), kFirstOwner + static_cast<unsigned>(i % owners), kTeam) != 0 ||
          ::chmod(journal.c_str(), 0660) != 0) {
        return false;
      }
    }
  }
  return true;
}

// The other recordings' journals must outlive the runs: one taken or set
// aside would leave fewer for the next iteration to pass.
void CheckJournalsStay(benchmark::State& state, int others, int owners) {
  for (int i = 0; i < others; ++i) {
    if (::access(RiffWave::GetSaveJournalPath(OtherIn(others, owners, i)).c_str(), F_OK) != 0) {
      state.SkipWithError("a journal of another recording went");
      return;
    }
  }
}

void BM_OpenRecovery(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  const int owners = static_cast<int>(state.range(1));
  const std::string take = TakeIn(others, owners);
  for (auto _ : state) {
    // Another user's journal is told, never acted on.
    const RiffWave::JournalRecovery result = RiffWave::RecoverInterruptedSave(take);
    if (result != RiffWave::JournalRecovery::kNone && result != RiffWave::JournalRecovery::kKept) {
      state.SkipWithError("the recovery acted on a journal");
      break;
    }
  }
  CheckJournalsStay(state, others, owners);
}

void BM_CtrlS(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  const int owners = static_cast<int>(state.range(1));
  const std::string take = TakeIn(others, owners);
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
  CheckJournalsStay(state, others, owners);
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
  std::vector<std::pair<int, int>> folders;
  for (const auto& [others, owners] : kFolders) {
    // Only root may give journals away.
    if (owners > 0 && ::geteuid() != 0) continue;
    if (!MakeFolder(others, owners)) {
      std::fprintf(stderr, "cannot make the recordings in %s\n", FolderFor(others, owners).c_str());
      return 1;
    }
    folders.emplace_back(others, owners);
  }
  for (const auto& [others, owners] : folders) {
    benchmark::RegisterBenchmark("BM_OpenRecovery", BM_OpenRecovery)
        ->Args({others, owners})
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (const auto& [others, owners] : folders) {
    benchmark::RegisterBenchmark("BM_CtrlS", BM_CtrlS)
        ->Args({others, owners})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
