#include "foundation/exceptions.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <ucontext.h>

#include "platform/command.h"
#include "platform/text.h"

namespace Exception {

std::string GetErrorText(int code) {
  switch (code) {
    case 0: return "It ended normally.";
    case 1: return "The memory allocating error occurred.";
    case 2: return "The memory unlawful computer access error occurred.";
    case 3: return "The operation result error occurred.";
    case 4: return "The algorithm error occurred.";
    case 5: return "OS error occurred.";
    default: return "An undefined error occurred.";
  }
}

std::uint32_t FaultCodeFromSignal(int signal, int signalCode) {
  using namespace FaultCode;
  switch (signal) {
    case SIGSEGV:
      return kAccessViolation;
    case SIGBUS:
      return signalCode == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGILL:
      return (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG) ? kPrivilegedInstruction : kIllegalInstruction;
    case SIGFPE:
      switch (signalCode) {
        case FPE_INTDIV: return kIntegerDivideByZero;
        case FPE_INTOVF: return kIntegerOverflow;
        case FPE_FLTDIV: return kFloatDivideByZero;
        case FPE_FLTOVF: return kFloatOverflow;
        case FPE_FLTUND: return kFloatUnderflow;
        case FPE_FLTRES: return kFloatInexactResult;
        case FPE_FLTSUB: return kArrayBoundsExceeded;
        default: return kFloatInvalidOperation;
      }
    default:
      return kIllegalInstruction;
  }
}

namespace {

std::mutex g_lastMutex;
std::optional<StructuredExceptionRecord> g_last;

// Per thread. Plain values with constant initialisation, so the signal handler
// reads them without running any initialiser; volatile, so a store made just
// before a faulting instruction is not moved past it.
thread_local StructuredExceptionTranslator volatile t_translator = nullptr;
thread_local volatile sig_atomic_t t_faultPending = 0;
thread_local StructuredExceptionRecord t_pendingRecord;

constexpr int kSignals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL};
struct sigaction g_previous[NSIG];

std::uint32_t NumberParametersFor(std::uint32_t code) {
  // An access violation carries (read or write, address); an in-page error
  // also its status.
  if (code == FaultCode::kAccessViolation) return 2;
  if (code == FaultCode::kInPageError) return 3;
  return 0;
}

}  // namespace

// Runs in normal context on the faulting thread, entered from the trampoline
// below as if the faulting instruction had called it.
extern "C" [[noreturn]] __attribute__((visibility("hidden"), used)) void VadThrowPendingFault() {
  StructuredExceptionRecord record = t_pendingRecord;
  StructuredExceptionTranslator translator = t_translator;
  t_faultPending = 0;
  if (translator) translator(record.code, &record);
  throw CStructuredException{record};
}

namespace {

#if defined(__x86_64__)
// The handler does not throw through the signal frame (sanitizer runtimes wrap
// handlers in frames that cannot be unwound); it returns into this trampoline
// instead. The unwind rules say: the caller's stack pointer is the word at
// [rsp + 8] and its return address the word at [rsp], both put there by the
// handler, so the unwinder continues in the faulting function at the faulting
// instruction.
extern "C" void VadFaultTrampoline();
asm(R"(
  .text
  .p2align 4
  .type VadFaultTrampoline,@function
VadFaultTrampoline:
  .cfi_startproc
  .cfi_escape 0x0f, 0x03, 0x77, 0x08, 0x06
  .cfi_escape 0x10, 0x10, 0x02, 0x77, 0x00
  call VadThrowPendingFault@PLT
  ud2
  .cfi_endproc
  .size VadFaultTrampoline, .-VadFaultTrampoline
)");

std::uintptr_t FaultAddress(void* context) {
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
}

void ResumeInTrampoline(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  auto rip = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  auto rsp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  // Below the faulting function's red zone, 16-byte aligned for the call.
  std::uintptr_t frame = (rsp - 128 - 16) & ~static_cast<std::uintptr_t>(15);
  // One past the faulting instruction: the unwinder looks up (return address - 1).
  reinterpret_cast<std::uintptr_t*>(frame)[0] = rip + 1;
  reinterpret_cast<std::uintptr_t*>(frame)[1] = rsp;
  uc->uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(frame);
  uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(&VadFaultTrampoline));
}
#else
std::uintptr_t FaultAddress(void*) { return 0; }
#endif

// Hands the signal to the action installed before ours.
void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous[signal];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
    return;
  }
  // Default action: a fault recurs when the instruction is retried; a sent
  // signal is raised again and delivered once this handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signal, &dfl, nullptr);
  if (info->si_code <= 0) ::raise(signal);
}

void OnFaultSignal(int signal, siginfo_t* info, void* context) {
  int savedErrno = errno;
  // A signal sent by a process (si_code <= 0) is no fault of this thread.
  if (info->si_code > 0 && t_translator != nullptr && !t_faultPending) {
    StructuredExceptionRecord record;
    record.code = FaultCodeFromSignal(signal, info->si_code);
    record.address = FaultAddress(context);
    record.numberParameters = NumberParametersFor(record.code);
    t_pendingRecord = record;
    t_faultPending = 1;
#if defined(__x86_64__)
    ResumeInTrampoline(context);
    errno = savedErrno;
    return;
#else
    errno = savedErrno;
    VadThrowPendingFault();
#endif
  }
  PassOn(signal, info, context);
  errno = savedErrno;
}

void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kSignals) {
      struct sigaction action {};
      action.sa_sigaction = &OnFaultSignal;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, &g_previous[signal]);
    }
  });
}

}  // namespace

void TranslateStructuredException(std::uint32_t code, const StructuredExceptionRecord* record) {
  {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    StructuredExceptionRecord copy;
    if (record) copy = *record;
    copy.code = code;
    g_last = copy;
  }
  using E = ExceptionProcessor2Error;
  using namespace FaultCode;
  switch (code) {
    case kGuardPageViolation:
    case kInPageError:
    case kIllegalInstruction:
    case kInvalidDisposition:
      throw E::OperatingSystem;
    case kDatatypeMisalignment:
    case kAccessViolation:
    case kInvalidHandle:
    case kArrayBoundsExceeded:
      throw E::MemoryAccess;
    case kNoncontinuableException:
    case kStackOverflow:
    case kPossibleDeadlock:
      throw E::Algorithm;
    case kFloatDivideByZero:
    case kFloatInexactResult:
    case kFloatOverflow:
    case kFloatStackCheck:
    case kIntegerDivideByZero:
    case kIntegerOverflow:
      throw E::OperationResult;
    case kFloatInvalidOperation:
      throw E::FloatInvalidOperation;
    default:
      return;
  }
}

StructuredExceptionTranslator SetStructuredExceptionTranslator(StructuredExceptionTranslator translator) {
  if (translator) InstallSignalHandlers();
  StructuredExceptionTranslator previous = t_translator;
  t_translator = translator;
  return previous;
}

CExceptionProcessor2::CExceptionProcessor2()
    : previous_(SetStructuredExceptionTranslator(&TranslateStructuredException)) {}

CExceptionProcessor2::~CExceptionProcessor2() { SetStructuredExceptionTranslator(previous_); }

std::optional<StructuredExceptionRecord> GetLastStructuredException() {
  std::lock_guard<std::mutex> lock(g_lastMutex);
  return g_last;
}

std::string BuildErrorReport(const std::string& systemText, const std::optional<StructuredExceptionRecord>& record,
                             int currentThread, int mainThread) {
  std::string report = systemText;
  if (record) {
    report += Platform::FormatC(
        "\nExceptionCode: %08X, ExceptionFlags: %08X, ExceptionAddress: %08llX, NumberParameters: %08X\n",
        record->code, record->flags, static_cast<unsigned long long>(record->address), record->numberParameters);
  }
  report += Platform::FormatC("CurrentThread: %d, MainThread: %d", currentThread, mainThread);
  return report;
}

std::string GetErrorReport() {
  int error = errno;
  std::string systemText;
  if (const char* text = ::strerrordesc_np(error)) systemText = std::string(text) + "\r\n";
  int mainThread = Platform::GetUiThreadId();
  int currentThread = Platform::IsUiThread() ? mainThread : 0;
  return BuildErrorReport(systemText, GetLastStructuredException(), currentThread, mainThread);
}

}  // namespace Exception
