/*
 * Draws the main waveform pane from the document's bitmaps: the time ruler, the label bar with its
 * marks, the amplitude scale and the waveform. It keeps the horizontal scroll bar in step with the
 * document's view state and turns mouse, key and command input into changes of the document's
 * pictures, playback and marks. A periodic play-follow command posted by m_playFollowPoster moves
 * the cursor and auto-scrolls. After kQuietTicksBeforeRest ticks without change it stops; input
 * caught by the application-wide event filter, commands and the cursor blink start it again. Mouse
 * and editor handlers run through RunGuarded, which ends a drag when the document reports a failed
 * action.
 */
#include "views/vuruze_view.h"

#include <QAbstractEventDispatcher>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>
#include <string>

#include "document/command_ids.h"
#include "views/command_menu.h"
#include "document/message_box.h"
#include "views/recognition_dialog.h"
#include "document/riff_wave_helpers.h"
#include "document/vuruze_doc.h"
#include "foundation/bitmap_dc.h"
#include "platform/text.h"

using namespace ViewGeometry;
using namespace CommandId;

namespace {

using Viewer = Mark::CSampleWaveViewer;

constexpr const char* kEditorFace = "MS UI Gothic";
constexpr int kEditorPointTenths = 90;

// Clamps a 64-bit value into int range for Qt calls; for example, 3,000,000,000 becomes
// 2,147,483,647 rather than wrapping.
int ToInt(std::int64_t value) {
  return static_cast<int>(
      std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Converts from the edge-based Platform rectangle to Qt's origin-and-size form.
QRect ToQRect(const Platform::Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

CVuruzeView::CVuruzeView(CVuruzeDoc& document, QWidget* parent)
    : QWidget(parent),
      m_document(document),
      m_commandTarget([this](std::uint32_t id, std::intptr_t param) { OnCommand(id, param); }) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tracking is on so that moves with no button held still reach OnMouseMove, which sets the
  // pointer shape.
  setMouseTracking(true);
  // Strong focus lets the view receive the Escape key handled in keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  m_reference.CreateMemory(1, 1);

  m_labelEditor = new CLabelEditBox(this);
  m_labelEditor->hide();
  m_labelEditor->move(0, 0);
  const double scale = GetDpiScale();
  // The point size in tenths is divided by the DPI scale; at a scale of 1.5, 90 becomes 60. A zero
  // or negative scale leaves the font's size as it was.
  if (scale > 0) m_font.SetSize(static_cast<int>(kEditorPointTenths / scale));
  m_font.SetFaceName(kEditorFace);
  m_labelEditor->SetPointFont(m_font);
  // Typed text and a chosen entry go to the same handler, guarded like mouse input.
  m_labelEditor->onEdited = [this](const std::string& text) { RunGuarded([&] { OnLabelEdited(text); }); };
  m_labelEditor->onChosen = [this](const std::string& text) { RunGuarded([&] { OnLabelEdited(text); }); };
  // The editor disappears with the next tick, once nothing is selected.
  m_labelEditor->onEnter = [this] { ClearMarkSelection(); };

  connect(&m_blinkTimer, &QTimer::timeout, this, [this] { OnCursorBlink(); });
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { OnIdle(); });
  // Installed on the whole application, so a click or key anywhere wakes the resting play-follow
  // tick.
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);

  // Commands are registered before the view joins the document, so the table is complete before
  // the first update can reach it.
  RegisterCommands();
  m_document.AddView(this);
}

CVuruzeView::~CVuruzeView() {
  // The filter is removed first so that no application event reaches a view being torn down.
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
  // The dialog is held by a guarded pointer; once Qt has destroyed it, data() is null and the
  // delete does nothing.
  delete m_recognitionDialog.data();
  m_document.RemoveView(this);
  m_dragRepeatPoster.Stop();
  m_playFollowPoster.Stop();
}

// A document counts as open exactly when it has a path name.
bool CVuruzeView::IsOpen() const { return !m_document.GetPathName().empty(); }
std::int64_t CVuruzeView::GetFrameCount() const { return m_document.GetWorkWave().GetFrameCount(); }
int CVuruzeView::GetAreaWidth() const { return m_document.GetPictures().GetWaveViewer().GetWidth(); }
int CVuruzeView::GetAreaHeight() const { return m_document.GetPictures().GetWaveViewer().GetHeight(); }
bool CVuruzeView::IsPlaying() const { return m_document.GetPlayback().IsPlaying(); }

std::int64_t CVuruzeView::GetPlayerPosition() const { return m_document.GetPlayback().GetPlayerPosition(); }

// ---------------------------------------------------------------------------
// The scroll bar

void CVuruzeView::SetScrollBar(QScrollBar* bar) {
  // Only the old bar's connections to this view are dropped; anything else it is connected to
  // keeps working.
  if (m_scrollBar) disconnect(m_scrollBar, nullptr, this, nullptr);
  m_scrollBar = bar;
  if (!bar) return;
  connect(bar, &QAbstractSlider::actionTriggered, this, [this](int action) {
    ScrollCode code = ScrollCode::Other;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub:
        code = ScrollCode::LineLeft;
        break;
      case QAbstractSlider::SliderSingleStepAdd:
        code = ScrollCode::LineRight;
        break;
      case QAbstractSlider::SliderPageStepSub:
        code = ScrollCode::PageLeft;
        break;
      case QAbstractSlider::SliderPageStepAdd:
        code = ScrollCode::PageRight;
        break;
      case QAbstractSlider::SliderToMinimum:
        code = ScrollCode::LeftEdge;
        break;
      case QAbstractSlider::SliderToMaximum:
        code = ScrollCode::RightEdge;
        break;
      case QAbstractSlider::SliderMove:
        code = ScrollCode::ThumbTrack;
        break;
      default:
        // Any other action, such as no action at all, is ignored without scrolling.
        return;
    }
    OnHScroll(code, m_scrollBar->sliderPosition());
    // The bar goes on to take its slider position as its value: keep ours.
    m_scrollBar->setSliderPosition(m_scrollBar->value());
  });
  // Positions set by others.
  connect(bar, &QAbstractSlider::valueChanged, this, [this] { ApplyScrollBarPosition(); });
  // The new bar takes its range and position from the current view at once.
  ResetScrollInfo();
}

QScrollBar* CVuruzeView::GetScrollBar() const { return m_scrollBar.data(); }

void CVuruzeView::ResetScrollInfo() {
  QScrollBar* bar = GetScrollBar();
  if (!bar) return;
  const Wave::CViewState& view = m_document.GetPictures().GetViewState();
  const ScrollInfo info = ComputeScrollInfo(GetFrameCount(), view.samplesPerPixel, GetAreaWidth(), view.origin);
  // Signals are blocked so that setting the value does not fire valueChanged, which would run
  // ApplyScrollBarPosition and scroll the view from inside its own reset.
  const QSignalBlocker blocker(bar);
  bar->setRange(ToInt(info.minimum), ToInt(GetLastScrollPosition(info)));
  bar->setPageStep(ToInt(info.page));
  // One line step is one pixel's worth of frames, and at least 1 when zoomed in below a frame per
  // pixel.
  bar->setSingleStep(std::max(view.samplesPerPixel, 1));
  bar->setValue(ToInt(info.position));
  bar->update();
}

void CVuruzeView::SetScrollBarPosition(std::int64_t units) {
  QScrollBar* bar = GetScrollBar();
  if (!bar) return;
  // Blocked for the same reason as in ResetScrollInfo; callers apply the position themselves.
  const QSignalBlocker blocker(bar);
  bar->setValue(ToInt(units));
}

void CVuruzeView::ScrollBarBy(std::int64_t units) {
  if (QScrollBar* bar = GetScrollBar()) SetScrollBarPosition(bar->value() + units);
}

void CVuruzeView::OnHScroll(ScrollCode code, std::int64_t track) {
  QScrollBar* bar = GetScrollBar();
  if (!bar || !IsOpen()) return;
  // Qt's maximum is the last position a full page can take.
  const ScrollInfo info{bar->minimum(), static_cast<std::int64_t>(bar->maximum()) + bar->pageStep() - 1,
                        bar->pageStep(), bar->value()};
  // NextScrollPosition works out the new position from the code, the thumb track and a line step
  // of samplesPerPixel; the bar then holds it, clamped by Qt to its range.
  SetScrollBarPosition(
      NextScrollPosition(code, info, bar->value(), track, m_document.GetPictures().GetViewState().samplesPerPixel));
  // The bar's units are turned back into a frame origin. The view scrolls and repaints at once
  // only when that origin actually changed.
  const std::int64_t origin = FromScrollUnits(bar->value(), GetFrameCount());
  if (origin != m_document.GetPictures().GetViewState().origin) {
    ScrollToOrigin(origin);
    repaint();
  }
}

// ScrollCode::Other makes OnHScroll take the bar's current value as it stands, so a position set
// from outside is applied to the view.
void CVuruzeView::ApplyScrollBarPosition() { OnHScroll(ScrollCode::Other, 0); }

void CVuruzeView::ScrollToOrigin(std::int64_t origin) { m_document.GetPictures().ScrollTo(origin); }

// ---------------------------------------------------------------------------
// Geometry

std::int64_t CVuruzeView::PixelToFrame(std::int64_t column) const {
  const Wave::CViewState& view = m_document.GetPictures().GetViewState();
  return ViewGeometry::PixelToFrame(view.origin, view.samplesPerPixel, column);
}

// The play start is clamped so it never lies past the last frame.
void CVuruzeView::SetPlayStart(std::int64_t frame) { m_document.GetPlayback().SetPlayStart(std::min(frame, GetFrameCount())); }

void CVuruzeView::Invalidate(const Platform::Rect& rect) {
  if (!rect.IsEmpty()) update(ToQRect(rect));
}

void CVuruzeView::InvalidateColumn(std::int64_t column) {
  // Columns are counted from the wave area's left edge, so kLeftPanel is added. The rectangle is
  // one pixel wide and spans the wave area's height.
  const int x = ToInt(column + kLeftPanel);
  Invalidate({x, kWaveTop, x + 1, kWaveTop + GetAreaHeight()});
}

void CVuruzeView::InvalidateCursorColumn(std::int64_t frame) {
  // The viewer gives the cursor column in picture coordinates, which are shifted to the view by
  // the left panel and the wave top.
  Invalidate(m_document.GetPictures().GetWaveViewer().GetCursorColumnRect(frame).Offset(kLeftPanel, kWaveTop));
}

Platform::Rect CVuruzeView::GetWaveRect() const {
  return {kLeftPanel, kWaveTop, kLeftPanel + GetAreaWidth(), kWaveTop + GetAreaHeight()};
}

Platform::Rect CVuruzeView::GetLabelBarRect() const {
  const auto& image = m_document.GetPictures().GetLabelBar().GetImage();
  return {kLeftPanel, kLabelBarTop, kLeftPanel + image.GetWidth(), kLabelBarTop + image.GetHeight()};
}

// ---------------------------------------------------------------------------
// Updates and ticks

void CVuruzeView::OnInitialUpdate() {
  OnUpdate();
  // Each initial update sets the spectrogram's top frequency to 10000, whatever it was before.
  m_document.GetPictures().SetSpectrogramTopFrequency(10000);
  ScrollToOrigin(m_document.GetPictures().GetViewState().origin);
  // Stopping before starting restarts the blink phase from the beginning.
  m_blinkTimer.stop();
  m_blinkTimer.start(kCursorBlinkMs);
}

void CVuruzeView::OnUpdate() {
  ResetScrollInfo();
  update();
  WakePlayFollow();
}

void CVuruzeView::WakePlayFollow() {
  // The quiet count starts over even when no document is open.
  m_quietTicks = 0;
  if (!IsOpen()) return;
  // Started with the same values, a running poster keeps its run.
  m_playFollowPoster.Start(GetCommandTarget(), kPlayFollowPeriodMs, ID_PLAY_FOLLOW, false);
  m_playFollowResting = false;
}

bool CVuruzeView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
      // Only a resting tick is woken; while the tick runs, input changes nothing here.
      if (m_playFollowResting) WakePlayFollow();
      break;
    default:
      break;
  }
  // The base filter's answer is returned, so the event goes on to its target.
  return QWidget::eventFilter(watched, event);
}

void CVuruzeView::OnIdle() {
  m_document.GetPlayback().ApplyPendingSeek();
}

AutoScroll CVuruzeView::GetAutoScroll() const {
  return ViewGeometry::GetAutoScroll(IsPlaying(), m_document.GetPictures().GetAutoScroll());
}

void CVuruzeView::OnPlayFollow() {
  // The poster is paused for the length of this tick and resumes when pause goes out of scope.
  const CMessagePoster::CPause pause(m_playFollowPoster);
  const Viewer& viewer = m_document.GetPictures().GetWaveViewer();
  // UpdatePlayCursor moves the cursor to the player and returns the old position, which is used
  // below to repaint both columns.
  const std::int64_t old = m_document.GetPictures().UpdatePlayCursor();
  const Wave::CViewState& view = m_document.GetPictures().GetViewState();
  const std::int64_t cursor = view.cursor;
  const bool playing = IsPlaying();
  switch (GetAutoScroll()) {
    case AutoScroll::Centre:
      // CenterCursor reports whether the origin moved; only then do the scroll bar and the whole
      // view need refreshing.
      if (m_document.GetPictures().CenterCursor()) {
        ResetScrollInfo();
        update();
      }
      break;
    case AutoScroll::Page:
      // In page mode the view jumps only once the cursor leaves the window, putting the cursor at
      // the left edge.
      if (!viewer.IsVisible(cursor)) ScrollToOrigin(cursor);
      break;
    case AutoScroll::Off:
      break;
  }
  // Called on each tick, so the editor follows its mark when the view scrolls.
  PlaceLabelEditor();
  // A tick that changes nothing paints nothing: at rest the window is left
  // alone between cursor blinks.
  bool changed = old != cursor;
  // While playing, the cursor is forced to show so the blink cannot hide the moving position.
  if (playing && !viewer.IsCursorShown()) {
    m_document.GetPictures().ToggleWaveCursor();
    changed = true;
  }
  if (changed) {
    InvalidateCursorColumn(old);
    InvalidateCursorColumn(cursor);
  }
  // A synchronous paint while playing keeps the cursor smooth. It is skipped during a drag, which
  // paints for itself.
  if (playing && m_dragMode == kNoDrag && old != cursor) repaint();
  // The hint lets the spectrogram view only follow the cursor instead of repainting fully.
  m_document.UpdateAllViews(this, ID_PLAY_FOLLOW);
  if (playing || changed || m_dragMode != kNoDrag) {
    m_quietTicks = 0;
  } else if (++m_quietTicks >= kQuietTicksBeforeRest) {
    m_playFollowPoster.Stop();
    m_playFollowResting = true;
  }
}

void CVuruzeView::OnCursorBlink() {
  // What moved the play position without input wakes the tick here.
  if (m_playFollowResting && IsOpen() && (IsPlaying() || GetPlayerPosition() != m_document.GetPictures().GetViewState().cursor))
    WakePlayFollow();
  // While playing, the cursor is not blinked: OnPlayFollow keeps it shown.
  if (IsPlaying() || !IsOpen()) return;
  m_document.GetPictures().ToggleWaveCursor();
  InvalidateCursorColumn(m_document.GetPictures().GetViewState().cursor);
}

bool CVuruzeView::OnCommand(std::uint32_t id, std::intptr_t param) {
  // The ticks themselves must not wake the play follow, or it would never rest.
  if (id != ID_PLAY_FOLLOW && id != ID_MARK_DRAG_REPEAT) WakePlayFollow();
  return CCmdTarget::OnCmdMsg(id, param, nullptr);
}

void CVuruzeView::SelectMarkById(std::uint32_t id) {
  // An unknown id changes nothing: no text refresh, seek or repaint.
  if (!m_document.GetPictures().SelectMark(id)) return;
  const RiffWave::CCueChunk& cues = m_document.GetWorkWave().cue;
  RefreshLabelEditorText();
  PlaceLabelEditor();
  const int index = cues.FindCuePoint(id);
  if (index >= 0) {
    const std::int64_t position = cues.GetCuePointAt(index).dwSampleOffset;
    m_document.GetPlayback().SetPlayPosition(position);
    // The selection collapses onto the mark, so the play position and the selection agree.
    m_document.GetPictures().SetSelection(position, position);
  }
  update();
}

void CVuruzeView::SelectMarkSegment(std::uint32_t id) {
  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
  const RiffWave::CCueChunk& cues = m_document.GetWorkWave().cue;
  const int index = cues.FindCuePoint(id);
  if (index < 0) return;
  const std::int64_t position = cues.GetCuePointAt(index).dwSampleOffset;
  const std::int64_t next = bar.GetNextMarkPosition(position);
  // Without a next mark, the segment runs to the end of the recording.
  m_document.GetPictures().SetSelection(position, next == kNoNextMark ? GetFrameCount() : next);
  // A mark picked from the list comes into view with its segment after it.
  KeepFrameInView(position, 1);
  Invalidate(GetWaveRect());
}

// ---------------------------------------------------------------------------
// The label editor

void CVuruzeView::ClearMarkSelection() {
  // The document's selection is cleared only if there is one.
  if (m_document.GetPictures().GetLabelBar().HasSelection()) m_document.GetPictures().ClearMarkSelection();
}

void CVuruzeView::PlaceLabelEditor() {
  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
  // The editor is hidden during a mark drag, so it does not trail the moving mark.
  if (m_dragMode == kMarkDrag || !bar.HasSelection()) {
    m_labelEditor->hide();
    return;
  }
  const int x =
      ToInt(m_document.GetPictures().GetWaveViewer().SampleToPixel(bar.GetSelectedPosition()) + kLabelEditorOffset);
  // The editor is left alone when already shown in place. Since this runs on each tick,
  // re-focusing every time would pull focus from other widgets.
  if (m_labelEditor->isVisible() && m_labelEditor->pos() == QPoint(x, kLabelBarTop)) return;
  m_labelEditor->move(x, kLabelBarTop);
  m_labelEditor->setFocus(Qt::OtherFocusReason);
}

void CVuruzeView::RefreshLabelEditorText() {
  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
  if (!bar.HasSelection()) return;
  const std::string text = bar.GetSelectedLabel();
  // The text is replaced only when the mark's label differs from what the editor holds.
  if (text != m_labelEditor->GetText()) m_labelEditor->SetText(text);
}

void CVuruzeView::OnLabelEdited(const std::string& text) {
  if (!m_document.GetPictures().GetLabelBar().HasSelection()) return;
  try {
    // The editor's UTF-8 text is converted to CP932 before it is stored as the mark's label.
    m_document.SetSelectedMarkLabel(Platform::Utf8ToCp932(text));
  } catch (...) {
    // A text that cannot be applied is dropped; the editor keeps it.
  }
}

// ---------------------------------------------------------------------------
// Drawing

void CVuruzeView::paintEvent(QPaintEvent* event) {
  Platform::CDeviceContext dc(this);
  // Each rectangle of what was invalidated on its own: the two cursor
  // columns of a play-follow tick are two columns, not the width between.
  for (const QRect& r : event->region()) OnDraw(dc, {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

void CVuruzeView::OnDraw(Platform::CDeviceContext& dc, const Platform::Rect& clip) {
  // Every picture is copied from the document's bitmaps, and only within
  // the clip: a cursor blink costs its column, whatever the marks.
  const int width = GetAreaWidth();
  const int height = GetAreaHeight();
  dc.SelectClipRect(clip);
  // The waveform is drawn only if the clip reaches the wave area.
  if (clip.Intersects(GetWaveRect())) DrawWaveArea(dc);

  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
  if (bar.GetImage().HasHandle() && clip.Intersects(GetLabelBarRect()))
    dc.BitBlt(kLeftPanel, kLabelBarTop, bar.GetImage().GetWidth(), bar.GetImage().GetHeight(), &bar.GetImage(), 0, 0);

  // The ruler strip runs above the wave area, right of the left panel. The clip is narrowed to it
  // for the ruler and then widened back to the paint's clip.
  const Platform::Rect ruler = clip.Intersect({kLeftPanel, 0, kLeftPanel + width, kStripHeight});
  if (!ruler.IsEmpty()) {
    dc.SelectClipRect(ruler);
    m_document.GetPictures().PaintTimeRuler(dc, Platform::Rect{0, 0, width, kStripHeight});
  }

  dc.SelectClipRect(clip);
  // The amplitude scale fills the left panel beside the waveform.
  if (clip.Intersects({0, kWaveTop, kLeftPanel, kWaveTop + height}))
    dc.BitBlt(0, kWaveTop, kLeftPanel, height, &m_document.GetPictures().GetAmplitudeScale().GetImage(), 0, 0);

  dc.SetBkMode(Platform::BkMode::Transparent);
  // Mark lines are drawn after the pictures so they lie over the waveform.
  DrawMarkLines(dc);
  if (clip.Intersects({0, 0, kLeftPanel, kWaveTop}))
    dc.FillRect({0, 0, kLeftPanel, kWaveTop}, Platform::GetSysColor(Platform::SysColor::ButtonFace));
  DrawUnsupportedFormat(dc);
}

void CVuruzeView::DrawWaveArea(Platform::CDeviceContext& dc) { m_document.GetPictures().PaintWaveform(dc, kWaveTop); }

void CVuruzeView::DrawMarkLines(Platform::CDeviceContext& dc) {
  m_document.GetPictures().GetLabelBar().DrawMarkLines(dc, kLeftPanel, kWaveTop, kWaveTop + GetAreaHeight(),
                                                       kMarkLineColor);
}

void CVuruzeView::DrawUnsupportedFormat(Platform::CDeviceContext& dc) {
  // Drawn only for an open document that cannot be played.
  if (!IsOpen() || m_document.GetPlayback().IsPlayable()) return;
  dc.SetTextColor(Platform::GetSysColor(Platform::SysColor::WindowText));
  dc.SetBkMode(Platform::BkMode::Transparent);
  dc.TextOut(65, 50, kUnsupportedFormat);
  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
  const std::int64_t frames = GetFrameCount();
  // A vertical line marks where the recording ends, when that point is on screen.
  if (!bar.IsSampleVisible(frames)) return;
  const int x = ToInt(bar.SampleToPixel(frames) + kLeftPanel);
  dc.MoveTo(x, kWaveTop);
  dc.LineTo(x, kWaveTop + GetAreaHeight());
}

void CVuruzeView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  OnSize(event->size().width(), event->size().height());
}

void CVuruzeView::OnSize(int width, int height) {
  // A zero width or height, as when minimised, leaves the pictures as they are.
  if (width == 0 || height == 0) return;
  const AreaSize area = GetAreaSize(width, height);
  m_document.GetPictures().ResizeWavePictures(m_reference, area.width, area.height);
}

// ---------------------------------------------------------------------------
// Mouse

void CVuruzeView::RunGuarded(const std::function<void()>& handler) {
  // RunUserAction returns false when the handler failed. Anything else returns here with the drag
  // untouched.
  if (m_document.RunUserAction(handler)) return;
  // A drag the failure cut short is over.
  m_dragMode = kNoDrag;
  m_dragRepeatPoster.Stop();
  update();
}

void CVuruzeView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // The last pointer position is kept for ID_MARK_DRAG_REPEAT, which replays the move while the
  // pointer holds still.
  m_lastPointer = p;
  RunGuarded([&] {
    if (event->button() == Qt::LeftButton)
      OnLButtonDown(p.x(), p.y(), event->modifiers().testFlag(Qt::ShiftModifier));
    else if (event->button() == Qt::RightButton)
      OnRButtonDown(p.x(), p.y());
  });
}

void CVuruzeView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  m_lastPointer = p;
  RunGuarded([&] { OnMouseMove(p.x(), p.y()); });
}

void CVuruzeView::mouseReleaseEvent(QMouseEvent* event) {
  // Only the left button ends a drag.
  if (event->button() == Qt::LeftButton) RunGuarded([this] { OnLButtonUp(); });
}

void CVuruzeView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  RunGuarded([&] { OnLButtonDblClk(p.x(), p.y()); });
}

void CVuruzeView::OnLButtonDown(int x, int y, bool shift) {
  if (!IsOpen()) return;
  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
  const Viewer& viewer = m_document.GetPictures().GetWaveViewer();
  // The label bar band runs from kLabelBarTop to kWaveTop inclusive, so a click on kWaveTop itself
  // counts as the label bar.
  if (x >= kLeftPanel && y >= kLabelBarTop && y <= kWaveTop) {
    // A click on a mark starts a mark drag. A click elsewhere in the band selects the segment
    // around it.
    if (m_document.GetPictures().GrabMark(x - kLeftPanel)) {
      m_dragMode = kMarkDrag;
    } else {
      // Sent through the main window so that every view drops the mark selection.
      SendToMainWindow(ID_CLEAR_MARK_SELECTION, 0);
      const std::int64_t p = bar.PixelToSample(x - kLeftPanel);
      const Wave::CViewState& view = m_document.GetPictures().GetViewState();
      // ClickSegment picks the span between the marks on either side of the click, bounded by the
      // frame count. With Shift held it also takes in the current selection.
      const Segment segment = ClickSegment(bar.GetPrevMarkPosition(p), bar.GetNextMarkPosition(p), GetFrameCount(),
                                           shift, view.selectionStart, view.selectionEnd);
      m_document.GetPictures().SetSelection(segment.start, segment.end);
      Invalidate(GetWaveRect());
    }
    Invalidate(GetLabelBarRect());
  } else if (y >= kWaveTop && y <= kWaveTop + GetAreaHeight()) {
    ClearMarkSelection();
    // The click seeks; the selection then collapses onto where the player actually ended up.
    m_document.GetPlayback().SetPlayPosition(viewer.PixelToSample(x - kLeftPanel));
    const std::int64_t p = GetPlayerPosition();
    m_document.GetPictures().SetSelection(p, p);
    Invalidate(GetWaveRect());
    // The play start becomes the anchor that OnMouseMove extends the range selection from.
    SetPlayStart(PixelToFrame(x - kLeftPanel));
    m_dragMode = kRangeDrag;
    // Runs the first move at once, so the selection and pointer shape follow the click before the
    // mouse moves.
    OnMouseMove(x, y);
  }
}

void CVuruzeView::UpdatePointerShape(int x, int y) {
  if (m_dragMode == kMarkDrag) {
    setCursor(Qt::PointingHandCursor);
    return;
  }
  if (x >= kLeftPanel && y >= kLabelBarTop && y <= kWaveTop &&
      m_document.GetPictures().GetLabelBar().HitTest(x - kLeftPanel) >= 0) {
    setCursor(Qt::SizeHorCursor);
    return;
  }
  if (x >= kLeftPanel && y >= kWaveTop) {
    const Viewer& viewer = m_document.GetPictures().GetWaveViewer();
    const Wave::CViewState& view = m_document.GetPictures().GetViewState();
    for (const std::int64_t edge : {view.selectionStart, view.selectionEnd}) {
      // Only edges on screen are tested against the pointer.
      if (viewer.IsVisible(edge) && IsNearSelectionEdge(x, viewer.SampleToPixel(edge))) {
        setCursor(Qt::SizeHorCursor);
        return;
      }
    }
  }
  unsetCursor();
}

void CVuruzeView::OnMouseMove(int x, int y) {
  UpdatePointerShape(x, y);
  if (m_dragMode == kNoDrag) return;
  const std::int64_t column = x - kLeftPanel;
  const int width = GetAreaWidth();
  const std::int64_t frames = GetFrameCount();
  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();

  // Dragging near an edge scrolls only when auto-scroll is off; otherwise play following owns the
  // view's position.
  if (GetAutoScroll() == AutoScroll::Off) {
    const std::int64_t units =
        ToScrollUnits(EdgeScrollFrames(column, width, m_document.GetPictures().GetViewState().samplesPerPixel), frames);
    if (units != 0 && GetScrollBar()) {
      ScrollBarBy(units);
      ApplyScrollBarPosition();
    }
  }

  if (m_dragMode == kRangeDrag) {
    const std::int64_t anchor = m_document.GetPlayback().GetPlayStart();
    // The selection runs from the anchor to the frame under the pointer, clamped to the frame
    // count.
    m_document.GetPictures().SetSelection(anchor, std::min(PixelToFrame(column), frames));
  } else if (m_dragMode == kMarkDrag) {
    std::int64_t oldColumn = 0;
    // The drag column before and after the move gives the two one-pixel columns whose mark lines
    // must be repainted.
    bar.GetDragColumn(oldColumn);
    m_document.GetPictures().DragMark(column);
    std::int64_t newColumn = 0;
    bar.GetDragColumn(newColumn);
    Invalidate(GetLabelBarRect());
    InvalidateColumn(oldColumn);
    InvalidateColumn(newColumn);
    // All views are told, so the spectrogram's mark lines move too.
    m_document.UpdateAllViews();
  }

  if (IsAtDragEdge(x, width)) {
    repaint();
    // At the edge, the repeat poster keeps calling OnMouseMove, so scrolling goes on while the
    // pointer holds still.
    m_dragRepeatPoster.Start(GetCommandTarget(), kDragRepeatDelayMs, ID_MARK_DRAG_REPEAT, true);
  }
}

void CVuruzeView::OnLButtonUp() {
  if (m_dragMode == kRangeDrag) {
    m_document.GetPlayback().SetPlayStart(-1);
  } else if (m_dragMode == kMarkDrag) {
    // The mark's move is committed. The main window then passes the resulting mark selection to
    // every view.
    m_document.CommitMarkMove();
    const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
    if (bar.HasSelection())
      SendToMainWindow(ID_SELECT_MARK, static_cast<std::intptr_t>(bar.GetSelectedId()));
    else
      SendToMainWindow(ID_CLEAR_MARK_SELECTION, 0);
  }
  // Every drag ends here, with its repeat stopped, whatever mode it had.
  m_dragMode = kNoDrag;
  m_dragRepeatPoster.Stop();
  RefreshLabelEditorText();
}

void CVuruzeView::OnLButtonDblClk(int x, int y) {
  if (x <= kLeftPanel) return;
  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
  const std::int64_t column = x - kLeftPanel;
  // A one-pixel border is left at either side of the label bar band.
  if (y >= kLabelBarTop + 1 && y <= kWaveTop - 1) {
    if (m_document.GetPictures().GrabMark(ToInt(column))) {
      PlaceLabelEditor();
      m_labelEditor->show();
      m_labelEditor->setFocus(Qt::OtherFocusReason);
    } else {
      const std::int64_t frames = GetFrameCount();
      // Looks for the segment holding the click, from each mark to the next mark or the end. For
      // example, with marks at pixels 100 and 250, a click at 180 picks the first. Both edges are
      // inclusive, so a click at 250 picks the earlier segment too.
      for (int i = 0; i < bar.GetMarkCount(); ++i) {
        const std::int64_t position = bar.GetMarkPosition(i);
        const std::int64_t end = std::min(bar.GetNextMarkPosition(position), frames);
        const std::int64_t left = bar.SampleToPixel(position);
        // The right edge is clamped to the picture width for the last segment.
        const std::int64_t right = std::min<std::int64_t>(bar.SampleToPixel(end), bar.GetImage().GetWidth());
        if (column < left || column > right) continue;
        m_document.GetPictures().SelectMark(m_document.GetWorkWave().cue.GetCuePointAt(i).id);
        RefreshLabelEditorText();
        PlaceLabelEditor();
        m_labelEditor->show();
        m_labelEditor->setFocus(Qt::OtherFocusReason);
        update();
        break;
      }
    }
  }
  // A double-click in the wave area collapses the selection onto the play position.
  if (y > kWaveTop) {
    const std::int64_t p = GetPlayerPosition();
    m_document.GetPictures().SetSelection(p, p);
    Invalidate(GetWaveRect());
  }
}

void CVuruzeView::OnRButtonDown(int x, int y) {
  if (x < kLeftPanel || y < kLabelBarTop || y > kWaveTop) return;
  // Whether or not a mark is there, the label bar is repainted.
  m_document.GetPictures().GrabMark(x - kLeftPanel);
  Invalidate(GetLabelBarRect());
}

void CVuruzeView::contextMenuEvent(QContextMenuEvent* event) {
  // A running drag is ended first, so the menu does not open mid-drag.
  RunGuarded([this] { OnLButtonUp(); });  // a running drag ends
  // The click position is kept, because adding a mark uses where the menu was opened, not where
  // the pointer is at the choice.
  const QPoint client = event->pos();
  QMenu menu(this);
  FillContextMenu(menu, client);
  if (QAction* chosen = menu.exec(event->globalPos()))
    RunGuarded([&] { OnContextMenuChoice(chosen->data().toUInt(), client); });
}

void CVuruzeView::FillContextMenu(QMenu& menu, QPoint client) {
  auto addItem = [this](QMenu* to, std::uint32_t id, const char* text) { AddCommandItem(*to, *this, id, text); };
  // Below the wave top the menu offers zoom; above it, the label bar offers to add a mark.
  if (client.y() > kWaveTop) {
    QMenu* time = menu.addMenu(QStringLiteral("時間軸"));
    addItem(time, ID_TIME_ZOOM_OUT, "縮小\tShift+X");
    addItem(time, ID_TIME_ZOOM_IN, "拡大\tShift+Z");
    addItem(time, ID_FIT_ALL, "全体表示\tShift+A");
    QMenu* level = menu.addMenu(QStringLiteral("レベル軸"));
    addItem(level, ID_LEVEL_ZOOM_OUT, "縮小");
    addItem(level, ID_LEVEL_ZOOM_IN, "拡大");
  } else {
    addItem(&menu, ID_ADD_MARK_HERE, "ここにマークを追加(&H)");
  }
}

void CVuruzeView::OnContextMenuChoice(std::uint32_t id, QPoint client) {
  if (id == ID_ADD_MARK_HERE) {
    AddMarkAt(m_document.GetPictures().GetLabelBar().PixelToSample(client.x() - kLeftPanel));
    update();
  } else if (IDocumentHost* host = m_document.GetHost()) {
    // Any other choice is posted for the main window's routing.
    host->PostCommandToMainWindow(id, 0);
  }
}

// ---------------------------------------------------------------------------
// Keys

void CVuruzeView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    RunGuarded([this] {
      // Escape collapses the selection onto the play start anchor.
      const std::int64_t anchor = m_document.GetPlayback().GetPlayStart();
      m_document.GetPictures().SetSelection(anchor, anchor);
    });
    return;
  }
  // Other keys take the widget's normal handling.
  QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// Commands

void CVuruzeView::SendToMainWindow(std::uint32_t id, std::intptr_t param) {
  if (IDocumentHost* host = m_document.GetHost()) host->SendCommandToMainWindow(id, param);
}

void CVuruzeView::AddMarkAt(std::int64_t frame, bool select) {
  // The frame is clamped to the recording before the document's CanAddMark check.
  frame = std::min(frame, GetFrameCount());
  if (!m_document.CanAddMark()) return;
  try {
    m_document.AddMark(frame, select);
  } catch (...) {
    // A failed add is reported in a message box rather than passed up.
    Dialog::ShowMessageBox(kAddMarkFailed);
  }
}

void CVuruzeView::DeleteMarks() {
  const Wave::CViewState& view = m_document.GetPictures().GetViewState();
  // Adding one lets a mark on the selection's end count. A collapsed selection at 100 passes 100
  // and 101.
  m_document.DeleteMarks(view.selectionStart, view.selectionEnd + 1);
}

void CVuruzeView::KeepFrameInView(std::int64_t frame, int fifths) {
  // A frame already visible, or no scroll bar, leaves the view where it is.
  if (m_document.GetPictures().GetWaveViewer().IsVisible(frame) || !GetScrollBar()) return;
  // KeepInViewOrigin places the frame at the given number of fifths of the page from the left.
  const std::int64_t origin =
      KeepInViewOrigin(frame, m_document.GetPictures().GetViewState().samplesPerPixel, GetAreaWidth(), fifths);
  SetScrollBarPosition(ToScrollUnits(origin, GetFrameCount()));
  ApplyScrollBarPosition();
}

void CVuruzeView::KeepPlayPositionInView(int fifths) {
  KeepFrameInView(GetPlayerPosition(), fifths);
  // A tick is run at once, so the cursor shows the new position without waiting for the poster.
  OnCommand(ID_PLAY_FOLLOW, 0);
}

bool CVuruzeView::OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) {
  // Only a call without a CCmdUI wakes the play follow, and ticks never do.
  if (ui == nullptr && id != ID_PLAY_FOLLOW && id != ID_MARK_DRAG_REPEAT) WakePlayFollow();
  // The view's table is asked first and the document only if the view did not handle the id.
  return CCmdTarget::OnCmdMsg(id, param, ui) || m_document.OnCmdMsg(id, param, ui);
}

void CVuruzeView::RegisterCommands() {
  CCommandTable& commands = Commands();
  const CLabelBar& bar = m_document.GetPictures().GetLabelBar();
  // The actions capture references to the document's label bar and view state, so each call reads
  // their current values.
  const Wave::CViewState& view = m_document.GetPictures().GetViewState();

  // Unlike the document, the view runs a command whatever its rule says;
  // the actions that need their rule's conditions check them themselves.

  // Internal commands: ticks and the mark selection notifications the main
  // window hands to every view.
  commands.AddAction(ID_MARK_DRAG_REPEAT, [this] { OnMouseMove(m_lastPointer.x(), m_lastPointer.y()); });
  commands.AddAction(ID_PLAY_FOLLOW, [this] { OnPlayFollow(); });
  commands.AddAction(ID_SELECT_MARK,
                     [this](std::intptr_t param) { SelectMarkById(static_cast<std::uint32_t>(param)); });
  commands.AddAction(ID_CLEAR_MARK_SELECTION, [this] {
    ClearMarkSelection();
    update();
    RefreshLabelEditorText();
    PlaceLabelEditor();
  });
  commands.AddAction(ID_SELECT_MARK_SEGMENT,
                     [this](std::intptr_t param) { SelectMarkSegment(static_cast<std::uint32_t>(param)); });

  // Marks.
  commands.Add(
      ID_ADD_MARK,
      [this, &bar, &view] {
        const std::int64_t cursor = view.cursor;
        // A mark is added at the cursor only with no selection and no mark already at that frame.
        return IsOpen() && m_document.CanAddMark() && !view.HasSelection() && !bar.HasMarkInRange(cursor, cursor + 1);
      },
      [this, &view] {
        AddMarkAt(view.cursor, true);
        update();
      });
  // Over the label bar, at the pointer.
  const auto pointerX = [this] { return mapFromGlobal(QCursor::pos()).x(); };
  const auto canAddAt = [this, &bar](int x) {
    return x >= kLeftPanel && x <= kLeftPanel + bar.GetImage().GetWidth() && IsOpen() && m_document.CanAddMark();
  };
  commands.Add(
      ID_ADD_MARK_HERE, [pointerX, canAddAt] { return canAddAt(pointerX()); },
      [this, &bar, pointerX, canAddAt] {
        const int x = pointerX();
        // The position is re-checked at run time, since the pointer may have moved since the state
        // was checked.
        if (canAddAt(x)) AddMarkAt(bar.PixelToSample(x - kLeftPanel));
      });
  commands.Add(
      ID_DELETE_MARK,
      [this, &bar, &view] {
        // Enabled for a selected mark, or for a mark between the play start and the selection's
        // end.
        return bar.HasSelection() || bar.HasMarkInRange(m_document.GetPlayback().GetPlayStart(), view.selectionEnd);
      },
      [this] { DeleteMarks(); });

  // Play auto-scroll.
  const std::pair<std::uint32_t, AutoScroll> autoScrollModes[] = {
      {ID_AUTO_SCROLL_NONE, AutoScroll::Off}, {ID_AUTO_SCROLL_CENTRE, AutoScroll::Centre}, {ID_AUTO_SCROLL_PAGE, AutoScroll::Page}};
  for (const auto& entry : autoScrollModes) {
    const AutoScroll mode = entry.second;
    commands.Add(
        entry.first,
        [this, mode] { return CheckedState{true, m_document.GetPictures().GetAutoScroll() == mode}; },
        [this, mode] { m_document.GetPictures().SetAutoScroll(mode); });
  }

  // Scrolling by pages and quarters; the document tells their state.
  const struct {
    std::uint32_t id;
    bool left;
    int pageShift;  // the step is the page shifted right by this
  } scrolls[] = {{ID_SCROLL_PAGE_LEFT, true, 0},
                 {ID_SCROLL_PAGE_RIGHT, false, 0},
                 {ID_SCROLL_QUARTER_RIGHT, false, 2},
                 {ID_SCROLL_QUARTER_LEFT, true, 2}};
  for (const auto& scroll : scrolls)
    commands.AddAction(scroll.id, [this, &view, scroll] {
      // The step is the page's frames shifted right. For example, a page of 8000 frames moves 8000
      // by page and 2000 by quarter.
      const std::int64_t step = GetPageFrames(view.samplesPerPixel, GetAreaWidth()) >> scroll.pageShift;
      ScrollToOrigin(view.origin + (scroll.left ? -step : step));
    });

  // The speech tools.
  commands.Add(
      ID_RECOGNITION, [this] { return IsOpen(); },
      [this] {
        if (IsOpen()) OnRecognition();
      });
  commands.Add(
      ID_SEGMENTATION, [this] { return IsOpen(); },
      [this] {
        if (IsOpen()) OnSegmentation();
      });

  // The selection edge nearer the play position, by a column or a frame.
  const struct {
    std::uint32_t id;
    bool left;
    bool column;
  } edges[] = {{ID_SELECTION_EDGE_LEFT_COLUMN, true, true},
               {ID_SELECTION_EDGE_RIGHT_COLUMN, false, true},
               {ID_SELECTION_EDGE_LEFT_FRAME, true, false},
               {ID_SELECTION_EDGE_RIGHT_FRAME, false, false}};
  for (const auto& edge : edges)
    commands.Add(
        edge.id, [this] { return IsOpen(); },
        [this, &view, edge] {
          if (!IsOpen()) return;
          // A column step is one pixel's frames, at least 1. At 64 frames per pixel the edge moves
          // 64 frames; a frame step moves it 1.
          const int step = edge.column ? std::max(view.samplesPerPixel, 1) : 1;
          m_document.GetPictures().MoveSelectionEdge(edge.left ? -step : step);
          update();
        });

  // Moves of the play position: the document carries them out and tells
  // their state, then the new position is brought into view, a fifth of a
  // page from the left after a move back, four fifths after a move on.
  const struct {
    std::uint32_t id;
    int fifths;
  } moves[] = {{ID_SEEK_TOP, 1},     {ID_REWIND, 1},   {ID_PREV_MARK, 1},
               {ID_FAST_FORWARD, 4}, {ID_SEEK_END, 4}, {ID_NEXT_MARK, 4}};
  for (const auto& move : moves)
    commands.AddAction(move.id, [this, move](std::intptr_t param) {
      // If the document does not carry out the move, the view is left as it was and the command
      // counts as unhandled.
      if (!m_document.OnCmdMsg(move.id, param, nullptr)) return false;
      KeepPlayPositionInView(move.fifths);
      return true;
    });
}
