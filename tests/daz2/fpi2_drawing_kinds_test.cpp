/*
 * Checks how layout section names turn into drawing objects. FindDrawingKind accepts only exact,
 * case-sensitive names. CreateDrawingObject builds a kind only when it is in the list of kinds it
 * is handed. Opening a layout through the kinds fixture turns each known section into its object
 * in file order and skips unknown sections. The result is checked with dynamic_cast against each
 * kind's class template, instantiated on CFPI2ViewerBase.
 */
#include "daz2/fpi2_drawing_kinds.h"

#include <gtest/gtest.h>

#include <memory>

#include "daz2/fpi2_brush.h"
#include "daz2/fpi2_edge.h"
#include "daz2/fpi2_image.h"
#include "daz2/fpi2_text.h"
#include "tests/daz2/fpi2_kind_test_support.h"

namespace {

using namespace DAZ2;
using Daz2Test::Layout;

TEST(DrawingKinds, SectionNamesMatchExactly) {
  struct Case {
    const char* name;
    bool found;
    EFPI2DrawingKind kind;
  };
  // The failing names are a wrong case, a trailing space, a section that is not a drawing kind,
  // and the empty string, so matching neither folds case nor trims.
  const Case cases[] = {
      {"Brush", true, kFPI2Brush},   {"GradationBrush", true, kFPI2GradationBrush},
      {"Text", true, kFPI2Text},     {"Edge", true, kFPI2Edge},
      {"Image", true, kFPI2Image},   {"brush", false, kFPI2Brush},
      {"Brush ", false, kFPI2Brush}, {"Button", false, kFPI2Brush},
      {"", false, kFPI2Brush},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind is compared only when the lookup succeeds, so nothing here depends on what a failed
    // lookup leaves in it.
    EFPI2DrawingKind kind = kFPI2Brush;
    EXPECT_EQ(FindDrawingKind(c.name, kind), c.found);
    if (c.found) {
      EXPECT_EQ(kind, c.kind);
    }
  }
}

TEST(DrawingKinds, CreatorHelperMakesOnlyTheKindsItIsGiven) {
  std::unique_ptr<CFPI2ObjectBase> object;
  // Edge is a known kind but is not in the allowed list, so creation fails and the output pointer
  // stays null.
  EXPECT_FALSE(CreateDrawingObject("Edge", {kFPI2Brush, kFPI2Text}, nullptr, object));
  EXPECT_EQ(object, nullptr);
  EXPECT_FALSE(CreateDrawingObject("Unknown", {kFPI2Brush}, nullptr, object));
  ASSERT_TRUE(CreateDrawingObject("Text", {kFPI2Brush, kFPI2Text}, nullptr, object));
  // The cast proves that the Text kind was built, and not just some object.
  EXPECT_NE(dynamic_cast<CFPI2Text<CFPI2ViewerBase>*>(object.get()), nullptr);
}

class DrawingKindsLayout : public Daz2Test::KindsFixture {};

TEST_F(DrawingKindsLayout, EachSectionBecomesItsKindInOrder) {
  // Six sections, but the count below is five: the Unknown section F is dropped without shifting
  // the order of the rest.
  Open(Layout({"[Brush]", "Name=A", "[GradationBrush]", "Name=B", "[Text]", "Name=C", "[Edge]",
               "Name=D", "[Image]", "Name=E", "[Unknown]", "Name=F"}),
       10, 10);
  ASSERT_EQ(viewer.GetObjectCount(), 5u);
  EXPECT_NE(dynamic_cast<CFPI2Brush<CFPI2ViewerBase>*>(viewer.GetObjectAt(0)), nullptr);
  EXPECT_NE(dynamic_cast<CFPI2GradationBrush<CFPI2ViewerBase>*>(viewer.GetObjectAt(1)), nullptr);
  EXPECT_NE(dynamic_cast<CFPI2Text<CFPI2ViewerBase>*>(viewer.GetObjectAt(2)), nullptr);
  EXPECT_NE(dynamic_cast<CFPI2Edge<CFPI2ViewerBase>*>(viewer.GetObjectAt(3)), nullptr);
  EXPECT_NE(dynamic_cast<CFPI2Image<CFPI2ViewerBase>*>(viewer.GetObjectAt(4)), nullptr);
  // The names A to E come from 'A' + i, so each index must hold the section written in that place.
  for (size_t i = 0; i < viewer.GetObjectCount(); ++i)
    EXPECT_EQ(viewer.GetObjectAt(i)->GetName(), std::string(1, static_cast<char>('A' + i)));
  // None of them takes input.
  EXPECT_TRUE(viewer.GetNotifyList().empty());
}

}  // namespace
