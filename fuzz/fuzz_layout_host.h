/*
 * Answers every host-window call with a no-op or a fixed value, so a viewer runs without a
 * display. Only capture and the optional invalidation check keep any state.
 */
#pragma once
// The host window the layout fuzz targets give their viewers: no real window,
// logical capture, and a trap when the viewer invalidates an empty area
// (it must invalidate only real areas).
#include <QPoint>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "daz2/fpi2_host_window.h"
#include "daz2/fpi2_tooltip.h"

class FuzzHost : public DAZ2::IFPI2HostWindow {
 public:
  // GetScreenDpi reports this value; one target passes 120 instead of the default 96.
  explicit FuzzHost(float dpi = 96) : dpi_(dpi) {}
  // Hosts are made and destroyed once per input, so each tells the shared tooltip to forget it
  // first.
  ~FuzzHost() override { DAZ2::CTrackingToolTip::GetInstance().ForgetWindow(this); }
  bool OnDAZ2Notify(const DAZ2::CFPI2Event&) { return true; }
  bool IsWindowAlive() const override { return true; }
  bool IsWindowVisible() const override { return true; }
  void ActivateWindow() override {}
  void FocusWindow() override {}
  // Both capture queries read the one flag that SetCapture and ReleaseCapture set.
  bool HasCapture() const override { return capture; }
  bool IsAnyCaptureHeld() const override { return capture; }
  void SetCapture() override { capture = true; }
  void ReleaseCapture() override { capture = false; }
  void InvalidateAll() override {}
  void InvalidateRect(const QRect& rect, bool) override {
    if (trapEmptyInvalidate && rect.isEmpty()) __builtin_trap();
  }
  QPoint GetCursorPos() const override { return QPoint(3, 4); }
  float GetScreenDpi() const override { return dpi_; }
  void CreateToolTip() override {}
  void DestroyToolTip() override {}
  void SetToolTipText(const std::string&) override {}
  void MoveToolTip(const QPoint&) override {}
  void SetToolTipVisible(bool) override {}
  std::unique_ptr<DAZ2::IFPI2ChildEdit> CreateChildEdit(const DAZ2::CFPI2EditStyle&,
                                                        DAZ2::IFPI2ChildEditClient*) override {
    return nullptr;
  }
  int TrackPopupMenu(const DAZ2::CFPI2Menu&, const QPoint&) override { return 0; }

  bool capture = false;
  // Off by default; a subclass turns it on to make an empty invalidated rectangle crash.
  bool trapEmptyInvalidate = false;

 private:
  float dpi_;
};
