// The pictures the views show: sizing them to the views, painting them, and
// the steps of the mark editor the views run on the label bar.

#include <algorithm>

#include "document/view_geometry.h"
#include "document/vuruze_doc.h"

// Sizes the pictures behind the waveform and spectrogram panes to their views, copies them into
// device contexts, and hands cursor, spectrogram cache and label bar calls on to the picture
// objects the document holds. Resizing keeps the shared view origin: the waveform pane scrolls
// back to it, or fits everything when m_fitAllWhenSized is set, and the spectrogram goes back to
// it when its picture is made anew. Painting reads the working model's frame count so that the
// waveform stops at the end of the data. The mark calls pass columns and ids straight to the label
// bar.
void CVuruzeDoc::ResizeWavePictures(const Platform::CDeviceContext& reference, int width, int height) {
  // Read before anything is remade, so that ScrollTo at the end can go back to it.
  const std::int64_t origin = m_view.origin;
  m_waveViewer.GetBackground().Create(&reference, width, height);
  m_waveViewer.GetBackground().DrawBackground();
  // Each restarts and redraws itself when its picture was made anew.
  m_waveViewer.ResizePicture(&reference, width, height);
  m_labelBar.Resize(&reference, width, ViewGeometry::kStripHeight);
  m_timeRuler.Resize(&reference, width, ViewGeometry::kStripHeight);
  m_amplitudeScale.Resize(&reference, height);
  // FitAll takes the place of scrolling back, and the origin read above goes unused.
  if (m_fitAllWhenSized) {
    FitAll();
    return;
  }
  ScrollTo(origin);
}

void CVuruzeDoc::ResizeSpectrogramPictures(const Platform::CDeviceContext& reference, int width, int height) {
  m_frequencyScale.Resize(&reference, height);
  m_spectrogram.GetBackground().Create(&reference, width, height);
  m_spectrogram.GetBackground().DrawBackground();
  // The ring restarts at origin 0 and redraws only when Create reports a new picture; otherwise
  // its scroll stays as it was.
  if (m_spectrogram.GetPicture().Create(&reference, width, height)) {
    m_spectrogram.GetPicture().ResetScroll();
    m_spectrogram.SetOrigin(0);
    m_spectrogram.RedrawAll();
    // The restarted ring goes back to the common origin here too, whichever
    // pane the splitter resizes last.
    if (const std::int64_t origin = m_view.origin; origin != 0) SetViewOrigin(origin);
  }
}

void CVuruzeDoc::PaintWaveform(Platform::CDeviceContext& dc, int top) {
  const int width = m_waveViewer.GetWidth();
  const int height = m_waveViewer.GetHeight();
  const std::int64_t frames = m_workWave.GetFrameCount();
  // When there is no background image, or the waveform is shown and the end of the data is not
  // visible, the whole picture is copied.
  if (!m_waveViewer.GetBackground().HasBackgroundImage() ||
      (m_waveViewer.IsWaveformShown() && !m_waveViewer.IsVisible(frames))) {
    m_waveViewer.GetPicture().BlitTo(&dc, top, {0, 0, width, height});
    return;
  }
  // The background shows right of the end of the data.
  const int end = static_cast<int>(std::clamp<std::int64_t>(m_waveViewer.SampleToPixel(frames) + 1, 0, width));
  m_waveViewer.GetPicture().BlitTo(&dc, top, {0, 0, end, height});
  // The kLeftPanel offset lines the background's column end up with the picture's last column.
  dc.BitBlt(CScrollBitmapDC::kLeftPanel + end, top, width - end, height, &m_waveViewer.GetBackground(), end, 0);
}

void CVuruzeDoc::PaintTimeRuler(Platform::CDeviceContext& dc, const Platform::Rect& source) {
  m_timeRuler.BlitTo(&dc, 0, source);
}

void CVuruzeDoc::PaintSpectrogram(Platform::CDeviceContext& dc) { m_spectrogram.DrawFromBitmap(&dc); }

void CVuruzeDoc::PaintSpectrogramMarkLines(Platform::CDeviceContext& dc, int left, Platform::ColorRef color) {
  m_labelBar.DrawMarkLines(dc, left, 0, m_spectrogram.GetPicture().GetHeight(), color);
}

void CVuruzeDoc::RedrawWaveform() { m_waveViewer.RedrawAll(); }

bool CVuruzeDoc::LoadBackgroundImage(const std::string& path) {
  return m_waveViewer.GetBackground().LoadBackgroundImage(path);
}

void CVuruzeDoc::ToggleWaveCursor() { m_waveViewer.ToggleCursor(); }

std::int64_t CVuruzeDoc::FollowCursorInSpectrogram() {
  const std::int64_t previous = m_spectrogram.GetCursor();
  // SetCursor runs only when the clamped cursor differs, and the old cursor is returned whether it
  // moved or not.
  const std::int64_t clamped = m_spectrogram.ClampPosition(m_view.cursor);
  if (clamped != previous) m_spectrogram.SetCursor(clamped);
  return previous;
}

bool CVuruzeDoc::ReopenSpectrogramCache() { return m_spectrogram.ReopenCache(); }

void CVuruzeDoc::DrawReadySpectrogramColumns() {
  // The views are updated only when some columns were drawn.
  if (m_spectrogram.DrawReadyColumns()) UpdateAllViews();
}

void CVuruzeDoc::CloseSpectrogram() { m_spectrogram.Close(); }

void CVuruzeDoc::SetSpectrogramCacheFolder(const std::string& folder) {
  m_spectrogram.GetCache().SetCacheFolder(folder);
}

bool CVuruzeDoc::SelectMark(std::uint32_t id) { return m_labelBar.SelectById(id); }

bool CVuruzeDoc::ClearMarkSelection() { return m_labelBar.ClearSelection(); }

bool CVuruzeDoc::GrabMark(std::int64_t column) { return m_labelBar.ButtonDown(column); }

// The frame count goes along with the column.
void CVuruzeDoc::DragMark(std::int64_t column) { m_labelBar.DragTo(column, m_workWave.GetFrameCount()); }
