#pragma once
// The dialog that reports a speech tool that failed: a fixed first line,
// the command line and everything the tool printed, in a read-only text
// box with a scroll bar, and an OK button. UI thread.

#include <QDialog>

#include <functional>
#include <string>

class QPlainTextEdit;

class CExecutionErrorDialog : public QDialog {
 public:
  static constexpr int kTextId = 1029;

  // `text` is UTF-8 with CR LF line ends.
  CExecutionErrorDialog(QWidget* parent, std::string text);

  const std::string& GetText() const { return m_text; }
  QPlainTextEdit* GetTextBox() const { return m_textBox; }

 private:
  std::string m_text;
  QPlainTextEdit* m_textBox = nullptr;
};

namespace Dialog {

using ExecutionErrorFunction = std::function<void(const std::string& text)>;

// Shows the error dialog modally over `parent`, or hands the text to the
// function set below (tests read it there).
void ShowExecutionError(QWidget* parent, const std::string& text);
// Replaces that function and returns the previous one; an empty function
// brings back the dialog.
ExecutionErrorFunction SetExecutionErrorFunction(ExecutionErrorFunction function);

}  // namespace Dialog
