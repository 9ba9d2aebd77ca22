#pragma once
// Value conventions shared by every layout object: position tokens, colours
// and the default font face. Numbers are read as in the "C" locale whatever
// the process's locale is.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace DAZ2 {

enum class EFPI2Axis { kX, kY };

// What a position token is measured against, along one axis, in layout units.
struct CFPI2TokenBasis {
  float layoutSize = 0;    // P: explicit size, else canvas size, over the zoom
  float visibleStart = 0;  // layout coordinate of the canvas's left (top) edge
  float visibleEnd = 0;    // ... and of its right (bottom) edge
};

// atof in the "C" locale narrowed to float (beyond the float range: infinity).
float AtofFloat(std::string_view text);

// Evaluates a position token: a letter, a number and an optional final "%".
// ownStart is the object's own left (top) edge, used by "W" ("H") only.
// Tokens shorter than two characters are 0; "%" forms are truncated.
float EvalPositionToken(EFPI2Axis axis, std::string_view token, const CFPI2TokenBasis& basis,
                        float ownStart);
// Whether evaluating the token needs the object's own start edge.
inline bool TokenNeedsOwnStart(EFPI2Axis axis, std::string_view token) {
  return token.size() >= 2 && token[0] == (axis == EFPI2Axis::kX ? 'W' : 'H');
}

// A token letter followed by a number printed with "%f" or "%g".
std::string FormatTokenF(char letter, float value);
std::string FormatTokenG(char letter, float value);

// The system colours the layouts name, with the default values of the
// desktop theme they were designed for.
enum class ESysColor { kBtnFace, kBtnShadow, kBtnHighlight, kLight3D, kHighlight };
// The colour made opaque: 0xFF000000 | red << 16 | green << 8 | blue.
uint32_t ArgbFromSysColor(ESysColor color);

// An ARGB value written in hexadecimal and read as "%x": optional "0x",
// stops at the first non-digit, 0 when there is no digit.
uint32_t ParseHexColor(std::string_view text);
// "DefaultFaceColor", "DefaultShadowColor", "DefaultLightColor" or
// "DefaultGrayColor" (the shadow colour as well); false for anything else.
bool ParseSystemColorName(std::string_view text, uint32_t& argb);
// A system colour name, or else a hexadecimal value.
uint32_t ParseColor(std::string_view text);

// Stores value in target when it differs; true when it did.
template <typename T>
bool AssignIfDifferent(T& target, const std::type_identity_t<T>& value) {
  if (target == value) return false;
  target = value;
  return true;
}

// A list value (layout-text bytes) cut by the text tokenizer (commas, double
// quotes, escapes inside quotes, comments): the index-th field of its first
// row. False when there is no such field (item unchanged).
bool GetListItem(const std::string& value, int index, std::string& item);
// Field 0 of a list value read with atof, or def when there is none.
double GetListItemFloat(const std::string& value, double def);
// The number of commas plus one, 0 for an empty value; quotes are not
// considered, so it can exceed the fields GetListItem gives.
int GetListItemCount(const std::string& value);

// The desktop's general font face, in layout-text bytes (CP932). Remembered
// for the process once it is known; while no application object exists a
// generic face is given and nothing is remembered.
std::string GetSystemFontFace();

}  // namespace DAZ2
