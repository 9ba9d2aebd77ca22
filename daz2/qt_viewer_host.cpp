/*
 * Bridges Qt widget events to the layout viewer. Each mouse, wheel, key and leave event on the
 * host widget becomes a CFPI2Message offered through OfferMessage, and QWidget's default handling
 * runs only when the viewer does not consume it. Paint and resize events go to the viewer's
 * canvas. Mouse capture is one process-wide pointer shared by every host widget, changed only by
 * SetCapture, ReleaseCapture and the destructor. Child edit boxes wrap a Qt edit behind
 * IFPI2ChildEdit: their key and focus events go to the edit's client, and their text changes go to
 * the host's viewer.
 */
#include "daz2/qt_viewer_host.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>
#include <algorithm>

#include "daz2/fpi2_tooltip.h"
#include "daz2/fpi2_viewer_base.h"

namespace DAZ2 {
namespace {

// The widget of the process that holds the layouts' mouse capture. Qt's
// implicit grab already sends a held button's moves and release to the
// pressed widget, so the capture is a record the viewers consult.
CFPI2QtHostWidget* g_captureHolder = nullptr;

// Far outside any layout: where the pointer is said to be once it left.
constexpr int kOutside = -100000;

// Copies only Shift and Control; Alt and Meta are not carried in the message.
void FillModifiers(CFPI2Message& message, Qt::KeyboardModifiers modifiers) {
  message.shift = modifiers.testFlag(Qt::ShiftModifier);
  message.control = modifiers.testFlag(Qt::ControlModifier);
}

// A child edit box: a QLineEdit, or a QPlainTextEdit for several lines. Its
// key events and focus loss go to the client first; its text changes reach
// the host's layout as kEditUpdate messages.
class CQtChildEdit final : public QObject, public IFPI2ChildEdit {
 public:
  // Builds exactly one of the two Qt edits, parented to the host, so either line_ or plain_ is set
  // and widget_ points at the same object; every method below tests which one exists.
  CQtChildEdit(CFPI2QtHostWidget* host, const CFPI2EditStyle& style, IFPI2ChildEditClient* client)
      : host_(host), client_(client) {
    if (style.multiLine) {
      auto* edit = new QPlainTextEdit(host);
      edit->setLineWrapMode(QPlainTextEdit::NoWrap);
      edit->setReadOnly(style.readOnly);
      edit->setVerticalScrollBarPolicy(style.vScroll ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAsNeeded);
      edit->setFrameShape(style.clientEdge ? QFrame::StyledPanel : QFrame::NoFrame);
      QObject::connect(edit, &QPlainTextEdit::textChanged, this, [this] { OnTextChanged(); });
      plain_ = edit;
      widget_ = edit;
    } else {
      auto* edit = new QLineEdit(host);
      edit->setReadOnly(style.readOnly);
      edit->setFrame(style.clientEdge);
      if (style.password) edit->setEchoMode(QLineEdit::Password);
      // Alignment 2 is right, 1 is centered and any other value is left; all three are vertically
      // centered.
      edit->setAlignment(style.alignment == 2   ? Qt::AlignRight | Qt::AlignVCenter
                         : style.alignment == 1 ? Qt::AlignHCenter | Qt::AlignVCenter
                                                : Qt::AlignLeft | Qt::AlignVCenter);
      QObject::connect(edit, &QLineEdit::textChanged, this, [this] { OnTextChanged(); });
      line_ = edit;
      widget_ = edit;
    }
    // The filter lets eventFilter see the edit's key and focus events before the edit itself
    // handles them.
    widget_->installEventFilter(this);
    // Starts with an empty rectangle, so the edit takes no space until SetGeometry places it.
    widget_->setGeometry(QRect());
    widget_->show();
  }

  // Deletes the edit widget even though the host parents it; if the host was destroyed first,
  // QPointer has made widget_ null and the delete is skipped.
  ~CQtChildEdit() override {
    if (widget_) {
      // No callbacks into a client that is going away.
      widget_->removeEventFilter(this);
      QObject::disconnect(widget_, nullptr, this, nullptr);
      delete widget_.data();
    }
  }

  QRect GetGeometry() const override { return widget_ ? widget_->geometry() : QRect(); }
  void SetGeometry(const QRect& clientRect) override {
    if (widget_) widget_->setGeometry(clientRect);
  }
  std::string GetText() const override {
    if (line_) return line_->text().toStdString();
    if (plain_) return plain_->toPlainText().toStdString();
    return std::string();
  }
  void SetText(const std::string& utf8) override {
    if (line_) line_->setText(QString::fromStdString(utf8));
    if (plain_) plain_->setPlainText(QString::fromStdString(utf8));
  }
  // A negative start drops any selection and puts the caret at the end. A negative or too large
  // end means the end of the text, and start is clamped to the length. For example, with text
  // "hello" (length 5), SetSelection(2, 9) selects from 2 to 5, which is three characters.
  void SetSelection(int start, int end) override {
    if (line_) {
      const int length = static_cast<int>(line_->text().size());
      if (start < 0) {
        line_->deselect();
        line_->setCursorPosition(length);
        return;
      }
      const int to = end < 0 || end > length ? length : end;
      // QLineEdit::setSelection takes a start and a length, so the clamped end is turned into a
      // count from the clamped start.
      line_->setSelection(std::min(start, length), to - std::min(start, length));
    } else if (plain_) {
      QTextCursor cursor = plain_->textCursor();
      // characterCount includes the document's final paragraph separator, so one less is the last
      // valid caret position.
      const int length = plain_->document()->characterCount() - 1;
      if (start < 0) {
        cursor.movePosition(QTextCursor::End);
      } else {
        cursor.setPosition(std::min(start, length));
        // KeepAnchor leaves the anchor at start, so the selection runs from start to the clamped
        // end.
        cursor.setPosition(end < 0 || end > length ? length : end, QTextCursor::KeepAnchor);
      }
      plain_->setTextCursor(cursor);
    }
  }
  // With no selection, a QLineEdit reports its caret as both ends, and a QTextCursor's
  // selectionStart and selectionEnd both equal its position. Both ends stay 0 once the edit is
  // gone.
  void GetSelection(int& start, int& end) const override {
    start = end = 0;
    if (line_) {
      start = line_->hasSelectedText() ? line_->selectionStart() : line_->cursorPosition();
      end = line_->hasSelectedText() ? line_->selectionEnd() : start;
    } else if (plain_) {
      const QTextCursor cursor = plain_->textCursor();
      start = cursor.selectionStart();
      end = cursor.selectionEnd();
    }
  }
  void ScrollCaret() override {
    if (plain_) plain_->ensureCursorVisible();
  }
  // A single-line edit counts as one line; the result is 0 only after the edit has been destroyed.
  int GetLineCount() const override {
    if (plain_) return plain_->document()->blockCount();
    return line_ ? 1 : 0;
  }
  // The value of a QPlainTextEdit's vertical scroll bar counts lines, and QScrollBar clamps the
  // sum to its range; a single-line edit ignores the call.
  void ScrollLines(int lines) override {
    if (plain_) plain_->verticalScrollBar()->setValue(plain_->verticalScrollBar()->value() + lines);
  }
  // The size is in tenths of a point, so 95 becomes 9.5 points. A zero or negative size, or a
  // missing edit, leaves the font unchanged and returns false.
  bool SetFont(int tenthsOfPoint, const std::string& faceUtf8) override {
    if (!widget_ || tenthsOfPoint <= 0) return false;
    QFont font(QString::fromStdString(faceUtf8));
    font.setPointSizeF(tenthsOfPoint / 10.0);
    widget_->setFont(font);
    return true;
  }
  void SetFocus() override {
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
  }
  bool HasFocus() const override { return widget_ && widget_->hasFocus(); }
  void ClickAt(const QPoint& clientPoint) override {
    if (!widget_) return;
    // clientPoint is in host coordinates, and subtracting the edit's position gives edit
    // coordinates; the plain edit then maps into its viewport, where cursorForPosition measures.
    const QPoint local = clientPoint - widget_->pos();
    if (line_) line_->setCursorPosition(line_->cursorPositionAt(local));
    if (plain_)
      plain_->setTextCursor(plain_->cursorForPosition(plain_->viewport()->mapFrom(plain_, local)));
  }

 protected:
  // Key presses and releases become key messages, and a true answer from the client stops the edit
  // from seeing the key. Focus loss is reported to the client but always passed on to the edit.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != widget_.data() || !client_) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        CFPI2Message message =
            MessageFromKeyEvent(*static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress
                                                                     ? EFPI2MessageType::kKeyDown
                                                                     : EFPI2MessageType::kKeyUp);
        // The message's window is this edit, so the client can tell which edit sent it.
        message.window = this;
        return client_->OnChildEditMessage(message);
      }
      case QEvent::FocusOut: {
        CFPI2Message message;
        message.type = EFPI2MessageType::kKillFocus;
        message.window = this;
        client_->OnChildEditMessage(message);
        return false;
      }
      default: return false;
    }
  }

 private:
  // Goes to the host's viewer, not to the client; once the host is destroyed, host_ is null and
  // the message is dropped.
  void OnTextChanged() {
    if (!host_) return;
    CFPI2Message message;
    message.type = EFPI2MessageType::kEditUpdate;
    message.window = this;
    host_->OfferMessage(message);
  }

  // Guarded pointer that becomes null after the host widget is destroyed.
  QPointer<CFPI2QtHostWidget> host_;
  // Not owned; when null, eventFilter passes every event through.
  IFPI2ChildEditClient* client_;
  // Whichever of line_ and plain_ was built; the other stays null.
  QPointer<QWidget> widget_;
  QPointer<QLineEdit> line_;
  QPointer<QPlainTextEdit> plain_;
};

}  // namespace

CFPI2Message MessageFromKeyEvent(const QKeyEvent& event, EFPI2MessageType type) {
  CFPI2Message message;
  message.type = type;
  message.key = CFPI2QtHostWidget::KeyFromQt(event.key());
  FillModifiers(message, event.modifiers());
  // Qt reports Shift+Tab as Key_Backtab, which KeyFromQt maps to kTab; shift is forced on even if
  // the modifiers omit Shift.
  if (event.key() == Qt::Key_Backtab) message.shift = true;
  return message;
}

// Mouse tracking delivers moves with no button held, and StrongFocus takes key focus by click and
// by Tab. WA_OpaquePaintEvent holds because paintEvent fills every exposed rectangle before the
// viewer paints.
CFPI2QtHostWidget::CFPI2QtHostWidget(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CFPI2QtHostWidget::~CFPI2QtHostWidget() {
  // Clears the shared capture if this widget holds it, so no other host later compares against a
  // destroyed holder.
  if (g_captureHolder == this) g_captureHolder = nullptr;
  CTrackingToolTip::GetInstance().ForgetWindow(this);
  delete tooltip_.data();
}

// False when no viewer is attached, which makes every event handler fall back to QWidget's default
// handling.
bool CFPI2QtHostWidget::OfferMessage(const CFPI2Message& message) {
  return viewer_ && viewer_->OnMessage(message);
}

// Letters and digits map to uppercase ASCII codes; for example, Qt::Key_C gives 'C'. Keys not
// listed give kOther.
int CFPI2QtHostWidget::KeyFromQt(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  switch (qtKey) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return FPI2Key::kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return FPI2Key::kReturn;
    case Qt::Key_Escape: return FPI2Key::kEscape;
    case Qt::Key_Backspace: return FPI2Key::kBackspace;
    case Qt::Key_Space: return FPI2Key::kSpace;
    case Qt::Key_Left: return FPI2Key::kLeft;
    case Qt::Key_Up: return FPI2Key::kUp;
    case Qt::Key_Right: return FPI2Key::kRight;
    case Qt::Key_Down: return FPI2Key::kDown;
    case Qt::Key_Home: return FPI2Key::kHome;
    case Qt::Key_End: return FPI2Key::kEnd;
    case Qt::Key_Delete: return FPI2Key::kDelete;
    default: return FPI2Key::kOther;
  }
}

void CFPI2QtHostWidget::ActivateWindow() {
  if (QWidget* top = window()) top->activateWindow();
}

bool CFPI2QtHostWidget::HasCapture() const { return g_captureHolder == this; }

// True while any host holds the layouts' capture, or while Qt has an explicit mouse grab on any
// widget.
bool CFPI2QtHostWidget::IsAnyCaptureHeld() const {
  return g_captureHolder != nullptr || QWidget::mouseGrabber() != nullptr;
}

// Only records the holder and takes no Qt grab; a later SetCapture on another host replaces this
// one.
void CFPI2QtHostWidget::SetCapture() { g_captureHolder = this; }

// Releases only when this widget is the holder, so a stale release cannot clear another host's
// capture.
void CFPI2QtHostWidget::ReleaseCapture() {
  if (g_captureHolder == this) g_captureHolder = nullptr;
}

// With update true, the rectangle is painted at once through repaint; with false, QWidget::update
// schedules it, and Qt may merge it with other pending updates.
void CFPI2QtHostWidget::InvalidateRect(const QRect& rect, bool update) {
  if (update) {
    repaint(rect);
  } else {
    QWidget::update(rect);
  }
}

QPoint CFPI2QtHostWidget::GetCursorPos() const { return mapFromGlobal(QCursor::pos()); }

float CFPI2QtHostWidget::GetScreenDpi() const {
  // Read once from the primary screen and kept for the whole process, so later screen changes are
  // not seen; 96 is used when there is no primary screen.
  static const float dpi = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<float>(screen->logicalDotsPerInchX()) : 96.0f;
  }();
  return dpi;
}

void CFPI2QtHostWidget::CreateToolTip() {
  // A second call keeps the existing label.
  if (tooltip_) return;
  // The Qt::ToolTip flag makes the label a top-level tooltip window rather than a child drawn
  // inside this widget.
  auto* label = new QLabel(this, Qt::ToolTip);
  label->setForegroundRole(QPalette::ToolTipText);
  label->setBackgroundRole(QPalette::ToolTipBase);
  label->setAutoFillBackground(true);
  label->setMargin(2);
  tooltip_ = label;
}

// QPointer makes tooltip_ null after the delete, so the other tooltip methods do nothing until
// CreateToolTip runs again.
void CFPI2QtHostWidget::DestroyToolTip() { delete tooltip_.data(); }

void CFPI2QtHostWidget::SetToolTipText(const std::string& utf8) {
  if (!tooltip_) return;
  tooltip_->setText(QString::fromStdString(utf8));
  // Resizes the label to fit the new text.
  tooltip_->adjustSize();
}

void CFPI2QtHostWidget::MoveToolTip(const QPoint& clientPoint) {
  // The label is its own window, so the client point is mapped to screen coordinates.
  if (tooltip_) tooltip_->move(mapToGlobal(clientPoint));
}

void CFPI2QtHostWidget::SetToolTipVisible(bool show) {
  if (tooltip_) tooltip_->setVisible(show);
}

std::unique_ptr<IFPI2ChildEdit> CFPI2QtHostWidget::CreateChildEdit(const CFPI2EditStyle& style,
                                                                   IFPI2ChildEditClient* client) {
  // The edit is parented to this widget in Qt but owned by the returned pointer, whose destruction
  // deletes it.
  return std::make_unique<CQtChildEdit>(this, style, client);
}

// Recurses into submenus. Every command action is checkable, so its check mark follows
// item.checked.
void FillQtMenu(QMenu& target, const CFPI2Menu& menu) {
  for (const CFPI2MenuItem& item : menu.items) {
    const QString text = QString::fromStdString(item.text);
    if (item.subMenu) {
      FillQtMenu(*target.addMenu(text), *item.subMenu);
      continue;
    }
    QAction* action = target.addAction(text);
    action->setCheckable(true);
    action->setChecked(item.checked);
    action->setData(item.identifier);
  }
}

// Runs a nested modal menu loop and returns the chosen action's identifier, or 0 when the menu is
// dismissed.
int CFPI2QtHostWidget::TrackPopupMenu(const CFPI2Menu& menu, const QPoint& clientPoint) {
  QMenu shown(this);
  FillQtMenu(shown, menu);
  const QAction* chosen = shown.exec(mapToGlobal(clientPoint));
  return chosen ? chosen->data().toInt() : 0;
}

// Without this, keyPressEvent would come too late for Tab, because QWidget::event uses Tab and
// Backtab to move focus. A key the layout consumes ends here; otherwise Qt moves focus as usual.
bool CFPI2QtHostWidget::event(QEvent* event) {
  // Tab reaches the layout before Qt's focus chain takes it.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      if (OfferMessage(MessageFromKeyEvent(*key, EFPI2MessageType::kKeyDown))) {
        event->accept();
        return true;
      }
      return QWidget::event(event);
    }
  }
  return QWidget::event(event);
}

void CFPI2QtHostWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Fills with the window color first; the viewer then draws only the rectangle that needs
  // painting.
  painter.fillRect(event->rect(), palette().window());
  if (viewer_) viewer_->PaintCanvas(painter, event->rect());
}

void CFPI2QtHostWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Draws and invalidates only when ResizeCanvas reports a change.
  if (viewer_ && viewer_->ResizeCanvas(width(), height())) {
    viewer_->DrawVisible();
    viewer_->Invalidate(false, true);
  }
}

// Picks the message type from the button that caused the event, with Back and Forward sharing the
// extra type. Other buttons are not offered and return false, so the caller falls back to QWidget.
// The position is rounded to whole client pixels.
bool CFPI2QtHostWidget::OfferMouse(QMouseEvent* event, EFPI2MessageType left,
                                   EFPI2MessageType right, EFPI2MessageType middle,
                                   EFPI2MessageType extra) {
  CFPI2Message message;
  switch (event->button()) {
    case Qt::LeftButton: message.type = left; break;
    case Qt::RightButton: message.type = right; break;
    case Qt::MiddleButton: message.type = middle; break;
    case Qt::BackButton:
    case Qt::ForwardButton: message.type = extra; break;
    default: return false;
  }
  const QPoint point = event->position().toPoint();
  message.x = point.x();
  message.y = point.y();
  FillModifiers(message, event->modifiers());
  return OfferMessage(message);
}

void CFPI2QtHostWidget::mousePressEvent(QMouseEvent* event) {
  using T = EFPI2MessageType;
  if (!OfferMouse(event, T::kLButtonDown, T::kRButtonDown, T::kMButtonDown, T::kXButtonDown))
    QWidget::mousePressEvent(event);
}

void CFPI2QtHostWidget::mouseReleaseEvent(QMouseEvent* event) {
  using T = EFPI2MessageType;
  if (!OfferMouse(event, T::kLButtonUp, T::kRButtonUp, T::kMButtonUp, T::kXButtonUp))
    QWidget::mouseReleaseEvent(event);
}

void CFPI2QtHostWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  using T = EFPI2MessageType;
  if (!OfferMouse(event, T::kLButtonDblClk, T::kRButtonDblClk, T::kMButtonDblClk,
                  T::kXButtonDblClk))
    QWidget::mouseDoubleClickEvent(event);
}

void CFPI2QtHostWidget::mouseMoveEvent(QMouseEvent* event) {
  CFPI2Message message;
  message.type = EFPI2MessageType::kMouseMove;
  const QPoint point = event->position().toPoint();
  message.x = point.x();
  message.y = point.y();
  FillModifiers(message, event->modifiers());
  if (!OfferMessage(message)) QWidget::mouseMoveEvent(event);
}

void CFPI2QtHostWidget::wheelEvent(QWheelEvent* event) {
  CFPI2Message message;
  message.type = EFPI2MessageType::kMouseWheel;
  const QPoint point = event->position().toPoint();
  message.x = point.x();
  message.y = point.y();
  // Only the vertical delta is sent, in eighths of a degree; one usual wheel notch is 120.
  message.wheelDelta = event->angleDelta().y();
  FillModifiers(message, event->modifiers());
  if (!OfferMessage(message)) QWidget::wheelEvent(event);
}

void CFPI2QtHostWidget::keyPressEvent(QKeyEvent* event) {
  // Tab was offered in event().
  if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab ||
      !OfferMessage(MessageFromKeyEvent(*event, EFPI2MessageType::kKeyDown))) {
    QWidget::keyPressEvent(event);
  }
}

void CFPI2QtHostWidget::keyReleaseEvent(QKeyEvent* event) {
  if (!OfferMessage(MessageFromKeyEvent(*event, EFPI2MessageType::kKeyUp)))
    QWidget::keyReleaseEvent(event);
}

void CFPI2QtHostWidget::leaveEvent(QEvent* event) {
  CFPI2Message message;
  message.type = EFPI2MessageType::kMouseMove;
  message.x = kOutside;
  message.y = kOutside;
  // Sent even if the viewer ignores it, and Qt's own leave handling always runs afterward.
  OfferMessage(message);
  QWidget::leaveEvent(event);
}

}  // namespace DAZ2
