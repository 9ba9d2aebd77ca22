// Ctrl+S after one label change, through the document (CVuruzeDoc's save:
// free-space check, background saver, reload, side label file), on
// recordings of 1 minute, 1 hour and 1 GiB of 16 kHz 16-bit mono with six
// labelled marks, against `cp` of the same file in the same run; and the
// same on recordings the document reads through a converted working copy,
// 1 minute, 1 hour and 3 hours of 44.1 kHz 16-bit stereo.
//
// For each size it reports the time of the save command, the time until the
// document is ready again (the command's own reload included, plus any cache
// the save made the document build), the bytes the process wrote (wchar of
// /proc/self/io: the recording, its journal, the side label file and
// anything else), the bytes of the cache files that the save changed or
// made (a cache carried to the saved file's name takes a new stamp in its
// header, 8 bytes) and, for a converted recording, the bytes written into
// its working copy's folder, and the size of the private temporary folder
// after the opening and after the last save. A save that keeps the samples
// should cost what changed, not the recording's length, and build no cache
// and write no working copy at all.
//
// The recordings are written into a new folder under TMPDIR and deleted
// afterwards, with the caches the runs made. Give it a TMPDIR of
// its own (bench/report.sh does): other runs of the editor on the machine
// prune the shared cache folders by count and would take its caches away.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/document_bench.h"
#include "bench/wave_recording.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/shell_services.h"
#include "foundation/temp_folder.h"
#include "tests/support/process_io.h"

extern char** environ;

namespace {

constexpr std::uint64_t kRate = 16000;
constexpr std::uint64_t kCdRate = 44100;
constexpr int kMarks = 6;

struct Size {
  const char* name;
  std::uint64_t frames;
  std::uint32_t rate = kRate;
  std::uint16_t channels = 1;
  bool IsConverted() const { return rate != kRate || channels != 1; }
  std::uint64_t Bytes() const { return frames * channels * 2; }
};
const Size kSizes[] = {
    {"1min", kRate * 60},
    {"1h", kRate * 3600},
    {"1GiB", (1ull << 30) / 2},
    {"44k1-stereo-1min", kCdRate * 60, kCdRate, 2},
    {"44k1-stereo-1h", kCdRate * 3600, kCdRate, 2},
    {"44k1-stereo-3h", kCdRate * 3 * 3600, kCdRate, 2},
};

constexpr const char* kFilePrefix = "bench_doc_save_";
std::string g_cacheFolders[2];

// A folder of their own beside the private temporary folder: a recording
// inside that one counts as a new file, not as the document's own.
std::string g_folder;

std::string PathFor(const Size& size) { return g_folder + kFilePrefix + size.name + ".wav"; }

// name -> (inode, size, modification) of the files in `folder`.
using FolderState = std::map<std::string, std::tuple<ino_t, std::int64_t, std::int64_t>>;
FolderState ListFolder(const std::string& folder) {
  FolderState files;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat info {};
    const std::string path = WideUse::AddBackslash(folder) + entry->d_name;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      files[entry->d_name] = {info.st_ino, info.st_size, info.st_mtim.tv_sec * 1000000000ll + info.st_mtim.tv_nsec};
  }
  ::closedir(dir);
  return files;
}

// Bytes of the files below `folder`, all levels.
std::int64_t FolderBytes(const std::string& folder) {
  std::int64_t bytes = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = WideUse::AddBackslash(folder) + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) bytes += FolderBytes(path);
    if (S_ISREG(info.st_mode)) bytes += info.st_size;
  }
  ::closedir(dir);
  return bytes;
}

// Whether a file of `before` had this inode and modification time: left
// alone, or only renamed.
bool WasThere(const FolderState& before, const FolderState::mapped_type& state) {
  return std::any_of(before.begin(), before.end(), [&](const auto& old) {
    return std::get<0>(old.second) == std::get<0>(state) && std::get<2>(old.second) == std::get<2>(state);
  });
}

// Bytes of the files that are new or rewritten in `after`: a renamed file
// keeps its inode and modification time, and counts nothing.
std::int64_t BytesWritten(const FolderState& before, const FolderState& after) {
  std::int64_t bytes = 0;
  for (const auto& [name, state] : after)
    if (!WasThere(before, state)) bytes += std::get<1>(state);
  return bytes;
}

// What a cache file held before a save, to count the bytes the save
// changed in it: its first block whole (the header a save stamps), then a
// hash of every further block, so that a file of half a gigabyte need not
// be kept twice.
constexpr std::size_t kCompareBlock = std::size_t{1} << 16;
struct CacheContent {
  std::string head;
  std::vector<std::size_t> blocks;
  std::int64_t size = 0;
};

// The content of `path` read block by block; `block` receives each in turn.
template <typename Block>
bool ReadBlocks(const std::string& path, Block block) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes(kCompareBlock, '\0');
  for (std::size_t i = 0;; ++i) {
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    block(i, std::string_view(bytes.data(), got));
    if (got < bytes.size()) break;
  }
  return !in.bad();
}

// inode -> content of the caches in `folder` whose names hold `name` (a
// cache's key ends with its recording's base name).
std::map<ino_t, CacheContent> ReadCaches(const std::string& folder, const FolderState& files,
                                         const std::string& name) {
  std::map<ino_t, CacheContent> contents;
  for (const auto& [file, state] : files) {
    if (file.find("." + name + ".") == std::string::npos && file.find("." + name + "_") == std::string::npos)
      continue;
    CacheContent content;
    content.size = std::get<1>(state);
    const bool read = ReadBlocks(WideUse::AddBackslash(folder) + file, [&](std::size_t i, std::string_view bytes) {
      if (i == 0) content.head.assign(bytes);
      content.blocks.push_back(std::hash<std::string_view>{}(bytes));
    });
    if (read) contents[std::get<0>(state)] = std::move(content);
  }
  return contents;
}

// Bytes of `path` that differ from what it held before: each byte of the
// first block, a whole block for any later one whose hash differs (a save
// writes none there) or that is new.
std::int64_t BytesChanged(const CacheContent& before, const std::string& path, std::int64_t size) {
  std::int64_t changed = 0;
  const bool read = ReadBlocks(path, [&](std::size_t i, std::string_view bytes) {
    if (i == 0) {
      for (std::size_t k = 0; k < bytes.size(); ++k)
        changed += k >= before.head.size() || bytes[k] != before.head[k] ? 1 : 0;
    } else if (i >= before.blocks.size() || std::hash<std::string_view>{}(bytes) != before.blocks[i]) {
      changed += static_cast<std::int64_t>(bytes.size());
    }
  });
  return read ? changed : size;
}

// Bytes a save wrote into the cache files of `folder`: nothing for a file
// it left alone (same inode and modification time), the bytes that differ
// for one it renamed or wrote into (same inode, as `contents` held it), the
// whole of one it made.
std::int64_t CacheBytesWritten(const std::string& folder, const FolderState& before,
                               const std::map<ino_t, CacheContent>& contents, const FolderState& after) {
  std::int64_t bytes = 0;
  for (const auto& [name, state] : after) {
    if (WasThere(before, state)) continue;
    const auto known = contents.find(std::get<0>(state));
    bytes += known == contents.end()
                 ? std::get<1>(state)
                 : BytesChanged(known->second, WideUse::AddBackslash(folder) + name, std::get<1>(state));
  }
  return bytes;
}

using BenchDocument::WaitForCaches;

struct Figures {
  std::vector<double> saveMs, readyMs, cpMs;
  std::vector<std::int64_t> written, cacheWritten, copyWritten;
  std::int64_t tempAfterOpening = 0, tempAfterSaves = 0;
  int saves = 0;
};
std::map<std::string, Figures> g_figures;

template <typename T>
T Median(std::vector<T> v) {
  if (v.empty()) return T{};
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double CpMs(const std::string& source, const std::string& target) {
  const char* argv[] = {"cp", source.c_str(), target.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ::unlink(target.c_str());
  return ms;
}

// Each round changes the first mark's label and presses Ctrl+S; a cp of the
// file follows, so both meet the same state of the machine.
void BM_CtrlSAfterOneLabelChange(benchmark::State& state, const Size* size) {
  const std::string path = PathFor(*size);
  std::unique_ptr<CVuruzeDoc> doc = BenchDocument::OpenDocument(path);
  if (!doc) {
    state.SkipWithError("the recording did not open");
    return;
  }
  // The working copy's folder; the recording's own when it was not converted.
  const std::string copyFolder = WideUse::CSplitPath(doc->GetWaveFilePath()).GetFolder();
  const std::string tempFolder = WideUse::GetTempFolder();
  g_cacheFolders[0] = WideUse::GetWaveCacheFolderPath();
  g_cacheFolders[1] = doc->GetPictures().GetSpectrogram().GetCache().GetCacheFolder();
  const std::string* folders = g_cacheFolders;
  Figures& figures = g_figures[size->name];
  figures.tempAfterOpening = FolderBytes(tempFolder);
  int round = 0;
  // The first save gives the file the layout every later one keeps.
  auto changeLabel = [&] {
    const std::uint32_t id = doc->GetWorkWave().cue.points.front().id;
    return doc->GetPictures().SelectMark(id) && doc->SetSelectedMarkLabel("changed " + std::to_string(++round % 10));
  };
  if (!changeLabel() || !doc->OnSaveDocument(path)) {
    state.SkipWithError("the first save failed");
    return;
  }
  WaitForCaches(*doc);
  for (auto _ : state) {
    state.PauseTiming();
    if (!changeLabel()) {
      state.SkipWithError("no label to change");
      break;
    }
    const FolderState cachesBefore[] = {ListFolder(folders[0]), ListFolder(folders[1])};
    const std::string name = WideUse::CSplitPath(path).GetFileTitle();
    const std::map<ino_t, CacheContent> contents[] = {ReadCaches(folders[0], cachesBefore[0], name),
                                                      ReadCaches(folders[1], cachesBefore[1], name)};
    const FolderState copyBefore = ListFolder(copyFolder);
    const std::int64_t writtenBefore = VadTest::WrittenBytes();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool saved = doc->OnSaveDocument(path);
    const auto savedAt = std::chrono::steady_clock::now();
    WaitForCaches(*doc);
    const auto readyAt = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (!saved) {
      state.SkipWithError("the save failed");
      break;
    }
    figures.saveMs.push_back(std::chrono::duration<double, std::milli>(savedAt - start).count());
    figures.readyMs.push_back(std::chrono::duration<double, std::milli>(readyAt - start).count());
    figures.written.push_back(VadTest::WrittenBytes() - writtenBefore);
    figures.cacheWritten.push_back(CacheBytesWritten(folders[0], cachesBefore[0], contents[0], ListFolder(folders[0])) +
                                   CacheBytesWritten(folders[1], cachesBefore[1], contents[1], ListFolder(folders[1])));
    figures.copyWritten.push_back(size->IsConverted() ? BytesWritten(copyBefore, ListFolder(copyFolder)) : 0);
    figures.cpMs.push_back(CpMs(path, path + ".cp"));
    // The copy's gigabyte would otherwise still be on its way to the disk
    // when the next save syncs, and the save would wait for it.
    ::sync();
    state.ResumeTiming();
  }
  state.counters["save_ms"] = Median(figures.saveMs);
  state.counters["ready_ms"] = Median(figures.readyMs);
  state.counters["cp_ms"] = Median(figures.cpMs);
  state.counters["written_B"] = static_cast<double>(Median(figures.written));
  state.counters["cache_written_B"] = static_cast<double>(Median(figures.cacheWritten));
  state.counters["copy_written_B"] = static_cast<double>(Median(figures.copyWritten));
  figures.saves = round;
  figures.tempAfterSaves = FolderBytes(tempFolder);
  doc.reset();
}

}  // namespace

int main(int argc, char** argv) {
  const BenchDocument::CSetup setup(argc, argv, "bench_doc_save_");
  if (setup.GetFolder().empty()) return 1;
  g_folder = setup.GetFolder() + "/";
  WideUse::CRemovedAtEnd files;  // gone before the folder
  for (const Size& size : kSizes) {
    const std::string path = PathFor(size);
    files.Add(path);
    files.Add(WideUse::CSplitPath(path).GetPathWithoutExtension() + ".lab");
    if (!BenchWave::WriteRecording(path, BenchWave::PcmModel(size.rate, size.channels, size.frames, kMarks, true),
                                   size.Bytes())) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    const std::string name = std::string("BM_CtrlSAfterOneLabelChange/") + size.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_CtrlSAfterOneLabelChange, &size)
        ->Iterations(7)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  ::sync();  // the recordings just written are on the disk, as a file at rest is
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& folder : g_cacheFolders) {
    for (const auto& [name, state] : ListFolder(folder))
      if (name.find(kFilePrefix) != std::string::npos) ::unlink((WideUse::AddBackslash(folder) + name).c_str());
  }
  // One line per size, for bench/report.sh.
  for (const Size& size : kSizes) {
    const Figures& f = g_figures[size.name];
    const double cp = Median(f.cpMs);
    if (f.saveMs.empty() || cp <= 0) continue;
    std::printf("Ctrl+S %s (%.0f MiB): save %.2f ms, ready %.2f ms, written %lld B, cache written %lld B; cp %.1f ms\n",
                size.name, static_cast<double>(size.Bytes()) / (1 << 20), Median(f.saveMs), Median(f.readyMs),
                static_cast<long long>(Median(f.written)), static_cast<long long>(Median(f.cacheWritten)), cp);
    if (size.IsConverted())
      std::printf("  %s working copy written %lld B; private temporary folder %lld B after opening, %lld B after %d "
                  "saves\n",
                  size.name, static_cast<long long>(Median(f.copyWritten)), static_cast<long long>(f.tempAfterOpening),
                  static_cast<long long>(f.tempAfterSaves), f.saves);
  }
  return 0;
}
