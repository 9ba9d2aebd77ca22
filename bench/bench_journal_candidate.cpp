// What the next open of a 3 GiB recording costs when a 3 GiB file with a
// valid journal header, naming the recording, lies at its journal's name:
// the time of RecoverInterruptedSave, the bytes it reads and the peak
// resident memory of the process. The candidate is judged by its header
// and by what a save of the recording could journal (its chunks other than
// the samples), so neither figure grows with the candidate.
//
// Both files are sparse (made by ftruncate), written into the private
// temporary folder (under TMPDIR) and deleted afterwards.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "tests/support/process_io.h"
#include "wavefile/journal/save_journal.h"

namespace {

constexpr std::int64_t kLength = std::int64_t{3} << 30;

std::string g_recording;
std::string g_journal;

void Put(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// A 16 kHz mono recording of kLength bytes whose samples are a hole, with
// one mark after them.
bool MakeRecording(const std::string& path) {
  std::string cue = "cue ";
  Put(cue, 4 + 24, 4);
  Put(cue, 1, 4);
  Put(cue, 1, 4);
  Put(cue, 100, 4);
  cue += "data";
  Put(cue, 0, 4);
  Put(cue, 0, 4);
  Put(cue, 100, 4);
  const std::int64_t samples = kLength - 44 - static_cast<std::int64_t>(cue.size());
  std::string head = "RIFF";
  Put(head, static_cast<std::uint64_t>(kLength - 8), 4);
  head += "WAVEfmt ";
  Put(head, 16, 4);
  Put(head, 1, 2);
  Put(head, 1, 2);
  Put(head, 16000, 4);
  Put(head, 32000, 4);
  Put(head, 2, 2);
  Put(head, 16, 2);
  head += "data";
  Put(head, static_cast<std::uint64_t>(samples), 4);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                       ::pwrite(fd, cue.data(), cue.size(), 44 + samples) == static_cast<ssize_t>(cue.size());
  return ::close(fd) == 0 && written;
}

// A header of the current journal layout that declares kLength bytes and
// names the recording with its identity; the rest is a hole.
bool MakeCandidate(const std::string& journal, const std::string& recording) {
  struct stat info {};
  if (::stat(recording.c_str(), &info) != 0) return false;
  const std::string name = WideUse::CSplitPath(recording).GetFileName();
  std::string head = "VADJRNL3";
  Put(head, static_cast<std::uint64_t>(kLength), 8);
  Put(head, name.size(), 8);
  head += name;
  Put(head, info.st_dev, 8);
  Put(head, info.st_ino, 8);
  Put(head, static_cast<std::uint64_t>(kLength), 8);
  Put(head, static_cast<std::uint64_t>(kLength), 8);

  const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                       ::ftruncate(fd, kLength) == 0;
  return ::close(fd) == 0 && written;
}

void BM_OpenBesideA3GiBCandidate(benchmark::State& state) {
  std::int64_t read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!MakeCandidate(g_journal, g_recording)) {
      state.SkipWithError("cannot make the candidate");
      break;
    }
    const std::int64_t before = VadTest::ReadBytes();
    state.ResumeTiming();
    RiffWave::CJournalNotice aside;
    const RiffWave::JournalRecovery recovery = RiffWave::RecoverInterruptedSave(g_recording, &aside);
    state.PauseTiming();
    read += VadTest::ReadBytes() - before;
    if (recovery != RiffWave::JournalRecovery::kSetAside) {
      state.SkipWithError("the candidate was not set aside");
      break;
    }
    ::unlink(aside.movedTo.c_str());
    state.ResumeTiming();
  }
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["read_bytes_per_open"] =
      benchmark::Counter(static_cast<double>(read) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_OpenBesideA3GiBCandidate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string folder = WideUse::GetTempFolder();
  g_recording = folder + "/candidate.wav";
  g_journal = RiffWave::GetSaveJournalPath(g_recording);
  if (!MakeRecording(g_recording)) {
    std::fprintf(stderr, "cannot write %s\n", g_recording.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::unlink(g_journal.c_str());
  ::unlink(g_recording.c_str());
  return 0;
}
