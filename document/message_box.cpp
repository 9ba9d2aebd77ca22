#include "document/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace Dialog {

namespace {

MessageBoxFunction& CurrentFunction() {
  static MessageBoxFunction function;
  return function;
}

// The application's name is the caption of every box, as the platform's
// message box of an application shows it.
MessageBoxAnswer ShowModalBox(const std::string& text, MessageBoxButtons buttons) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(QStringLiteral("VAD"));
  box.setText(QString::fromStdString(text));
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

}  // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
  MessageBoxFunction previous = std::move(CurrentFunction());
  CurrentFunction() = std::move(function);
  return previous;
}

MessageBoxAnswer ShowMessageBox(const std::string& text, MessageBoxButtons buttons) {
  if (const MessageBoxFunction& function = CurrentFunction()) return function(text, buttons);
  return ShowModalBox(text, buttons);
}

}  // namespace Dialog
