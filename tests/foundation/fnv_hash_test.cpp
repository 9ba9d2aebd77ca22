#include "foundation/fnv_hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// FNV-1a as defined, one byte at a time: what the hash's shortcut for
// blocks of zeros must agree with.
std::uint64_t Bytewise(const std::string& bytes, std::uint64_t hash = WideUse::kFnv1aOffset) {
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

// The hash works through its input in blocks of this many bytes.
constexpr std::size_t kBlock = 64;

// Expects the hash of `bytes`, from the standard start and from another, to
// be the byte-by-byte hash.
void ExpectBytewise(const std::string& bytes, const std::string& name) {
  SCOPED_TRACE(name + ", " + std::to_string(bytes.size()) + " bytes");
  EXPECT_EQ(WideUse::Fnv1a(bytes), Bytewise(bytes));
  EXPECT_EQ(WideUse::Fnv1a(bytes, 12345), Bytewise(bytes, 12345));
}

// The published FNV-1a 64-bit values, zero bytes among their inputs.
TEST(FnvHash, GivesTheStandardTestVectors) {
  const struct {
    std::string bytes;
    std::uint64_t hash;
  } cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"b", 0xaf63df4c8601f1a5ull},
      {"foobar", 0x85944171f73967e8ull},
      {std::string("\0", 1), 0xaf63bd4c8601b7dfull},
      {std::string("a\0", 2), 0x089be207b544f1e4ull},
      {std::string("foobar\0", 7), 0x34531ca7168b8f38ull},
  };
  for (const auto& c : cases) EXPECT_EQ(WideUse::Fnv1a(c.bytes), c.hash) << c.bytes.size() << " bytes";
}

// Inputs of zeros with text or high bytes around them, each with its length
// given, so that the zeros inside are hashed.
TEST(FnvHash, MixedBytesHashAsEveryByteOnItsOwnDoes) {
  const std::string text(kBlock, 'x');
  const std::string high(kBlock, '\xff');
  static constexpr char kLabel[] = "labl\x0e\0\0\0\x01\0\0\0hello\0there\0";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"shorter than a block, zeros inside", std::string("ab\0\0\0cd", 7)},
      {"a label record, zeros inside", std::string(kLabel, sizeof kLabel - 1)},
      {"a block of zeros between blocks of text", text + Zeros(kBlock) + text},
      {"several blocks of zeros between text", text + Zeros(4 * kBlock) + high},
      {"zeros across a block boundary", std::string(kBlock / 2, 'x') + Zeros(kBlock) + "y"},
      {"zeros at both ends", Zeros(2 * kBlock) + "middle" + Zeros(2 * kBlock + 3)},
      {"bytes above 0x7f beside zeros", high + Zeros(kBlock - 1) + "\x80" + high},
      {"megabytes of zeros", Zeros(3 << 20) + "end"},
  };
  for (const auto& c : cases) {
    ExpectBytewise(c.bytes, c.name);
    // A hash continued from any split still agrees, the later part's blocks
    // then lying off the whole input's.
    if (c.bytes.size() > 1024) continue;
    for (std::size_t split = 0; split <= c.bytes.size(); ++split)
      ASSERT_EQ(WideUse::Fnv1a(c.bytes.substr(split), WideUse::Fnv1a(c.bytes.substr(0, split))), Bytewise(c.bytes))
          << c.name << ", split at " << split;
  }
}

// Zeros of every length up to several blocks, and blocks of zeros with one
// byte set at each place: the shortcut must neither take a block that is
// not all zeros, nor miss or misplace a block's edge.
TEST(FnvHash, RunsOfZerosHashAsEveryByteOnItsOwnDoes) {
  for (std::size_t length = 0; length <= 4 * kBlock + 1; ++length) ExpectBytewise(Zeros(length), "zeros");
  for (const std::size_t length : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 3 * kBlock + 1}) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string bytes = Zeros(length);
      bytes[at] = 'z';
      ExpectBytewise(bytes, "zeros but at " + std::to_string(at));
    }
  }
}

}  // namespace
