#pragma once
// The dialogs a document shows go through replaceable functions (message
// boxes, file dialogs); tests put their own in place for a scope. The
// document runs without windows: the program that has them puts its modal
// dialogs in place as the standard ones.

#include <utility>

namespace Dialog {

// One kind of dialog: the function put in place for a scope, else the
// standard one, else the answer of a program without windows.
template <typename Function>
class CReplaceableDialog {
 public:
  explicit CReplaceableDialog(Function windowless) : windowless_(std::move(windowless)) {}
  // Each returns the function it replaces.
  Function Replace(Function function) { return Swap(current_, std::move(function)); }
  Function ReplaceStandard(Function function) { return Swap(standard_, std::move(function)); }
  const Function& Get() const { return current_ ? current_ : standard_ ? standard_ : windowless_; }

 private:
  static Function Swap(Function& slot, Function function) {
    Function previous = std::move(slot);
    slot = std::move(function);
    return previous;
  }

  Function current_;
  Function standard_;
  Function windowless_;
};

// Puts a replacement dialog function in place with Set for the lifetime of
// the object, and the previous one back after it.
template <typename Function, Function (*Set)(Function)>
class CScopedDialogFunction {
 public:
  explicit CScopedDialogFunction(Function function) : previous_(Set(std::move(function))) {}
  ~CScopedDialogFunction() { Set(std::move(previous_)); }
  CScopedDialogFunction(const CScopedDialogFunction&) = delete;
  CScopedDialogFunction& operator=(const CScopedDialogFunction&) = delete;

 private:
  Function previous_;
};

}  // namespace Dialog
