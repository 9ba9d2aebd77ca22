/*
 * A progress bar with its text centred over it. The bar is drawn into an offscreen image, and the
 * paint event copies that image to the widget. SetWindowText and SetPos redraw the image and
 * schedule a repaint only when the value changes. SetRange only stores the bounds, which the next
 * redraw uses. The image is remade at each size change, up to CBitmapDC::kMaxSide on each side.
 */
#include "app/progress_ctrl_with_text.h"

#include <QPainter>
#include <QPalette>
#include <QResizeEvent>

#include <algorithm>
#include <cstring>

#include "foundation/bitmap_dc.h"

namespace Ctrl {

CProgressCtrlWithText::CProgressCtrlWithText(QWidget* parent) : QWidget(parent) {
  // The paint event covers the widget with the image, so Qt is told not to erase the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (CreateImage(width(), height())) Redraw();
}

bool CProgressCtrlWithText::SetWindowText(const char* text) {
  if (text == nullptr) return false;
  // The same text returns true without a redraw.
  if (m_text == text) return true;
  m_text = text;
  Redraw();
  update();
  return true;
}

int CProgressCtrlWithText::GetWindowText(char* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return 0;
  // For example, text "abc" with size 2 copies "a", terminates it and returns 1.
  const int count = std::min(static_cast<int>(m_text.size()), size - 1);
  std::memcpy(buffer, m_text.data(), static_cast<std::size_t>(count));
  buffer[count] = '\0';
  return count;
}

void CProgressCtrlWithText::SetPos(int position) {
  if (position == m_position) return;
  m_position = position;
  Redraw();
  update();
}

void CProgressCtrlWithText::SetRange(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
}

bool CProgressCtrlWithText::CreateImage(int width, int height) {
  if (width <= 0 || height <= 0 || width > CBitmapDC::kMaxSide || height > CBitmapDC::kMaxSide) return false;
  // An unchanged size returns false, so callers skip the redraw; a rejected size keeps the old
  // image.
  if (m_image.width() == width && m_image.height() == height) return false;
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return false;
  m_image = std::move(image);
  return true;
}

void CProgressCtrlWithText::Redraw() {
  ++m_redraws;
  if (m_image.isNull()) return;
  const QRect whole = m_image.rect();
  const int width = whole.width();
  // 64 bits: a large range times a wide bar must not overflow.
  const int filled = m_upper > m_lower ? static_cast<int>(static_cast<long long>(width) * m_position /
                                                          (static_cast<long long>(m_upper) - m_lower))
                                       : 0;
  const QPalette& colours = palette();
  const QString text = QString::fromStdString(m_text);
  QPainter painter(&m_image);
  painter.setFont(font());
  // For example, width 200, range 0 to 100 and position 25 give filled 50: done covers the first
  // 50 pixels and rest the other 150.
  const QRect done(whole.left(), whole.top(), filled, whole.height());
  const QRect rest(whole.left() + filled, whole.top(), width - filled, whole.height());
  const struct {
    QRect clip;
    QColor fill;
    QColor ink;
  } parts[] = {{done, colours.color(QPalette::Active, QPalette::Highlight),
                colours.color(QPalette::Active, QPalette::HighlightedText)},
               {rest, colours.color(QPalette::Active, QPalette::Button),
                colours.color(QPalette::Active, QPalette::WindowText)}};
  // Each part clips to its own rectangle but draws the whole centred text, so the text changes
  // colour where the fill ends.
  for (const auto& part : parts) {
    painter.setClipRect(part.clip);
    painter.fillRect(part.clip, part.fill);
    painter.setPen(part.ink);
    painter.drawText(whole, Qt::AlignCenter | Qt::TextSingleLine, text);
  }
}

void CProgressCtrlWithText::resizeEvent(QResizeEvent* event) {
  if (CreateImage(event->size().width(), event->size().height())) {
    Redraw();
    update();
  }
}

void CProgressCtrlWithText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The image is drawn unscaled at the top-left corner.
  painter.drawImage(0, 0, m_image);
}

}  // namespace Ctrl
