/*
 * Holds the state of the single tooltip: the host window that owns it, the object it is shown for,
 * and its text. Creating, setting text, showing, hiding and moving are all handed to the owning
 * host window. Create binds an owner, and Reset or ForgetWindow unbinds it; text set while no
 * owner is bound is only stored.
 */
#include "daz2/fpi2_tooltip.h"

#include "daz2/fpi2_host_window.h"
#include "platform/text.h"

namespace DAZ2 {

CTrackingToolTip& CTrackingToolTip::GetInstance() {
  static CTrackingToolTip instance;
  return instance;
}

void CTrackingToolTip::Create(IFPI2HostWindow* owner) {
  // A second Create while an owner is bound, or a null owner, is ignored, so moving to another
  // window needs Reset first.
  if (owner_ || !owner) return;
  owner_ = owner;
  owner_->CreateToolTip();
}

bool CTrackingToolTip::Reset() {
  if (owner_) owner_->DestroyToolTip();
  owner_ = nullptr;
  current_ = nullptr;
  text_.clear();
  return true;
}

bool CTrackingToolTip::SetTipText(const std::string& text) {
  if (text == text_) return false;
  text_ = text;
  if (!owner_) return true;
  if (!text_.empty()) {
    owner_->SetToolTipText(Platform::Cp932ToUtf8(text_));
    owner_->SetToolTipVisible(true);
  } else {
    owner_->SetToolTipVisible(false);
  }
  return true;
}

void CTrackingToolTip::TrackPosition(const QPoint& clientPoint) {
  if (owner_) owner_->MoveToolTip(clientPoint);
}

void CTrackingToolTip::ForgetWindow(const IFPI2HostWindow* window) {
  if (!window || window != owner_) return;
  owner_ = nullptr;
  current_ = nullptr;
  text_.clear();
}

void CTrackingToolTip::ForgetObject(const CFPI2ObjectBase* object) {
  if (!object || object != current_) return;
  SetTipText(std::string());
  current_ = nullptr;
}

}  // namespace DAZ2
