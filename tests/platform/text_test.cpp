/*
 * Tests the text helpers. The CP932 tests cover conversion to and from UTF-8, including trail
 * bytes equal to the ASCII backslash, replacement of bad input and listing of characters CP932
 * cannot hold. Others cover UTF-8 validity and conversion between UTF-8 and UTF-16. Formatting and
 * atoi/atof-style reading are checked under a locale whose decimal mark is a comma, where the
 * results must match the C locale. The last test covers strict whole-string number parsing.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// "ソ表" in CP932: both characters end with the byte 0x5C, the ASCII backslash.
const std::string kSoHyouCp932 = "\x83\x5C\x95\x5C";
const std::string kSoHyouUtf8 = "ソ表";

TEST(Cp932Text, DecodesTrailByte5CAsPartOfTheCharacter) {
  EXPECT_EQ(Platform::Cp932ToUtf8(kSoHyouCp932), kSoHyouUtf8);
  // The real backslashes around the characters stay backslashes, while the 0x5C trail bytes stay
  // inside their characters and do not split them.
  EXPECT_EQ(Platform::Cp932ToUtf8("C:\\" + kSoHyouCp932 + "\\x"), "C:\\" + kSoHyouUtf8 + "\\x");
}

TEST(Cp932Text, EncodesBackToTheSameBytes) {
  const std::string mixed = "a" + kSoHyouCp932 + "\x82\xA0\x82\xA2 \xB1\x0D\x0A";  // あい, half-width ｱ
  bool exact = false;
  // exact starts false, so the call must set it to true when every character converts.
  EXPECT_EQ(Platform::Utf8ToCp932(Platform::Cp932ToUtf8(mixed), &exact), mixed);
  EXPECT_TRUE(exact);
}

TEST(Cp932Text, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"\x80", "\xEF\xBF\xBD"},
      {"a\x83", "a\xEF\xBF\xBD"},                       // lead byte cut off by the end
      {"\xA0z", "\xEF\xBF\xBDz"},                        // undefined single byte, decoding goes on
      {"\x83\x5C\x80" "b", kSoHyouUtf8.substr(0, 3) + "\xEF\xBF\xBD" "b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The message prints the input's size because the raw bytes do not print readably.
    EXPECT_EQ(Platform::Cp932ToUtf8(c.input), c.expected) << "input size " << c.input.size();
  }
}

TEST(Cp932Text, UnencodableCharactersBecomeQuestionMarks) {
  // exact starts true, so each call must clear it.
  bool exact = true;
  EXPECT_EQ(Platform::Utf8ToCp932("a\xF0\x9F\x98\x80" "b", &exact), "a?b");  // an emoji
  EXPECT_FALSE(exact);
  // A UTF-8 sequence cut off by the end of the text becomes a single '?'.
  EXPECT_EQ(Platform::Utf8ToCp932("x\xC3", &exact), "x?");  // truncated UTF-8
  EXPECT_FALSE(exact);
}

TEST(Cp932Text, FindsEachCharacterItCannotHold) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string yoshi = "\xF0\xA0\xAE\xB7";    // U+20BB7, outside JIS X 0208
  const std::string acute = "\xCC\x81";             // a combining accent
  const std::string eAcute = "\xC3\xA9";            // precomposed, not in CP932 either
  using List = std::vector<std::string>;
  // Each offending character is listed as its own UTF-8 bytes, in order and with repeats, so the
  // emoji appears twice. The combining accent is listed on its own.
  EXPECT_EQ(Platform::FindCharactersCp932CannotHold("a" + emoji + "あ" + yoshi + "e" + acute + emoji),
            (List{emoji, yoshi, acute, emoji}));
  EXPECT_EQ(Platform::FindCharactersCp932CannotHold(eAcute), List{eAcute});
  // What CP932 holds, controls and the wave dash an input method types among them.
  EXPECT_EQ(Platform::FindCharactersCp932CannotHold("a b\tソ表ｱ①髙\xE3\x80\x9C"), List{});
  EXPECT_EQ(Platform::FindCharactersCp932CannotHold(""), List{});
}

TEST(Utf8Text, TellsWellFormedUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII\t\r\n", true},
      {"あいう音声", true},
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF, the last
      {"\xEF\xBB\xBF" "a", true},            // a byte-order mark
      {std::string("a\0b", 3), true},
      {"\x82\xA0", false},                    // あ in CP932
      {"\x83\x5C", false},                    // ソ in CP932
      {"\xE3\x81", false},                    // cut short
      {"\xC0\xAF", false},                    // overlong
      {"\xE0\x80\xAF", false},               // overlong
      {"\xED\xA0\x80", false},               // a surrogate
      {"\xF4\x90\x80\x80", false},          // past U+10FFFF
      {"\xBF", false},                         // a stray continuation byte
      {"\xE3\x81\x41", false},               // a sequence broken by ASCII
  };
  // The message prints the case's index, since most byte strings do not print readably.
  for (const auto& c : cases) EXPECT_EQ(Platform::IsValidUtf8(c.bytes), c.valid) << "case " << (&c - cases);
}

TEST(Utf16Text, RoundTripsIncludingSurrogatePairs) {
  const std::string utf8 = "A表\xF0\x9F\x98\x80z";
  const std::u16string utf16 = Platform::Utf8ToUtf16(utf8);
  // Five code units: A, 表, the two surrogate halves of the emoji, and z.
  ASSERT_EQ(utf16.size(), 5u);
  EXPECT_EQ(utf16[2], 0xD83D);
  EXPECT_EQ(utf16[3], 0xDE00);
  EXPECT_EQ(Platform::Utf16ToUtf8(utf16), utf8);
  // Bad input in either direction becomes U+FFFD, and the conversion carries on after it.
  EXPECT_EQ(Platform::Utf8ToUtf16("\xFF" "a"), std::u16string(u"\uFFFDa"));
  EXPECT_EQ(Platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// Numbers must read and print the same under a locale whose decimal mark is a comma.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // setlocale changes the locale of the whole process, so TearDown puts back "C" for the tests
    // that follow.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (scripts/install-deps.sh generates it)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // This checks that the locale really uses a comma before any result is trusted.
    ASSERT_STREQ(probe, "1,5") << "the locale did not take effect";
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocale, FormatMatchesTheCLocale) {
  EXPECT_EQ(Platform::FormatC("%f", 1.5), "1.500000");
  EXPECT_EQ(Platform::FormatC("%g", 0.0001234), "0.0001234");
  EXPECT_EQ(Platform::FormatC("%g", 1e20), "1e+20");
  EXPECT_EQ(Platform::FormatC("%.3f|%x|%08X|%d", -2.0625, 255u, 0xBEEFu, -7), "-2.062|ff|0000BEEF|-7");
  const std::string longText(600, 'x');
  // A 600-byte argument checks that long results come back whole.
  EXPECT_EQ(Platform::FormatC("%s%.2f", longText.c_str(), 3.14159), longText + "3.14");
}

TEST_F(CommaLocale, ReadingMatchesAtoiAndAtofInTheCLocale) {
  struct Case {
    const char* text;
    double value;
  } doubles[] = {{"1.5", 1.5}, {"  -2.25e2xyz", -225.0}, {"1,5", 1.0}, {"0x10", 16.0}, {"abc", 0.0},
                 {"+.5", 0.5}};
  // The comma in "1,5" stops reading at 1, as in the C locale. The hex form is accepted, as strtod
  // accepts it.
  for (const auto& c : doubles) EXPECT_EQ(Platform::AtofC(c.text), c.value) << c.text;

  struct IntCase {
    const char* text;
    int value;
  } ints[] = {{"42", 42},       {"  -17abc", -17},           {"+8", 8},
              {"x1", 0},        {"", 0},                     {"2147483647", 2147483647},
              {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"\t\n 12 3", 12}};
  // Reading skips leading whitespace and stops at the first non-digit. Values out of range clamp
  // to INT_MAX and INT_MIN instead of wrapping.
  for (const auto& c : ints) EXPECT_EQ(Platform::AtoiC(c.text), c.value) << c.text;
}

TEST(StrictNumbers, RejectOverflowAndTrailingText) {
  EXPECT_EQ(Platform::ParseInt64("123"), 123);
  // INT64_MIN is accepted, while one past INT64_MAX on the next lines is rejected.
  EXPECT_EQ(Platform::ParseInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(Platform::ParseInt64("+5"), 5);
  EXPECT_FALSE(Platform::ParseInt64("9223372036854775808"));
  EXPECT_FALSE(Platform::ParseInt64("12 "));
  // The whole string must be the number, with no whitespace at either end.
  EXPECT_FALSE(Platform::ParseInt64(" 12"));
  EXPECT_FALSE(Platform::ParseInt64(""));
  EXPECT_FALSE(Platform::ParseInt64("+-5"));
  EXPECT_EQ(Platform::ParseDouble("0.102500"), 0.1025);
  EXPECT_EQ(Platform::ParseDouble("-3"), -3.0);
  EXPECT_EQ(Platform::ParseDouble("+.5"), 0.5);
  EXPECT_EQ(Platform::ParseDouble("1e3"), 1000.0);
  // nan, inf, an overflow such as 1e999, hex and a comma decimal mark are all rejected.
  for (const char* bad : {"", " 1", "1 ", "1,5", "abc", "nan", "inf", "-inf", "1e999", "+-1", "0x10", "+"})
    EXPECT_FALSE(Platform::ParseDouble(bad)) << bad;
  EXPECT_EQ(Platform::ParseHex64("ffFF"), 0xFFFFu);
  EXPECT_FALSE(Platform::ParseHex64("0x10"));
  // No 0x prefix is accepted, and 17 hex digits do not fit in 64 bits.
  EXPECT_FALSE(Platform::ParseHex64("1ffffffffffffffff"));
}

}  // namespace
