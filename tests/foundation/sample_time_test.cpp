/*
 * Checks FormatSampleTime on a table: hours pass 24 without wrapping, and milliseconds are
 * truncated. Negative positions get a leading minus, INT64_MIN formats without overflow, and a
 * zero or negative rate gives an empty string.
 */
#include "foundation/sample_time.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatSampleTime, Table) {
  struct Case {
    std::int64_t position;
    std::int32_t rate;
    const char* expected;
  } cases[] = {
      {0, 1, "00:00:00.000"},
      {0, 44100, "00:00:00.000"},
      {44099, 44100, "00:00:00.999"},  // truncated, not rounded up
      {44100LL * 3661 + 22050, 44100, "01:01:01.500"},
      {-1, 1000, "-00:00:00.001"},
      {16000LL * 3600 * 100, 16000, "100:00:00.000"},
      {16000LL * 59 + 15999, 16000, "00:00:59.999"},
      {INT64_MIN, 1000, "-2562047788015:12:55.808"},
      {5, 0, ""},
      {5, -8000, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideUse::FormatSampleTime(c.position, c.rate), c.expected)
        << c.position << " at " << c.rate;
  }
}

}  // namespace
