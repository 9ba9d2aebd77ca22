#include "daz2/qt_window_node.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace DAZ2 {
namespace {

// The first widget at or after position `from` among parent's children that
// lies inside parent (not a window of its own).
QWidget* InnerWidgetFrom(const QObject* parent, qsizetype from) {
  const QObjectList& children = parent->children();
  for (qsizetype i = from; i < children.size(); ++i) {
    auto* widget = qobject_cast<QWidget*>(children[i]);
    if (widget && !widget->isWindow()) return widget;
  }
  return nullptr;
}

std::unique_ptr<WideUse::IWindowTextNode> NodeFor(QWidget* widget) {
  if (!widget) return nullptr;
  return std::make_unique<CQtWindowNode>(widget);
}

// Reads the text a widget of kind W shows into *out, or writes *in into it;
// false when the widget is not a W.
template <typename W>
bool UseText(QWidget* widget, QString (W::*get)() const, void (W::*set)(const QString&),
             QString* out, const QString* in) {
  auto* typed = qobject_cast<W*>(widget);
  if (!typed) return false;
  if (out) {
    *out = (typed->*get)();
  } else {
    (typed->*set)(*in);
  }
  return true;
}

// Exactly one of out and in is given. Widgets that show no text of their own
// read as empty and ignore writes.
void AccessText(QWidget* widget, QString* out, const QString* in) {
  if (widget->isWindow()) {
    UseText<QWidget>(widget, &QWidget::windowTitle, &QWidget::setWindowTitle, out, in);
    return;
  }
  UseText<QLabel>(widget, &QLabel::text, &QLabel::setText, out, in) ||
      UseText<QAbstractButton>(widget, &QAbstractButton::text, &QAbstractButton::setText, out, in) ||
      UseText<QGroupBox>(widget, &QGroupBox::title, &QGroupBox::setTitle, out, in) ||
      UseText<QLineEdit>(widget, &QLineEdit::text, &QLineEdit::setText, out, in) ||
      UseText<QPlainTextEdit>(widget, &QPlainTextEdit::toPlainText, &QPlainTextEdit::setPlainText,
                              out, in) ||
      UseText<QTextEdit>(widget, &QTextEdit::toPlainText, &QTextEdit::setPlainText, out, in);
}

}  // namespace

std::string CQtWindowNode::GetText() const {
  QString text;
  AccessText(widget_, &text, nullptr);
  return text.toStdString();
}

void CQtWindowNode::SetText(const std::string& utf8) {
  QString text = QString::fromStdString(utf8);
  AccessText(widget_, nullptr, &text);
}

std::unique_ptr<WideUse::IWindowTextNode> CQtWindowNode::GetFirstChild() const {
  return NodeFor(InnerWidgetFrom(widget_, 0));
}

std::unique_ptr<WideUse::IWindowTextNode> CQtWindowNode::GetNextSibling() const {
  QWidget* parent = widget_->parentWidget();
  if (!parent || widget_->isWindow()) return nullptr;
  qsizetype self = parent->children().indexOf(widget_);
  return self < 0 ? nullptr : NodeFor(InnerWidgetFrom(parent, self + 1));
}

bool TranslateWidget(QWidget* window, WideUse::CStringTable& table) {
  if (!window) return false;
  CQtWindowNode node(window);
  return table.TranslateWindow(&node);
}

}  // namespace DAZ2
