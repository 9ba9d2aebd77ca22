/*
 * Lowers the process's soft open-file limit to 32, then checks that Platform::RaiseOpenFileLimit
 * restores it to the hard limit, returns that value, and returns it again when there is nothing
 * left to raise.
 */
#include "platform/open_file_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardLimit) {
  rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The hard limit needs room above 32 for the raise to show.
  if (limit.rlim_max < 64) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit lowered = limit;
  lowered.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const std::int64_t result = Platform::RaiseOpenFileLimit();
  rlimit after {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_GT(after.rlim_cur, 32u);
  EXPECT_EQ(after.rlim_max, limit.rlim_max);
  // An unlimited hard limit gives no exact value to compare, so only the rise is checked.
  if (limit.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(after.rlim_cur, limit.rlim_max);
    EXPECT_EQ(result, static_cast<std::int64_t>(limit.rlim_max));
  }
  // A second call finds nothing to raise.
  EXPECT_EQ(Platform::RaiseOpenFileLimit(), result);
}

}  // namespace
