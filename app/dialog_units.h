#pragma once
// Dialog units: the sizes of the program's dialog templates are given in
// them, so a template keeps its proportions at any font size and screen
// resolution. UI thread only.

#include <QFont>
#include <QRect>

// The dialog units of a font: a quarter of its average character width
// across, an eighth of its height down.
class CDialogUnits {
 public:
  explicit CDialogUnits(const QFont& font);

  int X(int dlu) const { return dlu * m_baseX / 4; }
  int Y(int dlu) const { return dlu * m_baseY / 8; }
  QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

 private:
  int m_baseX = 0;
  int m_baseY = 0;
};

// The font the dialog templates name: 9-point "MS UI Gothic".
QFont GetDialogFont();
