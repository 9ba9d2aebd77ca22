#pragma once
// Little-endian integers in bytes: the fields of the file formats, the
// headers of our own cache files and the instance query's messages.

#include <cstddef>
#include <cstdint>
#include <string>

namespace WideUse {

// The `size`-byte value at `bytes`.
inline std::uint64_t LoadLe(const void* bytes, int size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= std::uint64_t{p[i]} << (8 * i);
  return value;
}

// The low `size` bytes of `value` at `bytes`.
inline void StoreLe(void* bytes, std::uint64_t value, int size) {
  auto* p = static_cast<unsigned char*>(bytes);
  for (int i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The low `size` bytes of `value` appended to a string or vector of bytes.
template <typename Bytes>
void AppendLe(Bytes& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<typename Bytes::value_type>(value >> (8 * i)));
}

// The same at a place in a byte string; the string is long enough.
inline void PutLe(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  StoreLe(bytes.data() + at, value, size);
}
inline std::uint64_t GetLe(const std::string& bytes, std::size_t at, int size) {
  return LoadLe(bytes.data() + at, size);
}

}  // namespace WideUse
