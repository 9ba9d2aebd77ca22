#pragma once
// A small control framework: a control (CControllerCtrl) that hands its size,
// paint, context-menu and mouse events to a controller (CControllerBase), and
// a controller (CController) that draws a panel into an off-screen bitmap and
// copies that bitmap to the control. The one panel, CPanel, is a vertical
// two-colour gradient under a bold, centred caption with a shadow; the player
// bar shows the play position on one. Painting only copies the bitmap, so a
// panel refreshed many times a second does not flicker. UI thread only.

#include <QWidget>

#include <string>

#include "foundation/bitmap_dc.h"
#include "platform/gdi.h"

namespace Ctrl {

// What a control hands its controller. Mouse coordinates are the control's
// client pixels; flags are the MouseFlag bits.
class CControllerBase {
 public:
  virtual ~CControllerBase() = default;
  virtual void OnLButton(unsigned flags, int x, int y) = 0;
  virtual void OnMouseMove(unsigned flags, int x, int y) = 0;
  // x and y on the screen.
  virtual void OnContextMenu(QWidget* window, int x, int y) = 0;
  // Sees the control's events first; true: handled, the control does nothing more.
  virtual bool PreTranslate(QEvent* event) = 0;
  // Copies the picture to (x, y) of dc.
  virtual void Paint(Platform::CDeviceContext* dc, int x, int y) = 0;
  // The control's client area became cx x cy; dc is a context of the control.
  virtual void Resize(Platform::CDeviceContext* dc, int cx, int cy) = 0;
};

namespace MouseFlag {
constexpr unsigned kLeftButton = 0x1;
constexpr unsigned kRightButton = 0x2;
constexpr unsigned kShift = 0x4;
constexpr unsigned kControl = 0x8;
constexpr unsigned kMiddleButton = 0x10;
}  // namespace MouseFlag

// The caption's font for a size in tenths of a point at dpiY pixels per inch:
// whole points only (tenths dropped), bold, fixed pitch, half as wide as high.
Platform::Font GetPanelFont(int tenthsOfPoint, int dpiY);

// A gradient panel with a shadowed caption, drawn into its own bitmap.
class CPanel {
 public:
  // Stores the caption (UTF-8) and draws; false, nothing drawn, when it is
  // the caption the panel has.
  bool SetText(const std::string& text);
  const std::string& GetText() const { return m_text; }
  // Paints the whole panel into its bitmap; nothing without a bitmap.
  void Draw();
  // How often Draw has run.
  int GetDrawCount() const { return m_draws; }

  // The owner may restyle these and then Draw.
  Platform::ColorRef m_textColor = Platform::Rgb(10, 100, 0);
  Platform::ColorRef m_shadowColor = Platform::Rgb(50, 200, 0);
  Platform::ColorRef m_topColor = Platform::Rgb(160, 255, 50);
  Platform::ColorRef m_bottomColor = Platform::Rgb(120, 220, 0);
  CBitmapDC m_canvas;
  int m_fontSize = 100;  // tenths of a point

 private:
  std::string m_text;
  int m_draws = 0;
};

// The colour of the gradient band that starts at row `row` of a panel
// `height` rows high.
Platform::ColorRef PanelBandColor(Platform::ColorRef top, Platform::ColorRef bottom, int row, int height);

// A control that gives its events to a controller and shows what the
// controller paints. It stands in the place of a static control of a dialog
// template; erasing its background is left out because the controller's
// picture covers it.
class CControllerCtrl : public QWidget {
 public:
  explicit CControllerCtrl(CControllerBase* controller = nullptr);

  void SetController(CControllerBase* controller) { m_controller = controller; }
  CControllerBase* GetController() const { return m_controller; }
  // Takes the place of the static control at geometry in parent, then lets
  // the controller size its picture at once.
  void SubclassDlgItem(QWidget* parent, const QRect& geometry);
  // Hands the client size to the controller's Resize.
  void PreSubclassWindow();

  // Right clicks reach the controller (and repaint the control) only while set.
  bool m_contextMenuEnabled = true;
  // How often the control has painted.
  int GetPaintCount() const { return m_paints; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ResizeController(int cx, int cy);

  CControllerBase* m_controller = nullptr;
  int m_paints = 0;
};

// A controller that draws a Panel and shows it in a Control. The mouse and
// the context menu do nothing on a panel.
template <typename Panel, typename Control>
class CController : public CControllerBase {
 public:
  Panel& GetPanel() { return m_panel; }
  const Panel& GetPanel() const { return m_panel; }
  void SetControl(Control* control) { m_control = control; }
  Control* GetControl() const { return m_control; }

  void OnLButton(unsigned, int, int) override {}
  void OnMouseMove(unsigned, int, int) override {}
  void OnContextMenu(QWidget*, int, int) override {}
  bool PreTranslate(QEvent*) override { return false; }
  void Paint(Platform::CDeviceContext* dc, int x, int y) override {
    if (dc == nullptr) return;
    dc->BitBlt(x, y, m_panel.m_canvas.GetWidth(), m_panel.m_canvas.GetHeight(), &m_panel.m_canvas, 0, 0);
  }
  // A size of 0 or one over the bitmap limit keeps the old picture.
  void Resize(Platform::CDeviceContext* dc, int cx, int cy) override {
    if (cx <= 0 || cy <= 0) return;
    if (m_panel.m_canvas.Create(dc, cx, cy)) m_panel.Draw();
  }

 private:
  Panel m_panel;
  Control* m_control = nullptr;
};

}  // namespace Ctrl
