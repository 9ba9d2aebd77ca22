/*
 * Helpers for the edit box: ParseSelectPosition reads a "start,end" pair, and IsEditableNumber
 * accepts only digits, one leading minus and at most one point; an empty text passes.
 */
#include "daz2/fpi2_edit.h"
#include "daz2/fpi2_editable_text.h"

#include <cstdio>

namespace DAZ2 {

bool ParseSelectPosition(const std::string& value, int& start, int& end) {
  return std::sscanf(value.c_str(), "%d,%d", &start, &end) == 2;
}

bool IsEditableNumber(const std::string& text) {
  bool point = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') continue;
    if (c == '-' && i == 0) continue;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace DAZ2
