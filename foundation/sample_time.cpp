/*
 * Splits a frame count into hours, minutes, seconds and truncated milliseconds by repeated
 * unsigned division by the rate.
 */
#include "foundation/sample_time.h"

#include <cstdio>

namespace WideUse {

std::string FormatSampleTime(std::int64_t position, std::int32_t rate) {
  if (rate < 1) return {};
  const bool negative = position < 0;
  // Unsigned so that the most negative position has a magnitude too.
  std::uint64_t rest = negative ? 0 - static_cast<std::uint64_t>(position)
                                : static_cast<std::uint64_t>(position);
  const std::uint64_t r = static_cast<std::uint64_t>(rate);
  // At rate 100 and position 366150, one hour leaves 6150, one minute leaves 150 and one second
  // leaves 50, and 50 * 1000 / 100 gives "01:01:01.500".
  const std::uint64_t hours = rest / (r * 3600);
  rest -= hours * r * 3600;
  const std::uint64_t minutes = rest / (r * 60);
  rest -= minutes * r * 60;
  const std::uint64_t seconds = rest / r;
  rest -= seconds * r;
  // Rest is below the rate, which is under 2^31, so rest times 1000 fits in 64 bits.
  const std::uint64_t millis = rest * 1000 / r;
  char text[96];  // room for the widest 64-bit fields
  std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu.%03llu", negative ? "-" : "",
                static_cast<unsigned long long>(hours), static_cast<unsigned long long>(minutes),
                static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(millis));
  return text;
}

}  // namespace WideUse
