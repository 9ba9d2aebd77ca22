/*
 * Parses CR LF text into an ordered list of sections whose keys and values stay as raw stored
 * bytes, and reads them back through CIniSection accessors. CIniText::SetText cuts the text into
 * lines and hands each to ParseLine, which opens or reopens a section on a header and otherwise
 * stores a key and value in the last section. A CIniSection only points at one section's table, or
 * at a shared empty one, so it reads the same data CIniText owns. Item getters split a value at
 * commas with CutItem, then optionally unescape it, scan it as a number or convert it to UTF-8.
 */
#include "foundation/ini_text.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/file_io.h"
#include "platform/text.h"

namespace WideUse {
namespace {

// A single static table lives for the whole program, so every accessor without a section has a
// valid table to point at instead of null.
const CIniSection::Values& EmptyValues() {
  static const CIniSection::Values empty;
  return empty;
}

// Treats every byte as a character of its own, which is enough for UTF-8 because no byte of a
// multi-byte sequence is a quote or a backslash.
size_t SingleByteLength(std::string_view, size_t) { return 1; }

template <typename CharLength>
std::string Unescape(std::string_view text, CharLength charLength) {
  // With no quote and no backslash there is nothing to resolve, so the text comes back unchanged.
  if (text.find_first_of("\"\\") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool escape = false;
  for (size_t i = 0; i < text.size();) {
    size_t n = charLength(text, i);
    char c = text[i];
    // A double-byte character is copied whole even when its trail byte is 0x5C; a pending
    // backslash before it has no escape to form and is kept.
    if (n > 1) {
      if (escape) out.push_back('\\');
      out.append(text.substr(i, n));
      escape = false;
    } else if (escape) {
      switch (c) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default:
          out.push_back('\\');
          out.push_back(c);
      }
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c != '"') {
      out.push_back(c);
    }
    i += n;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Space plus the bytes 0x09 to 0x0D (tab, LF, VT, FF, CR), the white space of the "C" locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// "%x" into an unsigned int that starts at 0, returned as int.
int ScanHex(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  // "0x" is skipped only when a hex digit follows it, so "0xG" reads the "0", stops at "x" and
  // gives 0.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigit(text[i + 2]) >= 0) {
    i += 2;
  }
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<unsigned>(d);
    // Clamping to 32 bits keeps later multiplications from wrapping; nine "F" digits give
    // 0xFFFFFFFF, which comes back as -1.
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;  // saturate instead of wrapping
  }
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

// The item-th piece between commas, or false.
bool CutItem(std::string_view value, int index, std::string_view& item) {
  // Skips index commas to reach the piece; a trailing comma leaves an empty last piece, so "a,b,"
  // has item 2 as "" and item 3 missing. An empty value has no items, matching GetItemCount's 0.
  if (value.empty() || index < 0) return false;
  size_t begin = 0;
  for (int k = 0; k < index; ++k) {
    size_t comma = value.find(',', begin);
    if (comma == std::string_view::npos) return false;
    begin = comma + 1;
  }
  size_t end = value.find(',', begin);
  item = value.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
  return true;
}

}  // namespace

// Anything beyond float's largest finite value becomes an infinity of its sign; NaN fails both
// tests and is cast as it is.
float NarrowToFloat(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// CP932 text is walked by Cp932CharLength so that a trail byte 0x5C is never taken for an escape.
std::string UnescapeIniText(std::string_view cp932) { return Unescape(cp932, Cp932CharLength); }

std::string UnescapeIniTextUtf8(std::string_view utf8) { return Unescape(utf8, SingleByteLength); }

// ---- CIniSection ----

CIniSection::CIniSection() : values_(&EmptyValues()) {}

// A null table is replaced by the shared empty one, so Find never dereferences null.
CIniSection::CIniSection(const Values* values) : values_(values ? values : &EmptyValues()) {}

const std::string* CIniSection::Find(const std::string& key) const {
  auto it = values_->find(key);
  return it == values_->end() ? nullptr : &it->second;
}

bool CIniSection::HasKey(const std::string& key) const { return Find(key) != nullptr; }

std::string CIniSection::GetString(const std::string& key, const std::string& def,
                                   bool unescape) const {
  const std::string* value = Find(key);
  if (!value) return def;
  return unescape ? UnescapeIniText(*value) : *value;
}

std::string CIniSection::GetRawString(const std::string& key) const {
  const std::string* value = Find(key);
  return value ? *value : std::string();
}

std::string CIniSection::GetUnescapedString(const std::string& key, const std::string& def) const {
  return GetString(key, def, true);
}

// Counts commas plus one: "a,,b" has 3 items and "," has 2, matching what CutItem can cut.
int CIniSection::GetItemCount(const std::string& key) const {
  const std::string* value = Find(key);
  if (!value || value->empty()) return 0;
  int commas = 0;
  for (char c : *value) commas += c == ',';
  return commas + 1;
}

bool CIniSection::GetRawItem(const std::string& key, int index, std::string& item) const {
  const std::string* value = Find(key);
  std::string_view piece;
  if (!value || !CutItem(*value, index, piece)) return false;
  item.assign(piece);
  return true;
}

std::string CIniSection::GetItem(const std::string& key, int index, const std::string& def,
                                 bool unescape) const {
  std::string item;
  // The default is put in before unescaping, so with unescape it is unescaped like a stored item.
  if (!GetRawItem(key, index, item)) item = def;
  return unescape ? UnescapeIniText(item) : item;
}

// An empty item is never found, even in a value such as "a,,b" that has an empty piece.
bool CIniSection::HasItem(const std::string& key, const std::string& item) const {
  const std::string* value = Find(key);
  if (!value || item.empty()) return false;
  std::string_view piece;
  for (int i = 0; CutItem(*value, i, piece); ++i) {
    if (piece == item) return true;
  }
  return false;
}

int CIniSection::GetHexValue(const std::string& key, int def) const {
  const std::string* value = Find(key);
  return value ? ScanHex(*value) : def;
}

int CIniSection::GetIntItem(const std::string& key, int index, int def) const {
  std::string item;
  return GetRawItem(key, index, item) ? Platform::AtoiC(item) : def;
}

int CIniSection::GetHexItem(const std::string& key) const {
  std::string item;
  // Reads the second piece; "x,1F" gives 31.
  return GetRawItem(key, 1, item) ? ScanHex(item) : -1;
}

float CIniSection::GetFloatItem(const std::string& key, int index, float def) const {
  std::string item;
  return GetRawItem(key, index, item) ? NarrowToFloat(Platform::AtofC(item)) : def;
}

std::string CIniSection::GetStringUtf8(const std::string& key, const std::string& defUtf8,
                                       bool unescape) const {
  const std::string* value = Find(key);
  if (!value) return defUtf8;
  // Unescaping happens on the CP932 bytes, before conversion, so double-byte characters are still
  // recognised.
  return Platform::Cp932ToUtf8(unescape ? UnescapeIniText(*value) : *value);
}

std::string CIniSection::GetItemUtf8(const std::string& key, int index, const std::string& defUtf8,
                                     bool unescape) const {
  std::string item;
  // The default is already UTF-8, so it is unescaped byte by byte and never converted from CP932.
  if (!GetRawItem(key, index, item)) return unescape ? UnescapeIniTextUtf8(defUtf8) : defUtf8;
  return Platform::Cp932ToUtf8(unescape ? UnescapeIniText(item) : item);
}

// ---- CIniText ----

bool CIniText::Load(const std::string& path, bool append) {
  // The name is taken only when parsing succeeds; a read failure returns before SetText, leaving
  // sections and name as they were.
  if (path.empty()) return false;
  std::string bytes;
  if (Platform::ReadWholeFile(path, bytes) != 0) return false;
  bool ok = SetText(bytes, append);
  if (ok) name_ = path;
  return ok;
}

bool CIniText::SetText(std::string_view text, bool append) {
  // Clearing comes before the empty check, so an empty text without append still empties the
  // sections and the name.
  if (!append) {
    RemoveAllSections();
    name_.clear();
  }
  if (text.empty()) return false;
  bool seenHeader = false;
  size_t begin = 0;
  while (true) {
    // Only CR LF splits lines; a lone LF stays inside the line. The piece after the last CR LF is
    // parsed too, and an empty one is ignored.
    size_t end = text.find("\r\n", begin);
    ParseLine(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin),
              append, seenHeader);
    if (end == std::string_view::npos) break;
    begin = end + 2;
  }
  return true;
}

void CIniText::ParseLine(std::string_view line, bool append, bool& seenHeader) {
  if (line.empty() || line[0] == ';' || line.starts_with("//")) return;
  // The size test makes "[]" no header; with no "=" that line is then ignored.
  if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
    std::string name(line.substr(1, line.size() - 2));
    // Without append a repeated name opens a further section; with append the first one of that
    // name is reused.
    int existing = append ? FindSection(name) : -1;
    if (existing >= 0) {
      // Sections are held by unique_ptr, so moving one to the end keeps every table at its address
      // and existing accessors stay valid, though section indices shift.
      auto moved = std::move(sections_[static_cast<size_t>(existing)]);
      sections_.erase(sections_.begin() + existing);
      sections_.push_back(std::move(moved));
    } else {
      auto section = std::make_unique<CIniSectionData>();
      section->name = std::move(name);
      sections_.push_back(std::move(section));
    }
    seenHeader = true;
    return;
  }
  size_t eq = line.find('=');
  // Lines before this text's first header belong to no section, even when
  // appending to a text that has sections.
  if (eq == std::string_view::npos || !seenHeader) return;
  std::string key;
  std::string value;
  // A line that opens with "=" stores the empty value under the empty key.
  if (eq > 0) {
    key.assign(line.substr(0, eq));
    value.assign(line.substr(eq + 1));
  }
  // Keys and values are unescaped after the split, so an escaped "=" cannot cut a line
  // differently.
  if (unescapeOnParse_) {
    key = UnescapeIniText(key);
    value = UnescapeIniText(value);
  }
  // The last section is the one the latest header opened or moved; a key repeated in it keeps the
  // last value.
  sections_.back()->values[std::move(key)] = std::move(value);
}

int CIniText::FindSection(const std::string& name) const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i]->name == name) return static_cast<int>(i);
  }
  return -1;
}

// A static empty string is returned so the reference outlives the call.
const std::string& CIniText::GetSectionName(int i) const {
  static const std::string empty;
  if (i < 0 || i >= GetSectionCount()) return empty;
  return sections_[static_cast<size_t>(i)]->name;
}

// The accessor points at the section's own table; it dangles once that section is removed or the
// text is cleared.
CIniSection CIniText::GetSection(int i) const {
  if (i < 0 || i >= GetSectionCount()) return CIniSection();
  return CIniSection(&sections_[static_cast<size_t>(i)]->values);
}

// An out-of-range index is ignored.
void CIniText::RemoveSectionAt(int i) {
  if (i < 0 || i >= GetSectionCount()) return;
  sections_.erase(sections_.begin() + i);
}

void CIniText::RemoveAllSections() { sections_.clear(); }

}  // namespace WideUse
