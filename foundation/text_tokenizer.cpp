/*
 * Parse turns a UTF-8 text into rows: RemoveComments strips line comments and then block comments
 * from a copy, the result is split at each '\n', and CutFields cuts each line into fields, which
 * are kept in rows_ until the next Parse.
 */
#include "foundation/text_tokenizer.h"

#include <utility>

#include "platform/text.h"

namespace WideUse {
namespace {

// Removes every complete opener..closer range. The closer is searched from the
// opener's own position, so "/*/" is a complete block comment; an opener with
// no closer after it ends the search and stays in the text.
std::string RemoveComments(std::string text, std::string_view opener, std::string_view closer) {
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t from = 0;
  while (true) {
    size_t begin = text.find(opener, from);
    if (begin == std::string::npos) break;
    size_t end = text.find(closer, begin);
    if (end == std::string::npos) break;
    end += closer.size();
    ranges.emplace_back(begin, end);
    from = end;
  }
  // Erasing from the last range backwards keeps the offsets of the earlier ranges valid.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    text.erase(it->first, it->second - it->first);
  }
  return text;
}

CTextTokenizer::Row CutFields(std::string_view line) {
  CTextTokenizer::Row row;
  std::string field;
  bool inQuotes = false;
  bool escape = false;
  for (char c : line) {
    if (escape) {
      switch (c) {
        case '\\': field.push_back('\\'); break;
        case 'n': field.push_back('\n'); break;
        case 'r': field.push_back('\r'); break;
        case 't': field.push_back('\t'); break;
        case '"': field.push_back('"'); break;
        default: break;  // an unknown escape drops both characters
      }
      escape = false;
    } else if (!inQuotes && c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (inQuotes && c == '\\') {
      escape = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == '\r' || c == '\n') {
      row.push_back(std::move(field));
      return row;
    } else {
      field.push_back(c);
    }
  }
  // Without a line end, an empty last field is dropped: "a," yields one field.
  if (!field.empty()) row.push_back(std::move(field));
  return row;
}

}  // namespace

bool CTextTokenizer::Parse(std::string_view utf8) {
  rows_.clear();
  if (utf8.empty()) return false;
  std::string text = RemoveComments(std::string(utf8), "//", "\n");
  text = RemoveComments(std::move(text), "/*", "*/");
  size_t start = 0;
  // A final '\n' adds no empty row, since start then equals the size; an empty line inside the
  // text adds an empty row.
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    rows_.push_back(CutFields(std::string_view(text).substr(start, end - start)));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return true;
}

bool CTextTokenizer::Parse(std::u16string_view utf16) { return Parse(Platform::Utf16ToUtf8(utf16)); }

const CTextTokenizer::Row& CTextTokenizer::GetFirstRow() const {
  // Static, so the returned reference stays valid after the call.
  static const Row empty;
  return rows_.empty() ? empty : rows_.front();
}

}  // namespace WideUse
