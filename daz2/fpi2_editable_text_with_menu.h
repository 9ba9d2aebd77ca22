#pragma once
// The editable text with a list menu ("EditableTextWithMenu" sections): an
// editable text and a drop button inside a sunken frame. The button (or,
// with AllAreaMenu, a click anywhere) opens a popup menu of the List
// entries; Up and Down in the edit box step through them. With NoEditable
// only entries are accepted as the text. Events: 4 before 1 and 2 after a
// menu choice, 1 and 2 after Up/Down or an edit, and 3, 7 and 8 relayed from
// the editable text. UI thread only.
//
// The nested objects measure against a CFPI2NestedViewer: the outer viewer's
// window, zoom, canvas and group, but their events and their edit box's
// messages come back to this object instead of reaching the viewer.

#include <QPainter>
#include <QPainterPath>
#include <memory>
#include <string>
#include <vector>

#include "daz2/fpi2_button.h"
#include "daz2/fpi2_edge.h"
#include "daz2/fpi2_editable_text.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_values.h"
#include "daz2/fpi2_viewer_base.h"
#include "foundation/ini_text.h"
#include "platform/text.h"

namespace DAZ2 {

// What the nested objects' viewer hands back to the object holding them.
class IFPI2NestedOwner {
 public:
  virtual bool OnNestedEvent(const CFPI2Event& event) = 0;
  virtual bool OnNestedMessage(const CFPI2Message& message) = 0;

 protected:
  ~IFPI2NestedOwner() = default;
};

// The viewer operations nested objects use, answered from the outer viewer;
// nested objects are registered nowhere.
class CFPI2NestedViewer {
 public:
  CFPI2NestedViewer(CFPI2ViewerBase* outer, IFPI2NestedOwner* owner)
      : outer_(outer), owner_(owner) {}

  IFPI2HostWindow* GetHwnd() const { return outer_ ? outer_->GetHwnd() : nullptr; }
  const std::string& GetGroup() const { return outer_ ? outer_->GetGroup() : Empty(); }
  const std::string& GetDefaultFontName() const {
    return outer_ ? outer_->GetDefaultFontName() : Empty();
  }
  CFPI2TokenBasis GetTokenBasis(EFPI2Axis axis) const {
    return outer_ ? outer_->GetTokenBasis(axis) : CFPI2TokenBasis();
  }
  CFPI2ObjectBase* GetTopObject() const { return outer_ ? outer_->GetTopObject() : nullptr; }
  float GetZoom() const { return outer_ ? outer_->GetZoom() : 1.0f; }
  QPointF LayoutToClient(const CFPI2PointF& p) const {
    return outer_ ? outer_->LayoutToClient(p) : QPointF(p.x, p.y);
  }
  CFPI2RectF GetCanvasRectAtOrigin() const {
    return outer_ ? outer_->GetCanvasRectAtOrigin() : CFPI2RectF();
  }
  bool Refresh(const CFPI2ObjectBase* object) { return outer_ && outer_->Refresh(object); }
  bool UpdateToolTip(const std::string& text, CFPI2ObjectBase* object) {
    return outer_ && outer_->UpdateToolTip(text, object);
  }
  bool AddNotifyObject(CFPI2ObjectBase*) { return false; }
  bool RemoveNotifyObject(CFPI2ObjectBase*) { return false; }
  bool AddWindowObject(CFPI2ObjectBase*) { return false; }
  bool RemoveWindowObject(CFPI2ObjectBase*) { return false; }
  bool DispatchEvent(const CFPI2Event& event) { return owner_->OnNestedEvent(event); }
  bool OnMessage(const CFPI2Message& message) { return owner_->OnNestedMessage(message); }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  CFPI2ViewerBase* outer_;
  IFPI2NestedOwner* owner_;
};

// The text before the first LF (a CR before it dropped).
std::string FirstLineOf(const std::string& entry);
// The entry before / after the current text in list, without wrapping: the
// last / first entry when the text is none, the text itself for an empty list.
std::string GetPrevListText(const std::vector<std::string>& list, const std::string& current);
std::string GetNextListText(const std::vector<std::string>& list, const std::string& current);
// Items of a comma list ("" gives none), each unescaped when asked.
std::vector<std::string> SplitListValue(const std::string& value);

// The menus of one showing of a popup menu: the root menu, made at
// construction, and the submenus opened below it. Commands are numbered from
// 1, so that 0 is left for a dismissed menu.
class CPopupMenuBuilder {
 public:
  CPopupMenuBuilder() { OpenSubMenu(""); }
  CPopupMenuBuilder(const CPopupMenuBuilder&) = delete;
  CPopupMenuBuilder& operator=(const CPopupMenuBuilder&) = delete;

  // A new menu, which becomes the current one; with a name it is also
  // appended to the menu that was current, as a submenu item of that name.
  bool OpenSubMenu(const std::string& name);
  // The menu items go into; null when there is none.
  CFPI2Menu* GetCurrentMenu() const {
    return IsValidIndex(current_) ? menus_[static_cast<size_t>(current_)].get() : nullptr;
  }
  bool IsValidIndex(int index) const {
    return index >= 0 && static_cast<size_t>(index) < menus_.size() &&
           static_cast<size_t>(index) < parents_.size();
  }
  // The identifier of the next command, taken.
  int TakeNextIdentifier() { return nextIdentifier_++; }

 private:
  std::vector<std::unique_ptr<CFPI2Menu>> menus_;
  std::vector<int> parents_;  // the menu each one was opened from
  int current_ = 0;
  int nextIdentifier_ = 1;
};

template <typename V>
class CFPI2EditableTextWithMenu : public CFPI2WindowObject<V>, private IFPI2NestedOwner {
 public:
  static constexpr float kButtonWidth = 16;

  explicit CFPI2EditableTextWithMenu(V* viewer)
      : CFPI2WindowObject<V>(viewer),
        nested_(viewer, this),
        editable_(&nested_),
        button_(&nested_) {
    WideUse::CIniText text;
    if (text.SetText("[Button]\r\nOption=Edge\r\n", false) && text.GetSectionCount() > 0)
      button_.Load(text.GetSection(0));
  }

  const std::vector<std::string>& GetList() const { return list_; }
  bool IsEditable() const { return editable_flag_; }
  CFPI2EditableText<CFPI2NestedViewer>& GetEditableText() { return editable_; }
  CFPI2Button<CFPI2NestedViewer>& GetButton() { return button_; }

  std::string GetCurrentText() const { return editable_.GetEditPartText(); }
  // With NoEditable only an entry is taken.
  bool SetText(const std::string& text) {
    if (!editable_flag_ && std::find(list_.begin(), list_.end(), text) == list_.end()) return false;
    return editable_.SetText(text, false);
  }
  // The first entry whose first line is text, whole.
  bool SetNearText(const std::string& text) {
    for (const std::string& entry : list_)
      if (FirstLineOf(entry) == text) return editable_.SetText(entry, false);
    return false;
  }
  std::string GetPrevText() const { return GetPrevListText(list_, GetCurrentText()); }
  std::string GetNextText() const { return GetNextListText(list_, GetCurrentText()); }

  // The entries as a popup menu under the object; a choice becomes the text
  // (events 4, 1, 2). False only for a disabled object.
  bool ShowMenu() {
    if (!this->IsEnable()) return false;
    CPopupMenuBuilder menu;
    CFPI2Menu* root = menu.GetCurrentMenu();
    const std::string current = GetCurrentText();
    for (const std::string& entry : list_) {
      // An empty label still gets an item (a tab), so that entry i keeps
      // identifier i + 1.
      const std::string label = FirstLineOf(entry);
      root->InsertItem(label.empty() ? "\t" : Platform::Cp932ToUtf8(label), menu.TakeNextIdentifier(),
                       current == label);
    }
    V* viewer = this->GetViewer();
    IFPI2HostWindow* host = viewer ? viewer->GetHwnd() : nullptr;
    if (!host) return true;
    const QPointF corner = viewer->LayoutToClient({this->GetLeft(), this->GetBottom()});
    const int chosen =
        host->TrackPopupMenu(*root, QPoint(static_cast<int>(corner.x()), static_cast<int>(corner.y()))) - 1;
    if (chosen >= 0 && chosen < static_cast<int>(list_.size())) {
      SetText(list_[static_cast<size_t>(chosen)]);
      this->Notify(4);
      this->Notify(1);
      this->Notify(2);
      this->Redraw();
    }
    return true;
  }

  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("List")) {
      list_.clear();
      const int count = section.GetItemCount("List");
      for (int i = 0; i < count; ++i) list_.push_back(section.GetItem("List", i, "", true));
      changed = true;
    }
    if (section.HasKey("Text")) changed |= SetText(section.GetRawString("Text"));
    if (section.HasKey("Font")) changed |= editable_.Load(section);
    if (section.HasKey("Option")) {
      editable_flag_ = !section.HasItem("Option", "NoEditable");
      allAreaMenu_ = section.HasItem("Option", "AllAreaMenu");
      if (section.HasItem("Option", "NoSelectable")) {
        button_.SetValue("Visible", "false");
        button_.SetValue("Enable", "false");
      }
      changed |= editable_.Load(section);
    }
    return CFPI2WindowObject<V>::Load(section) || changed;
  }

  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "Text") return SetText(value);
    if (property == "NearText") return SetNearText(value);
    if (property == "TextForce") return editable_.SetText(value, true);
    if (property == "Color" || property == "EditVisible") return editable_.SetValue(property, value);
    if (property == "Index") {
      const int index = Platform::AtoiC(value);
      if (index < 0 || index >= static_cast<int>(list_.size())) return false;
      return SetText(list_[static_cast<size_t>(index)]);
    }
    if (property == "List") {
      std::vector<std::string> items = SplitListValue(value);
      if (items == list_) return false;
      list_ = std::move(items);
      return true;
    }
    if (property == "Option") {
      if (value == "NoEditable") editable_flag_ = false;
      if (value == "AllAreaMenu") allAreaMenu_ = true;
      return editable_.SetValue(property, value);
    }
    return CFPI2WindowObject<V>::SetValue(property, value);
  }

  bool GetValue(const std::string& property, std::string& value) const override {
    if (property == "Text") {
      value = GetCurrentText();
    } else if (property == "NextText") {
      value = GetNextText();
    } else if (property == "PrevText") {
      value = GetPrevText();
    } else if (property == "Editing") {
      return editable_.GetValue(property, value);
    } else if (property == "Index") {
      const auto at = std::find(list_.begin(), list_.end(), GetCurrentText());
      value = Platform::FormatC("%d", at == list_.end() ? -1 : static_cast<int>(at - list_.begin()));
    } else if (property == "ListSize") {
      value = Platform::FormatC("%d", static_cast<int>(list_.size()));
    } else if (property.find("Text") != std::string::npos) {
      const int index = property.size() > 4 ? Platform::AtoiC(property.substr(4)) : 0;
      value = index >= 0 && index < static_cast<int>(list_.size())
                  ? list_[static_cast<size_t>(index)]
                  : std::string();
    } else {
      return false;
    }
    return true;
  }

  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds) override {
    if (!this->IsVisible()) return true;
    const bool button = button_.IsVisible();
    const CFPI2RectF text = this->CalcRect(1, 1, button ? -kButtonWidth : -1, -1);
    editable_.SetRect(text.x, text.y, text.width, text.height);
    editable_.Draw(graphics, clipBounds);
    if (this->IsEnable() && button) {
      const CFPI2RectF b = this->CalcRect(this->GetWidth() - kButtonWidth, 1, -1, -1);
      button_.SetRect(b.x, b.y, b.width, b.height);
      button_.Draw(graphics, clipBounds);
      DrawDropTriangle(graphics, b);
    }
    CFPI2Edge<V> frame(this->GetViewer());
    const CFPI2RectF r = this->GetRect();
    frame.SetRect(r.x, r.y, r.width, r.height);
    frame.SetStyle(this->IsEnable() ? CFPI2Edge<V>::kStyleSunken : CFPI2Edge<V>::kStyleShadow);
    frame.Draw(graphics, clipBounds);
    return true;
  }

  bool OnMessage(const CFPI2Message& message, const CFPI2PointF& point) override {
    if (editable_flag_ && editable_.OnMessage(message, point)) return true;
    if (button_.OnMessage(message, point)) return true;
    if (button_.IsEnable() && message.type == EFPI2MessageType::kLButtonDown && allAreaMenu_ &&
        this->GetRect().Contains(point)) {
      ShowMenu();
      return true;
    }
    return false;
  }

  void Reposition() override { editable_.Reposition(); }

 private:
  // A downward triangle in the button's text colour (the symbol font the
  // look was made with is not at hand).
  static void DrawDropTriangle(QPainter& graphics, const CFPI2RectF& b) {
    const float cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    const float half = std::min(b.width, b.height) / 4;
    QPainterPath path;
    path.moveTo(cx - half, cy - half / 2);
    path.lineTo(cx + half, cy - half / 2);
    path.lineTo(cx, cy + half / 2);
    path.closeSubpath();
    const uint32_t argb = 0xFF000000u;
    graphics.fillPath(path, QColor::fromRgba(argb));
  }

  bool OnNestedEvent(const CFPI2Event& event) override {
    if (event.target == button_.GetId()) {
      return event.code == kFPI2Clicked && ShowMenu();
    }
    if (event.target != editable_.GetId()) return false;
    switch (event.code) {
      case 1:
        if (!this->IsEnable()) return false;
        this->Notify(1);
        this->Notify(2);
        this->Redraw();
        return true;
      case 7:
        if (!this->IsEnable()) return false;
        this->Notify(7);
        return true;
      case 8: this->Notify(8); return true;
      case 3: this->Notify(3); return true;
      default: return false;
    }
  }
  bool OnNestedMessage(const CFPI2Message& message) override {
    if (!message.window || message.window != editable_.GetEditPart().GetWindow()) return false;
    if (message.type == EFPI2MessageType::kKeyDown &&
        (message.key == FPI2Key::kUp || message.key == FPI2Key::kDown)) {
      SetText(message.key == FPI2Key::kUp ? GetPrevText() : GetNextText());
      this->Redraw();
      this->Notify(1);
      this->Notify(2);
      return true;
    }
    V* viewer = this->GetViewer();
    return viewer && viewer->OnMessage(message);
  }

  CFPI2NestedViewer nested_;
  std::vector<std::string> list_;
  CFPI2EditableText<CFPI2NestedViewer> editable_;
  CFPI2Button<CFPI2NestedViewer> button_;
  bool editable_flag_ = true;
  bool allAreaMenu_ = false;
};

}  // namespace DAZ2
