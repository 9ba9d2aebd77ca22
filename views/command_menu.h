#pragma once
// Popup menus of the views: an item per command id whose enabled and check
// states come from the command chain, as the main menu's do.

#include <cstdint>

class QAction;
class QMenu;
class CCmdTarget;

// Adds the item `text` (UTF-8) carrying `id` to `menu`, with the state
// `target` reports for it.
QAction* AddCommandItem(QMenu& menu, CCmdTarget& target, std::uint32_t id, const char* text);
