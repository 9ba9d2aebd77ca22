// The document's commands: which are enabled and checked and what each does;
// the view's go to its pictures, the play commands to its playback.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/label_export.h"
#include "document/message_box.h"
#include "document/overlay_curves.h"
#include "document/view_geometry.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "platform/file_io.h"

namespace {

constexpr double kNarrowBandWindowSeconds = 0.03;
constexpr double kWideBandWindowSeconds = 0.003;
const char* const kTextFileImportFailed = "TXTファイルの読み込みに失敗しました。";
const char* const kLabelFileImportFailed = "ラベルファイルの読み込みに失敗しました。";
const char* const kUntimedRate = "サンプリング周波数が ";
const char* const kUntimedRateEnd =
    " Hz のため、ラベルの時刻を求めることができません。ラベルファイルは書き出しませんでした。";
const char* const kNoLabelToExport =
    "\n音声データがなく、書き出すラベルもないため、ラベルファイルは書き出しませんでした。"
    "マークはファイルにそのまま残っています。";

// a - b, but 0 when a <= b.
std::int64_t StepBack(std::int64_t a, std::int64_t b) { return a <= b ? 0 : a - b; }

// Every ".wav" file of path's folder (any letter case, no folders), in byte order.
std::vector<std::string> WaveFilesBeside(const std::string& path) {
  if (path.empty()) return {};
  std::vector<std::string> files = WideUse::ListFiles(WideUse::CSplitPath(path).GetFolder(), "*.wav");
  std::sort(files.begin(), files.end());
  return files;
}

// Whether `path` is a regular file that begins as a WAVE file does. Opened
// without waiting, so that a FIFO cannot hold the window.
bool IsRegularWaveFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  char head[12] = {};
  const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    Platform::ReadFully(fd, head, sizeof head).count == sizeof head;
  ::close(fd);
  const std::string_view root(head, 4);
  return read && (root == "RIFF" || root == "RF64") && std::string_view(head + 8, 4) == "WAVE";
}

}  // namespace

void CVuruzeDoc::RegisterCommands() {
  using namespace CommandId;
  CCommandTable& commands = Commands();
  // A menu can be stale, and keys and other windows send commands without
  // asking first.
  commands.SetWhenDisabled(CCommandTable::WhenDisabled::Drop);
  const auto open = [this] { return !GetPathName().empty(); };
  const auto hasFile = [this] { return m_playback.IsPlayable(); };
  const auto rate = [this]() -> std::int64_t { return m_workWave.format.nSamplesPerSec; };
  const auto notSaving = [this] { return !m_saving; };
  const auto openNotSaving = [this] { return !GetPathName().empty() && !m_saving; };
  // The last resort: the history is the user's way back from a bad edit.
  const auto lastResort = [](auto step) {
    return [step] {
      try {
        step();
      } catch (...) {
        Dialog::ShowMessageBox(kSeriousError);
      }
    };
  };

  // Playback.
  CDocumentPlayback& playback = m_playback;
  commands.Add(ID_PLAY_RATE_RESET, [&playback] { return playback.IsRateChanged(); }, [&playback] { playback.ResetRate(); });
  commands.Add(
      ID_PLAY, [&playback] { return CheckedState{playback.IsPlayable(), playback.IsPlaying() && !playback.IsLooping()}; },
      [&playback] { playback.Play(); });
  commands.Add(
      ID_STOP,
      [&playback] {
        const bool hasFile = playback.IsPlayable();
        return CheckedState{hasFile, hasFile && !playback.IsPlaying()};
      },
      [&playback] { playback.Stop(); });
  commands.Add(
      ID_LOOP_PLAY,
      [&playback] { return CheckedState{playback.IsPlayable(), playback.IsPlaying() && playback.IsLooping()}; },
      [&playback] { playback.LoopPlay(); });
  const auto position = [&playback] { return playback.GetCurrentPosition(); };
  commands.Add(ID_SEEK_TOP, hasFile, [&playback] { playback.Seek(0, true); });
  commands.Add(ID_REWIND, hasFile, [&playback, position, rate] { playback.Seek(StepBack(position(), rate()), true); });
  commands.Add(ID_FAST_FORWARD, hasFile,
               [&playback, position, rate] { playback.Seek(ViewGeometry::SaturatingAdd(position(), rate()), true); });
  commands.Add(ID_SEEK_END, hasFile, [this] { m_playback.Seek(m_workWave.GetFrameCount(), false); });
  const Wave::CViewState& view = m_pictures.GetViewState();
  commands.Add(ID_STEP_BACK_PIXEL, hasFile,
               [this, &view, position] { m_playback.Seek(StepBack(position(), view.samplesPerPixel), true); });
  commands.Add(ID_STEP_FORWARD_PIXEL, hasFile, [this, &view, position] {
    m_playback.Seek(ViewGeometry::SaturatingAdd(position(), view.samplesPerPixel), true);
  });
  commands.Add(
      ID_PREV_MARK, [this, hasFile, position] { return hasFile() && m_pictures.GetLabelBar().HasPrevMark(position()); },
      [this] { GoToMark(false); });
  commands.Add(
      ID_NEXT_MARK, [this, hasFile, position] { return hasFile() && m_pictures.GetLabelBar().HasNextMark(position()); },
      [this] { GoToMark(true); });

  // Zoom.
  CDocumentPictures& pictures = m_pictures;
  const Mark::CSampleWaveViewer& waveViewer = m_pictures.GetWaveViewer();
  commands.Add(
      ID_ZOOM_TO_SELECTION, [&waveViewer, open] { return open() && waveViewer.HasSelection(); },
      [&pictures, &waveViewer] { pictures.ZoomTime(waveViewer.GetZoomPower()); });
  commands.Add(
      ID_LEVEL_ZOOM_IN, [&view, open] { return open() && view.levelZoom < kMaxCommandLevelZoom; },
      [&pictures, &view] { pictures.SetLevelZoom(std::min(view.levelZoom * 2, kMaxCommandLevelZoom)); });
  commands.Add(
      ID_TIME_ZOOM_IN, [&view, open] { return open() && view.samplesPerPixel > 1; },
      [&pictures, &view] { pictures.ZoomTime(std::max(view.samplesPerPixel / 2, 1)); });
  const auto levelZoomed = [&view, open] { return open() && view.levelZoom > 1; };
  commands.Add(ID_LEVEL_ZOOM_OUT, levelZoomed,
               [&pictures, &view] { pictures.SetLevelZoom(std::max(view.levelZoom / 2, 1)); });
  commands.Add(
      ID_TIME_ZOOM_OUT, [&view, open] { return open() && view.samplesPerPixel < kMaxSamplesPerPixel; },
      [&pictures, &view] { pictures.ZoomTime(std::min(view.samplesPerPixel * 2, kMaxSamplesPerPixel)); });
  commands.Add(ID_LEVEL_ZOOM_RESET, levelZoomed, [&pictures] { pictures.SetLevelZoom(1); });
  commands.Add(ID_FIT_ALL, open, [&pictures] { pictures.FitAll(); });

  // History and marks.
  commands.Add(ID_UNDO, [this] { return CanUndo(); }, lastResort([this] { Undo(); }));
  commands.Add(ID_REDO, [this] { return CanRedo(); }, lastResort([this] { Redo(); }));
  const CLabelBar& labelBar = m_pictures.GetLabelBar();
  commands.Add(
      ID_SNAP_FORWARD,
      [&labelBar, open] {
        return open() && labelBar.HasSelection() && labelBar.GetSelectedPosition() < labelBar.GetSnapBounds().second;
      },
      [this] { SnapSelectedMark(true); });
  commands.Add(
      ID_SNAP_BACKWARD,
      [&labelBar, open] {
        return open() && labelBar.HasSelection() && labelBar.GetSelectedPosition() > labelBar.GetSnapBounds().first;
      },
      [this] { SnapSelectedMark(false); });
  commands.Add(
      ID_GRID, [&labelBar] { return CheckedState{true, labelBar.IsSnappingToGrid()}; },
      [&pictures] { pictures.ToggleSnapToGrid(); });
  commands.Add(ID_LABEL_EXPORT, openNotSaving, [this] { ExportLabels(); });
  commands.Add(ID_LABEL_IMPORT, notSaving, [this] { ImportLabels(); });

  // Play auto-scroll.
  using ViewGeometry::AutoScroll;
  const std::pair<std::uint32_t, AutoScroll> autoScrollModes[] = {
      {ID_AUTO_SCROLL_NONE, AutoScroll::Off}, {ID_AUTO_SCROLL_CENTRE, AutoScroll::Centre}, {ID_AUTO_SCROLL_PAGE, AutoScroll::Page}};
  for (const auto& entry : autoScrollModes) {
    const AutoScroll mode = entry.second;
    commands.Add(
        entry.first, [&pictures, mode] { return CheckedState{true, pictures.GetAutoScroll() == mode}; },
        [&pictures, mode] { pictures.SetAutoScroll(mode); });
  }

  // Analyses and what the waveform area shows.
  commands.Add(ID_PITCH_MARKS, hasFile, [this] { ExtractPitchMarks(); });
  commands.Add(ID_ZERO_CROSSINGS, hasFile, [this] { FindZeroCrossings(); });
  commands.Add(ID_SEGMENT_INFORMATION, hasFile, [this] { ComputeSegmentInfo(); });
  commands.Add(
      ID_SHOW_WAVEFORM, [&waveViewer] { return CheckedState{true, waveViewer.IsWaveformShown()}; },
      [&pictures] { pictures.ToggleWaveform(); });
  const std::vector<OverlayCurve>& overlays = GetOverlayCurves();
  for (std::size_t i = 0; i < overlays.size(); ++i)
    commands.Add(
        overlays[i].commandId, [&waveViewer, i] { return CheckedState{true, waveViewer.IsOverlayShown(i)}; },
        [&pictures, i] { pictures.ToggleOverlay(i); });

  // The spectrogram's band and window.
  const Wave::CSpectrogramViewer& spectrogram = m_pictures.GetSpectrogram();
  commands.Add(
      ID_BAND_NARROWER,
      [&spectrogram, open] { return open() && spectrogram.GetBandHighBin() / 2 != spectrogram.GetBandLowBin() * 2; },
      [&pictures, &spectrogram] {
        pictures.SetSpectrogramBand(spectrogram.GetBandLowBin() * 2, spectrogram.GetBandHighBin() / 2);
      });
  commands.Add(
      ID_BAND_WIDER,
      [&spectrogram, open] {
        return open() && spectrogram.GetBandHighBin() * 2 <= spectrogram.GetCache().GetFftSize() / 2 + 1;
      },
      [&pictures, &spectrogram] {
        pictures.SetSpectrogramBand(spectrogram.GetBandLowBin() / 2, spectrogram.GetBandHighBin() * 2);
      });
  commands.Add(ID_BAND_FULL, open,
               [&pictures, &spectrogram] { pictures.SetSpectrogramBand(0, spectrogram.GetCache().GetFftSize() / 2); });
  commands.Add(
      ID_NARROW_BAND, [this, open] { return CheckedState{open(), m_narrowBand == 1}; },
      [this] { ChooseSpectrogramWindow(true); });
  commands.Add(
      ID_WIDE_BAND, [this, open] { return CheckedState{open(), m_narrowBand == 0}; },
      [this] { ChooseSpectrogramWindow(false); });
  commands.Add(ID_TOP_FREQUENCY_4K, open, [&pictures] { pictures.SetSpectrogramTopFrequency(4000); });
  commands.Add(ID_TOP_FREQUENCY_8K, open, [&pictures] { pictures.SetSpectrogramTopFrequency(8000); });

  // Files: the folder's recordings; the framework's save commands (the main
  // frame keeps the window alive meanwhile).
  commands.Add(ID_NEXT_FILE, open, [this] { OpenNeighbourFile(true); });
  commands.Add(ID_PREV_FILE, open, [this] { OpenNeighbourFile(false); });
  commands.Add(
      ID_FILE_SAVE,
      [this, open] {
        return IsModified() && open() && !m_saving && !m_pictures.GetWaveViewer().GetOverviewCache().IsBuilding();
      },
      [this] { DoFileSave(); });
  commands.Add(
      ID_FILE_SAVE_AS,
      [this, open] { return open() && !m_saving && !m_pictures.GetWaveViewer().GetOverviewCache().IsBuilding(); },
      [this] { OnFileSaveAs(); });

  // Reported on here, carried out by the view (the scrolls) or the
  // application (close and open).
  for (const std::uint32_t id :
       {ID_SCROLL_PAGE_LEFT, ID_SCROLL_PAGE_RIGHT, ID_SCROLL_QUARTER_RIGHT, ID_SCROLL_QUARTER_LEFT})
    commands.AddState(id, open);
  commands.AddState(ID_FILE_NEW, openNotSaving);
  commands.AddState(ID_FILE_OPEN, notSaving);
}

RiffWave::CRiffWaveModel CVuruzeDoc::GetLabelExportModel() const {
  RiffWave::CRiffWaveModel model = m_workWave;
  if (m_fileWave.data.present) return model;
  // Without samples the shown marks lie on frame 0, alike at any rate: the
  // file's marks join them at the file's own.
  model.format = m_fileWave.format;
  std::vector<std::uint32_t> used;
  for (const RiffWave::CCueChunk* cue : {&m_workWave.cue, &m_cueNotShown})
    for (const RiffWave::CCuePoint& point : cue->points) used.push_back(point.id);
  std::sort(used.begin(), used.end());
  std::vector<std::uint32_t> fileIds;
  for (const RiffWave::CCuePoint& point : m_cueNotShown.points) fileIds.push_back(point.id);
  std::sort(fileIds.begin(), fileIds.end());
  // A shown mark whose id one of the file's also has takes a free one, so
  // that each keeps its own label.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;
  std::uint64_t candidate = 0;
  for (RiffWave::CCuePoint& point : model.cue.points) {
    if (!std::binary_search(fileIds.begin(), fileIds.end(), point.id)) continue;
    const auto same = std::find_if(moved.begin(), moved.end(), [&](const auto& m) { return m.first == point.id; });
    if (same != moved.end()) {
      point.id = same->second;
      continue;
    }
    do {
      ++candidate;
    } while (candidate <= 0xFFFFFFFEu && std::binary_search(used.begin(), used.end(), candidate));
    if (candidate > 0xFFFFFFFEu) break;
    moved.emplace_back(point.id, static_cast<std::uint32_t>(candidate));
    point.id = static_cast<std::uint32_t>(candidate);
  }
  for (RiffWave::CLabelRecord& label : model.adtl.labels) {
    const auto same = std::find_if(moved.begin(), moved.end(), [&](const auto& m) { return m.first == label.cueId; });
    if (same != moved.end()) label.cueId = same->second;
  }
  std::uint32_t last = 0;
  for (const RiffWave::CCuePoint& point : m_cueNotShown.points) {
    model.cue.AddCuePoint(point);
    last = std::max(last, point.dwSampleOffset);
  }
  for (const RiffWave::CLabelRecord& label : m_labelsNotShown.labels) model.adtl.labels.push_back(label);
  model.adtl.hasLabels = model.adtl.hasLabels || !m_labelsNotShown.labels.empty();
  // The file gives no end: the last label runs to the last mark. At a byte
  // a frame the data's size holds any mark's frame.
  model.format.nBlockAlign = 1;
  model.data.size = last;
  return model;
}

std::string CVuruzeDoc::WhyLabelsCannotBeTimed(const RiffWave::CRiffWaveModel& model) {
  const std::uint32_t rate = model.format.nSamplesPerSec;
  // Every time would be 0; a rate past the int the times are worked out in
  // would read as one below 0.
  if (rate > 0 && rate <= static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return {};
  return "\n" + (kUntimedRate + std::to_string(rate) + kUntimedRateEnd);
}

void CVuruzeDoc::ExportLabels() {
  RiffWave::CRiffWaveModel model = GetLabelExportModel();
  if (const std::string why = WhyLabelsCannotBeTimed(model); !why.empty()) {
    Dialog::ShowMessageBox(GetPathName() + why);
    return;
  }
  const int rate = static_cast<int>(model.format.nSamplesPerSec);
  const CLabelExportContext context(std::move(model), GetPathName());
  // Offered for a recording without samples to keep its marks: a file
  // holding none would keep nothing.
  if (!m_fileWave.data.present && context.FormatLabelFile(rate).empty()) {
    Dialog::ShowMessageBox(GetPathName() + kNoLabelToExport);
    return;
  }
  Dialog::CSaveFileRequest request;
  request.initialFolder = WideUse::CSplitPath(GetPathName()).GetFolder();
  request.initialName = WideUse::CSplitPath(GetPathName()).GetFileTitle();
  // The extension without its dot.
  request.defaultExtension = GetLabelFileFormats().front().extension + 1;
  for (const LabelFileFormat& format : GetLabelFileFormats())
    request.filters.push_back({format.filterName, std::string("*") + format.extension});
  request.owner = GetHost() ? GetHost()->GetMainWindow() : nullptr;
  std::string path;
  if (!Dialog::ShowSaveFileDialog(path, request)) return;
  // Label text written over the recording (or its working copy) would lose it.
  if (IsDocumentFile(path) || (!m_strWorkPath.empty() && WideUse::IsSamePath(path, m_strWorkPath, true))) {
    Dialog::ShowMessageBox(kLabelExportFailed);
    return;
  }
  std::size_t replaced = 0;
  CLabelWriteFailure failure;
  // A file the user names is theirs to share or keep: its mode follows no
  // recording.
  if (!(context.*GetLabelFileFormatOrFirst(path).write)(path, rate, &replaced, std::nullopt, &failure))
    Dialog::ShowMessageBox(kLabelExportFailed + DescribeLabelWriteFailure(failure));
  else if (replaced > 0)
    Dialog::ShowMessageBox(DescribeReplacedLabelBreaks(replaced));
}

void CVuruzeDoc::ImportLabels() {
  // Without a recording every mark would land on frame 0 of an empty document.
  if (GetPathName().empty()) {
    Dialog::ShowMessageBox(kLabelFileWithoutWave);
    return;
  }
  Dialog::COpenFileRequest request;
  request.initialFolder = WideUse::CSplitPath(GetPathName()).GetFolder();
  request.filters = {{"すべてのファイル", "*.*"}};
  request.owner = GetHost() ? GetHost()->GetMainWindow() : nullptr;
  std::string path;
  if (Dialog::ShowOpenFileDialog(path, request)) ImportLabelFile(path);
}

bool CVuruzeDoc::ImportLabelFile(const std::string& path) {
  if (GetPathName().empty()) {
    Dialog::ShowMessageBox(kLabelFileWithoutWave);
    return false;
  }
  bool read = false;
  EditMarks([&] { return read = ReadLabelFile(path); });
  if (!read)
    Dialog::ShowMessageBox(WideUse::GetLowerExtension(path) == ".txt" ? kTextFileImportFailed : kLabelFileImportFailed);
  return read;
}

void CVuruzeDoc::ChooseSpectrogramWindow(bool narrow) {
  m_narrowBand = narrow ? 1 : 0;
  const double rate = m_workWave.format.nSamplesPerSec;
  SetFftSizeFor(static_cast<int>(rate * (narrow ? kNarrowBandWindowSeconds : kWideBandWindowSeconds)));
  m_pictures.OpenSpectrogram(m_strWorkPath, m_fftSize, m_cacheIdentity);
  NotifyCachesOpened();
  SendInitialUpdate();
}

void CVuruzeDoc::NotifyCachesOpened() {
  // Only the frame's tick reopens a finished build for the views; a build
  // nobody follows would leave the pane empty until the next open.
  if (GetHost()) GetHost()->SendCommandToMainWindow(CommandId::ID_CACHES_OPENED, 0);
  std::string text;
  for (const std::string* problem :
       {&m_pictures.GetWaveViewer().GetOverviewCache().GetFolderProblem(),
        &m_pictures.GetSpectrogram().GetCache().GetFolderProblem()}) {
    if (problem->empty() || std::find(m_reportedFolderProblems.begin(), m_reportedFolderProblems.end(), *problem) !=
                                m_reportedFolderProblems.end())
      continue;
    m_reportedFolderProblems.push_back(*problem);
    text += "\n" + *problem;
  }
  if (!text.empty()) Dialog::ShowMessageBox(kCacheFolderFallback + text);
}

void CVuruzeDoc::GoToMark(bool next) {
  // From the audible position also while playing, as the enable rule
  // judges: from where playback began, the command would go back to the
  // same mark again and again.
  const std::int64_t base = m_playback.GetCurrentPosition();
  m_playback.SetPlayPosition(next ? m_pictures.GetLabelBar().GetNextMarkPosition(base)
                                  : m_pictures.GetLabelBar().GetPrevMarkPosition(base));
  if (m_pictures.SelectMarkAt(m_playback.GetCurrentPosition())) NotifyMarkSelection();
}

void CVuruzeDoc::OpenNeighbourFile(bool next) {
  const auto neighbour = [next](const std::string& path) {
    return next ? FindNextWaveFile(path) : FindPrevWaveFile(path);
  };
  IDocumentHost* host = GetHost();
  for (std::string candidate = neighbour(GetPathName()); !candidate.empty(); candidate = neighbour(candidate)) {
    // What is no WAVE file at all (a FIFO, a link that leads nowhere, some
    // other file named ".wav") is passed over without a word.
    if (!IsRegularWaveFile(candidate)) continue;
    if (host && host->OpenFileAsDocument(candidate)) return;
    // Changes the user chose to keep are not walked past, nor an open the
    // user cancelled.
    if (IsModified() || m_openCancelled) return;
  }
  Dialog::ShowMessageBox(next ? kNoNextFile : kNoPrevFile);
}

std::string CVuruzeDoc::FindNextWaveFile(const std::string& path) {
  const std::string full = WideUse::GetFullPath(path);
  const std::vector<std::string> files = WaveFilesBeside(full);
  for (std::size_t i = 0; i + 1 < files.size(); ++i)
    if (files[i] == full) return files[i + 1];
  return {};
}

std::string CVuruzeDoc::FindPrevWaveFile(const std::string& path) {
  const std::string full = WideUse::GetFullPath(path);
  const std::vector<std::string> files = WaveFilesBeside(full);
  for (std::size_t i = files.size(); i-- > 1;)
    if (files[i] == full) return files[i - 1];
  return {};
}
