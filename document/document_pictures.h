#pragma once
// The pictures the views show of the open recording and the view state they
// share: the label bar, the waveform, the spectrogram, the time ruler and the
// level and frequency scales, each drawn off-screen, sized to the views and
// painted into them; what every picture shows (zoom, origin, selection,
// cursor), how the view follows playback, and the mark selection and drag of
// the label bar. The document owns one for its working model; the views,
// the frame and the bars change the view through it.
// UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/pitch_mark_wave_viewer.h"
#include "audio/spectrogram_viewer.h"
#include "audio/view_state.h"
#include "document/amplitude_scale.h"
#include "document/document_base.h"
#include "document/document_playback.h"
#include "document/frequency_scale.h"
#include "document/label_bar.h"
#include "document/time_ruler.h"
#include "document/view_geometry.h"
#include "platform/gdi.h"
#include "wavefile/riff_wave_chunk.h"

class CDocumentPictures {
 public:
  static constexpr int kMaxSamplesPerPixel = 131072;

  // Shows the marks of `recording`; `document`'s views are told of every
  // change; the play range follows the selection in `playback`;
  // `sourceRate` is the rate of the recording's own file (0 when unknown).
  // All outlive the pictures; `playback` is only stored here.
  CDocumentPictures(CDocument& document, RiffWave::CRiffWaveModel& recording, CDocumentPlayback& playback,
                    std::function<std::uint32_t()> sourceRate);
  CDocumentPictures(const CDocumentPictures&) = delete;
  CDocumentPictures& operator=(const CDocumentPictures&) = delete;

  // --- Opening and closing (the document's load) ---
  // Every picture shows the recording at workPath, its caches going by
  // cacheIdentity when its key is not empty; no mark selected.
  void Open(const std::string& workPath, int fftSize, const RiffWave::CCacheIdentity& cacheIdentity);
  // The spectrogram opened anew with another FFT size.
  void OpenSpectrogram(const std::string& workPath, int fftSize, const RiffWave::CCacheIdentity& cacheIdentity);
  // For a program that shows no pictures: from the next opening on, neither
  // the waveform overview nor the spectrogram is built, read or kept, so the
  // cache folders stay as they are. On by default.
  void SetPictureCachesEnabled(bool enabled);
  // Empty pictures, no snap points, no mark selected, the view state reset
  // (the time zoom stays).
  void Close();

  // --- The view state ---
  // What every picture shows of the recording. Each setter below changes
  // one quantity of it and brings the pictures up to date.
  const Wave::CViewState& GetViewState() const { return m_view; }
  // Time zoom: 1 below 2, else the smallest power of two >= n, at most
  // kMaxSamplesPerPixel.
  void SetSamplesPerPixel(int n);
  // Level zoom n; 0 changes nothing. The level scale shows 1 to its maximum.
  void SetLevelZoom(int n);
  void SetViewOrigin(std::int64_t frame);
  // The largest origin that still shows data over 90 % of the page.
  std::int64_t GetMaxOrigin() const;
  void ScrollTo(std::int64_t frame);
  // Whole recording in view. Before the view has its width (a file opened
  // from the command line, before the window shows) the fit waits for the
  // view's first size.
  void FitAll();
  // Time zoom, then the selection (or cursor) centred in view.
  void ZoomTime(int samplesPerPixel);
  // The origin that centres the selection (the cursor without one), or the
  // cursor, within GetMaxOrigin; every picture follows. CenterCursor
  // answers whether the origin changed.
  void CenterSelection();
  bool CenterCursor();
  // Selects [anchor, end] in either order; the play range and, while not
  // playing, the play position follow. The columns to repaint.
  Platform::Rect SetSelection(std::int64_t anchor, std::int64_t end);
  // The play cursor, as the pictures show it.
  void SetPlayCursor(std::int64_t frame);
  // The cursor follows the player: the audible frame while playing, else the
  // next frame to be read. Returns the cursor before the call.
  std::int64_t UpdatePlayCursor();
  // How the view follows the play cursor.
  ViewGeometry::AutoScroll GetAutoScroll() const { return m_autoScroll; }
  void SetAutoScroll(ViewGeometry::AutoScroll mode) { m_autoScroll = mode; }
  // Moves the selection edge nearer the play position by delta frames.
  void MoveSelectionEdge(int delta);
  // The spectrogram's band in bins; a band outside the bins or empty stays.
  void SetSpectrogramBand(int lowBin, int highBin);
  void SetSpectrogramTopFrequency(int hz);

  // --- The pictures ---
  // Read for drawing and hit tests; changed only through the operations
  // below.
  const CLabelBar& GetLabelBar() const { return m_labelBar; }
  const Mark::CSampleWaveViewer& GetWaveViewer() const { return m_waveViewer; }
  const Wave::CSpectrogramViewer& GetSpectrogram() const { return m_spectrogram; }
  const CTimeRuler& GetTimeRuler() const { return m_timeRuler; }
  const CAmplitudeScale& GetAmplitudeScale() const { return m_amplitudeScale; }
  const CFrequencyScale& GetFrequencyScale() const { return m_frequencyScale; }
  // Sizes the waveform pane's pictures (waveform, label bar, time ruler,
  // level scale) to a wave area of width x height, made like `reference`;
  // then the fit that waited for the first size, or the origin kept.
  void ResizeWavePictures(const Platform::CDeviceContext& reference, int width, int height);
  // Sizes the spectrogram and its frequency scale to an area of width x
  // height; a picture made anew goes back to the common origin.
  void ResizeSpectrogramPictures(const Platform::CDeviceContext& reference, int width, int height);
  // The waveform from row `top`, the background image right of the end of
  // the data when there is one.
  void PaintWaveform(Platform::CDeviceContext& dc, int top);
  // Columns `source` of the time ruler from row 0.
  void PaintTimeRuler(Platform::CDeviceContext& dc, const Platform::Rect& source);
  void PaintSpectrogram(Platform::CDeviceContext& dc);
  // The mark lines over the spectrogram's rows, from column `left`.
  void PaintSpectrogramMarkLines(Platform::CDeviceContext& dc, int left, Platform::ColorRef color);
  // The waveform redrawn whole, as its overview cache grows.
  void RedrawWaveform();
  bool LoadBackgroundImage(const std::string& path);
  // The waveform's cursor shown or hidden, by turns.
  void ToggleWaveCursor();
  // The waveform itself (ToggleWaveform) or its overlay curve `index` (a
  // row of GetOverlayCurves) shown or hidden, by turns.
  void ToggleWaveform();
  void ToggleOverlay(std::size_t index);
  // The overlay curves the waveform shows over the samples, one per row of
  // GetOverlayCurves, in row order.
  void ShowOverlayCurves(std::vector<std::vector<float>> curves);
  // The spectrogram's cursor := the view state's, held to the spectrogram.
  // Returns the cursor before.
  std::int64_t FollowCursorInSpectrogram();
  // The spectrogram's cache, for the main window's cache-progress tick.
  bool ReopenSpectrogramCache();
  // Draws the spectrogram columns built since they were shown empty; the
  // views are told when anything was drawn.
  void DrawReadySpectrogramColumns();
  void CloseSpectrogram();
  void SetSpectrogramCacheFolder(const std::string& folder);
  // The caches of the samples keyed `oldKey` take the identity `to`; with
  // `keepOld` the old ones stay as well.
  void CarryCaches(const std::string& oldKey, const RiffWave::CCacheIdentity& to, bool keepOld);

  // --- The label bar: marks shown, selected and dragged ---
  // Drops the label bar's index of the labels; for every change of the labels.
  void OnLabelsChanged() { m_labelBar.OnLabelsChanged(); }
  // The label bar drawn anew (not while a hold lives).
  void RedrawLabelBar() { m_labelBar.Redraw(); }
  // Holds the label bar's redraws for the steps of one edit.
  [[nodiscard]] CLabelBar::CRedrawHold HoldLabelBarRedraw() { return CLabelBar::CRedrawHold(m_labelBar); }
  // Selects the mark with cue id `id` (the one at `hint` when it carries
  // it); false when none has it.
  bool SelectMark(std::uint32_t id, int hint = -1);
  // Selects the first mark at `position` (the selected one when it stands
  // there); false when none does.
  bool SelectMarkAt(std::int64_t position);
  // False when none was selected.
  bool ClearMarkSelection();
  // After marks were sorted or replaced: the selected mark is found again by
  // its cue id, or the selection is cleared.
  void ReselectMark() { m_labelBar.ReselectAfterEdit(); }
  // Grabs the mark under label bar column `column` for a drag; false, no
  // mark selected, when none is there.
  bool GrabMark(std::int64_t column);
  // The grabbed mark's live position under the pointer at `column`, within
  // the recording.
  void DragMark(std::int64_t column);
  // The selected mark's live position to the next (previous) snap point;
  // false when it did not move.
  bool SnapSelectedMark(bool forward);
  // The snap points the zero-crossing analysis listed, ascending.
  void SetSnapPoints(std::vector<std::int64_t> points);
  void ToggleSnapToGrid();

 private:
  // Tests set up states the operations would take long to reach.
  friend struct DocumentPicturesTestAccess;
  CDocument& m_document;
  RiffWave::CRiffWaveModel& m_recording;
  CDocumentPlayback& m_playback;
  std::function<std::uint32_t()> m_sourceRate;

  Wave::CViewState m_view;
  Wave::CSpectrogramViewer m_spectrogram;
  CFrequencyScale m_frequencyScale;
  Mark::CSampleWaveViewer m_waveViewer;
  CAmplitudeScale m_amplitudeScale;
  CTimeRuler m_timeRuler;
  CLabelBar m_labelBar;
  ViewGeometry::AutoScroll m_autoScroll = ViewGeometry::AutoScroll::Off;
  bool m_fitAllWhenSized = false;
  bool m_cachesEnabled = true;

  // The one way the view state reaches the pictures.
  void ShowViewState();
  // Empties the view state (origin, selection, cursor 0; level zoom 1; the
  // time zoom stays) for pictures that were just closed.
  void ResetViewState();
};
