#include "document/file_dialog.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "foundation/paths.h"

namespace Dialog {

namespace {

SaveFileDialogFunction& CurrentFunction() {
  static SaveFileDialogFunction function;
  return function;
}

std::string ShowModalDialog(const CSaveFileRequest& request) {
  QFileDialog dialog(request.owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt asks before replacing an existing file unless told not to.
  QStringList filters;
  for (const CFileFilter& filter : request.filters)
    filters << QString::fromStdString(filter.description + " (" + filter.pattern + ")");
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  dialog.selectFile(QString::fromStdString(request.initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace

SaveFileDialogFunction SetSaveFileDialogFunction(SaveFileDialogFunction function) {
  SaveFileDialogFunction previous = std::move(CurrentFunction());
  CurrentFunction() = std::move(function);
  return previous;
}

bool ShowSaveFileDialog(std::string& path, const CSaveFileRequest& request) {
  const SaveFileDialogFunction& function = CurrentFunction();
  std::string chosen = function ? function(request) : ShowModalDialog(request);
  if (chosen.empty()) return false;
  if (!request.defaultExtension.empty() && WideUse::CSplitPath(chosen).GetExtension().empty())
    chosen += "." + request.defaultExtension;
  path = std::move(chosen);
  return true;
}

}  // namespace Dialog
