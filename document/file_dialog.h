#pragma once
// The document's save-file and open-file dialogs, each through one
// replaceable function as the message boxes are, so that tests choose the
// name. UTF-8 paths.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "document/scoped_dialog_function.h"

class QWidget;

namespace Dialog {

// A filter of the dialog: its description and its pattern ("*.wav").
struct CFileFilter {
  std::string description;
  std::string pattern;
};

// What a save-file dialog is told: the folder and the name it starts with
// (no folder: the dialog's own choice), the extension added to a name
// without one (no dot), the filters, and its owner.
struct CSaveFileRequest {
  std::string initialFolder;
  std::string initialName;
  std::string defaultExtension;
  std::vector<CFileFilter> filters;
  QWidget* owner = nullptr;
};

// Answers the chosen path; empty when the dialog was cancelled.
using SaveFileDialogFunction = std::function<std::string(const CSaveFileRequest& request)>;

// Replaces the function and returns the previous one; an empty function
// brings back the standard dialog. UI thread.
SaveFileDialogFunction SetSaveFileDialogFunction(SaveFileDialogFunction function);
// Puts the standard dialog in place (the program's modal one) and returns the
// previous one; without any, the dialog answers as if cancelled. UI thread.
SaveFileDialogFunction SetStandardSaveFileDialogFunction(SaveFileDialogFunction function);

// Asks for a path to save to; true with `path` set when one was chosen. A
// name without an extension gets the default one. An existing file is
// replaced only after the user agreed.
bool ShowSaveFileDialog(std::string& path, const CSaveFileRequest& request);

// Replaces the function for the lifetime of the object (tests).
using CScopedSaveFileDialogFunction = CScopedDialogFunction<SaveFileDialogFunction, &SetSaveFileDialogFunction>;

// What an open-file dialog is told: the folder it starts in (none: the
// dialog's own choice), the extension added to a name without one (no dot;
// empty for none), the filters, and its owner.
struct COpenFileRequest {
  std::string initialFolder;
  std::string defaultExtension;
  std::vector<CFileFilter> filters;
  QWidget* owner = nullptr;
};

// Answers the chosen path; empty when the dialog was cancelled.
using OpenFileDialogFunction = std::function<std::string(const COpenFileRequest& request)>;

// Replaces the function and returns the previous one; an empty function
// brings back the standard dialog. UI thread.
OpenFileDialogFunction SetOpenFileDialogFunction(OpenFileDialogFunction function);
// As SetStandardSaveFileDialogFunction, for the open-file dialog.
OpenFileDialogFunction SetStandardOpenFileDialogFunction(OpenFileDialogFunction function);

// Asks for an existing file to open; true with `path` set when one was
// chosen. A name without an extension gets the default one, if any.
bool ShowOpenFileDialog(std::string& path, const COpenFileRequest& request);

// Replaces the function for the lifetime of the object (tests).
using CScopedOpenFileDialogFunction = CScopedDialogFunction<OpenFileDialogFunction, &SetOpenFileDialogFunction>;

}  // namespace Dialog
