#include "foundation/fnv_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// FNV-1a as defined, one byte at a time.
std::uint64_t Bytewise(const std::string& bytes, std::uint64_t hash = WideUse::kFnv1aOffset) {
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Runs of zeros, long and short, aligned to the hash's blocks or not, hash
// as every byte hashed on its own does; so does a hash continued.
TEST(FnvHash, ZerosHashAsEveryByteOnItsOwnDoes) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"the standard's test vector", "a"},
      {"one block of zeros", std::string(64, '\0')},
      {"zeros off the blocks", "x" + std::string(200, '\0') + "y"},
      {"a block with one byte set", std::string(63, '\0') + "z" + std::string(64, '\0')},
      {"megabytes of zeros", std::string(3 << 20, '\0') + "end"},
      {"text", "labl\x05\0\0\0 hello there, more than one block of text to hash"},
  };
  EXPECT_EQ(WideUse::Fnv1a("a"), 0xaf63dc4c8601ec8cull);
  for (const auto& c : cases) {
    EXPECT_EQ(WideUse::Fnv1a(c.bytes), Bytewise(c.bytes)) << c.name;
    EXPECT_EQ(WideUse::Fnv1a(c.bytes, 12345), Bytewise(c.bytes, 12345)) << c.name;
  }
}

}  // namespace
