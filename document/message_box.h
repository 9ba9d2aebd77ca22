#pragma once
// Message boxes of the document and the shell. Every box goes through one
// replaceable function, so tests read the texts and give the answers, and the
// program shows modal boxes. Texts are UTF-8.

#include <functional>
#include <string>

#include "document/scoped_dialog_function.h"

namespace Dialog {

enum class MessageBoxButtons { Ok, YesNo, YesNoCancel };
enum class MessageBoxAnswer { Ok, Yes, No, Cancel };

using MessageBoxFunction = std::function<MessageBoxAnswer(const std::string& text, MessageBoxButtons buttons)>;

// Replaces the function that shows the boxes and returns the previous one;
// an empty function brings back the standard boxes. UI thread.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);

// Puts the standard boxes in place (the program's modal boxes) and returns
// the previous ones. Without any, the text goes to the standard error and a
// question is answered as a box closed without a choice. UI thread.
MessageBoxFunction SetStandardMessageBoxFunction(MessageBoxFunction function);

// Shows the text with the buttons and answers the button chosen. A box that
// is closed without a choice answers Cancel for Yes/No/Cancel, No for
// Yes/No. UI thread.
MessageBoxAnswer ShowMessageBox(const std::string& text, MessageBoxButtons buttons = MessageBoxButtons::Ok);

// Replaces the function for the lifetime of the object (tests).
using CScopedMessageBoxFunction = CScopedDialogFunction<MessageBoxFunction, &SetMessageBoxFunction>;

}  // namespace Dialog
