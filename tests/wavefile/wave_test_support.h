#pragma once
// Helpers shared by the WAVE reader and writer tests.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "foundation/worker_thread.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/background_saver.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/journal/save_journal.h"

namespace WaveTest {

// The save journal's fault hook set to `fault` while this lives, and
// cleared when it goes, however the test leaves the scope.
class ScopedJournalFault {
 public:
  explicit ScopedJournalFault(std::function<int(RiffWave::JournalStep)> fault) {
    RiffWave::SetJournalFault(std::move(fault));
  }
  // Fails `step` alone with `error`.
  ScopedJournalFault(RiffWave::JournalStep step, int error)
      : ScopedJournalFault([step, error](RiffWave::JournalStep at) { return at == step ? error : 0; }) {}
  ~ScopedJournalFault() { RiffWave::SetJournalFault({}); }
  ScopedJournalFault(const ScopedJournalFault&) = delete;
  ScopedJournalFault& operator=(const ScopedJournalFault&) = delete;
};

// Points TMPDIR at a scratch folder for the test's life, so that the text
// files the reader makes for ltxt records land there and go with it.
class ScopedTempDir {
 public:

  // The private temporary folder the program uses under it.
  std::string PrivateFolder() const { return WideUse::GetTempFolder(); }
  // The files named like the reader's ltxt texts in the private folder.
  std::vector<std::string> TextFiles() const { return WideUse::ListFiles(PrivateFolder(), "DODovi_*.txt"); }

 private:
  VadTest::ScratchFolder folder_;
  VadTest::ScopedEnv tmpdir_{"TMPDIR", folder_.Path().c_str()};
};

// Every byte of a region, read from its start.
inline std::string RegionBytes(RiffWave::CDataChunk& region) {
  std::vector<std::uint8_t> bytes;
  std::string all;
  region.Seek(0);
  while (region.Read(bytes, 4096) != 0) all.append(bytes.begin(), bytes.end());
  return all;
}

// The top-level chunks of a file: codes, "LIST" with its type, and where
// each starts.
struct TopChunk {
  std::string code;
  std::int64_t at;
  std::uint32_t size;
  bool operator==(const TopChunk&) const = default;
};

inline std::uint32_t At32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

inline std::vector<TopChunk> TopChunks(const std::string& bytes) {
  std::vector<TopChunk> chunks;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::string code = bytes.substr(at, 4);
    const std::uint32_t size = At32(bytes, at + 4);
    if (code == "LIST") code += ":" + bytes.substr(at + 8, 4);
    chunks.push_back({code, static_cast<std::int64_t>(at), size});
    at += 8 + size + size % 2;
  }
  return chunks;
}

inline std::vector<std::string> Codes(const std::string& bytes) {
  std::vector<std::string> codes;
  for (const TopChunk& chunk : TopChunks(bytes)) codes.push_back(chunk.code);
  return codes;
}

// The RiffWaveError `action` raises, or nullopt when it raises none.
inline std::optional<RiffWave::RiffWaveError> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (RiffWave::RiffWaveError error) {
    return error;
  }
  return std::nullopt;
}

// The names of the hidden files (a leading dot) in `folder`.
inline std::vector<std::string> HiddenFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// Runs `save` in a child process; it is given a descriptor to write one
// byte to as its save starts, and answers the child's exit code (0 for a
// save that ended well). With `kill` the child is killed `delay` after that
// byte; otherwise the save runs to its end. Returns the time from the byte
// to the end of the child.
inline std::chrono::microseconds RunSaveInChildAndKill(const std::function<int(int started)>& save,
                                                       std::chrono::microseconds delay, bool kill) {
  int started[2];
  EXPECT_EQ(::pipe2(started, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(started[0]);
    ::_exit(save(started[1]));
  }
  ::close(started[1]);
  char byte = 0;
  const bool ok = ::read(started[0], &byte, 1) == 1;
  ::close(started[0]);
  const auto begin = std::chrono::steady_clock::now();
  if (ok && kill) {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(ok);
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << status;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
}

// Saves `target`, its model read and changed by `edit`, in a child process
// (thread priorities off), through RunSaveInChildAndKill.
inline std::chrono::microseconds SaveInChildAndKill(const std::string& target,
                                                     const std::function<void(RiffWave::CRiffWaveModel&)>& edit,
                                                     bool overwrite, std::chrono::microseconds delay, bool kill) {
  return RunSaveInChildAndKill(
      [&](int started) {
        WideUse::SetThreadPrioritiesApplied(false);
        RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(target);
        edit(model);
        CBackgroundSaver saver;
        if (!saver.Start(target, model, overwrite)) return 3;
        if (::write(started, "s", 1) != 1) return 2;
        while (saver.IsRunning()) ::usleep(50);
        return saver.HasFailed() ? 4 : 0;
      },
      delay, kill);
}

// Leaves an in-place save of `model` into `path` as a crash cuts it short:
// its journal committed beside the file, then of the bytes the save writes
// only those at offsets `reached` picks written (every one when it is
// empty). The runs the save writes, as journaled.
inline std::vector<WideUse::CByteRun> CutInPlaceSaveShort(const std::string& path, RiffWave::CRiffWaveModel& model,
                                                          const std::function<bool(std::int64_t)>& reached = {}) {
  WideUse::CFileStream stream;
  EXPECT_TRUE(stream.Open(path, "r+"));
  const std::vector<WideUse::CByteRun> runs = model.PlanOverwrite(stream);
  RiffWave::CSaveJournal journal(path, stream, runs);
  for (const WideUse::CByteRun& run : runs) {
    for (std::size_t i = 0; i < run.bytes.size(); ++i) {
      const std::int64_t at = run.offset + static_cast<std::int64_t>(i);
      if (reached && !reached(at)) continue;
      stream.SetPosition(at);
      EXPECT_EQ(stream.Write(run.bytes.data() + i, 1), 1u);
    }
  }
  EXPECT_TRUE(stream.Close());
  return runs;
}

}  // namespace WaveTest
