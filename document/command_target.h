#pragma once
// Command routing: every command id goes to a chain of targets, the main
// frame first, then the active view, the document and the application, and
// the first target that knows the id carries it out or reports its state.
// UI thread only.

#include <cstdint>
#include <string>

// The state of one command, asked for before a menu shows, after commands
// and on idle. Targets fill it; the router applies it to menu items, tool
// buttons and status panes.
class CCmdUI {
 public:
  explicit CCmdUI(std::uint32_t id, bool fromMenu = false) : m_nID(id), m_fromMenu(fromMenu) {}

  void Enable(bool enabled = true) { m_enabled = enabled; }
  void SetCheck(bool checked = true) { m_checked = checked; }
  void SetText(const std::string& text) {
    m_text = text;
    m_hasText = true;
  }

  std::uint32_t m_nID;
  bool m_fromMenu;
  bool m_enabled = true;
  bool m_checked = false;
  bool m_hasText = false;
  std::string m_text;  // UTF-8
};

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // Carries out command id (ui null) or fills its state (ui set). True when
  // this target knows the id; the router then stops.
  virtual bool OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) {
    (void)id;
    (void)param;
    (void)ui;
    return false;
  }
};
