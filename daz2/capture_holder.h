#pragma once
// Give the mouse capture back at the end of a scope, also when an exception
// leaves it, unless told to keep it. A viewer holds the capture for its host
// window on behalf of its whole type (CFPI2Viewer's capture owner), so its
// holder clears that record too.

#include "daz2/fpi2_host_window.h"

namespace DAZ2 {

class CFPI2ViewerBase;

class CCaptureHolder {
 public:
  explicit CCaptureHolder(IFPI2HostWindow* window, bool keep = false) : window_(window), keep_(keep) {}
  ~CCaptureHolder() {
    if (!keep_ && window_ && window_->HasCapture()) window_->ReleaseCapture();
  }
  CCaptureHolder(const CCaptureHolder&) = delete;
  CCaptureHolder& operator=(const CCaptureHolder&) = delete;

  // Leaves the capture where it is at the end of the scope.
  void Keep() { keep_ = true; }
  bool IsKept() const { return keep_; }

 private:
  IFPI2HostWindow* window_;
  bool keep_;
};

// `owner` is the capture owner of the viewer's type; it is cleared when it
// is `viewer`, before the window gives the capture up.
class CViewerCaptureHolder : public CCaptureHolder {
 public:
  CViewerCaptureHolder(IFPI2HostWindow* window, CFPI2ViewerBase*& owner, const CFPI2ViewerBase* viewer,
                       bool keep = false)
      : CCaptureHolder(window, keep), owner_(owner), viewer_(viewer) {}
  ~CViewerCaptureHolder() {
    if (!IsKept() && owner_ == viewer_) owner_ = nullptr;
  }
  CViewerCaptureHolder(const CViewerCaptureHolder&) = delete;
  CViewerCaptureHolder& operator=(const CViewerCaptureHolder&) = delete;

 private:
  CFPI2ViewerBase*& owner_;
  const CFPI2ViewerBase* viewer_;
};

}  // namespace DAZ2
