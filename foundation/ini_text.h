#pragma once
// The INI-like text shared by the layout texts, the RF64 property description
// and the language file: an ordered list of sections, each a name with a table
// of keys and values.
//
// The grammar is exact and minimal: only CR LF ends a line, nothing is
// trimmed, names and keys compare byte for byte with case, ";" and "//"
// comment a line only in its first column, and a repeated section name opens a
// further section (the layout texts draw their objects in section order).
//
// Text is kept as the stored bytes, which are CP932. Every byte the grammar
// searches for ("\r\n", "//", "=", ";", "[", "]", ",") lies below 0x40, where
// no CP932 trail byte can be, so plain byte searches never match inside a
// double-byte character. Only the escape processing meets a byte (the
// backslash, 0x5C) that can also be a trail byte; it walks whole characters.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace WideUse {

// Length in bytes of the CP932 character at text[i]: 2 for a lead byte
// followed by a trail byte, else 1 (a stray lead byte stands alone).
inline size_t Cp932CharLength(std::string_view text, size_t i) {
  auto lead = static_cast<unsigned char>(text[i]);
  if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) || i + 1 >= text.size())
    return 1;
  auto trail = static_cast<unsigned char>(text[i + 1]);
  return trail >= 0x40 && trail <= 0xFC && trail != 0x7F ? 2 : 1;
}

// Resolves backslash escapes in CP932 text: \" \\ \n \r \t give a double quote,
// a backslash, LF, CR and a tab; any other escaped character keeps its
// backslash; unescaped double quotes are dropped; a trailing backslash is
// dropped. A double-byte character whose trail byte is 0x5C is copied whole.
// A lead byte without a valid trail byte is a character of its own, so every
// byte that is not part of an escape is kept.
std::string UnescapeIniText(std::string_view cp932);
// The same for UTF-8 text (where no byte of a multi-byte sequence is ASCII).
std::string UnescapeIniTextUtf8(std::string_view utf8);

// A double narrowed to float, out-of-range values becoming infinities of the
// same sign (a plain cast of those is undefined).
float NarrowToFloat(double d);

// One section entry, owned by its CIniText.
struct CIniSectionData {
  std::string name;
  std::unordered_map<std::string, std::string> values;
};

// Read-only accessor over one section's table. Valid while its text and the
// section exist. An accessor for a missing section reads a shared empty table.
//
// Items are the pieces of a value between "," bytes (no quotes, no trimming).
// Numbers are read in the "C" locale: hexadecimal as "%x" (leading white
// space, optional "0x"/"0X", stops at the first non-digit, 0 without digits,
// 2^31 and above come back negative, beyond 32 bits saturates at 0xFFFFFFFF),
// integers as atoi, fractions as atof narrowed to float.
class CIniSection {
 public:
  using Values = std::unordered_map<std::string, std::string>;
  using const_iterator = Values::const_iterator;

  CIniSection();
  explicit CIniSection(const Values* values);

  bool HasKey(const std::string& key) const;

  // Values as stored (CP932 bytes).
  std::string GetString(const std::string& key, const std::string& def = std::string(),
                        bool unescape = false) const;
  std::string GetRawString(const std::string& key) const;
  std::string GetUnescapedString(const std::string& key, const std::string& def) const;
  int GetItemCount(const std::string& key) const;
  bool GetRawItem(const std::string& key, int index, std::string& item) const;
  // With unescape the default is unescaped too, when it is used.
  std::string GetItem(const std::string& key, int index, const std::string& def = std::string(),
                      bool unescape = false) const;
  bool HasItem(const std::string& key, const std::string& item) const;
  int GetHexValue(const std::string& key, int def) const;
  int GetIntItem(const std::string& key, int index, int def) const;
  // Item 1 read as hexadecimal; -1 when there is no such item.
  int GetHexItem(const std::string& key) const;
  float GetFloatItem(const std::string& key, int index, float def) const;

  // The same values decoded to UTF-8 for the user interface; defaults are
  // UTF-8 and follow the rules of the getters above.
  std::string GetStringUtf8(const std::string& key, const std::string& defUtf8 = std::string(),
                            bool unescape = false) const;
  std::string GetItemUtf8(const std::string& key, int index,
                          const std::string& defUtf8 = std::string(), bool unescape = false) const;

  // Every (key, value) pair once, in the table's own order (not line order).
  const_iterator begin() const { return values_->begin(); }
  const_iterator end() const { return values_->end(); }
  size_t size() const { return values_->size(); }

 private:
  const std::string* Find(const std::string& key) const;

  const Values* values_;
};

// A parsed INI-like text. Not locked: one thread at a time.
class CIniText {
 public:
  CIniText() = default;
  CIniText(const CIniText&) = delete;
  CIniText& operator=(const CIniText&) = delete;

  // Reads the whole file as bytes and parses it as SetText does; on success
  // the text's name becomes path. False for an empty path, a file that cannot
  // be opened or read (the text is then unchanged), or an empty file (which,
  // without append, still clears the text).
  bool Load(const std::string& path, bool append);
  // Without append the text is cleared first. False for an empty text.
  // With append, a header whose name already exists moves the first section
  // of that name to the end and continues it.
  bool SetText(std::string_view text, bool append);

  // When on, keys and values (never section names) are unescaped as parsed.
  void SetUnescapeOnParse(bool on) { unescapeOnParse_ = on; }
  bool GetUnescapeOnParse() const { return unescapeOnParse_; }
  // The path of the last successful Load; emptied when a text replaces all.
  const std::string& GetName() const { return name_; }

  int GetSectionCount() const { return static_cast<int>(sections_.size()); }
  // Index of the first section named exactly name, or -1.
  int FindSection(const std::string& name) const;
  // "" when i is out of range.
  const std::string& GetSectionName(int i) const;
  // Over an empty table when i is out of range.
  CIniSection GetSection(int i) const;
  void RemoveSectionAt(int i);
  void RemoveAllSections();

 private:
  void ParseLine(std::string_view line, bool append, bool& seenHeader);

  std::vector<std::unique_ptr<CIniSectionData>> sections_;
  std::string name_;
  bool unescapeOnParse_ = false;
};

}  // namespace WideUse
