/*
 * Keeps one replaceable dialog function for saving and one for opening, each a function-local
 * static built on first use, whose fallback answers an empty path as a cancelled dialog would. The
 * Set functions hand a new current or standard function to the holder and return the previous one.
 * Both Show functions call the current function with the request and pass its answer through
 * AcceptChosenPath, which turns an empty answer into false.
 */
#include "document/file_dialog.h"

#include "foundation/paths.h"

namespace Dialog {

namespace {

CReplaceableDialog<SaveFileDialogFunction>& SaveDialogs() {
  static CReplaceableDialog<SaveFileDialogFunction> dialogs([](const CSaveFileRequest&) { return std::string(); });
  return dialogs;
}

CReplaceableDialog<OpenFileDialogFunction>& OpenDialogs() {
  static CReplaceableDialog<OpenFileDialogFunction> dialogs([](const COpenFileRequest&) { return std::string(); });
  return dialogs;
}

// The chosen path with the default extension added to a name without one.
bool AcceptChosenPath(std::string chosen, const std::string& defaultExtension, std::string& path) {
  if (chosen.empty()) return false;
  // The extension is added only when the request names one and the chosen name has none: "take"
  // with "wav" becomes "take.wav", while "take.aif" stays as it is.
  if (!defaultExtension.empty() && WideUse::CSplitPath(chosen).GetExtension().empty())
    chosen += "." + defaultExtension;
  path = std::move(chosen);
  return true;
}

}  // namespace

SaveFileDialogFunction SetSaveFileDialogFunction(SaveFileDialogFunction function) {
  return SaveDialogs().Replace(std::move(function));
}

SaveFileDialogFunction SetStandardSaveFileDialogFunction(SaveFileDialogFunction function) {
  return SaveDialogs().ReplaceStandard(std::move(function));
}

bool ShowSaveFileDialog(std::string& path, const CSaveFileRequest& request) {
  return AcceptChosenPath(SaveDialogs().Get()(request), request.defaultExtension, path);
}

OpenFileDialogFunction SetOpenFileDialogFunction(OpenFileDialogFunction function) {
  return OpenDialogs().Replace(std::move(function));
}

OpenFileDialogFunction SetStandardOpenFileDialogFunction(OpenFileDialogFunction function) {
  return OpenDialogs().ReplaceStandard(std::move(function));
}

bool ShowOpenFileDialog(std::string& path, const COpenFileRequest& request) {
  return AcceptChosenPath(OpenDialogs().Get()(request), request.defaultExtension, path);
}

}  // namespace Dialog
