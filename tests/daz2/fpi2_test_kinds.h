/*
 * Supplies test doubles for the viewer tests. FakeHost stands in for the host window: it appends
 * each window service it is asked for to `calls`, keeps offered events and invalidated rectangles,
 * and answers capture, cursor, DPI and menu queries from public fields that a test sets
 * beforehand. The object kinds append to the shared Log so tests can check the order of draws and
 * messages. TestCreator is the factory the viewer uses to turn a section name into one of these
 * kinds, and Layout builds layout text for the viewer to open.
 */
#pragma once
// A recording host window and small object kinds for the viewer tests: a
// filled box (opaque when its colour is), a clickable notify object that
// logs what it is offered, and a picture loaded through the viewer's path
// resolution.

#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daz2/fpi2_host_window.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_tooltip.h"
#include "daz2/fpi2_viewer.h"
#include "daz2/fpi2_viewer_base.h"
#include "platform/text.h"

namespace Daz2Test {

// What the kinds did, in order ("A:draw", "B:LButtonDown", ...).
inline std::vector<std::string>& Log() {
  // A function-local static shared by every kind and every test in the process; entries accumulate
  // until some caller clears the vector.
  static std::vector<std::string> log;
  return log;
}

// Gives the name used in Log entries; any type without a case here, for example a none value, maps
// to "None".
inline const char* MessageName(DAZ2::EFPI2MessageType type) {
  using T = DAZ2::EFPI2MessageType;
  switch (type) {
    case T::kMouseMove: return "MouseMove";
    case T::kLButtonDown: return "LButtonDown";
    case T::kLButtonUp: return "LButtonUp";
    case T::kLButtonDblClk: return "LButtonDblClk";
    case T::kRButtonDown: return "RButtonDown";
    case T::kRButtonUp: return "RButtonUp";
    case T::kRButtonDblClk: return "RButtonDblClk";
    case T::kMButtonDown: return "MButtonDown";
    case T::kMButtonUp: return "MButtonUp";
    case T::kMButtonDblClk: return "MButtonDblClk";
    case T::kXButtonDown: return "XButtonDown";
    case T::kXButtonUp: return "XButtonUp";
    case T::kXButtonDblClk: return "XButtonDblClk";
    case T::kMouseWheel: return "MouseWheel";
    case T::kKeyDown: return "KeyDown";
    case T::kKeyUp: return "KeyUp";
    case T::kKillFocus: return "KillFocus";
    case T::kEditUpdate: return "EditUpdate";
    default: return "None";
  }
}

class FakeHost : public DAZ2::IFPI2HostWindow {
 public:
  bool alive = true;
  bool visible = true;
  float dpi = 96.0f;
  bool capture = false;       // this window holds the capture
  bool otherCapture = false;  // another window holds it
  QPoint cursor;
  bool answer = true;
  // When set, the handler decides the answer to each notify and `answer` is ignored.
  std::function<bool(const DAZ2::CFPI2Event&)> handler;
  std::vector<std::string> calls;  // window services in call order
  std::vector<DAZ2::CFPI2Event> events;
  std::vector<QRect> invalidated;
  std::string tooltipText;
  QPoint tooltipAt;
  bool tooltipShown = false;
  int menuAnswer = 0;  // the identifier a shown menu answers; 0 dismisses it

  // Unregisters this window from the shared tracking tooltip before the fake goes away.
  ~FakeHost() override { DAZ2::CTrackingToolTip::GetInstance().ForgetWindow(this); }

  // Records the event first, so `events` holds every notify even when the handler or answer
  // refuses it.
  bool OnDAZ2Notify(const DAZ2::CFPI2Event& event) {
    events.push_back(event);
    return handler ? handler(event) : answer;
  }

  bool IsWindowAlive() const override { return alive; }
  bool IsWindowVisible() const override { return visible; }
  void ActivateWindow() override { calls.push_back("activate"); }
  void FocusWindow() override { calls.push_back("focus"); }
  bool HasCapture() const override { return capture; }
  // True when either flag is set, so a test can simulate a capture held elsewhere by setting only
  // otherCapture.
  bool IsAnyCaptureHeld() const override { return capture || otherCapture; }
  // Logs the call and takes the capture, so HasCapture reports true afterwards; otherCapture is
  // left as it was.
  void SetCapture() override {
    calls.push_back("capture");
    capture = true;
  }
  void ReleaseCapture() override {
    calls.push_back("release");
    capture = false;
  }
  void InvalidateAll() override { calls.push_back("invalidate-all"); }
  // Both variants record the rectangle; only the logged name tells whether an immediate update was
  // asked for.
  void InvalidateRect(const QRect& rect, bool update) override {
    calls.push_back(update ? "invalidate-update" : "invalidate");
    invalidated.push_back(rect);
  }
  QPoint GetCursorPos() const override { return cursor; }
  float GetScreenDpi() const override { return dpi; }
  void CreateToolTip() override { calls.push_back("tip-create"); }
  // Destroying the tip also marks it hidden, so tooltipShown cannot stay true after a destroy.
  void DestroyToolTip() override {
    calls.push_back("tip-destroy");
    tooltipShown = false;
  }
  void SetToolTipText(const std::string& utf8) override {
    calls.push_back("tip-text " + utf8);
    tooltipText = utf8;
  }
  void MoveToolTip(const QPoint& clientPoint) override {
    calls.push_back("tip-move");
    tooltipAt = clientPoint;
  }
  void SetToolTipVisible(bool show) override {
    calls.push_back(show ? "tip-show" : "tip-hide");
    tooltipShown = show;
  }
  // No child edit is ever made; callers receive a null pointer.
  std::unique_ptr<DAZ2::IFPI2ChildEdit> CreateChildEdit(const DAZ2::CFPI2EditStyle&,
                                                        DAZ2::IFPI2ChildEditClient*) override {
    return nullptr;
  }
  // Ignores the menu and the point; a test picks the outcome by setting menuAnswer beforehand.
  int TrackPopupMenu(const DAZ2::CFPI2Menu&, const QPoint&) override { return menuAnswer; }
};

// A box filled with its "Color" (hexadecimal or a system colour name).
template <typename V>
class CTestBox : public DAZ2::CFPI2Object<V> {
 public:
  // Constructor and destructor keep Alive in step with the number of live boxes, letting tests
  // check that objects are destroyed.
  explicit CTestBox(V* viewer) : DAZ2::CFPI2Object<V>(viewer) { ++Alive(); }
  ~CTestBox() override { --Alive(); }
  // Static inside a class template, so each viewer type V has its own counter.
  static int& Alive() {
    static int alive = 0;
    return alive;
  }

  // Color is only overwritten when the key is present, so loading a section without it keeps the
  // previous colour; the common keys are then left to the base Load.
  bool Load(const WideUse::CIniSection& section) override {
    if (section.HasKey("Color")) color_ = DAZ2::ParseColor(section.GetRawString("Color"));
    return DAZ2::CFPI2Object<V>::Load(section);
  }
  // Color reports a change only when the parsed value differs from the current one, so setting the
  // same colour twice returns false the second time.
  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "Color") {
      uint32_t color = DAZ2::ParseColor(value);
      if (color == color_) return false;
      color_ = color;
      return true;
    }
    // EditVisible is logged and then still passed to the base, whose result is returned.
    if (property == "EditVisible") Log().push_back(this->GetName() + ":EditVisible=" + value);
    return DAZ2::CFPI2Object<V>::SetValue(property, value);
  }
  // Logs, keeps the clip for later checks, and fills the whole rectangle regardless of the clip;
  // it always reports success.
  bool Draw(QPainter& graphics, const DAZ2::CFPI2RectF& clip) override {
    Log().push_back(this->GetName() + ":draw");
    lastClip = clip;
    graphics.fillRect(this->GetRect().ToQRectF(), QColor::fromRgba(color_));
    return true;
  }
  // Opaque only when the top (alpha) byte is 0xFF: 0xFF00FF00 is opaque, 0x8000FF00 is not, and
  // the default 0 is transparent.
  bool IsOpaque() const override { return (color_ >> 24) == 0xFF; }

  DAZ2::CFPI2RectF lastClip;

 private:
  uint32_t color_ = 0;
};

// Logs every message it is offered; consumes presses and releases inside
// itself (or everything with Option=Greedy); a press asks for the focus, a
// release inside reports a click.
template <typename V>
class CTestButton : public DAZ2::CFPI2NotifyObject<V> {
 public:
  explicit CTestButton(V* viewer) : DAZ2::CFPI2NotifyObject<V>(viewer) {}

  // Greedy is only updated when an Option key exists, and then set from whether its list holds
  // "Greedy".
  bool Load(const WideUse::CIniSection& section) override {
    if (section.HasKey("Option")) greedy_ = section.HasItem("Option", "Greedy");
    return DAZ2::CFPI2NotifyObject<V>::Load(section);
  }
  // EditVisible is logged and consumed here without reaching the base.
  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "EditVisible") {
      Log().push_back(this->GetName() + ":EditVisible=" + value);
      return true;
    }
    return DAZ2::CFPI2NotifyObject<V>::SetValue(property, value);
  }
  // Every offered message is logged and its point and window kept before any test, so messages
  // that are refused still appear in Log; a MouseMove inside, for instance, is logged but returns
  // false.
  bool OnMessage(const DAZ2::CFPI2Message& message, const DAZ2::CFPI2PointF& point) override {
    Log().push_back(this->GetName() + ":" + MessageName(message.type));
    lastPoint = point;
    lastWindow = message.window;
    if (greedy_) return true;
    // Outside the button nothing is consumed unless greedy, which returned true above.
    if (!this->HitTest(point)) return false;
    if (message.type == DAZ2::EFPI2MessageType::kLButtonDown) {
      this->Notify(DAZ2::kFPI2FocusTo);
      return true;
    }
    if (message.type == DAZ2::EFPI2MessageType::kLButtonUp) {
      this->Notify(DAZ2::kFPI2Clicked);
      return true;
    }
    return false;
  }

  DAZ2::CFPI2PointF lastPoint;
  DAZ2::IFPI2ChildEdit* lastWindow = nullptr;

 private:
  bool greedy_ = false;
};

// A picture from "FileName", resolved against the layout's folder; without
// right and bottom tokens it takes the picture's size.
template <typename V>
class CTestPicture : public DAZ2::CFPI2Object<V> {
 public:
  explicit CTestPicture(V* viewer) : DAZ2::CFPI2Object<V>(viewer) {}

  // The image path is item 0 of FileName, resolved by the viewer; only a successfully loaded image
  // fills in empty right and bottom tokens, and this happens before the base Load runs.
  bool Load(const WideUse::CIniSection& section) override {
    if (section.HasKey("FileName")) {
      image = QImage(QString::fromStdString(
          this->GetViewer()->ResolveLayoutPath(section.GetItem("FileName", 0))));
      if (!image.isNull()) {
        if (this->GetToken(this->kRight).empty())
          this->SetToken(this->kRight, DAZ2::FormatTokenF('W', image.width()));
        if (this->GetToken(this->kBottom).empty())
          this->SetToken(this->kBottom, DAZ2::FormatTokenF('H', image.height()));
      }
    }
    return DAZ2::CFPI2Object<V>::Load(section);
  }
  // Without a loaded image nothing is drawn and failure is reported; otherwise the picture is
  // stretched to the object's rectangle.
  bool Draw(QPainter& graphics, const DAZ2::CFPI2RectF&) override {
    if (image.isNull()) return false;
    graphics.drawImage(this->GetRect().ToQRectF(), image);
    return true;
  }

  QImage image;
};

// Declared first because TestViewer names TestCreator, while Create in turn takes a TestViewer.
struct TestCreator;
using TestViewer = DAZ2::CFPI2Viewer<FakeHost, TestCreator>;

struct TestCreator {
  // Unknown names return false and leave `object` untouched. Box and Picture are built for the
  // base viewer type while Button uses TestViewer; the aliases below match these choices.
  static bool Create(const std::string& name, TestViewer& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
    if (name == "Box") {
      object = std::make_unique<CTestBox<DAZ2::CFPI2ViewerBase>>(&viewer);
    } else if (name == "Button") {
      object = std::make_unique<CTestButton<TestViewer>>(&viewer);
    } else if (name == "Picture") {
      object = std::make_unique<CTestPicture<DAZ2::CFPI2ViewerBase>>(&viewer);
    } else {
      return false;
    }
    return true;
  }
};

using Box = CTestBox<DAZ2::CFPI2ViewerBase>;
using Button = CTestButton<TestViewer>;
using Picture = CTestPicture<DAZ2::CFPI2ViewerBase>;

// Layout text from lines: each line gets CR LF.
inline std::string Layout(std::initializer_list<const char*> lines) {
  // Every line, the last included, ends in CR LF; an empty list gives an empty string.
  std::string text;
  for (const char* line : lines) (text += line) += "\r\n";
  return text;
}

}  // namespace Daz2Test
