/*
 * Tests CIniText parsing and CIniSection getters, plus the UnescapeIniText helpers, on raw CP932
 * bytes. Parse feeds a text through SetText, and DumpOf flattens the result into an ordered list
 * of sections with their key maps, so a whole parse is compared in one EXPECT_EQ. Only CR LF ends
 * a line. A section starts at a line that is exactly "[name]", and keys are split at the first
 * "=". Escapes are resolved either at parse time (SetUnescapeOnParse) or per getter. The getters
 * split values at commas without trimming, and parse hex, int and float items with the fallbacks
 * shown.
 */
#include "foundation/ini_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using WideUse::CIniSection;
using WideUse::CIniText;

// CP932 characters whose trail byte is the backslash code.
const std::string kSo = "\x83\x5c";   // ソ
const std::string kHyo = "\x95\x5c";  // 表

using Keys = std::map<std::string, std::string>;
using Dump = std::vector<std::pair<std::string, Keys>>;

// Sections stay in order and keep duplicates, but keys go into a std::map. A section's keys
// therefore compare sorted by bytes, regardless of their order in the source.
Dump DumpOf(const CIniText& text) {
  Dump dump;
  for (int i = 0; i < text.GetSectionCount(); ++i) {
    CIniSection section = text.GetSection(i);
    dump.emplace_back(text.GetSectionName(i), Keys(section.begin(), section.end()));
  }
  return dump;
}

// The unescape flag must be set before SetText, since it applies while parsing. Passing false
// replaces any earlier content instead of appending.
Dump Parse(std::string_view source, bool unescape = false) {
  CIniText text;
  text.SetUnescapeOnParse(unescape);
  text.SetText(source, false);
  return DumpOf(text);
}

// For example, in "LF-only text is one line" the whole text is a single line. It is not a header,
// because "\nk=v\n" follows the "]", so it is read as a key before any header and dropped, leaving
// nothing. The byte-order-mark case fails the same way: its first line does not start with "[", so
// k=v is lost and only B remains.
TEST(IniText, Grammar) {
  struct Case {
    const char* name;
    std::string text;
    Dump expected;
  } cases[] = {
      {"CR LF lines", "[A]\r\nk=v\r\n[B]\r\nx=1", {{"A", {{"k", "v"}}}, {"B", {{"x", "1"}}}}},
      {"LF-only text is one line", "[A]\nk=v\n", {}},
      {"CR-only text is one line", "[A]\rk=v\r", {}},
      {"lone CR and LF stay in a value", "[A]\r\nk=a\rb\nc\r\n", {{"A", {{"k", "a\rb\nc"}}}}},
      {"empty lines skipped, final CR LF optional", "\r\n[A]\r\n\r\nk=v\r\n\r\n", {{"A", {{"k", "v"}}}}},
      {"spaces around = kept", "[A]\r\nk = v ", {{"A", {{"k ", " v "}}}}},
      {"cut at the first =", "[A]\r\nk=b=c", {{"A", {{"k", "b=c"}}}}},
      {"= last gives an empty value", "[A]\r\nk=", {{"A", {{"k", ""}}}}},
      {"= first gives the empty key and value", "[A]\r\n=rest", {{"A", {{"", ""}}}}},
      {"line without = ignored", "[A]\r\njust words", {{"A", {}}}},
      {"keys before the first header ignored", "k=v\r\n[A]\r\nx=1", {{"A", {{"x", "1"}}}}},
      {"repeated key keeps the last value", "[A]\r\nk=1\r\nk=2", {{"A", {{"k", "2"}}}}},
      {"keys compare with case", "[A]\r\nk=1\r\nK=2", {{"A", {{"k", "1"}, {"K", "2"}}}}},
      {"repeated header opens a new section",
       "[A]\r\nk=1\r\n[B]\r\n[A]\r\nk=2",
       {{"A", {{"k", "1"}}}, {"B", {}}, {"A", {{"k", "2"}}}}},
      {"spaces and brackets inside belong to the name", "[ A ]\r\n[[B]]", {{" A ", {}}, {"[B]", {}}}},
      {"space before [ is no header", "[A]\r\n [B]=1", {{"A", {{" [B]", "1"}}}}},
      {"text after ] is no header", "[A]\r\n[B] x=1", {{"A", {{"[B] x", "1"}}}}},
      {"[] is no header", "[A]\r\n[]\r\nk=v", {{"A", {{"k", "v"}}}}},
      {"; and // comment only in column 0",
       "[A]\r\n;a=1\r\n//b=2\r\n ;c=3\r\n /d=4\r\n/e=5\r\nf=6 // note",
       {{"A", {{" ;c", "3"}, {" /d", "4"}, {"/e", "5"}, {"f", "6 // note"}}}}},
      {"comment line may look like a header", "; [X]\r\n[A]", {{"A", {}}}},
      {"byte order mark is not skipped", "\xEF\xBB\xBF[A]\r\nk=v\r\n[B]\r\nx=1", {{"B", {{"x", "1"}}}}},
      {"CP932 bytes stored unchanged",
       "[" + kHyo + "]\r\n" + kSo + "=" + kHyo + "\\n",
       {{kHyo, {{kSo, kHyo + "\\n"}}}}},
      {"NUL bytes stay in a value", std::string("[A]\r\nk=a\0b", 10), {{"A", {{"k", std::string("a\0b", 3)}}}}},
  };
  for (const auto& c : cases) {
    // The expected dumps compare names, key maps and section order together.
    EXPECT_EQ(Parse(c.text), c.expected) << c.name;
  }
}

TEST(IniText, UnescapeOnParseCoversKeysAndValuesButNotSectionNames) {
  // The section name keeps "\\t" while the keys and values lose their escapes. The kSo key keeps
  // its trail byte, and only the escaped backslash after it becomes one backslash.
  EXPECT_EQ(Parse("[a\\tb]\r\nk\\r\\n=say \\\"hi\\\"\r\n" + kSo + "=" + kSo + "\\\\", true),
            (Dump{{"a\\tb", {{"k\r\n", "say \"hi\""}, {kSo, kSo + "\\"}}}}));
  // Off by default: the bytes are kept.
  EXPECT_EQ(Parse("[A]\r\nk\\n=\"v\""), (Dump{{"A", {{"k\\n", "\"v\""}}}}));
}

TEST(IniText, SetTextReplacesOrAppends) {
  CIniText text;
  ASSERT_TRUE(text.SetText("[A]\r\nx=1\r\ny=1\r\n[B]\r\n[A]\r\nw=1", false));
  // The first "A" moves to the end and continues; the second "A" stays put.
  // Keys before the appended text's first header go nowhere.
  ASSERT_TRUE(text.SetText("lost=1\r\n[A]\r\nx=2\r\nz=2\r\n[C]\r\nc=1", true));
  // Traced: the first A takes x=2 over x=1, keeps y=1 and gains z=2. "lost" was read before any
  // header of the appended text.
  EXPECT_EQ(DumpOf(text), (Dump{{"B", {}},
                                {"A", {{"w", "1"}}},
                                {"A", {{"x", "2"}, {"y", "1"}, {"z", "2"}}},
                                {"C", {{"c", "1"}}}}));

  // Within one appended text, sections A, B, A give B, A with both parts' keys.
  CIniText merged;
  ASSERT_TRUE(merged.SetText("[A]\r\na=1\r\n[B]\r\nb=1\r\n[A]\r\nc=1", true));
  EXPECT_EQ(DumpOf(merged), (Dump{{"B", {{"b", "1"}}}, {"A", {{"a", "1"}, {"c", "1"}}}}));

  // An empty text fails; it clears unless appending.
  EXPECT_FALSE(merged.SetText("", true));
  EXPECT_EQ(merged.GetSectionCount(), 2);
  EXPECT_FALSE(merged.SetText("", false));
  EXPECT_EQ(merged.GetSectionCount(), 0);
  // A text with nothing usable still succeeds.
  EXPECT_TRUE(merged.SetText("no sections here", false));
  EXPECT_EQ(merged.GetSectionCount(), 0);
}

// FindSection returns the first index whose name matches exactly, with case and spaces counting.
TEST(IniText, SectionLookupAndRemoval) {
  CIniText text;
  ASSERT_TRUE(text.SetText("[A]\r\nk=1\r\n[B]\r\n[A]\r\nk=2\r\n[C]", false));
  EXPECT_EQ(text.FindSection("A"), 0);
  EXPECT_EQ(text.FindSection("C"), 3);
  EXPECT_EQ(text.FindSection("a"), -1);
  EXPECT_EQ(text.FindSection("A "), -1);
  // An out-of-range index gives an empty name and an empty section whose getters fall back to
  // their defaults.
  for (int bad : {-1, 4}) {
    EXPECT_EQ(text.GetSectionName(bad), "");
    CIniSection missing = text.GetSection(bad);
    EXPECT_EQ(missing.size(), 0u);
    EXPECT_EQ(missing.GetString("k", "def"), "def");
  }

  // Dropping index 0 removes the first A, so FindSection("A") now reaches the A holding k=2.
  text.RemoveSectionAt(0);
  text.RemoveSectionAt(7);  // out of range: nothing happens
  ASSERT_EQ(text.GetSectionCount(), 3);
  EXPECT_EQ(text.GetSectionName(0), "B");
  EXPECT_EQ(text.GetSectionName(1), "A");
  EXPECT_EQ(text.GetSection(text.FindSection("A")).GetString("k"), "2");
  text.RemoveAllSections();
  EXPECT_EQ(text.GetSectionCount(), 0);
}

// Load stores the file's bytes without conversion, so the CP932 name and value read back as
// written, and GetName returns the path given.
TEST(IniText, LoadReadsBytesAndKeepsThePath) {
  VadTest::ScratchFolder folder;
  const std::string good = (folder / "good.ini").string();
  const std::string empty = (folder / "empty.ini").string();
  VadTest::WriteFile(good, "[" + kHyo + "]\r\nk=" + kSo + "\r\n");
  VadTest::WriteFile(empty, "");

  CIniText text;
  ASSERT_TRUE(text.Load(good, false));
  EXPECT_EQ(text.GetName(), good);
  EXPECT_EQ(text.GetSectionName(0), kHyo);
  EXPECT_EQ(text.GetSection(0).GetRawString("k"), kSo);

  // Failures that leave the text as it was.
  for (const std::string& path : {std::string(), (folder / "missing.ini").string(), folder.Path().string()}) {
    EXPECT_FALSE(text.Load(path, false)) << path;
    EXPECT_EQ(text.GetSectionCount(), 1) << path;
    EXPECT_EQ(text.GetName(), good) << path;
  }

  // An empty file fails; appended it changes nothing, otherwise it clears.
  EXPECT_FALSE(text.Load(empty, true));
  EXPECT_EQ(text.GetSectionCount(), 1);
  EXPECT_EQ(text.GetName(), good);
  // Replacing with an empty file clears both the sections and the name.
  EXPECT_FALSE(text.Load(empty, false));
  EXPECT_EQ(text.GetSectionCount(), 0);
  EXPECT_EQ(text.GetName(), "");
}

TEST(IniText, Getters) {
  CIniText text;
  ASSERT_TRUE(text.SetText(
      "[S]\r\n"
      "list=a,,b\r\n"
      "trail=a,\r\n"
      "empty=\r\n"
      "spaced=a, b\r\n"
      "escaped=x\\ty,\\\"q\\\"\r\n"
      "hex=ff\r\nhex0x=0x1A\r\nhexsp=  0Xff\r\nhexbad=zz\r\nhexstop=12g\r\n"
      "hexbig=FF000000\r\nhexhuge=123456789\r\n"
      "hexitem1=ff\r\nhexitem2=a,zz\r\nhexitem3=a,0x10\r\n"
      "ints= 42x,-7,abc\r\n"
      "floats=1.5,2.5e1,x,1e300\r\n",
      false));
  // Every getter below reads from this single section S.
  CIniSection s = text.GetSection(0);

  EXPECT_TRUE(s.HasKey("empty"));
  EXPECT_FALSE(s.HasKey("Empty"));
  EXPECT_EQ(s.GetRawString("absent"), "");
  EXPECT_EQ(s.GetString("absent", "d\\n", true), "d\\n");  // a default is never unescaped here
  EXPECT_EQ(s.GetUnescapedString("absent", "d\\n"), "d\\n");
  EXPECT_EQ(s.GetString("escaped", "", true), "x\ty,\"q\"");
  EXPECT_EQ(s.GetString("escaped"), "x\\ty,\\\"q\\\"");
  EXPECT_EQ(s.GetUnescapedString("escaped", ""), "x\ty,\"q\"");

  // Items are split at each comma and kept untrimmed. A trailing comma adds an empty item, and an
  // empty or absent value has no items.
  struct ItemCase {
    const char* key;
    int count;
    std::vector<std::string> items;
  } itemCases[] = {
      {"list", 3, {"a", "", "b"}},
      {"trail", 2, {"a", ""}},
      {"empty", 0, {}},
      {"absent", 0, {}},
      {"spaced", 2, {"a", " b"}},
  };
  for (const auto& c : itemCases) {
    EXPECT_EQ(s.GetItemCount(c.key), c.count) << c.key;
    for (int i = 0; i < static_cast<int>(c.items.size()); ++i) {
      std::string item = "untouched";
      EXPECT_TRUE(s.GetRawItem(c.key, i, item)) << c.key << i;
      EXPECT_EQ(item, c.items[static_cast<size_t>(i)]) << c.key << i;
    }
    // On failure, GetRawItem leaves its output untouched and GetItem returns the default.
    for (int i : {-1, c.count}) {
      std::string item = "untouched";
      EXPECT_FALSE(s.GetRawItem(c.key, i, item)) << c.key << i;
      EXPECT_EQ(item, "untouched");
      EXPECT_EQ(s.GetItem(c.key, i, "def"), "def") << c.key << i;
    }
  }
  // Items are split before unescaping, so the "," inside the escaped value still separates x\ty
  // from the quoted part.
  EXPECT_EQ(s.GetItem("escaped", 0, "", true), "x\ty");
  EXPECT_EQ(s.GetItem("escaped", 1), "\\\"q\\\"");
  // GetItem unescapes a default it falls back to; GetString does not.
  EXPECT_EQ(s.GetItem("escaped", 5, "d\\n", true), "d\n");

  EXPECT_TRUE(s.HasItem("list", "b"));
  // HasItem finds no empty item, though "list" has one.
  EXPECT_FALSE(s.HasItem("list", ""));  // even though the value has an empty item
  EXPECT_FALSE(s.HasItem("list", "B"));
  EXPECT_FALSE(s.HasItem("spaced", "b"));
  EXPECT_TRUE(s.HasItem("spaced", " b"));
  EXPECT_FALSE(s.HasItem("absent", "a"));

  // Traced from the table: leading spaces and 0x or 0X are accepted, and reading stops at the
  // first non-hex character ("12g" gives 0x12). No digits gives 0, and more than 32 bits gives -1.
  struct HexCase {
    const char* key;
    int value;
  } hexCases[] = {
      {"hex", 255},
      {"hex0x", 26},
      {"hexsp", 255},
      {"hexbad", 0},
      {"hexstop", 0x12},
      {"hexbig", static_cast<int>(0xFF000000u)},
      {"hexhuge", -1},  // beyond 32 bits saturates
      {"absent", 77},
  };
  for (const auto& c : hexCases) EXPECT_EQ(s.GetHexValue(c.key, 77), c.value) << c.key;
  // As the table expects, GetHexItem reads the item at index 1 and gives -1 when there is none. So
  // "ff" alone gives -1, "a,zz" gives 0 and "a,0x10" gives 16.
  EXPECT_EQ(s.GetHexItem("hexitem1"), -1);
  EXPECT_EQ(s.GetHexItem("hexitem2"), 0);
  EXPECT_EQ(s.GetHexItem("hexitem3"), 16);
  EXPECT_EQ(s.GetHexItem("absent"), -1);

  // " 42x" gives 42: the leading space is skipped and reading stops at "x". "abc" gives 0, and
  // only a missing item falls back to 9.
  EXPECT_EQ(s.GetIntItem("ints", 0, 9), 42);
  EXPECT_EQ(s.GetIntItem("ints", 1, 9), -7);
  EXPECT_EQ(s.GetIntItem("ints", 2, 9), 0);
  EXPECT_EQ(s.GetIntItem("ints", 3, 9), 9);
  EXPECT_EQ(s.GetIntItem("absent", 0, 9), 9);

  EXPECT_FLOAT_EQ(s.GetFloatItem("floats", 0, 9.f), 1.5f);
  EXPECT_FLOAT_EQ(s.GetFloatItem("floats", 1, 9.f), 25.f);
  EXPECT_FLOAT_EQ(s.GetFloatItem("floats", 2, 9.f), 0.f);
  // 1e300 is beyond float range and reads as infinity rather than falling back.
  EXPECT_EQ(s.GetFloatItem("floats", 3, 9.f), std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(s.GetFloatItem("floats", 4, 9.f), 9.f);
}

// Values are unescaped while still CP932 and converted to UTF-8 afterwards, so a trail byte equal
// to the backslash is never taken as an escape.
TEST(IniText, Utf8Getters) {
  CIniText text;
  ASSERT_TRUE(text.SetText("[S]\r\nword=" + kHyo + "\r\nesc=" + kSo + "\\n\r\nlist=a," + kSo, false));
  CIniSection s = text.GetSection(0);
  EXPECT_EQ(s.GetStringUtf8("word"), "表");
  EXPECT_EQ(s.GetStringUtf8("esc"), "ソ\\n");
  EXPECT_EQ(s.GetStringUtf8("esc", "", true), "ソ\n");
  // As with GetString, a default string is returned unescaped.
  EXPECT_EQ(s.GetStringUtf8("absent", "既定\\n", true), "既定\\n");
  EXPECT_EQ(s.GetItemUtf8("list", 1), "ソ");
  // "ぁ" is E3 81 81 in UTF-8; its last byte must not pair with the backslash.
  EXPECT_EQ(s.GetItemUtf8("list", 2, "ぁ\\n", true), "ぁ\n");
}

// A CP932 lead byte takes the next byte with it, so a trail byte of 0x5C starts no escape. A quote
// after a lead byte is not taken as a trail: the table expects it to be dropped like any bare
// quote.
TEST(UnescapeIniText, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text unchanged", "a,b c", "a,b c"},
      {"escaped quotes kept, bare ones dropped", "say \\\"hi\\\" \"x\"", "say \"hi\" x"},
      {"the five escapes", "\\n\\r\\t\\\\\\\"", "\n\r\t\\\""},
      {"other escaped letter keeps its backslash", "a\\qb\\N", "a\\qb\\N"},
      {"trailing backslash dropped", "end\\", "end"},
      {"trail byte 0x5C is no escape", kSo + "n" + kHyo + "t", kSo + "n" + kHyo + "t"},
      {"trail byte 0x5C before a quote", kHyo + "\"", kHyo},
      {"escaped double-byte character keeps the backslash", "\\" + kSo, "\\" + kSo},
      {"lead byte alone at the end", "a\\n\x83", "a\n\x83"},
      {"lead byte before a non-trail byte", "\x83\"x", "\x83x"},
  };
  // Unknown escapes keep their backslash, while a backslash at the very end is dropped.
  for (const auto& c : cases) EXPECT_EQ(WideUse::UnescapeIniText(c.in), c.out) << c.name;

  // Read as UTF-8, the same bytes as CP932 lead and trail would be split wrongly.
  EXPECT_EQ(WideUse::UnescapeIniTextUtf8("ぁ\\n\\\"\""), "ぁ\n\"");
}

}  // namespace
