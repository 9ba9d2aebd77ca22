#pragma once
// What this process has read and written, as the kernel counts it.

#include <cstdint>
#include <fstream>
#include <string>

namespace VadTest {

// Field `name` ("rchar:", "wchar:") of /proc/self/io: the whole process,
// all its threads; -1 when the kernel does not say.
inline std::int64_t ProcessIoCount(const std::string& name) {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::int64_t value = 0;
  while (io >> field >> value)
    if (field == name) return value;
  return -1;
}

// Bytes this process has handed to write calls so far.
inline std::int64_t WrittenBytes() { return ProcessIoCount("wchar:"); }

// Bytes this process has read so far, from any file.
inline std::int64_t ReadBytes() { return ProcessIoCount("rchar:"); }

}  // namespace VadTest
