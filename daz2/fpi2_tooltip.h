#pragma once
// The one tracking tooltip of the process, shared by the buttons of every
// layout: it belongs to one host window at a time, shows one text below the
// object the pointer is over, and is made anew for another host window.
// UI thread only.

#include <QPoint>
#include <string>

namespace DAZ2 {

class CFPI2ObjectBase;
class IFPI2HostWindow;

class CTrackingToolTip {
 public:
  static CTrackingToolTip& GetInstance();

  bool Exists() const { return owner_ != nullptr; }
  IFPI2HostWindow* GetOwner() const { return owner_; }
  const CFPI2ObjectBase* GetCurrentObject() const { return current_; }
  // The text on display, in layout-text bytes.
  const std::string& GetText() const { return text_; }

  // Makes the tooltip window for owner (the window must not exist yet).
  void Create(IFPI2HostWindow* owner);
  // Destroys the window and forgets its owner, its object and its text, so
  // the same text shows again on the next host.
  bool Reset();
  // False when the text is already shown; an empty text hides the tooltip.
  bool SetTipText(const std::string& text);
  void TrackPosition(const QPoint& clientPoint);
  void SetCurrentObject(const CFPI2ObjectBase* object) { current_ = object; }

  // Called when a host window or an object goes away: the tooltip no longer
  // refers to it. A dying window gets no call; the tooltip shown for a dying
  // object is hidden.
  void ForgetWindow(const IFPI2HostWindow* window);
  void ForgetObject(const CFPI2ObjectBase* object);

 private:
  CTrackingToolTip() = default;

  IFPI2HostWindow* owner_ = nullptr;
  const CFPI2ObjectBase* current_ = nullptr;
  std::string text_;
};

}  // namespace DAZ2
