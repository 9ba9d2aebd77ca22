/*
 * Checks the image object and the picture behind it: loading a file with an optional cut area,
 * sizing the object from the picture, resolving relative names against the layout's folder, the
 * opaque check, Repeat tiling, turning, and the device-sized copy made for drawing below the pixel
 * size. SetUp writes the PNGs into a scratch folder. Each canvas test then writes layout.ini
 * beside them, opens it from that file and draws it before reading pixels. TileCorners,
 * MapToSource, ToDevice and UpdateCache are also called directly on a CFPI2Picture with no viewer.
 */
#include "daz2/fpi2_image.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <vector>

#include "tests/daz2/fpi2_kind_test_support.h"
#include "tests/support/test_support.h"

namespace {

using DAZ2::CFPI2Picture;
using DAZ2::CFPI2RectF;
using Daz2Test::Layout;
using Image = DAZ2::CFPI2Image<DAZ2::CFPI2ViewerBase>;

// Opaque ARGB values, so they compare equal to what Pixel reads back from an RGB32 or opaque
// picture drawn on the canvas.
constexpr QRgb kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
               kYellow = 0xFFFFFF00u;

// Writes a PNG of columns of colours: each entry a width and a colour.
void WritePng(const std::filesystem::path& path, int height,
              std::initializer_list<std::pair<int, QRgb>> columns, bool alpha = false) {
  // The picture's width is the sum of the column widths; for example, strip.png is 4 × 16 = 64
  // wide.
  int width = 0;
  for (const auto& column : columns) width += column.first;
  // Without alpha the picture has no transparency at all. With alpha, only pixel (0, 0) is cleared
  // below, and that one pixel is enough for the picture to count as not opaque.
  QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  int x = 0;
  for (const auto& [w, color] : columns) {
    for (int i = 0; i < w; ++i, ++x) {
      for (int y = 0; y < height; ++y) image.setPixel(x, y, color);
    }
  }
  if (alpha) image.setPixel(0, 0, qRgba(0, 0, 0, 0));
  // Needed for res/halves.png, whose folder does not exist yet in a new scratch folder.
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

class ImageTest : public Daz2Test::KindsFixture {
 protected:
  void SetUp() override {
    KindsFixture::SetUp();
    // A strip of four 16 × 16 squares: red, green, blue, yellow.
    WritePng(folder / "strip.png", 16, {{16, kRed}, {16, kGreen}, {16, kBlue}, {16, kYellow}});
    // A 40 × 20 picture, red on the left and blue on the right; it sits in a subfolder to test
    // relative names.
    WritePng(folder / "res" / "halves.png", 20, {{20, kRed}, {20, kBlue}});
    WritePng(folder / "big.png", 40, {{40, kRed}, {40, kBlue}});
    WritePng(folder / "alpha.png", 20, {{40, kGreen}}, true);
    // A tile whose first column is red.
    WritePng(folder / "tile.png", 10, {{1, kRed}, {29, kBlue}});
    WritePng(folder / "dot.png", 1, {{1, kGreen}});
  }

  // Writes the layout beside the pictures and opens it from there.
  void OpenFile(const std::string& layout, int width, int height) {
    VadTest::WriteFile(folder / "layout.ini", layout);
    ASSERT_TRUE(viewer.ResizeCanvas(width, height));
    ASSERT_TRUE(viewer.OpenFromFile((folder / "layout.ini").string(), false));
    ASSERT_TRUE(viewer.DrawVisible());
  }
  // Each key is appended as its own CRLF-ended line after the [Image] section and its Name.
  Image* OpenImage(const std::vector<const char*>& keys, int width = 100, int height = 60) {
    std::string layout = Layout({"[Image]", "Name=I"});
    for (const char* key : keys) (layout += key) += "\r\n";
    OpenFile(layout, width, height);
    return Find<Image>("I");
  }

  VadTest::ScratchFolder folder;
};

TEST_F(ImageTest, CutAreaTable) {
  struct Case {
    const char* fileName;
    bool loaded;
    int width, height;
    QRgb first;  // the bottom-left pixel
  };
  // The four numbers are x, y, width and height in picture pixels, and all zeros means the whole
  // picture. Every failing cut leaves neither a picture nor a file name.
  const Case cases[] = {
      {"FileName=strip.png", true, 64, 16, kRed},
      {"FileName=strip.png,0,0,0,0", true, 64, 16, kRed},
      {"FileName=strip.png,0,0,16,16", true, 16, 16, kRed},
      {"FileName=strip.png,16,0,16,16", true, 16, 16, kGreen},
      {"FileName=strip.png,32,4,16,8", true, 16, 8, kBlue},
      {"FileName=strip.png,0,0,100,16", true, 64, 16, kRed},  // width cut to the picture's
      {"FileName=strip.png,48,0,100,16", false, 0, 0, 0},     // then runs past it
      {"FileName=strip.png,60,0,16,16", false, 0, 0, 0},
      {"FileName=strip.png,0,0,16,-5", false, 0, 0, 0},       // no rows left
      {"FileName=strip.png,0,0,16", false, 0, 0, 0},          // height missing: 0
      {"FileName=strip.png,-1,0,16,16", false, 0, 0, 0},
      {"FileName=missing.png", false, 0, 0, 0},
      {"FileName=layout.ini", false, 0, 0, 0},                // not a picture
      {"FileName=", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    const Image* image = OpenImage({c.fileName, "Position=L3,T2"});
    ASSERT_NE(image, nullptr);
    const CFPI2Picture& picture = image->GetPicture();
    EXPECT_EQ(picture.HasImage(), c.loaded);
    // The name is kept exactly when a picture is.
    EXPECT_EQ(picture.GetFileName().empty(), !c.loaded);
    const CFPI2RectF rect = image->GetRect();
    EXPECT_EQ(rect.x, 3);
    EXPECT_EQ(rect.y, 2);
    if (c.loaded) {
      EXPECT_EQ(picture.GetImageWidth(), c.width);
      EXPECT_EQ(picture.GetImageHeight(), c.height);
      // Checks the bottom row of the cut; for example, 32,4,16,8 cuts out the third square, which
      // is blue.
      EXPECT_EQ(picture.GetImage().pixel(0, c.height - 1), c.first);
      // The object takes the picture's size.
      EXPECT_EQ(rect.width, c.width);
      EXPECT_EQ(rect.height, c.height);
      // The empty right edge becomes a width token, so the object's width follows the picture,
      // e.g. a W token with 64 for the whole strip.
      EXPECT_EQ(image->GetToken(Image::kRight), DAZ2::FormatTokenF('W', c.width));
    } else {
      EXPECT_EQ(picture.GetImageWidth(), 0);
      EXPECT_TRUE(image->GetToken(Image::kRight).empty());
      // Zero means nothing was drawn at a point that a loaded picture at (3, 2) would have
      // covered.
      EXPECT_EQ(Pixel(5, 5), 0u);
    }
  }
}

TEST_F(ImageTest, PositionKeysReplaceTheNaturalSize) {
  const Image* image = OpenImage({"FileName=strip.png", "Position=L10,T5,R0"});
  ASSERT_NE(image, nullptr);
  const CFPI2RectF rect = image->GetRect();
  // R0 pins the right edge to the 100-wide canvas, so an object starting at L10 is 90 wide.
  EXPECT_EQ(rect.width, 90);  // stretched to the layout's right edge
  EXPECT_EQ(rect.height, 16);
  // Stretched: the first quarter is red, the last yellow.
  EXPECT_EQ(Pixel(15, 10), kRed);
  // The 64 pixels are spread over 90 units. So x 15 maps to picture x ≈ 3.6 (red), and x 95 maps
  // to ≈ 60.4, which is in the last square (48–63, yellow).
  EXPECT_EQ(Pixel(95, 10), kYellow);
}

TEST_F(ImageTest, RelativePathsResolveAgainstTheLayoutFolder) {
  // Kept so the test can show that resolving the name against the layout's folder does not change
  // the process's working directory.
  const auto before = std::filesystem::current_path();
  const Image* image = OpenImage({"FileName=res\\halves.png", "Position=L0,T0"});
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->GetPicture().HasImage());
  // The name is stored as written, backslash included, not as the resolved path.
  EXPECT_EQ(image->GetPicture().GetFileName(), "res\\halves.png");
  EXPECT_EQ(std::filesystem::current_path(), before);
  // At its natural 40 width, x 5 falls in the red half and x 35 in the blue half.
  EXPECT_EQ(Pixel(5, 10), kRed);
  EXPECT_EQ(Pixel(35, 10), kBlue);
}

TEST_F(ImageTest, MissingPictureDrawsNothingAndKeepsThePosition) {
  const Image* image = OpenImage({"FileName=gone.png", "Position=L5,T5,L25,T15"});
  ASSERT_NE(image, nullptr);
  // With no picture, the object is not opaque, keeps the 20 × 10 given by Position, and Draw
  // reports that it drew nothing.
  EXPECT_FALSE(image->IsOpaque());
  EXPECT_EQ(image->GetRect().width, 20);
  QImage canvas(30, 30, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  EXPECT_FALSE(Find<Image>("I")->Draw(painter, image->GetRect()));
}

TEST_F(ImageTest, OpaqueOnlyWithoutAlphaAndUnturned) {
  struct Case {
    std::vector<const char*> keys;
    bool opaque;
  };
  // The cases show the object is opaque only with a loaded picture that has no alpha and whose
  // RotateRadian equals its OriginalRotateRadian.
  const Case cases[] = {
      {{"FileName=strip.png"}, true},
      {{"FileName=alpha.png"}, false},
      {{"FileName=strip.png", "RotateRadian=0.5"}, false},
      {{"FileName=strip.png", "RotateRadian=0.5", "OriginalRotateRadian=0.5"}, true},
      {{"FileName=nothing.png"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.back());
    std::string layout = Layout({"[Image]", "Name=I"});
    for (const char* key : c.keys) (layout += key) += "\r\n";
    OpenFile(layout, 10, 10);
    EXPECT_EQ(Find<Image>("I")->IsOpaque(), c.opaque);
  }
}

TEST_F(ImageTest, KeysForRotationAndRepeat) {
  const Image* image =
      OpenImage({"RotateRadian=1.5", "OriginalRotateRadian=0.25", "Option=Repeat,Invisible"});
  ASSERT_NE(image, nullptr);
  // The rotation keys and the Repeat and Invisible options are read even when no picture is
  // loaded.
  EXPECT_FLOAT_EQ(image->GetRotateRadian(), 1.5f);
  EXPECT_FLOAT_EQ(image->GetOriginalRotateRadian(), 0.25f);
  EXPECT_TRUE(image->IsRepeat());
  EXPECT_FALSE(image->IsVisible());
  EXPECT_FALSE(image->GetPicture().HasImage());
}

TEST(ImageTiles, CornersStepByTheTileAndOverlapWhenScaled) {
  struct Case {
    CFPI2RectF object;
    float tileWidth, tileHeight, zoom;
    CFPI2RectF clip;
    std::vector<QPointF> corners;
  };
  const CFPI2RectF wide{0, 0, 100, 10};
  // The expected steps are one device pixel less than a scaled tile, in whole layout units. A 30
  // tile at zoom 1.5 is 45 pixels, 44 / 1.5 ≈ 29.3, so the step is 29; a 32 tile at zoom 2 steps
  // by 31. Neighbouring tiles therefore overlap.
  const Case cases[] = {
      {wide, 30, 30, 1, wide, {{0, 0}, {30, 0}, {60, 0}, {90, 0}}},
      {wide, 30, 30, 1.5f, wide, {{0, 0}, {29, 0}, {58, 0}, {87, 0}}},
      {{5, 0, 100, 10}, 32, 32, 1, {5, 0, 100, 10}, {{5, 0}, {37, 0}, {69, 0}, {101, 0}}},
      {{5, 0, 100, 10}, 32, 32, 2, {5, 0, 100, 10}, {{5, 0}, {36, 0}, {67, 0}, {98, 0}}},
      // Only tiles that meet the clip bounds, strictly.
      {wide, 30, 30, 1, {30, 0, 30, 10}, {{30, 0}}},
      {wide, 30, 30, 1, {31, 0, 30, 10}, {{30, 0}, {60, 0}}},
      // Rows and columns.
      {{0, 0, 20, 20}, 10, 8, 1, {0, 0, 30, 30},
       {{0, 0}, {10, 0}, {20, 0}, {0, 8}, {10, 8}, {20, 8}, {0, 16}, {10, 16}, {20, 16}}},
      // A one-pixel tile still advances when scaled.
      {{0, 0, 3, 1}, 1, 1, 2, {0, 0, 3, 1}, {{0, 0}, {1, 0}, {2, 0}}},
      {{0, 0, -5, 10}, 1, 1, 1, {0, 0, 10, 10}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tile " << c.tileWidth << " zoom " << c.zoom << " clip x "
                                      << c.clip.x);
    EXPECT_EQ(CFPI2Picture::TileCorners(c.object, c.tileWidth, c.tileHeight, c.zoom, c.clip),
              c.corners);
  }
}

TEST_F(ImageTest, RepeatedTilesOnTheCanvas) {
  // At zoom 1 a red column starts every 30 pixels; the fourth tile reaches
  // past the object and is cut by it.
  Image* image = OpenImage({"FileName=tile.png", "Position=L0,T0,L100,T10", "Option=Repeat"}, 120,
                           20);
  ASSERT_NE(image, nullptr);
  // The 30-wide tile starts anew at 0, 30, 60 and 90. The fourth tile is cut at the object's right
  // edge (100), and nothing is drawn below its height of 10.
  for (int x : {0, 30, 60, 90}) EXPECT_EQ(Pixel(x, 5), kRed) << x;
  for (int x : {1, 29, 31, 89, 99}) EXPECT_EQ(Pixel(x, 5), kBlue) << x;
  EXPECT_EQ(Pixel(100, 5), 0u);
  EXPECT_EQ(Pixel(50, 10), 0u);
}

TEST_F(ImageTest, OnePixelTileFillsTheWholeScaledRectangle) {
  OpenImage({"FileName=dot.png", "Position=L0,T0,L10,T5", "Option=Repeat"}, 40, 40);
  // At zoom 2 the 10 × 5 object covers 20 × 10 device pixels, and the repeated 1 × 1 tile must
  // fill every one of them.
  viewer.SetZoomFactor(2);
  Redraw();
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Pixel(x, y), kGreen) << x << "," << y;
  }
  EXPECT_EQ(Pixel(20, 5), 0u);
}

TEST_F(ImageTest, TurnedPictureRotatesAboutTheCentreAndLetsTheBackgroundShow) {
  // A 40 × 20 picture, red left and blue right, turned a quarter clockwise
  // about (20, 20): red on top, blue below, the object's sides uncovered.
  OpenFile(Layout({"[Brush]", "Position=L0,T0,R0,B0", "Color=ff00ff00", "[Image]", "Name=I",
                   "FileName=res\\halves.png", "Position=L0,T10", "RotateRadian=1.5707963"}),
           40, 40);
  EXPECT_FALSE(Find<Image>("I")->IsOpaque());
  // The 40 × 20 picture at T10 is centred on (20, 20). Turned a quarter, it spans x 10–30 and y
  // 0–40, so the green brush shows at x 3 and x 36.
  EXPECT_EQ(Pixel(20, 12), kRed);
  EXPECT_EQ(Pixel(20, 27), kBlue);
  EXPECT_EQ(Pixel(3, 20), kGreen);
  EXPECT_EQ(Pixel(36, 20), kGreen);
}

TEST_F(ImageTest, DeviceCopyIsMadeOncePerDeviceSize) {
  // An 80 × 40 picture shown at 40 × 20.
  Image* image = OpenImage({"FileName=big.png", "Position=L0,T0,L40,T20"}, 100, 60);
  ASSERT_NE(image, nullptr);
  const CFPI2Picture& picture = image->GetPicture();
  EXPECT_EQ(picture.GetCacheBuildCount(), 1);
  EXPECT_EQ(picture.GetCacheRect().width, 40);
  EXPECT_EQ(picture.GetCacheRect().height, 20);
  EXPECT_EQ(Pixel(10, 10), kRed);
  EXPECT_EQ(Pixel(30, 10), kBlue);
  EXPECT_EQ(Pixel(40, 10), 0u);

  Redraw();
  Redraw();
  EXPECT_EQ(picture.GetCacheBuildCount(), 1);
  EXPECT_EQ(Pixel(30, 10), kBlue);
  // A move keeps the device size and the copy.
  viewer.SetOrigin(-5, 0);
  Redraw();
  EXPECT_EQ(picture.GetCacheBuildCount(), 1);
  EXPECT_EQ(Pixel(12, 10), kRed);
  EXPECT_EQ(Pixel(36, 10), kBlue);
  viewer.SetOrigin(0, 0);
  // A new zoom is a new device size.
  viewer.SetZoomFactor(1.5f);
  Redraw();
  EXPECT_EQ(picture.GetCacheBuildCount(), 2);
  EXPECT_EQ(picture.GetCacheRect().width, 60);
  EXPECT_EQ(Pixel(50, 15), kBlue);
  // At or above the pixel size the picture is drawn directly and the copy
  // dropped.
  viewer.SetZoomFactor(2);
  Redraw();
  EXPECT_EQ(picture.GetCacheBuildCount(), 2);
  EXPECT_TRUE(picture.GetCache().isNull());
  EXPECT_EQ(Pixel(70, 30), kBlue);
  viewer.SetZoomFactor(1);
  Redraw();
  EXPECT_EQ(picture.GetCacheBuildCount(), 3);
}

TEST_F(ImageTest, TurnedPictureNeverUsesTheDeviceCopy) {
  Image* image =
      OpenImage({"FileName=big.png", "Position=L0,T0,L40,T20", "RotateRadian=3.1415927"});
  ASSERT_NE(image, nullptr);
  Redraw();
  // Even though 40 × 20 is below the pixel size, a turned picture never builds a copy.
  EXPECT_EQ(image->GetPicture().GetCacheBuildCount(), 0);
  // Half a turn: blue on the left now.
  EXPECT_EQ(Pixel(5, 10), kBlue);
  EXPECT_EQ(Pixel(35, 10), kRed);
}

TEST_F(ImageTest, LoadFileReplacesThePictureAndSizesOnlyEmptyEdges) {
  // The right edge is left empty and the bottom edge is given, so LoadFile may size only the
  // width.
  Image* image = OpenImage({"Position=L0,T0,,T30"});
  ASSERT_NE(image, nullptr);
  // An empty path changes nothing.
  EXPECT_FALSE(image->LoadFile("", 0, 0, 0, 0));
  EXPECT_FALSE(image->GetPicture().HasImage());
  // The cut 16,0,32,16 keeps the green and blue squares, so the new picture's pixel (0, 0) is
  // green.
  EXPECT_TRUE(image->LoadFile("strip.png", 16, 0, 32, 16));
  EXPECT_EQ(image->GetPicture().GetFileName(), "strip.png");
  EXPECT_EQ(image->GetPicture().GetImage().pixel(0, 0), kGreen);
  // Only the empty right edge takes the picture's width.
  EXPECT_EQ(image->GetToken(Image::kRight), "W32.000000");
  EXPECT_EQ(image->GetToken(Image::kBottom), "T30");
  EXPECT_FALSE(image->LoadFile("", 0, 0, 0, 0));
  EXPECT_EQ(image->GetPicture().GetFileName(), "strip.png");
  // A picture that cannot be loaded drops the one before.
  EXPECT_FALSE(image->LoadFile("missing.png", 0, 0, 0, 0));
  EXPECT_FALSE(image->GetPicture().HasImage());
  EXPECT_EQ(image->GetPicture().GetFileName(), "");
}

TEST(ImageCache, PreparedOnlyBelowThePixelSizeAndReusedPerDeviceSize) {
  CFPI2Picture picture;
  VadTest::ScratchFolder folder;
  WritePng(folder / "p.png", 40, {{40, kRed}, {40, kBlue}});
  ASSERT_TRUE(picture.LoadFile("p.png", (folder / "p.png").string(), 0, 0, 0, 0));
  // The origin is fixed at (5, 5) and only the device size, rect size × zoom, decides whether the
  // copy is built.
  const auto at = [](CFPI2RectF rect, float zoom) {
    DAZ2::CFPI2ImagePlacement placement;
    placement.rect = rect;
    placement.zoom = zoom;
    placement.origin = {5, 5};
    return placement;
  };
  // 40 × 20 at zoom 1 is smaller than the 80 × 40 picture, so the first copy is built.
  EXPECT_TRUE(picture.UpdateCache(at({10, 10, 40, 20}, 1)));
  EXPECT_EQ(picture.GetCacheBuildCount(), 1);
  EXPECT_EQ(picture.GetCache().size(), QSize(40, 20));
  EXPECT_EQ(picture.GetCache().pixel(30, 10), kBlue);
  // The same device size elsewhere: the copy is reused.
  EXPECT_TRUE(picture.UpdateCache(at({0, 0, 80, 40}, 0.5f)));
  EXPECT_EQ(picture.GetCacheBuildCount(), 1);
  // Narrower only one way is still smaller than the picture.
  EXPECT_TRUE(picture.UpdateCache(at({0, 0, 80, 30}, 1)));
  EXPECT_EQ(picture.GetCacheBuildCount(), 2);
  EXPECT_EQ(picture.GetCache().size(), QSize(80, 30));
  // At the pixel size or larger: no copy, and the old one is dropped.
  EXPECT_FALSE(picture.UpdateCache(at({0, 0, 80, 40}, 1)));
  EXPECT_TRUE(picture.GetCache().isNull());
  // 40 × 20 at zoom 2.5 is a 100 × 50 device size, larger than the picture, so no copy is made.
  EXPECT_FALSE(picture.UpdateCache(at({0, 0, 40, 20}, 2.5f)));
  EXPECT_EQ(picture.GetCacheBuildCount(), 2);
}

TEST(ImageMapping, SourceAndDeviceRectangles) {
  CFPI2Picture picture;
  VadTest::ScratchFolder folder;
  WritePng(folder / "p.png", 40, {{80, kRed}});
  ASSERT_TRUE(picture.LoadFile("p.png", (folder / "p.png").string(), 0, 0, 0, 0));
  const CFPI2RectF object{10, 20, 40, 20};
  // 80 × 40 pixels over a 40 × 20 object gives 2 pixels a unit. So (20, 25) maps to ((20−10)·2,
  // (25−20)·2) = (20, 10), and the 10 × 10 area maps to 20 × 20.
  const CFPI2RectF source = picture.MapToSource({20, 25, 10, 10}, object);
  EXPECT_EQ(source.x, 20);
  EXPECT_EQ(source.y, 10);
  EXPECT_EQ(source.width, 20);
  EXPECT_EQ(source.height, 20);
  // An object of zero width maps to a source of zero x and zero width, not to a division result.
  const CFPI2RectF flat = picture.MapToSource({20, 25, 10, 10}, {10, 20, 0, 20});
  EXPECT_EQ(flat.x, 0);
  EXPECT_EQ(flat.width, 0);
  DAZ2::CFPI2ImagePlacement placement;
  placement.zoom = 1.25f;
  placement.origin = {4, 0};
  // Each edge is computed as (value − origin) × zoom: (10 − 4) · 1.25 = 7.5, 20 · 1.25 = 25, 40 ·
  // 1.25 = 50 and 20 · 1.25 = 25.
  const CFPI2RectF device = CFPI2Picture::ToDevice(object, placement);
  EXPECT_FLOAT_EQ(device.x, 7.5f);
  EXPECT_FLOAT_EQ(device.y, 25);
  EXPECT_FLOAT_EQ(device.width, 50);
  EXPECT_FLOAT_EQ(device.height, 25);
  picture.Unload();
  EXPECT_FALSE(picture.HasImage());
  EXPECT_TRUE(picture.GetFileName().empty());
}

}  // namespace
