#pragma once
// The image button ("ImageButton" sections): a button drawn with one
// picture per look (normal, pushed, hover, disabled), each look falling back
// to the normal picture, and clickable only where its picture is opaque, so
// a round picture is round to the mouse as well. Everything else is the
// common button's (fpi2_button.h). UI thread only.

#include <string>

#include "daz2/fpi2_button.h"
#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_image.h"

class QPainter;

namespace DAZ2 {

// A button drawn with one picture per look.
template <typename V>
class CFPI2ImageButton : public CFPI2ButtonCommon<V> {
 public:
  explicit CFPI2ImageButton(V* viewer)
      : CFPI2ButtonCommon<V>(viewer),
        normalPicture_(viewer),
        pushedPicture_(viewer),
        hoverPicture_(viewer),
        disabledPicture_(viewer) {}

  // The picture of a look: normal, pushed, hover, disabled (also for the
  // invisible look); the normal one for anything else.
  const CFPI2Image<V>& GetPicture(int state) const { return SelectPicture(*this, state); }

  // NormalFileName, PushedFileName, HoverFileName, DisableFileName (each
  // path[,x,y,w,h] as an Image's FileName), then the common button keys. A
  // missing or unreadable file leaves its picture empty.
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    changed |= LoadPicture(section, "NormalFileName", normalPicture_);
    changed |= LoadPicture(section, "PushedFileName", pushedPicture_);
    changed |= LoadPicture(section, "HoverFileName", hoverPicture_);
    changed |= LoadPicture(section, "DisableFileName", disabledPicture_);
    return CFPI2ButtonCommon<V>::Load(section) || changed;
  }

  // The look's picture, else the normal one, stretched over the button;
  // true also when there is nothing to draw. No face, border or caption.
  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds) override {
    const int state = this->GetState();
    if (!DrawPicture(SelectPicture(*this, state), graphics, clipBounds))
      DrawPicture(normalPicture_, graphics, clipBounds);
    return true;
  }

  // Inside the button's rectangle and on an opaque pixel of the picture the
  // current look shows (the normal one when the look has none).
  bool HitTest(const CFPI2PointF& point) const override {
    const CFPI2RectF rect = this->GetRect();
    if (!rect.Contains(point)) return false;
    const CFPI2Image<V>& look = GetPicture(this->GetState());
    const CFPI2Image<V>& shown = look.GetPicture().HasImage() ? look : normalPicture_;
    return shown.GetPixel(point, rect);
  }

 private:
  // The picture of a look, const or not as the button is.
  template <typename Self>
  static auto& SelectPicture(Self& self, int state) {
    switch (state) {
      case kFPI2ButtonPushed: return self.pushedPicture_;
      case kFPI2ButtonHover: return self.hoverPicture_;
      case kFPI2ButtonDisabled:
      case kFPI2ButtonInvisible: return self.disabledPicture_;
      default: return self.normalPicture_;
    }
  }

  bool LoadPicture(const WideUse::CIniSection& section, const char* key, CFPI2Image<V>& picture) {
    if (!section.HasKey(key)) return false;
    return picture.LoadFile(section.GetItem(key, 0), section.GetFloatItem(key, 1, 0),
                            section.GetFloatItem(key, 2, 0), section.GetFloatItem(key, 3, 0),
                            section.GetFloatItem(key, 4, 0));
  }

  bool DrawPicture(CFPI2Image<V>& picture, QPainter& graphics, const CFPI2RectF& clipBounds) {
    if (!picture.GetPicture().HasImage()) return false;
    const CFPI2RectF rect = this->GetRect();
    picture.SetRect(rect.x, rect.y, rect.width, rect.height);
    picture.Draw(graphics, clipBounds);
    return true;
  }

  // Owned here and drawn by the button; never in the viewer's lists.
  CFPI2Image<V> normalPicture_;
  CFPI2Image<V> pushedPicture_;
  CFPI2Image<V> hoverPicture_;
  CFPI2Image<V> disabledPicture_;
};

}  // namespace DAZ2
