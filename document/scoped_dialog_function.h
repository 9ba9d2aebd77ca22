#pragma once
// The dialogs a document shows go through replaceable functions (message
// boxes, file dialogs); tests put their own in place for a scope.

#include <utility>

namespace Dialog {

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
