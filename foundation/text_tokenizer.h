#pragma once
// Cuts a text into rows of comma-separated fields with double-quoted parts,
// backslash escapes inside quotes, and "//" line and "/* */" block comments.
// Serves values that hold lists (layout item lists, colour names, folder
// lists). A different grammar from the INI item cutting, which knows no quotes.
//
// The text is UTF-8: every character the grammar looks at is ASCII, and no
// ASCII byte occurs inside a UTF-8 sequence, so cutting bytes gives the same
// fields as cutting UTF-16 characters. CP932 text must be decoded first (its
// trail bytes can be a backslash).

#include <string>
#include <string_view>
#include <vector>

namespace WideUse {

class CTextTokenizer {
 public:
  using Row = std::vector<std::string>;

  CTextTokenizer() = default;

  // Fills the rows; false for an empty text (no rows). Meant for one text
  // per tokenizer.
  bool Parse(std::string_view utf8);
  bool Parse(std::u16string_view utf16);

  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  // The first row, or an empty row when there are none.
  const Row& GetFirstRow() const;
  const std::vector<Row>& GetRows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

}  // namespace WideUse
