/*
 * Tests the fault-handling layer: the error texts of numeric codes, the table that turns fault
 * codes into thrown ExceptionProcessor2Error values, the map from signals to fault codes, the
 * CExceptionProcessor2 guard that turns processor faults in its scope into C++ exceptions on any
 * thread, and the error report. The guard installs TranslateStructuredException as the thread's
 * translator for its lifetime and restores the previous one on exit. GetLastStructuredException
 * answers the last fault recorded on any thread, so each check of it follows the fault the same
 * test just caused.
 */
#include "foundation/exceptions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "tests/foundation/fault_helpers.h"

namespace {

using Exception::ExceptionProcessor2Error;
using Exception::StructuredExceptionRecord;
using Exception::StructuredExceptionTranslator;
namespace Code = Exception::FaultCode;

// Codes 0 to 5 each have their own text; every other code tried here, including 6, 7, -1 and
// INT_MIN, gets the one undefined-error text.
TEST(ErrorText, EveryCodeHasItsExactText) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, "It ended normally."},
      {1, "The memory allocating error occurred."},
      {2, "The memory unlawful computer access error occurred."},
      {3, "The operation result error occurred."},
      {4, "The algorithm error occurred."},
      {5, "OS error occurred."},
      {6, "An undefined error occurred."},
      {7, "An undefined error occurred."},
      {-1, "An undefined error occurred."},
      {INT_MIN, "An undefined error occurred."},
  };
  for (const Case& c : cases) EXPECT_EQ(Exception::GetErrorText(c.code), c.text) << c.code;
}

// What TranslateStructuredException does with a code: the value it throws,
// or nullopt when it lets the fault pass.
std::optional<int> Translated(std::uint32_t code) {
  // The record carries the same code as the argument, so afterwards the test can see that the
  // translator recorded it.
  StructuredExceptionRecord record;
  record.code = code;
  try {
    // A translated code throws and never returns here, so reaching the final return means the code
    // was let pass.
    Exception::TranslateStructuredException(code, &record);
  } catch (ExceptionProcessor2Error e) {
    return static_cast<int>(e);
  }
  return std::nullopt;
}

// Codes grouped by the value they throw: 5, 2, 4, 3, then 6 for the invalid float operation; the
// last six, among them a code outside the FaultCode set, pass with nothing thrown.
TEST(TranslateStructuredException, MapsFaultCodesAndRecordsEach) {
  struct Case {
    std::uint32_t code;
    std::optional<int> thrown;
  };
  const Case cases[] = {
      {Code::kGuardPageViolation, 5},      {Code::kInPageError, 5},
      {Code::kIllegalInstruction, 5},      {Code::kInvalidDisposition, 5},
      {Code::kDatatypeMisalignment, 2},    {Code::kAccessViolation, 2},
      {Code::kInvalidHandle, 2},           {Code::kArrayBoundsExceeded, 2},
      {Code::kNoncontinuableException, 4}, {Code::kStackOverflow, 4},
      {Code::kPossibleDeadlock, 4},        {Code::kFloatDivideByZero, 3},
      {Code::kFloatInexactResult, 3},      {Code::kFloatOverflow, 3},
      {Code::kFloatStackCheck, 3},         {Code::kIntegerDivideByZero, 3},
      {Code::kIntegerOverflow, 3},         {Code::kFloatInvalidOperation, 6},
      {Code::kFloatDenormalOperand, {}},   {Code::kFloatUnderflow, {}},
      {Code::kPrivilegedInstruction, {}},  {Code::kBreakpoint, {}},
      {Code::kSingleStep, {}},             {0xE06D7363, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Translated(c.code), c.thrown) << std::hex << c.code;
    // Translated or not, the fault is the last one recorded.
    auto last = Exception::GetLastStructuredException();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->code, c.code);
  }
}

// Each signal and si_code pair maps to one fault code: both SIGSEGV codes give the access
// violation, BUS_ADRERR and BUS_OBJERR both give the in-page error, and FPE_FLTSUB gives the
// array-bounds code.
TEST(FaultCodeFromSignal, MapsSignalsToTheirFaultCodes) {
  struct Case {
    int signal;
    int signalCode;
    std::uint32_t code;
  };
  const Case cases[] = {
      {SIGSEGV, SEGV_MAPERR, Code::kAccessViolation},  {SIGSEGV, SEGV_ACCERR, Code::kAccessViolation},
      {SIGBUS, BUS_ADRALN, Code::kDatatypeMisalignment}, {SIGBUS, BUS_ADRERR, Code::kInPageError},
      {SIGBUS, BUS_OBJERR, Code::kInPageError},         {SIGILL, ILL_ILLOPN, Code::kIllegalInstruction},
      {SIGILL, ILL_PRVOPC, Code::kPrivilegedInstruction}, {SIGFPE, FPE_INTDIV, Code::kIntegerDivideByZero},
      {SIGFPE, FPE_INTOVF, Code::kIntegerOverflow},     {SIGFPE, FPE_FLTDIV, Code::kFloatDivideByZero},
      {SIGFPE, FPE_FLTOVF, Code::kFloatOverflow},       {SIGFPE, FPE_FLTUND, Code::kFloatUnderflow},
      {SIGFPE, FPE_FLTRES, Code::kFloatInexactResult},  {SIGFPE, FPE_FLTINV, Code::kFloatInvalidOperation},
      {SIGFPE, FPE_FLTSUB, Code::kArrayBoundsExceeded},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Exception::FaultCodeFromSignal(c.signal, c.signalCode), c.code) << c.signal << "/" << c.signalCode;
}

// Runs a faulting function inside a guard; answers the code it arrived as
// (-1 when it arrived as something else), and whether the clean-up of the
// scope it left ran.
struct GuardedRun {
  // Neither handler sets -100, so a run still holding it means the fault function returned
  // normally.
  int code = -100;
  bool cleanedUp = false;
};

GuardedRun RunGuarded(int (*fault)()) {
  GuardedRun run;
  // Its destructor sets the flag, so cleanedUp shows that the destructors of the guarded scope ran
  // as the fault left it.
  struct CleanUp {
    bool* flag;
    ~CleanUp() { *flag = true; }
  };
  try {
    // The guard is declared before CleanUp, so CleanUp is destroyed first, while the guard is
    // still in place.
    Exception::CExceptionProcessor2 guard;
    CleanUp cleanUp{&run.cleanedUp};
    fault();
  } catch (ExceptionProcessor2Error e) {
    run.code = static_cast<int>(e);
  } catch (...) {
    run.code = -1;
  }
  return run;
}

TEST(FaultGuard, ProcessorFaultsArriveAsTheirCodes) {
  struct Case {
    const char* name;
    // Points at the volatile function pointer itself, so the callee is read only at the call and
    // stays hidden from the compiler.
    int (*const volatile* fault)();
    int code;
    std::uint32_t recorded;
  };
  const Case cases[] = {
      {"integer division by zero", &FaultHelpers::DivideByZero, 3, Code::kIntegerDivideByZero},
      {"read through null", &FaultHelpers::ReadNull, 2, Code::kAccessViolation},
      {"write through null", &FaultHelpers::WriteNull, 2, Code::kAccessViolation},
      {"illegal instruction", &FaultHelpers::IllegalInstruction, 5, Code::kIllegalInstruction},
  };
  // Every case runs first on the test's own thread, then on a fresh thread, because the guard and
  // its translator belong to one thread.
  for (bool onWorker : {false, true}) {
    for (const Case& c : cases) {
      GuardedRun run;
      if (onWorker)
        std::thread([&] { run = RunGuarded(*c.fault); }).join();
      else
        run = RunGuarded(*c.fault);
      SCOPED_TRACE(std::string(c.name) + (onWorker ? " on a worker" : " on the UI thread"));
      EXPECT_EQ(run.code, c.code);
      EXPECT_TRUE(run.cleanedUp);
      auto last = Exception::GetLastStructuredException();
      ASSERT_TRUE(last.has_value());
      EXPECT_EQ(last->code, c.recorded);
      // A recorded processor fault carries the nonzero address where it happened.
      EXPECT_NE(last->address, 0u);
      // The guard is gone again.
      EXPECT_EQ(Exception::SetStructuredExceptionTranslator(nullptr), nullptr);
    }
  }
}

// Only the worker unmasks underflow traps, through ScopedFloatTraps, so the underflow raises a
// signal there alone. The translator lets kFloatUnderflow pass, so the fault arrives as a
// CStructuredException holding the record, not as an ExceptionProcessor2Error.
TEST(FaultGuard, AFaultTheTranslatorLetsPassReachesOnlyCatchAll) {
  // Float underflow is not translated; it still must not kill the process.
  std::optional<StructuredExceptionRecord> caught;
  bool asCode = false;
  std::thread([&] {
    FaultHelpers::ScopedFloatTraps traps(FE_UNDERFLOW);
    try {
      Exception::CExceptionProcessor2 guard;
      FaultHelpers::FloatUnderflow();
    } catch (ExceptionProcessor2Error) {
      asCode = true;
    } catch (const Exception::CStructuredException& e) {
      caught = e.record;
    }
  }).join();
  EXPECT_FALSE(asCode);
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->code, Code::kFloatUnderflow);
  EXPECT_EQ(Exception::GetLastStructuredException()->code, Code::kFloatUnderflow);
}

int g_customCalls = 0;
// Counts its calls and throws the code as a long, a type distinct from ExceptionProcessor2Error,
// so the test can tell which translator handled the fault.
void CustomTranslator(std::uint32_t code, const StructuredExceptionRecord*) {
  ++g_customCalls;
  throw static_cast<long>(code);
}

StructuredExceptionTranslator CurrentTranslator() {
  // Setting a translator returns the previous one, so the current one is read by setting null and
  // then putting back what came out.
  auto current = Exception::SetStructuredExceptionTranslator(nullptr);
  Exception::SetStructuredExceptionTranslator(current);
  return current;
}

// Inside any guard the translator is TranslateStructuredException; each guard restores what it
// found, so after the outer one ends CustomTranslator is back.
TEST(FaultGuard, NestedGuardsRestoreWhatEachFound) {
  auto before = Exception::SetStructuredExceptionTranslator(&CustomTranslator);
  {
    Exception::CExceptionProcessor2 outer;
    EXPECT_EQ(CurrentTranslator(), &Exception::TranslateStructuredException);
    {
      Exception::CExceptionProcessor2 inner;
      EXPECT_EQ(CurrentTranslator(), &Exception::TranslateStructuredException);
    }
    EXPECT_EQ(CurrentTranslator(), &Exception::TranslateStructuredException);
  }
  EXPECT_EQ(CurrentTranslator(), &CustomTranslator);

  // A fault goes to the thread's current translator.
  g_customCalls = 0;
  long thrown = 0;
  try {
    // No guard is active, yet CustomTranslator is installed: the fault should reach it once and
    // surface as its long.
    FaultHelpers::DivideByZero();
  } catch (long code) {
    thrown = code;
  }
  EXPECT_EQ(g_customCalls, 1);
  EXPECT_EQ(thrown, static_cast<long>(Code::kIntegerDivideByZero));
  // Puts back the translator found at the start, so later tests on this thread do not inherit
  // CustomTranslator.
  Exception::SetStructuredExceptionTranslator(before);
}

TEST(FaultGuardDeathTest, OutsideAGuardTheDefaultActionStays) {
  // The threadsafe style re-runs the test binary for each death statement instead of forking this
  // process, which already has threads from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Never guarded.
  EXPECT_DEATH(FaultHelpers::DivideByZero(), "");
  // Guarded once, but the guard has ended.
  EXPECT_DEATH(
      {
        RunGuarded(FaultHelpers::ReadNull);
        FaultHelpers::ReadNull();
      },
      "");
  // A signal sent by a process is no fault of the guarded code.
  EXPECT_DEATH(
      {
        Exception::CExceptionProcessor2 guard;
        ::raise(SIGFPE);
      },
      "");
}

// A report is the system text, then, when a record is given, a newline and a line of code, flags,
// address and parameter count in uppercase hex, then the thread line. Fields are padded to eight
// digits: address 0x0040100A prints as 0040100A, and a wider one such as 0x7F12345678AB prints
// whole. With no record and empty system text only the thread line remains.
TEST(ErrorReport, IsBuiltFromItsParts) {
  StructuredExceptionRecord record;
  record.code = Code::kAccessViolation;
  record.flags = 0;
  record.address = 0x0040100A;
  record.numberParameters = 2;
  StructuredExceptionRecord wide = record;
  wide.address = 0x7F12345678AB;
  struct Case {
    std::string system;
    std::optional<StructuredExceptionRecord> record;
    int current, main;
    std::string report;
  };
  const Case cases[] = {
      {"No such file or directory\r\n", std::nullopt, 0, 4242,
       "No such file or directory\r\nCurrentThread: 0, MainThread: 4242"},
      {"", std::nullopt, 0, 0, "CurrentThread: 0, MainThread: 0"},
      {"Success\r\n", record, 77, 77,
       "Success\r\n\nExceptionCode: C0000005, ExceptionFlags: 00000000, ExceptionAddress: 0040100A, "
       "NumberParameters: 00000002\nCurrentThread: 77, MainThread: 77"},
      {"", wide, -1, 5,
       "\nExceptionCode: C0000005, ExceptionFlags: 00000000, ExceptionAddress: 7F12345678AB, "
       "NumberParameters: 00000002\nCurrentThread: -1, MainThread: 5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Exception::BuildErrorReport(c.system, c.record, c.current, c.main), c.report) << c.report;
}

TEST(ErrorReport, ShowsErrnoTheLastFaultAndTheThreads) {
  // After an access violation on one thread, a report made on any other
  // thread carries its record.
  std::thread([] { RunGuarded(FaultHelpers::ReadNull); }).join();
  // On Linux the main thread's id equals the process id, so the pid is what MainThread should
  // show.
  std::string pid = std::to_string(::getpid());

  std::string fromWorker;
  std::thread([&] {
    errno = ENOENT;
    // A report made on a worker shows CurrentThread 0, while the test's own thread, below, shows
    // the pid as both ids.
    fromWorker = Exception::GetErrorReport();
  }).join();
  EXPECT_EQ(fromWorker.rfind("No such file or directory\r\n\nExceptionCode: C0000005, ExceptionFlags: 00000000, ", 0),
            0u)
      << fromWorker;
  EXPECT_NE(fromWorker.find(", NumberParameters: 00000002\nCurrentThread: 0, MainThread: " + pid), std::string::npos)
      << fromWorker;
  EXPECT_TRUE(fromWorker.ends_with("MainThread: " + pid)) << fromWorker;

  errno = EACCES;
  std::string fromUi = Exception::GetErrorReport();
  // errno's text opens the report, and the record of the worker's earlier access violation still
  // follows it.
  EXPECT_EQ(fromUi.rfind("Permission denied\r\n\nExceptionCode: C0000005", 0), 0u) << fromUi;
  EXPECT_TRUE(fromUi.ends_with("\nCurrentThread: " + pid + ", MainThread: " + pid)) << fromUi;
}

}  // namespace
