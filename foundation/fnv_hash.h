#pragma once
// FNV-1a, 64 bits: a quick hash of bytes for checksums and fingerprints of
// our own files, not for anything an adversary chooses.

#include <cstdint>
#include <string_view>

namespace WideUse {

inline constexpr std::uint64_t kFnv1aOffset = 14695981039346656037ull;

// `hash` continued over `bytes`.
inline std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = kFnv1aOffset) {
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace WideUse
