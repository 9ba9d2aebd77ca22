/*
 * Reports a failed tool's text, either in a modal dialog with a read-only wrapping text box and an
 * OK button, or through a replacement function when one has been set. The replacement lives in a
 * single function-local static.
 */
#include "views/execution_error_dialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

Dialog::ExecutionErrorFunction& ErrorFunction() {
  // Created empty on first use; while empty, ShowExecutionError opens the dialog.
  static Dialog::ExecutionErrorFunction function;
  return function;
}

}  // namespace

CExecutionErrorDialog::CExecutionErrorDialog(QWidget* parent, std::string text)
    : QDialog(parent), m_text(std::move(text)) {
  setWindowTitle(QStringLiteral("エラー"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  m_textBox = new QPlainTextEdit(this);
  m_textBox->setObjectName(QString::number(kTextId));
  m_textBox->setReadOnly(true);
  m_textBox->setFrameShape(QFrame::Box);
  m_textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_textBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // QPlainTextEdit ends its lines at LF; a CR left behind shows as a box.
  QString shown = QString::fromUtf8(m_text);
  shown.remove(QLatin1Char('\r'));
  m_textBox->setPlainText(shown);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_textBox);
  layout->addWidget(buttons);
  resize(480, 320);
}

namespace Dialog {

void ShowExecutionError(QWidget* parent, const std::string& text) {
  // An empty std::function tests false, so the dialog is shown.
  if (ErrorFunction()) {
    ErrorFunction()(text);
    return;
  }
  CExecutionErrorDialog dialog(parent, text);
  dialog.exec();
}

ExecutionErrorFunction SetExecutionErrorFunction(ExecutionErrorFunction function) {
  // Moved out before the replacement, so the caller can restore it later by passing it back.
  ExecutionErrorFunction previous = std::move(ErrorFunction());
  ErrorFunction() = std::move(function);
  return previous;
}

}  // namespace Dialog
