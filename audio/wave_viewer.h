#pragma once
// The waveform picture of the open recording: an off-screen ring of pixel
// columns (CScrollBitmapDC), one column per `m_samplesPerPixel` frames, kept
// up to date as the document scrolls, zooms, selects and moves the cursor.
// The waveform and label view copies it to the window and maps between
// columns and frames through it.
//
// Up to 16 frames per column one sample per column is drawn and the samples
// are joined by lines; from 17 to 511 every sample of a column is read and a
// line runs from their maximum to their minimum; from 512 on the same lines
// come from the overview cache, so a zoomed-out view never reads samples.
// Selection and cursor are inverted columns, removed by inverting again.
//
// The viewer keeps what its picture shows; the document brings it to its
// view state through ShowView. User-interface thread only; the
// overview cache builds on its own thread (see CWaveViewerCache).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/sample_reader.h"
#include "audio/view_state.h"
#include "audio/wave_drawing.h"
#include "audio/wave_overview.h"
#include "audio/wave_packet.h"
#include "foundation/bitmap_dc.h"
#include "foundation/temp_objector.h"
#include "platform/gdi.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/riff_wave_chunk.h"

namespace Wave {

// Whether a recording can be drawn: PCM, 1 to 64 channels, 1 to 3 bytes per
// sample, a sample rate above 0 and fewer than 2^32 frames.
bool IsDrawableFormat(const RiffWave::CRiffWaveModel& model);

template <typename Reader, typename Cache>
class CWaveViewer {
 public:
  // `writer` is what the overview cache builds through (not owned; null: no
  // cache is ever built and the overview regime draws nothing). It must
  // outlive every build: Close stops the build.
  explicit CWaveViewer(CWaveOverviewWriter* writer)
      : m_overviewCache(writer),
        m_reader(&CDefaultWavePacketInterrupter::GetDefault()),
        m_dataBackgroundColor(Platform::GetSysColor(Platform::SysColor::ButtonHighlight)),
        m_beyondDataColor(Platform::GetSysColor(Platform::SysColor::ButtonShadow)) {}
  virtual ~CWaveViewer() = default;
  CWaveViewer(const CWaveViewer&) = delete;
  CWaveViewer& operator=(const CWaveViewer&) = delete;

  // Draws buffer columns `buffer`, which show the logical columns `logical`.
  // Reached through RedrawRange only.
  virtual void Draw(Platform::CDeviceContext& dc, const Platform::Rect& buffer, const Platform::Rect& logical) {
    DrawLayers(dc, buffer, true);
  }

  // Forgets the recording (a running overview build is stopped and its file
  // deleted); origin, cursor and selection go back to 0 and the picture is
  // redrawn. Samples per pixel and level zoom stay.
  virtual void Close() {
    m_reader.Close();
    m_overviewCache.Reset();
    m_origin = 0;
    m_cursor = 0;
    m_selectionStart = 0;
    m_selectionEnd = 0;
    RedrawAll();
  }

  // Opens the recording at `path` and, with the waveform enabled, its
  // overview cache, going by `cacheIdentity` when its key is not empty (see
  // CWaveViewerCache::Open). False, leaving the viewer closed, for an
  // unreadable or undrawable file (see IsDrawableFormat) or a cache that
  // cannot be opened.
  bool OpenFile(const std::string& path, const RiffWave::CCacheIdentity& cacheIdentity = {}) {
    Close();
    bool ok = m_reader.Open(path) && IsDrawableFormat(m_reader.GetModel());
    if (ok && m_waveformEnabled) {
      ok = m_reader.GetModel().data.IsOpen() && m_overviewCache.Open(m_reader.GetModel(), cacheIdentity);
    }
    if (!ok) {
      Close();
      return false;
    }
    m_origin = 0;
    m_cursor = 0;
    m_selectionStart = 0;
    m_selectionEnd = 0;
    m_picture.Scroll(0);
    RedrawAll();
    return true;
  }

  // Makes the picture width x height (CScrollBitmapDC::Create); when a new
  // one was made the ring restarts at origin 0 and is drawn whole.
  bool ResizePicture(const Platform::CDeviceContext* reference, int width, int height) {
    if (!m_picture.Create(reference, width, height)) return false;
    m_picture.ResetScroll();
    m_origin = 0;
    RedrawAll();
    return true;
  }

  // Redraws logical columns, in at most two parts around the ring's wrap.
  void RedrawRange(const Platform::Rect& logical) {
    Platform::Rect buffer1, buffer2, logical1, logical2;
    m_picture.GetSplitRects(logical, &buffer1, &buffer2, &logical1, &logical2);
    if (!buffer1.IsEmpty()) {
      m_picture.SelectClipRect(buffer1);
      Draw(m_picture, buffer1, logical1);
    }
    if (!buffer2.IsEmpty()) {
      m_picture.SelectClipRect(buffer2);
      Draw(m_picture, buffer2, logical2);
    }
  }
  void RedrawAll() { RedrawRange({0, 0, GetWidth(), GetHeight()}); }

  // Scrolls so that `origin` (need not be aligned) is the first frame shown;
  // only the columns that come into view are drawn. False when unchanged.
  bool SetOrigin(std::int64_t origin) {
    if (origin == m_origin) return false;
    m_origin = origin;
    RedrawRange(UpdateScroll());
    return true;
  }

  // Scrolls so that the selection's middle (the cursor without a selection)
  // stands mid-page, by the view state's centring rule, at most at
  // `largestOrigin`. False when the origin stays.
  bool CenterSelection(std::int64_t largestOrigin) {
    return SetOrigin(GetShownView().GetCentredOrigin(GetShownView().GetCentreFrame(), GetWidth(), largestOrigin));
  }
  // The same for the cursor, whatever is selected.
  bool CenterCursor(std::int64_t largestOrigin) {
    return SetOrigin(GetShownView().GetCentredOrigin(m_cursor, GetWidth(), largestOrigin));
  }

  // Brings the picture to `view`: a new zoom redraws it whole, a new origin
  // scrolls it, a new level zoom redraws it (a zoom of 0 is none and is not
  // taken), and selection and cursor move their inverted columns.
  void ShowView(const CViewState& view) {
    if (view.samplesPerPixel != m_samplesPerPixel) {
      m_samplesPerPixel = view.samplesPerPixel;
      UpdateScroll();
      RedrawAll();
    }
    SetOrigin(view.origin);
    if (view.levelZoom != 0 && view.levelZoom != m_levelZoom) {
      m_levelZoom = view.levelZoom;
      m_verticalOffset = std::clamp(m_verticalOffset, 0, GetLargestVerticalOffset());
      RedrawAll();
    }
    if (view.selectionStart != m_selectionStart || view.selectionEnd != m_selectionEnd)
      SetSelection(view.selectionStart, view.selectionEnd);
    if (view.cursor != m_cursor) MoveCursor(view.cursor);
  }
  // The vertical offset of the zoomed waveform, held to 0 .. the largest.
  int GetVerticalOffset() const { return m_verticalOffset; }
  void SetVerticalOffset(int offset) { m_verticalOffset = std::clamp(offset, 0, GetLargestVerticalOffset()); }
  // Height x (level zoom - 1): how far the zoomed waveform can be moved up.
  int GetLargestVerticalOffset() const {
    const std::int64_t largest = static_cast<std::int64_t>(GetHeight()) * (m_levelZoom - 1);
    return static_cast<int>(std::clamp<std::int64_t>(largest, 0, std::numeric_limits<int>::max()));
  }

  // Selects frames [min(a, b), max(a, b)), moving the inverted columns.
  void SetSelection(std::int64_t a, std::int64_t b) {
    if (b < a) std::swap(a, b);
    const Platform::Rect whole{0, 0, GetWidth(), GetHeight()};
    Platform::Rect buffers[2];
    m_picture.GetSplitRects(whole, &buffers[0], &buffers[1], nullptr, nullptr);
    for (const Platform::Rect& r : buffers) {
      m_picture.SelectClipRect(whole);
      InvertSelection(m_picture, r, m_selectionStart, m_selectionEnd);
    }
    m_selectionStart = a;
    m_selectionEnd = b;
    for (const Platform::Rect& r : buffers) {
      m_picture.SelectClipRect(whole);
      InvertSelection(m_picture, r, m_selectionStart, m_selectionEnd);
    }
  }
  bool HasSelection() const { return m_selectionStart != m_selectionEnd; }
  // The smallest power of two p with width x p >= the selection's length.
  int GetZoomPower() const { return Wave::GetZoomPower(GetWidth(), m_selectionEnd - m_selectionStart); }
  // The columns {x1, 0, x2, H} of a frame range, each end held to [0, W].
  Platform::Rect GetRangeRect(std::int64_t a, std::int64_t b) const {
    if (b < a) std::swap(a, b);
    const auto clampColumn = [this](std::int64_t x) {
      return static_cast<int>(std::clamp<std::int64_t>(x, 0, GetWidth()));
    };
    return {clampColumn(SampleToPixel(a)), 0, clampColumn(SampleToPixel(b)), GetHeight()};
  }

  std::int64_t SampleToPixel(std::int64_t frame, bool upward = false) const {
    return Wave::SampleToPixel(frame, upward, GetAlignedOrigin(), m_samplesPerPixel);
  }
  std::int64_t PixelToSample(int column) const {
    return Wave::PixelToSample(column, GetAlignedOrigin(), m_samplesPerPixel);
  }
  // The frame lies in [aligned origin, aligned origin + spp x W], both included.
  bool IsVisible(std::int64_t frame) const {
    const std::int64_t first = GetAlignedOrigin();
    return frame >= first && frame <= first + static_cast<std::int64_t>(m_samplesPerPixel) * GetWidth();
  }

  // Inverts the cursor's column within buffer rectangle `r` (the views also
  // call it to blink the cursor).
  void DrawCursor(Platform::CDeviceContext& dc, const Platform::Rect& r) {
    if (!IsVisible(m_cursor)) return;
    const std::int64_t c = SampleToPixel(AlignDown(m_cursor, m_samplesPerPixel));
    InvertColumns(dc, r, c, c + 1);
  }
  // Moves the cursor, its column inverted away and back in where it shows.
  void MoveCursor(std::int64_t frame) {
    if (m_cursorShown) InvertCursorColumn();
    m_cursor = frame;
    if (m_cursorShown) InvertCursorColumn();
  }
  // Shows a hidden cursor or hides a shown one (the cursor's blink).
  void ToggleCursor() {
    m_cursorShown = !m_cursorShown;
    InvertCursorColumn();
  }
  // The one-column rectangle {x, 0, x + 1, H} that shows `frame`; empty when
  // the frame is out of view.
  Platform::Rect GetCursorColumnRect(std::int64_t frame) const {
    if (!IsVisible(frame)) return {};
    constexpr std::int64_t kLeast = std::numeric_limits<int>::min();
    constexpr std::int64_t kMost = std::numeric_limits<int>::max();
    const auto x = static_cast<int>(std::clamp<std::int64_t>(SampleToPixel(frame), kLeast, kMost));
    return {x, 0, x + 1, GetHeight()};
  }

  std::int64_t GetAlignedOrigin() const { return AlignDown(m_origin, m_samplesPerPixel); }
  int GetWidth() const { return m_picture.GetWidth(); }
  int GetHeight() const { return m_picture.GetHeight(); }
  std::int64_t GetFrameCount() const { return m_reader.GetModel().GetFrameCount(); }
  int GetChannelCount() const { return m_reader.GetModel().format.nChannels; }
  const Reader& GetReader() const { return m_reader; }

  // What the picture shows (see CViewState).
  CViewState GetShownView() const {
    return {m_origin, m_samplesPerPixel, m_selectionStart, m_selectionEnd, m_cursor, m_levelZoom};
  }
  std::int64_t GetOrigin() const { return m_origin; }
  int GetSamplesPerPixel() const { return m_samplesPerPixel; }
  int GetLevelZoom() const { return m_levelZoom; }
  std::int64_t GetSelectionStart() const { return m_selectionStart; }
  std::int64_t GetSelectionEnd() const { return m_selectionEnd; }
  std::int64_t GetCursor() const { return m_cursor; }
  // Whether the blinking cursor is in its shown phase.
  bool IsCursorShown() const { return m_cursorShown; }
  // Without the waveform only grid, overlays, selection and cursor are
  // drawn, and no overview cache is built; taken at the next OpenFile.
  void SetWaveformEnabled(bool enabled) { m_waveformEnabled = enabled; }

  Cache& GetOverviewCache() { return m_overviewCache; }
  const Cache& GetOverviewCache() const { return m_overviewCache; }
  // Loaded by the shell, sized and drawn by the view.
  COffscreenDC& GetBackground() { return m_background; }
  const COffscreenDC& GetBackground() const { return m_background; }
  // W x H, sized through ResizePicture.
  CScrollBitmapDC& GetPicture() { return m_picture; }
  const CScrollBitmapDC& GetPicture() const { return m_picture; }

 protected:
  // The drawing steps of Draw; `withWaveform` false leaves the waveform out.
  void DrawLayers(Platform::CDeviceContext& dc, const Platform::Rect& r, bool withWaveform) {
    if (r.IsEmpty()) return;
    DrawGrid(dc, r);
    if (!m_reader.GetModel().data.IsOpen()) return;
    if (withWaveform) DrawWaveform(dc, r);
    DrawOverlays(dc, r);
    InvertSelection(dc, r, m_selectionStart, m_selectionEnd);
    if (m_cursorShown) DrawCursor(dc, r);
  }

  // What a derived viewer draws over the waveform in buffer columns `r`,
  // under the selection and the cursor.
  virtual void DrawOverlays(Platform::CDeviceContext& dc, const Platform::Rect& r) {
    (void)dc;
    (void)r;
  }

  void DrawGrid(Platform::CDeviceContext& dc, const Platform::Rect& r) {
    const std::int64_t end = SampleToPixel(GetFrameCount(), true);
    const std::int64_t dataColumns = std::min<std::int64_t>(end - GetLogicalColumn(r.left), r.Width());
    DrawGridColumns(dc, r, dataColumns, GetChannelCount(), GetHeight(), GetColors());
  }

  void DrawWaveform(Platform::CDeviceContext& dc, const Platform::Rect& r) {
    if (!m_waveformEnabled) return;
    switch (GetDrawRegime(m_samplesPerPixel)) {
      case WaveDrawRegime::Samples:
        DrawSamples(dc, r);
        break;
      case WaveDrawRegime::MinMax:
        DrawMinMax(dc, r);
        break;
      case WaveDrawRegime::Overview:
        DrawOverview(dc, r);
        break;
    }
  }

  void DrawSamples(Platform::CDeviceContext& dc, const Platform::Rect& r) {
    const int spp = std::max(m_samplesPerPixel, 1);
    std::int64_t position = GetColumnPosition(r.left);
    int x0 = r.left;
    if (position >= spp) {
      // Start one column early so that the line comes in from the left.
      position -= spp;
      x0 = r.left - 1;
    }
    m_reader.Seek(position);
    WideUse::CTempObjector<CInt16Channels> samples;
    if (m_reader.ReadDecimated(*samples, r.right - x0 + 1, spp) < 2) return;
    DrawSampleLines(dc, r, x0, *samples, GetHeight(), m_levelZoom, m_waveformColor);
  }

  void DrawMinMax(Platform::CDeviceContext& dc, const Platform::Rect& r) {
    const int spp = m_samplesPerPixel;
    m_reader.Seek(GetColumnPosition(r.left));
    const int columns = r.Width() + 1;
    // A few columns at a time: a wide picture at a high zoom would need more
    // frames than one packet holds.
    const int chunkColumns = std::max(kMinMaxChunkFrames / spp, 1);
    WideUse::CTempObjector<CRawWavePacket> packet;
    WideUse::CTempObjector<CInt16Channels> pairs;
    for (int start = 0; start < columns; start += chunkColumns) {
      const int wanted = std::min(chunkColumns, columns - start);
      const int read = m_reader.Read(*packet, wanted * spp);
      if (read < (start == 0 ? 2 : 1)) return;
      packet->GetBlockPeaks(*pairs, spp);
      DrawPeakLines(dc, {r.left + start, r.top, r.right, r.bottom}, *pairs, GetHeight(), m_levelZoom,
                    m_waveformColor);
      if (read < wanted * spp) return;
    }
  }

  void DrawOverview(Platform::CDeviceContext& dc, const Platform::Rect& r) {
    if (m_samplesPerPixel < kMinSamplesPerPixelForOverview) return;
    WideUse::CTempObjector<CInt16Channels> pairs;
    pairs->clear();
    m_overviewCache.ReadPairs(*pairs, GetColumnPosition(r.left), r.Width(),
                              m_samplesPerPixel / kOverviewBlockFrames);
    DrawPeakLines(dc, r, *pairs, GetHeight(), m_levelZoom, m_waveformColor);
  }

  // Inverts the selected columns [start, end) that buffer rectangle `r` shows.
  void InvertSelection(Platform::CDeviceContext& dc, const Platform::Rect& r, std::int64_t start,
                       std::int64_t end) {
    InvertColumns(dc, r, SampleToPixel(AlignDown(start, m_samplesPerPixel)),
                  SampleToPixel(AlignDown(end, m_samplesPerPixel)));
  }

  // Inverts logical columns [from, to) limited to those buffer rectangle `r` shows.
  void InvertColumns(Platform::CDeviceContext& dc, const Platform::Rect& r, std::int64_t from, std::int64_t to) {
    const std::int64_t first = GetLogicalColumn(r.left);
    const std::int64_t last = first + r.Width();
    const auto a = static_cast<int>(std::clamp(from, first, last));
    const auto b = static_cast<int>(std::clamp(to, first, last));
    if (a >= b) return;
    dc.SelectClipRect(r);
    dc.InvertRect(GetBufferRect({a, r.top, b, r.bottom}));
  }

  // The logical column that buffer column `column` shows.
  int GetLogicalColumn(int column) {
    const int offset = m_picture.GetWrapOffset();
    return column < offset ? column - offset + GetWidth() : column - offset;
  }
  // The first frame of the logical column that buffer column `column` shows.
  std::int64_t GetColumnPosition(int column) { return PixelToSample(GetLogicalColumn(column)); }
  // The buffer columns of a rectangle of logical columns; empty when inverted.
  Platform::Rect GetBufferRect(const Platform::Rect& logical) {
    if (logical.right < logical.left) return {};
    const int left = m_picture.GetOffset(logical.left);
    return {left, logical.top, left + logical.Width(), logical.bottom};
  }

  WaveColors GetColors() const { return {m_waveformColor, m_dataBackgroundColor, m_beyondDataColor}; }

 private:
  static constexpr int kMinMaxChunkFrames = 65536;
  friend class CWaveViewerTestAccess;

  // Moves the ring to the aligned origin; returns the logical columns to redraw.
  Platform::Rect UpdateScroll() { return m_picture.Scroll(GetAlignedOrigin() / std::max(m_samplesPerPixel, 1)); }

  Cache m_overviewCache;
  COffscreenDC m_background;
  CScrollBitmapDC m_picture;
  Reader m_reader;
  std::int64_t m_origin = 0;
  int m_samplesPerPixel = 1;  // the document keeps it a power of two
  int m_levelZoom = 1;
  int m_verticalOffset = 0;  // kept for the document and the level scale; not used in drawing
  std::int64_t m_selectionStart = 0;
  std::int64_t m_selectionEnd = 0;
  std::int64_t m_cursor = 0;
  Platform::ColorRef m_waveformColor = Platform::Rgb(0, 0, 255);
  Platform::ColorRef m_dataBackgroundColor;
  Platform::ColorRef m_beyondDataColor;
  bool m_cursorShown = true;
  bool m_waveformEnabled = true;

  // Inverts the cursor's column wherever the ring shows it.
  void InvertCursorColumn() {
    Platform::Rect parts[2];
    m_picture.GetSplitRects({0, 0, GetWidth(), GetHeight()}, &parts[0], &parts[1], nullptr, nullptr);
    for (const Platform::Rect& part : parts) {
      if (!part.IsEmpty()) DrawCursor(m_picture, part);
    }
  }
};

}  // namespace Wave
