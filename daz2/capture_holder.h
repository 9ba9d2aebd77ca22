#pragma once
// Gives the mouse capture back at the end of a scope, also when an exception
// leaves it, unless it is kept. UI thread only.

namespace DAZ2 {

class IFPI2HostWindow;
class CFPI2ViewerBase;

// The capture of one window: released when the window still holds it.
class CCaptureHolder {
 public:
  explicit CCaptureHolder(IFPI2HostWindow* window, bool keep = false) : window_(window), keep_(keep) {}
  ~CCaptureHolder();
  CCaptureHolder(const CCaptureHolder&) = delete;
  CCaptureHolder& operator=(const CCaptureHolder&) = delete;

  // Leaves the capture where it is at the end of the scope.
  void Keep() { keep_ = true; }
  bool IsKept() const { return keep_; }
  IFPI2HostWindow* GetWindow() const { return window_; }

 private:
  IFPI2HostWindow* window_;
  bool keep_;
};

// The capture of a viewer's host window. A viewer takes the capture on
// behalf of its whole viewer type (the type's capture viewer); when the
// window holds the capture and this viewer is that capture viewer, the
// record is cleared with the release. A viewer that is not the capture
// viewer leaves the record alone; its window's capture is still released.
class CViewerCaptureHolder : public CCaptureHolder {
 public:
  explicit CViewerCaptureHolder(CFPI2ViewerBase* viewer, bool keep = false);
  ~CViewerCaptureHolder();
  CViewerCaptureHolder(const CViewerCaptureHolder&) = delete;
  CViewerCaptureHolder& operator=(const CViewerCaptureHolder&) = delete;

 private:
  CFPI2ViewerBase* viewer_;
};

}  // namespace DAZ2
