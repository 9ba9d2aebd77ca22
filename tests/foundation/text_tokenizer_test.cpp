/*
 * Tests for CTextTokenizer, which parses text into rows of comma-separated fields. It handles
 * quoted parts, backslash escapes inside quotes, and line and block comments. The table cases
 * settle the edge cases: trailing commas, CR against LF line ends, comments that cross quotes or
 * each other, and unbalanced quotes.
 */
#include "foundation/text_tokenizer.h"

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A new tokenizer for each call, so no rows carry over from one case to the next.
Rows Tokenize(std::string_view text) {
  WideUse::CTextTokenizer t;
  t.Parse(text);
  return t.GetRows();
}

TEST(TextTokenizer, Table) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
  } cases[] = {
      {"three fields", "a,b,c", {{"a", "b", "c"}}},
      {"comma inside quotes", "\"a,b\",c", {{"a,b", "c"}}},
      {"quoted part joins its neighbours", "x\"y,z\"w", {{"xy,zw"}}},
      {"trailing comma gives no empty field", "a,b,", {{"a", "b"}}},
      {"CR ends the field", "a,b,\r\n", {{"a", "b", ""}}},
      {"empty CRLF line gives one empty field", "a\r\n\r\nb", {{"a"}, {""}, {"b"}}},
      {"empty LF line gives no fields", "a\n\nb", {{"a"}, {}, {"b"}}},
      {"no empty row after a final line feed", "a\n", {{"a"}}},
      {"escapes inside quotes", "\"1\\n2\\t3\\\\4\\\"5\\r\"", {{"1\n2\t3\\4\"5\r"}}},
      {"unknown escape drops both characters", "\"a\\qb\"", {{"ab"}}},
      {"backslash outside quotes is ordinary", "a\\n,b", {{"a\\n", "b"}}},
      {"line comment joins two lines", "a,b// note\nc,d", {{"a", "bc", "d"}}},
      {"line comment on an unterminated last line stays", "a//b", {{"a//b"}}},
      {"block comment removed", "a/* x,\n y */,b", {{"a", "b"}}},
      {"slash star slash is a complete block comment", "a/*/b", {{"ab"}}},
      {"block closer lost to a line comment", "a/* x // y */\nb", {{"a/* x b"}}},
      {"double slash inside quotes is a comment", "\"http://x\",y\nz", {{"http:z"}}},
      {"unclosed block comment stays", "a/*b", {{"a/*b"}}},
      {"unbalanced quote lasts to the end of the line", "\"a,b\nc,d", {{"a,b"}, {"c", "d"}}},
      {"fields are not trimmed", " a , b ", {{" a ", " b "}}},
      {"UTF-8 text passes through", "表,\"ソ\"", {{"表", "ソ"}}},
  };
  for (const auto& c : cases) {
    // The case name goes out with the failure.
    EXPECT_EQ(Tokenize(c.text), c.rows) << c.name;
  }
}

TEST(TextTokenizer, EmptyTextHasNoRowsAndAnEmptyFirstRow) {
  WideUse::CTextTokenizer t;
  // Parse returns false for empty input, and GetFirstRow of zero rows is an empty vector rather
  // than an error.
  EXPECT_FALSE(t.Parse(std::string_view()));
  EXPECT_EQ(t.GetRowCount(), 0);
  EXPECT_TRUE(t.GetFirstRow().empty());
}

TEST(TextTokenizer, Utf16InputGivesTheSameFields) {
  WideUse::CTextTokenizer t;
  // The UTF-16 overload yields UTF-8 fields, and the CRLF splits the input into two rows.
  ASSERT_TRUE(t.Parse(std::u16string_view(u"赤,\"緑,青\"\r\nx")));
  EXPECT_EQ(t.GetRowCount(), 2);
  EXPECT_EQ(t.GetFirstRow(), (std::vector<std::string>{"赤", "緑,青"}));
}

}  // namespace
