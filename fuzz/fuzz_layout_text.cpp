// Layout texts through the viewer: sections, common keys, position tokens,
// RelPos, drawing with culling, invalidation, input routing and Tab.
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "daz2/fpi2_object.h"
#include "daz2/fpi2_viewer.h"
#include "fuzz/fuzz_layout_host.h"

namespace {

// The layout viewer's own objects never invalidate an empty area.
class Host : public FuzzHost {
 public:
  Host() : FuzzHost(120) { trapEmptyInvalidate = true; }
};


struct Creator;
using Viewer = DAZ2::CFPI2Viewer<Host, Creator>;

// Fills its rectangle; opaque unless its Option says Clear.
class Fill : public DAZ2::CFPI2Object<DAZ2::CFPI2ViewerBase> {
 public:
  using CFPI2Object::CFPI2Object;
  bool Load(const WideUse::CIniSection& section) override {
    if (section.HasKey("Option")) clear_ = section.HasItem("Option", "Clear");
    return CFPI2Object::Load(section);
  }
  bool Draw(QPainter& graphics, const DAZ2::CFPI2RectF& clip) override {
    graphics.fillRect(clip.ToQRectF(), QColor(10, 20, 30));
    return true;
  }
  bool IsOpaque() const override { return !clear_; }

 private:
  bool clear_ = false;
};

// Takes presses inside itself, asks for the focus, clicks on release and
// sends the capture events a button sends.
class Press : public DAZ2::CFPI2NotifyObject<Viewer> {
 public:
  using CFPI2NotifyObject::CFPI2NotifyObject;
  bool OnMessage(const DAZ2::CFPI2Message& message, const DAZ2::CFPI2PointF& point) override {
    if (!HitTest(point)) return false;
    Notify(message.type == DAZ2::EFPI2MessageType::kLButtonDown ? DAZ2::kFPI2FocusTo
                                                                : DAZ2::kFPI2ReleaseCapture);
    Notify(DAZ2::kFPI2TakeCapture);
    Notify(DAZ2::kFPI2Clicked);
    GetViewer()->UpdateToolTip(GetName(), this);
    return true;
  }
};

struct Creator {
  static bool Create(const std::string& name, Viewer& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
    if (name == "Fill") object = std::make_unique<Fill>(&viewer);
    if (name == "Press") object = std::make_unique<Press>(&viewer);
    if (name == "Plain")
      object = std::make_unique<DAZ2::CFPI2Object<DAZ2::CFPI2ViewerBase>>(&viewer);
    return object != nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the canvas size, the rest is the layout text.
  const unsigned shape = size > 0 ? data[0] : 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 0) text.remove_prefix(1);

  Host host;
  Viewer viewer(&host);
  viewer.OpenFromText(text);
  const int width = static_cast<int>(shape & 0x0F) * 8;
  const int height = static_cast<int>(shape >> 4) * 4;
  if (!viewer.ResizeCanvas(width, height)) __builtin_trap();
  viewer.SetOffset(static_cast<float>(shape % 7), static_cast<float>(shape % 5));
  if (viewer.DrawVisible() != (viewer.GetZoom() > 0)) __builtin_trap();
  viewer.Invalidate(false, true);
  if (viewer.Invalidate(false, true)) __builtin_trap();  // the dirty rectangle was emptied

  for (size_t i = 0; i < viewer.GetObjectCount(); ++i) {
    DAZ2::CFPI2ObjectBase* object = viewer.GetObjectAt(i);
    std::string value;
    if (!object->GetValue("Width", value)) __builtin_trap();
    viewer.SetObjectBool(object->GetName(), "Visible", (i & 1) != 0);
    viewer.SetObjectString(object->GetName(), "LPos",
                           object->GetToken(DAZ2::CFPI2ObjectBase::kRight));
  }

  DAZ2::CFPI2Message message;
  for (auto type : {DAZ2::EFPI2MessageType::kLButtonDown, DAZ2::EFPI2MessageType::kLButtonUp,
                    DAZ2::EFPI2MessageType::kMouseMove, DAZ2::EFPI2MessageType::kKeyDown}) {
    message.type = type;
    message.x = static_cast<int>(shape % 37);
    message.y = static_cast<int>(shape % 23);
    message.key = DAZ2::FPI2Key::kTab;
    message.shift = (shape & 1) != 0;
    viewer.OnMessage(message);
  }
  viewer.DrawVisible();
  viewer.Invalidate(true, true);
  viewer.Clear();
  if (viewer.GetObjectCount() != 0 || !viewer.GetNotifyList().empty()) __builtin_trap();
  return 0;
}
