#pragma once
// Lets the language table walk a widget tree: each widget shows the text a
// window of its kind shows (the title of a window, the text of a label,
// button or line edit, the title of a group box, the content of a text edit).
// Children are the widgets inside a widget; dialogs and other windows it owns
// are windows of their own and are not walked. UI thread only.

#include <memory>
#include <string>

#include "foundation/string_table.h"

class QWidget;

namespace DAZ2 {

class CQtWindowNode : public WideUse::IWindowTextNode {
 public:
  explicit CQtWindowNode(QWidget* widget) : widget_(widget) {}

  std::string GetText() const override;
  // Widgets that show no text of their own ignore it.
  void SetText(const std::string& utf8) override;
  std::unique_ptr<WideUse::IWindowTextNode> GetFirstChild() const override;
  std::unique_ptr<WideUse::IWindowTextNode> GetNextSibling() const override;

 private:
  QWidget* widget_;
};

// Translates the texts of window and of every widget inside it.
bool TranslateWidget(QWidget* window,
                     WideUse::CStringTable& table = WideUse::CStringTable::GetInstance());

}  // namespace DAZ2
