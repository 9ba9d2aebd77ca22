#pragma once
// Little-endian integers at a place in a byte string: the headers of our own
// cache files.

#include <cstddef>
#include <cstdint>
#include <string>

namespace WideUse {

// The low `size` bytes of `value` at `bytes[at]`; the string is long enough.
inline void PutLe(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The `size`-byte value at `bytes[at]`; the string is long enough.
inline std::uint64_t GetLe(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

}  // namespace WideUse
