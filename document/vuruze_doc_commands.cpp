// The document's commands: which are enabled and checked, what each does,
// and the view and play state they change.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/label_export.h"
#include "document/message_box.h"
#include "document/overlay_curves.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "platform/file_io.h"

namespace {

constexpr std::int64_t kLastFrame = std::numeric_limits<std::int64_t>::max();
// Scrolling stops when this share of a page (in percent) still shows data.
constexpr std::int64_t kFilledPagePercent = 90;
constexpr double kNarrowBandWindowSeconds = 0.03;
constexpr double kWideBandWindowSeconds = 0.003;
const char* const kLabelImportFailed = "TXTファイルの読み込みに失敗しました。";

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > kLastFrame - b) return kLastFrame;
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
  return a + b;
}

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
               [&playback, position, rate] { playback.Seek(SaturatingAdd(position(), rate()), true); });
  commands.Add(ID_SEEK_END, hasFile, [this] { m_playback.Seek(m_workWave.GetFrameCount(), false); });
  commands.Add(ID_STEP_BACK_PIXEL, hasFile,
               [this, position] { m_playback.Seek(StepBack(position(), m_view.samplesPerPixel), true); });
  commands.Add(ID_STEP_FORWARD_PIXEL, hasFile,
               [this, position] { m_playback.Seek(SaturatingAdd(position(), m_view.samplesPerPixel), true); });
  commands.Add(
      ID_PREV_MARK, [this, hasFile, position] { return hasFile() && m_labelBar.HasPrevMark(position()); },
      [this] { GoToMark(false); });
  commands.Add(
      ID_NEXT_MARK, [this, hasFile, position] { return hasFile() && m_labelBar.HasNextMark(position()); },
      [this] { GoToMark(true); });

  // Zoom.
  commands.Add(
      ID_ZOOM_TO_SELECTION, [this, open] { return open() && m_waveViewer.HasSelection(); },
      [this] { ZoomTime(m_waveViewer.GetZoomPower()); });
  commands.Add(
      ID_LEVEL_ZOOM_IN, [this, open] { return open() && m_view.levelZoom < kMaxCommandLevelZoom; },
      [this] { SetLevelZoom(std::min(m_view.levelZoom * 2, kMaxCommandLevelZoom)); });
  commands.Add(
      ID_TIME_ZOOM_IN, [this, open] { return open() && m_view.samplesPerPixel > 1; },
      [this] { ZoomTime(std::max(m_view.samplesPerPixel / 2, 1)); });
  const auto levelZoomed = [this, open] { return open() && m_view.levelZoom > 1; };
  commands.Add(ID_LEVEL_ZOOM_OUT, levelZoomed, [this] { SetLevelZoom(std::max(m_view.levelZoom / 2, 1)); });
  commands.Add(
      ID_TIME_ZOOM_OUT, [this, open] { return open() && m_view.samplesPerPixel < kMaxSamplesPerPixel; },
      [this] { ZoomTime(std::min(m_view.samplesPerPixel * 2, kMaxSamplesPerPixel)); });
  commands.Add(ID_LEVEL_ZOOM_RESET, levelZoomed, [this] { SetLevelZoom(1); });
  commands.Add(ID_FIT_ALL, open, [this] { FitAll(); });

  // History and marks.
  commands.Add(ID_UNDO, [this] { return CanUndo(); }, lastResort([this] { Undo(); }));
  commands.Add(ID_REDO, [this] { return CanRedo(); }, lastResort([this] { Redo(); }));
  commands.Add(
      ID_SNAP_FORWARD,
      [this, open] {
        return open() && m_labelBar.HasSelection() && m_labelBar.GetSelectedPosition() < m_labelBar.GetSnapBounds().second;
      },
      [this] { SnapSelectedMark(true); });
  commands.Add(
      ID_SNAP_BACKWARD,
      [this, open] {
        return open() && m_labelBar.HasSelection() && m_labelBar.GetSelectedPosition() > m_labelBar.GetSnapBounds().first;
      },
      [this] { SnapSelectedMark(false); });
  commands.Add(
      ID_GRID, [this] { return CheckedState{true, m_labelBar.IsSnappingToGrid()}; },
      [this] { m_labelBar.SetSnapToGrid(!m_labelBar.IsSnappingToGrid()); });
  commands.Add(ID_LABEL_EXPORT, openNotSaving, [this] { ExportLabels(); });
  commands.Add(ID_LABEL_IMPORT, notSaving, [this] { ImportLabels(); });

  // Play auto-scroll.
  const std::uint32_t autoScrollModes[] = {ID_AUTO_SCROLL_NONE, ID_AUTO_SCROLL_CENTRE, ID_AUTO_SCROLL_PAGE};
  for (int mode = 0; mode < 3; ++mode)
    commands.Add(
        autoScrollModes[mode], [this, mode] { return CheckedState{true, m_autoScroll == mode}; },
        [this, mode] { m_autoScroll = mode; });

  // Analyses and what the waveform area shows.
  commands.Add(ID_PITCH_MARKS, hasFile, [this] { ExtractPitchMarks(); });
  commands.Add(ID_ZERO_CROSSINGS, hasFile, [this] { FindZeroCrossings(); });
  commands.Add(ID_SEGMENT_INFORMATION, hasFile, [this] { ComputeSegmentInfo(); });
  commands.Add(
      ID_SHOW_WAVEFORM, [this] { return CheckedState{true, m_waveViewer.IsWaveformShown()}; },
      [this] {
        m_waveViewer.ToggleWaveform();
        UpdateAllViews();
      });
  const std::vector<OverlayCurve>& overlays = GetOverlayCurves();
  for (std::size_t i = 0; i < overlays.size(); ++i)
    commands.Add(
        overlays[i].commandId, [this, i] { return CheckedState{true, m_waveViewer.IsOverlayShown(i)}; },
        [this, i] {
          m_waveViewer.ToggleOverlay(i);
          UpdateAllViews();
        });

  // The spectrogram's band and window.
  commands.Add(
      ID_BAND_NARROWER,
      [this, open] { return open() && m_spectrogram.GetBandHighBin() / 2 != m_spectrogram.GetBandLowBin() * 2; },
      [this] { SetSpectrogramBand(m_spectrogram.GetBandLowBin() * 2, m_spectrogram.GetBandHighBin() / 2); });
  commands.Add(
      ID_BAND_WIDER,
      [this, open] {
        return open() && m_spectrogram.GetBandHighBin() * 2 <= m_spectrogram.GetCache().GetFftSize() / 2 + 1;
      },
      [this] { SetSpectrogramBand(m_spectrogram.GetBandLowBin() / 2, m_spectrogram.GetBandHighBin() * 2); });
  commands.Add(ID_BAND_FULL, open, [this] { SetSpectrogramBand(0, m_spectrogram.GetCache().GetFftSize() / 2); });
  commands.Add(
      ID_NARROW_BAND, [this, open] { return CheckedState{open(), m_narrowBand == 1}; },
      [this] { ChooseSpectrogramWindow(true); });
  commands.Add(
      ID_WIDE_BAND, [this, open] { return CheckedState{open(), m_narrowBand == 0}; },
      [this] { ChooseSpectrogramWindow(false); });
  commands.Add(ID_TOP_FREQUENCY_4K, open, [this] { SetSpectrogramTopFrequency(4000); });
  commands.Add(ID_TOP_FREQUENCY_8K, open, [this] { SetSpectrogramTopFrequency(8000); });

  // Files: the folder's recordings; the framework's save commands (the main
  // frame keeps the window alive meanwhile).
  commands.Add(ID_NEXT_FILE, open, [this] { OpenNeighbourFile(true); });
  commands.Add(ID_PREV_FILE, open, [this] { OpenNeighbourFile(false); });
  commands.Add(
      ID_FILE_SAVE,
      [this, open] { return IsModified() && open() && !m_saving && !m_waveViewer.GetOverviewCache().IsBuilding(); },
      [this] { DoFileSave(); });
  commands.Add(
      ID_FILE_SAVE_AS, [this, open] { return open() && !m_saving && !m_waveViewer.GetOverviewCache().IsBuilding(); },
      [this] { OnFileSaveAs(); });

  // Reported on here, carried out by the view (the scrolls) or the
  // application (close and open).
  for (const std::uint32_t id :
       {ID_SCROLL_PAGE_LEFT, ID_SCROLL_PAGE_RIGHT, ID_SCROLL_QUARTER_RIGHT, ID_SCROLL_QUARTER_LEFT})
    commands.AddState(id, open);
  commands.AddState(ID_FILE_NEW, openNotSaving);
  commands.AddState(ID_FILE_OPEN, notSaving);
}

void CVuruzeDoc::ExportLabels() {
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
  const CLabelExportContext context(m_workWave, GetPathName());
  std::size_t replaced = 0;
  if (!(context.*GetLabelFileFormatOrFirst(path).write)(path, static_cast<int>(m_workWave.format.nSamplesPerSec),
                                                         &replaced))
    Dialog::ShowMessageBox(kLabelExportFailed);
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
  if (!Dialog::ShowOpenFileDialog(path, request)) return;
  bool read = false;
  EditMarks([&] { return read = ReadLabelFile(path); });
  if (!read) Dialog::ShowMessageBox(kLabelImportFailed);
}

void CVuruzeDoc::ShowViewState() {
  m_waveViewer.ShowView(m_view);
  m_labelBar.ShowView(m_view);
  m_timeRuler.ShowView(m_view);
  m_spectrogram.ShowView(m_view);
  m_amplitudeScale.ShowView(m_view);
}

void CVuruzeDoc::SetSamplesPerPixel(int n) {
  int p = 1;
  while (p < n && p < kMaxSamplesPerPixel) p <<= 1;
  if (p == m_view.samplesPerPixel) return;
  m_view.samplesPerPixel = p;
  ShowViewState();
  UpdateAllViews();
}

void CVuruzeDoc::SetLevelZoom(int n) {
  if (n != 0) m_view.levelZoom = n;
  ShowViewState();
  UpdateAllViews();
}

void CVuruzeDoc::SetViewOrigin(std::int64_t frame) {
  m_view.origin = frame;
  ShowViewState();
  UpdateAllViews();
}

void CVuruzeDoc::ResetViewState() {
  const int samplesPerPixel = m_view.samplesPerPixel;
  m_view = {};
  m_view.samplesPerPixel = samplesPerPixel;
  m_waveViewer.SetVerticalOffset(0);
  m_amplitudeScale.SetVerticalOffset(0);
  ShowViewState();
  UpdateAllViews();
}

std::int64_t CVuruzeDoc::GetMaxOrigin() const {
  const std::int64_t page = m_view.GetPageFrames(m_waveViewer.GetWidth());
  const std::int64_t largest = m_workWave.GetFrameCount() - page * kFilledPagePercent / 100;
  return largest > 0 ? largest : 0;
}

void CVuruzeDoc::ScrollTo(std::int64_t frame) { SetViewOrigin(std::max<std::int64_t>(std::min(frame, GetMaxOrigin()), 0)); }

std::int64_t CVuruzeDoc::GetCentredOrigin() const {
  return m_view.GetCentredOrigin(m_view.GetCentreFrame(), m_waveViewer.GetWidth(), GetMaxOrigin());
}

void CVuruzeDoc::FitAll() {
  m_fitAllWhenSized = m_waveViewer.GetWidth() <= 0;
  if (m_fitAllWhenSized) return;
  SetSamplesPerPixel(Wave::GetZoomPower(m_waveViewer.GetWidth(), m_workWave.GetFrameCount()));
  ScrollTo(GetCentredOrigin());
}

void CVuruzeDoc::ZoomTime(int samplesPerPixel) {
  SetSamplesPerPixel(samplesPerPixel);
  ScrollTo(GetCentredOrigin());
}

Platform::Rect CVuruzeDoc::SetSelection(std::int64_t anchor, std::int64_t end) {
  const Platform::Rect before = m_waveViewer.GetRangeRect(m_view.selectionStart, m_view.selectionEnd);
  m_view.selectionStart = std::min(anchor, end);
  m_view.selectionEnd = std::max(anchor, end);
  ShowViewState();
  m_playback.FollowSelection(anchor, end);
  UpdateAllViews();
  const Platform::Rect after = m_waveViewer.GetRangeRect(m_view.selectionStart, m_view.selectionEnd);
  return {std::min(before.left, after.left), before.top, std::max(before.right, after.right), before.bottom};
}

void CVuruzeDoc::SetPlayCursor(std::int64_t frame) {
  m_view.cursor = frame;
  ShowViewState();
}

std::int64_t CVuruzeDoc::UpdatePlayCursor() {
  const std::int64_t old = m_view.cursor;
  SetPlayCursor(m_playback.GetPlayerPosition());
  return old;
}

void CVuruzeDoc::MoveSelectionEdge(int delta) {
  const std::int64_t start = m_view.selectionStart;
  const std::int64_t end = m_view.selectionEnd;
  const std::int64_t middle = start + (end - start) / 2;
  const bool moveEnd = m_playback.GetCurrentPosition() >= middle;
  const std::int64_t moved = std::max<std::int64_t>(SaturatingAdd(moveEnd ? end : start, delta), 0);
  SetSelection(moveEnd ? start : end, moved);
}

void CVuruzeDoc::SetSpectrogramBand(int lowBin, int highBin) {
  const int bins = m_spectrogram.GetCache().GetFftSize() / 2 + 1;
  if (lowBin >= 0 && lowBin < highBin && highBin < bins &&
      (lowBin != m_spectrogram.GetBandLowBin() || highBin != m_spectrogram.GetBandHighBin())) {
    m_spectrogram.SetBand(lowBin, highBin);
    m_spectrogram.RedrawAll();
  }
  m_frequencyScale.Update(m_spectrogram);
  UpdateAllViews();
}

void CVuruzeDoc::SetSpectrogramTopFrequency(int hz) {
  const int fftSize = m_spectrogram.GetCache().GetFftSize();
  const std::uint32_t rate = m_spectrogram.GetCache().GetSampleRate();
  // Without a rate there are no bins per hertz to speak of: the band stays.
  int high = 0;
  if (rate > 0) {
    const float binsPerHertz = static_cast<float>(2.0 / rate * (fftSize / 2 + 1));
    m_spectrogram.SetSourceHalfRateBin(static_cast<int>(static_cast<float>(m_sourceRate / 2) * binsPerHertz));
    high = static_cast<int>(std::min<float>(static_cast<float>(hz) * binsPerHertz, fftSize / 2));
  }
  SetSpectrogramBand(0, high);
}

void CVuruzeDoc::ChooseSpectrogramWindow(bool narrow) {
  m_narrowBand = narrow ? 1 : 0;
  const double rate = m_workWave.format.nSamplesPerSec;
  SetFftSizeFor(static_cast<int>(rate * (narrow ? kNarrowBandWindowSeconds : kWideBandWindowSeconds)));
  m_spectrogram.Open(m_strWorkPath, m_fftSize, m_cacheKey);
  NotifyCachesOpened();
  m_frequencyScale.Update(m_spectrogram);
  SendInitialUpdate();
}

void CVuruzeDoc::NotifyCachesOpened() {
  // Only the frame's tick reopens a finished build for the views; a build
  // nobody follows would leave the pane empty until the next open.
  if (GetHost()) GetHost()->SendCommandToMainWindow(CommandId::ID_CACHES_OPENED, 0);
  std::string text;
  for (const std::string* problem :
       {&m_waveViewer.GetOverviewCache().GetFolderProblem(), &m_spectrogram.GetCache().GetFolderProblem()}) {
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
  m_playback.SetPlayPosition(next ? m_labelBar.GetNextMarkPosition(base) : m_labelBar.GetPrevMarkPosition(base));
  if (m_labelBar.SelectMarkAt(m_playback.GetCurrentPosition())) NotifyMarkSelection();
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
