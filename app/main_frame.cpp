#include "app/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QSplitter>
#include <QUrl>

#include <vector>

#include "app/app_icon.h"
#include "app/vuruze_app.h"
#include "document/command_ids.h"
#include "document/document_base.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/sample_time.h"

// One pane of the window until its view is built: it names what it will
// show and summarises the open recording from the document's members.
class CPaneView : public QWidget, public CDocumentView {
 public:
  enum class Kind { Spectrogram, Waveform };

  CPaneView(Kind kind, CVuruzeDoc& document, QWidget* parent) : QWidget(parent), m_kind(kind), m_document(document) {
    m_document.AddView(this);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kind == Kind::Spectrogram ? QColor(16, 16, 40) : QColor(255, 255, 255));
    setPalette(colours);
    setMinimumHeight(60);
  }
  ~CPaneView() override { m_document.RemoveView(this); }

  void OnUpdate() override { update(); }

  // The lines the pane shows.
  std::vector<std::string> GetLines() const {
    std::vector<std::string> lines;
    const CVuruzeDoc& doc = m_document;
    if (m_kind == Kind::Spectrogram) {
      lines.push_back("スペクトログラム");
      if (doc.GetPathName().empty()) return lines;
      lines.push_back(doc.GetPathName());
      lines.push_back(std::to_string(doc.m_sourceRate) + " Hz  " + std::to_string(doc.m_sourceBits) + " bit  " +
                      std::to_string(doc.m_sourceChannels) + " ch");
      return lines;
    }
    lines.push_back("波形とラベル");
    if (doc.GetPathName().empty()) return lines;
    const int rate = static_cast<int>(doc.m_workWave.format.nSamplesPerSec);
    const std::int64_t frames = doc.m_workWave.GetFrameCount();
    lines.push_back(std::to_string(rate) + " Hz  " + std::to_string(frames) + " フレーム  " +
                    WideUse::FormatSampleTime(frames, rate));
    lines.push_back("マーク " + std::to_string(doc.m_workWave.cue.GetCount()));
    for (const RiffWave::CCuePoint& point : doc.m_workWave.cue.points) {
      const int label = doc.m_workWave.adtl.FindLabel(point.id);
      lines.push_back("  " + WideUse::FormatSampleTime(point.dwSampleOffset, rate) + "  " +
                      (label >= 0 ? doc.m_workWave.adtl.GetLabelAt(label).GetTextUtf8() : std::string()));
    }
    return lines;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(m_kind == Kind::Spectrogram ? QColor(220, 220, 255) : QColor(0, 0, 0));
    const int lineHeight = fontMetrics().height();
    int y = 8 + fontMetrics().ascent();
    for (const std::string& line : GetLines()) {
      if (y > height()) break;
      painter.drawText(8, y, QString::fromStdString(line));
      y += lineHeight;
    }
  }

 private:
  Kind m_kind;
  CVuruzeDoc& m_document;
};

CMainFrame::CMainFrame(CVuruzeApp& app, CVuruzeDoc& document)
    : m_app(app),
      m_document(document),
      m_commandTarget([this](std::uint32_t id, std::intptr_t param) { OnCommand(id, param); }),
      m_queryServer([this](const std::string& path) { return IsOpenDocumentFile(path); }) {
  setWindowIcon(GetApplicationIcon());
  resize(800, 600);
  m_splitter = new QSplitter(Qt::Vertical, this);
  m_topPane = new CPaneView(CPaneView::Kind::Spectrogram, document, m_splitter);
  m_bottomPane = new CPaneView(CPaneView::Kind::Waveform, document, m_splitter);
  m_splitter->addWidget(m_topPane);
  m_splitter->addWidget(m_bottomPane);
  m_splitter->setSizes({128, 400});
  setCentralWidget(m_splitter);
  setAcceptDrops(true);
  BuildMenus();
  OnUpdateFrameTitle();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::BuildMenus() {
  m_fileMenu = menuBar()->addMenu(QString::fromUtf8("ファイル(&F)"));
  auto addCommand = [this](QMenu* menu, const char* text, std::uint32_t id, QKeySequence shortcut = {}) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setShortcut(shortcut);
    action->setData(static_cast<qulonglong>(id));
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id, 0); });
    return action;
  };
  addCommand(m_fileMenu, "開く(&O)...", CommandId::ID_FILE_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O));
  addCommand(m_fileMenu, "閉じる(&C)", CommandId::ID_FILE_NEW, QKeySequence(Qt::CTRL | Qt::Key_W));
  m_fileMenu->addSeparator();
  m_recentMenu = m_fileMenu->addMenu(QString::fromUtf8("最近使用したファイル"));
  m_fileMenu->addSeparator();
  addCommand(m_fileMenu, "終了(&X)", CommandId::ID_APP_EXIT, QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(m_fileMenu, &QMenu::aboutToShow, this, [this] { UpdateRecentFileMenu(); });
  UpdateRecentFileMenu();

  QMenu* help = menuBar()->addMenu(QString::fromUtf8("ヘルプ(&H)"));
  addCommand(help, "バージョン情報の表示(&A)...", CommandId::ID_APP_ABOUT);
}

void CMainFrame::UpdateRecentFileMenu() {
  m_recentMenu->clear();
  const CRecentFileList& list = m_app.GetRecentFileList();
  m_recentMenu->setEnabled(list.GetCount() > 0);
  for (std::size_t i = 0; i < list.GetCount(); ++i) {
    const std::uint32_t id = CommandId::ID_FILE_MRU_FILE1 + static_cast<std::uint32_t>(i);
    QString text = QStringLiteral("&%1 ").arg((i + 1) % 10) + QString::fromStdString(list.GetAt(i));
    QAction* action = m_recentMenu->addAction(text);
    action->setData(static_cast<qulonglong>(id));
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id, 0); });
  }
}

bool CMainFrame::OnCommand(std::uint32_t id, std::intptr_t) {
  switch (id) {
    case CommandId::ID_FILE_OPEN:
      m_app.OnFileOpen();
      return true;
    case CommandId::ID_FILE_NEW:
      m_app.OnFileNew();
      return true;
    case CommandId::ID_APP_ABOUT:
      m_app.OnAppAbout();
      return true;
    case CommandId::ID_APP_EXIT:
      close();
      return true;
    case CommandId::ID_MARKS_CHANGED:
      m_document.UpdateAllViews();
      return true;
    case CommandId::ID_SELECT_MARK:
    case CommandId::ID_CLEAR_MARK_SELECTION:
      return true;
    default:
      break;
  }
  if (id >= CommandId::ID_FILE_MRU_FILE1 && id < CommandId::ID_FILE_MRU_FILE1 + 16) {
    m_app.OnOpenRecentFile(id - CommandId::ID_FILE_MRU_FILE1);
    return true;
  }
  return false;
}

void CMainFrame::OnUpdateFrameTitle() {
  setWindowTitle(QString::fromStdString(m_document.GetTitle() + kTitleSuffix));
}

std::string CMainFrame::GetWaveCacheFolderPath() {
  static const std::string folder = [] {
    const std::string temp = WideUse::GetTempFolder();
    if (temp.empty()) return std::string();
    const std::string path = temp + "WVCache/";
    WideUse::CreateFolder(path);
    return path;
  }();
  return folder;
}

bool CMainFrame::StartInstanceQueryServer(const std::string& folder) { return m_queryServer.Listen(folder); }

std::string CMainFrame::GetInstanceSocketPath() const { return m_queryServer.GetSocketPath(); }

bool CMainFrame::IsOpenDocumentFile(const std::string& path) const {
  const std::string& open = m_document.GetPathName();
  return !open.empty() && !path.empty() && WideUse::IsSamePath(open, path, true);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!m_document.SaveModified()) {
    event->ignore();
    return;
  }
  event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  OnDropFiles(paths);
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths) {
  activateWindow();
  for (const std::string& path : paths) m_app.OpenDocumentFile(path);
}
