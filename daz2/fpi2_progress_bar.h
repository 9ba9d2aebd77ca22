#pragma once
// The progress bar ("ProgressBar" sections): a track showing Value between
// Min and Max (either may be the larger) as a part filled with a gradient,
// the rest in a background colour, inside a one-pixel sunken border. A bar
// wider than tall fills from the left, a taller one from the bottom up. It
// takes no input. Min, Max, Value and PlaySize are kept at single precision
// whichever way they are set. UI thread only.

#include <algorithm>
#include <cstdint>
#include <string>

#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_values.h"

class QPainter;

namespace DAZ2 {

// The range and value of a bar.
struct CFPI2ProgressRange {
  double min = 0;
  double max = 100;
  double value = 0;
  double playSize = 1;  // margin kept at each end of the track, layout units
};

// v rounded to single precision (beyond its range: infinity).
double RoundToSingle(double v);
// The fraction of the track that is filled: Value clamped into the range
// (whichever end is larger), 0 for an empty range or one that is not a
// number.
double ProgressFraction(const CFPI2ProgressRange& range);
// Where the filled part ends: a horizontal coordinate from the left, or a
// vertical one from the bottom up, PlaySize inside each end.
float ProgressPosition(const CFPI2ProgressRange& range, const CFPI2RectF& rect, bool vertical);
// Back colour beyond the position, the gradient (spanning the whole track)
// before it, then a sunken one-pixel border; each fill within clipBounds.
void DrawProgressBar(QPainter& graphics, const CFPI2RectF& rect, const CFPI2RectF& clipBounds,
                     float position, bool vertical, uint32_t beginArgb, uint32_t endArgb,
                     uint32_t backArgb);

// The range, value and their properties; draws nothing itself.
template <typename V>
class CFPI2ProgressBarCommon : public CFPI2Object<V> {
 public:
  explicit CFPI2ProgressBarCommon(V* viewer) : CFPI2Object<V>(viewer) {}

  const CFPI2ProgressRange& GetRange() const { return range_; }

  // "Value" (a number) and "ValuePosition" (a horizontal layout coordinate
  // turned into a value, not clamped; ignored on a bar without width); true
  // when the stored value changed. Other names are the common properties.
  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "Value") return AssignIfDifferent(range_.value, Single(value));
    if (property == "ValuePosition") {
      const double width = this->GetWidth();
      if (width == 0) return false;
      const double x = Platform::AtofC(value);
      const double v = range_.min + (x - this->GetLeft()) / width * (range_.max - range_.min);
      return AssignIfDifferent(range_.value, RoundToSingle(v));
    }
    return CFPI2Object<V>::SetValue(property, value);
  }
  // "Value" clamped into the range and "ValuePosition" (the left edge for an
  // empty range), printed with "%g"; no other property is answered.
  bool GetValue(const std::string& property, std::string& value) const override {
    if (property == "Value") {
      const double lo = std::min(range_.min, range_.max), hi = std::max(range_.min, range_.max);
      value = Platform::FormatC("%g", std::clamp(range_.value, lo, hi));
      return true;
    }
    if (property == "ValuePosition") {
      double x = this->GetLeft();
      if (range_.max != range_.min)
        x += (range_.value - range_.min) / (range_.max - range_.min) * this->GetWidth();
      value = Platform::FormatC("%g", x);
      return true;
    }
    return false;
  }
  // Max, Min, Value, PlaySize (a negative one is ignored), then the common
  // keys.
  bool Load(const WideUse::CIniSection& section) override {
    const CFPI2ProgressRange before = range_;
    if (section.HasKey("Max")) range_.max = Single(section.GetRawString("Max"));
    if (section.HasKey("Min")) range_.min = Single(section.GetRawString("Min"));
    if (section.HasKey("Value")) range_.value = Single(section.GetRawString("Value"));
    if (section.HasKey("PlaySize")) {
      const double playSize = Single(section.GetRawString("PlaySize"));
      if (playSize >= 0) range_.playSize = playSize;
    }
    const bool changed = range_.min != before.min || range_.max != before.max ||
                         range_.value != before.value || range_.playSize != before.playSize;
    return CFPI2Object<V>::Load(section) || changed;
  }

  // Taller than wide; a square bar is horizontal.
  bool IsVertical() const { return this->GetWidth() < this->GetHeight(); }
  float ValueToPosition() const { return ProgressPosition(range_, this->GetRect(), IsVertical()); }

 private:
  static double Single(const std::string& text) { return AtofFloat(text); }

  CFPI2ProgressRange range_;
};

// The drawn bar: the range with its three colours.
template <typename V>
class CFPI2ProgressBar : public CFPI2ProgressBarCommon<V> {
 public:
  explicit CFPI2ProgressBar(V* viewer) : CFPI2ProgressBarCommon<V>(viewer) {}

  uint32_t GetBeginColor() const { return beginColor_; }
  uint32_t GetEndColor() const { return endColor_; }
  uint32_t GetBackColor() const { return backColor_; }

  bool Draw(QPainter& graphics, const CFPI2RectF& clipBounds) override {
    DrawProgressBar(graphics, this->GetRect(), clipBounds, this->ValueToPosition(),
                    this->IsVertical(), beginColor_, endColor_, backColor_);
    return true;
  }
  // BeginColor, EndColor, BackColor (hexadecimal only), then the range keys.
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("BeginColor"))
      changed |= AssignIfDifferent(beginColor_, ParseHexColor(section.GetRawString("BeginColor")));
    if (section.HasKey("EndColor"))
      changed |= AssignIfDifferent(endColor_, ParseHexColor(section.GetRawString("EndColor")));
    if (section.HasKey("BackColor"))
      changed |= AssignIfDifferent(backColor_, ParseHexColor(section.GetRawString("BackColor")));
    return CFPI2ProgressBarCommon<V>::Load(section) || changed;
  }

 private:
  uint32_t beginColor_ = ArgbFromSysColor(ESysColor::kHighlight);
  uint32_t endColor_ = ArgbFromSysColor(ESysColor::kHighlight);
  uint32_t backColor_ = ArgbFromSysColor(ESysColor::kBtnShadow);
};

}  // namespace DAZ2
