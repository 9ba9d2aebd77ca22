#pragma once
// Functions that make the processor fault, for the tests of the fault guard.
//
// They are called through volatile function pointers: a compiler that cannot
// see the callee must assume the call may throw, so the caller's handlers and
// clean-ups cover it (clang does not honour -fnon-call-exceptions inside a
// function whose body it can see). The sanitizers' own checks are switched off
// in them so the real fault happens.

#include <cfenv>

namespace FaultHelpers {

#define VAD_REAL_FAULT __attribute__((noinline, no_sanitize("integer-divide-by-zero", "null", "address", "thread")))

inline volatile int g_zero = 0;
inline int* volatile g_null = nullptr;

VAD_REAL_FAULT inline int DivideByZeroImpl() { return 100 / g_zero; }
VAD_REAL_FAULT inline int ReadNullImpl() { return *static_cast<volatile int*>(g_null); }
VAD_REAL_FAULT inline int WriteNullImpl() {
  *static_cast<volatile int*>(g_null) = 1;
  return 0;
}
VAD_REAL_FAULT inline int IllegalInstructionImpl() { __builtin_trap(); }
// Underflow raises a signal only once the thread unmasks it.
VAD_REAL_FAULT inline int FloatUnderflowImpl() {
  volatile double tiny = 1e-300;
  volatile double result = tiny * tiny;
  return static_cast<int>(result);
}

#undef VAD_REAL_FAULT

inline int (*volatile DivideByZero)() = DivideByZeroImpl;
inline int (*volatile ReadNull)() = ReadNullImpl;
inline int (*volatile WriteNull)() = WriteNullImpl;
inline int (*volatile IllegalInstruction)() = IllegalInstructionImpl;
inline int (*volatile FloatUnderflow)() = FloatUnderflowImpl;

// Unmasks floating-point exceptions on the calling thread for a scope.
class ScopedFloatTraps {
 public:
  explicit ScopedFloatTraps(int excepts) : excepts_(excepts) {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(excepts_);
  }
  ~ScopedFloatTraps() {
    fedisableexcept(excepts_);
    std::feclearexcept(FE_ALL_EXCEPT);
  }

 private:
  int excepts_;
};

}  // namespace FaultHelpers
