#include <gtest/gtest.h>

#include <string>

#include "daz2/fpi2_values.h"

namespace {

TEST(ListValue, ItemsComeFromTheTokenizerAndTheCountFromCommas) {
  struct Case {
    const char* value;
    int index;
    bool found;
    const char* item;
    int count;
  };
  const Case cases[] = {
      {"12,\"a,b\"", 1, true, "a,b", 3},  // quotes keep the comma; the count does not see them
      {"12,\"a,b\"", 2, false, "", 3},
      {"12,Face", 0, true, "12", 2},
      {"12,", 1, false, "", 2},           // an empty last field is no field
      {",x", 0, true, "", 2},
      {"", 0, false, "", 0},
      {"a /* note */", 0, true, "a ", 1},
      {"x", -1, false, "", 1},
      // CP932: the trail byte 0x5C of this character is no escape.
      {"\"\x83\x5C\",b", 0, true, "\x83\x5C", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " [" << c.index << "]");
    std::string item = "unchanged";
    EXPECT_EQ(DAZ2::GetListItem(c.value, c.index, item), c.found);
    EXPECT_EQ(item, c.found ? c.item : "unchanged");
    EXPECT_EQ(DAZ2::GetListItemCount(c.value), c.count);
  }
}

TEST(ListValue, FloatOfTheFirstFieldOrTheDefault) {
  const struct {
    const char* value;
    double expected;
  } cases[] = {
      {"12.5,Face", 12.5},
      {"\"7.25\",x", 7.25},  // the tokenizer removes the quotes
      {",x", 0},             // an empty field is still a field
      {"abc", 0},
      {"1e2", 100},
      {"", -3},  // no field: the default
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(DAZ2::GetListItemFloat(c.value, -3), c.expected) << c.value;
}

}  // namespace
