#pragma once
// Dialog units of a font, in which the program's dialog templates are laid
// out: a quarter of the font's average character width across, an eighth of
// its height down.

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

struct CDialogUnits {
  explicit CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX = (width / 26 + 1) / 2;
    baseY = metrics.height();
  }
  int X(int dlu) const { return dlu * baseX / 4; }
  int Y(int dlu) const { return dlu * baseY / 8; }
  QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

  int baseX = 0;
  int baseY = 0;
};

// The font the dialog templates name: 9-point "MS UI Gothic" (through its
// installed substitute).
inline QFont GetDialogFont() {
  QFont font(QStringLiteral("MS UI Gothic"));
  font.setPointSize(9);
  return font;
}
