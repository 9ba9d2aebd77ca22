#include "document/message_box.h"

#include <cstdio>

namespace Dialog {

namespace {

// Without windows the text goes to the standard error and the box is
// answered as one closed without a choice, so nothing is given up unasked.
MessageBoxAnswer AnswerWithoutWindow(const std::string& text, MessageBoxButtons buttons) {
  std::fprintf(stderr, "%s\n", text.c_str());
  switch (buttons) {
    case MessageBoxButtons::Ok:
      return MessageBoxAnswer::Ok;
    case MessageBoxButtons::YesNo:
      return MessageBoxAnswer::No;
    case MessageBoxButtons::YesNoCancel:
      break;
  }
  return MessageBoxAnswer::Cancel;
}

CReplaceableDialog<MessageBoxFunction>& Boxes() {
  static CReplaceableDialog<MessageBoxFunction> boxes(AnswerWithoutWindow);
  return boxes;
}

}  // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) { return Boxes().Replace(std::move(function)); }

MessageBoxFunction SetStandardMessageBoxFunction(MessageBoxFunction function) {
  return Boxes().ReplaceStandard(std::move(function));
}

MessageBoxAnswer ShowMessageBox(const std::string& text, MessageBoxButtons buttons) {
  return Boxes().Get()(text, buttons);
}

}  // namespace Dialog
