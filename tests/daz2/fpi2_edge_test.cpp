/*
 * Tests the Edge kind, a frame whose four sides each have their own colour. It covers how section
 * keys set colours, pen width, corner radii and style, and it checks drawn pixels on the sides, at
 * the corners and on rounded corners. It also tests the free geometry helpers AddEdgeOutline and
 * BuildEdgeSides on a bare CFPI2EdgeShape. The fixture's OpenEdge opens a fresh layout with one
 * [Edge] section named E plus the given keys, then finds that object. Each probe then reads the
 * fixture's canvas.
 */
#include "daz2/fpi2_edge.h"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <array>
#include <functional>

#include "daz2/fpi2_values.h"
#include "tests/daz2/fpi2_kind_test_support.h"

namespace {

using DAZ2::ArgbFromSysColor;
using DAZ2::ESysColor;
using DAZ2::kFPI2SideBottom;
using DAZ2::kFPI2SideLeft;
using DAZ2::kFPI2SideRight;
using DAZ2::kFPI2SideTop;
using Daz2Test::Layout;
using Edge = DAZ2::CFPI2Edge<DAZ2::CFPI2ViewerBase>;

// The default colours: the table below expects light on the left and top and shadow on the right
// and bottom when no colour key is given.
const uint32_t kLight = ArgbFromSysColor(ESysColor::kBtnHighlight);
const uint32_t kShadow = ArgbFromSysColor(ESysColor::kBtnShadow);
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kYellow = 0xFFFFFF00u;

class EdgeTest : public Daz2Test::KindsFixture {
 protected:
  // Each call reopens the viewer with a whole new layout, so every case starts from a fresh object
  // with only its own keys.
  Edge* OpenEdge(const std::vector<const char*>& keys, int width = 40, int height = 30) {
    std::string layout = Layout({"[Edge]", "Name=E"});
    for (const char* key : keys) (layout += key) += "\r\n";
    Open(layout, width, height);
    return Find<Edge>("E");
  }
  // Colours in side order right, bottom, left, top.
  static std::array<uint32_t, 4> Colors(const Edge& e) {
    // Side order right, bottom, left, top is also the drawing order that the corner test relies
    // on.
    return {e.GetColor(kFPI2SideRight), e.GetColor(kFPI2SideBottom), e.GetColor(kFPI2SideLeft),
            e.GetColor(kFPI2SideTop)};
  }
};

TEST_F(EdgeTest, KeysSetColoursWidthRadiiAndStyle) {
  struct Case {
    std::vector<const char*> keys;
    std::array<uint32_t, 4> colors;  // right, bottom, left, top
    float width;
    std::array<float, 4> radii;  // top-left, top-right, bottom-left, bottom-right
  };
  // Cases worth noting: AllColor overrides a TColor given before it, and Option=Raised overrides
  // an AllColor given before it. With both Sunken and Raised the sunken colours win. Width=0 is
  // kept but Width=-2 leaves the default of 1. A partial Round list fills the radii from top-left
  // in the order named, leaving the rest 0.
  const Case cases[] = {
      {{}, {kShadow, kShadow, kLight, kLight}, 1, {0, 0, 0, 0}},
      {{"TColor=ffff0000", "LColor=ff00ff00", "RColor=ffffff00", "BColor=ff0000ff"},
       {kYellow, kBlue, kGreen, kRed}, 1, {0, 0, 0, 0}},
      {{"TColor=ffff0000", "AllColor=ff00ff00"}, {kGreen, kGreen, kGreen, kGreen}, 1, {0, 0, 0, 0}},
      {{"TColor=zz"}, {kShadow, kShadow, kLight, 0}, 1, {0, 0, 0, 0}},
      {{"TColor=DefaultShadowColor"}, {kShadow, kShadow, kLight, 0xDEFAu}, 1, {0, 0, 0, 0}},
      {{"Option=Sunken"}, {kLight, kLight, kShadow, kShadow}, 1, {0, 0, 0, 0}},
      {{"Option=Sunken,Raised"}, {kLight, kLight, kShadow, kShadow}, 1, {0, 0, 0, 0}},
      {{"AllColor=ff0000ff", "Option=Raised"}, {kShadow, kShadow, kLight, kLight}, 1, {0, 0, 0, 0}},
      {{"Width=3"}, {kShadow, kShadow, kLight, kLight}, 3, {0, 0, 0, 0}},
      {{"Width=2.5"}, {kShadow, kShadow, kLight, kLight}, 2.5f, {0, 0, 0, 0}},
      {{"Width=0"}, {kShadow, kShadow, kLight, kLight}, 0, {0, 0, 0, 0}},
      {{"Width=-2"}, {kShadow, kShadow, kLight, kLight}, 1, {0, 0, 0, 0}},
      {{"Round=4"}, {kShadow, kShadow, kLight, kLight}, 1, {4, 0, 0, 0}},
      {{"Round=1,2,3,4"}, {kShadow, kShadow, kLight, kLight}, 1, {1, 2, 3, 4}},
      {{"Round=4,4"}, {kShadow, kShadow, kLight, kLight}, 1, {4, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    // The first key names the case; an empty key list is traced as "(none)".
    SCOPED_TRACE(c.keys.empty() ? "(none)" : c.keys.front());
    const Edge* edge = OpenEdge(c.keys);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(Colors(*edge), c.colors);
    EXPECT_EQ(edge->GetPenWidth(), c.width);
    const DAZ2::CFPI2EdgeShape& s = edge->GetShapeSettings();
    EXPECT_EQ((std::array<float, 4>{s.radiusTopLeft, s.radiusTopRight, s.radiusBottomLeft,
                                    s.radiusBottomRight}),
              c.radii);
    // No key setting makes an edge opaque.
    EXPECT_FALSE(edge->IsOpaque());
  }
}

TEST_F(EdgeTest, WidthAndRoundKeepOrResetEarlierValues) {
  // Load on an already loaded object starts from these values.
  Edge* edge = OpenEdge({"Width=3", "Round=5,6,7,8"});
  ASSERT_NE(edge, nullptr);
  WideUse::CIniSection::Values next{{"Width", "-1"}, {"Round", "2"}};
  // Load returns true here because Round changes the radii.
  EXPECT_TRUE(edge->Load(WideUse::CIniSection(&next)));
  // A negative Width is ignored and the earlier 3 stays. A single Round value sets the top-left
  // radius to 2 and clears the other three, so the earlier 5,6,7,8 do not survive.
  EXPECT_EQ(edge->GetPenWidth(), 3);
  EXPECT_EQ(edge->GetShapeSettings().radiusTopLeft, 2);
  EXPECT_EQ(edge->GetShapeSettings().radiusBottomRight, 0);
  // Loading the same Round again changes nothing, so Load returns false.
  WideUse::CIniSection::Values same{{"Round", "2"}};
  EXPECT_FALSE(edge->Load(WideUse::CIniSection(&same)));
}

TEST_F(EdgeTest, StylesSetTheFourColours) {
  struct Case {
    int style;
    uint32_t topLeft, bottomRight;
  };
  // Style 0 clears all four colours, 1 makes them all light and 2 all shadow. 3 gives the raised
  // colours and 4 the sunken ones.
  const Case cases[] = {
      {0, 0, 0}, {1, kLight, kLight}, {2, kShadow, kShadow}, {3, kLight, kShadow},
      {4, kShadow, kLight}};
  // Starting from a set colour shows that each style overwrites it. Every style differs from the
  // one before, so each SetStyle call reports true.
  Edge* edge = OpenEdge({"AllColor=ff123456"});
  ASSERT_NE(edge, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_TRUE(edge->SetStyle(c.style));
    EXPECT_EQ(Colors(*edge), (std::array<uint32_t, 4>{c.bottomRight, c.bottomRight, c.topLeft,
                                                       c.topLeft}));
  }
}

// Position L5,T4,L35,T24 covers pixel columns 5 to 34 and rows 4 to 23. A side of width w fills w
// pixels inward from the rectangle's border, and never fills a pixel outside it.
TEST_F(EdgeTest, EachSideIsDrawnInItsColourInsideTheRectangle) {
  struct Probe {
    int x, y;
    QRgb argb;
  };
  struct Case {
    const char* width;
    std::vector<Probe> probes;
  };
  // The rectangle is (5, 4)-(35, 24); pixels run from 5 to 34 and 4 to 23.
  const Case cases[] = {
      {"Width=1",
       {{20, 4, kRed}, {5, 14, kGreen}, {20, 23, kBlue}, {34, 14, kYellow},  // the sides
        {20, 5, 0}, {6, 14, 0}, {20, 22, 0}, {33, 14, 0}, {20, 14, 0},      // just inside
        {20, 3, 0}, {4, 14, 0}, {20, 24, 0}, {35, 14, 0}}},                 // just outside
      {"Width=3",
       {{20, 4, kRed}, {20, 6, kRed}, {20, 7, 0}, {5, 14, kGreen}, {7, 14, kGreen}, {8, 14, 0},
        {20, 23, kBlue}, {20, 21, kBlue}, {20, 20, 0}, {34, 14, kYellow}, {32, 14, kYellow},
        {31, 14, 0}, {20, 3, 0}, {35, 14, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    OpenEdge({"Position=L5,T4,L35,T24", "TColor=ffff0000", "LColor=ff00ff00", "BColor=ff0000ff",
              "RColor=ffffff00", c.width});
    // A probe value of 0 means a fully transparent pixel.
    for (const Probe& p : c.probes) EXPECT_EQ(Pixel(p.x, p.y), p.argb) << p.x << "," << p.y;
  }
}

TEST_F(EdgeTest, LaterSidesCoverEarlierOnesAtTheCorners) {
  // Drawn right, bottom, left, top; each flat-capped line ends on the
  // corner pixel's centre, so both sides cover half of it.
  OpenEdge({"Position=L5,T4,L35,T24", "TColor=ffff0000", "LColor=ff00ff00", "BColor=ff0000ff",
            "RColor=ffffff00"});
  struct Corner {
    int x, y;
    int (*later)(QRgb);
    int (*earlier)(QRgb);
  };
  // At top-right the earlier side is yellow, which has full red and green. So red above green
  // shows that the red top covers it. At bottom-right, blue above red likewise shows that the
  // bottom covers the yellow right side.
  const Corner corners[] = {
      {5, 4, qRed, qGreen},     // top over left
      {34, 4, qRed, qGreen},    // top over right (yellow)
      {5, 23, qGreen, qBlue},   // left over bottom
      {34, 23, qBlue, qRed},    // bottom over right (yellow)
  };
  for (const Corner& c : corners) {
    const QRgb p = Pixel(c.x, c.y);
    // An alpha above 150 shows that the corner pixel is mostly covered and not left as a gap
    // between the two sides.
    EXPECT_GT(qAlpha(p), 150) << c.x << "," << c.y;
    EXPECT_GT(c.later(p), c.earlier(p) + 60) << c.x << "," << c.y;
  }
}

TEST_F(EdgeTest, RaisedAndSunkenSwapLightAndShadow) {
  for (const char* option : {"Option=Raised", "Option=Sunken"}) {
    SCOPED_TRACE(option);
    // A 20 by 10 rectangle; the probes sit mid-side on row 0, column 0, row 9 and column 19.
    OpenEdge({"Position=L0,T0,L20,T10", option});
    const bool raised = std::string(option) == "Option=Raised";
    EXPECT_EQ(Pixel(10, 0), raised ? kLight : kShadow);
    EXPECT_EQ(Pixel(0, 5), raised ? kLight : kShadow);
    EXPECT_EQ(Pixel(10, 9), raised ? kShadow : kLight);
    EXPECT_EQ(Pixel(19, 5), raised ? kShadow : kLight);
  }
}

TEST_F(EdgeTest, RoundedCornersLeaveTheCornerOpenAndSplitColoursAtTheirMiddle) {
  // Radius 8 at the top-left only; top red, left green.
  OpenEdge({"Position=L0,T0,L40,T30", "TColor=ffff0000", "LColor=ff00ff00", "BColor=ff0000ff",
            "RColor=ffffff00", "Round=8"});
  // The corner and its inner diagonal neighbour lie outside the radius-8 arc, so they stay
  // transparent.
  EXPECT_EQ(qAlpha(Pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(Pixel(1, 1)), 0);
  // The curve passes (2.34, 2.34) at 45 degrees.
  EXPECT_GT(qAlpha(Pixel(2, 2)), 0);
  // (4, 4) lies inside the curve, away from the one-pixel line, so nothing is drawn there.
  EXPECT_EQ(qAlpha(Pixel(4, 4)), 0);
  // The arc's left half belongs to the left side, its upper half to the top.
  const QRgb nearLeft = Pixel(1, 4);  // about 150 degrees
  const QRgb nearTop = Pixel(4, 1);   // about 120 degrees
  EXPECT_GT(qAlpha(nearLeft), 150);
  EXPECT_GT(qAlpha(nearTop), 150);
  EXPECT_GT(qGreen(nearLeft), qRed(nearLeft));
  EXPECT_GT(qRed(nearTop), qGreen(nearTop));
  // Away from the arc, the straight parts still get their exact side colours.
  EXPECT_EQ(Pixel(20, 0), kRed);
  EXPECT_EQ(Pixel(0, 15), kGreen);
  // The square corners are still closed.
  EXPECT_GT(qAlpha(Pixel(39, 0)), 150);
  EXPECT_GT(qAlpha(Pixel(39, 29)), 150);
}

TEST(EdgeOutline, FollowsThePixelRectangleAndInsetsLeftAndTopForWidePens) {
  struct Probe {
    double x, y;
    bool inside;
  };
  struct Case {
    float width;
    float radius;
    std::vector<Probe> probes;
  };
  // Width 1 covers pixel centres 0.5 to 38.5 of the 40 by 30 rectangle, and the probe centres just
  // outside it are excluded. With width 3, the left and top boundaries move inward past 1 but stay
  // before 2, while the right and bottom stay where they are. With radius 8, all four corners are
  // cut away but the mid-side points remain inside.
  const Case cases[] = {
      {1, 0, {{0.5, 0.5, true}, {38.5, 28.5, true}, {-0.5, 10, false}, {10, -0.5, false},
              {39.5, 10, false}, {10, 29.5, false}}},
      {3, 0, {{1, 10, false}, {2, 10, true}, {10, 1, false}, {10, 2, true}, {38.5, 10, true},
              {39.5, 10, false}, {10, 28.5, true}, {10, 29.5, false}}},
      {1, 8, {{0.5, 0.5, false}, {1.5, 1.5, false}, {3, 3, true}, {38.5, 0.5, false},
              {38.5, 28.5, false}, {0.5, 28.5, false}, {20, 0.5, true}, {0.5, 15, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " radius " << c.radius);
    DAZ2::CFPI2EdgeShape shape;
    shape.right = 40;
    shape.bottom = 30;
    shape.width = c.width;
    shape.radiusTopLeft = shape.radiusTopRight = shape.radiusBottomLeft =
        shape.radiusBottomRight = c.radius;
    QPainterPath path;
    // AddEdgeOutline appends to the path; the probes test containment in the built outline only.
    DAZ2::AddEdgeOutline(path, shape);
    for (const Probe& p : c.probes)
      EXPECT_EQ(path.contains(QPointF(p.x, p.y)), p.inside) << p.x << "," << p.y;
  }
}

TEST_F(EdgeTest, BuildPathAddsOneNewFigureToTheCallersPath) {
  Edge* edge = OpenEdge({"Position=L10,T10,L20,T20"});
  ASSERT_NE(edge, nullptr);
  QPainterPath path;
  path.addRect(0, 0, 5, 5);
  // The element count before the call marks where the edge's figure begins.
  const int before = path.elementCount();
  EXPECT_TRUE(edge->BuildPath(path));
  ASSERT_GT(path.elementCount(), before);
  // One moveTo followed by no other means the edge added exactly one subpath.
  EXPECT_TRUE(path.elementAt(before).isMoveTo());
  for (int i = before + 1; i < path.elementCount(); ++i) EXPECT_FALSE(path.elementAt(i).isMoveTo());
  // The caller's earlier rectangle is still contained, so BuildPath added to the path instead of
  // replacing it.
  EXPECT_TRUE(path.contains(QPointF(2, 2)));
  EXPECT_TRUE(path.contains(QPointF(15, 15)));
  // The edge spans 10 to 20, and like the outline above, its right boundary lies before the last
  // column's centre at 19.5.
  EXPECT_FALSE(path.contains(QPointF(19.5, 15)));
}

TEST(EdgeSides, StraightPiecesLieOnTheInsetLines) {
  DAZ2::CFPI2EdgeShape shape;
  shape.left = 2;
  shape.top = 3;
  shape.right = 42;
  shape.bottom = 33;
  struct Case {
    float width;
    float inset;
  };
  // The inset is 0 for widths 1 and 1.5, 1 for width 3 and 2 for width 4. For example, at width 3
  // the right line sits at x = 41 − 1 = 40.
  for (const Case& c : {Case{1, 0}, Case{1.5f, 0}, Case{3, 1}, Case{4, 2}}) {
    SCOPED_TRACE(c.width);
    shape.width = c.width;
    const auto sides = DAZ2::BuildEdgeSides(shape);
    const QRectF right = sides[kFPI2SideRight].boundingRect();
    const QRectF bottom = sides[kFPI2SideBottom].boundingRect();
    const QRectF left = sides[kFPI2SideLeft].boundingRect();
    const QRectF top = sides[kFPI2SideTop].boundingRect();
    // The right side's line lies one pixel in from the right coordinate, at the last column's x,
    // less the inset. It runs from the top down to the inset bottom line.
    EXPECT_EQ(right.left(), 41 - c.inset);
    EXPECT_EQ(right.right(), 41 - c.inset);
    EXPECT_EQ(right.top(), 3);
    EXPECT_EQ(right.bottom(), 32 - c.inset);
    EXPECT_EQ(bottom.top(), 32 - c.inset);
    EXPECT_EQ(bottom.left(), 2);
    // The left and top sides run to the far pixel row and column, 32 and 41, while the right and
    // bottom stop at their inset lines. So each side covers exactly one span.
    EXPECT_EQ(left.left(), 2 + c.inset);
    EXPECT_EQ(left.bottom(), 32);
    EXPECT_EQ(top.top(), 3 + c.inset);
    EXPECT_EQ(top.right(), 41);
  }
}

}  // namespace
