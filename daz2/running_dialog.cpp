/*
 * Keeps a process-wide list of dialogs whose modal loop is running. ExecRunning adds the dialog
 * before exec and removes it afterward, and the destructor also removes it.
 */
#include "daz2/running_dialog.h"

#include <QKeyEvent>
#include <algorithm>

namespace Dialog {
namespace {

std::vector<CRunningDialog*>& Running() {
  static std::vector<CRunningDialog*> running;
  return running;
}

}  // namespace

CRunningDialog::CRunningDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

CRunningDialog::~CRunningDialog() { std::erase(Running(), this); }

const std::vector<CRunningDialog*>& CRunningDialog::GetRunningDialogs() { return Running(); }

int CRunningDialog::ExecRunning() {
  Running().push_back(this);
  const int code = exec();
  // Loops may end out of order: this entry goes wherever it is.
  std::erase(Running(), this);
  return code;
}

void CRunningDialog::keyPressEvent(QKeyEvent* event) {
  // Swallows Return and Enter, so QDialog never triggers its default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace Dialog
