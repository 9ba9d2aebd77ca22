#pragma once
// A viewer bound to its host and to the creator of its object kinds.
//
// Host receives the events: bool OnDAZ2Notify(const CFPI2Event&). Its window
// is the host itself when Host derives from IFPI2HostWindow, otherwise
// host->GetViewerWindow(). Creator makes the kinds:
//   static bool Create(const std::string& sectionName, CFPI2Viewer& viewer,
//                      std::unique_ptr<CFPI2ObjectBase>& object);
// The capture owner and the dispatch busy flag are shared by the viewers of
// one Host and Creator pair. UI thread only.

#include <memory>
#include <string>
#include <type_traits>

#include "daz2/fpi2_viewer_base.h"

namespace DAZ2 {

// The viewer a host embeds.
template <typename Host, typename Creator>
class CFPI2Viewer : public CFPI2ViewerBase {
 public:
  explicit CFPI2Viewer(Host* host) : host_(host) {}
  ~CFPI2Viewer() override {
    Clear();
    if (captureOwner_ == this) captureOwner_ = nullptr;
  }

  Host* GetHost() const { return host_; }

  IFPI2HostWindow* GetHwnd() const override {
    if (!host_) return nullptr;
    if constexpr (std::is_base_of_v<IFPI2HostWindow, Host>) {
      return host_;
    } else {
      return host_->GetViewerWindow();
    }
  }

  static CFPI2ViewerBase* GetCaptureOwner() { return captureOwner_; }
  static bool IsDispatchBusy() { return busy_; }

 protected:
  bool CreateObject(const std::string& sectionName,
                    std::unique_ptr<CFPI2ObjectBase>& object) override {
    return Creator::Create(sectionName, *this, object);
  }
  bool CallHostHandler(const CFPI2Event& event) override {
    return host_ ? host_->OnDAZ2Notify(event) : false;
  }
  CFPI2ViewerBase*& CaptureOwnerSlot() override { return captureOwner_; }
  bool& DispatchBusySlot() override { return busy_; }

 private:
  Host* host_;
  static inline CFPI2ViewerBase* captureOwner_ = nullptr;
  static inline bool busy_ = false;
};

}  // namespace DAZ2
