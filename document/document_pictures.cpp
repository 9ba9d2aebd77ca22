// The pictures the views show: opening and sizing them, painting them, the
// view state they share, and the steps of the mark editor the views run on
// the label bar.

#include "document/document_pictures.h"

#include <algorithm>
#include <utility>

#include "document/overlay_curves.h"
#include "document/view_geometry.h"
#include "foundation/bitmap_dc.h"

namespace {

// Scrolling stops when this share of a page (in percent) still shows data.
constexpr std::int64_t kFilledPagePercent = 90;

int InitialRulerFontSize() {
  const double scale = GetDpiScale();
  // Divides 100 by the DPI scale: 1.25 gives 80 and 2.0 gives 50. A zero or negative scale gives
  // 100.
  return scale > 0 ? static_cast<int>(100 / scale) : 100;
}

}  // namespace

CDocumentPictures::CDocumentPictures(CDocument& document, RiffWave::CRiffWaveModel& recording,
                                     CDocumentPlayback& playback, std::function<std::uint32_t()> sourceRate)
    : m_document(document),
      m_recording(recording),
      m_playback(playback),
      m_sourceRate(std::move(sourceRate)),
      m_labelBar(recording) {
  m_timeRuler.SetFontSize(InitialRulerFontSize());
  // One overlay slot is added per overlay curve, in order, so ToggleOverlay's index matches the
  // rows of GetOverlayCurves.
  for (const OverlayCurve& overlay : GetOverlayCurves()) m_waveViewer.AddOverlay(overlay.colour);
}

void CDocumentPictures::Open(const std::string& workPath, int fftSize, const RiffWave::CCacheIdentity& cacheIdentity) {
  const int rate = static_cast<int>(m_recording.format.nSamplesPerSec);
  // The grid step is rate * 25 / 10000 frames, computed in 64 bits: at 44100 Hz that is 1,102,500
  // / 10000 = 110 frames, the fraction truncated.
  m_labelBar.SetGridFrames(static_cast<std::int32_t>(static_cast<std::int64_t>(rate) * 25 / 10000));
  OpenSpectrogram(workPath, fftSize, cacheIdentity);
  m_waveViewer.OpenFile(workPath, cacheIdentity);
  m_timeRuler.SetSampleRate(rate);
  m_amplitudeScale.SetChannels(m_recording.format.nChannels);
  m_labelBar.ClearSelection();
  m_labelBar.SetEndOfData(m_recording.GetFrameCount());
}

void CDocumentPictures::OpenSpectrogram(const std::string& workPath, int fftSize,
                                        const RiffWave::CCacheIdentity& cacheIdentity) {
  // With caches disabled the spectrogram is closed rather than opened; the frequency scale is
  // updated from it either way.
  if (m_cachesEnabled) {
    m_spectrogram.Open(workPath, fftSize, cacheIdentity);
  } else {
    m_spectrogram.Close();
  }
  m_frequencyScale.Update(m_spectrogram);
}

void CDocumentPictures::SetPictureCachesEnabled(bool enabled) {
  m_cachesEnabled = enabled;
  m_waveViewer.SetWaveformEnabled(enabled);
}

void CDocumentPictures::Close() {
  m_labelBar.ClearSelection();
  m_labelBar.ClearSnapPoints();
  m_waveViewer.Close();
  m_timeRuler.Reset();
  m_spectrogram.Close();
  m_frequencyScale.Update(m_spectrogram);
  ResetViewState();
}

// --- The view state ---

void CDocumentPictures::ShowViewState() {
  m_waveViewer.ShowView(m_view);
  m_labelBar.ShowView(m_view);
  m_timeRuler.ShowView(m_view);
  m_spectrogram.ShowView(m_view);
  m_amplitudeScale.ShowView(m_view);
}

void CDocumentPictures::SetSamplesPerPixel(int n) {
  int p = 1;
  while (p < n && p < kMaxSamplesPerPixel) p <<= 1;
  // An unchanged zoom returns without telling the pictures or views.
  if (p == m_view.samplesPerPixel) return;
  m_view.samplesPerPixel = p;
  ShowViewState();
  m_document.UpdateAllViews();
}

void CDocumentPictures::SetLevelZoom(int n) {
  // Zero keeps the level zoom, but the pictures and views are still refreshed.
  if (n != 0) m_view.levelZoom = n;
  ShowViewState();
  m_document.UpdateAllViews();
}

void CDocumentPictures::SetViewOrigin(std::int64_t frame) {
  m_view.origin = frame;
  ShowViewState();
  m_document.UpdateAllViews();
}

void CDocumentPictures::ResetViewState() {
  const int samplesPerPixel = m_view.samplesPerPixel;
  // Value-initialises every field, then restores the time zoom, so only the zoom survives a close.
  m_view = {};
  m_view.samplesPerPixel = samplesPerPixel;
  m_waveViewer.SetVerticalOffset(0);
  m_amplitudeScale.SetVerticalOffset(0);
  ShowViewState();
  m_document.UpdateAllViews();
}

std::int64_t CDocumentPictures::GetMaxOrigin() const {
  const std::int64_t page = m_view.GetPageFrames(m_waveViewer.GetWidth());
  // The frame count minus 90 % of a page: with 1,000,000 frames and a 1,000-frame page this gives
  // 999,100, leaving 900 data frames on screen. A recording shorter than 90 % of a page gives 0.
  const std::int64_t largest = m_recording.GetFrameCount() - page * kFilledPagePercent / 100;
  return largest > 0 ? largest : 0;
}

void CDocumentPictures::ScrollTo(std::int64_t frame) {
  // The frame is clamped to the maximum first, then to 0, so the origin always lies in [0,
  // GetMaxOrigin()].
  SetViewOrigin(std::max<std::int64_t>(std::min(frame, GetMaxOrigin()), 0));
}

void CDocumentPictures::CenterSelection() {
  SetViewOrigin(m_view.GetCentredOrigin(m_view.GetCentreFrame(), m_waveViewer.GetWidth(), GetMaxOrigin()));
}

bool CDocumentPictures::CenterCursor() {
  const std::int64_t origin = m_view.GetCentredOrigin(m_view.cursor, m_waveViewer.GetWidth(), GetMaxOrigin());
  // Answers false without telling the views when centring would not move the origin.
  if (origin == m_view.origin) return false;
  SetViewOrigin(origin);
  return true;
}

void CDocumentPictures::FitAll() {
  // A width of 0 or less means the view has no size yet. The flag makes ResizeWavePictures run the
  // fit later, and a fit that runs clears it.
  m_fitAllWhenSized = m_waveViewer.GetWidth() <= 0;
  if (m_fitAllWhenSized) return;
  SetSamplesPerPixel(Wave::GetZoomPower(m_waveViewer.GetWidth(), m_recording.GetFrameCount()));
  CenterSelection();
}

void CDocumentPictures::ZoomTime(int samplesPerPixel) {
  SetSamplesPerPixel(samplesPerPixel);
  CenterSelection();
}

Platform::Rect CDocumentPictures::SetSelection(std::int64_t anchor, std::int64_t end) {
  // The old selection's columns are taken before the state changes, so the returned union covers
  // both the columns to clear and the newly selected ones. Its rows come from the old rect.
  const Platform::Rect before = m_waveViewer.GetRangeRect(m_view.selectionStart, m_view.selectionEnd);
  m_view.selectionStart = std::min(anchor, end);
  m_view.selectionEnd = std::max(anchor, end);
  ShowViewState();
  // The playback gets anchor and end in the caller's order, not the sorted pair.
  m_playback.FollowSelection(anchor, end);
  m_document.UpdateAllViews();
  const Platform::Rect after = m_waveViewer.GetRangeRect(m_view.selectionStart, m_view.selectionEnd);
  return {std::min(before.left, after.left), before.top, std::max(before.right, after.right), before.bottom};
}

void CDocumentPictures::SetPlayCursor(std::int64_t frame) {
  m_view.cursor = frame;
  ShowViewState();
}

std::int64_t CDocumentPictures::UpdatePlayCursor() {
  const std::int64_t old = m_view.cursor;
  SetPlayCursor(m_playback.GetPlayerPosition());
  return old;
}

void CDocumentPictures::MoveSelectionEdge(int delta) {
  const std::int64_t start = m_view.selectionStart;
  const std::int64_t end = m_view.selectionEnd;
  const std::int64_t middle = start + (end - start) / 2;
  // The edge nearer the current play position moves: with a selection of 100..300 (middle 200), a
  // position of 250 moves the end and 150 moves the start. The other edge becomes the anchor, and
  // the moved edge never goes below 0.
  const bool moveEnd = m_playback.GetCurrentPosition() >= middle;
  const std::int64_t moved = std::max<std::int64_t>(ViewGeometry::SaturatingAdd(moveEnd ? end : start, delta), 0);
  SetSelection(moveEnd ? start : end, moved);
}

void CDocumentPictures::SetSpectrogramBand(int lowBin, int highBin) {
  // A transform of size fftSize has fftSize/2+1 bins (1024 gives 513). A new band must satisfy 0
  // <= low < high < bins and differ from the current one to be redrawn; the scale and views are
  // refreshed regardless.
  const int bins = m_spectrogram.GetCache().GetFftSize() / 2 + 1;
  if (lowBin >= 0 && lowBin < highBin && highBin < bins &&
      (lowBin != m_spectrogram.GetBandLowBin() || highBin != m_spectrogram.GetBandHighBin())) {
    m_spectrogram.SetBand(lowBin, highBin);
    m_spectrogram.RedrawAll();
  }
  m_frequencyScale.Update(m_spectrogram);
  m_document.UpdateAllViews();
}

void CDocumentPictures::SetSpectrogramTopFrequency(int hz) {
  const int fftSize = m_spectrogram.GetCache().GetFftSize();
  const std::uint32_t rate = m_spectrogram.GetCache().GetSampleRate();
  // Without a rate there are no bins per hertz to speak of: the band stays.
  int high = 0;
  if (rate > 0) {
    // Bins per hertz is bins * 2 / rate: at 44100 Hz with an FFT of 1024, 513 * 2 / 44100 ≈
    // 0.02327. So 8000 Hz maps to bin 186, capped at fftSize/2 = 512.
    const float binsPerHertz = static_cast<float>(2.0 / rate * (fftSize / 2 + 1));
    // The source's half rate uses integer division before scaling: a 22050 Hz source gives 11025 *
    // 0.02327 ≈ 256.
    m_spectrogram.SetSourceHalfRateBin(static_cast<int>(static_cast<float>(m_sourceRate() / 2) * binsPerHertz));
    high = static_cast<int>(std::min<float>(static_cast<float>(hz) * binsPerHertz, fftSize / 2));
  }
  // Without a rate, high stays 0, so the empty band (0, 0) is refused and only the scale and views
  // are refreshed.
  SetSpectrogramBand(0, high);
}

// --- The pictures ---

void CDocumentPictures::ResizeWavePictures(const Platform::CDeviceContext& reference, int width, int height) {
  // The origin is kept before the pictures are remade. It is restored through ScrollTo, which also
  // clamps it to the new page width.
  const std::int64_t origin = m_view.origin;
  m_waveViewer.GetBackground().Create(&reference, width, height);
  m_waveViewer.GetBackground().DrawBackground();
  // Each restarts and redraws itself when its picture was made anew.
  m_waveViewer.ResizePicture(&reference, width, height);
  m_labelBar.Resize(&reference, width, ViewGeometry::kStripHeight);
  m_timeRuler.Resize(&reference, width, ViewGeometry::kStripHeight);
  m_amplitudeScale.Resize(&reference, height);
  // A fit deferred by FitAll runs now that the width is known, and it replaces the kept origin.
  if (m_fitAllWhenSized) {
    FitAll();
    return;
  }
  ScrollTo(origin);
}

void CDocumentPictures::ResizeSpectrogramPictures(const Platform::CDeviceContext& reference, int width, int height) {
  m_frequencyScale.Resize(&reference, height);
  m_spectrogram.GetBackground().Create(&reference, width, height);
  m_spectrogram.GetBackground().DrawBackground();
  // The scroll ring and the spectrogram origin restart at 0 only when Create reports a new
  // picture; an unchanged picture keeps its scroll state.
  if (m_spectrogram.GetPicture().Create(&reference, width, height)) {
    m_spectrogram.GetPicture().ResetScroll();
    m_spectrogram.SetOrigin(0);
    m_spectrogram.RedrawAll();
    // The restarted ring goes back to the common origin here too, whichever
    // pane the splitter resizes last.
    if (const std::int64_t origin = m_view.origin; origin != 0) SetViewOrigin(origin);
  }
}

void CDocumentPictures::PaintWaveform(Platform::CDeviceContext& dc, int top) {
  const int width = m_waveViewer.GetWidth();
  const int height = m_waveViewer.GetHeight();
  const std::int64_t frames = m_recording.GetFrameCount();
  // The whole picture is copied when there is no background image, or when the waveform is shown
  // and the end of the data is outside the view.
  if (!m_waveViewer.GetBackground().HasBackgroundImage() ||
      (m_waveViewer.IsWaveformShown() && !m_waveViewer.IsVisible(frames))) {
    m_waveViewer.GetPicture().BlitTo(&dc, top, {0, 0, width, height});
    return;
  }
  // The background shows right of the end of the data.
  const int end = static_cast<int>(std::clamp<std::int64_t>(m_waveViewer.SampleToPixel(frames) + 1, 0, width));
  m_waveViewer.GetPicture().BlitTo(&dc, top, {0, 0, end, height});
  dc.BitBlt(CScrollBitmapDC::kLeftPanel + end, top, width - end, height, &m_waveViewer.GetBackground(), end, 0);
}

void CDocumentPictures::PaintTimeRuler(Platform::CDeviceContext& dc, const Platform::Rect& source) {
  m_timeRuler.BlitTo(&dc, 0, source);
}

void CDocumentPictures::PaintSpectrogram(Platform::CDeviceContext& dc) { m_spectrogram.DrawFromBitmap(&dc); }

void CDocumentPictures::PaintSpectrogramMarkLines(Platform::CDeviceContext& dc, int left, Platform::ColorRef color) {
  m_labelBar.DrawMarkLines(dc, left, 0, m_spectrogram.GetPicture().GetHeight(), color);
}

void CDocumentPictures::RedrawWaveform() { m_waveViewer.RedrawAll(); }

bool CDocumentPictures::LoadBackgroundImage(const std::string& path) {
  return m_waveViewer.GetBackground().LoadBackgroundImage(path);
}

void CDocumentPictures::ToggleWaveCursor() { m_waveViewer.ToggleCursor(); }

void CDocumentPictures::ToggleWaveform() {
  m_waveViewer.ToggleWaveform();
  m_document.UpdateAllViews();
}

void CDocumentPictures::ToggleOverlay(std::size_t index) {
  m_waveViewer.ToggleOverlay(index);
  m_document.UpdateAllViews();
}

void CDocumentPictures::ShowOverlayCurves(std::vector<std::vector<float>> curves) {
  m_waveViewer.SetOverlayCurves(std::move(curves));
}

std::int64_t CDocumentPictures::FollowCursorInSpectrogram() {
  const std::int64_t previous = m_spectrogram.GetCursor();
  const std::int64_t clamped = m_spectrogram.ClampPosition(m_view.cursor);
  // SetCursor is called only when the clamped position differs from the spectrogram's current
  // cursor.
  if (clamped != previous) m_spectrogram.SetCursor(clamped);
  return previous;
}

bool CDocumentPictures::ReopenSpectrogramCache() { return m_spectrogram.ReopenCache(); }

void CDocumentPictures::DrawReadySpectrogramColumns() {
  // The views are told only when the spectrogram reports that columns were drawn.
  if (m_spectrogram.DrawReadyColumns()) m_document.UpdateAllViews();
}

void CDocumentPictures::CloseSpectrogram() { m_spectrogram.Close(); }

void CDocumentPictures::SetSpectrogramCacheFolder(const std::string& folder) {
  m_spectrogram.GetCache().SetCacheFolder(folder);
}

void CDocumentPictures::CarryCaches(const std::string& oldKey, const RiffWave::CCacheIdentity& to, bool keepOld) {
  // Both the waveform overview cache and the spectrogram cache files move to the new identity
  // under the same keepOld rule.
  m_waveViewer.GetOverviewCache().CarryCacheFile(oldKey, to, keepOld);
  m_spectrogram.GetCache().CarryCacheFiles(oldKey, to, keepOld);
}

// --- The label bar ---

bool CDocumentPictures::SelectMark(std::uint32_t id, int hint) { return m_labelBar.SelectById(id, hint); }

bool CDocumentPictures::SelectMarkAt(std::int64_t position) { return m_labelBar.SelectMarkAt(position); }

bool CDocumentPictures::ClearMarkSelection() { return m_labelBar.ClearSelection(); }

bool CDocumentPictures::GrabMark(std::int64_t column) { return m_labelBar.ButtonDown(column); }

// The frame count bounds the drag to the recording.
void CDocumentPictures::DragMark(std::int64_t column) { m_labelBar.DragTo(column, m_recording.GetFrameCount()); }

bool CDocumentPictures::SnapSelectedMark(bool forward) {
  return forward ? m_labelBar.SnapSelectedMarkForward() : m_labelBar.SnapSelectedMarkBackward();
}

void CDocumentPictures::SetSnapPoints(std::vector<std::int64_t> points) { m_labelBar.SetSnapPoints(std::move(points)); }

void CDocumentPictures::ToggleSnapToGrid() { m_labelBar.SetSnapToGrid(!m_labelBar.IsSnappingToGrid()); }
