#include "daz2/fpi2_image_button.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <string>
#include <vector>

#include "daz2/fpi2_tooltip.h"
#include "tests/daz2/fpi2_kind_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace DAZ2;
using Daz2Test::Layout;
using T = EFPI2MessageType;
using ImageButton = CFPI2ImageButton<CFPI2ViewerBase>;
using Codes = std::vector<int>;

constexpr QRgb kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kGrey = 0xFF808080u;

// A 20 × 20 picture of one colour with a transparent 5 × 5 corner (0 top
// left, 1 top right).
void WriteCornerPng(const std::filesystem::path& path, QRgb color, int corner) {
  QImage image(20, 20, QImage::Format_ARGB32);
  image.fill(color);
  const int x0 = corner == 0 ? 0 : 15;
  for (int y = 0; y < 5; ++y) {
    for (int x = x0; x < x0 + 5; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 0));
  }
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

CFPI2Message Mouse(T type, float x, float y) {
  CFPI2Message m;
  m.type = type;
  m.x = static_cast<int>(x);
  m.y = static_cast<int>(y);
  return m;
}

class ImageButtonTest : public Daz2Test::KindsFixture {
 protected:
  void SetUp() override {
    KindsFixture::SetUp();
    CTrackingToolTip::GetInstance().Reset();
    WriteCornerPng(folder / "normal.png", kRed, 0);
    WriteCornerPng(folder / "hover.png", kGreen, 1);
    WriteCornerPng(folder / "pushed.png", kBlue, 0);
    WriteCornerPng(folder / "disabled.png", kGrey, 0);
    // 64 × 32: an opaque red left half and a transparent right half.
    QImage strip(64, 32, QImage::Format_ARGB32);
    strip.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) strip.setPixel(x, y, kRed);
    }
    ASSERT_TRUE(strip.save(QString::fromStdString((folder / "strip.png").string()), "PNG"));
  }

  // The button B at (10, 10)-(50, 50) on a 100 × 100 canvas, from a layout
  // file beside the pictures (relative names).
  ImageButton* OpenButton(std::initializer_list<const char*> keys,
                          const char* position = "Position=L10,T10,L50,T50") {
    std::string layout = Layout({"[ImageButton]", "Name=B", position, "ToolTip=Tip"});
    for (const char* key : keys) (layout += key) += "\r\n";
    VadTest::WriteFile(folder / "layout.ini", layout);
    EXPECT_TRUE(viewer.ResizeCanvas(100, 100));
    EXPECT_TRUE(viewer.OpenFromFile((folder / "layout.ini").string(), false));
    viewer.DrawVisible();
    host.events.clear();
    host.calls.clear();
    return Find<ImageButton>("B");
  }
  Codes EventCodes() const {
    Codes codes;
    for (const CFPI2Event& event : host.events) codes.push_back(event.code);
    return codes;
  }

  VadTest::ScratchFolder folder;
};

const char* const kAllFour[] = {"NormalFileName=normal.png", "PushedFileName=pushed.png",
                                "HoverFileName=hover.png", "DisableFileName=disabled.png"};

TEST_F(ImageButtonTest, EachLookDrawsItsPictureOrTheNormalOne) {
  struct Case {
    const char* name;
    bool allFour;
    const char* option;
    const char* property;  // set to "true", or "Enable" to "false"
    QRgb centre;
  };
  const Case cases[] = {
      {"normal", true, "Option=", "", kRed},
      {"hover", true, "Option=", "Hover", kGreen},
      {"pushed", true, "Option=", "Pushed", kBlue},
      {"pressed over it", true, "Option=", "Clicked", kRed},
      {"disabled", true, "Option=", "Enable", kGrey},
      {"pushed invisible shows the disabled picture", true, "Option=PushedInvisible", "Pushed",
       kGrey},
      {"only normal: hover", false, "Option=", "Hover", kRed},
      {"only normal: pushed", false, "Option=", "Pushed", kRed},
      {"only normal: disabled", false, "Option=", "Enable", kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageButton* b =
        c.allFour ? OpenButton({kAllFour[0], kAllFour[1], kAllFour[2], kAllFour[3], c.option})
                  : OpenButton({kAllFour[0], c.option});
    ASSERT_NE(b, nullptr);
    if (*c.property)
      b->SetValue(c.property, std::string(c.property) == "Enable" ? "false" : "true");
    Redraw();
    // Stretched over the button: the picture's pixel (10, 10) at (30, 30).
    EXPECT_EQ(Pixel(30, 30), c.centre);
    EXPECT_EQ(Pixel(49, 49), c.centre);
    EXPECT_EQ(qAlpha(Pixel(9, 30)), 0);
    EXPECT_EQ(qAlpha(Pixel(50, 30)), 0);
  }
}

TEST_F(ImageButtonTest, TransparentPixelsAreNotPartOfTheButton) {
  ImageButton* b = OpenButton({kAllFour[0], kAllFour[2]});
  struct Case {
    float x, y;
    bool hit;
  };
  // Each picture pixel covers 2 × 2 layout units; the corner is 10 × 10.
  const Case cases[] = {
      {10, 10, false}, {19.9f, 19.9f, false}, {20, 10, true},  {10, 20, true},
      {30, 30, true},  {49.9f, 49.9f, true},  {50, 30, false}, {9.9f, 30, false},
      {30, 50, false}, {45, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(b->HitTest({c.x, c.y}), c.hit);
  }

  // The pointer over the transparent corner: no hover, no events, no
  // tooltip; a press there is not taken and no click follows.
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kMouseMove, 12, 12)));
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kLButtonDown, 12, 12)));
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kLButtonUp, 12, 12)));
  EXPECT_TRUE(host.events.empty());
  EXPECT_FALSE(b->IsHover());
  EXPECT_FALSE(host.tooltipShown);
  EXPECT_FALSE(CTrackingToolTip::GetInstance().Exists());
}

TEST_F(ImageButtonTest, TheLookUnderThePointerDecidesTheClickableArea) {
  ImageButton* b = OpenButton({kAllFour[0], kAllFour[2]});
  // Entering in the middle shows the hover picture, whose transparent
  // corner is the top right one.
  viewer.OnMessage(Mouse(T::kMouseMove, 30, 30));
  EXPECT_EQ(EventCodes(), (Codes{5, 12}));
  EXPECT_TRUE(host.tooltipShown);
  // Top left is opaque in the hover picture: still over the button.
  viewer.OnMessage(Mouse(T::kMouseMove, 12, 12));
  EXPECT_EQ(EventCodes(), (Codes{5, 12}));
  EXPECT_TRUE(b->IsHover());
  // Top right is not: the pointer has left.
  viewer.OnMessage(Mouse(T::kMouseMove, 47, 12));
  EXPECT_EQ(EventCodes(), (Codes{5, 12, 6, 13}));
  EXPECT_FALSE(host.tooltipShown);
  // Back in the normal look, the top right is opaque again.
  EXPECT_TRUE(b->HitTest({47, 12}));
  EXPECT_FALSE(b->HitTest({12, 12}));

  // A click made on opaque pixels.
  host.events.clear();
  viewer.OnMessage(Mouse(T::kMouseMove, 30, 30));
  viewer.OnMessage(Mouse(T::kLButtonDown, 30, 30));
  viewer.OnMessage(Mouse(T::kLButtonUp, 30, 30));
  EXPECT_EQ(EventCodes(), (Codes{5, 12, 7, 5, 1, 6}));
}

TEST_F(ImageButtonTest, AMissingHoverPictureFallsBackForDrawingAndHitting) {
  ImageButton* b = OpenButton({kAllFour[0], "HoverFileName=missing.png"});
  EXPECT_FALSE(b->GetPicture(kFPI2ButtonHover).GetPicture().HasImage());
  viewer.OnMessage(Mouse(T::kMouseMove, 30, 30));
  ASSERT_TRUE(b->IsHover());
  // The normal picture's transparent corner counts while hovering.
  EXPECT_FALSE(b->HitTest({12, 12}));
  EXPECT_TRUE(b->HitTest({47, 12}));
  Redraw();
  EXPECT_EQ(Pixel(30, 30), kRed);
}

TEST_F(ImageButtonTest, ACutAreaIsWhatIsDrawnAndHit) {
  // The cut is the opaque left half of the strip.
  ImageButton* cut = OpenButton({"NormalFileName=strip.png,0,0,32,32"}, "Position=L10,T10,L42,T42");
  EXPECT_EQ(cut->GetPicture(kFPI2ButtonNormal).GetPicture().GetImage().size(), QSize(32, 32));
  EXPECT_TRUE(cut->HitTest({40, 20}));
  EXPECT_EQ(Pixel(40, 20), kRed);
  // Without the cut the right half of the button is transparent.
  ImageButton* whole = OpenButton({"NormalFileName=strip.png"}, "Position=L10,T10,L42,T42");
  EXPECT_FALSE(whole->HitTest({40, 20}));
  EXPECT_TRUE(whole->HitTest({20, 20}));
  EXPECT_EQ(qAlpha(Pixel(40, 20)), 0);
}

TEST_F(ImageButtonTest, NoPictureOrNoSizeHitsNothing) {
  ImageButton* b = OpenButton({"NormalFileName=missing.png", kAllFour[2]});
  // No normal picture: nothing drawn in the normal look, never a hit there.
  EXPECT_FALSE(b->HitTest({30, 30}));
  QImage scratch(100, 100, QImage::Format_ARGB32_Premultiplied);
  scratch.fill(Qt::transparent);
  {
    QPainter painter(&scratch);
    EXPECT_TRUE(b->Draw(painter, b->GetRect()));
  }
  EXPECT_EQ(scratch, [] {
    QImage blank(100, 100, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
  }());
  EXPECT_FALSE(viewer.OnMessage(Mouse(T::kMouseMove, 30, 30)));

  // A button of no width or height.
  b = OpenButton({kAllFour[0]}, "Position=L10,T10,L10,T50");
  EXPECT_FALSE(b->HitTest({10, 20}));
  const CFPI2Image<CFPI2ViewerBase>& picture = b->GetPicture(kFPI2ButtonNormal);
  EXPECT_FALSE(picture.GetPixel({10, 20}, {10, 10, 0, 40}));
  EXPECT_FALSE(picture.GetPixel({20, 10}, {10, 10, 40, 0}));
  EXPECT_FALSE(CFPI2Image<CFPI2ViewerBase>(&viewer).GetPixel({30, 30}, {10, 10, 40, 40}));
  EXPECT_TRUE(picture.GetPixel({30, 30}, {10, 10, 40, 40}));
}

// The 20 x 20 normal picture (transparent 5 x 5 top-left corner) stretched
// over 40 x 40 at (10, 10): two layout units a pixel.
TEST_F(ImageButtonTest, GetPixelAnswersWhetherThePixelUnderThePointShows) {
  // One row: no alpha but every colour bit, the least alpha, opaque.
  QImage row(3, 1, QImage::Format_ARGB32);
  row.setPixel(0, 0, 0x00FFFFFFu);
  row.setPixel(1, 0, 0x01000000u);
  row.setPixel(2, 0, kRed);
  ASSERT_TRUE(row.save(QString::fromStdString((folder / "row.png").string()), "PNG"));

  ImageButton* b = OpenButton({kAllFour[0], "PushedFileName=row.png"});
  const CFPI2Image<CFPI2ViewerBase>& normal = b->GetPicture(kFPI2ButtonNormal);
  const CFPI2RectF rect{10, 10, 40, 40};
  const struct {
    float x, y;
    bool shows;
  } normalCases[] = {
      {10, 10, false},      // the transparent corner
      {19.9f, 19.9f, false},  // its last pixel (4, 4)
      {20, 19.9f, true},    // pixel (5, 4)
      {19.9f, 20, true},    // pixel (4, 5)
      {30, 30, true},
      {49.9f, 49.9f, true},  // pixel (19, 19)
      {50, 30, false},      // right of the picture
      {30, 50, false},      // below it
      {9.9f, 30, false},    // left of it
      {30, 9.9f, false},    // above it
  };
  for (const auto& c : normalCases)
    EXPECT_EQ(normal.GetPixel({c.x, c.y}, rect), c.shows) << c.x << ", " << c.y;

  const CFPI2Image<CFPI2ViewerBase>& pushed = b->GetPicture(kFPI2ButtonPushed);
  const CFPI2RectF strip{0, 0, 30, 10};
  EXPECT_FALSE(pushed.GetPixel({5, 5}, strip));
  EXPECT_TRUE(pushed.GetPixel({15, 5}, strip));
  EXPECT_TRUE(pushed.GetPixel({25, 5}, strip));

  // The hit test reads the picture of the look through it.
  EXPECT_TRUE(b->HitTest({30, 30}));
  b->SetValue("Pushed", "true");
  ASSERT_EQ(b->GetState(), kFPI2ButtonPushed);
  EXPECT_FALSE(b->HitTest({15, 30}));  // the first column of the row, stretched over 40
  EXPECT_TRUE(b->HitTest({30, 30}));
}

}  // namespace
