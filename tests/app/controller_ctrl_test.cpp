/*
 * Tests the controller's panel and its control. The panel paints a vertical gradient in two-row
 * bands behind a centred caption with an offset shadow. Caption fonts get whole-point heights at a
 * given resolution. Setting an unchanged caption, or resizing to zero, does no drawing. The
 * control sizes the panel to itself, shows the panel's picture and hands context-menu requests to
 * the controller only while they are allowed.
 */
#include "app/controller_ctrl.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>

#include "platform/gdi.h"

using Ctrl::CController;
using Ctrl::CControllerCtrl;
using Ctrl::CPanel;
using Platform::Rgb;

namespace {

using PanelController = CController<CPanel, CControllerCtrl>;

// A panel of width x height drawn with an empty caption, so every pixel is
// gradient.
struct SizedPanel {
  // A one-pixel memory context serves as the reference. Resize through the controller makes the
  // panel's canvas at the given size and draws it.
  SizedPanel(int width, int height) {
    reference.CreateMemory(1, 1);
    controller.Resize(&reference, width, height);
  }
  Platform::ColorRef At(int x, int y) const { return controller.GetPanel().m_canvas.GetPixel(x, y); }

  Platform::CDeviceContext reference;
  PanelController controller;
};

// With one row, the whole height is the first band, so every column shows the top colour.
TEST(ControllerPanel, OneRowHighPaintsOneBandOfTheTopColour) {
  SizedPanel panel(30, 1);
  for (int x : {0, 15, 29}) EXPECT_EQ(panel.At(x, 0), Rgb(160, 255, 50)) << x;
}

// Rows 0 and 1 share the top colour and rows 2 and 3 the next step, which is 3 red, 2 green and 3
// blue lower. The table then checks rows further down and the last row, 34, in both edge columns.
TEST(ControllerPanel, BandsAreTwoRowsHighAndTruncatedTowardTheBottomColour) {
  SizedPanel panel(40, 35);
  const struct {
    int row;
    Platform::ColorRef colour;
  } rows[] = {
      {0, Rgb(160, 255, 50)}, {1, Rgb(160, 255, 50)},  {2, Rgb(157, 253, 47)}, {3, Rgb(157, 253, 47)},
      {28, Rgb(128, 227, 9)}, {33, Rgb(123, 223, 4)},  {34, Rgb(121, 221, 1)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(panel.At(0, r.row), r.colour) << r.row;
    EXPECT_EQ(panel.At(39, r.row), r.colour) << r.row;
  }
}

// The height is the point size at that resolution, rounded. 20 pt at 96 dpi is 26.67, giving 27.
// 10 pt gives 13.33, giving 13. 20 pt at 192 dpi gives 53. Because 20.5 and 20.9 pt also give 27,
// the tenths are dropped. The width is half the height with integer division: 27 / 2 = 13.
TEST(ControllerPanel, TheCaptionFontTakesWholePointsAtTheScreensResolution) {
  const struct {
    int tenths;
    int dpi;
    int height;
  } cases[] = {{200, 96, 27}, {205, 96, 27}, {209, 96, 27}, {100, 96, 13}, {200, 192, 53}};
  for (const auto& c : cases) {
    const Platform::Font font = Ctrl::GetPanelFont(c.tenths, c.dpi);
    EXPECT_EQ(font.height, c.height) << c.tenths << "@" << c.dpi;
    EXPECT_EQ(font.width, c.height / 2) << c.tenths << "@" << c.dpi;
    EXPECT_TRUE(font.bold);
    EXPECT_TRUE(font.fixedPitch);
    EXPECT_EQ(font.face, "");
  }
}

// SetText returns true and draws only when the text changes; a repeat returns false and leaves the
// draw count alone.
TEST(ControllerPanel, TheSameCaptionTwiceDrawsOnce) {
  SizedPanel panel(200, 35);
  CPanel& p = panel.controller.GetPanel();
  const int before = p.GetDrawCount();
  EXPECT_TRUE(p.SetText("00:00:01.000"));
  EXPECT_FALSE(p.SetText("00:00:01.000"));
  EXPECT_EQ(p.GetDrawCount(), before + 1);
  EXPECT_EQ(p.GetText(), "00:00:01.000");
}

TEST(ControllerPanel, TheCaptionAndItsShadowAreCentred) {
  SizedPanel panel(200, 40);
  CPanel& p = panel.controller.GetPanel();
  p.m_textColor = Rgb(0, 0, 255);
  p.m_shadowColor = Rgb(255, 0, 0);
  // The blue caption and the red shadow let the scan below tell the two inks apart from the green
  // gradient.
  p.SetText("8888");
  // Caption ink lies around the middle and left of it shows its shadow four
  // pixels right and down; the corners keep the gradient.
  int left = 200, right = -1, shadowLeft = 200;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      const Platform::ColorRef c = panel.At(x, y);
      // The loose thresholds accept antialiased edge pixels; a pixel is caption if mostly blue and
      // shadow if mostly red.
      if (Platform::BlueOf(c) > 200 && Platform::RedOf(c) < 60) left = std::min(left, x), right = std::max(right, x);
      if (Platform::RedOf(c) > 200 && Platform::BlueOf(c) < 60 && Platform::GreenOf(c) < 60)
        shadowLeft = std::min(shadowLeft, x);
    }
  ASSERT_LE(left, right);
  // The caption's midpoint must lie within 4 pixels of 100, the middle of the 200-pixel width.
  EXPECT_NEAR((left + right) / 2, 100, 4);
  EXPECT_NEAR(shadowLeft - left, 4, 1);
  EXPECT_EQ(panel.At(0, 0), Rgb(160, 255, 50));
}

// A zero width or a zero height leaves the canvas at its earlier 50 by 10.
TEST(ControllerPanel, ASizeOfZeroKeepsThePicture) {
  SizedPanel panel(50, 10);
  panel.controller.Resize(&panel.reference, 0, 10);
  panel.controller.Resize(&panel.reference, 50, 0);
  EXPECT_EQ(panel.controller.GetPanel().m_canvas.GetWidth(), 50);
  EXPECT_EQ(panel.controller.GetPanel().m_canvas.GetHeight(), 10);
}

// Counts what the control hands over.
struct RecordingController : PanelController {
  // Keeps only the count and the position, so the test can see whether the control forwarded the
  // request and with which coordinates.
  void OnContextMenu(QWidget*, int x, int y) override {
    ++menus;
    at = QPoint(x, y);
  }
  void OnLButton(unsigned, int, int) override { ++clicks; }
  int menus = 0;
  int clicks = 0;
  QPoint at;
};

TEST(ControllerControl, PaintsTheControllersPictureAndForwardsTheContextMenuOnlyWhileAllowed) {
  RecordingController controller;
  CControllerCtrl control(&controller);
  controller.SetControl(&control);
  control.resize(60, 20);
  control.show();
  // Pumping events lets the show and resize arrive, so the control sizes the canvas to 60 by 20
  // before it is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(controller.GetPanel().m_canvas.GetWidth(), 60);
  EXPECT_EQ(controller.GetPanel().m_canvas.GetHeight(), 20);
  const QImage shown = control.grab().toImage();
  EXPECT_EQ(shown.pixelColor(30, 0), QColor(160, 255, 50));

  const struct {
    bool enabled;
    int menus;
    bool repainted;
  } cases[] = {{true, 1, true}, {false, 0, false}};
  for (const auto& c : cases) {
    controller.menus = 0;
    control.m_contextMenuEnabled = c.enabled;
    // Pending paints are flushed before the count is taken, so only a repaint caused by the event
    // is counted.
    QCoreApplication::processEvents();
    const int paints = control.GetPaintCount();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 6), QPoint(105, 206));
    QCoreApplication::sendEvent(&control, &event);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.menus, c.menus) << c.enabled;
    EXPECT_EQ(control.GetPaintCount() > paints, c.repainted) << c.enabled;
    if (c.menus > 0) {
      // The controller gets the event's global position, not the local (5, 6).
      EXPECT_EQ(controller.at, QPoint(105, 206));
    }
  }
}

}  // namespace
