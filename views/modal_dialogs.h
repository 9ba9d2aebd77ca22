#pragma once
// The modal message boxes and file dialogs a program with windows shows for
// the document (document/message_box.h, document/file_dialog.h).

namespace Dialog {

// Puts them in place as the standard dialogs. UI thread.
void InstallModalDialogs();

}  // namespace Dialog
