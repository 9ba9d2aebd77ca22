/*
 * Exercises the plain brush and the gradation brush. Most tests build a layout with Layout, open
 * it on a small canvas through the fixture's Open, look the object up by name with Find, and then
 * check its parsed values, the pixels it left on the canvas, or the fixture's Log. The free
 * functions EvalGradientToken and FillReflectedGradient are called directly, without a layout.
 * Together the tests pin down how colours and position tokens are read, which objects an opaque
 * brush keeps from drawing, and how translucent fills blend with what lies under them.
 */
#include "daz2/fpi2_brush.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "daz2/fpi2_values.h"
#include "tests/daz2/fpi2_kind_test_support.h"

namespace {

using DAZ2::ArgbFromSysColor;
using DAZ2::CFPI2RectF;
using DAZ2::EFPI2Axis;
using DAZ2::ESysColor;
using Daz2Test::Layout;
using Daz2Test::Log;
using Brush = DAZ2::CFPI2Brush<DAZ2::CFPI2ViewerBase>;
using Gradient = DAZ2::CFPI2GradationBrush<DAZ2::CFPI2ViewerBase>;

class BrushTest : public Daz2Test::KindsFixture {};

TEST_F(BrushTest, ColorKeyTakesSystemNamesOrHexadecimal) {
  struct Case {
    const char* line;  // nullptr: no Color key
    uint32_t color;
    bool opaque;
  };
  // An absent key gives the button-face system colour. DefaultGrayColor reads the same as
  // DefaultShadowColor. The text may carry a 0x prefix, and "zz" yields 0. Only an alpha of 0xFF
  // makes the brush opaque.
  const Case cases[] = {
      {nullptr, ArgbFromSysColor(ESysColor::kBtnFace), true},
      {"Color=DefaultFaceColor", ArgbFromSysColor(ESysColor::kBtnFace), true},
      {"Color=DefaultShadowColor", ArgbFromSysColor(ESysColor::kBtnShadow), true},
      {"Color=DefaultGrayColor", ArgbFromSysColor(ESysColor::kBtnShadow), true},
      {"Color=DefaultLightColor", ArgbFromSysColor(ESysColor::kLight3D), true},
      {"Color=ff102030", 0xFF102030u, true},
      {"Color=0x80FF0000", 0x80FF0000u, false},
      {"Color=0", 0, false},
      {"Color=zz", 0, false},
      {"Color=defaultfacecolor", 0xDEFAu, false},  // names compare with case; "%x" reads "defa"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(none)");
    // Each case reopens a 4 × 4 layout. When a case has no line, only the header and the name are
    // written.
    Open(c.line ? Layout({"[Brush]", "Name=B", c.line}) : Layout({"[Brush]", "Name=B"}), 4, 4);
    const Brush* brush = Find<Brush>("B");
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->GetColor(), c.color);
    EXPECT_EQ(brush->IsOpaque(), c.opaque);
  }
}

TEST_F(BrushTest, ColorPropertyReportsChangeAndOtherNamesReachTheCommonOnes) {
  Open(Layout({"[Brush]", "Name=B", "Color=ff000000"}), 4, 4);
  Brush* brush = Find<Brush>("B");
  ASSERT_NE(brush, nullptr);
  // SetValue returns true only when the stored colour actually changes. DefaultGrayColor therefore
  // returns false, because it resolves to the shadow colour the brush already holds.
  EXPECT_TRUE(brush->SetValue("Color", "DefaultShadowColor"));
  EXPECT_EQ(brush->GetColor(), ArgbFromSysColor(ESysColor::kBtnShadow));
  EXPECT_FALSE(brush->SetValue("Color", "DefaultGrayColor"));  // the same colour
  EXPECT_TRUE(brush->SetValue("Color", "7f00ff00"));
  EXPECT_FALSE(brush->IsOpaque());
  // The lower-case name does not reach the Color property, so nothing changes and the colour stays
  // 0x7F00FF00.
  EXPECT_FALSE(brush->SetValue("color", "0"));
  EXPECT_EQ(brush->GetColor(), 0x7F00FF00u);
  EXPECT_TRUE(brush->SetValue("Visible", "false"));
  EXPECT_FALSE(brush->IsVisible());
}

TEST_F(BrushTest, FillsItsRectangleOnlyAndBlendsTranslucentColours) {
  // Blue covers x 2..11 and y 1..6, since the right and bottom edges are exclusive. Half-alpha red
  // lies over x 7..11. A third full-canvas brush with colour 0 leaves every pixel untouched.
  Open(Layout({"[Brush]", "Position=L2,T1,L12,T7", "Color=ff0000ff", "[Brush]",
               "Position=L7,T1,L12,T7", "Color=80ff0000", "[Brush]", "Position=L0,T0,R0,B0",
               "Color=0"}),
       16, 10);
  struct Probe {
    int x, y;
    QRgb argb;
  };
  const Probe probes[] = {
      {2, 1, 0xFF0000FFu}, {6, 6, 0xFF0000FFu},  // inside the blue brush
      {1, 1, 0}, {12, 3, 0}, {5, 0, 0}, {5, 7, 0},  // just outside it
  };
  for (const Probe& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.argb) << p.x << "," << p.y;
  // Half red over blue.
  const QRgb mixed = Pixel(9, 4);
  EXPECT_EQ(qAlpha(mixed), 255);
  EXPECT_NEAR(qRed(mixed), 128, 2);
  EXPECT_EQ(qGreen(mixed), 0);
  EXPECT_NEAR(qBlue(mixed), 127, 2);
}

TEST_F(BrushTest, OpaqueBrushHidesEarlierObjectsAndLaterOnesDrawOverIt) {
  struct Case {
    const char* color;
    bool boxUnderDrawn;
  };
  for (const Case& c : {Case{"Color=ff00ff00", false}, Case{"Color=8000ff00", true}}) {
    SCOPED_TRACE(c.color);
    // The log is cleared so each case counts only its own draw calls.
    Log().clear();
    Open(Layout({"[Box]", "Name=Under", "Position=L2,T2,L6,T6", "Color=ffff0000", "[Brush]",
                 "Position=L0,T0,L10,T10", c.color, "[Box]", "Name=Over", "Position=L4,T4,L8,T8",
                 "Color=ff0000ff"}),
         10, 10);
    // Behind an opaque brush the earlier box is never asked to draw. A translucent brush still
    // lets it draw.
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "Under:draw") > 0, c.boxUnderDrawn);
    EXPECT_EQ(Pixel(7, 7), 0xFF0000FFu);  // the later box
    EXPECT_EQ(qGreen(Pixel(1, 1)), 255);
    // The earlier box shows through only the translucent brush.
    EXPECT_EQ(qRed(Pixel(3, 3)) > 0, c.boxUnderDrawn);
  }
}

TEST(GradientPointRule, TokensMeasureTheObjectsOwnRectangle) {
  // Tokens are measured on x 10..110 and y 20..70. L/T count from the start edge, R/B from the end
  // edge, and C from the middle. A percentage is taken of the width or height. Letters that belong
  // to the other axis, or unknown ones, count from the start edge. An empty token or a bare letter
  // gives 0.
  const CFPI2RectF rect{10, 20, 100, 50};
  const auto X = EFPI2Axis::kX;
  const auto Y = EFPI2Axis::kY;
  struct Case {
    EFPI2Axis axis;
    const char* token;
    float expected;
  };
  // Worked examples on x: R33.3% = 110 − 33.3 = 76.7, B10 = 10 + 10 = 20, Q2.5 = 12.5. Worked
  // examples on y: B10% = 70 − 5 = 65, R10 = 20 + 10 = 30.
  const Case cases[] = {
      {X, "L0", 10},      {X, "L5", 15},       {X, "C0", 60},        {X, "C-10", 50},
      {X, "R0", 110},     {X, "R10", 100},     {X, "L10%", 20},      {X, "C10%", 70},
      {X, "R10%", 100},   {X, "R33.3%", 76.7f}, {X, "B10", 20},      {X, "Q2.5", 12.5f},
      {X, "", 0},         {X, "R", 0},          {Y, "T0", 20},       {Y, "B10", 60},
      {Y, "B10%", 65},    {Y, "C0", 45},        {Y, "R10", 30},      {Y, "T50%", 45},
      {Y, "T12.5%", 26.25f},  // not truncated
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(DAZ2::EvalGradientToken(c.axis, c.token, rect), c.expected, 1e-4)
        << (c.axis == X ? "x " : "y ") << c.token;
  }
}

TEST_F(BrushTest, GradientKeysFillMissingItemsWithTheirDefaults) {
  struct Case {
    const char* line;
    const char* beginX;
    const char* beginY;
    const char* endX;
    const char* endY;
  };
  // Only missing items take the defaults L0,T0 and R0,B0. An item that is present but empty, as in
  // ",T3", stays empty.
  const Case cases[] = {
      {"Name=G", "L0", "T0", "R0", "B0"},
      {"BeginPos=C5", "C5", "T0", "R0", "B0"},
      {"BeginPos=,T3", "", "T3", "R0", "B0"},
      {"EndPos=L0,B0", "L0", "T0", "L0", "B0"},
      {"EndPos=R10", "L0", "T0", "R10", "B0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Open(Layout({"[GradationBrush]", "Name=G", c.line}), 4, 4);
    const Gradient* g = Find<Gradient>("G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetBeginXToken(), c.beginX);
    EXPECT_EQ(g->GetBeginYToken(), c.beginY);
    EXPECT_EQ(g->GetEndXToken(), c.endX);
    EXPECT_EQ(g->GetEndYToken(), c.endY);
  }
}

TEST_F(BrushTest, GradientColoursAreHexadecimalOnlyAndOpaqueWhenBothAre) {
  struct Case {
    const char* begin;
    const char* end;
    uint32_t beginColor, endColor;
    bool opaque;
  };
  // Colour names are not recognised here; DefaultFaceColor reads as hexadecimal, like the plain
  // brush's lower-case case. A missing EndColor leaves 0. Opaque requires both alphas to be 0xFF.
  const Case cases[] = {
      {"BeginColor=ff000000", "EndColor=ffffffff", 0xFF000000u, 0xFFFFFFFFu, true},
      {"BeginColor=80000000", "EndColor=80ffffff", 0x80000000u, 0x80FFFFFFu, false},
      {"BeginColor=ff000000", "Name=G", 0xFF000000u, 0, false},
      {"BeginColor=DefaultFaceColor", "EndColor=zz", 0xDEFAu, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.begin) + " " + c.end);
    Open(Layout({"[GradationBrush]", "Name=G", c.begin, c.end}), 4, 4);
    const Gradient* g = Find<Gradient>("G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetBeginColor(), c.beginColor);
    EXPECT_EQ(g->GetEndColor(), c.endColor);
    EXPECT_EQ(g->IsOpaque(), c.opaque);
  }
}

TEST_F(BrushTest, GradientRunsBetweenItsPointsAndMirrorsBeyondThem) {
  // Black at the top, white half-way down, black again at the bottom.
  Open(Layout({"[GradationBrush]", "Name=G", "Position=L0,T0,L8,T100", "BeginPos=L0,T0",
               "EndPos=L0,T50%", "BeginColor=ff000000", "EndColor=ffffffff"}),
       8, 100);
  const Gradient* g = Find<Gradient>("G");
  ASSERT_NE(g, nullptr);
  // EndPos T50% of the 100-pixel height gives y 50.
  EXPECT_FLOAT_EQ(g->GetEndPoint().y, 50);
  for (int x : {0, 7}) {
    EXPECT_LT(qRed(Pixel(x, 0)), 8);
    EXPECT_NEAR(qRed(Pixel(x, 25)), 128, 6);
    EXPECT_GT(qRed(Pixel(x, 49)), 245);
    // Row 75 lies 25 past the end point and is reflected back to row 25. Row 24 is compared with a
    // tolerance of 6.
    EXPECT_NEAR(qRed(Pixel(x, 75)), qRed(Pixel(x, 24)), 6);  // mirrored
    EXPECT_LT(qRed(Pixel(x, 99)), 10);
    EXPECT_EQ(qAlpha(Pixel(x, 60)), 255);
  }
}

TEST_F(BrushTest, TranslucentGradientShowsWhatLiesUnderIt) {
  Open(Layout({"[Brush]", "Name=Under", "Position=L0,T0,L10,T10", "Color=ffff0000",
               "[GradationBrush]", "Position=L0,T0,L10,T10", "BeginColor=800000ff",
               "EndColor=800000ff"}),
       10, 10);
  // Half-alpha blue over the red brush mixes to roughly equal red and blue.
  const QRgb p = Pixel(5, 5);
  EXPECT_NEAR(qRed(p), 127, 3);
  EXPECT_NEAR(qBlue(p), 128, 3);
}

TEST(GradientDraw, CoincidingPointsDrawNothing) {
  QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  const CFPI2RectF rect{0, 0, 10, 10};
  // When the begin and end points coincide, the call still returns true, yet leaves the canvas
  // transparent.
  EXPECT_TRUE(DAZ2::FillReflectedGradient(painter, rect, rect, {3, 3}, 0xFFFF0000u, {3, 3},
                                          0xFF0000FFu));
  // The painter is ended before the pixels are read.
  painter.end();
  EXPECT_EQ(canvas.pixel(3, 3), 0u);
  EXPECT_EQ(canvas.pixel(9, 9), 0u);
}

}  // namespace
