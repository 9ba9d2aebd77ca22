#pragma once
// The Qt side of a layout host: a widget that offers its mouse and key events
// to its viewer first, paints the viewer's canvas, and gives the viewer the
// window services it needs (capture, activation, repaint, the shared
// tooltip, child edit boxes, popup menus, the screen's resolution).
//
// A host class derives from it and embeds its viewer:
//   class CBar : public DAZ2::CFPI2QtHostWidget {
//     DAZ2::CFPI2Viewer<CBar, CBarCreator> viewer_{this};
//    public:
//     CBar() { SetViewer(&viewer_); }
//     bool OnDAZ2Notify(const DAZ2::CFPI2Event& event);
//   };
// UI thread only.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "daz2/fpi2_host_window.h"
#include "daz2/fpi2_message.h"

class QKeyEvent;
class QMenu;
class QMouseEvent;

namespace DAZ2 {

class CFPI2ViewerBase;

class CFPI2QtHostWidget : public QWidget, public IFPI2HostWindow {
 public:
  explicit CFPI2QtHostWidget(QWidget* parent = nullptr);
  ~CFPI2QtHostWidget() override;

  // The viewer (not owned) that gets the input and whose canvas is painted;
  // null detaches it. A host derived from this class detaches its viewer
  // before the viewer is destroyed.
  void SetViewer(CFPI2ViewerBase* viewer) { viewer_ = viewer; }
  CFPI2ViewerBase* GetViewer() const { return viewer_; }
  // Offers a message to the viewer; true when the layout consumed it.
  bool OfferMessage(const CFPI2Message& message);

  // Our key code for a Qt key.
  static int KeyFromQt(int qtKey);

  // IFPI2HostWindow
  bool IsWindowAlive() const override { return true; }
  bool IsWindowVisible() const override { return isVisible(); }
  void ActivateWindow() override;
  void FocusWindow() override { setFocus(Qt::OtherFocusReason); }
  bool HasCapture() const override;
  bool IsAnyCaptureHeld() const override;
  void SetCapture() override;
  void ReleaseCapture() override;
  void InvalidateAll() override { repaint(); }
  void InvalidateRect(const QRect& rect, bool update) override;
  QPoint GetCursorPos() const override;
  float GetScreenDpi() const override;
  void CreateToolTip() override;
  void DestroyToolTip() override;
  void SetToolTipText(const std::string& utf8) override;
  void MoveToolTip(const QPoint& clientPoint) override;
  void SetToolTipVisible(bool show) override;
  std::unique_ptr<IFPI2ChildEdit> CreateChildEdit(const CFPI2EditStyle& style,
                                                  IFPI2ChildEditClient* client) override;
  int TrackPopupMenu(const CFPI2Menu& menu, const QPoint& clientPoint) override;

  // The tracking tooltip window while this widget owns it.
  QLabel* GetToolTipWindow() const { return tooltip_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Sizes the canvas to the whole widget, then draws it.
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // The pointer left: the layout sees a move far outside itself.
  void leaveEvent(QEvent* event) override;

 private:
  bool OfferMouse(QMouseEvent* event, EFPI2MessageType left, EFPI2MessageType right,
                  EFPI2MessageType middle, EFPI2MessageType extra);

  CFPI2ViewerBase* viewer_ = nullptr;
  QPointer<QLabel> tooltip_;
};

// A key message from a Qt key event (the window is set by the caller).
CFPI2Message MessageFromKeyEvent(const QKeyEvent& event, EFPI2MessageType type);

// Adds the menu's items to `target`: a command as a checkable action whose
// data is its identifier, a submenu as a menu of its own.
void FillQtMenu(QMenu& target, const CFPI2Menu& menu);

}  // namespace DAZ2
