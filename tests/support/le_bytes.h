#pragma once
// Little-endian numbers as the bytes of a file, both ways.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace VadTest {

// The low `bytes` bytes of `value`, least significant first.
inline std::string Le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}
inline std::string Le16(std::uint16_t value) { return Le(value, 2); }
inline std::string Le32(std::uint32_t value) { return Le(value, 4); }
inline std::string Le64(std::uint64_t value) { return Le(value, 8); }

// The `bytes`-byte little-endian number at `at` of `data`.
inline std::uint64_t LeAt(std::string_view data, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data.at(at + i));
  return value;
}
inline std::uint32_t Le32At(std::string_view data, std::size_t at) {
  return static_cast<std::uint32_t>(LeAt(data, at, 4));
}

}  // namespace VadTest
