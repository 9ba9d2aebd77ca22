/*
 * Connects a widget to a controller object. The widget forwards resizes, paints, right clicks and
 * mouse events, and lets the controller see every event first. The template controller recreates
 * the panel's bitmap on each resize, redraws the panel into it and copies it on paint. Nothing
 * shows until a nonzero resize has created the bitmap.
 */
#include "app/controller_ctrl.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QResizeEvent>

namespace Ctrl {

namespace {

// a * b / c rounded half away from zero (c > 0), without overflow.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  // Adding half of c, with the product's sign, before the truncating division rounds half away
  // from zero: 7 * 1 / 2 gives 4, and -7 * 1 / 2 gives -4.
  return static_cast<int>((product + (product >= 0 ? c / 2 : -(c / 2))) / c);
}

int Channel(int top, int bottom, double d) {
  // Mixes the two channel values linearly at fraction d from top to bottom and truncates; the mask
  // keeps the result within a byte.
  return static_cast<int>(top * (1.0 - d) + bottom * d) & 0xFF;
}

unsigned MouseFlags(const QMouseEvent& event) {
  unsigned flags = 0;
  if (event.buttons() & Qt::LeftButton) flags |= MouseFlag::kLeftButton;
  if (event.buttons() & Qt::RightButton) flags |= MouseFlag::kRightButton;
  if (event.buttons() & Qt::MiddleButton) flags |= MouseFlag::kMiddleButton;
  if (event.modifiers() & Qt::ShiftModifier) flags |= MouseFlag::kShift;
  if (event.modifiers() & Qt::ControlModifier) flags |= MouseFlag::kControl;
  return flags;
}

}  // namespace

Platform::Font GetPanelFont(int tenthsOfPoint, int dpiY) {
  Platform::Font font;
  // Tenths are dropped before points are scaled to pixels. For example, 105 tenths at 96 DPI gives
  // 10 * 96 / 72 = 13.33, rounded to 13 pixels high and 6 wide.
  font.height = MulDiv(tenthsOfPoint / 10, dpiY, 72);
  font.width = font.height / 2;
  font.bold = true;
  font.fixedPitch = true;
  return font;
}

Platform::ColorRef PanelBandColor(Platform::ColorRef top, Platform::ColorRef bottom, int row, int height) {
  // d is the row's fraction of the panel's height, and a zero height gives the top colour. Row 10
  // of 20, with reds of 160 and 120, gives 140.
  const double d = height > 0 ? static_cast<double>(row) / height : 0.0;
  return Platform::Rgb(Channel(Platform::RedOf(top), Platform::RedOf(bottom), d),
                       Channel(Platform::GreenOf(top), Platform::GreenOf(bottom), d),
                       Channel(Platform::BlueOf(top), Platform::BlueOf(bottom), d));
}

bool CPanel::SetText(const std::string& text) {
  if (text == m_text) return false;
  m_text = text;
  Draw();
  return true;
}

void CPanel::Draw() {
  ++m_draws;
  if (!m_canvas.HasHandle()) return;
  const int width = m_canvas.GetWidth();
  const int height = m_canvas.GetHeight();
  // Bands two rows high: an odd last row belongs to the band above it.
  for (int row = 0; row < height; row += 2)
    m_canvas.FillRect({0, row, width, row + 2}, PanelBandColor(m_topColor, m_bottomColor, row, height));

  CSelectObjectGuard<Platform::Font> font(m_canvas,
                                          m_canvas.SelectObject(GetPanelFont(m_fontSize, Platform::GetScreenDpiY())));
  const Platform::BkMode mode = m_canvas.SetBkMode(Platform::BkMode::Transparent);
  Platform::Rect extent{0, 0, width - 1, height - 1};
  // extent receives the caption's size, which is used below to centre it.
  m_canvas.DrawText(m_text, &extent, Platform::TextFormat::kCalcRect);
  const int x = (width - 1) / 2 - extent.Width() / 2;
  // For example, a panel 201 pixels wide and a caption 80 wide give x = 100 - 40 = 60.
  const int y = (height - 1) / 2 - extent.Height() / 2;
  const Platform::ColorRef ink = m_canvas.SetTextColor(m_shadowColor);
  // The shadow sits 4 pixels right and down and is drawn first, so the caption lies over it.
  m_canvas.TextOut(x + 4, y + 4, m_text);
  m_canvas.SetTextColor(m_textColor);
  m_canvas.TextOut(x, y, m_text);
  m_canvas.SetTextColor(ink);
  m_canvas.SetBkMode(mode);
}

CControllerCtrl::CControllerCtrl(CControllerBase* controller) : m_controller(controller) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CControllerCtrl::SubclassDlgItem(QWidget* parent, const QRect& geometry) {
  setParent(parent);
  setGeometry(geometry);
  PreSubclassWindow();
}

void CControllerCtrl::PreSubclassWindow() { ResizeController(width(), height()); }

void CControllerCtrl::ResizeController(int cx, int cy) {
  if (m_controller == nullptr) return;
  // Only a reference for the bitmap's format: nothing is drawn on it.
  Platform::CDeviceContext client(this);
  m_controller->Resize(&client, cx, cy);
}

bool CControllerCtrl::event(QEvent* event) {
  // PreTranslate sees each event before the handlers below. Returning true keeps the resize, paint
  // and mouse handlers from running for that event.
  if (m_controller != nullptr && m_controller->PreTranslate(event)) return true;
  return QWidget::event(event);
}

void CControllerCtrl::resizeEvent(QResizeEvent* event) {
  ResizeController(event->size().width(), event->size().height());
}

void CControllerCtrl::paintEvent(QPaintEvent*) {
  ++m_paints;
  Platform::CDeviceContext dc(this);
  if (m_controller != nullptr) m_controller->Paint(&dc, 0, 0);
}

void CControllerCtrl::contextMenuEvent(QContextMenuEvent* event) {
  if (!m_contextMenuEnabled) return;
  if (m_controller != nullptr) m_controller->OnContextMenu(this, event->globalPos().x(), event->globalPos().y());
  update();
}

void CControllerCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (m_controller != nullptr)
    m_controller->OnMouseMove(MouseFlags(*event), event->position().toPoint().x(), event->position().toPoint().y());
}

void CControllerCtrl::mousePressEvent(QMouseEvent* event) {
  if (m_controller != nullptr && event->button() == Qt::LeftButton)
    m_controller->OnLButton(MouseFlags(*event), event->position().toPoint().x(), event->position().toPoint().y());
}

void CControllerCtrl::mouseReleaseEvent(QMouseEvent* event) {
  // On release, buttons() no longer holds the left button, so the flags passed here lack
  // kLeftButton while those of the press have it.
  if (m_controller != nullptr && event->button() == Qt::LeftButton)
    m_controller->OnLButton(MouseFlags(*event), event->position().toPoint().x(), event->position().toPoint().y());
}

}  // namespace Ctrl
