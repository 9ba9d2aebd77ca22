#pragma once
// The editable text ("EditableText" sections): a text drawn on the canvas
// that turns into an edit box while it is edited, after a click on it or
// when Tab navigation reaches it. Editing ends with Return (single-line),
// the loss of the box's focus, a click elsewhere, disabling the object or
// "EditVisible" set to anything but "true"; the typed text then becomes the
// shown one (only a valid number with the Number option). Events: 7 when
// editing begins; at its end 1 and 2 when the shown text changed or Return
// ended it, 3 for Return, then 8. UI thread only.

#include <QPainter>
#include <string>

#include "daz2/fpi2_brush.h"
#include "daz2/fpi2_edge.h"
#include "daz2/fpi2_edit.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_text.h"

namespace DAZ2 {

// A number as the Number option accepts it: digits, at most one ".", and a
// "-" only as the first byte; the empty text too.
bool IsEditableNumber(const std::string& text);

template <typename V>
class CFPI2EditableText : public CFPI2WindowObject<V> {
 public:
  enum EOption { kBackColorWhite = 1, kEdge = 2, kNumber = 4 };

  explicit CFPI2EditableText(V* viewer)
      : CFPI2WindowObject<V>(viewer), text_(viewer), edit_(viewer), edge_(viewer) {
    text_.SetValue("NoWrap", "true");
    edit_.SetValue("Visible", "false");
  }
  ~CFPI2EditableText() override = default;

  bool IsEditing() const { return edit_.IsVisible(); }
  int GetOptions() const { return options_; }
  bool IsPassword() const { return password_; }
  const CFPI2Text<V>& GetTextPart() const { return text_; }
  CFPI2Edit<V>& GetEditPart() { return edit_; }
  std::string GetEditPartText() const { return edit_.GetText(); }

  // Shows the edit box over the text with the text in it; event 7.
  bool BeginEdit() {
    if (IsEditing()) return false;
    edit_.SetValue("Visible", "true");
    edit_.SetText(text_.GetText());
    edit_.Reposition();
    this->Notify(7);
    this->Redraw();
    return true;
  }
  // Takes the typed text (a valid number only, with Number), sends the
  // closing events and removes the box.
  bool EndEdit() {
    if (!IsEditing() || ending_) return false;
    ending_ = true;
    bool changed;
    if ((options_ & kNumber) && !IsEditableNumber(edit_.GetText()))
      changed = edit_.SetText(text_.GetText());
    else
      changed = text_.SetText(edit_.GetText());
    if (changed || return_) {
      this->Notify(1);
      this->Notify(2);
      if (return_) this->Notify(3);
    }
    this->Notify(8);
    edit_.SetValue("Visible", "false");
    edit_.Reposition();
    if (this->GetViewer() && this->GetViewer()->GetHwnd()) this->GetViewer()->GetHwnd()->FocusWindow();
    this->Redraw();
    return_ = false;
    ending_ = false;
    return true;
  }
  // Without force, while editing only the box gets the text.
  bool SetText(const std::string& text, bool force) {
    bool changed = edit_.SetText(text);
    if (force || !IsEditing()) changed |= text_.SetText(text);
    return changed;
  }

  bool Load(const WideUse::CIniSection& section) override {
    bool changed = text_.Load(section);
    changed |= edit_.Load(section);
    edit_.SetTabStop(false);
    if (section.HasKey("Option")) {
      int bits = 0;
      if (section.HasItem("Option", "BackColorWhite")) bits |= kBackColorWhite;
      if (section.HasItem("Option", "Edge")) {
        bits |= kEdge;
        edit_.SetEdgeFlag(false);
      }
      if (section.HasItem("Option", "Number")) bits |= kNumber;
      changed |= AssignIfDifferent(options_, bits);
      if (section.HasItem("Option", "SingleLine")) changed |= text_.SetValue("NoWrap", "true");
      if (section.HasItem("Option", "MultiLine")) changed |= text_.SetValue("NoWrap", "false");
      if (section.HasItem("Option", "Password")) password_ = true;
      if (section.HasItem("Option", "SelectAll")) selectAll_ = true;
    }
    if (section.HasKey("Round")) changed |= edge_.Load(section);
    edit_.SetValue("Visible", "false");
    return CFPI2WindowObject<V>::Load(section) || changed;
  }

  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "Text") return SetText(value, false);
    if (property == "Color") return text_.SetValue(property, value);
    if (property == "HAlign") {
      const bool changed = text_.SetHAlign(value);
      return edit_.GetStyle().alignment != EditAlignmentFromLetter(value)
                 ? (edit_.SetAlignment(EditAlignmentFromLetter(value)), true)
                 : changed;
    }
    if (property == "Font") {
      const bool changed = text_.SetValue(property, value);
      return edit_.SetValue(property, value) || changed;
    }
    if (property == "Return") return AssignIfDifferent(return_, value == "true");
    if (property == "SelectAll") return AssignIfDifferent(selectAll_, value == "true");
    if (property == "Enable") {
      if (value == "false") EndEdit();
      return CFPI2WindowObject<V>::SetValue(property, value);
    }
    if (property == "EditVisible") {
      if (value == "true") {
        BeginEdit();
        SelectWholeText();
      } else {
        EndEdit();
      }
      return CFPI2WindowObject<V>::SetValue(property, value);
    }
    if (property == "SelectPosition") return edit_.SetValue(property, value);
    if (property == "Option") {
      const int before = options_;
      if (value == "Edge") {
        edit_.SetEdgeFlag(false);
        options_ |= kEdge;
      } else if (value == "SelectAll") {
        selectAll_ = true;
      } else if (value == "SingleLine") {
        text_.SetValue("NoWrap", "true");
      } else if (value == "MultiLine") {
        text_.SetValue("NoWrap", "false");
      }
      return options_ != before;
    }
    if (property == "ReadOnly") return edit_.SetValue(property, value);
    if (property == "BackColorWhite") {
      const int bits = value == "true" ? options_ | kBackColorWhite : options_ & ~kBackColorWhite;
      return AssignIfDifferent(options_, bits);
    }
    return CFPI2WindowObject<V>::SetValue(property, value);
  }

  bool GetValue(const std::string& property, std::string& value) const override {
    if (property == "Text") {
      value = edit_.GetText();
    } else if (property == "Editing") {
      value = IsEditing() ? "true" : "false";
    } else if (property == "Return") {
      value = return_ ? "true" : "false";
    } else if (property == "Focus") {
      value = edit_.GetWindow() && edit_.GetWindow()->HasFocus() ? "true" : "false";
    } else if (property == "SelectPosition") {
      return edit_.GetValue(property, value);
    } else {
      return CFPI2WindowObject<V>::GetValue(property, value);
    }
    return true;
  }

  bool OnMessage(const CFPI2Message& message, const CFPI2PointF& point) override {
    using T = EFPI2MessageType;
    IFPI2ChildEdit* window = edit_.GetWindow();
    switch (message.type) {
      case T::kKillFocus:
        if (!return_ && window && message.window == window) EndEdit();
        return false;
      case T::kKeyDown:
        if (text_.IsNoWrap() && window && message.window == window &&
            message.key == FPI2Key::kReturn) {
          return_ = true;
          EndEdit();
          return true;
        }
        return false;
      case T::kLButtonDown: {
        V* viewer = this->GetViewer();
        const bool inside = this->GetRect().Contains(point) && viewer &&
                            viewer->GetCanvasRectAtOrigin().Contains(point);
        if (!inside) {
          EndEdit();
        } else if (this->IsEnable()) {
          BeginEdit();
          if (IFPI2ChildEdit* box = edit_.GetWindow()) {
            if (selectAll_) {
              box->SetSelection(0, -1);
              box->ScrollCaret();
            } else {
              box->SetSelection(-1, -1);
              box->ScrollCaret();
              box->ClickAt(QPoint(message.x, message.y));
            }
          }
        }
        return false;
      }
      default: return false;
    }
  }

  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds) override {
    const CFPI2RectF rect = this->GetRect();
    if (options_ & kBackColorWhite) {
      CFPI2Brush<V> white(this->GetViewer());
      white.SetValue("Color", "FFFFFFFF");
      white.SetRect(rect.x, rect.y, rect.width, rect.height);
      white.Draw(graphics, clipBounds);
    }
    CFPI2RectF inner = rect;
    if (options_ & kEdge) {
      edge_.SetRect(rect.x, rect.y, rect.width, rect.height);
      edge_.SetStyle(CFPI2Edge<V>::kStyleSunken);
      edge_.Draw(graphics, clipBounds);
      inner = this->CalcRect(1, 1, -1, -1);
    }
    text_.SetRect(inner.x, inner.y, inner.width, inner.height);
    edit_.SetRect(inner.x, inner.y, inner.width, inner.height);
    if (IsEditing()) return true;
    if (!password_) return text_.Draw(graphics, clipBounds);
    const std::string real = text_.GetText();
    text_.SetText(std::string(real.size(), '*'));
    text_.Draw(graphics, clipBounds);
    text_.SetText(real);
    return true;
  }

  void Reposition() override { edit_.Reposition(); }

 private:
  void SelectWholeText() {
    if (IFPI2ChildEdit* box = edit_.GetWindow()) {
      box->SetSelection(0, -1);
      box->ScrollCaret();
    }
  }

  CFPI2Text<V> text_;
  CFPI2Edit<V> edit_;
  CFPI2Edge<V> edge_;
  int options_ = 0;
  bool password_ = false;
  bool selectAll_ = false;
  bool return_ = false;
  bool ending_ = false;  // an ending in progress (its events may ask for another)
};

}  // namespace DAZ2
