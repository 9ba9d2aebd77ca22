/*
 * Helpers for the list-menu editable text: the first line of an entry, stepping through list
 * entries without wrapping, splitting a comma list, and a growing set of popup menus, each
 * recording the menu it was opened from.
 */
#include "daz2/fpi2_editable_text_with_menu.h"

#include <algorithm>

namespace DAZ2 {

std::string FirstLineOf(const std::string& entry) {
  const size_t lf = entry.find('\n');
  if (lf == std::string::npos) return entry;
  // "a\r\nb" gives "a"; a CR is dropped only directly before the LF.
  return entry.substr(0, lf > 0 && entry[lf - 1] == '\r' ? lf - 1 : lf);
}

std::string GetPrevListText(const std::vector<std::string>& list, const std::string& current) {
  if (list.empty()) return current;
  // Searched from the end, so with duplicates the last match counts; e.g. {a,b,c} with "b": i = 1,
  // giving "a".
  const auto at = std::find(list.rbegin(), list.rend(), current);
  if (at == list.rend()) return list.back();
  const size_t i = static_cast<size_t>(list.rend() - at - 1);
  return list[i == 0 ? 0 : i - 1];
}

std::string GetNextListText(const std::vector<std::string>& list, const std::string& current) {
  if (list.empty()) return current;
  const auto at = std::find(list.begin(), list.end(), current);
  if (at == list.end()) return list.front();
  const size_t i = static_cast<size_t>(at - list.begin());
  // Clamped at the last index: "c" in {a,b,c} stays "c".
  return list[std::min(i + 1, list.size() - 1)];
}

std::vector<std::string> SplitListValue(const std::string& value) {
  std::vector<std::string> items;
  if (value.empty()) return items;
  // One slot more than commas; slots GetListItem rejects are skipped.
  const int count = static_cast<int>(std::count(value.begin(), value.end(), ',')) + 1;
  for (int i = 0; i < count; ++i) {
    std::string item;
    if (GetListItem(value, i, item)) items.push_back(item);
  }
  return items;
}

bool CPopupMenuBuilder::OpenSubMenu(const std::string& name) {
  auto menu = std::make_unique<CFPI2Menu>();
  if (!name.empty()) {
    // Inserted before the push, so the parent is the menu current before this call; menus_ keeps
    // ownership.
    if (CFPI2Menu* parent = GetCurrentMenu()) parent->InsertSubMenu(name, menu.get());
  }
  menus_.push_back(std::move(menu));
  // Keeps parents_ as long as menus_, which IsValidIndex requires.
  parents_.push_back(current_);
  current_ = static_cast<int>(menus_.size()) - 1;
  return true;
}

}  // namespace DAZ2
