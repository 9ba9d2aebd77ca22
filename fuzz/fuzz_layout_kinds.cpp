// Layout texts of the drawing kinds (Brush, GradationBrush, Text, Edge,
// Image), the buttons (Button, ImageButton) and the progress bar loaded,
// drawn at several zooms, pointed at and clicked, changed by property and
// drawn again.
#include <QGuiApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "daz2/fpi2_button.h"
#include "daz2/fpi2_drawing_kinds.h"
#include "daz2/fpi2_image_button.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_progress_bar.h"
#include "daz2/fpi2_viewer.h"
#include "fuzz/fuzz_layout_host.h"

namespace {

class Host : public FuzzHost {};


struct Creator;
using Viewer = DAZ2::CFPI2Viewer<Host, Creator>;

struct Creator {
  static bool Create(const std::string& name, Viewer& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
    using namespace DAZ2;
    if (CreateDrawingObject(name,
                            {kFPI2Brush, kFPI2GradationBrush, kFPI2Text, kFPI2Edge, kFPI2Image},
                            &viewer, object))
      return true;
    if (name == "Button") {
      object = std::make_unique<CFPI2Button<CFPI2ViewerBase>>(&viewer);
    } else if (name == "ImageButton") {
      object = std::make_unique<CFPI2ImageButton<CFPI2ViewerBase>>(&viewer);
    } else if (name == "ProgressBar") {
      object = std::make_unique<CFPI2ProgressBar<CFPI2ViewerBase>>(&viewer);
    }
    return object != nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Fonts need an application object; no window is ever shown.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the zoom, the rest is the layout text.
  const unsigned shape = size > 0 ? data[0] : 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 0) text.remove_prefix(1);

  Host host;
  Viewer viewer(&host);
  if (!viewer.ResizeCanvas(48, 24)) __builtin_trap();
  viewer.SetZoomFactor(0.5f + static_cast<float>(shape & 7) * 0.25f);
  viewer.OpenFromText(text);
  viewer.DrawVisible();
  // The pointer crosses the layout with a click at each stop.
  for (int step = 0; step < 6; ++step) {
    DAZ2::CFPI2Message message;
    message.x = (step * 11 + static_cast<int>(shape >> 3)) % 48;
    message.y = (step * 7) % 24;
    for (auto type : {DAZ2::EFPI2MessageType::kMouseMove, DAZ2::EFPI2MessageType::kLButtonDown,
                      DAZ2::EFPI2MessageType::kLButtonUp}) {
      message.type = type;
      viewer.OnMessage(message);
    }
  }
  for (size_t i = 0; i < viewer.GetObjectCount(); ++i) {
    DAZ2::CFPI2ObjectBase* object = viewer.GetObjectAt(i);
    // Properties of every kind, with values from the layout itself.
    const std::string value = object->GetToken(DAZ2::CFPI2ObjectBase::kLeft);
    for (const char* property : {"Color", "Text", "Font", "FontSize", "HAlign", "OutlineSize",
                                 "FaceColor", "TextColor", "Pushed", "Value", "ValuePosition"})
      object->SetValue(property, value);
    object->SetValue("Enable", "false");
    std::string out;
    for (const char* property : {"Text", "FaceColor", "Value", "ValuePosition"})
      object->GetValue(property, out);
  }
  viewer.SetZoomFactor(1);
  viewer.DrawVisible();
  viewer.Clear();
  return 0;
}
