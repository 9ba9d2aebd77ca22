/*
 * Builds a layout-viewer dialog. OpenDialog loads the layout files into the subclass's viewer and
 * reads each file's "[Viewer]" keys into settings. It then resizes the window through
 * ApplyWindowSizes and sets the caption before the owner hears OnInitDialog. Button events, Enter,
 * Escape and the close box end the dialog through done() with kIdOk or kIdCancel, and only OK asks
 * the owner first. For a fixed-size window, the rememberedRect_ set in OpenDialog lets changeEvent
 * turn a maximise back into a normal window.
 */
#include "daz2/viewer_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "platform/text.h"

namespace DAZ2 {

QSize ApplyWindowSizes(const CFPI2ViewerWindowSettings& settings, QSize frame, QSize client,
                       QSize& newClient) {
  // The frame's extra over the client area is kept whichever size wins. For frame 800x600 and
  // client 780x560 it is 20x40, so ClientSize (400, -1) gives outer (420, 600) and newClient (400,
  // 560).
  const QSize border = frame - client;
  QSize outer = frame;
  // isNull holds only when both members are 0, so (0, 0) leaves the frame size as it is.
  if (!settings.windowSize.isNull()) {
    outer = QSize(settings.windowSize.width() < 0 ? frame.width() : settings.windowSize.width(),
                  settings.windowSize.height() < 0 ? frame.height() : settings.windowSize.height());
  }
  // Applied after WindowSize, so a ClientSize replaces whatever WindowSize gave.
  if (!settings.clientSize.isNull()) {
    // A negative member keeps the outer extent of the window as it was.
    outer = QSize(settings.clientSize.width() < 0 ? frame.width()
                                                  : settings.clientSize.width() + border.width(),
                  settings.clientSize.height() < 0
                      ? frame.height()
                      : settings.clientSize.height() + border.height());
  }
  newClient = outer - border;
  return outer;
}

QPoint GetMaximisedPosition(QPoint centre, QSize size) {
  // Integer halves: size (301, 201) centred on (500, 400) goes to (350, 300).
  return QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
}

CFPI2ViewerWindowBase::CFPI2ViewerWindowBase()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
  auto* layout = new QVBoxLayout(this);
  // No margins or spacing, so the host fills the whole client area.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(&host_);
  host_.setFocusPolicy(Qt::StrongFocus);
}

CFPI2ViewerWindowBase::~CFPI2ViewerWindowBase() {
  // The host is a member: it leaves the layout before QDialog deletes it.
  if (layout()) layout()->removeWidget(&host_);
}

bool CFPI2ViewerWindowBase::LoadWindowSettings(const std::string& path) {
  WideUse::CIniText text;
  if (!text.Load(path, false)) return false;
  const int index = text.FindSection("Viewer");
  if (index < 0) return false;
  return LoadViewerSection(text.GetSection(index));
}

bool CFPI2ViewerWindowBase::LoadViewerSection(const WideUse::CIniSection& section) {
  if (section.HasKey("WindowSize"))
    settings.windowSize = QSize(section.GetIntItem("WindowSize", 0, -1),
                                section.GetIntItem("WindowSize", 1, -1));
  if (section.HasKey("ClientSize"))
    settings.clientSize = QSize(section.GetIntItem("ClientSize", 0, -1),
                                section.GetIntItem("ClientSize", 1, -1));
  if (section.HasKey("Text")) settings.caption = section.GetRawString("Text");
  if (section.HasKey("DefaultFontName"))
    GetViewerBase().SetDefaultFontName(section.GetRawString("DefaultFontName"));
  return true;
}

void CFPI2ViewerWindowBase::OpenDialog() {
  CFPI2ViewerBase& viewer = GetViewerBase();
  for (const std::string& file : layoutFiles) {
    // A file that fails to open is skipped. Each section sets only the keys it has, so keys of
    // later files overwrite those of earlier ones.
    if (!viewer.OpenFromFile(file, true)) continue;
    LoadWindowSettings(viewer.GetSourceName());
  }
  if (!layoutFiles.empty()) {
    viewer.DrawVisible();
    viewer.Invalidate(false, true);
  }
  QSize newClient;
  const QSize frame = frameGeometry().size(), client = size();
  ApplyWindowSizes(settings, frame, client, newClient);
  // resize takes a client size, so newClient is applied, not the outer size.
  if (newClient != client) resize(newClient);
  if (fixedSize) {
    // This comes after the resize, so the fixed size and rememberedRect_ are the final ones. A
    // non-empty rememberedRect_ is what lets changeEvent act.
    setFixedSize(size());
    rememberedRect_ = frameGeometry();
  }
  setWindowTitle(QString::fromStdString(Platform::Cp932ToUtf8(settings.caption)));
  // Last, so the owner sees the window already sized and titled.
  NotifyOwner(CFPI2Event("OnInitDialog", 0));
}

int CFPI2ViewerWindowBase::DoModal() {
  OpenDialog();
  return exec();
}

bool CFPI2ViewerWindowBase::OpenFromText(const std::string& layoutText) {
  return GetViewerBase().OpenFromText(layoutText);
}

bool CFPI2ViewerWindowBase::OnDAZ2Notify(const CFPI2Event& event) {
  if (event.sender == "OK" && event.code == kFPI2Clicked) {
    // An owner that refuses keeps the dialog open, and the refusal is returned.
    if (!NotifyOwner(event)) return false;
    done(kIdOk);
    return true;
  }
  if (event.sender == "Cancel" && event.code == kFPI2Clicked) {
    done(kIdCancel);
    return true;
  }
  return NotifyOwner(event);
}

void CFPI2ViewerWindowBase::OnOK() {
  if (NotifyOwner(CFPI2Event("OK", kFPI2Clicked))) done(kIdOk);
}

void CFPI2ViewerWindowBase::OnCancel() {
  if (cancelEndsDialog) done(kIdCancel);
}

void CFPI2ViewerWindowBase::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMaximized()) return;
  if (!fixedSize || rememberedRect_.isEmpty()) return;
  // Not every window system keeps a maximised window at its fixed size, so
  // the window stays a normal one of its size, placed where it would go.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Runs after the window system has finished the change, so the state is checked again.
        // setFixedSize made minimumSize the fixed size used below.
        if (!isMaximized()) return;
        setWindowState(windowState() & ~Qt::WindowMaximized);
        resize(minimumSize());
        if (!centre.isNull()) move(GetMaximisedPosition(centre, frameGeometry().size()));
      },
      Qt::QueuedConnection);
}

void CFPI2ViewerWindowBase::closeEvent(QCloseEvent* event) {
  // Ignored so QDialog's own close handling does not run; the dialog then ends with kIdCancel or
  // only hides.
  event->ignore();
  if (closeEndsDialog)
    done(kIdCancel);
  else
    hide();
}

}  // namespace DAZ2
