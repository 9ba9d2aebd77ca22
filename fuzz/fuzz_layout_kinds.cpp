// Layout texts of the drawing kinds (Brush, GradationBrush, Text, Edge,
// Image) loaded, drawn at several zooms, changed by property and drawn again.
#include <QGuiApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "daz2/fpi2_drawing_kinds.h"
#include "daz2/fpi2_host_window.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_tooltip.h"
#include "daz2/fpi2_viewer.h"

namespace {

class Host : public DAZ2::IFPI2HostWindow {
 public:
  ~Host() override { DAZ2::CTrackingToolTip::GetInstance().ForgetWindow(this); }
  bool OnDAZ2Notify(const DAZ2::CFPI2Event&) { return true; }
  bool IsWindowAlive() const override { return true; }
  bool IsWindowVisible() const override { return true; }
  void ActivateWindow() override {}
  void FocusWindow() override {}
  bool HasCapture() const override { return false; }
  bool IsAnyCaptureHeld() const override { return false; }
  void SetCapture() override {}
  void ReleaseCapture() override {}
  void InvalidateAll() override {}
  void InvalidateRect(const QRect&, bool) override {}
  QPoint GetCursorPos() const override { return QPoint(); }
  float GetScreenDpi() const override { return 96; }
  void CreateToolTip() override {}
  void DestroyToolTip() override {}
  void SetToolTipText(const std::string&) override {}
  void MoveToolTip(const QPoint&) override {}
  void ShowToolTip(bool) override {}
  std::unique_ptr<DAZ2::IFPI2ChildEdit> CreateChildEdit(const DAZ2::CFPI2EditStyle&,
                                                        DAZ2::IFPI2ChildEditClient*) override {
    return nullptr;
  }
  int TrackPopupMenu(const std::vector<DAZ2::CFPI2MenuItem>&, const QPoint&) override { return -1; }
};

struct Creator;
using Viewer = DAZ2::CFPI2Viewer<Host, Creator>;

struct Creator {
  static bool Create(const std::string& name, Viewer& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
    using namespace DAZ2;
    return CreateDrawingObject(
        name, {kFPI2Brush, kFPI2GradationBrush, kFPI2Text, kFPI2Edge, kFPI2Image}, &viewer, object);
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
  for (size_t i = 0; i < viewer.GetObjectCount(); ++i) {
    DAZ2::CFPI2ObjectBase* object = viewer.GetObjectAt(i);
    // Properties of every kind, with values from the layout itself.
    const std::string value = object->GetToken(DAZ2::CFPI2ObjectBase::kLeft);
    for (const char* property : {"Color", "Text", "Font", "FontSize", "HAlign", "OutlineSize"})
      object->SetValue(property, value);
    std::string out;
    object->GetValue("Text", out);
  }
  viewer.SetZoomFactor(1);
  viewer.DrawVisible();
  viewer.Clear();
  return 0;
}
