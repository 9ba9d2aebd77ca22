/*
 * Derives dialog-unit bases from font metrics (half the rounded average letter width, and the line
 * height) and registers font substitutions before making the dialog font.
 */
#include "app/dialog_units.h"

#include <QFontMetrics>

#include "platform/gdi.h"

CDialogUnits::CDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  m_baseX = (width / 26 + 1) / 2;
  m_baseY = metrics.height();
}

QFont GetDialogFont() {
  Platform::RegisterFontSubstitutions();
  QFont font(QStringLiteral("MS UI Gothic"));
  font.setPointSize(9);
  return font;
}
