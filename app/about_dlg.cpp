/*
 * Builds the fixed-size about box. The font is set before the dialog units are measured from it,
 * so every size and position below is in units of that font. An icon, three wrapped text lines and
 * a default OK button that accepts the dialog are placed by hand.
 */
#include "app/about_dlg.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "app/app_icon.h"
#include "app/dialog_units.h"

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
  // The text lines start at 12 dialog units and step down by their 20-unit height: 12, 32 and 52.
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
