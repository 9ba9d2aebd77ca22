/*
 * Draws the spectrogram pane from pictures owned by the document and keeps them sized to the
 * window. A paint copies the frequency scale, the spectrogram and the mark lines, clipped to each
 * invalidated rectangle. An update first moves the spectrogram's cursor to the waveform cursor and
 * repaints only the old and new columns. The context menu's choices are posted to the main window,
 * and any command the view's own table does not take falls through to the document.
 */
#include "views/spectrogram_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QResizeEvent>

#include <algorithm>
#include <limits>

#include "document/command_ids.h"
#include "views/command_menu.h"
#include "document/vuruze_doc.h"
#include "views/vuruze_view.h"

using namespace CommandId;

CSpectrogramView::CSpectrogramView(CVuruzeDoc& document, QWidget* parent) : QWidget(parent), m_document(document) {
  // Every pixel comes from the pictures: nothing is erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Created before any resize can happen, because OnSize hands it to the document when the
  // spectrogram pictures are rebuilt.
  m_reference.CreateMemory(1, 1);
  // The mark notifications the main window hands to every view concern
  // only the waveform view's label editor and label bar.
  for (const std::uint32_t id : {ID_MARKS_CHANGED, ID_SELECT_MARK, ID_CLEAR_MARK_SELECTION, ID_SELECT_MARK_SEGMENT})
    Commands().AddAction(id, [] {});
  m_document.AddView(this);
}

CSpectrogramView::~CSpectrogramView() { m_document.RemoveView(this); }

bool CSpectrogramView::OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) {
  // The view's table is asked first, so its empty mark actions take those notifications before the
  // document sees them.
  return CCmdTarget::OnCmdMsg(id, param, ui) || m_document.OnCmdMsg(id, param, ui);
}

// ---------------------------------------------------------------------------
// Updates

void CSpectrogramView::OnUpdate() {
  FollowCursor();
  update();
}

void CSpectrogramView::OnUpdateWithHint(std::uint32_t hint) {
  if (hint == ID_PLAY_FOLLOW) {
    FollowCursor();
  } else {
    OnUpdate();
  }
}

void CSpectrogramView::FollowCursor() {
  const std::int64_t cursor = m_document.GetPictures().GetViewState().cursor;
  // FollowCursorInSpectrogram moves the spectrogram's cursor and returns where it was; if that
  // equals the waveform cursor, there is nothing to repaint.
  const std::int64_t previous = m_document.GetPictures().FollowCursorInSpectrogram();
  if (cursor == previous) return;
  InvalidateSpectrogramColumn(previous);
  InvalidateSpectrogramColumn(cursor);
  // While playing, the two columns are painted at once instead of waiting for the event loop, so
  // the spectrogram cursor keeps up with playback.
  if (m_document.GetPlayback().IsPlaying()) repaint();
}

void CSpectrogramView::InvalidateSpectrogramColumn(std::int64_t frame) {
  const Platform::Rect column = m_document.GetPictures().GetSpectrogram().GetColumnRect(frame);
  if (column.IsEmpty()) return;
  // Column rectangles are in picture coordinates. The frequency strip at the left shifts them
  // right by kScaleWidth.
  const Platform::Rect r = column.Offset(kScaleWidth, 0);
  update(QRect(r.left, r.top, r.Width(), r.Height()));
}

// ---------------------------------------------------------------------------
// Drawing

void CSpectrogramView::paintEvent(QPaintEvent* event) {
  Platform::CDeviceContext dc(this);
  // QRect's right() and bottom() are inclusive, so one is added to get exclusive edges. For
  // example, a one-pixel column at x 10 becomes left 10, right 11.
  for (const QRect& r : event->region()) OnDraw(dc, {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

void CSpectrogramView::OnDraw(Platform::CDeviceContext& dc, const Platform::Rect& clip) {
  // Copied from the pictures within the clip only, the mark lines too.
  dc.SelectClipRect(clip.Intersect({0, 0, width(), height()}));
  const CBitmapDC& scale = m_document.GetPictures().GetFrequencyScale().GetImage();
  // The scale is copied only if its bitmap exists and overlaps the clip.
  if (scale.HasHandle() && clip.Intersects({0, 0, scale.GetWidth(), scale.GetHeight()}))
    dc.BitBlt(0, 0, scale.GetWidth(), scale.GetHeight(), &scale, 0, 0);
  m_document.GetPictures().PaintSpectrogram(dc);

  dc.SetBkMode(Platform::BkMode::Transparent);
  m_document.GetPictures().PaintSpectrogramMarkLines(dc, kScaleWidth, CVuruzeView::kMarkLineColor);
}

void CSpectrogramView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  OnSize(event->size().width(), event->size().height());
}

void CSpectrogramView::OnSize(int width, int height) {
  if (width == 0 && height == 0) return;
  // The spectrogram gets the width right of the strip, and never a negative one: a window narrower
  // than kScaleWidth gives a zero-width picture.
  m_document.GetPictures().ResizeSpectrogramPictures(m_reference, std::max(width - kScaleWidth, 0),
                                                     std::max(height, 0));
}

// ---------------------------------------------------------------------------
// The popup menu

void CSpectrogramView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  FillContextMenu(menu);
  // The chosen action's data is read as the command id. A dismissed menu returns null and nothing
  // runs.
  if (QAction* chosen = menu.exec(event->globalPos())) OnContextMenuChoice(chosen->data().toUInt());
}

void CSpectrogramView::FillContextMenu(QMenu& menu) {
  auto addItem = [this, &menu](std::uint32_t id, const char* text) { AddCommandItem(menu, *this, id, text); };
  addItem(ID_TOP_FREQUENCY_4K, "0～4kHz");
  addItem(ID_TOP_FREQUENCY_8K, "0～8kHz");
  menu.addSeparator();
  addItem(ID_WIDE_BAND, "広帯域");
  addItem(ID_NARROW_BAND, "狭帯域");
}

void CSpectrogramView::OnContextMenuChoice(std::uint32_t id) {
  // The command is posted rather than run here, so it takes the main window's routing. Without a
  // host the choice is dropped.
  if (IDocumentHost* host = m_document.GetHost()) host->PostCommandToMainWindow(id, 0);
}
