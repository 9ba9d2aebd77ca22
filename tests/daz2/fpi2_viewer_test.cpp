/*
 * Exercises the layout viewer through a fake host. Layout text or a file is parsed into objects,
 * the objects are drawn onto a canvas, and changed regions are handed to the host as
 * invalidations. Each test builds text with Layout() and opens it with OpenFromText or
 * OpenFromFile. Most then call ResizeCanvas, since nothing can be drawn without a canvas. The
 * checks cover the object order, the shared Log() of draw calls and the host's recorded calls and
 * rectangles. LayoutFolderTest adds a scratch folder tree to check how layout and image paths are
 * resolved.
 */
#include "daz2/fpi2_viewer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <memory>

#include "daz2/fpi2_values.h"
#include "platform/text.h"
#include "tests/daz2/fpi2_test_kinds.h"
#include "tests/support/test_support.h"

namespace {

using DAZ2::CFPI2RectF;
using Daz2Test::Box;
using Daz2Test::Button;
using Daz2Test::FakeHost;
using Daz2Test::Layout;
using Daz2Test::Log;
using Daz2Test::Picture;
using Daz2Test::TestViewer;

// Each test gets a fresh FakeHost and a viewer bound to it. Tests set the host's dpi, capture and
// alive flags, and read back its recorded calls and invalidated rectangles.
class ViewerTest : public ::testing::Test {
 protected:
  // Log() is shared by every object and every test, so it must be emptied first or draw entries
  // would carry over between tests.
  void SetUp() override { Log().clear(); }

  // Lists object names in draw order as the viewer indexes them from 0, bottom first: the last
  // name is the top object.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < viewer.GetObjectCount(); ++i)
      names.push_back(viewer.GetObjectAt(i)->GetName());
    return names;
  }
  // Counts exact matches only, for checks where the order among the drawn objects is not asserted.
  size_t CountLog(const std::string& entry) const {
    return static_cast<size_t>(std::count(Log().begin(), Log().end(), entry));
  }

  FakeHost host;
  // Declared after host because members are built in order and destroyed in reverse, so the host
  // outlives the viewer that holds its address.
  TestViewer viewer{&host};
};

// Section kinds are matched case-sensitively. [Viewer] configures the viewer and unknown sections
// are dropped; each remaining section becomes an object in layout order, and the last one created
// ends up on top.
TEST_F(ViewerTest, SectionsBecomeObjectsInOrderAndUnknownOnesAreSkipped) {
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Box]", "Name=A", "[Unknown]", "Name=U", "[Viewer]",
                                          "Name=V", "[Button]", "Name=B", "[Box]", "Name=C"})));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(viewer.GetSourceName(), "OpenFromText");
  // Only the Button goes into the notify list; Boxes stay out of it.
  ASSERT_EQ(viewer.GetNotifyList().size(), 1u);
  EXPECT_EQ(viewer.GetNotifyList()[0]->GetName(), "B");
  EXPECT_EQ(viewer.GetTopObject()->GetName(), "C");
  // Only a section that became an object counts.
  WideUse::CIniSection empty;
  EXPECT_TRUE(viewer.AddSection("Box", empty));
  // Kind lookup is case-sensitive, so 'box' is refused; only the first AddSection call raises the
  // count from 3 to 4.
  EXPECT_FALSE(viewer.AddSection("Viewer", empty));
  EXPECT_FALSE(viewer.AddSection("box", empty));
  EXPECT_EQ(viewer.GetObjectCount(), 4u);

  // An empty text clears the layout and reports failure.
  EXPECT_FALSE(viewer.OpenFromText(""));
  EXPECT_EQ(viewer.GetObjectCount(), 0u);
  EXPECT_TRUE(viewer.GetNotifyList().empty());
  // With no objects the top object is the shared empty object, not a null pointer.
  EXPECT_EQ(viewer.GetTopObject(), &DAZ2::GetEmptyFPI2Object());
}

// AddObject takes ownership through a unique_ptr and refuses null. Each accepted object becomes
// the top, and Clear destroys them all, which Box::Alive() shows by returning to its starting
// count.
TEST_F(ViewerTest, AddObjectPutsObjectsOnTopAndOwnsThem) {
  EXPECT_FALSE(viewer.AddObject(nullptr));
  EXPECT_EQ(viewer.GetObjectCount(), 0u);
  const int alive = Box::Alive();
  for (const char* name : {"A", "B"}) {
    auto box = std::make_unique<Box>(&viewer);
    // The LPos value is stored as the object's first token, which GetToken(0) reads back below.
    ASSERT_TRUE(box->SetValue("LPos", name));
    // The raw pointer is taken before the move, since box is empty afterwards.
    Box* raw = box.get();
    EXPECT_TRUE(viewer.AddObject(std::move(box)));
    EXPECT_EQ(viewer.GetTopObject(), raw);
  }
  EXPECT_EQ(viewer.GetObjectAt(0)->GetToken(0), "A");
  EXPECT_EQ(Box::Alive(), alive + 2);
  viewer.Clear();
  EXPECT_EQ(Box::Alive(), alive);
}

// Refresh redraws a single object and asks the host only to invalidate that object's rectangle. It
// returns false without a canvas or for a null object.
TEST_F(ViewerTest, RefreshRedrawsTheObjectAndInvalidatesItsRectangleOnly) {
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Box]", "Name=A", "Position=L2,T3,L8,T9",
                                          "Color=ff00ff00", "[Box]", "Name=Far",
                                          "Position=L12,T12,L14,T14", "Color=ff0000ff"})));
  EXPECT_FALSE(viewer.Refresh(viewer.FindObject("A")));  // no canvas
  ASSERT_TRUE(viewer.ResizeCanvas(20, 20));
  // Discards what ResizeCanvas recorded, so only the effects of Refresh are checked.
  host.calls.clear();
  host.invalidated.clear();
  Log().clear();
  EXPECT_FALSE(viewer.Refresh(nullptr));
  EXPECT_TRUE(viewer.Refresh(viewer.FindObject("A")));
  EXPECT_EQ(Log(), (std::vector<std::string>{"A:draw"}));
  // Invalidated without an immediate update.
  ASSERT_EQ(host.calls, (std::vector<std::string>{"invalidate"}));
  // Left 2 and top 3, with size 8 − 2 by 9 − 3, taken from Position=L2,T3,L8,T9.
  EXPECT_EQ(host.invalidated.back(), QRect(2, 3, 6, 6));
  EXPECT_EQ(viewer.GetCanvas().pixel(4, 4), 0xFF00FF00u);
  // Far was not redrawn, so its pixel still holds the blank canvas value 0.
  EXPECT_EQ(viewer.GetCanvas().pixel(13, 13), 0u);
  // Refresh leaves no dirty area behind for a later Invalidate.
  EXPECT_TRUE(viewer.IsDirtyEmpty());
}

// Clear removes the objects, the notify list, the source name and the host's capture. It keeps
// Group, Dpi, DefaultFontName and the canvas as they were set.
TEST_F(ViewerTest, ClearDeletesObjectsAndKeepsViewerSettings) {
  const int before = Box::Alive();
  ASSERT_TRUE(viewer.OpenFromText(Layout(
      {"[Viewer]", "Group=G", "Dpi=72", "DefaultFontName=Face", "[Box]", "[Box]", "[Button]"})));
  EXPECT_EQ(Box::Alive(), before + 2);
  ASSERT_TRUE(viewer.ResizeCanvas(10, 10));
  // Set here so the check below shows that Clear releases the host's capture.
  host.capture = true;
  viewer.Clear();
  EXPECT_EQ(Box::Alive(), before);
  EXPECT_EQ(viewer.GetObjectCount(), 0u);
  EXPECT_TRUE(viewer.GetNotifyList().empty());
  EXPECT_EQ(viewer.GetSourceName(), "");
  EXPECT_FALSE(host.capture);
  EXPECT_EQ(viewer.GetGroup(), "G");
  EXPECT_FLOAT_EQ(viewer.GetDpi(), 72);
  EXPECT_EQ(viewer.GetDefaultFontName(), "Face");
  EXPECT_TRUE(viewer.HasCanvas());
}

// One row: the Dpi line put in [Viewer], the host's screen dpi, the zoom factor set beforehand and
// the zoom expected after opening.
struct ZoomCase {
  const char* dpiLine;  // null: no Dpi key
  float screenDpi;
  float zoom;
  float expectedZ;
};

TEST_F(ViewerTest, ZoomFollowsDpiScreenAndZoomFactor) {
  // Zoom is screen dpi / layout dpi × zoom factor, for example 120 / 96 × 1 = 1.25 and 96 / 120 =
  // 0.8. A negative or unparsable Dpi gives 1. A zoom factor of 0 gives 0, and Dpi=1e-40 also ends
  // at 0.
  const ZoomCase cases[] = {
      {"Dpi=96.0", 120, 1, 1.25f}, {"Dpi=96", 96, 1, 1},     {"Dpi=96", 96, 2, 2},
      {"Dpi=120", 96, 1, 0.8f},    {"Dpi=-5", 120, 1, 1},    {"Dpi=abc", 120, 1, 1},
      {"Dpi=96", 120, 0, 0},       {"Dpi=1e-40", 120, 1, 0},
  };
  for (const ZoomCase& c : cases) {
    host.dpi = c.screenDpi;
    viewer.SetZoomFactor(c.zoom);
    ASSERT_TRUE(viewer.OpenFromText(Layout({"[Viewer]", c.dpiLine})));
    EXPECT_FLOAT_EQ(viewer.GetZoom(), c.expectedZ) << c.dpiLine << " on " << c.screenDpi;
    // Resets the layout dpi so the next case starts without one; the viewer keeps its Dpi across
    // Clear, so reopening alone would not reset it.
    viewer.SetDpi(0);
  }
}

TEST_F(ViewerTest, LayoutDesignedAt96OnA120DpiScreen) {
  host.dpi = 120;
  ASSERT_TRUE(viewer.OpenFromText(
      Layout({"[Viewer]", "Dpi=96.0", "[Box]", "Name=A", "Position=L0,T0,R0,B0"})));
  ASSERT_TRUE(viewer.ResizeCanvas(500, 100));
  EXPECT_FLOAT_EQ(viewer.GetZoom(), 1.25f);
  EXPECT_FLOAT_EQ(viewer.FindObject("A")->GetRight(), 400);
  EXPECT_FLOAT_EQ(viewer.FindObject("A")->GetBottom(), 80);
  // A client point maps back through offset, zoom and origin.
  viewer.SetOffset(10, 20);
  viewer.SetOrigin(5, 0);
  // x: 135 − offset 10 = 125, / 1.25 = 100, + origin 5 = 105. y: 45 − 20 = 25, / 1.25 = 20, + 0 =
  // 20.
  const DAZ2::CFPI2PointF p = viewer.ClientToLayout(QPoint(135, 45));
  EXPECT_FLOAT_EQ(p.x, 105);
  EXPECT_FLOAT_EQ(p.y, 20);
}

// With no Dpi key, the first ResizeCanvas takes the host's screen dpi as the layout dpi and keeps
// zoom 1, so R0 becomes the full 250 pixel width.
TEST_F(ViewerTest, WithoutDpiTheFirstCanvasAdoptsTheScreenResolution) {
  host.dpi = 120;
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Box]", "Position=L0,T0,R0,B0"})));
  EXPECT_FLOAT_EQ(viewer.GetZoom(), 1);
  EXPECT_FLOAT_EQ(viewer.GetDpi(), 0);
  // Before the first canvas the token bases are 0.
  EXPECT_FLOAT_EQ(viewer.GetObjectAt(0)->GetRight(), 0);
  ASSERT_TRUE(viewer.ResizeCanvas(250, 40));
  EXPECT_FLOAT_EQ(viewer.GetDpi(), 120);
  EXPECT_FLOAT_EQ(viewer.GetZoom(), 1);
  EXPECT_FLOAT_EQ(viewer.GetObjectAt(0)->GetRight(), 250);
  // The canvas stores its resolution in dots per metre: 120 / 0.0254 ≈ 4724.4, rounded to 4724.
  EXPECT_EQ(viewer.GetCanvas().dotsPerMeterX(), qRound(120 / 0.0254));
}

// Switches LC_NUMERIC to a comma-decimal locale if one is installed, to show that layout numbers
// still parse with '.'. The locale is restored before any ASSERT can leave the test early.
TEST_F(ViewerTest, NumbersReadTheSameInACommaDecimalLocale) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const bool switched =
      std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.utf8");
  host.dpi = 120;
  const bool opened =
      viewer.OpenFromText(Layout({"[Viewer]", "Dpi=96.5", "[Box]", "Position=L0,T0,L10.5,T2",
                                  "[Box]", "Name=R", "RelPos=L0.25"}));
  const float dpi = viewer.GetDpi();
  // RelPos=L0.25 yields L10.750000: the preceding box's right edge 10.5 plus 0.25, printed with
  // six decimals.
  const std::string relative = viewer.FindObject("R")->GetToken(0);
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(opened);
  EXPECT_FLOAT_EQ(dpi, 96.5f);
  EXPECT_EQ(relative, "L10.750000");
  if (!switched) GTEST_LOG_(INFO) << "no comma-decimal locale installed; read in the C locale only";
}

// Several objects may share a name. Lookups by name act on the first one in draw order, here the
// bottom Box, and name matching is case-sensitive.
TEST_F(ViewerTest, TheFirstObjectOfANameWins) {
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Box]", "Name=X", "Color=ff000001", "[Button]", "Name=X",
                                          "[Box]", "Name=X", "Color=ff000002", "Option=Disable"})));
  ASSERT_TRUE(viewer.ResizeCanvas(20, 20));
  std::string value;
  // Reads Enable from the first X, not from the later X marked Option=Disable.
  EXPECT_TRUE(viewer.GetObjectProperty("X", "Enable", value));
  EXPECT_EQ(value, "true");
  EXPECT_TRUE(viewer.SetObjectBool("X", "Visible", false));
  EXPECT_FALSE(viewer.GetObjectAt(0)->IsVisible());
  EXPECT_TRUE(viewer.GetObjectAt(1)->IsVisible());
  EXPECT_TRUE(viewer.GetObjectAt(2)->IsVisible());
  // Hiding the already hidden X changes nothing, so the setter returns false.
  EXPECT_FALSE(viewer.SetObjectBool("X", "Visible", false));
  EXPECT_FALSE(viewer.SetObjectBool("x", "Visible", true));
  EXPECT_FALSE(viewer.GetObjectProperty("Y", "Enable", value));
  // An invisible object still takes part in the lookup.
  EXPECT_TRUE(viewer.SetObjectString("X", "Color", "ff0000ff"));
  // Bool properties read back as the strings true and false.
  EXPECT_TRUE(viewer.GetObjectProperty("X", "Visible", value));
  EXPECT_EQ(value, "false");
}

// Setters return false and do nothing when the value is unchanged or the property is unknown. A
// real change redraws the object and asks the host to invalidate and update at once, unlike
// Refresh.
TEST_F(ViewerTest, SettingAnUnchangedValueNeitherDrawsNorInvalidates) {
  ASSERT_TRUE(
      viewer.OpenFromText(Layout({"[Box]", "Name=A", "Position=L2,T2,L8,T8", "Color=ff00ff00"})));
  ASSERT_TRUE(viewer.ResizeCanvas(20, 20));
  // Draws and flushes once, so the checks below start from an empty dirty rectangle.
  ASSERT_TRUE(viewer.DrawVisible());
  ASSERT_TRUE(viewer.Invalidate(false, false));
  Log().clear();
  host.calls.clear();

  EXPECT_FALSE(viewer.SetObjectString("A", "Color", "ff00ff00"));
  EXPECT_FALSE(viewer.SetObjectBool("A", "Visible", true));
  EXPECT_FALSE(viewer.SetObjectDouble("A", "Unknown", 1.0));
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(viewer.IsDirtyEmpty());

  EXPECT_TRUE(viewer.SetObjectString("A", "Color", "ffff0000"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"A:draw"}));
  ASSERT_EQ(host.calls, (std::vector<std::string>{"invalidate-update"}));
  // The rectangle comes from L2,T2,L8,T8: left 2, top 2, size 6 by 6.
  EXPECT_EQ(host.invalidated.back(), QRect(2, 2, 6, 6));
  EXPECT_EQ(viewer.GetCanvas().pixel(4, 4), 0xFFFF0000u);
}

// Opaque objects hide what lies under them. A draw pass paints the visible opaque objects top-down
// first, then the others bottom-up, each clipped to what the opaque ones leave uncovered.
TEST_F(ViewerTest, OpaqueObjectsHideWhatLiesUnderThem) {
  ASSERT_TRUE(viewer.OpenFromText(Layout({
      "[Box]", "Name=Back",   "Position=L0,T0,R0,B0",     "Color=ff0000ff",  // opaque, bottom
      "[Box]", "Name=Text",   "Position=L10,T10,L30,T30", "Color=80ff0000",  // translucent
      "[Box]", "Name=Cover",  "Position=L5,T5,L25,T35",   "Color=ff00ff00",  // opaque over both
      "[Box]", "Name=Glass",  "Position=L0,T0,L40,T40",   "Color=00000000",  // invisible paint
      "[Box]", "Name=Hidden", "Position=L0,T0,R0,B0",     "Color=ffffffff", "Option=Invisible",
  })));
  ASSERT_TRUE(viewer.ResizeCanvas(50, 50));

  // Inside Cover only Cover is drawn among the opaque ones; Text lies
  // entirely under it there.
  Log().clear();
  // The square 12..17 lies inside Cover (5..25 by 5..35) and inside Text, so Back and Text are
  // hidden there.
  ASSERT_TRUE(viewer.DrawRect({12, 12, 5, 5}));
  EXPECT_EQ(CountLog("Cover:draw"), 1u);
  EXPECT_EQ(CountLog("Back:draw"), 0u);
  EXPECT_EQ(CountLog("Text:draw"), 0u);
  EXPECT_EQ(CountLog("Glass:draw"), 1u);
  EXPECT_EQ(CountLog("Hidden:draw"), 0u);
  // Opaque objects are drawn from the top down, before the others.
  EXPECT_EQ(Log().front(), "Cover:draw");

  // Over the whole canvas Text is drawn only where Cover leaves it.
  Log().clear();
  ASSERT_TRUE(viewer.DrawVisible());
  // Cover and Back are opaque and are drawn top-down. Text and Glass follow in layout order; Glass
  // is fully transparent but still drawn, while the invisible Hidden is skipped.
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"Cover:draw", "Back:draw", "Text:draw", "Glass:draw"}));
  const auto* text = static_cast<Box*>(viewer.FindObject("Text"));
  // Text's clip is its 10..30 square minus Cover's columns 5..25, which leaves x 25..30 and y
  // 10..30.
  EXPECT_FLOAT_EQ(text->lastClip.x, 25);
  EXPECT_FLOAT_EQ(text->lastClip.y, 10);
  EXPECT_FLOAT_EQ(text->lastClip.Right(), 30);
  EXPECT_FLOAT_EQ(text->lastClip.Bottom(), 30);
  const QImage& canvas = viewer.GetCanvas();
  EXPECT_EQ(canvas.pixel(15, 15), 0xFF00FF00u);  // Cover, nothing blended in
  EXPECT_EQ(canvas.pixel(2, 2), 0xFF0000FFu);    // Back
  // Text, half transparent, over Back.
  EXPECT_NEAR(qRed(canvas.pixel(27, 20)), 0x80, 1);
  EXPECT_NEAR(qBlue(canvas.pixel(27, 20)), 0x7F, 1);
}

// An object whose right edge lies before its left edge (L30 to L10) is not drawn. Neither is an
// object whose Group list lacks the viewer's group; a comma list such as Side,Main matches either
// name.
TEST_F(ViewerTest, ObjectsWithReversedEdgesOrOutsideTheGroupAreNotDrawn) {
  ASSERT_TRUE(viewer.OpenFromText(Layout({
      "[Viewer]",
      "Group=Main",
      "[Box]",
      "Name=Reversed",
      "Position=L30,T0,L10,T10",
      "Color=ff0000ff",
      "[Box]",
      "Name=Other",
      "Position=L0,T0,R0,B0",
      "Color=ff0000ff",
      "Group=Side",
      "[Box]",
      "Name=Both",
      "Position=L0,T0,L5,T5",
      "Color=ff0000ff",
      "Group=Side,Main",
  })));
  ASSERT_TRUE(viewer.ResizeCanvas(40, 40));
  ASSERT_TRUE(viewer.DrawVisible());
  EXPECT_EQ(Log(), (std::vector<std::string>{"Both:draw"}));
  // An opaque object of another group hides nothing.
  viewer.SetGroup("Side");
  Log().clear();
  ASSERT_TRUE(viewer.DrawVisible());
  // Both objects are opaque, so they are drawn top-down: Both first, then Other in the area Both
  // leaves uncovered.
  EXPECT_EQ(Log(), (std::vector<std::string>{"Both:draw", "Other:draw"}));
}

// Invalidate maps the dirty layout rectangle to device pixels through zoom and offset, rounding
// outward. It clips the result to the canvas at its offset, sends it to the host and empties the
// dirty rectangle. It returns false when nothing is dirty or the host is not alive.
TEST_F(ViewerTest, InvalidateMapsTheDirtyRectangleOutwardAndEmptiesIt) {
  host.dpi = 120;
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Viewer]", "Dpi=96"})));
  ASSERT_TRUE(viewer.ResizeCanvas(100, 100));
  viewer.SetOffset(3, 4);
  host.calls.clear();
  EXPECT_FALSE(viewer.Invalidate(false, true));  // nothing drawn yet
  ASSERT_TRUE(viewer.DrawRect({1.1f, 2.2f, 10, 10}));
  ASSERT_TRUE(viewer.DrawRect({20, 2.2f, 1, 1}));
  // The dirty rectangle is the union of both draws, from x 1.1 to 20 + 1 = 21.
  const CFPI2RectF dirty = viewer.GetDirtyRect();
  EXPECT_FLOAT_EQ(dirty.x, 1.1f);
  EXPECT_FLOAT_EQ(dirty.Right(), 21);
  EXPECT_TRUE(viewer.Invalidate(false, false));
  // left trunc(1.1 × 1.25 + 3) = 4, top trunc(2.2 × 1.25 + 4) = 6,
  // right ceil(21 × 1.25 + 3) = 30, bottom ceil(12.2 × 1.25 + 4) = 20.
  ASSERT_EQ(host.invalidated.size(), 1u);
  // A QRect built from two points is inclusive, so the exclusive edges 30 and 20 appear as 29 and
  // 19.
  EXPECT_EQ(host.invalidated[0], QRect(QPoint(4, 6), QPoint(29, 19)));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"invalidate"}));
  // The first call emptied the dirty rectangle, so a second call has nothing to send.
  EXPECT_FALSE(viewer.Invalidate(false, true));

  // The device rectangle is cut to the canvas at its offset.
  ASSERT_TRUE(viewer.DrawRect({70, 70, 100, 100}));
  EXPECT_TRUE(viewer.Invalidate(false, true));
  // 70 × 1.25 + 3 = 90.5 truncates to 90, and 70 × 1.25 + 4 = 91.5 to 91. The far edges are cut to
  // the 100 pixel canvas at offset (3,4), exclusive 103 and 104, inclusive 102 and 103.
  EXPECT_EQ(host.invalidated.back(), QRect(QPoint(90, 91), QPoint(102, 103)));

  ASSERT_TRUE(viewer.DrawRect({0, 0, 1, 1}));
  // A true first argument invalidates the whole host, recorded as invalidate-all. The second
  // argument asks for an immediate update, recorded as invalidate-update in the setter test.
  EXPECT_TRUE(viewer.Invalidate(true, false));
  EXPECT_EQ(host.calls.back(), "invalidate-all");
  EXPECT_TRUE(viewer.IsDirtyEmpty());

  // Once the host is no longer alive, Invalidate fails even for a whole-area request.
  host.alive = false;
  ASSERT_TRUE(viewer.DrawRect({0, 0, 1, 1}));
  EXPECT_FALSE(viewer.Invalidate(false, true));
  EXPECT_FALSE(viewer.Invalidate(true, true));
}

// Painting and drawing fail without a canvas. ResizeCanvas creates a blank one, PaintCanvas copies
// it at the offset inside the clip rectangle, and a negative size removes the canvas and resets
// size-based tokens to 0.
TEST_F(ViewerTest, CanvasLifecycleAndPainting) {
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Box]", "Position=L0,T0,R0,B0", "Color=ff112233"})));
  QImage target(40, 30, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    EXPECT_FALSE(viewer.PaintCanvas(painter, target.rect()));
  }
  EXPECT_FALSE(viewer.DrawVisible());
  EXPECT_FALSE(viewer.DrawRect({0, 0, 5, 5}));

  ASSERT_TRUE(viewer.ResizeCanvas(10, 10));
  EXPECT_TRUE(viewer.HasCanvas());
  EXPECT_EQ(viewer.GetCanvas().pixel(5, 5), 0u);  // blank until drawn
  ASSERT_TRUE(viewer.DrawVisible());
  viewer.SetOffset(20, 5);
  {
    QPainter painter(&target);
    EXPECT_TRUE(viewer.PaintCanvas(painter, QRect(0, 0, 25, 30)));
  }
  // The canvas covers x 20..30 at offset 20 and the clip ends at x 25, so x 22 is painted and x 27
  // is not.
  EXPECT_EQ(target.pixel(22, 7), 0xFF112233u);
  EXPECT_EQ(target.pixel(27, 7), 0xFFFFFFFFu);  // outside the clip box
  EXPECT_EQ(target.pixel(19, 7), 0xFFFFFFFFu);  // left of the canvas

  // A negative width still returns true but leaves no canvas.
  EXPECT_TRUE(viewer.ResizeCanvas(-1, 10));
  EXPECT_FALSE(viewer.HasCanvas());
  {
    QPainter painter(&target);
    EXPECT_FALSE(viewer.PaintCanvas(painter, target.rect()));
  }
  EXPECT_FLOAT_EQ(viewer.GetObjectAt(0)->GetRight(), 0);
}

// BringToFront and SendToBack move an object in the draw list and, if it has one, its place in the
// notify list. Bringing a button to the front gives it focus, and sending it back drops the focus.
// Null, objects outside the layout and moves that change nothing return false.
TEST_F(ViewerTest, BringToFrontAndSendToBackMoveEveryList) {
  ASSERT_TRUE(viewer.OpenFromText(Layout(
      {"[Button]", "Name=A", "[Box]", "Name=M", "[Button]", "Name=B", "[Button]", "Name=C"})));
  auto* a = viewer.FindObject("A");
  auto* c = viewer.FindObject("C");
  auto* m = viewer.FindObject("M");
  EXPECT_TRUE(viewer.BringToFront(a));
  EXPECT_EQ(Names(), (std::vector<std::string>{"M", "B", "C", "A"}));
  EXPECT_EQ(viewer.GetNotifyList().back(), a);
  EXPECT_EQ(viewer.GetFocusObject(), a);
  EXPECT_FALSE(viewer.BringToFront(a));  // already on top
  EXPECT_FALSE(viewer.BringToFront(nullptr));

  EXPECT_TRUE(viewer.SendToBack(a));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "M", "B", "C"}));
  EXPECT_EQ(viewer.GetNotifyList().front(), a);
  EXPECT_EQ(viewer.GetFocusObject(), nullptr);
  EXPECT_FALSE(viewer.SendToBack(a));

  // A drawing-only object moves in the draw list alone.
  EXPECT_TRUE(viewer.BringToFront(m));
  // M is not in the notify list, so the focus stays empty while M becomes the top object.
  EXPECT_EQ(viewer.GetFocusObject(), nullptr);
  EXPECT_EQ(viewer.GetTopObject(), m);
  // An object of no layout is refused.
  Box stranger(&viewer);
  EXPECT_FALSE(viewer.BringToFront(&stranger));
  EXPECT_FALSE(viewer.SendToBack(&stranger));
  // The refused calls left the notify list as it was, with C last.
  EXPECT_EQ(viewer.GetNotifyList().back(), c);
}

// A folder tree with a layout, its picture beside it in resource/, and a
// working directory elsewhere.
class LayoutFolderTest : public ViewerTest {
 protected:
  // Creates layouts/resource/dot.png, a grey 7 by 5 image, and layouts/DAZ2.ini, whose Picture
  // refers to it by a relative path with a backslash.
  void SetUp() override {
    ViewerTest::SetUp();
    layouts = folder.Path() / "layouts";
    std::filesystem::create_directories(layouts / "resource");
    QImage dot(7, 5, QImage::Format_ARGB32);
    dot.fill(0xFF808080);
    ASSERT_TRUE(dot.save(QString::fromStdString((layouts / "resource" / "dot.png").string())));
    VadTest::WriteFile(layouts / "DAZ2.ini",
                       Layout({"[Viewer]", "Dpi=96", "[Picture]", "Name=P", "Position=L3,T4",
                               "FileName=resource\\dot.png"}));
  }

  VadTest::ScratchFolder folder;
  std::filesystem::path layouts;
};

TEST_F(LayoutFolderTest, ImagesResolveAgainstTheLayoutFolderNotTheWorkingDirectory) {
  const auto workingDirectory = std::filesystem::current_path();
  // The current directory must differ from the layout folder, or the resolution check would prove
  // nothing.
  ASSERT_NE(workingDirectory, layouts);
  ASSERT_TRUE(viewer.OpenFromFile((layouts / "DAZ2.ini").string(), false));
  // Opening a file does not change the process's current directory.
  EXPECT_EQ(std::filesystem::current_path(), workingDirectory);
  EXPECT_EQ(viewer.GetSourceName(), (layouts / "DAZ2.ini").string());
  auto* picture = static_cast<Picture*>(viewer.FindObject("P"));
  ASSERT_NE(picture, nullptr);
  ASSERT_FALSE(picture->image.isNull());
  // Without right and bottom tokens the picture gives its own size.
  EXPECT_FLOAT_EQ(picture->GetRight(), 10);
  EXPECT_FLOAT_EQ(picture->GetBottom(), 9);
}

TEST_F(LayoutFolderTest, AMissingLayoutIsTakenFromOneFolderUp) {
  // layouts/bin does not exist, so the same file name one folder up is opened and becomes the
  // source name.
  ASSERT_TRUE(viewer.OpenFromFile((layouts / "bin" / "DAZ2.ini").string(), false));
  EXPECT_EQ(viewer.GetSourceName(), (layouts / "DAZ2.ini").string());
  auto* picture = static_cast<Picture*>(viewer.FindObject("P"));
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->image.isNull());

  // Appending a second file keeps the first; a file missing twice fails and,
  // when not appending, leaves the layout cleared.
  VadTest::WriteFile(folder / "more.ini", Layout({"[Box]", "Name=More"}));
  ASSERT_TRUE(viewer.OpenFromFile((folder / "more.ini").string(), true));
  EXPECT_EQ(Names(), (std::vector<std::string>{"P", "More"}));
  // Neither a/b/none.ini nor a/none.ini exists, so even an appending open fails, and both existing
  // objects stay.
  EXPECT_FALSE(viewer.OpenFromFile((layouts / "a" / "b" / "none.ini").string(), true));
  EXPECT_EQ(viewer.GetObjectCount(), 2u);
  EXPECT_FALSE(viewer.OpenFromFile((layouts / "a" / "b" / "none.ini").string(), false));
  EXPECT_EQ(viewer.GetObjectCount(), 0u);
}

TEST_F(LayoutFolderTest, ChoosesTheLayoutFileLikeTheOriginalLookup) {
  const auto& root = folder.Path();
  // Each case gives the path passed in, the folder taken as current and the file expected.
  // ChooseLayoutFile is static, so nothing is opened. For layouts/resource, a folder, the result
  // is root/resource, which is returned without a check that it exists.
  struct {
    std::string path;
    std::filesystem::path current;
    std::filesystem::path expected;
  } cases[] = {
      {(layouts / "DAZ2.ini").string(), root, layouts / "DAZ2.ini"},
      // Missing, or a folder: the same name one folder up (not checked again).
      {(layouts / "bin" / "DAZ2.ini").string(), root, layouts / "DAZ2.ini"},
      {(layouts / "resource").string(), root, root / "resource"},
      {(layouts / "x" / "y" / "z.ini").string(), root, layouts / "x" / "z.ini"},
      // A relative path is looked for under its file name alone in the
      // current folder, then one folder up.
      {"DAZ2.ini", layouts, layouts / "DAZ2.ini"},
      {"some/where/DAZ2.ini", layouts, layouts / "DAZ2.ini"},
      {"DAZ2.ini", layouts / "resource", layouts / "DAZ2.ini"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TestViewer::ChooseLayoutFile(c.path, c.current), c.expected) << c.path;
  }
}

// ResolveLayoutPath turns a backslash path from a layout into a file-system path under the folder
// of the last opened file. Absolute paths pass through unchanged.
TEST_F(ViewerTest, LayoutFileNamesResolveAgainstTheBaseFolder) {
  VadTest::ScratchFolder folder;
  // Before any file was opened a relative name stays relative.
  EXPECT_EQ(viewer.ResolveLayoutPath("resource\\a.png"), "resource/a.png");
  VadTest::WriteFile(folder / "L.ini", Layout({"[Box]"}));
  ASSERT_TRUE(viewer.OpenFromFile((folder / "L.ini").string(), false));
  // Backslashes become '/' and the name is joined to the folder that holds L.ini.
  EXPECT_EQ(viewer.ResolveLayoutPath("resource\\a.png"), (folder / "resource/a.png").string());
  EXPECT_EQ(viewer.ResolveLayoutPath("/abs/b.png"), "/abs/b.png");
  // Layout texts are CP932: the name is decoded for the file system, a trail
  // byte 0x5C is no separator.
  EXPECT_EQ(viewer.ResolveLayoutPath(Platform::Utf8ToCp932("画像\\表.png")),
            (folder / "画像/表.png").string());
  // A text layout opened later keeps the folder of the last file.
  ASSERT_TRUE(viewer.OpenFromText(Layout({"[Box]"})));
  EXPECT_EQ(viewer.ResolveLayoutPath("c.png"), (folder / "c.png").string());
}

}  // namespace
