#pragma once
// Puts a variable back to the value it had when the restorer was made, at the
// end of the restorer's scope (also when an exception leaves it). Guards
// against re-entry are plain flags held by one of these.

namespace DAZ2 {

template <typename T>
class CValueRestorer {
 public:
  explicit CValueRestorer(T& variable) : variable_(&variable), saved_(variable) {}
  CValueRestorer(T& variable, const T& valueWhileHeld) : CValueRestorer(variable) {
    variable = valueWhileHeld;
  }
  ~CValueRestorer() { Restore(); }
  CValueRestorer(const CValueRestorer&) = delete;
  CValueRestorer& operator=(const CValueRestorer&) = delete;

  void Restore() { *variable_ = saved_; }

 private:
  T* variable_;
  T saved_;
};

}  // namespace DAZ2
