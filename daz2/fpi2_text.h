#pragma once
// The text kind ("Text" sections): a string drawn inside the object's
// rectangle in one colour and font, aligned both ways, wrapped or not, bold
// or not, plain or outlined; hosts change it at run time by property. It
// also serves as the caption of buttons and the shown text of editable
// texts. Nothing is kept between draws. UI thread only.

#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <string>

#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_values.h"
#include "platform/text.h"

class QPainter;

namespace DAZ2 {

// Alignment values, along either axis.
enum EFPI2Align { kFPI2AlignNear = 0, kFPI2AlignCenter = 1, kFPI2AlignFar = 2 };
// "R" or "B" far, "C" centre, anything else (compared whole, with case) near.
int AlignFromLetter(const std::string& letter);
// Every backslash followed by "n" becomes a line feed; CP932 characters are
// walked whole, so a trail byte 0x5C is never taken for a backslash.
std::string ReplaceEscapedLineFeeds(const std::string& cp932);
// A text as the value of a "Text=" line that reads back, unescaped, as the
// same text: backslashes doubled, CR LF as backslash-r backslash-n, and
// double quotes (which unescaping drops) escaped. CP932 characters are
// walked whole; a stray lead byte before an escaped character would take
// the escape's backslash as its trail byte on reading, so such invalid text
// does not read back the same.
std::string EscapeTextValue(const std::string& cp932);
// The "[Text]" section of a text's own keys: "Text=" (when not empty),
// "Font=" size "%f" and face (when a face is named), "Color=" "0x%x".
std::string SerializeTextKeys(const std::string& text, double fontSize, const std::string& fontName,
                              uint32_t color);

// What a text is drawn with.
struct CFPI2TextStyle {
  std::string text;      // layout-text bytes; a line feed starts a line
  std::string fontName;  // layout-text bytes
  uint32_t color = 0xFF000000u;
  double points = 10;  // after the viewer's zoom was taken out
  int hAlign = kFPI2AlignNear;
  int vAlign = kFPI2AlignNear;
  bool noWrap = false;
  bool bold = false;
  int outlineSize = 0;  // pen width in layout units; 0 or less: plain text
  uint32_t outlineColor = 0xFFFFFFFFu;
};

// The font a text style resolves to.
struct CFPI2TextFont {
  QString family;
  bool familyFound = false;  // false: the generic sans-serif face stands in
  double lineSpacingRatio = 1;
  // Plain text: the point size, 10 % smaller for faces whose line spacing
  // is 1.25 em or more. Outlined text: the em size in layout units.
  double size = 0;
};

// Resolves the face (through the registered substitutions, else the generic
// sans-serif face) and the size a style is drawn at.
CFPI2TextFont ResolveTextFont(const CFPI2TextStyle& style);
// The outline of the laid-out text in rect at em size em (layout units):
// wrapped at the rectangle's width unless noWrap, aligned both ways.
QPainterPath BuildTextPath(const QString& text, const QFont& font, double em, const QRectF& rect,
                           int hAlign, int vAlign, bool noWrap);
// Draws the style's text in rect (layout units); false when plain text has
// no usable size.
bool DrawText(QPainter& graphics, const CFPI2TextStyle& style, const CFPI2RectF& rect);

template <typename V>
class CFPI2Text : public CFPI2Object<V> {
 public:
  explicit CFPI2Text(V* viewer) : CFPI2Object<V>(viewer) { fontName_ = this->GetFontName(); }

  const std::string& GetText() const { return text_; }
  const std::string& GetFaceName() const { return fontName_; }
  uint32_t GetColor() const { return color_; }
  double GetFontSize() const { return fontSize_; }
  double GetRelativeSize() const { return relativeSize_; }
  int GetHAlign() const { return hAlign_; }
  int GetVAlign() const { return vAlign_; }
  bool IsNoWrap() const { return noWrap_; }
  bool IsBold() const { return bold_; }
  int GetOutlineSize() const { return outlineSize_; }
  uint32_t GetOutlineColor() const { return outlineColor_; }

  // Each true when the member changed.
  bool SetText(const std::string& text) {
    return AssignIfDifferent(text_, ReplaceEscapedLineFeeds(text));
  }
  bool SetFontName(const std::string& face) { return AssignIfDifferent(fontName_, face); }
  bool SetHAlign(const std::string& letter) {
    return AssignIfDifferent(hAlign_, AlignFromLetter(letter));
  }
  // A negative size is ignored.
  bool SetOutlineSize(int size) { return size >= 0 && AssignIfDifferent(outlineSize_, size); }
  bool SetColor(uint32_t argb) { return AssignIfDifferent(color_, argb); }
  // Points; a size of 0 or less is ignored.
  bool SetFontSize(double points) { return points > 0 && AssignIfDifferent(fontSize_, points); }
  bool SetOutlineColor(uint32_t argb) { return AssignIfDifferent(outlineColor_, argb); }
  // EFPI2Align values.
  bool SetAlign(int hAlign, int vAlign) {
    const bool h = AssignIfDifferent(hAlign_, hAlign);
    return AssignIfDifferent(vAlign_, vAlign) || h;
  }

  // Text, Font, FontName, FontSize, VAlign, HAlign, Color, NoWrap,
  // OutlineSize and OutlineColor (decimal), else the common properties.
  bool SetValue(const std::string& property, const std::string& value) override {
    if (property == "Text") return SetText(value);
    if (property == "Font") {
      const double size = GetListItemFloat(value, 10.0);
      bool changed = size > 0 && AssignIfDifferent(fontSize_, size);
      std::string item;
      changed |= SetFontName(GetListItem(value, 1, item) ? item : this->GetFontName());
      return changed;
    }
    if (property == "FontName") return SetFontName(value);
    if (property == "FontSize") {
      const int size = Platform::AtoiC(value);
      return size > 0 && AssignIfDifferent(fontSize_, static_cast<double>(size));
    }
    if (property == "VAlign") return AssignIfDifferent(vAlign_, AlignFromLetter(value));
    if (property == "HAlign") return SetHAlign(value);
    if (property == "Color") return AssignIfDifferent(color_, ParseHexColor(value));
    if (property == "NoWrap") return AssignIfDifferent(noWrap_, value == "true");
    if (property == "OutlineSize") return SetOutlineSize(Platform::AtoiC(value));
    if (property == "OutlineColor")
      return AssignIfDifferent(outlineColor_, static_cast<uint32_t>(Platform::AtoiC(value)));
    return CFPI2Object<V>::SetValue(property, value);
  }

  bool Draw(QPainter& graphics, const CFPI2RectF&) override {
    return DrawText(graphics, GetStyle(), this->GetRect());
  }

  // Text, Color, Font, Align, Outline, Option, then the common keys.
  bool Load(const WideUse::CIniSection& section) override {
    bool changed = false;
    if (section.HasKey("Text")) changed |= SetText(section.GetString("Text", std::string(), true));
    if (section.HasKey("Color"))
      changed |= AssignIfDifferent(color_, ParseHexColor(section.GetRawString("Color")));
    if (section.HasKey("Font")) {
      const std::string size = section.GetItem("Font", 0);
      if (size.find('%') != std::string::npos) {
        changed |= AssignIfDifferent(fontSize_, 0.0);
        changed |= AssignIfDifferent(relativeSize_, Platform::AtoiC(size) / 100.0);
      } else if (const int points = section.GetIntItem("Font", 0, 10); points > 0) {
        changed |= AssignIfDifferent(fontSize_, static_cast<double>(points));
      }
      changed |= SetFontName(section.GetItem("Font", 1, this->GetFontName()));
    }
    if (section.HasKey("Align")) {
      changed |= SetHAlign(section.GetItem("Align", 0, "L"));
      changed |= AssignIfDifferent(vAlign_, AlignFromLetter(section.GetItem("Align", 1, "T")));
    }
    if (section.HasKey("Outline")) {
      changed |= SetOutlineSize(section.GetIntItem("Outline", 0, 0));
      // Without a colour item this is -1: opaque white.
      changed |=
          AssignIfDifferent(outlineColor_, static_cast<uint32_t>(section.GetHexItem("Outline")));
    }
    if (section.HasKey("Option")) {
      changed |= AssignIfDifferent(noWrap_, section.HasItem("Option", "NoWrap"));
      changed |= AssignIfDifferent(bold_, section.HasItem("Option", "Bold"));
    }
    return CFPI2Object<V>::Load(section) || changed;
  }

  // Only when asked from outside (skip true): "[Text]", its own keys, the
  // NoWrap option word, then the common keys. Align, Bold and the outline
  // are not written; a relative size is written as size 0.
  bool Serialize(std::string& text, std::string& options, bool skip) const override {
    if (!skip) return false;
    text += SerializeTextKeys(text_, fontSize_, fontName_, color_);
    if (noWrap_) this->AppendOptionWord(options, "NoWrap");
    return CFPI2Object<V>::Serialize(text, options, false);
  }

  // "Text" and "NoWrap", else the common properties.
  bool GetValue(const std::string& property, std::string& value) const override {
    if (property == "Text") {
      value = text_;
      return true;
    }
    if (property == "NoWrap") {
      value = noWrap_ ? "true" : "false";
      return true;
    }
    return CFPI2Object<V>::GetValue(property, value);
  }

  // What the next draw uses: the size is the absolute one, else the
  // relative one times the height, divided by the viewer's zoom (the
  // drawing already scales by it).
  CFPI2TextStyle GetStyle() const {
    CFPI2TextStyle style;
    style.text = text_;
    style.fontName = fontName_;
    style.color = color_;
    style.points = fontSize_ > 0 ? fontSize_ : relativeSize_ * (this->GetBottom() - this->GetTop());
    const float zoom = this->GetViewer() ? this->GetViewer()->GetZoom() : 1.0f;
    if (zoom > 0) style.points /= zoom;
    style.hAlign = hAlign_;
    style.vAlign = vAlign_;
    style.noWrap = noWrap_;
    style.bold = bold_;
    style.outlineSize = outlineSize_;
    style.outlineColor = outlineColor_;
    return style;
  }

 private:
  std::string text_;
  std::string fontName_;
  uint32_t color_ = 0xFF000000u;
  double fontSize_ = 10.0;
  double relativeSize_ = 0;
  int hAlign_ = kFPI2AlignNear;
  int vAlign_ = kFPI2AlignNear;
  bool noWrap_ = false;
  bool bold_ = false;
  int outlineSize_ = 0;
  uint32_t outlineColor_ = 0xFFFFFFFFu;
};

}  // namespace DAZ2
