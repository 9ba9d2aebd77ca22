#pragma once
// FNV-1a, 64 bits: a quick hash of bytes for checksums and fingerprints of
// our own files, not for anything an adversary chooses.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace WideUse {

inline constexpr std::uint64_t kFnv1aOffset = 14695981039346656037ull;

// `hash` continued over `bytes`. A zero byte only multiplies the hash by
// the prime, so a block of zeros (the fillers a save writes, megabytes of
// them) costs one multiplication by a power of it.
inline std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = kFnv1aOffset) {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  const auto bytewise = [](std::string_view part, std::uint64_t h) {
    for (const char byte : part) {
      h ^= static_cast<unsigned char>(byte);
      h *= kPrime;
    }
    return h;
  };
  constexpr std::size_t kBlock = 64;
  constexpr std::uint64_t kPrimeToBlock = [] {
    std::uint64_t power = 1;
    for (std::size_t i = 0; i < kBlock; ++i) power *= kPrime;
    return power;
  }();
  static constexpr char kZeros[kBlock] = {};
  std::size_t at = 0;
  for (; at + kBlock <= bytes.size(); at += kBlock) {
    const std::string_view block = bytes.substr(at, kBlock);
    hash = std::memcmp(block.data(), kZeros, kBlock) == 0 ? hash * kPrimeToBlock : bytewise(block, hash);
  }
  return bytewise(bytes.substr(at), hash);
}

}  // namespace WideUse
