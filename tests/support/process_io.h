#pragma once
// What this process has written, as the kernel counts it.

#include <cstdint>
#include <fstream>
#include <string>

namespace VadTest {

// Bytes this process has handed to write calls so far, all its threads
// (wchar of /proc/self/io); -1 when the kernel does not say.
inline std::int64_t WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::int64_t value = 0;
  while (io >> field >> value)
    if (field == "wchar:") return value;
  return -1;
}

}  // namespace VadTest
