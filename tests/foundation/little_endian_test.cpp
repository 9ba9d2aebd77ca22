/*
 * Checks the little-endian helpers against one table of value, width and expected bytes, lowest
 * byte first. Each case is appended to a string and to a byte vector, put at offset 1 of a string,
 * read back from there and from the raw bytes, and stored into a plain buffer.
 */
#include "foundation/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(LittleEndian, LowByteFirstAtEveryWidthAndPlace) {
  const struct {
    std::uint64_t value;
    int size;
    std::string bytes;
  } cases[] = {
      {0x12, 1, "\x12"},
      {0xBEEF, 2, "\xEF\xBE"},
      {0x52494646, 4, "FFIR"},
      {0x0102030405060708, 8, "\x08\x07\x06\x05\x04\x03\x02\x01"},
      {0xFFFFFFFF80, 4, std::string("\x80\xFF\xFF\xFF")},  // bytes beyond the width are dropped
  };
  for (const auto& c : cases) {
    std::string appended = "<";
    WideUse::AppendLe(appended, c.value, c.size);
    EXPECT_EQ(appended, "<" + c.bytes) << c.value;
    std::vector<std::uint8_t> vector;
    WideUse::AppendLe(vector, c.value, c.size);
    EXPECT_EQ(std::string(vector.begin(), vector.end()), c.bytes) << c.value;

    // A guard byte on each side shows any write before offset 1 or past the width.
    std::string placed(c.size + 2, '.');
    WideUse::PutLe(placed, 1, c.value, c.size);
    EXPECT_EQ(placed, "." + c.bytes + ".") << c.value;
    // Only the low `size` bytes survive, e.g. 0xFFFFFFFF80 at width 4 masks to 0xFFFFFF80; width 8
    // skips the mask because a 64-bit shift by 64 is undefined.
    const std::uint64_t kept = c.size == 8 ? c.value : c.value & ((std::uint64_t{1} << (8 * c.size)) - 1);
    EXPECT_EQ(WideUse::GetLe(placed, 1, c.size), kept) << c.value;
    EXPECT_EQ(WideUse::LoadLe(c.bytes.data(), c.size), kept) << c.value;

    unsigned char stored[8] = {};
    WideUse::StoreLe(stored, c.value, c.size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), c.size), c.bytes) << c.value;
  }
}

}  // namespace
