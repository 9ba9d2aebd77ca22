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

OpenFileDialogFunction& CurrentOpenFunction() {
  static OpenFileDialogFunction function;
  return function;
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

// The chosen path with the default extension added to a name without one.
bool AcceptChosenPath(std::string chosen, const std::string& defaultExtension, std::string& path) {
  if (chosen.empty()) return false;
  if (!defaultExtension.empty() && WideUse::CSplitPath(chosen).GetExtension().empty())
    chosen += "." + defaultExtension;
  path = std::move(chosen);
  return true;
}

}  // namespace

SaveFileDialogFunction SetSaveFileDialogFunction(SaveFileDialogFunction function) {
  SaveFileDialogFunction previous = std::move(CurrentFunction());
  CurrentFunction() = std::move(function);
  return previous;
}

bool ShowSaveFileDialog(std::string& path, const CSaveFileRequest& request) {
  const SaveFileDialogFunction& function = CurrentFunction();
  return AcceptChosenPath(function ? function(request) : ShowModalDialog(request), request.defaultExtension, path);
}

OpenFileDialogFunction SetOpenFileDialogFunction(OpenFileDialogFunction function) {
  OpenFileDialogFunction previous = std::move(CurrentOpenFunction());
  CurrentOpenFunction() = std::move(function);
  return previous;
}

bool ShowOpenFileDialog(std::string& path, const COpenFileRequest& request) {
  const OpenFileDialogFunction& function = CurrentOpenFunction();
  return AcceptChosenPath(function ? function(request) : ShowModalOpenDialog(request), request.defaultExtension,
                          path);
}

}  // namespace Dialog
