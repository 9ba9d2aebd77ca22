/*
 * Destructors that give the mouse capture back at scope end. The viewer variant also clears the
 * recorded capture viewer when it releases the capture itself; otherwise the base destructor still
 * releases the window's capture.
 */
#include "daz2/capture_holder.h"

#include "daz2/fpi2_host_window.h"
#include "daz2/fpi2_viewer_base.h"

namespace DAZ2 {

CCaptureHolder::~CCaptureHolder() {
  if (!keep_ && window_ && window_->HasCapture()) window_->ReleaseCapture();
}

CViewerCaptureHolder::CViewerCaptureHolder(CFPI2ViewerBase* viewer, bool keep)
    : CCaptureHolder(viewer ? viewer->GetHwnd() : nullptr, keep), viewer_(viewer) {}

CViewerCaptureHolder::~CViewerCaptureHolder() {
  IFPI2HostWindow* window = GetWindow();
  if (IsKept() || !window || !window->HasCapture()) return;
  // viewer_ is non-null here, because a null viewer yields a null window, which returns above.
  CFPI2ViewerBase*& captureViewer = viewer_->CaptureOwnerSlot();
  if (captureViewer != viewer_) return;
  window->ReleaseCapture();
  captureViewer = nullptr;
}

}  // namespace DAZ2
