#include "views/modal_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>

#include "document/file_dialog.h"
#include "document/message_box.h"

namespace Dialog {

namespace {

// Puts `text` in the box so that the box is never taller than half the
// screen it opens on, with room left for its buttons and detail area: a
// longer text shows its first lines, and the whole in the detail area,
// which scrolls.
void SetFittingText(QMessageBox& box, const QString& text) {
  const QScreen* screen = box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    box.setText(text);
    return;
  }
  const QRect room = screen->availableGeometry();
  // About the width the box gives its text.
  const int width = std::max(200, std::min(room.width() / 2, 500));
  const QFontMetrics metrics(box.font());
  const auto fits = [&](const QString& part) {
    return metrics.boundingRect(QRect(0, 0, width, 1 << 24), Qt::TextWordWrap, part).height() <= room.height() / 2;
  };
  if (fits(text)) {
    box.setText(text);
    return;
  }
  qsizetype shown = 0;
  for (qsizetype most = text.size(); shown < most;) {
    const qsizetype middle = (shown + most + 1) / 2;
    if (fits(text.left(middle))) {
      shown = middle;
    } else {
      most = middle - 1;
    }
  }
  if (const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), shown); lineEnd > 0) shown = lineEnd;
  box.setText(text.left(shown) + QString::fromUtf8("\n…\n(全文は詳細の欄にあります)"));
  box.setDetailedText(text);
}

// The application's name is the caption of every box, as the platform's
// message box of an application shows it.
MessageBoxAnswer ShowModalBox(const std::string& text, MessageBoxButtons buttons) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(QStringLiteral("VAD"));
  SetFittingText(box, QString::fromStdString(text));
  box.setIcon(buttons == MessageBoxButtons::Ok ? QMessageBox::Warning : QMessageBox::Question);
  // Button texts are those of a Japanese system, whatever Qt's translations are.
  QPushButton* ok = nullptr;
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  QPushButton* cancel = nullptr;
  if (buttons == MessageBoxButtons::Ok) {
    ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setEscapeButton(ok);
  } else {
    yes = box.addButton(QString::fromUtf8("はい(&Y)"), QMessageBox::YesRole);
    no = box.addButton(QString::fromUtf8("いいえ(&N)"), QMessageBox::NoRole);
    if (buttons == MessageBoxButtons::YesNoCancel) {
      cancel = box.addButton(QString::fromUtf8("キャンセル"), QMessageBox::RejectRole);
      box.setEscapeButton(cancel);
    } else {
      box.setEscapeButton(no);
    }
    box.setDefaultButton(yes);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (buttons == MessageBoxButtons::Ok) return MessageBoxAnswer::Ok;
  if (clicked == yes) return MessageBoxAnswer::Yes;
  if (clicked == no) return MessageBoxAnswer::No;
  return buttons == MessageBoxButtons::YesNoCancel ? MessageBoxAnswer::Cancel : MessageBoxAnswer::No;
}

// A dialog starting in `folder`; without one it would start in the
// process's working folder, which says nothing about the recording.
void StartIn(QFileDialog& dialog, const std::string& folder) {
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
}

// The chosen file of a modal dialog set up by the caller; empty when cancelled.
std::string RunModalDialog(QFileDialog& dialog, const std::vector<CFileFilter>& filters,
                           const std::string& defaultExtension) {
  QStringList names;
  for (const CFileFilter& filter : filters)
    names << QString::fromStdString(filter.description + " (" + filter.pattern + ")");
  if (!names.isEmpty()) dialog.setNameFilters(names);
  dialog.setDefaultSuffix(QString::fromStdString(defaultExtension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

std::string ShowModalDialog(const CSaveFileRequest& request) {
  QFileDialog dialog(request.owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  StartIn(dialog, request.initialFolder);
  // Qt asks before replacing an existing file unless told not to.
  dialog.selectFile(QString::fromStdString(request.initialName));
  return RunModalDialog(dialog, request.filters, request.defaultExtension);
}

std::string ShowModalOpenDialog(const COpenFileRequest& request) {
  QFileDialog dialog(request.owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  StartIn(dialog, request.initialFolder);
  return RunModalDialog(dialog, request.filters, request.defaultExtension);
}

}  // namespace

void InstallModalDialogs() {
  SetStandardMessageBoxFunction(ShowModalBox);
  SetStandardSaveFileDialogFunction(ShowModalDialog);
  SetStandardOpenFileDialogFunction(ShowModalOpenDialog);
}

}  // namespace Dialog
