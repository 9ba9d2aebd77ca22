#pragma once
// Fault codes of background jobs and the guard that turns processor faults
// inside a job into them.
//
// Inside a guarded scope (CExceptionProcessor2) a fault the processor raises on
// that thread (SIGSEGV, SIGFPE, SIGBUS, SIGILL) is given a fault code in the
// numbering of the original platform (0xC0000005 for an access violation, ...),
// recorded as the last structured exception and handed to the thread's
// translator, which throws the matching ExceptionProcessor2Error. A fault the
// translator lets pass is thrown as CStructuredException, which only catch-all
// handlers catch. Outside a guard, and for signals sent by a process, the
// action that was installed before stays.
//
// The code that faults must be built with -fnon-call-exceptions (the whole
// build is) so the fault can be unwound like a throw. g++ covers every
// faulting instruction; clang only calls it may see throwing, so there a fault
// inside a function with clean-ups of its own may end the program. A stack
// overflow cannot be caught: there is no stack left to run the handler on.

#include <cstdint>
#include <optional>
#include <string>

namespace Exception {

// Thrown by value.
enum class ExceptionProcessor2Error : std::int32_t {
  NormalEnd = 0,              // never thrown
  MemoryAllocation = 1,       // never thrown: allocation failures are std::bad_alloc
  MemoryAccess = 2,
  OperationResult = 3,
  Algorithm = 4,
  OperatingSystem = 5,
  FloatInvalidOperation = 6,  // has no text of its own
};

// The English text of a code (also the key of its translation). Any code
// outside 0 to 5 gives "An undefined error occurred.".
std::string GetErrorText(int code);

// Fault codes, in the original platform's numbering.
namespace FaultCode {
constexpr std::uint32_t kGuardPageViolation = 0x80000001;
constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
constexpr std::uint32_t kBreakpoint = 0x80000003;
constexpr std::uint32_t kSingleStep = 0x80000004;
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kInPageError = 0xC0000006;
constexpr std::uint32_t kInvalidHandle = 0xC0000008;
constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
constexpr std::uint32_t kNoncontinuableException = 0xC0000025;
constexpr std::uint32_t kInvalidDisposition = 0xC0000026;
constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
constexpr std::uint32_t kFloatDenormalOperand = 0xC000008D;
constexpr std::uint32_t kFloatDivideByZero = 0xC000008E;
constexpr std::uint32_t kFloatInexactResult = 0xC000008F;
constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090;
constexpr std::uint32_t kFloatOverflow = 0xC0000091;
constexpr std::uint32_t kFloatStackCheck = 0xC0000092;
constexpr std::uint32_t kFloatUnderflow = 0xC0000093;
constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr std::uint32_t kIntegerOverflow = 0xC0000095;
constexpr std::uint32_t kPrivilegedInstruction = 0xC0000096;
constexpr std::uint32_t kStackOverflow = 0xC00000FD;
constexpr std::uint32_t kPossibleDeadlock = 0xC0000194;
}  // namespace FaultCode

// The fault code of a processor signal and its si_code.
std::uint32_t FaultCodeFromSignal(int signal, int signalCode);

// What is kept of a fault.
struct StructuredExceptionRecord {
  std::uint32_t code = 0;
  std::uint32_t flags = 0;
  std::uintptr_t address = 0;  // of the faulting instruction
  std::uint32_t numberParameters = 0;
};

// Thrown for a fault in a guarded scope that the translator does not map.
struct CStructuredException {
  StructuredExceptionRecord record;
};

// Called on the faulting thread (not inside the signal handler) for every
// fault in a guarded scope; throws to turn the fault into an exception, or
// returns to let it continue as CStructuredException.
using StructuredExceptionTranslator = void (*)(std::uint32_t code, const StructuredExceptionRecord* record);

// The guard's translator: records the fault as the last structured exception,
// then throws the ExceptionProcessor2Error its code maps to, or returns when
// the code is not mapped.
void TranslateStructuredException(std::uint32_t code, const StructuredExceptionRecord* record);

// Installs a translator for the calling thread (null: none, faults keep the
// action installed before) and returns the one it replaces.
StructuredExceptionTranslator SetStructuredExceptionTranslator(StructuredExceptionTranslator translator);

// Scope guard: installs TranslateStructuredException for the calling thread
// and puts back what it found when the scope ends (also by an exception).
// Guards nest.
class CExceptionProcessor2 {
 public:
  CExceptionProcessor2();
  ~CExceptionProcessor2();
  CExceptionProcessor2(const CExceptionProcessor2&) = delete;
  CExceptionProcessor2& operator=(const CExceptionProcessor2&) = delete;

 private:
  StructuredExceptionTranslator previous_;
};

// The most recent fault that passed through TranslateStructuredException on
// any thread; empty before the first. Never cleared.
std::optional<StructuredExceptionRecord> GetLastStructuredException();

// The report that follows the error text in a failed job's message box: the
// system's text for the calling thread's errno (with CR LF), the record of the
// last structured exception when there is one, and the thread line.
std::string GetErrorReport();

// The report from its parts. A record line reads
// "\nExceptionCode: C0000005, ExceptionFlags: 00000000, ExceptionAddress: ..., NumberParameters: 00000002\n"
// (upper-case hexadecimal, at least eight digits); the thread line
// "CurrentThread: <current>, MainThread: <main>".
std::string BuildErrorReport(const std::string& systemText, const std::optional<StructuredExceptionRecord>& record,
                             int currentThread, int mainThread);

}  // namespace Exception
