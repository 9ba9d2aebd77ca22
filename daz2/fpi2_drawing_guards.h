#pragma once
// What an object changes on the canvas painter while it draws is undone
// when its drawing scope ends, also when an exception leaves it. Each guard
// remembers one value: the painter's whole state, its text anti-aliasing or
// its anti-aliasing of shapes. What the painter cannot carry out (it is not
// active) it only warns about; the guards never throw.

#include <QPainter>

namespace DAZ2 {

// The painter's state (clip, transform, pen, font, hints): saved at once,
// restored at the end of the scope.
class CGraphicsStateGuard {
 public:
  explicit CGraphicsStateGuard(QPainter& graphics) : graphics_(graphics) { graphics_.save(); }
  ~CGraphicsStateGuard() { graphics_.restore(); }
  CGraphicsStateGuard(const CGraphicsStateGuard&) = delete;
  CGraphicsStateGuard& operator=(const CGraphicsStateGuard&) = delete;

 private:
  QPainter& graphics_;
};

// One render hint of the painter: remembered, optionally set for the scope,
// given back at its end.
template <QPainter::RenderHint kHint>
class CRenderHintGuard {
 public:
  explicit CRenderHintGuard(QPainter& graphics)
      : graphics_(graphics), saved_(graphics.testRenderHint(kHint)) {}
  CRenderHintGuard(QPainter& graphics, bool onWhileHeld) : CRenderHintGuard(graphics) {
    graphics_.setRenderHint(kHint, onWhileHeld);
  }
  ~CRenderHintGuard() { graphics_.setRenderHint(kHint, saved_); }
  CRenderHintGuard(const CRenderHintGuard&) = delete;
  CRenderHintGuard& operator=(const CRenderHintGuard&) = delete;

 private:
  QPainter& graphics_;
  bool saved_;
};

// Whether glyphs are drawn anti-aliased. On is the system's default way of
// drawing text, which a fresh painter starts with.
using CTextRenderingHintGuard = CRenderHintGuard<QPainter::TextAntialiasing>;
// Whether the edges of lines, curves and filled paths are anti-aliased.
using CSmoothingModeGuard = CRenderHintGuard<QPainter::Antialiasing>;

}  // namespace DAZ2
