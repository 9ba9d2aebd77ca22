/*
 * Tests for the progress bar kind. ProgressPosition and ProgressFraction are first checked as
 * plain functions of a range, a rectangle and an orientation. A fixture then opens a one-bar
 * layout named P on a canvas of its own and checks how keys are read, the Value and ValuePosition
 * properties, the orientation chosen from the shape, the drawn pixels and when the host is asked
 * to redraw.
 */
#include "daz2/fpi2_progress_bar.h"

#include <gtest/gtest.h>

#include <QColor>
#include <cmath>
#include <limits>
#include <string>

#include "tests/daz2/fpi2_kind_test_support.h"

namespace {

using namespace DAZ2;
using Daz2Test::Layout;
using Bar = CFPI2ProgressBar<CFPI2ViewerBase>;

// The last field of each range is the margin. Worked case "half": 5 + 0.5 × (200 − 2 × 5) = 100.
// "negative range": (−20 + 50) / 40 = 0.75, and 0.75 × 200 = 150.
TEST(ProgressPosition, FromValueRangeAndMargin) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    CFPI2ProgressRange range;
    CFPI2RectF rect;
    bool vertical;
    float position;
  };
  // Rectangles are x, y, width, height, so tall spans y 10 to 110.
  const CFPI2RectF wide{0, 0, 200, 20}, shifted{50, 0, 200, 20}, tall{0, 10, 20, 100};
  // "vertical fills from the bottom": 110 − 1 − 0.25 × (100 − 2) = 84.5. "from the left edge": 50
  // + 1 + 0.5 × 198 = 150. "reversed range is 0 to 100": 5 + 0.25 × 190 = 52.5.
  const Case cases[] = {
      {"at min", {0, 100, 0, 5}, wide, false, 5},
      {"at max", {0, 100, 100, 5}, wide, false, 195},
      {"half", {0, 100, 50, 5}, wide, false, 100},
      {"below min is empty", {0, 100, -20, 5}, wide, false, 5},
      {"above max is full", {0, 100, 300, 5}, wide, false, 195},
      {"reversed range is 0 to 100", {100, 0, 25, 5}, wide, false, 52.5f},
      {"reversed range clamps", {100, 0, 150, 5}, wide, false, 195},
      {"empty range is empty", {40, 40, 40, 5}, wide, false, 5},
      {"from the left edge", {0, 100, 50, 1}, shifted, false, 150},
      {"vertical fills from the bottom", {0, 100, 25, 1}, tall, true, 84.5f},
      {"vertical empty", {0, 100, 0, 1}, tall, true, 109},
      {"vertical full", {0, 100, 100, 1}, tall, true, 11},
      {"negative range", {-50, -10, -20, 0}, wide, false, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(ProgressPosition(c.range, c.rect, c.vertical), c.position);
  }
  // Values that are not numbers leave the bar empty.
  EXPECT_EQ(ProgressFraction({0, 100, nan, 0}), 0.0);
  // A NaN bound, or an infinite one, also gives an empty bar, not only a NaN value.
  EXPECT_EQ(ProgressFraction({nan, 100, 50, 0}), 0.0);
  EXPECT_EQ(ProgressFraction({0, std::numeric_limits<double>::infinity(), 50, 0}), 0.0);
}

class ProgressBarTest : public Daz2Test::KindsFixture {
 protected:
  // The canvas defaults to 200 × 20, so the bar is horizontal unless a test asks for a taller
  // canvas.
  Bar* OpenBar(std::initializer_list<const char*> keys, int width = 200, int height = 20) {
    std::string layout = Layout({"[ProgressBar]", "Name=P"});
    // Each key becomes one CR LF line after "Name=P", in the order given.
    for (const char* key : keys) (layout += key) += "\r\n";
    Open(layout, width, height);
    // Drops the invalidations made by opening, so later counts see only property changes.
    host.invalidated.clear();
    return Find<Bar>("P");
  }
  static std::string Get(const Bar& bar, const char* property) {
    std::string value;
    EXPECT_TRUE(bar.GetValue(property, value)) << property;
    return value;
  }
};

// With no keys the range is 0 to 100 at 0, the margin is 1 and the colours come from the system.
TEST_F(ProgressBarTest, KeysAreReadAtSinglePrecision) {
  Bar* p = OpenBar({"Position=L0,T0,R0,B0"});
  EXPECT_EQ(p->GetRange().min, 0);
  EXPECT_EQ(p->GetRange().max, 100);
  EXPECT_EQ(p->GetRange().value, 0);
  EXPECT_EQ(p->GetRange().playSize, 1);
  EXPECT_EQ(p->GetBeginColor(), ArgbFromSysColor(ESysColor::kHighlight));
  EXPECT_EQ(p->GetBackColor(), ArgbFromSysColor(ESysColor::kBtnShadow));

  p = OpenBar({"Max=0.1", "Min=-2.5", "Value=1e40", "PlaySize=3", "BeginColor=ff102030",
               "EndColor=0xff405060", "BackColor=DefaultFaceColor"});
  // Max is compared with 0.1 rounded to float, since keys are read at single precision.
  EXPECT_EQ(p->GetRange().max, static_cast<double>(0.1f));
  EXPECT_EQ(p->GetRange().min, -2.5);
  // 1e40 is beyond the float range, so the stored value becomes infinity.
  EXPECT_EQ(p->GetRange().value, std::numeric_limits<double>::infinity());
  EXPECT_EQ(p->GetRange().playSize, 3);
  EXPECT_EQ(p->GetBeginColor(), 0xFF102030u);
  EXPECT_EQ(p->GetEndColor(), 0xFF405060u);
  // Colour names mean nothing here: "De" is read as hexadecimal.
  EXPECT_EQ(p->GetBackColor(), 0xDEFAu);

  // A negative PlaySize keeps the one before.
  WideUse::CIniSection::Values values{{"PlaySize", "-3"}};
  // A section holding only PlaySize=-3 is loaded, so no other key is touched.
  p->Load(WideUse::CIniSection(&values));
  EXPECT_EQ(p->GetRange().playSize, 3);
}

TEST_F(ProgressBarTest, ValueProperty) {
  Bar* p = OpenBar({"Position=L0,T0,R0,B0", "Min=100", "Max=0"});
  EXPECT_TRUE(p->SetValue("Value", "25.5"));
  EXPECT_EQ(Get(*p, "Value"), "25.5");
  // "25.500000" parses to the stored 25.5, so it counts as no change.
  EXPECT_FALSE(p->SetValue("Value", "25.5"));
  EXPECT_FALSE(p->SetValue("Value", "25.500000"));
  // Read back clamped into the range, stored as given.
  EXPECT_TRUE(p->SetValue("Value", "-7"));
  // Min=100 and Max=0 are read as the range 0 to 100, so −7 reads back as the lower end.
  EXPECT_EQ(Get(*p, "Value"), "0");
  EXPECT_EQ(p->GetRange().value, -7);
  EXPECT_TRUE(p->SetValue("Value", "170"));
  EXPECT_EQ(Get(*p, "Value"), "100");
  EXPECT_TRUE(p->SetValue("Value", "0.1"));
  EXPECT_EQ(p->GetRange().value, static_cast<double>(0.1f));
  // The bar answers no other property, not even the common ones, but takes
  // them.
  std::string value;
  EXPECT_FALSE(p->GetValue("Visible", value));
  EXPECT_TRUE(p->SetValue("Visible", "false"));
  EXPECT_FALSE(p->IsVisible());
}

TEST_F(ProgressBarTest, ValuePositionProperty) {
  Bar* p = OpenBar({"Position=L20,T0,L220,B0", "Min=0", "Max=50"});
  EXPECT_TRUE(p->SetValue("ValuePosition", "70"));
  // (70 − 20) / 200 × 50 = 12.5: the margin is not used here.
  EXPECT_EQ(p->GetRange().value, 12.5);
  EXPECT_EQ(Get(*p, "ValuePosition"), "70");
  // Not clamped either way.
  EXPECT_TRUE(p->SetValue("ValuePosition", "0"));
  // (0 − 20) / 200 × 50 = −5.
  EXPECT_EQ(p->GetRange().value, -5);
  EXPECT_EQ(Get(*p, "ValuePosition"), "0");
  EXPECT_FALSE(p->SetValue("ValuePosition", "0"));

  // No width: nothing is set; an empty range answers the left edge.
  p = OpenBar({"Position=L20,T0,L20,B0", "Value=7"});
  // The bar is zero wide, so the value keeps the 7 it was loaded with.
  EXPECT_FALSE(p->SetValue("ValuePosition", "70"));
  EXPECT_EQ(p->GetRange().value, 7);
  p = OpenBar({"Position=L20,T0,L220,B0", "Min=5", "Max=5", "Value=9"});
  EXPECT_EQ(Get(*p, "ValuePosition"), "20");
}

TEST_F(ProgressBarTest, OrientationFollowsTheShape) {
  struct Case {
    const char* position;
    bool vertical;
  };
  // Only a bar taller than it is wide is vertical, so 50 × 50 is horizontal and 50 × 51 is
  // vertical.
  const Case cases[] = {{"Position=L0,T0,L50,T50", false},
                        {"Position=L0,T0,L20,T100", true},
                        {"Position=L0,T0,L100,T20", false},
                        {"Position=L0,T0,L50,T51", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(OpenBar({c.position}, 200, 200)->IsVertical(), c.vertical);
  }
}

TEST_F(ProgressBarTest, DrawsGradientBackAndSunkenBorder) {
  const QRgb light = ArgbFromSysColor(ESysColor::kBtnHighlight);
  const QRgb shadow = ArgbFromSysColor(ESysColor::kBtnShadow);
  // Horizontal: red to blue across the whole track, green beyond 100.
  OpenBar({"Position=L0,T0,R0,B0", "Value=50", "PlaySize=0", "BeginColor=ffff0000",
           "EndColor=ff0000ff", "BackColor=ff00ff00"},
          200, 20);
  // With PlaySize 0 the fill ends at x 100. The gradient spans the whole 200-pixel track, so x 98
  // is near the middle colour.
  const QRgb nearStart = Pixel(5, 10), beforeEnd = Pixel(98, 10);
  EXPECT_GT(qRed(nearStart), 240);
  EXPECT_LT(qBlue(nearStart), 15);
  // Half way along the whole track, not along the filled part.
  EXPECT_NEAR(qRed(beforeEnd), 128, 6);
  EXPECT_NEAR(qBlue(beforeEnd), 128, 6);
  EXPECT_EQ(Pixel(101, 10), 0xFF00FF00u);
  EXPECT_EQ(Pixel(150, 10), 0xFF00FF00u);
  // A sunken border: shadow on the top and left edges, light on the right and bottom.
  EXPECT_EQ(Pixel(100, 0), shadow);
  EXPECT_EQ(Pixel(0, 10), shadow);
  EXPECT_EQ(Pixel(199, 10), light);
  EXPECT_EQ(Pixel(100, 19), light);

  // Vertical: filled from the bottom, the gradient from top to bottom.
  OpenBar({"Position=L0,T0,R0,B0", "Value=25", "PlaySize=0", "BeginColor=ffff0000",
           "EndColor=ff0000ff", "BackColor=ff00ff00"},
          20, 200);
  // A value of 25 over a 200-pixel height fills only y 150 to 200, so y 100 and 148 show the back
  // colour.
  EXPECT_EQ(Pixel(10, 100), 0xFF00FF00u);
  EXPECT_EQ(Pixel(10, 148), 0xFF00FF00u);
  const QRgb low = Pixel(10, 190);
  EXPECT_GT(qBlue(low), 230);
  EXPECT_LT(qRed(low), 25);
  // A filled pixel mixes only red and blue, so it has no green.
  EXPECT_EQ(qGreen(Pixel(10, 152)), 0);
}

TEST_F(ProgressBarTest, OnlyAChangedValueRedraws) {
  OpenBar({"Position=L0,T0,R0,B0"});
  EXPECT_TRUE(viewer.SetObjectDouble("P", "Value", 40));
  EXPECT_EQ(host.invalidated.size(), 1u);
  // Setting the same value again, as a number or as the string "40", returns false and adds no
  // invalidation.
  EXPECT_FALSE(viewer.SetObjectDouble("P", "Value", 40));
  EXPECT_FALSE(viewer.SetObjectString("P", "Value", "40"));
  EXPECT_EQ(host.invalidated.size(), 1u);
  std::string value;
  ASSERT_TRUE(viewer.GetObjectProperty("P", "Value", value));
  EXPECT_EQ(value, "40");
}

}  // namespace
