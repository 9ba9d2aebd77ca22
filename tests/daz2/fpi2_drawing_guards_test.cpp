// The drawing guards give back what they remember when their scope ends,
// also when an exception leaves it, and the objects' drawing leaves the
// canvas painter as it found it.

#include "daz2/fpi2_drawing_guards.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/daz2/fpi2_kind_test_support.h"
#include "tests/support/test_support.h"

namespace {

using DAZ2::CGraphicsStateGuard;
using DAZ2::CSmoothingModeGuard;
using DAZ2::CTextRenderingHintGuard;

// What a drawing may change on a painter.
struct PainterState {
  QTransform transform;
  bool clipping = false;
  QRectF clip;
  QPen pen;
  QBrush brush;
  QFont font;
  QPainter::RenderHints hints;
  double opacity = 1;

  static PainterState Of(const QPainter& painter) {
    return {painter.transform(), painter.hasClipping(), painter.clipBoundingRect(), painter.pen(),
            painter.brush(),     painter.font(),        painter.renderHints(),      painter.opacity()};
  }
  bool operator==(const PainterState& other) const {
    return transform == other.transform && clipping == other.clipping && clip == other.clip &&
           pen == other.pen && brush == other.brush && font == other.font &&
           hints == other.hints && opacity == other.opacity;
  }
};

// Leaves the scope of the guards normally or by an exception.
void Leave(bool byException) {
  if (byException) throw std::runtime_error("drawing failed");
}

TEST(DrawingGuards, StateGuardGivesBackEverythingChangedInItsScope) {
  struct Case {
    const char* name;
    void (*change)(QPainter&);
  };
  const Case cases[] = {
      {"transform", [](QPainter& p) { p.rotate(30); }},
      {"clip", [](QPainter& p) { p.setClipRect(QRectF(2, 3, 4, 5), Qt::IntersectClip); }},
      {"pen and brush", [](QPainter& p) {
         p.setPen(QPen(Qt::red, 3));
         p.setBrush(Qt::blue);
       }},
      {"font", [](QPainter& p) { p.setFont(QFont("Serif", 31, QFont::Bold)); }},
      {"hints", [](QPainter& p) {
         p.setRenderHint(QPainter::Antialiasing, !p.testRenderHint(QPainter::Antialiasing));
         p.setRenderHint(QPainter::TextAntialiasing,
                         !p.testRenderHint(QPainter::TextAntialiasing));
       }},
      {"opacity", [](QPainter& p) { p.setOpacity(0.25); }},
  };
  QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  // A state of its own, so that giving back a default would show.
  painter.translate(1, 2);
  painter.setClipRect(QRectF(0, 0, 10, 10));
  painter.setPen(Qt::green);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const PainterState before = PainterState::Of(painter);
  for (const Case& c : cases) {
    for (bool byException : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byException ? ", left by an exception" : ""));
      try {
        const CGraphicsStateGuard state(painter);
        c.change(painter);
        ASSERT_FALSE(PainterState::Of(painter) == before);
        Leave(byException);
      } catch (const std::runtime_error&) {
      }
      EXPECT_TRUE(PainterState::Of(painter) == before);
    }
  }
}

TEST(DrawingGuards, NestedStateGuardsGiveBackTheirOwnStates) {
  QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  const QTransform outer = painter.transform();
  try {
    const CGraphicsStateGuard first(painter);
    painter.translate(5, 0);
    const QTransform middle = painter.transform();
    {
      const CGraphicsStateGuard second(painter);
      painter.scale(2, 2);
    }
    EXPECT_EQ(painter.transform(), middle);
    Leave(true);
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(painter.transform(), outer);
}

// Each hint guard remembers its own hint only: the other one, changed in
// its scope, stays as the drawing left it.
TEST(DrawingGuards, HintGuardsGiveBackTheirHint) {
  struct Case {
    const char* name;
    QPainter::RenderHint hint;    // the guard's
    QPainter::RenderHint other;
    bool before;
    std::optional<bool> whileHeld;  // set by the guard; none: the drawing flips it itself
  };
  const Case cases[] = {
      {"text, on, set off", QPainter::TextAntialiasing, QPainter::Antialiasing, true, false},
      {"text, off, set on", QPainter::TextAntialiasing, QPainter::Antialiasing, false, true},
      {"text, on, set on", QPainter::TextAntialiasing, QPainter::Antialiasing, true, true},
      {"text, off, only kept", QPainter::TextAntialiasing, QPainter::Antialiasing, false, {}},
      {"text, on, only kept", QPainter::TextAntialiasing, QPainter::Antialiasing, true, {}},
      {"smoothing, off, set on", QPainter::Antialiasing, QPainter::TextAntialiasing, false, true},
      {"smoothing, on, set off", QPainter::Antialiasing, QPainter::TextAntialiasing, true, false},
      {"smoothing, off, set off", QPainter::Antialiasing, QPainter::TextAntialiasing, false, false},
      {"smoothing, on, only kept", QPainter::Antialiasing, QPainter::TextAntialiasing, true, {}},
      {"smoothing, off, only kept", QPainter::Antialiasing, QPainter::TextAntialiasing, false, {}},
  };
  const auto hold = [](auto& guard, QPainter& painter, const Case& c) {
    if (c.whileHeld)
      guard.emplace(painter, *c.whileHeld);
    else
      guard.emplace(painter);
    EXPECT_EQ(painter.testRenderHint(c.hint), c.whileHeld.value_or(c.before));
    painter.setRenderHint(c.hint, !painter.testRenderHint(c.hint));
    painter.setRenderHint(c.other, !painter.testRenderHint(c.other));
  };
  for (const Case& c : cases) {
    for (bool byException : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byException ? ", left by an exception" : ""));
      QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
      QPainter painter(&canvas);
      painter.setRenderHint(c.hint, c.before);
      const bool otherBefore = painter.testRenderHint(c.other);
      try {
        if (c.hint == QPainter::TextAntialiasing) {
          std::optional<CTextRenderingHintGuard> guard;
          hold(guard, painter, c);
          Leave(byException);
        } else {
          std::optional<CSmoothingModeGuard> guard;
          hold(guard, painter, c);
          Leave(byException);
        }
      } catch (const std::runtime_error&) {
      }
      EXPECT_EQ(painter.testRenderHint(c.hint), c.before);
      EXPECT_EQ(painter.testRenderHint(c.other), !otherBefore);
    }
  }
}

// Every kind that changes the painter while it draws gives it back as it
// was, whatever state the viewer handed it.
class DrawingKindsLeaveThePainter : public Daz2Test::KindsFixture {};

TEST_F(DrawingKindsLeaveThePainter, AsTheyFoundIt) {
  VadTest::ScratchFolder folder;
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder.Path() / "red.png").string()), "PNG"));
  const std::string file = (folder.Path() / "red.png").string();
  const std::string fileLine = "FileName=" + file;
  VadTest::WriteFile(folder.Path() / "layout.ini",
                     Daz2Test::Layout({
                         "[Text]", "Name=Plain", "Position=L0,T0,L60,T20", "Text=Ab",
                         "Color=FF000000",
                         "[Text]", "Name=Outlined", "Position=L0,T20,L60,T40", "Text=Ab",
                         "Outline=2,ff0000ff",
                         "[Edge]", "Name=Edge", "Position=L0,T40,L60,T60", "AllColor=FFFF0000", "Round=4",
                         "[Button]", "Name=Button", "Position=L0,T60,L60,T80", "Text=OK",
                         "FaceColor=ff00ff00",
                         "[Image]", "Name=Still", "Position=L60,T0,L80,T20", fileLine.c_str(),
                         "[Image]", "Name=Turned", "Position=L60,T20,L80,T40", fileLine.c_str(),
                         "RotateRadian=0.5",
                     }));
  ASSERT_TRUE(viewer.ResizeCanvas(100, 100));
  ASSERT_TRUE(viewer.OpenFromFile((folder.Path() / "layout.ini").string(), false));
  for (const char* name : {"Plain", "Outlined", "Edge", "Button", "Still", "Turned"}) {
    SCOPED_TRACE(name);
    DAZ2::CFPI2ObjectBase* object = viewer.FindObject(name);
    ASSERT_NE(object, nullptr);
    QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.scale(1.5, 1.5);
    painter.setClipRect(QRectF(0, 0, 90, 90));
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    const PainterState before = PainterState::Of(painter);
    EXPECT_TRUE(object->Draw(painter, DAZ2::CFPI2RectF{0, 0, 90, 90}));
    EXPECT_TRUE(PainterState::Of(painter) == before);
    painter.end();
    // Something was drawn, so the drawing did change the painter.
    EXPECT_NE(canvas, [] {
      QImage blank(100, 100, QImage::Format_ARGB32_Premultiplied);
      blank.fill(Qt::transparent);
      return blank;
    }());
  }
}

}  // namespace
