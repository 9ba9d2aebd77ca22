#pragma once
// A dialog whose whole client area is a layout viewer: its content comes
// from layout files (or a layout text), its size and caption may come from
// their "[Viewer]" sections, and the events of its objects go to an owner.
// An object "OK" sending 1 ends the dialog with kIdOk when the owner agrees;
// "Cancel" sending 1 ends it with kIdCancel at once. Enter asks the owner the
// same way ("OK", 1); Escape cancels when cancelling is allowed; the close
// box ends the dialog or only hides it. UI thread only.
//
// The owner provides bool OnDAZ2Notify(CFPI2ViewerWindow& window,
// const CFPI2Event& event); true means it accepted the event.

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

#include "daz2/fpi2_event.h"
#include "daz2/fpi2_viewer.h"
#include "daz2/qt_viewer_host.h"
#include "foundation/ini_text.h"

class QCloseEvent;

namespace DAZ2 {

// What DoModal and result() answer.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// The window keys of a "[Viewer]" section. A size of (0, 0) changes nothing;
// a negative member keeps the current extent.
struct CFPI2ViewerWindowSettings {
  QSize windowSize{0, 0};
  QSize clientSize{0, 0};
  std::string caption;  // layout-text bytes
};

// The outer size the window gets from the settings, for a window of outer
// size frame whose client area is client.
QSize ApplyWindowSizes(const CFPI2ViewerWindowSettings& settings, QSize frame, QSize client,
                       QSize& newClient);
// Where a maximised window of outer size `size` goes to be centred on
// centre: the halves rounded toward zero.
QPoint GetMaximisedPosition(QPoint centre, QSize size);

// The dialog without its owner and creator types.
class CFPI2ViewerWindowBase : public QDialog {
 public:
  ~CFPI2ViewerWindowBase() override;

  // Filled before the dialog opens.
  std::vector<std::string> layoutFiles;
  CFPI2ViewerWindowSettings settings;
  bool closeEndsDialog = false;
  bool cancelEndsDialog = true;
  // The window keeps the size it opens with; maximising it then only moves
  // it, centred on `centre` unless that is (0, 0).
  bool fixedSize = false;
  QPoint centre{0, 0};

  CFPI2QtHostWidget& GetHostWidget() { return host_; }
  IFPI2HostWindow* GetViewerWindow() { return &host_; }
  virtual CFPI2ViewerBase& GetViewerBase() = 0;

  // Opens the layout files and applies the window keys, sizes and caption,
  // then tells the owner ("OnInitDialog", 0).
  void OpenDialog();
  // OpenDialog and the modal loop; kIdOk or kIdCancel.
  int DoModal();
  // Replaces the layout with one read from text; the window keys of a text
  // are not read.
  bool OpenFromText(const std::string& layoutText);
  // The first "[Viewer]" section of a layout file; false without one.
  bool LoadWindowSettings(const std::string& path);
  // WindowSize and ClientSize (two integers each, -1 for a missing one) and
  // Text into the settings, DefaultFontName into the viewer; each only when
  // present. True.
  bool LoadViewerSection(const WideUse::CIniSection& section);

  // Events of the layout's objects.
  bool OnDAZ2Notify(const CFPI2Event& event);
  void OnOK();
  void OnCancel();
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 protected:
  CFPI2ViewerWindowBase();
  virtual bool NotifyOwner(const CFPI2Event& event) = 0;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

  CFPI2QtHostWidget host_;
  // The outer rectangle taken when a fixed-size dialog opened.
  QRect rememberedRect_;
};

template <typename Owner, typename Creator>
class CFPI2ViewerWindow : public CFPI2ViewerWindowBase {
 public:
  using Viewer = CFPI2Viewer<CFPI2ViewerWindow<Owner, Creator>, Creator>;

  explicit CFPI2ViewerWindow(Owner* owner) : owner_(owner) { host_.SetViewer(&viewer_); }
  ~CFPI2ViewerWindow() override { host_.SetViewer(nullptr); }

  Viewer& GetViewer() { return viewer_; }
  CFPI2ViewerBase& GetViewerBase() override { return viewer_; }
  using CFPI2ViewerWindowBase::OnDAZ2Notify;

 protected:
  bool NotifyOwner(const CFPI2Event& event) override {
    return owner_ && owner_->OnDAZ2Notify(*this, event);
  }

 private:
  Owner* owner_;
  Viewer viewer_{this};
};

}  // namespace DAZ2
