#pragma once
// The about box: the application's icon, its name and version, the maker's
// line, the joint-development line, and OK. Laid out in dialog units of its
// font, as the dialog resources of the program are.

#include <QDialog>

class CAboutDlg : public QDialog {
 public:
  static constexpr int kWidthDlu = 167;
  static constexpr int kHeightDlu = 97;

  explicit CAboutDlg(QWidget* parent = nullptr);
};
