#pragma once
// The main window's resources as tables: the menu bar, the key table, the
// tool bar's buttons and the status bar's panes. The frame builds its menus,
// shortcuts, buttons and panes from these and nothing else.

#include <cstdint>
#include <vector>

namespace FrameResources {

// Ids of the status-bar panes (their texts come through command routing).
constexpr std::uint32_t ID_INDICATOR_HORIZONTAL_ZOOM = 130;
constexpr std::uint32_t ID_INDICATOR_VERTICAL_ZOOM = 131;
constexpr std::uint32_t ID_INDICATOR_RATE = 132;
constexpr std::uint32_t ID_INDICATOR_BITS = 133;
constexpr std::uint32_t ID_INDICATOR_CHANNELS = 134;
constexpr std::uint32_t ID_INDICATOR_TIME = 135;

struct MenuEntry {
  enum class Kind { Command, Separator, Popup };
  Kind kind = Kind::Separator;
  std::uint32_t id = 0;        // Command
  const char* text = "";       // Command and Popup; "\t" separates the shortcut shown
  bool grayed = false;         // Command shown disabled whatever its state
  std::vector<MenuEntry> items;  // Popup
};

// The menu bar: its top-level popups in order.
const std::vector<MenuEntry>& GetMainMenu();

struct Accelerator {
  int key;  // a Qt key combined with its modifiers (QKeyCombination::toCombined)
  std::uint32_t id;
};
// The key table. Space is not in it: the frame turns Space into play or stop.
const std::vector<Accelerator>& GetAccelerators();

// The tool bar's buttons in order; 0 is a separator.
const std::vector<std::uint32_t>& GetToolBarButtons();
// The second tool bar's: the folder's recordings, the analyses and the
// display switches of the waveform area.
const std::vector<std::uint32_t>& GetAnalysisToolBarButtons();
constexpr int kToolBarButtonWidth = 28;
constexpr int kToolBarButtonHeight = 26;

struct StatusPane {
  std::uint32_t id;  // 0: the stretching message pane
  int width;         // pixels at 96 DPI; 0 for the stretching pane
  const char* initialText;
};
// The status bar's panes, left to right.
const std::vector<StatusPane>& GetStatusPanes();

}  // namespace FrameResources
