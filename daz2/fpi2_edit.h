#pragma once
// The edit box ("Edit" sections): a child edit of the host window lying over
// the object's rectangle. The box exists only while the object is visible
// and in the viewer's current group; the object keeps its text meanwhile and
// hands it to the next box. Every change of the box's text is event 1; its
// keys and its loss of focus go back through the viewer (or the object that
// stands in for it), so Tab navigation and the other objects see them.
// Layout texts are CP932; the box works in UTF-8. UI thread only.

#include <memory>
#include <string>

#include "daz2/fpi2_host_window.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_values.h"
#include "platform/text.h"

namespace DAZ2 {

// "R" or "B" right (2), "C" centre (1), anything else left (0).
inline int EditAlignmentFromLetter(const std::string& letter) {
  if (letter == "R" || letter == "B") return 2;
  if (letter == "C") return 1;
  return 0;
}

// Reads "start,end"; false unless both are integers.
bool ParseSelectPosition(const std::string& value, int& start, int& end);

template <typename V>
class CFPI2Edit : public CFPI2WindowObject<V>, private IFPI2ChildEditClient {
 public:
  explicit CFPI2Edit(V* viewer) : CFPI2WindowObject<V>(viewer) {}
  ~CFPI2Edit() override { CloseEditWindow(true); }

  const CFPI2EditStyle& GetStyle() const { return style_; }
  void SetEdgeFlag(bool on) { style_.clientEdge = on; }
  void SetReadOnlyFlag(bool on) { style_.readOnly = on; }
  void SetAlignment(int alignment) { style_.alignment = alignment; }
  bool HasWindow() const { return window_ != nullptr; }
  IFPI2ChildEdit* GetWindow() const { return window_.get(); }
  int GetFontTenths() const { return fontTenths_; }
  const std::string& GetFontFace() const { return fontFace_; }

  // The box's text while it exists, else the kept text.
  std::string GetText() const {
    return window_ ? Platform::Utf8ToCp932(window_->GetText()) : cached_;
  }
  // True when the text differed. A box that exists gets the text (and with
  // ScrollLast shows its last line); the kept text is then left alone.
  bool SetText(const std::string& text) {
    if (!window_) return AssignIfDifferent(cached_, text);
    if (Platform::Utf8ToCp932(window_->GetText()) == text) return false;
    IFPI2ChildEdit* window = window_.get();
    window->SetText(Platform::Cp932ToUtf8(text));
    if (scrollLast_ && window_.get() == window) window->ScrollLines(window->GetLineCount());
    return true;
  }
  // False (the old font stays) when no font can be made.
  bool SetFont(int tenthsOfPoint, const std::string& face) {
    if (tenthsOfPoint <= 0) return false;
    if (window_ && !window_->SetFont(tenthsOfPoint, Platform::Cp932ToUtf8(face))) return false;
    fontTenths_ = tenthsOfPoint;
    fontFace_ = face;
    return true;
  }

  // Makes the box when missing (it takes the focus and the kept text), then
  // gives it the font (10 points in the default face when none was set).
  bool CreateEditWindow() {
    if (!window_ && this->GetViewer()) {
      IFPI2HostWindow* host = this->GetViewer()->GetHwnd();
      if (host) window_ = host->CreateChildEdit(style_, this);
      if (window_) {
        window_->SetFocus();
        // Filling the new box is no change the host needs to hear of.
        filling_ = true;
        SetText(cached_);
        filling_ = false;
      }
    }
    if (fontTenths_ == 0) {
      SetFont(100, this->GetFontName());
    } else if (window_) {
      window_->SetFont(fontTenths_, Platform::Cp932ToUtf8(fontFace_));
    }
    return true;
  }
  // Keeps the box's text, gives the focus back to the host window and, with
  // destroy, removes the box.
  bool CloseEditWindow(bool destroy) {
    if (!window_) return true;
    cached_ = Platform::Utf8ToCp932(window_->GetText());
    // Taken out first: moving the focus reports the loss of focus, whose
    // handling may end up here again.
    std::unique_ptr<IFPI2ChildEdit> closing;
    if (destroy) closing = std::move(window_);
    if (this->GetViewer() && this->GetViewer()->GetHwnd()) this->GetViewer()->GetHwnd()->FocusWindow();
    return true;
  }

  bool Draw(QPainter&, const CFPI2RectF&) override { return true; }

  // Text, Font, Align, Option, then the common keys.
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("Text")) changed |= SetText(section.GetRawString("Text"));
    if (section.HasKey("Font")) {
      const float size = Platform::AtofC(section.GetItem("Font", 0, "10"));
      changed |= SetFont(static_cast<int>(size * 10), section.GetItem("Font", 1, this->GetFontName()));
    }
    if (section.HasKey("Align"))
      changed |= AssignIfDifferent(style_.alignment,
                                   EditAlignmentFromLetter(section.GetItem("Align", 0, "L")));
    if (section.HasKey("Option")) {
      auto word = [&](const char* name, bool& flag) {
        if (section.HasItem("Option", name)) changed |= AssignIfDifferent(flag, true);
      };
      word("MultiLine", style_.multiLine);
      word("Edge", style_.clientEdge);
      word("VScroll", style_.vScroll);
      word("ScrollLast", scrollLast_);
      word("ReadOnly", style_.readOnly);
      word("Password", style_.password);
    }
    return CFPI2WindowObject<V>::Load(section) || changed;
  }

  // Text, Font, SelectPosition (only "start,end" with two integers) and
  // ReadOnly (for the next box), else the common properties.
  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "Text") return SetText(value);
    if (property == "Font") {
      std::string item;
      const double size = GetListItem(value, 0, item) ? Platform::AtofC(item) : 10.0;
      const std::string face = GetListItem(value, 1, item) ? item : this->GetFontName();
      return SetFont(static_cast<int>(size * 10), face);
    }
    if (property == "SelectPosition") {
      int start = 0, end = 0;
      if (window_ && ParseSelectPosition(value, start, end)) {
        window_->SetSelection(start, end);
        window_->ScrollCaret();
      }
      return true;
    }
    if (property == "ReadOnly") return AssignIfDifferent(style_.readOnly, value == "true");
    return CFPI2WindowObject<V>::SetValue(property, value);
  }
  // Text and SelectPosition only.
  bool GetValue(const std::string& property, std::string& value) const override {
    if (property == "Text") {
      value = GetText();
      return true;
    }
    if (property == "SelectPosition") {
      int start = 0, end = 0;
      if (window_) window_->GetSelection(start, end);
      value = Platform::FormatC("%d,%d", start, end);
      return true;
    }
    return false;
  }

  // Ctrl+A selects the whole text; a change of this box's text is event 1.
  bool OnMessage(const CFPI2Message& message, const CFPI2PointF&) override {
    if (message.type == EFPI2MessageType::kKeyDown && message.key == 'A' && message.control) {
      if (window_) {
        window_->SetSelection(0, -1);
        window_->ScrollCaret();
      }
      return true;
    }
    if (message.type == EFPI2MessageType::kEditUpdate && window_ &&
        message.window == window_.get()) {
      if (!filling_) this->Notify(1);
      return true;
    }
    return false;
  }

  // The box follows the object's rectangle while the object is shown in the
  // current group; otherwise it is closed.
  void Reposition() override {
    V* viewer = this->GetViewer();
    if (!viewer || !this->IsVisible() || !this->IsInGroup(viewer->GetGroup())) {
      CloseEditWindow(true);
      return;
    }
    CreateEditWindow();
    if (!window_) return;
    const QPointF topLeft = viewer->LayoutToClient({this->GetLeft(), this->GetTop()});
    const QPointF bottomRight = viewer->LayoutToClient({this->GetRight(), this->GetBottom()});
    const int left = static_cast<int>(topLeft.x()), top = static_cast<int>(topLeft.y());
    const QRect rect(left, top, static_cast<int>(bottomRight.x()) - left,
                     static_cast<int>(bottomRight.y()) - top);
    if (window_->GetGeometry() != rect) window_->SetGeometry(rect);
  }

 private:
  // Keys and the loss of focus go to the viewer first.
  bool OnChildEditMessage(const CFPI2Message& message) override {
    return this->GetViewer() && this->GetViewer()->OnMessage(message);
  }

  std::unique_ptr<IFPI2ChildEdit> window_;
  std::string cached_;
  int fontTenths_ = 0;  // 0 until a font is set
  std::string fontFace_;
  CFPI2EditStyle style_;
  bool scrollLast_ = false;
  bool filling_ = false;
};

}  // namespace DAZ2
