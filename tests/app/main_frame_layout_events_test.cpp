/*
 * Checks how a viewer window over the main frame answers DAZ2 notifications: "OK" (matched
 * case-sensitively) or "Cancel" with code 1 is taken and ends the dialog with the matching result,
 * and anything else leaves it open. Opening the dialog through the frame and then accepting it
 * ends it with kIdOk.
 */
#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "daz2/main_frame_object_creator.h"
#include "daz2/viewer_window.h"
#include "tests/app/app_test_support.h"

namespace {

using Window = DAZ2::CFPI2ViewerWindow<CMainFrame, CMainFrameDAZ2ObjectCreator>;
using DAZ2::CFPI2Event;

class FrameLayoutEventsTest : public AppTestSupport::AppWorldTest {};

TEST_F(FrameLayoutEventsTest, TheFrameAcceptsOkSoItEndsItsLayoutDialogs) {
  CMainFrame& frame = *StartApp({}).GetMainFrame();
  const struct {
    const char* sender;
    int code;
    bool accepted;
    int result;  // -1: still open
  } cases[] = {
      {"OK", 1, true, DAZ2::kIdOk},   {"OK", 0, false, -1},  {"ok", 1, false, -1},
      {"Apply", 1, false, -1},        {"Cancel", 1, true, DAZ2::kIdCancel},
  };
  for (const auto& c : cases) {
    Window dialog(&frame);
    dialog.show();
    // Each case starts from -1, so a refused notification shows as the unchanged "still open"
    // result.
    dialog.setResult(-1);
    EXPECT_EQ(dialog.OnDAZ2Notify(CFPI2Event(c.sender, c.code)), c.accepted) << c.sender << " " << c.code;
    EXPECT_EQ(dialog.result(), c.result) << c.sender << " " << c.code;
  }
  // Opening asks the frame, which leaves the focus to the dialog; Enter ends it.
  Window dialog(&frame);
  EXPECT_FALSE(frame.OnDAZ2Notify(dialog, CFPI2Event("OnInitDialog", 0)));
  dialog.OpenDialog();
  dialog.show();
  dialog.setResult(-1);
  dialog.accept();
  EXPECT_EQ(dialog.result(), DAZ2::kIdOk);
}

}  // namespace
