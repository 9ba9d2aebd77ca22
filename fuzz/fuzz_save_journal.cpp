// The recovery of a save cut short, on arbitrary bytes standing as the
// journal beside a recording, as a crafted or damaged file there reaches it
// when the recording is opened. The recovery must end and raise nothing;
// afterwards no descriptor stays open and no file of the folder stays
// locked; it never changes the recording's samples, changes nothing of the
// recording unless it rolled a save back, and a journal it sets aside keeps
// its bytes. Each input is tried as it is against the recording as it was;
// then, its hashes made to hold, against the recording as the save it
// records left it, done and cut halfway, and under another name of the
// same file. Every recovery is made twice.
//
// With VAD_WRITE_JOURNAL_SEEDS=<folder> set, it writes the seed corpus into
// that folder instead (journals of saves of the same recording, left behind
// as a crash leaves them) and exits.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/fnv_hash.h"
#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "wavefile/file_stream.h"
#include "wavefile/journal/save_journal.h"
#include "wavefile/riff_wave_reader.h"

// Durability is no part of what is fuzzed, and a flush to the disk at every
// sync would cost many times the recovery itself. A bad descriptor still
// fails.
extern "C" int fsync(int fd) { return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0; }
extern "C" int fdatasync(int fd) { return fsync(fd); }

namespace {

using RiffWave::JournalRecovery;

// The seeds' journals name it: one naming another file is not the recording's.
constexpr char kRecordingName[] = "take.wav";
constexpr char kMagic[] = "VADJRNL3";
// Then the number of the process and a unique tail.
constexpr char kFolderStem[] = "fuzz_save_journal-";
// A head names a file of at most this many bytes.
constexpr std::uint64_t kMaxName = 4096;

std::string g_folder;
std::string g_recording;
std::string g_wave;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fuzz_save_journal: %s\n", what);
  std::abort();
}

// Written over in place, so that the recording keeps its inode, and cut only
// where it is longer: emptying a file first costs a wait for the disk.
void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fault("cannot write a file of the folder");
  struct stat info {};
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                       ::fstat(fd, &info) == 0 &&
                       (info.st_size == static_cast<off_t>(bytes.size()) ||
                        ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0);
  if (::close(fd) != 0 || !written) Fault("cannot write a file of the folder");
}

std::optional<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string bytes;
  if (::fstat(fd, &info) == 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
  }
  ::close(fd);
  if (bytes.size() != static_cast<std::size_t>(info.st_size)) return std::nullopt;
  return bytes;
}

// Listed through one descriptor kept open: a listing of its own each time
// would cost more than the recovery it checks.
std::vector<std::string> FolderEntries(const std::string& folder) {
  static auto* const open = new std::vector<std::pair<std::string, DIR*>>;
  auto found = std::find_if(open->begin(), open->end(), [&folder](const auto& entry) { return entry.first == folder; });
  if (found == open->end()) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) Fault("cannot list a folder");
    found = open->insert(open->end(), {folder, dir});
  }
  ::rewinddir(found->second);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(found->second)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Everything but the recording goes: what one input left must not meet the next.
void ClearFolder() {
  for (const std::string& name : FolderEntries(g_folder)) {
    if (name == kRecordingName) continue;
    const std::string path = g_folder + "/" + name;
    if (::unlink(path.c_str()) != 0) WideUse::DeleteFolderTree(path, false);
  }
}

std::size_t CountDescriptors() { return FolderEntries("/proc/self/fd").size(); }

// A recovery that returned still holding a lock would keep every later
// save and open of the recording out.
void CheckNothingLocked() {
  for (const std::string& name : FolderEntries(g_folder)) {
    const int fd = ::open((g_folder + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (held) Fault("a file of the folder stays locked after a recovery");
  }
}

// The body of the first top-level "data" chunk, when it lies wholly inside.
std::optional<std::pair<std::size_t, std::size_t>> SamplesOf(const std::string& file) {
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) return std::nullopt;
  std::uint64_t at = 12;
  while (at + 8 <= file.size()) {
    const std::uint64_t size = WideUse::LoadLe(file.data() + at + 4, 4);
    if (file.compare(static_cast<std::size_t>(at), 4, "data") == 0) {
      if (at + 8 + size > file.size()) return std::nullopt;
      return std::make_pair(static_cast<std::size_t>(at + 8), static_cast<std::size_t>(size));
    }
    at += 8 + size + size % 2;
  }
  return std::nullopt;
}

void Judge(JournalRecovery result, const RiffWave::CJournalNotice& notice, const std::string& before,
           const std::string& after, const std::string& journal) {
  if (result == JournalRecovery::kBusy) Fault("busy, though nothing else holds the recording or a journal");
  if (result != JournalRecovery::kNone && notice.recovery != result) Fault("the notice tells another outcome");
  const bool wrote = result == JournalRecovery::kRolledBack || result == JournalRecovery::kFailed;
  if (!wrote && after != before) Fault("the recording changed without a rollback");
  if (const auto samples = SamplesOf(before)) {
    const auto [start, size] = *samples;
    if (after.size() < start + size || after.compare(start, size, before, start, size) != 0) {
      Fault("a recovery changed the samples");
    }
  }
  if (result == JournalRecovery::kSetAside && ReadFile(notice.movedTo) != journal) {
    Fault("a journal set aside does not keep its bytes");
  }
}

// Recovers the recording, holding `state`, with `journal` at `journalPath`.
void Recover(const std::string& state, const std::string& journalPath, const std::string& journal) {
  ClearFolder();
  WriteFile(g_recording, state);
  WriteFile(journalPath, journal);
  const std::size_t descriptors = CountDescriptors();
  std::string before = state;
  for (int pass = 0; pass < 2; ++pass) {
    RiffWave::CJournalNotice notice;
    const JournalRecovery result = RiffWave::RecoverInterruptedSave(g_recording, &notice);
    const std::optional<std::string> after = ReadFile(g_recording);
    if (!after) Fault("the recording cannot be read after a recovery");
    Judge(result, notice, before, *after, journal);
    if (CountDescriptors() != descriptors) Fault("a recovery leaves a descriptor open");
    CheckNothingLocked();
    before = *after;
  }
}

struct CRun {
  std::uint64_t offset = 0;
  std::string_view before;  // the old bytes: those of the run below the old length
  std::string_view after;   // the new bytes
};

// A journal's parts as its layout places them, read without any of its
// checks.
struct CLayout {
  std::uint64_t fields = 0;      // where the device is, after the name
  std::uint64_t headLength = 0;  // as the run count gives it, wrapping as a 64-bit sum
  // Each run's bytes, when the input holds the whole table and every run.
  std::optional<std::vector<CRun>> runs;
  std::uint64_t end = 0;  // after the last run: the hash of the new bytes
};

std::optional<CLayout> LayoutOf(std::string_view journal) {
  const auto at = [journal](std::uint64_t offset) { return WideUse::LoadLe(journal.data() + offset, 8); };
  if (journal.size() < 24 || journal.compare(0, 8, kMagic) != 0) return std::nullopt;
  const std::uint64_t nameLength = at(16);
  if (nameLength > kMaxName || 24 + nameLength + 80 > journal.size()) return std::nullopt;
  CLayout layout;
  layout.fields = 24 + nameLength;
  const auto oldLength = static_cast<std::int64_t>(at(layout.fields + 16));
  const std::uint64_t runCount = at(layout.fields + 72);
  const std::uint64_t table = layout.fields + 80;
  layout.headLength = table + 16 * runCount + 16;
  if (runCount > (journal.size() - table) / 16 || table + 16 * runCount + 16 > journal.size()) return layout;
  std::uint64_t body = layout.headLength;
  std::vector<CRun> runs;
  for (std::uint64_t i = 0; i < runCount; ++i) {
    const std::uint64_t offset = at(table + 16 * i);
    const std::uint64_t length = at(table + 16 * i + 8);
    const std::uint64_t old = oldLength > 0 && offset < static_cast<std::uint64_t>(oldLength)
                                  ? std::min(length, static_cast<std::uint64_t>(oldLength) - offset)
                                  : 0;
    if (old > journal.size() - body || length > journal.size() - body - old) return layout;
    runs.push_back({offset, journal.substr(body, old), journal.substr(body + old, length)});
    body += old + length;
  }
  layout.runs = std::move(runs);
  layout.end = body;
  return layout;
}

// The recording with the first `count` new bytes of `runs` written, in
// order, as a save writes them; nothing when a run reaches far past it.
std::optional<std::string> LaidOver(const std::vector<CRun>& runs, std::uint64_t count) {
  const std::uint64_t reach = g_wave.size() + 65536;
  std::string file = g_wave;
  for (const CRun& run : runs) {
    if (run.offset > reach || run.after.size() > reach - run.offset) return std::nullopt;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, run.after.size()));
    const auto offset = static_cast<std::size_t>(run.offset);
    if (file.size() < offset + take) file.resize(offset + take, '\0');
    file.replace(offset, take, run.after.substr(0, take));
    count -= take;
  }
  return file;
}

// `journal` as one who crafts it makes it, its hashes holding where the
// input has room for them (the hashes guard against a torn write, not
// against a maker), and with the recording's device and inode: found under
// another name, a journal is the recording's only by the identity it records.
std::string Sealed(std::string journal, const CLayout& layout) {
  const auto put = [&journal](std::uint64_t at, std::uint64_t value) {
    WideUse::StoreLe(journal.data() + at, value, 8);
  };
  struct stat info {};
  if (::stat(g_recording.c_str(), &info) == 0) {
    put(layout.fields, static_cast<std::uint64_t>(info.st_dev));
    put(layout.fields + 8, static_cast<std::uint64_t>(info.st_ino));
  }
  if (layout.runs) {
    std::uint64_t before = WideUse::kFnv1aOffset, after = WideUse::kFnv1aOffset;
    for (const CRun& run : *layout.runs) {
      before = WideUse::Fnv1a(run.before, before);
      after = WideUse::Fnv1a(run.after, after);
    }
    put(layout.headLength - 16, before);
    if (layout.end + 8 <= journal.size()) put(layout.end, after);
  }
  // Where the run count wraps the head's length, its hash lies where that length says.
  if (layout.headLength >= layout.fields + 96 && layout.headLength <= journal.size()) {
    put(layout.headLength - 8, WideUse::Fnv1a(std::string_view(journal).substr(0, layout.headLength - 8)));
  }
  return journal;
}

std::string Le(std::uint64_t value, int size) {
  std::string bytes;
  WideUse::AppendLe(bytes, value, size);
  return bytes;
}

std::string Chunk(std::string_view code, const std::string& body) {
  return std::string(code) + Le(body.size(), 4) + body + (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}

// 16 kHz mono 16-bit, a quarter of a second, with marks, labels and the
// editor's own chunk after the samples, as it saves a recording.
std::string MakeRecording() {
  std::string samples;
  for (std::uint32_t i = 0; i < 4000; ++i) samples += Le((i * 2654435761u) >> 16, 2);
  // PCM, 1 channel, 16000 Hz, 32000 bytes a second, 2 bytes a frame, 16 bits.
  const std::string format = Le(1, 2) + Le(1, 2) + Le(16000, 4) + Le(32000, 4) + Le(2, 2) + Le(16, 2);
  std::string cue = Le(3, 4);
  std::string labels = "adtl";
  for (std::uint32_t id = 1; id <= 3; ++id) {
    cue += Le(id, 4) + Le(0, 4) + "data" + Le(0, 4) + Le(0, 4) + Le(id * 800, 4);
    labels += Chunk("labl", Le(id, 4) + "label " + std::to_string(id) + std::string(1, '\0'));
  }
  std::string voza = Le(1, 4) + "2024/05/0607:08:09" + "take";
  voza.resize(4 + 10 + 8 + 32, '\0');
  const std::string body = "WAVE" + Chunk("fmt ", format) + Chunk("data", samples) + Chunk("cue ", cue) +
                           Chunk("voza", voza) + Chunk("LIST", labels);
  return "RIFF" + Le(body.size(), 4) + body;
}

// The journal an in-place save of the runs `plan` gives leaves behind when
// the save stops after writing them, before it removes its journal. The
// recording is put back after.
std::string JournalLeftBy(const std::function<std::vector<WideUse::CByteRun>(WideUse::CFileStream&)>& plan) {
  WideUse::CFileStream stream;
  if (!stream.Open(g_recording, "r+")) Fault("cannot open the recording to save it");
  {
    RiffWave::CSaveJournal journal(g_recording, stream, plan(stream));
    journal.Apply(stream);
  }
  stream.Close();
  const std::optional<std::string> bytes = ReadFile(RiffWave::GetSaveJournalPath(g_recording));
  if (!bytes) Fault("a save cut short left no journal");
  ClearFolder();
  WriteFile(g_recording, g_wave);
  return *bytes;
}

std::string JournalOfEdit(const std::function<void(RiffWave::CRiffWaveModel&)>& edit) {
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(g_recording);
  edit(model);
  return JournalLeftBy([&model](WideUse::CFileStream& stream) {
    return model.PlanOverwrite(stream, RiffWave::EntryPositions::kSkip);
  });
}

std::string JournalOfRuns(std::vector<WideUse::CByteRun> runs) {
  return JournalLeftBy([&runs](WideUse::CFileStream&) { return runs; });
}

void WriteSeeds(const std::string& into) {
  std::vector<std::pair<std::string, std::string>> seeds;
  const std::string markAdded = JournalOfEdit([](RiffWave::CRiffWaveModel& model) {
    model.adtl.GetLabel(0).text = "a label made longer than it was";
    RiffWave::CCuePoint point;
    point.present = true;
    point.id = model.cue.GetFreeId();
    point.dwSampleOffset = 1234;
    model.cue.AddCuePoint(point);
  });
  seeds.emplace_back("mark_added", markAdded);
  seeds.emplace_back("label_shortened",
                     JournalOfEdit([](RiffWave::CRiffWaveModel& model) { model.adtl.GetLabel(1).text = "b"; }));
  seeds.emplace_back("marks_removed", JournalOfEdit([](RiffWave::CRiffWaveModel& model) {
                       model.cue.RemoveAll();
                       model.adtl.labels.clear();
                     }));
  seeds.emplace_back("mark_moved", JournalOfEdit([](RiffWave::CRiffWaveModel& model) {
                       model.cue.GetCuePoint(0).dwSampleOffset = 3999;
                     }));

  const auto oldLength = static_cast<std::int64_t>(g_wave.size());
  // The head and the format written again as they were.
  seeds.emplace_back("head_rewritten", JournalOfRuns({{0, g_wave.substr(0, 36)}}));
  const std::string junk = Chunk("junk", "bytes of a chunk added");
  seeds.emplace_back("chunk_appended",
                     JournalOfRuns({{0, "RIFF" + Le(g_wave.size() - 8 + junk.size(), 4) + "WAVE"},
                                    {oldLength, junk}}));
  seeds.emplace_back("gap_past_end", JournalOfRuns({{oldLength + 8, std::string(16, 'x')}}));
  const std::size_t cue = g_wave.find("cue ") + 8;
  const std::size_t voza = g_wave.find("voza") + 8;
  seeds.emplace_back("several_runs", JournalOfRuns({{static_cast<std::int64_t>(cue + 24), Le(900, 4)},
                                                    {static_cast<std::int64_t>(cue + 48), Le(1700, 4)},
                                                    {static_cast<std::int64_t>(voza + 22), "another take"}}));

  // What a device that dropped acknowledged writes leaves, and an older layout.
  seeds.emplace_back("torn_runs", markAdded.substr(0, markAdded.size() - 20));
  seeds.emplace_back("torn_head", markAdded.substr(0, 100));
  seeds.emplace_back("old_layout", "VADJRNL2" + markAdded.substr(8));

  for (const auto& [name, bytes] : seeds) {
    WriteFile(into + "/" + name, bytes);
    std::fprintf(stderr, "%s/%s: %zu bytes\n", into.c_str(), name.c_str(), bytes.size());
  }
}

// A run that crashed never reached its exit handlers: its folder goes at a
// later start, once no process bears the number in its name.
void RemoveFoldersOfEndedRuns(const std::string& base) {
  for (const std::string& name : FolderEntries(base)) {
    if (name.compare(0, std::strlen(kFolderStem), kFolderStem) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + std::strlen(kFolderStem), &end, 10);
    if (pid > 0 && *end == '-' && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      WideUse::DeleteFolderTree(base + "/" + name, false);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* env = std::getenv("TMPDIR");
  const std::string base = env && *env == '/' ? env : "/tmp";
  RemoveFoldersOfEndedRuns(base);
  std::string pattern = base + "/" + kFolderStem + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  g_folder = pattern;
  g_recording = g_folder + "/" + kRecordingName;
  std::atexit([] { WideUse::DeleteFolderTree(g_folder, false); });
  // Anything a recovery might put in the temporary folder stays in here.
  ::setenv("TMPDIR", g_folder.c_str(), 1);
  g_wave = MakeRecording();
  WriteFile(g_recording, g_wave);
  if (const char* seeds = std::getenv("VAD_WRITE_JOURNAL_SEEDS"); seeds != nullptr && *seeds != '\0') {
    WriteSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string journal(reinterpret_cast<const char*>(data), size);
  const std::string own = RiffWave::GetSaveJournalPath(g_recording);
  Recover(g_wave, own, journal);
  const std::optional<CLayout> layout = LayoutOf(journal);
  if (!layout) return 0;
  const std::string sealed = Sealed(journal, *layout);
  std::string done = g_wave;
  if (layout->runs) {
    std::uint64_t count = 0;
    for (const CRun& run : *layout->runs) count += run.after.size();
    const std::optional<std::string> all = LaidOver(*layout->runs, count);
    const std::optional<std::string> half = LaidOver(*layout->runs, count / 2);
    if (all && *all != g_wave) Recover(*all, own, sealed);
    if (half && *half != g_wave && half != all) Recover(*half, own, sealed);
    if (all) done = *all;
  }
  // A name the file had when it was saved, a journal set aside, and one set
  // aside to wait for its file.
  static const char* const kOtherNames[] = {".earlier.wav.vadjournal", ".earlier.wav.vadjournal.aside",
                                            ".earlier.wav.vadjournal.waiting"};
  Recover(done, g_folder + "/" + kOtherNames[size % 3], sealed);
  return 0;
}
