#pragma once
// A viewer whose creator makes the five drawing kinds, the button kinds and
// the progress bar (and the test box), with helpers to open a layout on a
// canvas, find objects by name and read canvas pixels.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <memory>
#include <string>

#include "daz2/fpi2_button.h"
#include "daz2/fpi2_drawing_kinds.h"
#include "daz2/fpi2_image_button.h"
#include "daz2/fpi2_progress_bar.h"
#include "daz2/fpi2_viewer.h"
#include "tests/daz2/fpi2_test_kinds.h"

namespace Daz2Test {

struct KindsCreator;
using KindsViewer = DAZ2::CFPI2Viewer<FakeHost, KindsCreator>;

struct KindsCreator {
  static bool Create(const std::string& name, KindsViewer& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
    using namespace DAZ2;
    if (CreateDrawingObject(name,
                            {kFPI2Brush, kFPI2GradationBrush, kFPI2Text, kFPI2Edge, kFPI2Image},
                            &viewer, object))
      return true;
    if (name == "Box") {
      object = std::make_unique<Box>(&viewer);
    } else if (name == "Button") {
      object = std::make_unique<CFPI2Button<CFPI2ViewerBase>>(&viewer);
    } else if (name == "ImageButton") {
      object = std::make_unique<CFPI2ImageButton<CFPI2ViewerBase>>(&viewer);
    } else if (name == "ProgressBar") {
      object = std::make_unique<CFPI2ProgressBar<CFPI2ViewerBase>>(&viewer);
    } else {
      return false;
    }
    return true;
  }
};

// A viewer on a fake host with a canvas of its own.
class KindsFixture : public ::testing::Test {
 protected:
  void SetUp() override { Log().clear(); }

  // Opens the layout on a transparent canvas of width × height and draws it.
  void Open(const std::string& layout, int width, int height) {
    ASSERT_TRUE(viewer.ResizeCanvas(width, height));
    ASSERT_TRUE(viewer.OpenFromText(layout));
  }
  void Redraw() {
    ASSERT_TRUE(viewer.ResizeCanvas(viewer.GetCanvas().width(), viewer.GetCanvas().height()));
    ASSERT_TRUE(viewer.DrawVisible());
  }
  template <typename Kind>
  Kind* Find(const std::string& name) const {
    auto* object = dynamic_cast<Kind*>(viewer.FindObject(name));
    EXPECT_NE(object, nullptr) << name;
    return object;
  }
  // The canvas pixel as unpremultiplied ARGB.
  QRgb Pixel(int x, int y) const { return qUnpremultiply(viewer.GetCanvas().pixel(x, y)); }

  FakeHost host;
  KindsViewer viewer{&host};
};

}  // namespace Daz2Test
