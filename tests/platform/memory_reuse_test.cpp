#include "platform/memory_reuse.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace {

long MinorFaults() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults of allocating, filling and freeing a block of `bytes`, twice,
// the first time on a thread of its own when `firstOnAThread`: "first second".
std::string FaultsOfTwoCopies(std::size_t bytes, bool firstOnAThread) {
  std::string faults;
  for (int round = 0; round < 2; ++round) {
    const auto copy = [&] {
      const long before = MinorFaults();
      {
        std::unique_ptr<char[]> block(new char[bytes]);
        std::memset(block.get(), round + 1, bytes);
        volatile char last = block[bytes - 1];
        (void)last;
      }
      // A thread's faults count for the process.
      faults += std::to_string(MinorFaults() - before) + (round == 0 ? " " : "");
    };
    if (round == 0 && firstOnAThread) {
      std::thread(copy).join();
    } else {
      copy();
    }
  }
  return faults;
}

// A block freed and taken again, on the same thread or after another thread
// freed it: the second time its pages are the first's, already there, where
// by default they are mapped anew (or kept in the other thread's heap).
TEST(MemoryReuse, ABlockFreedIsReusedWithoutFaultingItsPagesAgain) {
  const struct {
    const char* name;
    std::size_t bytes;
    bool firstOnAThread;
  } cases[] = {
      {"64 MiB, one thread", std::size_t{64} << 20, false},
      // Under the size a thread's own heap can hold.
      {"32 MiB freed by another thread", std::size_t{32} << 20, true},
  };
  for (const auto& c : cases) {
    const long pages = static_cast<long>(c.bytes / 4096);
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? ", kept" : ", by default"));
      int status = 0;
      const std::string faults = VadTest::RunInChild(
          [&] {
            if (keep && !Platform::KeepFreedMemoryForReuse()) return std::string("not taken");
            return FaultsOfTwoCopies(c.bytes, c.firstOnAThread);
          },
          status);
      ASSERT_EQ(status, 0) << faults;
      // A sanitizer's allocator takes no such settings, and keeps blocks its own way.
      if (faults == "not taken") GTEST_SKIP() << "the allocator takes no settings";
      long first = 0, second = 0;
      ASSERT_EQ(std::sscanf(faults.c_str(), "%ld %ld", &first, &second), 2) << faults;
      // Huge pages, where the system gives them, fault once per 2 MiB.
      EXPECT_GT(first, pages / 1024);
      if (keep) {
        EXPECT_LT(second, first / 10) << faults;
      } else {
        EXPECT_GT(second, first / 2) << faults;
      }
    }
  }
}

}  // namespace
