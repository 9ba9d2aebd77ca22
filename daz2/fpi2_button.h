#pragma once
// Clickable layout objects.
//
// CFPI2ButtonCommon<V> is the behaviour every button kind shares: the
// latched "Pushed" mode and its check-button toggle, hover and press driven
// by the mouse, the events sent to the host (5 and 12 on entering, 6 and 13
// on leaving, 7 and 5 on a press, 1 on a release over the button, 6 after
// every release) and the shared tooltip. CFPI2Button<V> is the drawn push
// button of "Button" sections: a face in one colour per look, clipped to the
// outline of its border, a raised or sunken border and a centred caption.
// The image button (fpi2_image_button.h) draws the same looks with pictures.
//
// Mouse capture is a record the viewer keeps (event 5 takes it, 6 gives it
// up); hovering never grabs the pointer. UI thread only.

#include <QPainterPath>
#include <cstdint>
#include <string>
#include <vector>

#include "daz2/fpi2_edge.h"
#include "daz2/fpi2_event.h"
#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_message.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_text.h"
#include "daz2/fpi2_values.h"

class QPainter;

namespace DAZ2 {

// The looks a button is drawn in.
enum EFPI2ButtonState {
  kFPI2ButtonNormal = 0,
  kFPI2ButtonPushed = 1,
  kFPI2ButtonHover = 2,
  kFPI2ButtonDisabled = 3,
  kFPI2ButtonInvisible = 4,
};

// The mode and mouse state of a button, whatever its viewer type, so that
// code holding any layout object can ask a button for it.
class CFPI2ButtonCommonBase {
 public:
  bool IsPushed() const { return pushed_; }
  bool IsHover() const { return hover_; }
  bool IsClicked() const { return clicked_; }
  bool IsCheckButton() const { return checkButton_; }
  bool IsPushedInvisible() const { return pushedInvisible_; }
  bool IsPushedTurnOver() const { return pushedTurnOver_; }
  const std::string& GetToolTipText() const { return tooltip_; }

 protected:
  // The look for these flags: invisible when the shown pushed state (Pushed,
  // reversed by PushedTurnOver) hides the button, then disabled, then pushed
  // (shown pushed, or pressed with the pointer over it), then hover, else
  // normal.
  int GetStateFor(bool enable) const;

  CFPI2ButtonCommonBase() = default;
  ~CFPI2ButtonCommonBase() = default;

  std::string tooltip_;  // layout-text bytes; empty: no tooltip
  bool pushed_ = false;
  bool hover_ = false;
  bool clicked_ = false;  // pressed over the button and not yet released
  bool pushedAtPress_ = false;
  bool checkButton_ = false;
  bool pushedInvisible_ = false;
  bool pushedTurnOver_ = false;
};

// The mouse handling, properties and keys every button kind shares.
template <typename V>
class CFPI2ButtonCommon : public CFPI2NotifyObject<V>, public CFPI2ButtonCommonBase {
 public:
  explicit CFPI2ButtonCommon(V* viewer) : CFPI2NotifyObject<V>(viewer) {}

  // The look for the button as it is now (EFPI2ButtonState).
  int GetState() const { return this->GetStateFor(this->IsEnable()); }

  // "Pushed", "Hover" and "Clicked" ("true" exactly is true). "Enable" set to
  // "false" on an enabled button first drops hover and press and sends 6, so
  // a held capture is released. Nothing is redrawn here.
  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "Pushed") return AssignIfDifferent(pushed_, value == "true");
    if (property == "Hover") return AssignIfDifferent(hover_, value == "true");
    if (property == "Clicked") return AssignIfDifferent(clicked_, value == "true");
    if (property == "Enable" && value == "false" && this->IsEnable()) {
      clicked_ = false;
      hover_ = false;
      this->Notify(kFPI2ReleaseCapture);
    }
    return CFPI2NotifyObject<V>::SetValue(property, value);
  }
  // "Pushed" and "Clicked" as "true" or "false", else the common ones.
  bool GetValue(const std::string& property, std::string& value) const override {
    if (property == "Pushed" || property == "Clicked") {
      value = (property == "Pushed" ? pushed_ : clicked_) ? "true" : "false";
      return true;
    }
    return CFPI2NotifyObject<V>::GetValue(property, value);
  }
  // Option (Pushed, CheckButton, PushedInvisible, PushedTurnOver) and ToolTip
  // (not unescaped), then the common keys.
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("Option")) {
      changed |= AssignIfDifferent(pushed_, section.HasItem("Option", "Pushed"));
      changed |= AssignIfDifferent(checkButton_, section.HasItem("Option", "CheckButton"));
      changed |= AssignIfDifferent(pushedInvisible_, section.HasItem("Option", "PushedInvisible"));
      changed |= AssignIfDifferent(pushedTurnOver_, section.HasItem("Option", "PushedTurnOver"));
    }
    if (section.HasKey("ToolTip"))
      changed |= AssignIfDifferent(tooltip_, section.GetRawString("ToolTip"));
    return CFPI2NotifyObject<V>::Load(section) || changed;
  }

  bool OnMessage(const CFPI2Message& message, const CFPI2PointF& point) override {
    V* viewer = this->GetViewer();
    if (!viewer || !this->IsEnable() || !this->IsVisible() ||
        !this->IsInGroup(viewer->GetGroup()) || (pushed_ && pushedInvisible_))
      return false;
    switch (message.type) {
      case EFPI2MessageType::kMouseMove: {
        const bool inside = HitTest(point);
        if (inside == hover_) return false;
        hover_ = inside;
        this->Notify(inside ? kFPI2TakeCapture : kFPI2ReleaseCapture);
        this->Notify(inside ? kFPI2PointerEntered : kFPI2PointerLeft);
        this->Redraw();
        viewer->UpdateToolTip(inside ? GetToolTip() : std::string(), this);
        return true;
      }
      case EFPI2MessageType::kLButtonDown:
      case EFPI2MessageType::kLButtonDblClk:
        if (!HitTest(point)) return false;
        pushedAtPress_ = pushed_;
        if (!clicked_) {
          clicked_ = true;
          this->Redraw();
        }
        this->Notify(kFPI2FocusTo);
        this->Notify(kFPI2TakeCapture);
        return true;
      case EFPI2MessageType::kLButtonUp:
        if (!clicked_) return false;
        if (HitTest(point)) {
          // The host sees the new mode when it handles the click.
          if (checkButton_) pushed_ = !pushedAtPress_;
          this->Notify(kFPI2Clicked);
        }
        clicked_ = false;
        this->Redraw();
        this->Notify(kFPI2ReleaseCapture);
        return true;
      default: return false;
    }
  }

  // Left and top edges included, right and bottom excluded.
  virtual bool HitTest(const CFPI2PointF& point) const { return this->GetRect().Contains(point); }
  virtual std::string GetToolTip() const { return tooltip_; }
};

// Face colours by look from a "FaceColor" list: one entry per item the text
// tokenizer yields among the comma-separated items; "DefaultFaceColor" is
// the button-face colour, anything else hexadecimal ARGB.
std::vector<uint32_t> ParseFaceColors(const std::string& value);
// The face of a look: normal uses entry 0; pushed and hover their own entry
// when there is one, else entry 0; disabled entry 3 only (else no face).
uint32_t SelectFaceColor(const std::vector<uint32_t>& colors, int state);
// Fills rect ∩ clipBounds with argb inside outline (a border's outline).
void FillButtonFace(QPainter& graphics, const QPainterPath& outline, const CFPI2RectF& rect,
                    const CFPI2RectF& clipBounds, uint32_t argb);

// The drawn push button: face, border and caption.
template <typename V>
class CFPI2Button : public CFPI2ButtonCommon<V> {
 public:
  explicit CFPI2Button(V* viewer)
      : CFPI2ButtonCommon<V>(viewer), caption_(viewer), border_(viewer) {
    caption_.SetAlign(kFPI2AlignCenter, kFPI2AlignCenter);
  }

  const CFPI2Text<V>& GetCaption() const { return caption_; }
  const CFPI2Edge<V>& GetBorder() const { return border_; }
  uint32_t GetTextColor() const { return textColor_; }
  const std::vector<uint32_t>& GetFaceColors() const { return faceColors_; }
  bool HasEdgeOption() const { return edge_; }

  // False when value is the text the colours were last made from.
  bool SetFaceColor(const std::string& value) {
    if (value == faceColorText_) return false;
    faceColorText_ = value;
    faceColors_ = ParseFaceColors(value);
    return true;
  }
  uint32_t GetFaceColor(int state) const { return SelectFaceColor(faceColors_, state); }

  // "FaceColor", "TextColor" (hexadecimal), "Text", else the common button's.
  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "FaceColor") return SetFaceColor(value);
    if (property == "TextColor") return AssignIfDifferent(textColor_, ParseHexColor(value));
    if (property == "Text") return caption_.SetText(value);
    return CFPI2ButtonCommon<V>::SetValue(property, value);
  }
  // "FaceColor": the first face colour as "0x%x" (0 without colours).
  bool GetValue(const std::string& property, std::string& value) const override {
    if (property == "FaceColor") {
      value = Platform::FormatC("0x%x", GetFaceColor(kFPI2ButtonNormal));
      return true;
    }
    return CFPI2ButtonCommon<V>::GetValue(property, value);
  }
  // Text (unescaped), TextColor, FaceColor, Font (points, never relative;
  // face), Outline, Round (the border then reads the whole section), Option
  // (Edge), then the common button keys.
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("Text"))
      changed |= caption_.SetText(section.GetString("Text", std::string(), true));
    if (section.HasKey("TextColor"))
      changed |= AssignIfDifferent(textColor_, ParseHexColor(section.GetRawString("TextColor")));
    if (section.HasKey("FaceColor")) changed |= SetFaceColor(section.GetRawString("FaceColor"));
    if (section.HasKey("Font")) {
      changed |= caption_.SetFontSize(section.GetIntItem("Font", 0, 10));
      changed |= caption_.SetFontName(section.GetItem("Font", 1, this->GetFontName()));
    }
    if (section.HasKey("Outline")) {
      changed |= caption_.SetOutlineSize(section.GetIntItem("Outline", 0, 0));
      changed |= caption_.SetOutlineColor(static_cast<uint32_t>(section.GetHexItem("Outline")));
    }
    if (section.HasKey("Round")) changed |= border_.Load(section);
    if (section.HasKey("Option"))
      changed |= AssignIfDifferent(edge_, section.HasItem("Option", "Edge"));
    return CFPI2ButtonCommon<V>::Load(section) || changed;
  }

  // Nothing in the invisible look (false). Otherwise the face, the border
  // (raised on hover, sunken when pushed, shadow when disabled; in the
  // normal and disabled looks only with the Edge option) and the caption,
  // one unit lower right when pushed and in the shadow colour when disabled.
  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds) override {
    const int state = this->GetState();
    if (state == kFPI2ButtonInvisible) return false;
    const CFPI2RectF rect = this->GetRect();
    border_.SetRect(rect.x, rect.y, rect.width, rect.height);
    const uint32_t face = GetFaceColor(state);
    if (face > 0x00FFFFFFu) {
      QPainterPath outline;
      border_.BuildPath(outline);
      FillButtonFace(graphics, outline, rect, clipBounds, face);
    }
    CFPI2RectF captionRect = rect;
    uint32_t captionColor = textColor_;
    int borderStyle = -1;
    switch (state) {
      case kFPI2ButtonNormal:
        if (edge_) borderStyle = CFPI2Edge<V>::kStyleRaised;
        break;
      case kFPI2ButtonPushed:
        borderStyle = CFPI2Edge<V>::kStyleSunken;
        captionRect.x += 1;
        captionRect.y += 1;
        break;
      case kFPI2ButtonHover: borderStyle = CFPI2Edge<V>::kStyleRaised; break;
      case kFPI2ButtonDisabled:
        if (edge_) borderStyle = CFPI2Edge<V>::kStyleShadow;
        captionColor = ArgbFromSysColor(ESysColor::kBtnShadow);
        break;
      default: break;
    }
    if (borderStyle >= 0) {
      border_.SetStyle(borderStyle);
      border_.Draw(graphics, clipBounds);
    }
    caption_.SetColor(captionColor);
    caption_.SetRect(captionRect.x, captionRect.y, captionRect.width, captionRect.height);
    caption_.SetAlign(kFPI2AlignCenter, kFPI2AlignCenter);
    caption_.Draw(graphics, clipBounds);
    return true;
  }

 private:
  CFPI2Text<V> caption_;
  CFPI2Edge<V> border_;
  uint32_t textColor_ = 0xFF000000u;
  std::vector<uint32_t> faceColors_;
  std::string faceColorText_;
  bool edge_ = false;
};

}  // namespace DAZ2
