#pragma once

#include <cstdint>
#include <string>

namespace WideUse {

// "[-]hh:mm:ss.mmm" for a frame position at `rate` frames per second, with
// the milliseconds truncated; hours take as many digits as they need.
// Empty when rate is below 1.
std::string FormatSampleTime(std::int64_t position, std::int32_t rate);

}  // namespace WideUse
