#include "app/about_dlg.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "app/app_icon.h"

namespace {

// Dialog units of a font: a quarter of its average character width across,
// an eighth of its height down.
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

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("バージョン情報 VAD"));
  QFont font(QStringLiteral("MS UI Gothic"));
  font.setPointSize(9);
  setFont(font);
  const CDialogUnits units(font);
  setFixedSize(units.X(kWidthDlu), units.Y(kHeightDlu));

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(GetApplicationIcon().pixmap(32, 32));
  icon->setGeometry(units.Rect(11, 14, 21, 20));

  const char* const lines[] = {
      "VAD Version 1.0",
      "Copyright (C) Halvern",
      "VAD は Halvern と音声研究者の共同開発によって生まれました。",
  };
  int y = 12;
  for (const char* line : lines) {
    auto* label = new QLabel(QString::fromUtf8(line), this);
    label->setWordWrap(true);
    label->setGeometry(units.Rect(40, y, 119, 20));
    y += 20;
  }

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  ok->setGeometry(units.Rect(110, 76, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
