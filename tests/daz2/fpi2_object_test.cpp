#include "daz2/fpi2_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "daz2/fpi2_values.h"
#include "tests/daz2/fpi2_test_kinds.h"

namespace {

using DAZ2::CFPI2ObjectBase;
using DAZ2::EFPI2Axis;
using Daz2Test::Box;
using Daz2Test::FakeHost;
using Daz2Test::Layout;
using Daz2Test::TestViewer;

struct TokenCase {
  EFPI2Axis axis;
  const char* token;
  float layoutSize;
  float visibleStart;
  float visibleEnd;
  float ownStart;
  float expected;
};

TEST(PositionTokens, EvaluateByLetterNumberAndPercent) {
  const auto X = EFPI2Axis::kX;
  const auto Y = EFPI2Axis::kY;
  const TokenCase cases[] = {
      // Plain and percentage forms on a 333-unit basis.
      {X, "L10%", 333, 0, 333, 0, 33},
      {X, "R10%", 333, 0, 333, 0, 299},
      {X, "C10%", 333, 0, 333, 0, 199},
      {X, "C-10", 333, 0, 333, 0, 156.5f},
      {X, "R20", 333, 0, 333, 0, 313},
      {X, "L50%", 300, 0, 300, 0, 150},
      {X, "R25%", 300, 0, 300, 0, 225},
      {X, "C10%", 300, 0, 300, 0, 180},
      {X, "L%", 300, 0, 300, 0, 0},
      {X, "L12.5", 300, 0, 300, 0, 12.5f},
      // Short tokens, digits and unknown letters: the number after the first
      // character, or 0.
      {X, "", 300, 0, 300, 0, 0},
      {X, "5", 300, 0, 300, 0, 0},
      {X, "10", 300, 0, 300, 0, 0},
      {X, "X25", 300, 0, 300, 0, 25},
      {X, "T25", 300, 0, 300, 0, 25},
      {Y, "L25", 300, 0, 300, 0, 25},
      {X, " L10", 300, 0, 300, 0, 0},  // items are never trimmed
      // Sizes from the object's own start.
      {X, "W100", 333, 0, 333, 40, 140},
      {X, "W10%", 333, 0, 333, 40, 73},
      {Y, "H24", 100, 0, 100, 10, 34},
      {Y, "W24", 100, 0, 100, 10, 24},
      // The visible part of the canvas (origin 20, 333 units visible).
      {X, "l5", 333, 20, 353, 0, 25},
      {X, "r5", 333, 20, 353, 0, 348},
      {X, "l50%", 333, 20, 353, 0, 10},
      {X, "r10%", 333, 20, 353, 0, 317},
      {Y, "t5", 100, 7, 107, 0, 12},
      {Y, "b5", 100, 7, 107, 0, 102},
      // Vertical letters.
      {Y, "T10", 200, 0, 200, 0, 10},
      {Y, "B20", 200, 0, 200, 0, 180},
      {Y, "B10%", 200, 0, 200, 0, 180},
      {Y, "C-10", 200, 0, 200, 0, 90},
      // With no visible area (zoom 0 or less) "l" gives n and "r" gives -n.
      {X, "l7", 0, 0, 0, 0, 7},
      {X, "r7", 0, 0, 0, 0, -7},
      {X, "r50%", 0, 0, 0, 0, 0},
  };
  for (const TokenCase& c : cases) {
    DAZ2::CFPI2TokenBasis basis{c.layoutSize, c.visibleStart, c.visibleEnd};
    EXPECT_FLOAT_EQ(DAZ2::EvalPositionToken(c.axis, c.token, basis, c.ownStart), c.expected)
        << (c.axis == X ? "x " : "y ") << '"' << c.token << '"';
  }
}

// Loads one section of text into a new box on viewer.
std::unique_ptr<Box> LoadBox(TestViewer& viewer, const std::string& text) {
  WideUse::CIniText ini;
  EXPECT_TRUE(ini.SetText(text, false));
  auto box = std::make_unique<Box>(&viewer);
  box->Load(ini.GetSection(0));
  return box;
}

struct RectCase {
  const char* position;
  float left, top, right, bottom;
};

TEST(ObjectRect, FollowsTheRectangleRule) {
  FakeHost host;
  TestViewer viewer(&host);
  ASSERT_TRUE(viewer.ResizeCanvas(200, 100));
  const RectCase cases[] = {
      {"L0,T0,R0,B0", 0, 0, 200, 100},
      {"L10,T0,R0,B0", 10, 0, 200, 100},
      {"R80,T0,R0,B0", 120, 0, 200, 100},
      {"L10,T10,W120,H24", 10, 10, 130, 34},
      {"C-40,C-10,C40,C10", 60, 40, 140, 60},
      // Second tokens: each edge is the larger of its two, when the second is
      // given.
      {"L0,T0,R0,B0,L0,T0,L300,T200", 0, 0, 300, 200},
      {"L0,T0,L100,T10,,,L50,T5", 0, 0, 100, 10},
      {"L5,T5,L100,T10,L20,T1", 20, 5, 100, 10},
      // A "W" in either left token (an "H" in either top token) makes that
      // edge 0.
      {"W10,T5,L50,T20", 0, 5, 50, 20},
      {"L30,T5,L50,T20,W1", 0, 5, 50, 20},
      {"L30,H5,L50,T20", 30, 0, 50, 20},
      {"L30,T5,L50,T20,,H9", 30, 0, 50, 20},
      // A space after a comma starts the item: " T7" reads as 0.
      {"L0, T7,R0,B0", 0, 0, 200, 100},
      // Out of order edges stay as they are (the object is not drawn).
      {"L50,T0,L10,T10", 50, 0, 10, 10},
      {"", 0, 0, 0, 0},
  };
  for (const RectCase& c : cases) {
    auto box = LoadBox(viewer, std::string("[Box]\r\nPosition=") + c.position + "\r\n");
    const DAZ2::CFPI2RectF r = box->GetRect();
    EXPECT_FLOAT_EQ(r.x, c.left) << c.position;
    EXPECT_FLOAT_EQ(r.y, c.top) << c.position;
    EXPECT_FLOAT_EQ(r.Right(), c.right) << c.position;
    EXPECT_FLOAT_EQ(r.Bottom(), c.bottom) << c.position;
    EXPECT_FLOAT_EQ(box->GetBottomRight().x, c.right) << c.position;
    EXPECT_FLOAT_EQ(box->GetBottomRight().y, c.bottom) << c.position;
  }
}

TEST(ObjectRect, IsEvaluatedAfreshAndCalcRectMovesEdges) {
  FakeHost host;
  TestViewer viewer(&host);
  ASSERT_TRUE(viewer.ResizeCanvas(200, 100));
  auto box = LoadBox(viewer, "[Box]\r\nPosition=L10,T10,R10,B10\r\n");
  EXPECT_FLOAT_EQ(box->GetRight(), 190);
  ASSERT_TRUE(viewer.ResizeCanvas(300, 50));
  EXPECT_FLOAT_EQ(box->GetRight(), 290);
  EXPECT_FLOAT_EQ(box->GetBottom(), 40);
  // An explicit size takes the canvas's place.
  viewer.SetExplicitSize(400, 0);
  EXPECT_FLOAT_EQ(box->GetRight(), 390);
  EXPECT_FLOAT_EQ(box->GetLayoutWidth(), 400);
  EXPECT_FLOAT_EQ(box->GetLayoutHeight(), 50);

  const DAZ2::CFPI2RectF inner = box->CalcRect(1, 2, -3, -4);
  EXPECT_FLOAT_EQ(inner.x, 11);
  EXPECT_FLOAT_EQ(inner.y, 12);
  EXPECT_FLOAT_EQ(inner.Right(), 387);
  EXPECT_FLOAT_EQ(inner.Bottom(), 36);
}

struct RelPosCase {
  const char* relPos;
  const char* pos;  // null: no Pos key
  std::array<const char*, 4> tokens;
};

TEST(ObjectRelPos, ResolvesAgainstThePreviousObjectOnce) {
  FakeHost host;
  TestViewer viewer(&host);
  ASSERT_TRUE(viewer.ResizeCanvas(400, 200));
  // The previous object: left 10, top 20, right 60, bottom 50.
  ASSERT_TRUE(viewer.OpenFromText("[Box]\r\nPosition=L10,T20,L60,T50\r\n"));
  const RelPosCase cases[] = {
      {"L5,0,W100,0", nullptr, {"L65.000000", "T20", "W100", "T50"}},
      {"R5,B7,R70,T3", nullptr, {"L5.000000", "T27.000000", "L-60.000000", "T53.000000"}},
      {"X4,0,0,Q", nullptr, {"X4", "T20", "L60", "Q"}},
      // "%" has no meaning here; the number is read after the letter.
      {"L5%,T1.5", nullptr, {"L65.000000", "T51.500000", "", ""}},
      // Items of Pos/Position win over RelPos items.
      {"L5,T5", "L1", {"L1", "T55.000000", "", ""}},
  };
  for (const RelPosCase& c : cases) {
    std::string text = std::string("[Box]\r\nRelPos=") + c.relPos + "\r\n";
    if (c.pos) text += std::string("Pos=") + c.pos + "\r\n";
    auto box = LoadBox(viewer, text);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(box->GetToken(i), c.tokens[i]) << c.relPos << " token " << i;
  }

  // Items past the fourth use index i mod 4 and become the second tokens.
  auto second = LoadBox(viewer, "[Box]\r\nRelPos=L0,T0,L1,T1,L2,B0\r\n");
  EXPECT_EQ(second->GetToken(CFPI2ObjectBase::kLeft2), "L62.000000");
  EXPECT_EQ(second->GetToken(CFPI2ObjectBase::kTop2), "T20.000000");

  // The resolved token does not follow a later change of the previous object.
  auto follower = LoadBox(viewer, "[Box]\r\nRelPos=L5\r\n");
  viewer.GetObjectAt(0)->SetValue("RPos", "L90");
  EXPECT_FLOAT_EQ(follower->GetLeft(), 65);
}

TEST(ObjectRelPos, OnTheFirstObjectLeavesTokensAsWritten) {
  FakeHost host;
  TestViewer viewer(&host);
  auto box = LoadBox(viewer, "[Box]\r\nRelPos=L5,0,L50,B0\r\n");
  EXPECT_EQ(box->GetToken(0), "L5");
  EXPECT_EQ(box->GetToken(1), "0");
  EXPECT_EQ(box->GetToken(2), "L50");
  EXPECT_EQ(box->GetToken(3), "B0");
}

TEST(ObjectLoad, PosWinsOverPositionAndItemsBeyondEightAreIgnored) {
  FakeHost host;
  TestViewer viewer(&host);
  auto box =
      LoadBox(viewer, Layout({"[Box]", "Position=L1,T1,L2,T2", "Pos=L5,T6,L7,T8,a,b,c,d,e"}));
  EXPECT_EQ(box->GetToken(0), "L5");
  EXPECT_EQ(box->GetToken(3), "T8");
  EXPECT_EQ(box->GetToken(7), "d");
  // Tokens without an item keep their text.
  WideUse::CIniText ini;
  ini.SetText(Layout({"[Box]", "Position=L9"}), false);
  box->Load(ini.GetSection(0));
  EXPECT_EQ(box->GetToken(0), "L9");
  EXPECT_EQ(box->GetToken(1), "T6");
}

struct OptionCase {
  const char* lines;
  bool visible, enable, tabStop;
};

TEST(ObjectLoad, OptionWordsSetTheThreeFlags) {
  FakeHost host;
  TestViewer viewer(&host);
  const OptionCase cases[] = {
      {"Option=Disable", true, false, false},
      {"Option=Invisible", false, true, false},
      {"Option=TabStop", true, true, true},
      {"Option=Invisible,Disable,TabStop", false, false, true},
      {"Option=Invisible, Disable", false, true, false},  // " Disable" is no word
      {"Option=invisible,DISABLE,Tabstop", true, true, false},
      {"Option=", true, true, false},
      {"Option=NoWrap,Bold", true, true, false},
      // The section keeps the last value of a repeated key.
      {"Option=Disable\r\nOption=TabStop", true, true, true},
  };
  for (const OptionCase& c : cases) {
    auto box = LoadBox(viewer, std::string("[Box]\r\n") + c.lines + "\r\n");
    EXPECT_EQ(box->IsVisible(), c.visible) << c.lines;
    EXPECT_EQ(box->IsEnable(), c.enable) << c.lines;
    EXPECT_EQ(box->IsTabStop(), c.tabStop) << c.lines;
  }
  // Without an Option key the flags keep what they were.
  auto box = LoadBox(viewer, Layout({"[Box]", "Option=Invisible,Disable,TabStop"}));
  WideUse::CIniText ini;
  ini.SetText(Layout({"[Box]", "Name=x"}), false);
  box->Load(ini.GetSection(0));
  EXPECT_FALSE(box->IsVisible());
  EXPECT_FALSE(box->IsEnable());
  EXPECT_TRUE(box->IsTabStop());
}

TEST(ObjectLoad, NameIdAndGroupsAndTheChangedResult) {
  FakeHost host;
  TestViewer viewer(&host);
  WideUse::CIniText ini;
  ini.SetText(Layout({"[Box]", "Name= Play ", "Id=id,1", "Group=A,B"}), false);
  Box box(&viewer);
  EXPECT_TRUE(box.Load(ini.GetSection(0)));
  EXPECT_EQ(box.GetName(), " Play ");
  EXPECT_EQ(box.GetId(), "id,1");
  EXPECT_EQ(box.GetGroups(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(box.IsInGroup("B"));
  EXPECT_FALSE(box.IsInGroup("b"));
  EXPECT_TRUE(box.IsInGroup(""));
  // Loading the same values again changes nothing, except that a present
  // Group always counts.
  EXPECT_TRUE(box.Load(ini.GetSection(0)));
  ini.SetText(Layout({"[Box]", "Name= Play "}), false);
  EXPECT_FALSE(box.Load(ini.GetSection(0)));
  // An empty Group value: in every group.
  ini.SetText(Layout({"[Box]", "Group="}), false);
  box.Load(ini.GetSection(0));
  EXPECT_TRUE(box.GetGroups().empty());
  EXPECT_TRUE(box.IsInGroup("anything"));
}

TEST(ObjectId, IsTheAddressWhenEmpty) {
  FakeHost host;
  TestViewer viewer(&host);
  Box first(&viewer);
  Box second(&viewer);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%p",
                static_cast<const void*>(static_cast<const CFPI2ObjectBase*>(&first)));
  EXPECT_EQ(first.GetId(), expected);
  EXPECT_NE(first.GetId(), second.GetId());
}

struct PropertyCase {
  const char* property;
  const char* value;
  bool changed;
  bool visible, enable;
};

TEST(ObjectProperties, CommonSetValueAndGetValue) {
  FakeHost host;
  TestViewer viewer(&host);
  ASSERT_TRUE(viewer.ResizeCanvas(200, 100));
  // Applied in order to one object.
  const PropertyCase steps[] = {
      {"Visible", "true", false, true, true},  {"Visible", "TRUE", true, false, true},
      {"Visible", "true", true, true, true},   {"Enable", "1", true, true, false},
      {"Enable", "false", false, true, false}, {"Enable", "true", true, true, true},
      {"visible", "false", false, true, true}, {"Width", "5", false, true, true},
  };
  auto box = LoadBox(viewer, Layout({"[Box]", "Position=L10,T0,R0,B0"}));
  for (const PropertyCase& s : steps) {
    EXPECT_EQ(box->SetValue(s.property, s.value), s.changed) << s.property << "=" << s.value;
    EXPECT_EQ(box->IsVisible(), s.visible) << s.property << "=" << s.value;
    EXPECT_EQ(box->IsEnable(), s.enable) << s.property << "=" << s.value;
  }
  std::string value = "untouched";
  EXPECT_TRUE(box->GetValue("Width", value));
  EXPECT_EQ(value, "190");
  EXPECT_TRUE(box->GetValue("Visible", value));
  EXPECT_EQ(value, "true");
  box->SetValue("Enable", "no");
  EXPECT_TRUE(box->GetValue("Enable", value));
  EXPECT_EQ(value, "false");
  value = "untouched";
  EXPECT_FALSE(box->GetValue("LPos", value));
  EXPECT_EQ(value, "untouched");

  // The position properties replace the first four tokens.
  EXPECT_TRUE(box->SetValue("LPos", "L11"));
  EXPECT_TRUE(box->SetValue("LPos", "L10"));
  EXPECT_FALSE(box->SetValue("LPos", "L10"));
  EXPECT_TRUE(box->SetValue("RPos", "L30"));
  EXPECT_TRUE(box->SetValue("TPos", "T1"));
  EXPECT_TRUE(box->SetValue("BPos", "T2"));
  EXPECT_TRUE(box->GetValue("Width", value));
  EXPECT_EQ(value, "20");
  EXPECT_FLOAT_EQ(box->GetHeight(), 1);
}

TEST(ObjectSetRect, WritesGTokensAndKeepsTheSecondOnes) {
  FakeHost host;
  TestViewer viewer(&host);
  auto box = LoadBox(viewer, Layout({"[Box]", "Position=R1,B1,R0,B0,L1,T1,L2,T2"}));
  EXPECT_TRUE(box->SetRect(1.5f, 2, 10, 20.25f));
  const char* expected[] = {"L1.5", "T2", "L11.5", "T22.25", "L1", "T1", "L2", "T2"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(box->GetToken(i), expected[i]) << i;
  // Unchanged tokens still answer true.
  EXPECT_TRUE(box->SetRect(1.5f, 2, 10, 20.25f));
}

TEST(ObjectLayoutSize, IsTheTokenBasisOverTheZoom) {
  FakeHost host;
  host.dpi = 120;
  TestViewer viewer(&host);
  auto box = LoadBox(viewer, Layout({"[Box]", "Position=L0,T0,R0,B0"}));
  EXPECT_FLOAT_EQ(box->GetLayoutWidth(), 0);  // no canvas yet
  ASSERT_TRUE(viewer.ResizeCanvas(250, 100));
  viewer.SetDpi(96);  // one layout unit is 1.25 pixels
  EXPECT_FLOAT_EQ(box->GetLayoutWidth(), 200);
  EXPECT_FLOAT_EQ(box->GetLayoutHeight(), 80);
  EXPECT_FLOAT_EQ(box->GetRight(), box->GetLayoutWidth());
  viewer.SetExplicitSize(0, 40);
  EXPECT_FLOAT_EQ(box->GetLayoutWidth(), 200);
  EXPECT_FLOAT_EQ(box->GetLayoutHeight(), 32);
  const Box unowned(nullptr);
  EXPECT_FLOAT_EQ(unowned.GetLayoutWidth(), 0);
}

TEST(ObjectFontName, ViewerDefaultFirstThenTheSystemFace) {
  FakeHost host;
  TestViewer viewer(&host);
  Box box(&viewer);
  const std::string system = box.GetFontName();
  EXPECT_FALSE(system.empty());
  EXPECT_EQ(system, DAZ2::GetSystemFontFace());
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Viewer]", "DefaultFontName=Noto Sans"})));
  EXPECT_EQ(box.GetFontName(), "Noto Sans");
}

TEST(ColorValues, HexadecimalAndSystemNames) {
  struct {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"0xffffffff", 0xFFFFFFFF},
      {"ff102030", 0xFF102030},
      {"0X80", 0x80},
      {"  12zz", 0x12},
      {"zz", 0},
      {"", 0},
      {"0x", 0},
      {"123456789", 0xFFFFFFFF},  // beyond 32 bits saturates
      {"DefaultFaceColor", DAZ2::ArgbFromSysColor(DAZ2::ESysColor::kBtnFace)},
      {"DefaultShadowColor", DAZ2::ArgbFromSysColor(DAZ2::ESysColor::kBtnShadow)},
      {"DefaultGrayColor", DAZ2::ArgbFromSysColor(DAZ2::ESysColor::kBtnShadow)},
      {"DefaultLightColor", DAZ2::ArgbFromSysColor(DAZ2::ESysColor::kLight3D)},
      {"defaultfacecolor", 0xDEFA},  // names are case-sensitive; "%x" reads the digits
  };
  for (const auto& c : cases) EXPECT_EQ(DAZ2::ParseColor(c.text), c.expected) << c.text;
  for (auto color :
       {DAZ2::ESysColor::kBtnFace, DAZ2::ESysColor::kBtnShadow, DAZ2::ESysColor::kBtnHighlight,
        DAZ2::ESysColor::kLight3D, DAZ2::ESysColor::kHighlight}) {
    EXPECT_EQ(DAZ2::ArgbFromSysColor(color) >> 24, 0xFFu);
  }
  EXPECT_EQ(DAZ2::ParseHexColor("DefaultFaceColor"), 0xDEFAu);
}

}  // namespace
