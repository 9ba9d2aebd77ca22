#pragma once
// The player bar docked at the bottom of the main window: the last-write time
// of the open recording's file, a panel that shows the play position as a
// time, and a transport area drawn by a layout viewer from "DAZ2.ini" beside
// the executable, whose buttons ("Play", "Stop", "Top", "End", "Repeat") send
// the playback commands to the main window. The look of the buttons is data,
// not code. Its controls sit where dialog template 103 puts them, in dialog
// units of the template's font, so the bar keeps its proportions at any
// resolution. UI thread only.

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "app/controller_ctrl.h"
#include "app/main_frame.h"
#include "daz2/fpi2_event.h"
#include "daz2/fpi2_object.h"
#include "daz2/fpi2_viewer.h"
#include "daz2/qt_viewer_host.h"

class QLabel;
class QLineEdit;

namespace Bar {

// The kinds the bar's layout may hold: "Brush", "Text", "Edge", "Image",
// "Button" and "ImageButton".
struct CVadDAZ2ObjectCreator {
  static bool Create(const std::string& sectionName, DAZ2::CFPI2ViewerBase& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object);
};

// The command a layout event sends to the main window: clicks (code 1) of
// "Play" (stop while playing), "Stop", "Top", "End" and "Repeat", names
// compared exactly; 0 for anything else.
std::uint32_t GetTransportCommand(const DAZ2::CFPI2Event& event, bool playing);

// The file's last-write time in local time, "%Y/%m/%d %H:%M:%S"; "" when the
// path names no file (missing, unreadable or a folder).
std::string FormatFileTime(const std::string& path);

// "DAZ2.ini" in the executable's folder.
std::string GetDefaultLayoutFile();

using CPositionController = Ctrl::CController<Ctrl::CPanel, Ctrl::CControllerCtrl>;

// The bar without its frame type.
class CMainDlgBarBase : public QWidget, public IFramePlayerBar {
 public:
  // Template 103, in dialog units.
  static constexpr int kWidthDlu = 542;
  static constexpr int kHeightDlu = 27;
  static constexpr const char* kFileTimeLabel = "更新日時";
  static constexpr const char* kFileTimeFormat = "%Y/%m/%d %H:%M:%S";

  ~CMainDlgBarBase() override;

  // IFramePlayerBar. A position is shown only for a rate above 0 and a
  // position not beyond the frame count; the panel repaints only when the
  // time text changed.
  void SetPosition(std::int64_t position, std::int64_t frameCount, int sampleRate) override;
  void ClearPosition() override;
  void UpdateFileTime() override;
  // Shows "Play" pushed exactly while playback runs.
  void OnIdleUpdate() override;

  // Events of the transport area's objects: a click sends its command to the
  // main window and answers true; anything else answers false.
  bool OnDAZ2Notify(const DAZ2::CFPI2Event& event);

  virtual DAZ2::CFPI2ViewerBase& GetViewerBase() = 0;
  DAZ2::IFPI2HostWindow* GetViewerWindow() { return &m_transportArea; }
  DAZ2::CFPI2QtHostWidget& GetTransportArea() { return m_transportArea; }
  CPositionController& GetPositionController() { return m_positionController; }
  Ctrl::CControllerCtrl& GetPositionControl() { return m_positionControl; }
  QLineEdit* GetFileTimeEdit() const { return m_fileTime; }

 protected:
  explicit CMainDlgBarBase(QWidget* parent);
  // Lays the controls out, styles the panel and loads the layout once.
  void OnInitDialog(const std::string& layoutFile);
  virtual bool IsPlaying() const = 0;
  virtual std::string GetDocumentPath() const = 0;
  virtual void SendCommand(std::uint32_t id) = 0;

 private:
  CPositionController m_positionController;
  Ctrl::CControllerCtrl m_positionControl;
  DAZ2::CFPI2QtHostWidget m_transportArea;
  QLabel* m_fileTimeLabel = nullptr;
  QLineEdit* m_fileTime = nullptr;
};

// The bar of a frame that answers IsPlaying(), GetDocument().GetPathName()
// and OnCommand(id, param).
template <typename Frame>
class CMainDlgBar : public CMainDlgBarBase {
 public:
  using Viewer = DAZ2::CFPI2Viewer<CMainDlgBar<Frame>, CVadDAZ2ObjectCreator>;

  CMainDlgBar(Frame* frame, QWidget* parent, const std::string& layoutFile = GetDefaultLayoutFile())
      : CMainDlgBarBase(parent), m_frame(frame) {
    GetTransportArea().SetViewer(&m_viewer);
    OnInitDialog(layoutFile);
  }
  ~CMainDlgBar() override {
    GetTransportArea().SetViewer(nullptr);
    m_viewer.Clear();
  }

  Viewer& GetViewer() { return m_viewer; }
  DAZ2::CFPI2ViewerBase& GetViewerBase() override { return m_viewer; }

 protected:
  bool IsPlaying() const override { return m_frame != nullptr && m_frame->IsPlaying(); }
  std::string GetDocumentPath() const override {
    return m_frame != nullptr ? std::string(m_frame->GetDocument().GetPathName()) : std::string();
  }
  void SendCommand(std::uint32_t id) override {
    if (m_frame != nullptr) m_frame->OnCommand(id, 0);
  }

 private:
  Frame* m_frame;
  Viewer m_viewer{this};
};

// Makes the frame's player bar, moves it into the frame's bottom place and
// tells the frame about it.
void CreatePlayerBar(CMainFrame& frame);

}  // namespace Bar
