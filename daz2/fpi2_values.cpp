/*
 * Implements the layout value helpers. A position token is split into a letter, a number and an
 * optional "%" and measured against a CFPI2TokenBasis. Colours are either a system colour name or
 * a hexadecimal value. List values are cut by the text tokenizer after conversion from CP932 to
 * UTF-8. The system font face is asked of Qt and cached.
 */
#include "daz2/fpi2_values.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/ini_text.h"
#include "foundation/text_tokenizer.h"
#include "platform/text.h"

namespace DAZ2 {

float AtofFloat(std::string_view text) { return WideUse::NarrowToFloat(Platform::AtofC(text)); }

float EvalPositionToken(EFPI2Axis axis, std::string_view token, const CFPI2TokenBasis& basis,
                        float ownStart) {
  if (token.size() < 2) return 0;
  const bool percent = token.back() == '%';
  // The number is what lies between the letter and a trailing "%", so "R25%" reads "25".
  const float n = AtofFloat(token.substr(1, token.size() - (percent ? 2 : 1)));
  const bool x = axis == EFPI2Axis::kX;
  const float p = basis.layoutSize;
  const char c = token[0];
  // With layoutSize 800, "L10%" gives trunc(800*10/100) = 80, and "L10" gives 10.
  if (c == (x ? 'L' : 'T')) return percent ? std::trunc(p * n / 100) : n;
  // Measured back from the far edge: "R25%" on 800 gives trunc(800*75/100) = 600, and "R25" gives
  // 775.
  if (c == (x ? 'R' : 'B')) return percent ? std::trunc(p * (100 - n) / 100) : p - n;
  // Offsets from the middle: "C10%" on 800 gives trunc(800*60/100) = 480, and "C10" gives 410.
  if (c == 'C') return percent ? std::trunc(p * (n + 50) / 100) : p * 0.5f + n;
  // Relative to the object's own start: with ownStart 100 and size 800, "W5%" gives trunc(100+40)
  // = 140.
  if (c == (x ? 'W' : 'H')) return percent ? std::trunc(ownStart + p * n / 100) : ownStart + n;
  // Lowercase letters measure against the visible canvas edges instead of the layout size; their
  // "%" form scales the edge coordinate itself.
  if (c == (x ? 'l' : 't')) {
    float v = basis.visibleStart;
    return percent ? std::trunc(v * n / 100) : v + n;
  }
  if (c == (x ? 'r' : 'b')) {
    float v = basis.visibleEnd;
    return percent ? std::trunc((100 - n) * v / 100) : v - n;
  }
  // Any other letter yields the bare number.
  return n;
}

std::string FormatTokenF(char letter, float value) {
  return Platform::FormatC("%c%f", letter, static_cast<double>(value));
}

std::string FormatTokenG(char letter, float value) {
  return Platform::FormatC("%c%g", letter, static_cast<double>(value));
}

uint32_t ArgbFromSysColor(ESysColor color) {
  uint32_t rgb = 0;
  switch (color) {
    case ESysColor::kBtnFace: rgb = 0xF0F0F0; break;
    case ESysColor::kBtnShadow: rgb = 0xA0A0A0; break;
    case ESysColor::kBtnHighlight: rgb = 0xFFFFFF; break;
    case ESysColor::kLight3D: rgb = 0xE3E3E3; break;
    case ESysColor::kHighlight: rgb = 0x0078D7; break;
  }
  // The alpha byte is always set, so every result is opaque.
  return 0xFF000000u | rgb;
}

uint32_t ParseHexColor(std::string_view text) {
  // One reading of "%x" for the whole program: the INI section's.
  WideUse::CIniSection::Values values{{std::string(), std::string(text)}};
  // The text becomes the only value of a temporary section, so the section's hexadecimal reader,
  // with default 0, does the parsing.
  return static_cast<uint32_t>(WideUse::CIniSection(&values).GetHexValue(std::string(), 0));
}

bool ParseSystemColorName(std::string_view text, uint32_t& argb) {
  if (text == "DefaultFaceColor") {
    argb = ArgbFromSysColor(ESysColor::kBtnFace);
  } else if (text == "DefaultShadowColor" || text == "DefaultGrayColor") {
    argb = ArgbFromSysColor(ESysColor::kBtnShadow);
  } else if (text == "DefaultLightColor") {
    argb = ArgbFromSysColor(ESysColor::kLight3D);
  } else {
    return false;
  }
  return true;
}

uint32_t ParseColor(std::string_view text) {
  uint32_t argb = 0;
  // Names are tried first, so a system colour name never reaches the hexadecimal parser.
  return ParseSystemColorName(text, argb) ? argb : ParseHexColor(text);
}

bool GetListItem(const std::string& value, int index, std::string& item) {
  // The tokenizer reads UTF-8; a CP932 trail byte could pass for a quote or
  // a backslash.
  WideUse::CTextTokenizer tokenizer;
  // A negative index is rejected before any parsing; a tokenizer failure also returns false and
  // leaves item untouched.
  if (index < 0 || !tokenizer.Parse(Platform::Cp932ToUtf8(value))) return false;
  const WideUse::CTextTokenizer::Row& row = tokenizer.GetFirstRow();
  if (static_cast<size_t>(index) >= row.size()) return false;
  // The field goes back to CP932, so callers keep working in layout-text bytes.
  item = Platform::Utf8ToCp932(row[static_cast<size_t>(index)]);
  return true;
}

double GetListItemFloat(const std::string& value, double def) {
  std::string item;
  return GetListItem(value, 0, item) ? Platform::AtofC(item) : def;
}

int GetListItemCount(const std::string& value) {
  if (value.empty()) return 0;
  // "x,y,z" counts 3 and "x" counts 1.
  return static_cast<int>(std::count(value.begin(), value.end(), ',')) + 1;
}

std::string GetSystemFontFace() {
  static std::mutex mutex;
  static std::string cached;
  // The lock lets concurrent callers share the single cached face.
  std::lock_guard<std::mutex> lock(mutex);
  // An empty cache means "not known yet", so the lookup is repeated until a non-empty face is
  // found.
  if (!cached.empty()) return cached;
  // Without an application object the font database cannot be asked.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return "Sans Serif";
  std::string face =
      QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toUtf8().toStdString();
  // The fallback face is returned without being cached, so a later call asks Qt again.
  if (face.empty()) return "Sans Serif";
  cached = Platform::Utf8ToCp932(face);
  return cached;
}

}  // namespace DAZ2
