#include "platform/memory_reuse.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace {

long MinorFaults() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults of allocating, filling and freeing a block of `bytes`, twice:
// "first second".
std::string FaultsOfTwoCopies(std::size_t bytes) {
  std::string faults;
  for (int round = 0; round < 2; ++round) {
    const long before = MinorFaults();
    {
      std::unique_ptr<char[]> block(new char[bytes]);
      std::memset(block.get(), round + 1, bytes);
      volatile char last = block[bytes - 1];
      (void)last;
    }
    faults += std::to_string(MinorFaults() - before) + (round == 0 ? " " : "");
  }
  return faults;
}

// A block of 64 MiB freed and taken again: the second time its pages are
// the first's, already there, where by default they are mapped anew.
TEST(MemoryReuse, ABlockFreedIsReusedWithoutFaultingItsPagesAgain) {
  constexpr std::size_t kBytes = std::size_t{64} << 20;
  constexpr long kPages = static_cast<long>(kBytes / 4096);
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "by default");
    int status = 0;
    const std::string faults = VadTest::RunInChild(
        [&] {
          if (keep && !Platform::KeepFreedMemoryForReuse()) return std::string("not taken");
          return FaultsOfTwoCopies(kBytes);
        },
        status);
    ASSERT_EQ(status, 0) << faults;
    // A sanitizer's allocator takes no such settings, and keeps blocks its own way.
    if (faults == "not taken") GTEST_SKIP() << "the allocator takes no settings";
    long first = 0, second = 0;
    ASSERT_EQ(std::sscanf(faults.c_str(), "%ld %ld", &first, &second), 2) << faults;
    // Huge pages, where the system gives them, fault once per 2 MiB.
    EXPECT_GT(first, kPages / 1024);
    if (keep) {
      EXPECT_LT(second, first / 10) << faults;
    } else {
      EXPECT_GT(second, first / 2) << faults;
    }
  }
}

}  // namespace
