// A recording annotated phoneme by phoneme: every step on 1,000, 10,000,
// 100,000 and 1,048,576 labelled marks, through the document as the editor
// runs it:
//   open          OnOpenDocument of a 16 kHz mono recording
//   ctrl_s        Ctrl+S in place after one Insert (and one delete, so that
//                 the count stays within the format's limit)
//   ctrl_s_conv   the same on a 48 kHz stereo recording read through its
//                 working copy
//   first_ctrl_s, first_ctrl_s_conv
//                 the same as the first save of a recording whose marks and
//                 labels lie before its samples, as an aligner writes them:
//                 that save moves them behind the samples
//   save_as       Save As to a new file (the samples are a few MiB: copying
//                 them is a small part)
//   export        the label export command
//   import        the label import command, a line per mark
//   vad_marks     the command-line program, RECORDING LABELS, a child process
//   insert, delete, undo, redo
//                 one mark in the middle of the recording
//   peak_mib      the editor's peak memory: a child process of this program
//                 opens the recording, makes 21 edits, undoes one, saves and
//                 exports; its VmHWM
//   session_peak_mib, session_peak_mib_conv
//                 the same for the editor whole, its main window with the mark
//                 list and the label bar, in a child process: it opens a
//                 recording as an aligner wrote it (16 kHz mono, or 48 kHz
//                 stereo through its working copy), makes one Insert, Ctrl+S,
//                 imports a label file of as many lines, Ctrl+S
// The marks lie a few frames apart, so that the recordings stay short.
// The last lines, "many-marks OP N: V", are for bench/report.sh.
// VAD_BENCH_MARKS (a comma-separated list) chooses the sizes. Inputs are made
// in a new folder under TMPDIR and removed afterwards.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_frame.h"
#include "app/vuruze_app.h"
#include "bench/wave_recording.h"
#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/message_box.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/shell_services.h"
#include "foundation/temp_folder.h"
#include "platform/memory_reuse.h"
#include "platform/profile.h"
#include "platform/text.h"

extern char** environ;

namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kConvertedRate = 48000;
// Working frames between two marks; at least 10 s of recording.
constexpr std::uint64_t kFramesPerMark = 8;
constexpr std::uint64_t kMinFrames = kRate * 10;

std::string g_folder;
std::string g_self;
std::string g_vadMarks;
std::map<std::string, std::vector<double>> g_figures;  // "op N" -> values

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Record(const char* op, int marks, double value) {
  g_figures[std::string(op) + " " + std::to_string(marks)].push_back(value);
}

std::uint64_t FramesFor(int marks, std::uint32_t rate) {
  return std::max<std::uint64_t>(kMinFrames, kFramesPerMark * static_cast<std::uint64_t>(marks)) * rate / kRate;
}

std::string MonoPath(int marks) { return g_folder + "mono_" + std::to_string(marks) + ".wav"; }
std::string ConvertedPath(int marks) { return g_folder + "stereo48_" + std::to_string(marks) + ".wav"; }
std::string LabelsPath(int marks) { return g_folder + "import_" + std::to_string(marks) + ".lab"; }
// The same recordings as an aligner writes them: marks and labels first.
std::string AlignedPath(const std::string& path) { return path.substr(0, path.size() - 4) + "_aligned.wav"; }

// Copies the recording at `source` to `target` with every chunk but the
// samples moved ahead of them; false when it cannot be made.
bool WriteMarksFirst(const std::string& source, const std::string& target) {
  std::ifstream in(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12) return false;
  std::string head = bytes.substr(0, 12), data, rest;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    const std::size_t whole = std::min<std::size_t>(8 + size + size % 2, bytes.size() - at);
    const std::string chunk = bytes.substr(at, whole);
    if (chunk.compare(0, 4, "data") == 0) {
      data = chunk;
    } else if (chunk.compare(0, 4, "fmt ") == 0) {
      head += chunk;
    } else {
      rest += chunk;
    }
    at += whole;
  }
  if (data.empty()) return false;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << head << rest << data;
  return out.good();
}

// A copy of `source` at `target`; false when it cannot be made.
bool CopyFile(const std::string& source, const std::string& target) {
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return in && out.good();
}

void RemoveRecording(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((WideUse::CSplitPath(path).GetPathWithoutExtension() + ".lab").c_str());
}

// The recordings and the label file of one size, made once.
bool MakeInputs(int marks) {
  static std::map<int, bool> made;
  if (made.contains(marks)) return made[marks];
  bool ok = true;
  const std::uint64_t frames = FramesFor(marks, kRate);
  ok = ok && BenchWave::WriteRecording(MonoPath(marks), BenchWave::MonoModel(frames, marks, true), frames * 2);
  const std::uint64_t converted = FramesFor(marks, kConvertedRate);
  ok = ok && BenchWave::WriteRecording(ConvertedPath(marks),
                                       BenchWave::PcmModel(kConvertedRate, 2, converted, marks, true), converted * 4);
  // A line per mark at the marks' frames (half a frame in, so that the
  // truncation of the time lands on the frame itself).
  std::string text;
  text.reserve(static_cast<std::size_t>(marks) * 32);
  for (int i = 0; i < marks; ++i) {
    const std::uint64_t frame = frames * static_cast<std::uint64_t>(i) / static_cast<std::uint64_t>(marks);
    const double start = (static_cast<double>(frame) + 0.5) / kRate;
    const double end = (static_cast<double>(frames * (i + 1ull) / marks) + 0.5) / kRate;
    text += Platform::FormatC("%.6f\t%.6f\tp%d\n", start, end, i % 40);
  }
  std::ofstream(LabelsPath(marks), std::ios::binary) << text;
  ok = ok && WriteMarksFirst(MonoPath(marks), AlignedPath(MonoPath(marks))) &&
       WriteMarksFirst(ConvertedPath(marks), AlignedPath(ConvertedPath(marks)));
  // Made in this process: what their making freed goes back too.
  ::malloc_trim(0);
  return made[marks] = ok;
}

bool CachesBuilding(const CVuruzeDoc& doc) {
  return doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding() ||
         doc.GetPictures().GetSpectrogram().GetCache().IsBuilding();
}

void WaitForCaches(const CVuruzeDoc& doc) {
  while (CachesBuilding(doc)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A document open on `path`, ready to save; null when the open failed.
std::unique_ptr<CVuruzeDoc> OpenDocument(const std::string& path) {
  auto doc = std::make_unique<CVuruzeDoc>();
  if (!doc->OnOpenDocument(path)) return nullptr;
  doc->SetPathName(path, false);
  WaitForCaches(*doc);
  return doc;
}

// Selects the mark in the middle of the list; false when there is none.
bool SelectMiddleMark(CVuruzeDoc& doc) {
  const auto& points = doc.GetWorkWave().cue.points;
  if (points.size() == 0) return false;
  return doc.GetPictures().SelectMark(points[points.size() / 2].id);
}

// One Insert, after a delete when the list is full: the edit before a save.
bool EditOneMark(CVuruzeDoc& doc) {
  if (!doc.CanAddMark()) {
    if (!SelectMiddleMark(doc)) return false;
    doc.DeleteMarks(0, 0);
  }
  const std::size_t before = doc.GetWorkWave().cue.points.size();
  doc.AddMark(doc.GetWorkWave().GetFrameCount() / 3 + 1, true);
  return doc.GetWorkWave().cue.points.size() == before + 1;
}

int Marks(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// Every box the document shows is answered No and counted.
struct Boxes {
  int shown = 0;
  Dialog::CScopedMessageBoxFunction scope{[this](const std::string&, Dialog::MessageBoxButtons) {
    ++shown;
    return Dialog::MessageBoxAnswer::No;
  }};
};

// Times `step`, records it under `op` and answers its time in seconds; -1,
// the run ended with `failure`, when it answers false or a box came up.
double Timed(benchmark::State& state, const Boxes& boxes, const char* op, const std::function<bool()>& step,
             const char* failure) {
  const auto start = Clock::now();
  const bool ok = step();
  const double ms = MsSince(start);
  if (!ok || boxes.shown > 0) {
    state.SkipWithError(failure);
    return -1;
  }
  Record(op, Marks(state), ms);
  return ms / 1000;
}

void BM_Open(benchmark::State& state) {
  const int marks = Marks(state);
  if (!MakeInputs(marks)) return state.SkipWithError("inputs");
  const std::string path = g_folder + "open.wav";
  if (!CopyFile(MonoPath(marks), path)) return state.SkipWithError("copy");
  Boxes boxes;
  for (auto _ : state) {
    auto doc = std::make_unique<CVuruzeDoc>();
    const double seconds = Timed(state, boxes, "open", [&] {
      return doc->OnOpenDocument(path) && doc->GetWorkWave().cue.points.size() == static_cast<std::size_t>(marks);
    }, "the recording did not open whole");
    if (seconds < 0) break;
    state.SetIterationTime(seconds);
    WaitForCaches(*doc);
  }
  RemoveRecording(path);
}

// Ctrl+S of `source`'s copy, each after one edit.
void CtrlS(benchmark::State& state, const std::string& source, const char* op) {
  const std::string path = g_folder + op + std::string(".wav");
  if (!CopyFile(source, path)) return state.SkipWithError("copy");
  Boxes boxes;
  auto doc = OpenDocument(path);
  if (!doc) return state.SkipWithError("open");
  // The first save gives the file the layout every later one keeps.
  if (!EditOneMark(*doc) || !doc->OnSaveDocument(path)) return state.SkipWithError("first save");
  WaitForCaches(*doc);
  for (auto _ : state) {
    if (!EditOneMark(*doc)) {
      state.SkipWithError("edit");
      break;
    }
    const double seconds = Timed(state, boxes, op, [&] { return doc->OnSaveDocument(path); }, "the save failed");
    if (seconds < 0) break;
    state.SetIterationTime(seconds);
    WaitForCaches(*doc);
  }
  doc.reset();
  RemoveRecording(path);
}

void BM_CtrlS(benchmark::State& state) {
  if (!MakeInputs(Marks(state))) return state.SkipWithError("inputs");
  CtrlS(state, MonoPath(Marks(state)), "ctrl_s");
}

void BM_CtrlSConverted(benchmark::State& state) {
  if (!MakeInputs(Marks(state))) return state.SkipWithError("inputs");
  CtrlS(state, ConvertedPath(Marks(state)), "ctrl_s_conv");
}

// The first Ctrl+S of a fresh copy of `source`, after one edit.
void FirstCtrlS(benchmark::State& state, const std::string& source, const char* op) {
  const std::string path = g_folder + op + std::string(".wav");
  Boxes boxes;
  for (auto _ : state) {
    RemoveRecording(path);
    if (!CopyFile(source, path)) {
      state.SkipWithError("copy");
      break;
    }
    auto doc = OpenDocument(path);
    if (!doc || !EditOneMark(*doc)) {
      state.SkipWithError("open");
      break;
    }
    ::malloc_trim(0);
    const double seconds = Timed(state, boxes, op, [&] { return doc->OnSaveDocument(path); }, "the save failed");
    if (seconds < 0) break;
    state.SetIterationTime(seconds);
    WaitForCaches(*doc);
  }
  RemoveRecording(path);
}

void BM_FirstCtrlS(benchmark::State& state) {
  if (!MakeInputs(Marks(state))) return state.SkipWithError("inputs");
  FirstCtrlS(state, AlignedPath(MonoPath(Marks(state))), "first_ctrl_s");
}

void BM_FirstCtrlSConverted(benchmark::State& state) {
  if (!MakeInputs(Marks(state))) return state.SkipWithError("inputs");
  FirstCtrlS(state, AlignedPath(ConvertedPath(Marks(state))), "first_ctrl_s_conv");
}

void BM_SaveAs(benchmark::State& state) {
  const int marks = Marks(state);
  if (!MakeInputs(marks)) return state.SkipWithError("inputs");
  const std::string paths[2] = {g_folder + "save_as_a.wav", g_folder + "save_as_b.wav"};
  if (!CopyFile(MonoPath(marks), paths[0])) return state.SkipWithError("copy");
  Boxes boxes;
  auto doc = OpenDocument(paths[0]);
  if (!doc) return state.SkipWithError("open");
  int turn = 0;
  for (auto _ : state) {
    const std::string& target = paths[++turn % 2];
    RemoveRecording(target);
    if (!EditOneMark(*doc)) {
      state.SkipWithError("edit");
      break;
    }
    const double seconds = Timed(state, boxes, "save_as", [&] {
      if (!doc->OnSaveDocument(target)) return false;
      doc->SetPathName(target, false);
      return true;
    }, "the save failed");
    if (seconds < 0) break;
    state.SetIterationTime(seconds);
    WaitForCaches(*doc);
  }
  doc.reset();
  for (const std::string& path : paths) RemoveRecording(path);
}

void BM_Export(benchmark::State& state) {
  const int marks = Marks(state);
  if (!MakeInputs(marks)) return state.SkipWithError("inputs");
  Boxes boxes;
  auto doc = OpenDocument(MonoPath(marks));
  if (!doc) return state.SkipWithError("open");
  const std::string target = g_folder + "export.lab";
  Dialog::CScopedSaveFileDialogFunction choose([&target](const Dialog::CSaveFileRequest&) { return target; });
  for (auto _ : state) {
    const double seconds = Timed(state, boxes, "export", [&] {
      doc->OnCmdMsg(CommandId::ID_LABEL_EXPORT, 0, nullptr);
      struct stat info {};
      return ::stat(target.c_str(), &info) == 0 && info.st_size > 0;
    }, "the export failed");
    if (seconds < 0) break;
    state.SetIterationTime(seconds);
    ::unlink(target.c_str());
  }
}

void BM_Import(benchmark::State& state) {
  const int marks = Marks(state);
  if (!MakeInputs(marks)) return state.SkipWithError("inputs");
  Boxes boxes;
  auto doc = OpenDocument(MonoPath(marks));
  if (!doc) return state.SkipWithError("open");
  const std::string labels = LabelsPath(marks);
  Dialog::CScopedOpenFileDialogFunction choose([&labels](const Dialog::COpenFileRequest&) { return labels; });
  for (auto _ : state) {
    const double seconds = Timed(state, boxes, "import", [&] {
      doc->OnCmdMsg(CommandId::ID_LABEL_IMPORT, 0, nullptr);
      return doc->GetLastLabelFileRead().read &&
             doc->GetWorkWave().cue.points.size() == static_cast<std::size_t>(marks);
    }, "the import failed");
    if (seconds < 0) break;
    state.SetIterationTime(seconds);
  }
}

// Where a child's standard error goes, to be shown when it fails.
std::string ChildErrors() { return g_folder + "child.err"; }

// The end of what the last child wrote to its standard error.
std::string LastChildErrors() {
  std::ifstream in(ChildErrors());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.substr(text.size() > 400 ? text.size() - 400 : 0);
}

// Runs `args` to its end with its standard output into `output`; its peak
// memory in KiB, as /usr/bin/time reads it, into *peakKiB (a child's own
// count would start from this process's, which the spawn shares until the
// exec). False when it could not run or failed.
bool RunChild(const std::vector<std::string>& args, long* peakKiB, const std::string& output) {
  const std::string peakFile = g_folder + "peak.txt";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
  timed.insert(timed.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& arg : timed) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, ChildErrors().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  std::ifstream(peakFile) >> *peakKiB;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The recording of `marks` marks copied anew to `path`; false, the state
// told, when the copy cannot be made.
bool FreshCopy(benchmark::State& state, int marks, const std::string& path) {
  RemoveRecording(path);
  const bool copied = CopyFile(MonoPath(marks), path);
  if (!copied) state.SkipWithError("copy");
  return copied;
}

void BM_VadMarks(benchmark::State& state) {
  const int marks = Marks(state);
  if (!MakeInputs(marks)) return state.SkipWithError("inputs");
  const std::string recording = g_folder + "vad_marks.wav";
  const std::string printed = g_folder + "vad_marks.out";
  const Boxes boxes;
  for (auto _ : state) {
    if (!FreshCopy(state, marks, recording)) break;
    long peak = 0;
    const double seconds = Timed(state, boxes, "vad_marks", [&] {
      if (!RunChild({g_vadMarks, recording, LabelsPath(marks)}, &peak, printed)) return false;
      std::ifstream lines(printed);
      return std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n') == marks;
    }, "vad_marks failed");
    if (seconds < 0) std::fprintf(stderr, "vad_marks: %s\n", LastChildErrors().c_str());
    if (seconds < 0) break;
    state.SetIterationTime(seconds);
    Record("vad_marks_peak_mib", marks, static_cast<double>(peak) / 1024);
  }
  RemoveRecording(recording);
  ::unlink(printed.c_str());
}

// Delete, Insert, undo and redo of one mark in the middle, timed one by one;
// the count is as before after each round.
void BM_Edits(benchmark::State& state) {
  const int marks = Marks(state);
  if (!MakeInputs(marks)) return state.SkipWithError("inputs");
  Boxes boxes;
  auto doc = OpenDocument(MonoPath(marks));
  if (!doc) return state.SkipWithError("open");
  for (auto _ : state) {
    if (!SelectMiddleMark(*doc)) {
      state.SkipWithError("select");
      break;
    }
    const std::int64_t position = doc->GetPictures().GetLabelBar().GetSelectedPosition();
    const std::size_t count = doc->GetWorkWave().cue.points.size();
    const auto holds = [&doc](std::size_t n) { return doc->GetWorkWave().cue.points.size() == n; };
    const double steps[] = {
        Timed(state, boxes, "delete", [&] { doc->DeleteMarks(0, 0); return holds(count - 1); }, "delete"),
        Timed(state, boxes, "insert", [&] { doc->AddMark(position, true); return holds(count); }, "insert"),
        Timed(state, boxes, "undo", [&] { return doc->Undo() && holds(count - 1); }, "undo"),
        Timed(state, boxes, "redo", [&] { return doc->Redo() && holds(count); }, "redo"),
    };
    if (std::any_of(std::begin(steps), std::end(steps), [](double s) { return s < 0; })) break;
    state.SetIterationTime(steps[0] + steps[1] + steps[2] + steps[3]);
  }
}

// The child's part of BM_PeakMemory: the editor's session on `path`.
int PeakSession(const std::string& path) {
  Boxes boxes;
  auto doc = OpenDocument(path);
  if (!doc) return 1;
  for (int edit = 0; edit < 21; ++edit)
    if (!EditOneMark(*doc)) return 1;
  if (!doc->Undo() || !doc->OnSaveDocument(path)) return 1;
  const std::string target = path + ".export.lab";
  Dialog::CScopedSaveFileDialogFunction choose([&target](const Dialog::CSaveFileRequest&) { return target; });
  doc->OnCmdMsg(CommandId::ID_LABEL_EXPORT, 0, nullptr);
  ::unlink(target.c_str());
  return boxes.shown == 0 ? 0 : 1;
}

// Events handled until the document's caches are built.
void Settle(const CVuruzeDoc& doc) {
  do {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (CachesBuilding(doc));
  QCoreApplication::processEvents();
}

// The child's part of BM_SessionPeak: the editor whole on `path`, the label
// file `labels` imported.
int AppSession(const std::string& path, const std::string& labels) {
  Boxes boxes;
  const std::string world = path + ".world/";
  ::mkdir(world.c_str(), 0700);
  ::mkdir((world + "bin").c_str(), 0700);
  ::mkdir((world + "run").c_str(), 0700);
  CVuruzeAppSettings settings;
  settings.profile = std::make_shared<Platform::IniProfile>(world + "VAD.ini");
  settings.programFolder = world + "bin/";
  settings.instanceFolder = world + "run/";
  CVuruzeApp app(settings);
  if (!app.InitInstance({path}) || app.GetDocument() == nullptr) return 1;
  CVuruzeDoc& doc = *app.GetDocument();
  CMainFrame& frame = *app.GetMainFrame();
  Settle(doc);
  const std::size_t marks = doc.GetWorkWave().cue.points.size();
  if (!EditOneMark(doc)) return 1;
  Settle(doc);
  frame.OnCommand(CommandId::ID_FILE_SAVE, 0);
  Settle(doc);
  if (doc.IsModified()) return 1;
  {
    Dialog::CScopedOpenFileDialogFunction choose([&labels](const Dialog::COpenFileRequest&) { return labels; });
    frame.OnCommand(CommandId::ID_LABEL_IMPORT, 0);
  }
  Settle(doc);
  if (!doc.GetLastLabelFileRead().read || doc.GetWorkWave().cue.points.size() != marks) return 1;
  frame.OnCommand(CommandId::ID_FILE_SAVE, 0);
  Settle(doc);
  if (doc.IsModified()) return 1;
  app.ExitInstance();
  return boxes.shown == 0 ? 0 : 1;
}

// The editor's session on a fresh copy of `source`; its peak under `op`.
void SessionPeak(benchmark::State& state, const std::string& source, const char* op) {
  const int marks = Marks(state);
  const std::string path = g_folder + "session.wav";
  for (auto _ : state) {
    RemoveRecording(path);
    if (!CopyFile(source, path)) {
      state.SkipWithError("copy");
      break;
    }
    long peak = 0;
    const auto start = Clock::now();
    if (!RunChild({g_self, "--app-session", path, LabelsPath(marks)}, &peak, "/dev/null")) {
      std::fprintf(stderr, "the session: %s\n", LastChildErrors().c_str());
      state.SkipWithError("the session failed");
      break;
    }
    state.SetIterationTime(MsSince(start) / 1000);
    Record(op, marks, static_cast<double>(peak) / 1024);
  }
  if (!std::getenv("VAD_BENCH_KEEP")) RemoveRecording(path);
  WideUse::DeleteFolderTree(path + ".world", false);
}

void BM_SessionPeak(benchmark::State& state) {
  if (!MakeInputs(Marks(state))) return state.SkipWithError("inputs");
  SessionPeak(state, AlignedPath(MonoPath(Marks(state))), "session_peak_mib");
}

void BM_SessionPeakConverted(benchmark::State& state) {
  if (!MakeInputs(Marks(state))) return state.SkipWithError("inputs");
  SessionPeak(state, AlignedPath(ConvertedPath(Marks(state))), "session_peak_mib_conv");
}

void BM_PeakMemory(benchmark::State& state) {
  const int marks = Marks(state);
  if (!MakeInputs(marks)) return state.SkipWithError("inputs");
  const std::string path = g_folder + "peak.wav";
  for (auto _ : state) {
    if (!FreshCopy(state, marks, path)) break;
    long peak = 0;
    const auto start = Clock::now();
    if (!RunChild({g_self, "--peak-session", path}, &peak, "/dev/null")) {
      std::fprintf(stderr, "the session: %s\n", LastChildErrors().c_str());
      state.SkipWithError("the session failed");
      break;
    }
    state.SetIterationTime(MsSince(start) / 1000);
    Record("peak_mib", marks, static_cast<double>(peak) / 1024);
  }
  RemoveRecording(path);
}

std::vector<int> Sizes() {
  std::vector<int> sizes = {1000, 10000, 100000, 1048576};
  if (const char* chosen = std::getenv("VAD_BENCH_MARKS"); chosen != nullptr && chosen[0] != '\0') {
    sizes.clear();
    std::stringstream list(chosen);
    for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoi(item));
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the editor sets it up.
  Platform::KeepFreedMemoryForReuse();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 4 && std::string(argv[1]) == "--app-session") {
    QApplication app(argc, argv);
    return AppSession(argv[2], argv[3]);
  }
  QGuiApplication app(argc, argv);
  struct Folder : WideUse::IWaveCacheFolderProvider {
    std::string GetWaveCacheFolderPath() const override { return WideUse::GetTempFolder() + "WVCache/"; }
  };
  ::mkdir((WideUse::GetTempFolder() + "WVCache").c_str(), 0700);
  WideUse::SetWaveCacheFolderProvider(std::make_shared<Folder>());
  if (argc == 3 && std::string(argv[1]) == "--peak-session") return PeakSession(argv[2]);

  benchmark::Initialize(&argc, argv);
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  // The bench programs are built in bench/ of the build folder, vad_marks in the folder itself.
  g_self.assign(self, static_cast<std::size_t>(length));
  g_vadMarks = WideUse::CSplitPath(g_self).GetFolder() + "../vad_marks";
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") + "/bench_marks_XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  g_folder = folder + "/";

  const std::vector<int> sizes = Sizes();
  struct Op {
    const char* name;
    void (*run)(benchmark::State&);
  };
  const Op ops[] = {{"BM_Open", BM_Open},
                    {"BM_CtrlS", BM_CtrlS},
                    {"BM_CtrlSConverted", BM_CtrlSConverted},
                    {"BM_FirstCtrlS", BM_FirstCtrlS},
                    {"BM_FirstCtrlSConverted", BM_FirstCtrlSConverted},
                    {"BM_SaveAs", BM_SaveAs},
                    {"BM_Export", BM_Export},
                    {"BM_Import", BM_Import},
                    {"BM_VadMarks", BM_VadMarks},
                    {"BM_Edits", BM_Edits},
                    {"BM_PeakMemory", BM_PeakMemory},
                    {"BM_SessionPeak", BM_SessionPeak},
                    {"BM_SessionPeakConverted", BM_SessionPeakConverted}};
  for (const Op& op : ops) {
    for (const int marks : sizes) {
      // Each step starts on a heap that holds nothing the steps before it
      // freed: a small size would otherwise find its memory warm.
      benchmark::RegisterBenchmark(op.name, [run = op.run](benchmark::State& state) {
        ::malloc_trim(0);
        run(state);
      })
          ->Arg(marks)
          // One session gives the peak; times are the median of their rounds.
          // An edit takes a millisecond or less: its median wants more rounds.
          ->Iterations(op.run == BM_PeakMemory || op.run == BM_SessionPeak || op.run == BM_SessionPeakConverted ? 1 : op.run == BM_Edits ? 21 : marks >= 1000000 ? 3 : 5)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!std::getenv("VAD_BENCH_KEEP")) WideUse::DeleteFolderTree(folder, false);

  // One line per figure, for bench/report.sh: the median of the rounds.
  for (const auto& [name, values] : g_figures) std::printf("many-marks %s: %.3f\n", name.c_str(), Median(values));
  return 0;
}
