#pragma once
// The edge kind ("Edge" sections): a frame along the inside of the object's
// rectangle in the manner of a raised or sunken control border, each side in
// its own colour, each corner with its own radius, one pen width. Buttons
// embed one as their border and clip their face to its outline. UI thread
// only.

#include <QPainterPath>
#include <array>
#include <cstdint>
#include <string>

#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_values.h"

class QPainter;

namespace DAZ2 {

// The edges, radii and pen width an edge is drawn from (layout units).
struct CFPI2EdgeShape {
  float left = 0, top = 0, right = 0, bottom = 0;
  float radiusTopLeft = 0, radiusTopRight = 0, radiusBottomLeft = 0, radiusBottomRight = 0;
  float width = 1;
};

enum EFPI2EdgeSide { kFPI2SideRight, kFPI2SideBottom, kFPI2SideLeft, kFPI2SideTop };

// The four open strokes of a frame, in drawing order right, bottom, left,
// top. The pixels of the rectangle run from left to right - 1; the strokes
// lie floor(width / 2) inside it. Each side owns the half of each corner
// next to it; a rounded corner is two 45-degree cardinal-spline pieces.
std::array<QPainterPath, 4> BuildEdgeSides(const CFPI2EdgeShape& shape);
// Adds the frame's outline to path as one new figure; the left and top
// lines move inward by width / 2 when the width is above 1.
void AddEdgeOutline(QPainterPath& path, const CFPI2EdgeShape& shape);
// Strokes the four sides, anti-aliased, each in its colour (indexed by
// EFPI2EdgeSide), with flat caps and mitred joins.
void DrawEdge(QPainter& graphics, const CFPI2EdgeShape& shape,
              const std::array<uint32_t, 4>& sideColors);

template <typename V>
class CFPI2Edge : public CFPI2Object<V> {
 public:
  // Style numbers of SetStyle.
  enum EStyle {
    kStyleClear = 0,
    kStyleLight = 1,
    kStyleShadow = 2,
    kStyleRaised = 3,
    kStyleSunken = 4
  };

  explicit CFPI2Edge(V* viewer) : CFPI2Object<V>(viewer) { SetStyle(kStyleRaised); }

  uint32_t GetColor(EFPI2EdgeSide side) const { return colors_[side]; }
  void SetColor(EFPI2EdgeSide side, uint32_t argb) { colors_[side] = argb; }
  const CFPI2EdgeShape& GetShapeSettings() const { return settings_; }
  float GetPenWidth() const { return settings_.width; }

  // Sets the four colours from system colours: 0 all transparent, 1 all
  // highlight, 2 all shadow, 3 raised (light top and left), 4 sunken.
  bool SetStyle(int style) {
    const uint32_t light = ArgbFromSysColor(ESysColor::kBtnHighlight);
    const uint32_t shadow = ArgbFromSysColor(ESysColor::kBtnShadow);
    uint32_t topLeft = 0, bottomRight = 0;
    switch (style) {
      case kStyleLight: topLeft = bottomRight = light; break;
      case kStyleShadow: topLeft = bottomRight = shadow; break;
      case kStyleRaised: topLeft = light, bottomRight = shadow; break;
      case kStyleSunken: topLeft = shadow, bottomRight = light; break;
      default: break;
    }
    colors_[kFPI2SideTop] = colors_[kFPI2SideLeft] = topLeft;
    colors_[kFPI2SideBottom] = colors_[kFPI2SideRight] = bottomRight;
    return true;
  }

  // The sides with the pen; the clip bounds are not used.
  bool Draw(QPainter& graphics, const CFPI2RectF&) override {
    DrawEdge(graphics, CurrentShape(), colors_);
    return true;
  }
  // TColor, LColor, RColor, BColor, AllColor (hexadecimal), Width, Round,
  // Option (Raised, then Sunken), then the common keys; true when a member
  // changed.
  bool Load(const WideUse::CIniSection& section) override {
    const std::array<uint32_t, 4> colorsBefore = colors_;
    const CFPI2EdgeShape before = settings_;
    const std::array<std::pair<const char*, EFPI2EdgeSide>, 4> sideKeys = {
        {{"TColor", kFPI2SideTop},
         {"LColor", kFPI2SideLeft},
         {"RColor", kFPI2SideRight},
         {"BColor", kFPI2SideBottom}}};
    for (const auto& [key, side] : sideKeys) {
      if (section.HasKey(key)) colors_[side] = ParseHexColor(section.GetRawString(key));
    }
    if (section.HasKey("AllColor")) colors_.fill(ParseHexColor(section.GetRawString("AllColor")));
    if (section.HasKey("Width")) {
      const float width = AtofFloat(section.GetRawString("Width"));
      if (width >= 0) settings_.width = width;
    }
    if (section.HasKey("Round")) {
      settings_.radiusTopLeft = section.GetFloatItem("Round", 0, 0);
      settings_.radiusTopRight = section.GetFloatItem("Round", 1, 0);
      settings_.radiusBottomLeft = section.GetFloatItem("Round", 2, 0);
      settings_.radiusBottomRight = section.GetFloatItem("Round", 3, 0);
    }
    if (section.HasItem("Option", "Raised")) SetStyle(kStyleRaised);
    if (section.HasItem("Option", "Sunken")) SetStyle(kStyleSunken);
    const bool changed = colors_ != colorsBefore || !SameShape(settings_, before);
    return CFPI2Object<V>::Load(section) || changed;
  }
  // Adds the rounded outline as one figure (the button face's clip).
  virtual bool BuildPath(QPainterPath& path) const {
    AddEdgeOutline(path, CurrentShape());
    return true;
  }

 private:
  static bool SameShape(const CFPI2EdgeShape& a, const CFPI2EdgeShape& b) {
    return a.radiusTopLeft == b.radiusTopLeft && a.radiusTopRight == b.radiusTopRight &&
           a.radiusBottomLeft == b.radiusBottomLeft && a.radiusBottomRight == b.radiusBottomRight &&
           a.width == b.width;
  }
  CFPI2EdgeShape CurrentShape() const {
    CFPI2EdgeShape shape = settings_;
    shape.left = this->GetLeft();
    shape.top = this->GetTop();
    shape.right = this->GetRight();
    shape.bottom = this->GetBottom();
    return shape;
  }

  std::array<uint32_t, 4> colors_{};
  CFPI2EdgeShape settings_;
};

}  // namespace DAZ2
