#pragma once
// What a layout viewer needs of the window that hosts it. The viewer core
// knows no widget: a Qt widget implements this once (qt_viewer_host.h) and
// tests implement it with a recording fake. Texts are UTF-8; points and
// rectangles are in the window's client pixels. UI thread only.

#include <QPoint>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "daz2/fpi2_message.h"

namespace DAZ2 {

// Creation style of a child edit box.
struct CFPI2EditStyle {
  bool multiLine = false;  // several lines, Return inserts a line break
  bool vScroll = false;    // vertical scroll bar
  bool readOnly = false;
  bool password = false;    // characters shown masked
  bool clientEdge = false;  // sunken frame of its own
  int alignment = 0;        // 0 left, 1 centre, 2 right
};

// Receives what a child edit hands back before it handles it itself: key
// presses and releases, and the loss of the keyboard focus. A true answer
// swallows a key.
class IFPI2ChildEditClient {
 public:
  virtual bool OnChildEditMessage(const CFPI2Message& message) = 0;

 protected:
  ~IFPI2ChildEditClient() = default;
};

// An edit box lying over part of the host window. Its text changes reach the
// host's layout as kEditUpdate messages naming it. Destroying it removes the
// box (also after its host window is gone).
class IFPI2ChildEdit {
 public:
  virtual ~IFPI2ChildEdit() = default;
  virtual QRect GetGeometry() const = 0;
  virtual void SetGeometry(const QRect& clientRect) = 0;
  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& utf8) = 0;
  // Character positions; -1 as end means the end of the text, start -1
  // removes the selection.
  virtual void SetSelection(int start, int end) = 0;
  virtual void GetSelection(int& start, int& end) const = 0;
  virtual void ScrollCaret() = 0;
  virtual int GetLineCount() const = 0;
  virtual void ScrollLines(int lines) = 0;
  // False when no font can be made; the old one stays.
  virtual bool SetFont(int tenthsOfPoint, const std::string& faceUtf8) = 0;
  virtual void SetFocus() = 0;
  virtual bool HasFocus() const = 0;
  // Places the caret as a click at this client point of the host would.
  virtual void ClickAt(const QPoint& clientPoint) = 0;
};

struct CFPI2Menu;

// An item of a popup menu: a command, answered by its identifier when
// chosen, or a submenu.
struct CFPI2MenuItem {
  std::string text;  // UTF-8
  int identifier = 0;
  bool checked = false;
  const CFPI2Menu* subMenu = nullptr;  // not owned; null for a command
};

// A popup menu's items in the order they were inserted.
struct CFPI2Menu {
  std::vector<CFPI2MenuItem> items;

  void InsertItem(const std::string& text, int identifier, bool checked) {
    items.push_back({text, identifier, checked, nullptr});
  }
  void InsertSubMenu(const std::string& text, const CFPI2Menu* subMenu) {
    items.push_back({text, 0, false, subMenu});
  }
};

class IFPI2HostWindow {
 public:
  virtual ~IFPI2HostWindow() = default;

  virtual bool IsWindowAlive() const = 0;
  virtual bool IsWindowVisible() const = 0;
  virtual void ActivateWindow() = 0;
  // Gives the keyboard focus to the host window itself.
  virtual void FocusWindow() = 0;

  // Mouse capture: whether this window holds it, whether any window of the
  // process holds it, take it, give it up.
  virtual bool HasCapture() const = 0;
  virtual bool IsAnyCaptureHeld() const = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;

  // Repaint without erasing: all of the client area at once, or a part
  // (painted at once when update is true).
  virtual void InvalidateAll() = 0;
  virtual void InvalidateRect(const QRect& rect, bool update) = 0;

  virtual QPoint GetCursorPos() const = 0;
  // Logical dots per inch of the screen, the same for the whole process.
  virtual float GetScreenDpi() const = 0;

  // The process's one tracking tooltip, while this window owns it.
  virtual void CreateToolTip() = 0;
  virtual void DestroyToolTip() = 0;
  virtual void SetToolTipText(const std::string& utf8) = 0;
  virtual void MoveToolTip(const QPoint& clientPoint) = 0;
  virtual void SetToolTipVisible(bool show) = 0;

  // A child edit box of this window; null when none can be made.
  virtual std::unique_ptr<IFPI2ChildEdit> CreateChildEdit(const CFPI2EditStyle& style,
                                                          IFPI2ChildEditClient* client) = 0;

  // Shows a popup menu with its top-left corner at clientPoint and waits for
  // the choice: the identifier of the chosen command, or 0 when dismissed.
  virtual int TrackPopupMenu(const CFPI2Menu& menu, const QPoint& clientPoint) = 0;
};

}  // namespace DAZ2
