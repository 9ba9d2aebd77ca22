// The document's commands: which are enabled and checked, what each does,
// and the view and play state they change.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/wave_out_device_list.h"
#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/label_export.h"
#include "document/message_box.h"
#include "document/send_message_on_exit.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/string_table.h"
#include "platform/waveout/wave_out.h"

namespace {

constexpr std::int64_t kLastFrame = std::numeric_limits<std::int64_t>::max();
// Scrolling stops when this share of a page (in percent) still shows data.
constexpr std::int64_t kFilledPagePercent = 90;
constexpr double kNarrowBandWindowSeconds = 0.03;
constexpr double kWideBandWindowSeconds = 0.003;
const char* const kSeriousError = "深刻なエラーが発生しました。ファイルを保存して一度終了させて下さい。";
const char* const kLabelExportFailed = "ラベルファイルの書き出しに失敗しました。";
const char* const kLabelImportFailed = "TXTファイルの読み込みに失敗しました。";
const char* const kLabelImportWithoutWave = "WAVファイルを開く前にラベルファイルを開くことはできません。";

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

}  // namespace

bool CVuruzeDoc::OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) {
  CommandState state;
  if (!GetCommandState(id, state)) return CDocument::OnCmdMsg(id, param, ui);
  if (ui) {
    ui->Enable(state.enabled);
    if (state.check >= 0) ui->SetCheck(state.check != 0);
    return true;
  }
  // A disabled command is dropped here too: a menu can be stale, and keys
  // and other windows send commands without asking first.
  if (!state.enabled) return true;
  return RunCommand(id);
}

bool CVuruzeDoc::GetCommandState(std::uint32_t id, CommandState& state) {
  using namespace CommandId;
  const bool open = !GetPathName().empty();
  const auto check = [&state](bool enabled, bool checked) {
    state.enabled = enabled;
    state.check = checked ? 1 : 0;
  };
  const auto enable = [&state](bool enabled) { state.enabled = enabled; };
  switch (id) {
    case ID_PLAY_RATE_RESET:
      enable(m_player.GetRate() != 1.0f);
      return true;
    case ID_PLAY:
      check(m_player.HasFile(), m_player.IsPlaying() && !m_playModeDriver.IsActive());
      return true;
    case ID_STOP: {
      const bool hasFile = m_player.HasFile();
      check(hasFile, hasFile && !m_player.IsPlaying());
      return true;
    }
    case ID_LOOP_PLAY:
      check(m_player.HasFile(), m_player.IsPlaying() && m_playModeDriver.IsActive());
      return true;
    case ID_SEEK_TOP:
    case ID_REWIND:
    case ID_FAST_FORWARD:
    case ID_SEEK_END:
    case ID_STEP_BACK_PIXEL:
    case ID_STEP_FORWARD_PIXEL:
    case ID_PITCH_MARKS:
    case ID_ZERO_CROSSINGS:
    case ID_SEGMENT_INFORMATION:
      enable(m_player.HasFile());
      return true;
    case ID_PREV_MARK:
      enable(m_player.HasFile() && m_labelBar.HasPrevMark(GetCurrentPosition()));
      return true;
    case ID_NEXT_MARK:
      enable(m_player.HasFile() && m_labelBar.HasNextMark(GetCurrentPosition()));
      return true;
    case ID_ZOOM_TO_SELECTION:
      enable(open && m_waveViewer.HasSelection());
      return true;
    case ID_LEVEL_ZOOM_IN:
      enable(open && m_waveViewer.m_levelZoom < kMaxCommandLevelZoom);
      return true;
    case ID_TIME_ZOOM_IN:
      enable(open && m_waveViewer.m_samplesPerPixel > 1);
      return true;
    case ID_LEVEL_ZOOM_OUT:
    case ID_LEVEL_ZOOM_RESET:
      enable(open && m_waveViewer.m_levelZoom > 1);
      return true;
    case ID_TIME_ZOOM_OUT:
      enable(open && m_waveViewer.m_samplesPerPixel < kMaxSamplesPerPixel);
      return true;
    case ID_FIT_ALL:
    case ID_BAND_FULL:
    case ID_TOP_FREQUENCY_4K:
    case ID_TOP_FREQUENCY_8K:
    case ID_SCROLL_PAGE_LEFT:
    case ID_SCROLL_PAGE_RIGHT:
    case ID_SCROLL_QUARTER_RIGHT:
    case ID_SCROLL_QUARTER_LEFT:
    case ID_NEXT_FILE:
    case ID_PREV_FILE:
      enable(open);
      return true;
    case ID_UNDO:
      enable(CanUndo());
      return true;
    case ID_REDO:
      enable(CanRedo());
      return true;
    case ID_SNAP_FORWARD:
      enable(open && m_labelBar.HasSelection() && m_labelBar.m_dragPosition < m_labelBar.GetSnapBounds().second);
      return true;
    case ID_SNAP_BACKWARD:
      enable(open && m_labelBar.HasSelection() && m_labelBar.m_dragPosition > m_labelBar.GetSnapBounds().first);
      return true;
    case ID_AUTO_SCROLL_CENTRE:
      check(true, m_autoScroll == 1);
      return true;
    case ID_AUTO_SCROLL_PAGE:
      check(true, m_autoScroll == 2);
      return true;
    case ID_AUTO_SCROLL_NONE:
      check(true, m_autoScroll == 0);
      return true;
    case ID_BAND_NARROWER:
      enable(open && m_spectrogram.GetBandHighBin() / 2 != m_spectrogram.GetBandLowBin() * 2);
      return true;
    case ID_BAND_WIDER:
      enable(open && m_spectrogram.GetBandHighBin() * 2 <= m_spectrogram.GetCache().GetFftSize() / 2 + 1);
      return true;
    case ID_SHOW_WAVEFORM:
      check(true, m_waveViewer.m_waveformShown);
      return true;
    case ID_DISPLAY_FLAG_1:
    case ID_DISPLAY_FLAG_2:
    case ID_DISPLAY_FLAG_3:
      check(true, m_waveViewer.m_displayFlags[id == ID_DISPLAY_FLAG_1 ? 0 : id == ID_DISPLAY_FLAG_2 ? 1 : 2]);
      return true;
    case ID_LABEL_EXPORT:
      enable(open && !m_saving);
      return true;
    case ID_LABEL_IMPORT:
    case ID_FILE_OPEN:
      enable(!m_saving);
      return true;
    case ID_NARROW_BAND:
      check(open, m_narrowBand == 1);
      return true;
    case ID_WIDE_BAND:
      check(open, m_narrowBand == 0);
      return true;
    case ID_GRID:
      check(true, m_labelBar.m_snapToGrid);
      return true;
    case ID_FILE_NEW:
      enable(open && !m_saving);
      return true;
    case ID_FILE_SAVE:
      enable(IsModified() && open && !m_saving && !m_waveViewer.m_overviewCache.IsBuilding());
      return true;
    case ID_FILE_SAVE_AS:
      enable(open && !m_saving && !m_waveViewer.m_overviewCache.IsBuilding());
      return true;
    default:
      return false;
  }
}

bool CVuruzeDoc::RunCommand(std::uint32_t id) {
  using namespace CommandId;
  const std::int64_t rate = m_workWave.format.nSamplesPerSec;
  switch (id) {
    case ID_PLAY_RATE_RESET:
      m_player.SetRate(1.0f);
      return true;
    case ID_PLAY:
      Play();
      return true;
    case ID_STOP:
      m_playModeDriver.Stop();
      m_player.Stop();
      return true;
    case ID_LOOP_PLAY:
      LoopPlay();
      return true;
    case ID_SEEK_TOP:
      Seek(0, true);
      return true;
    case ID_REWIND:
      Seek(StepBack(GetCurrentPosition(), rate), true);
      return true;
    case ID_FAST_FORWARD:
      Seek(SaturatingAdd(GetCurrentPosition(), rate), true);
      return true;
    case ID_SEEK_END:
      Seek(m_workWave.GetFrameCount(), false);
      return true;
    case ID_STEP_BACK_PIXEL:
      Seek(StepBack(GetCurrentPosition(), m_waveViewer.m_samplesPerPixel), true);
      return true;
    case ID_STEP_FORWARD_PIXEL:
      Seek(SaturatingAdd(GetCurrentPosition(), m_waveViewer.m_samplesPerPixel), true);
      return true;
    case ID_PREV_MARK:
      GoToMark(false);
      return true;
    case ID_NEXT_MARK:
      GoToMark(true);
      return true;
    case ID_ZOOM_TO_SELECTION:
      ZoomTime(m_waveViewer.GetZoomPower());
      return true;
    case ID_LEVEL_ZOOM_IN:
      SetLevelZoom(std::min(m_waveViewer.m_levelZoom * 2, kMaxCommandLevelZoom));
      return true;
    case ID_TIME_ZOOM_IN:
      ZoomTime(std::max(m_waveViewer.m_samplesPerPixel / 2, 1));
      return true;
    case ID_LEVEL_ZOOM_OUT:
      SetLevelZoom(std::max(m_waveViewer.m_levelZoom / 2, 1));
      return true;
    case ID_TIME_ZOOM_OUT:
      ZoomTime(std::min(m_waveViewer.m_samplesPerPixel * 2, kMaxSamplesPerPixel));
      return true;
    case ID_LEVEL_ZOOM_RESET:
      SetLevelZoom(1);
      return true;
    case ID_FIT_ALL:
      FitAll();
      return true;
    case ID_UNDO:
    case ID_REDO:
      // The last resort: the history is the user's way back from a bad edit.
      try {
        if (id == ID_UNDO)
          Undo();
        else
          Redo();
      } catch (...) {
        Dialog::ShowMessageBox(kSeriousError);
      }
      return true;
    case ID_SNAP_FORWARD:
      if (m_labelBar.SnapSelectedMarkForward()) CommitMarkMove();
      return true;
    case ID_SNAP_BACKWARD:
      if (m_labelBar.SnapSelectedMarkBackward()) CommitMarkMove();
      return true;
    case ID_AUTO_SCROLL_CENTRE:
      m_autoScroll = 1;
      return true;
    case ID_AUTO_SCROLL_PAGE:
      m_autoScroll = 2;
      return true;
    case ID_AUTO_SCROLL_NONE:
      m_autoScroll = 0;
      return true;
    case ID_BAND_NARROWER:
      SetSpectrogramBand(m_spectrogram.GetBandLowBin() * 2, m_spectrogram.GetBandHighBin() / 2);
      return true;
    case ID_BAND_WIDER:
      SetSpectrogramBand(m_spectrogram.GetBandLowBin() / 2, m_spectrogram.GetBandHighBin() * 2);
      return true;
    case ID_BAND_FULL:
      SetSpectrogramBand(0, m_spectrogram.GetCache().GetFftSize() / 2);
      return true;
    case ID_SHOW_WAVEFORM:
      ToggleDisplayFlag(m_waveViewer.m_waveformShown);
      return true;
    case ID_DISPLAY_FLAG_1:
      ToggleDisplayFlag(m_waveViewer.m_displayFlags[0]);
      return true;
    case ID_DISPLAY_FLAG_2:
      ToggleDisplayFlag(m_waveViewer.m_displayFlags[1]);
      return true;
    case ID_DISPLAY_FLAG_3:
      ToggleDisplayFlag(m_waveViewer.m_displayFlags[2]);
      return true;
    case ID_PITCH_MARKS:
      ExtractPitchMarks();
      return true;
    case ID_ZERO_CROSSINGS:
      FindZeroCrossings();
      return true;
    case ID_SEGMENT_INFORMATION:
      ComputeSegmentInfo();
      return true;
    case ID_NEXT_FILE:
      OpenNeighbourFile(true);
      return true;
    case ID_PREV_FILE:
      OpenNeighbourFile(false);
      return true;
    case ID_NARROW_BAND:
      ChooseSpectrogramWindow(true);
      return true;
    case ID_WIDE_BAND:
      ChooseSpectrogramWindow(false);
      return true;
    case ID_TOP_FREQUENCY_4K:
      SetSpectrogramTopFrequency(4000);
      return true;
    case ID_TOP_FREQUENCY_8K:
      SetSpectrogramTopFrequency(8000);
      return true;
    case ID_GRID:
      m_labelBar.m_snapToGrid = !m_labelBar.m_snapToGrid;
      return true;
    case ID_LABEL_EXPORT:
      ExportLabels();
      return true;
    case ID_LABEL_IMPORT:
      ImportLabels();
      return true;
    // The framework's save commands; the main frame keeps the window alive meanwhile.
    case ID_FILE_SAVE:
      DoFileSave();
      return true;
    case ID_FILE_SAVE_AS:
      OnFileSaveAs();
      return true;
    default:
      // Reported on here, carried out by the view, the frame or the application.
      return false;
  }
}

void CVuruzeDoc::ExportLabels() {
  Dialog::CSaveFileRequest request;
  request.initialName = WideUse::CSplitPath(GetPathName()).GetFileTitle();
  request.defaultExtension = "lab";
  request.filters = {{"LABファイル", "*.lab"}, {"TXTファイル", "*.txt"}};
  request.owner = GetHost() ? GetHost()->GetMainWindow() : nullptr;
  std::string path;
  if (!Dialog::ShowSaveFileDialog(path, request)) return;
  // Label text written over the recording (or its working copy) would lose it.
  if (IsDocumentFile(path) || (!m_strWorkPath.empty() && WideUse::IsSamePath(path, m_strWorkPath, true))) {
    Dialog::ShowMessageBox(kLabelExportFailed);
    return;
  }
  const CLabelExportContext context(m_workWave, GetPathName());
  if (!context.WriteLabelFile(path, static_cast<int>(m_workWave.format.nSamplesPerSec)))
    Dialog::ShowMessageBox(kLabelExportFailed);
}

void CVuruzeDoc::ImportLabels() {
  // Without a recording every mark would land on frame 0 of an empty document.
  if (GetPathName().empty()) {
    Dialog::ShowMessageBox(kLabelImportWithoutWave);
    return;
  }
  Dialog::COpenFileRequest request;
  request.filters = {{"すべてのファイル", "*.*"}};
  request.owner = GetHost() ? GetHost()->GetMainWindow() : nullptr;
  std::string path;
  if (!Dialog::ShowOpenFileDialog(path, request)) return;
  bool read = false;
  EditMarks([&] { return read = ReadLabelFile(path); });
  if (!read) Dialog::ShowMessageBox(kLabelImportFailed);
}

std::int64_t CVuruzeDoc::GetCurrentPosition() { return m_player.GetPlayPosition(); }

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
  m_waveViewer.m_verticalOffset = 0;
  m_amplitudeScale.m_verticalOffset = 0;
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
  const std::int64_t frames = m_workWave.GetFrameCount();
  const bool playing = m_player.IsPlaying();
  if (anchor == end) {
    m_player.SetEnd(frames);
    m_playModeDriver.SetRange(0, frames);
  } else {
    if (!playing) SetPlayEnd(m_view.selectionEnd);
    m_playModeDriver.SetRange(anchor, end);
  }
  // The play position follows the moving end of a drag.
  if (!playing) SetPlayPosition(end);
  UpdateAllViews();
  const Platform::Rect after = m_waveViewer.GetRangeRect(m_view.selectionStart, m_view.selectionEnd);
  return {std::min(before.left, after.left), before.top, std::max(before.right, after.right), before.bottom};
}

void CVuruzeDoc::SetPlayPosition(std::int64_t frame) {
  CSendMessageOnExit restart(m_player.IsPlaying(), CommandId::ID_PLAY, 0, GetHost());
  m_player.SetPosition(std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(m_workWave.GetFrameCount(), 0)));
  restart.Send();
}

void CVuruzeDoc::SetPlayCursor(std::int64_t frame) {
  m_view.cursor = frame;
  ShowViewState();
}

std::int64_t CVuruzeDoc::UpdatePlayCursor() {
  const std::int64_t old = m_view.cursor;
  SetPlayCursor(m_player.IsPlaying() ? m_player.GetPlayPosition() : m_player.GetReaderPosition());
  return old;
}

void CVuruzeDoc::SetPlayEnd(std::int64_t frame) { m_player.SetEnd(frame); }

std::int64_t CVuruzeDoc::GetPlayStart() const { return m_playStart >= 0 ? m_playStart : m_view.selectionStart; }

void CVuruzeDoc::MoveSelectionEdge(int delta) {
  const std::int64_t start = m_view.selectionStart;
  const std::int64_t end = m_view.selectionEnd;
  const std::int64_t middle = start + (end - start) / 2;
  const bool moveEnd = GetCurrentPosition() >= middle;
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
  m_spectrogram.Open(m_strWorkPath, m_fftSize);
  NotifyCachesOpened();
  m_frequencyScale.Update(m_spectrogram);
  SendInitialUpdate();
}

void CVuruzeDoc::NotifyCachesOpened() {
  // Only the frame's tick reopens a finished build for the views; a build
  // nobody follows would leave the pane empty until the next open.
  if (GetHost()) GetHost()->SendCommandToMainWindow(CommandId::ID_CACHES_OPENED, 0);
}

void CVuruzeDoc::ToggleDisplayFlag(bool& flag) {
  flag = !flag;
  m_waveViewer.RedrawAll();
  UpdateAllViews();
}

void CVuruzeDoc::LoadPlayDevice() {
  std::uint32_t id = m_player.GetDeviceId();
  if (Wave::FindChosenPlayDevice(Wave::CWaveOutDeviceList(), id) && id < Platform::GetWaveOutSystem().GetDeviceCount())
    m_player.SetDeviceId(id);
}

void CVuruzeDoc::Play() {
  m_playModeDriver.Stop();
  LoadPlayDevice();
  const bool selection = m_view.HasSelection();
  const std::int64_t start = m_view.selectionStart;
  const std::int64_t end = m_view.selectionEnd;
  const std::int64_t position = GetCurrentPosition();
  if (selection) {
    // A position inside the selection plays on from there.
    if (position <= start || position >= end) SetPlayPosition(start);
  } else if (position >= m_workWave.GetFrameCount()) {
    SetPlayPosition(0);
  }
  m_pendingSeek = m_view.cursor;
  SetPlayEnd(selection ? end : m_waveViewer.PixelToSample(m_waveViewer.GetWidth()));
  if (const int result = m_player.OpenDevice()) ShowWaveOutError(result);
}

void CVuruzeDoc::LoopPlay() {
  if (m_playModeDriver.IsActive()) {
    if (IDocumentHost* host = GetHost()) host->SendCommandToMainWindow(CommandId::ID_STOP, 0);
    return;
  }
  LoadPlayDevice();
  const std::int64_t start = m_view.selectionStart;
  const std::int64_t end = m_view.selectionEnd;
  const std::int64_t position = GetCurrentPosition();
  // From inside the selection the whole recording loops.
  const bool loopSelection = m_view.HasSelection() && (position <= start || position >= end);
  m_playModeDriver.SetRange(loopSelection ? start : 0, loopSelection ? end : m_workWave.GetFrameCount());
  m_playModeDriver.SetSavedPosition(position);
  m_playModeDriver.Stop();
  m_playModeDriver.SetMode(0);
  m_playModeDriver.PrepareNextPass(0);
  m_player.SetPosition(
      std::min(m_player.GetRangeEnd(), std::max(m_player.GetRangeStart(), m_playModeDriver.GetSavedPosition())));
  if (const int result = m_player.OpenDevice())
    ShowWaveOutError(result);
  else
    m_playModeDriver.StartLoop();
}

void CVuruzeDoc::ShowWaveOutError(int result) {
  Dialog::ShowMessageBox(WideUse::CStringTable::GetInstance().Translate(Platform::WaveOutErrorText(result)));
}

void CVuruzeDoc::Seek(std::int64_t frame, bool restart) {
  CSendMessageOnExit restartPlay(restart && m_player.IsPlaying(), CommandId::ID_PLAY, 0, GetHost());
  m_player.SetPosition(frame);
  restartPlay.Send();
}

void CVuruzeDoc::GoToMark(bool next) {
  // From the audible position also while playing, as the enable rule
  // judges: from where playback began, the command would go back to the
  // same mark again and again.
  const std::int64_t base = GetCurrentPosition();
  SetPlayPosition(next ? m_labelBar.GetNextMarkPosition(base) : m_labelBar.GetPrevMarkPosition(base));
  if (m_labelBar.SelectMarkAt(GetCurrentPosition())) NotifyMarkSelection();
}

void CVuruzeDoc::OpenNeighbourFile(bool next) {
  const auto neighbour = [next](const std::string& path) {
    return next ? FindNextWaveFile(path) : FindPrevWaveFile(path);
  };
  IDocumentHost* host = GetHost();
  for (std::string candidate = neighbour(GetPathName()); !candidate.empty(); candidate = neighbour(candidate)) {
    if (host && host->OpenFileAsDocument(candidate)) return;
    // Changes the user chose to keep are not walked past.
    if (IsModified()) return;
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
