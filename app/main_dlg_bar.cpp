/*
 * Builds the player bar: a file-time label and read-only field, a position panel driven by its
 * controller, and a transport area whose viewer loads a layout file and turns clicks into playback
 * commands. The base constructor only links the controller and the control to each other; the
 * derived bar then calls OnInitDialog, which places the controls, styles the panel and loads the
 * layout once. The frame's ticks call SetPosition or ClearPosition, and its idle pass calls
 * OnIdleUpdate to mirror the play state onto "Play". Layout events go through OnDAZ2Notify and
 * GetTransportCommand to SendCommand.
 */
#include "app/main_dlg_bar.h"

#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>

#include <sys/stat.h>

#include <ctime>

#include "app/dialog_units.h"
#include "daz2/fpi2_button.h"
#include "daz2/fpi2_drawing_kinds.h"
#include "daz2/fpi2_image_button.h"
#include "document/command_ids.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/sample_time.h"

namespace Bar {

namespace {

// The controls of template 103 (dialog units).
constexpr int kLabelRect[] = {5, 9, 33, 8};
constexpr int kFileTimeRect[] = {38, 6, 92, 14};
constexpr int kPositionRect[] = {136, 2, 119, 23};
constexpr int kTransportRect[] = {260, 0, 281, 27};

// The position panel as the bar styles it.
constexpr int kPanelFontSize = 200;
constexpr Platform::ColorRef kPanelText = Platform::Rgb(10, 100, 0);
constexpr Platform::ColorRef kPanelShadow = Platform::Rgb(25, 225, 0);
constexpr Platform::ColorRef kPanelTop = Platform::Rgb(160, 255, 100);
constexpr Platform::ColorRef kPanelBottom = Platform::Rgb(160, 255, 0);

// Turns one of the {x, y, width, height} tables above from dialog units of the bar's font into
// pixels.
QRect DluRect(const CDialogUnits& units, const int (&r)[4]) { return units.Rect(r[0], r[1], r[2], r[3]); }

}  // namespace

bool CVadDAZ2ObjectCreator::Create(const std::string& sectionName, DAZ2::CFPI2ViewerBase& viewer,
                                   std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
  using namespace DAZ2;
  // The drawing kinds are tried first; only a section they do not claim falls through to the two
  // button kinds, and any other name answers false without this function setting object.
  if (CreateDrawingObject(sectionName, {kFPI2Brush, kFPI2Text, kFPI2Edge, kFPI2Image}, &viewer, object))
    return true;
  if (sectionName == "Button") {
    object = std::make_unique<CFPI2Button<CFPI2ViewerBase>>(&viewer);
  } else if (sectionName == "ImageButton") {
    object = std::make_unique<CFPI2ImageButton<CFPI2ViewerBase>>(&viewer);
  } else {
    return false;
  }
  return true;
}

std::uint32_t GetTransportCommand(const DAZ2::CFPI2Event& event, bool playing) {
  using namespace CommandId;
  // Only clicks count. "Play" toggles with the current state, so a click while playing sends
  // ID_STOP.
  if (event.code != DAZ2::kFPI2Clicked) return 0;
  if (event.sender == "Play") return playing ? ID_STOP : ID_PLAY;
  if (event.sender == "Stop") return ID_STOP;
  if (event.sender == "Top") return ID_SEEK_TOP;
  if (event.sender == "End") return ID_SEEK_END;
  if (event.sender == "Repeat") return ID_LOOP_PLAY;
  return 0;
}

std::string FormatFileTime(const std::string& path) {
  struct stat st {};
  // An empty path, a failed stat or a folder gives an empty string; only whole seconds of the
  // modification time are used.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string();
  std::tm local{};
  const std::time_t seconds = st.st_mtim.tv_sec;
  if (::localtime_r(&seconds, &local) == nullptr) return std::string();
  char text[64];
  // strftime returns 0 when the text does not fit the 64 bytes, which gives an empty string; the
  // fixed format needs 19 characters for a four-digit year.
  const std::size_t length = std::strftime(text, sizeof text, CMainDlgBarBase::kFileTimeFormat, &local);
  return std::string(text, length);
}

std::string GetDefaultLayoutFile() { return WideUse::GetParentFolder(std::string()) + "DAZ2.ini"; }

// Each side holds a pointer to the other; both are members, so the links last exactly as long as
// the bar.
CMainDlgBarBase::CMainDlgBarBase(QWidget* parent) : QWidget(parent) {
  m_positionController.SetControl(&m_positionControl);
  m_positionControl.SetController(&m_positionController);
}

CMainDlgBarBase::~CMainDlgBarBase() {
  // The members leave their parent before QWidget deletes the children.
  m_transportArea.setParent(nullptr);
  // QWidget's destructor deletes every child it still has, and these two are destroyed as members,
  // so they must no longer be children by then.
  m_positionControl.setParent(nullptr);
}

void CMainDlgBarBase::OnInitDialog(const std::string& layoutFile) {
  setObjectName(QStringLiteral("PlayerBar"));
  // Substitutions are registered before the dialog font is built, so the font resolves through
  // them.
  Platform::RegisterFontSubstitutions();
  const QFont font = GetDialogFont();
  setFont(font);
  const CDialogUnits units(font);
  setFixedHeight(units.Y(kHeightDlu));

  m_fileTimeLabel = new QLabel(QString::fromUtf8(kFileTimeLabel), this);
  m_fileTimeLabel->setGeometry(DluRect(units, kLabelRect));
  m_fileTime = new QLineEdit(this);
  m_fileTime->setObjectName(QStringLiteral("1016"));
  m_fileTime->setReadOnly(true);
  m_fileTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_fileTime->setFocusPolicy(Qt::ClickFocus);
  m_fileTime->setGeometry(DluRect(units, kFileTimeRect));

  m_positionControl.setObjectName(QStringLiteral("1005"));
  m_positionControl.SubclassDlgItem(this, DluRect(units, kPositionRect));
  Ctrl::CPanel& panel = m_positionController.GetPanel();
  // The panel is redrawn once for a changed font size before the colours are set, and once more
  // with the colours below.
  if (panel.m_fontSize != kPanelFontSize) {
    panel.m_fontSize = kPanelFontSize;
    panel.Draw();
  }
  panel.m_textColor = kPanelText;
  panel.m_shadowColor = kPanelShadow;
  panel.m_topColor = kPanelTop;
  panel.m_bottomColor = kPanelBottom;
  panel.Draw();

  // The transport area takes the place of control 1025; the layout is read
  // once, and without it the area stays empty.
  m_transportArea.setObjectName(QStringLiteral("1025"));
  m_transportArea.setParent(this);
  m_transportArea.setGeometry(DluRect(units, kTransportRect));
  DAZ2::CFPI2ViewerBase& viewer = GetViewerBase();
  viewer.OpenFromFile(layoutFile, false);
  // Visible objects are drawn only when the canvas resize succeeds; the invalidate follows either
  // way.
  if (viewer.ResizeCanvas(m_transportArea.width(), m_transportArea.height())) viewer.DrawVisible();
  viewer.Invalidate(false, true);
}

void CMainDlgBarBase::SetPosition(std::int64_t position, std::int64_t frameCount, int sampleRate) {
  // Example: position 48000 at 48000 Hz in a 96000-frame recording shows 1 s; a rate of 0 or a
  // position past the frame count leaves the old text in place.
  if (!(sampleRate > 0 && position <= frameCount)) return;
  // repaint() paints at once, so the shown time follows each tick, while ClearPosition only queues
  // paints with update().
  if (m_positionController.GetPanel().SetText(WideUse::FormatSampleTime(position, sampleRate)))
    m_positionControl.repaint();
}

void CMainDlgBarBase::ClearPosition() {
  // Called with every tick while no position shows (a save runs): only the
  // change is painted.
  if (!m_positionController.GetPanel().SetText(std::string())) return;
  update();
  m_positionControl.update();
}

// An empty document path or a missing file blanks the field.
void CMainDlgBarBase::UpdateFileTime() { m_fileTime->setText(QString::fromStdString(FormatFileTime(GetDocumentPath()))); }

// Runs on the frame's idle pass, so "Play" also follows playback started from keys or menus.
void CMainDlgBarBase::OnIdleUpdate() { GetViewerBase().SetObjectBool("Play", "Pushed", IsPlaying()); }

bool CMainDlgBarBase::OnDAZ2Notify(const DAZ2::CFPI2Event& event) {
  const std::uint32_t command = GetTransportCommand(event, IsPlaying());
  if (command == 0) return false;
  // Without a frame, SendCommand does nothing, yet the event still answers true.
  SendCommand(command);
  return true;
}

void CreatePlayerBar(CMainFrame& frame) {
  QDockWidget* place = frame.GetPlayerBarPlace();
  // The bar is made inside the dock, the placeholder content the dock held is deleted and
  // replaced, and show() reveals the place that CreateBarPlaces left hidden.
  auto* bar = new CMainDlgBar<CMainFrame>(&frame, place);
  delete place->widget();
  place->setWidget(bar);
  place->show();
  frame.SetPlayerBar(bar);
}

}  // namespace Bar
