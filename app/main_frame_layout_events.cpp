/*
 * Reports whether a viewer-window event is a click sent by the element named "OK"; every other
 * event returns false.
 */
#include "app/main_frame.h"
#include "daz2/fpi2_event.h"
#include "daz2/main_frame_object_creator.h"
#include "daz2/viewer_window.h"

bool CMainFrame::OnDAZ2Notify(DAZ2::CFPI2ViewerWindow<CMainFrame, CMainFrameDAZ2ObjectCreator>&,
                              const DAZ2::CFPI2Event& event) {
  return event.sender == "OK" && event.code == DAZ2::kFPI2Clicked;
}
