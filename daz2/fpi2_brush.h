#pragma once
// The two fill kinds, the backgrounds of layouts: a brush fills its
// rectangle with one colour ("Brush" sections), a gradation brush with a
// linear gradient between two points that mirrors back and forth beyond them
// ("GradationBrush" sections). Neither takes input. UI thread only.

#include <cstdint>
#include <string>

#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_values.h"

class QPainter;

namespace DAZ2 {

// Fills rect ∩ clipBounds with colour (ARGB); true.
bool FillSolid(QPainter& graphics, const CFPI2RectF& rect, const CFPI2RectF& clipBounds,
               uint32_t argb);
// Fills rect ∩ clipBounds with a gradient from begin (in beginArgb) to end
// (in endArgb) reflected beyond both points; nothing when the points
// coincide. True.
bool FillReflectedGradient(QPainter& graphics, const CFPI2RectF& rect, const CFPI2RectF& clipBounds,
                           const CFPI2PointF& begin, uint32_t beginArgb, const CFPI2PointF& end,
                           uint32_t endArgb);
// A gradient point token measured against the object's own rectangle (not
// the layout): "C" the centre, "R" ("B") from the far edge, any other letter
// from the near edge; a final "%" makes the number a percentage of the
// rectangle's size. Not truncated; a token shorter than two characters is 0.
float EvalGradientToken(EFPI2Axis axis, const std::string& token, const CFPI2RectF& rect);

// One colour over the whole rectangle.
template <typename V>
class CFPI2Brush : public CFPI2Object<V> {
 public:
  explicit CFPI2Brush(V* viewer) : CFPI2Object<V>(viewer) {}

  uint32_t GetColor() const { return color_; }

  // "Color": a system colour name or hexadecimal ARGB.
  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "Color") return AssignIfDifferent(color_, ParseColor(value));
    return CFPI2Object<V>::SetValue(property, value);
  }
  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds) override {
    return FillSolid(graphics, this->GetRect(), clipBounds, color_);
  }
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("Color"))
      changed = AssignIfDifferent(color_, ParseColor(section.GetRawString("Color")));
    return CFPI2Object<V>::Load(section) || changed;
  }
  bool IsOpaque() const override { return (color_ >> 24) == 0xFF; }

 private:
  uint32_t color_ = ArgbFromSysColor(ESysColor::kBtnFace);
};

// A linear gradient between two points of the object's own rectangle.
template <typename V>
class CFPI2GradationBrush : public CFPI2Object<V> {
 public:
  explicit CFPI2GradationBrush(V* viewer) : CFPI2Object<V>(viewer) {}

  const std::string& GetBeginXToken() const { return beginX_; }
  const std::string& GetBeginYToken() const { return beginY_; }
  const std::string& GetEndXToken() const { return endX_; }
  const std::string& GetEndYToken() const { return endY_; }
  uint32_t GetBeginColor() const { return beginColor_; }
  uint32_t GetEndColor() const { return endColor_; }
  // The two points in layout units.
  CFPI2PointF GetBeginPoint() const { return EvalPoint(beginX_, beginY_); }
  CFPI2PointF GetEndPoint() const { return EvalPoint(endX_, endY_); }

  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds) override {
    return FillReflectedGradient(graphics, this->GetRect(), clipBounds, GetBeginPoint(),
                                 beginColor_, GetEndPoint(), endColor_);
  }
  // BeginPos, EndPos, BeginColor, EndColor (hexadecimal only), then the
  // common keys.
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("BeginPos")) {
      changed |= AssignIfDifferent(beginX_, section.GetItem("BeginPos", 0, "L0"));
      changed |= AssignIfDifferent(beginY_, section.GetItem("BeginPos", 1, "T0"));
    }
    if (section.HasKey("EndPos")) {
      changed |= AssignIfDifferent(endX_, section.GetItem("EndPos", 0, "R0"));
      changed |= AssignIfDifferent(endY_, section.GetItem("EndPos", 1, "B0"));
    }
    if (section.HasKey("BeginColor"))
      changed |= AssignIfDifferent(beginColor_, ParseHexColor(section.GetRawString("BeginColor")));
    if (section.HasKey("EndColor"))
      changed |= AssignIfDifferent(endColor_, ParseHexColor(section.GetRawString("EndColor")));
    return CFPI2Object<V>::Load(section) || changed;
  }
  bool IsOpaque() const override {
    return (beginColor_ >> 24) == 0xFF && (endColor_ >> 24) == 0xFF;
  }

 private:
  CFPI2PointF EvalPoint(const std::string& x, const std::string& y) const {
    const CFPI2RectF rect = this->GetRect();
    return {EvalGradientToken(EFPI2Axis::kX, x, rect), EvalGradientToken(EFPI2Axis::kY, y, rect)};
  }

  std::string beginX_ = "L0";
  std::string beginY_ = "T0";
  std::string endX_ = "R0";
  std::string endY_ = "B0";
  uint32_t beginColor_ = 0;
  uint32_t endColor_ = 0;
};

}  // namespace DAZ2
