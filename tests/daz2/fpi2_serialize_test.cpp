// Writing layout objects back as layout text: the exact lines of the common
// keys and of the text kind, and round trips over the layouts the program
// ships and builds in (parse, write back, parse again, compare).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "daz2/fpi2_object.h"
#include "daz2/fpi2_text.h"
#include "daz2/progress_dialog.h"
#include "foundation/ini_text.h"
#include "tests/daz2/fpi2_kind_test_support.h"
#include "tests/daz2/fpi2_test_kinds.h"

namespace {

using DAZ2::CFPI2ObjectBase;
using Daz2Test::FakeHost;
using Daz2Test::Layout;
using Text = DAZ2::CFPI2Text<DAZ2::CFPI2ViewerBase>;
using ProgressViewer = DAZ2::CFPI2Viewer<FakeHost, Dialog::CProgressDlg2DAZ2ObjectCreator>;

// One object as a section: a kind with a serializer of its own writes the
// whole section; any other gets the header of the kind it was made from and
// the common keys. The option words gathered end the section.
std::string WriteSection(const CFPI2ObjectBase& object, const std::string& kind) {
  std::string text;
  std::string options;
  if (!object.Serialize(text, options, true)) {
    text = "[" + kind + "]\r\n";
    EXPECT_TRUE(object.Serialize(text, options, false)) << kind;
  }
  if (!options.empty()) text += "Option=" + options + "\r\n";
  return text;
}

// The layout of a viewer written back, section by section in the order of
// source, which the viewer was opened from: "[Viewer]" sections as they
// stand, every other section from the object made of it.
std::string WriteBack(const DAZ2::CFPI2ViewerBase& viewer, const WideUse::CIniText& source) {
  std::string text;
  size_t next = 0;
  for (int i = 0; i < source.GetSectionCount(); ++i) {
    const std::string& kind = source.GetSectionName(i);
    if (kind == "Viewer") {
      text += "[Viewer]\r\n";
      for (const auto& [key, value] : source.GetSection(i)) text += key + "=" + value + "\r\n";
      continue;
    }
    const CFPI2ObjectBase* object = viewer.GetObjectAt(next++);
    EXPECT_NE(object, nullptr) << "no object for section " << i << " " << kind;
    if (object) text += WriteSection(*object, kind);
  }
  EXPECT_EQ(next, viewer.GetObjectCount());
  return text;
}

// Every property the written keys carry.
void ExpectSameWrittenProperties(const CFPI2ObjectBase& read, const CFPI2ObjectBase& original) {
  SCOPED_TRACE("object " + original.GetName());
  EXPECT_EQ(typeid(read), typeid(original));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read.GetToken(i), original.GetToken(i)) << "token " << i;
  EXPECT_EQ(read.GetName(), original.GetName());
  EXPECT_EQ(read.IsEnable(), original.IsEnable());
  EXPECT_EQ(read.IsVisible(), original.IsVisible());
  const auto* text = dynamic_cast<const Text*>(&original);
  if (!text) return;
  const auto* readText = dynamic_cast<const Text*>(&read);
  ASSERT_NE(readText, nullptr);
  EXPECT_EQ(readText->GetText(), text->GetText());
  EXPECT_EQ(readText->GetFaceName(), text->GetFaceName());
  EXPECT_EQ(readText->GetFontSize(), text->GetFontSize());
  EXPECT_EQ(readText->GetColor(), text->GetColor());
  EXPECT_EQ(readText->IsNoWrap(), text->IsNoWrap());
}

// A layout opened in one viewer, changed at run time, written back and read
// into a second viewer of the same kind: the same objects, and writing the
// second back gives the same text.
template <typename Viewer>
void ExpectRoundTrip(Viewer& original, const WideUse::CIniText& source) {
  ASSERT_GT(original.GetObjectCount(), 0u);
  const std::string written = WriteBack(original, source);
  FakeHost host;
  Viewer read(&host);
  ASSERT_TRUE(read.OpenFromText(written)) << written;
  ASSERT_EQ(read.GetObjectCount(), original.GetObjectCount()) << written;
  for (size_t i = 0; i < original.GetObjectCount(); ++i)
    ExpectSameWrittenProperties(*read.GetObjectAt(i), *original.GetObjectAt(i));
  EXPECT_EQ(WriteBack(read, source), written);
}

// Runtime changes that every written key must carry: a text with every
// character the value escapes (a backslash, CR LF, double quotes, a CP932
// character whose trail byte is a backslash, a lone line feed), another
// face and size, no wrap, a disabled and an invisible object, a moved edge.
void ChangeEveryWrittenProperty(DAZ2::CFPI2ViewerBase& viewer) {
  for (size_t i = 0; i < viewer.GetObjectCount(); ++i) {
    CFPI2ObjectBase* object = viewer.GetObjectAt(i);
    if (dynamic_cast<Text*>(object)) {
      ASSERT_TRUE(object->SetValue("Text", "a\\b \"q\" \x95\x5C\r\nnext\nlast\\"));
      ASSERT_TRUE(object->SetValue("Font", "14,Other Face"));
      ASSERT_TRUE(object->SetValue("Color", "80402010"));
      ASSERT_TRUE(object->SetValue("NoWrap", "true"));
    }
    if (i % 2 == 0) {
      ASSERT_TRUE(object->SetValue("Enable", "false"));
    }
    if (i % 3 == 0) {
      ASSERT_TRUE(object->SetValue("Visible", "false"));
    }
    if (i == 1) {
      ASSERT_TRUE(object->SetValue("RPos", "W12.5"));
    }
  }
}

TEST(SerializeRoundTrip, ShippedPlayerBarLayout) {
  const char* build = std::getenv("VAD_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string path = std::string(build) + "/DAZ2.ini";
  WideUse::CIniText source;
  ASSERT_TRUE(source.Load(path, false)) << path;
  FakeHost host;
  Daz2Test::KindsViewer viewer(&host);
  ASSERT_TRUE(viewer.OpenFromFile(path, false));
  // The frame and the five buttons, placed partly by RelPos.
  ASSERT_EQ(viewer.GetObjectCount(), 6u);
  ExpectRoundTrip(viewer, source);
  ChangeEveryWrittenProperty(viewer);
  ExpectRoundTrip(viewer, source);
}

TEST(SerializeRoundTrip, BuiltInProgressLayouts) {
  const struct {
    bool cancel;
    const char* caption;
  } cases[] = {{true, "Cancel"}, {true, "キャンセル"}, {false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    const std::string layout = Dialog::BuildProgressLayout(c.cancel, c.caption);
    WideUse::CIniText source;
    ASSERT_TRUE(source.SetText(layout, false));
    FakeHost host;
    ProgressViewer viewer(&host);
    ASSERT_TRUE(viewer.OpenFromText(layout));
    ASSERT_EQ(viewer.GetObjectCount(), c.cancel ? 4u : 3u);
    ASSERT_NE(dynamic_cast<Text*>(viewer.FindObject("ProgressText")), nullptr);
    ExpectRoundTrip(viewer, source);
    ChangeEveryWrittenProperty(viewer);
    ExpectRoundTrip(viewer, source);
  }
}

TEST(SerializeCommonKeys, PosNameAndTheOptionWords) {
  FakeHost host;
  Daz2Test::TestViewer viewer(&host);
  ASSERT_TRUE(viewer.OpenFromText(
      Layout({"[Box]", "Name=Frame", "Id=frame-id", "Group=A,B", "Option=TabStop",
              "Position=L1,T2,R3,B4,L5,T6,R7,B8", "[Box]", "Position=L0,,R0", "Option=Disable",
              "[Box]", "Name=N", "Option=Invisible,Disable"})));
  const struct {
    size_t index;
    const char* options;
    const char* text;
    const char* optionsAfter;
  } cases[] = {
      // The id, the groups, TabStop and the second four tokens are not written.
      {0, "", "Pos=L1,T2,R3,B4\r\nName=Frame\r\n", ""},
      // Tokens the layout left empty stay empty; no name, no "Name=" line.
      {1, "", "Pos=L0,,R0,\r\n", "Disable"},
      // Disable before Invisible, each after a comma when words came before.
      {2, "", "Pos=,,,\r\nName=N\r\n", "Disable,Invisible"},
      {2, "NoWrap", "Pos=,,,\r\nName=N\r\n", "NoWrap,Disable,Invisible"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const CFPI2ObjectBase* object = viewer.GetObjectAt(c.index);
    std::string text = "before\r\n";
    std::string options = c.options;
    // Asked from outside, the base writes nothing: it has no section header.
    EXPECT_FALSE(object->Serialize(text, options, true));
    EXPECT_EQ(text, "before\r\n");
    EXPECT_EQ(options, c.options);
    EXPECT_TRUE(object->Serialize(text, options, false));
    EXPECT_EQ(text, std::string("before\r\n") + c.text);
    EXPECT_EQ(options, c.optionsAfter);
  }
}

class SerializeText : public Daz2Test::KindsFixture {};

TEST_F(SerializeText, WritesItsSectionThenTheCommonKeys) {
  Open(Layout({"[Text]", "Name=T", "Position=L1,T2,R0,B0", "Text=a\\\\b", "Font=12,Face",
               "Color=ff00ff00", "Align=C,C", "Outline=2,ff0000ff", "Option=NoWrap,Bold,Disable"}),
       40, 20);
  const Text* text = Find<Text>("T");
  ASSERT_NE(text, nullptr);
  std::string written;
  std::string options;
  // Asked as a base (by a kind deriving from it) the text writes nothing.
  EXPECT_FALSE(text->Serialize(written, options, false));
  EXPECT_EQ(written, "");
  EXPECT_TRUE(text->Serialize(written, options, true));
  // Align, Bold and the outline are not written.
  EXPECT_EQ(written,
            "[Text]\r\nText=a\\\\b\r\nFont=12.000000,Face\r\nColor=0xff00ff00\r\n"
            "Pos=L1,T2,R0,B0\r\nName=T\r\n");
  EXPECT_EQ(options, "NoWrap,Disable");
}

TEST_F(SerializeText, EmptyTextAndFaceLeaveTheirLinesOutAndRelativeSizesWriteZero) {
  Open(Layout({"[Text]", "Name=Empty", "Font=9,", "Color=0", "[Text]", "Name=Relative",
               "Font=60%,Face"}),
       40, 20);
  const struct {
    const char* name;
    const char* keys;
  } cases[] = {
      {"Empty", "[Text]\r\nColor=0x0\r\n"},
      {"Relative", "[Text]\r\nFont=0.000000,Face\r\nColor=0xff000000\r\n"},
  };
  for (const auto& c : cases) {
    std::string written;
    std::string options;
    ASSERT_TRUE(Find<Text>(c.name)->Serialize(written, options, true));
    EXPECT_EQ(written.substr(0, written.find("Pos=")), c.keys) << c.name;
    EXPECT_EQ(options, "");
  }
}

TEST_F(SerializeText, NumbersIgnoreTheUsersLocale) {
  Open(Layout({"[Text]", "Name=T"}), 10, 10);
  ASSERT_TRUE(Find<Text>("T")->SetValue("Font", "10.5,F"));
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const bool switched =
      std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.utf8");
  std::string written;
  std::string options;
  Find<Text>("T")->Serialize(written, options, true);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(written.find("Font=10.500000,F\r\n"), std::string::npos) << written;
  if (!switched) GTEST_LOG_(INFO) << "no comma-decimal locale installed; written in C only";
}

TEST(SerializeTextValue, EscapesWhatUnescapingWouldChange) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"plain", "plain"},
      {"a\\b", "a\\\\b"},
      {"\\", "\\\\"},
      {"one\r\ntwo", "one\\r\\ntwo"},
      {"say \"hi\"", "say \\\"hi\\\""},
      // Line feeds and lone carriage returns end no line of the layout text.
      {"one\ntwo\rthree", "one\ntwo\rthree"},
      {"\r\r\n", "\r\\r\\n"},
      // A CP932 trail byte 0x5C is no backslash; a stray lead byte stands
      // alone before a real one.
      {"\x95\x5C", "\x95\x5C"},
      {"\x95\x5C\\", "\x95\x5C\\\\"},
      {"\x95", "\x95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string value = DAZ2::EscapeTextValue(c.text);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(WideUse::UnescapeIniText(value), c.text);
  }
}

// Random text sections made of the characters that matter to the layout
// grammar and to escaping. Whatever a section loads as, writing the text
// back and reading it again gives the same written properties, except a
// relative size (written as 0) and an empty face (not written).
TEST(SerializeRoundTrip, RandomTextSections) {
  const char* const pieces[] = {"a", "Z",  "\\", "\\n", "\\r\\n", "\\\"", "\"", ",",  "=",  " ",
                                "\x95\x5C", "\x83\x5C", "\r", "\n", "%", "L1", "T-2", "0x"};
  const char* const keys[] = {"Text", "Font", "Color", "Option", "Pos", "Name", "RelPos"};
  const char* const words[] = {"NoWrap", "Bold", "Disable", "Invisible", "TabStop", "Other"};
  std::mt19937 random(20261213);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto value = [&] {
    std::string v;
    for (int n = pick(8); n > 0; --n) v += pieces[pick(std::size(pieces))];
    return v;
  };
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    std::string layout = "[Text]\r\n";
    for (int n = pick(8); n > 0; --n) {
      const std::string key = keys[pick(std::size(keys))];
      std::string v;
      if (key == "Option") {
        for (int w = pick(4); w > 0; --w) v += std::string(v.empty() ? "" : ",") + words[pick(6)];
      } else if (key == "Font") {
        v = std::to_string(pick(40) - 5) + (pick(4) == 0 ? "%" : "") + "," + value();
      } else {
        v = value();
      }
      layout += key + "=" + v + "\r\n";
    }
    SCOPED_TRACE(layout);
    FakeHost host;
    ProgressViewer original(&host);
    if (!original.OpenFromText(layout) || original.GetObjectCount() != 1) continue;
    const auto* text = dynamic_cast<const Text*>(original.GetObjectAt(0));
    ASSERT_NE(text, nullptr);
    if (!(text->GetFontSize() > 0) || text->GetFaceName().empty()) continue;
    const std::string written = WriteSection(*text, "Text");
    ProgressViewer read(&host);
    ASSERT_TRUE(read.OpenFromText(written));
    ASSERT_EQ(read.GetObjectCount(), 1u) << written;
    ExpectSameWrittenProperties(*read.GetObjectAt(0), *text);
    EXPECT_EQ(WriteSection(*read.GetObjectAt(0), "Text"), written);
    ++compared;
  }
  // Most sections qualify; the seed is fixed, so this only guards the test.
  EXPECT_GT(compared, 200);
}

}  // namespace
