/*
 * Builds and runs the main window: actions, menus, tool bars, status panes and two bar places come
 * from the frame resource tables, and two stacked views of the document fill the client area.
 * Every command, from menus, keys, bars or posted ticks, enters OnCommand, which handles the
 * frame's ticks, mark and save commands and hands the rest to the router's chain of frame, active
 * view, document and application. Three posters feed periodic ticks back as commands: play
 * position, cache build progress and saves. An application-wide event filter wakes a resting
 * position tick, arms the idle update of command states and turns Space and optionally Up and Down
 * into commands. The wave-cache folder is process-wide state kept under its own lock.
 */
#include "app/main_frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <mutex>

#include "app/app_icon.h"
#include "app/frame_resources.h"
#include "app/list_ctrl_ex.h"
#include "app/main_dlg_bar.h"
#include "app/mark_list_dlg_bar.h"
#include "app/option_dlg.h"
#include "app/progress_ctrl_with_text.h"
#include "app/status_panes.h"
#include "app/tool_bar_icons.h"
#include "app/vuruze_app.h"
#include "audio/cache_folder.h"
#include "audio/spectrogram_viewer.h"
#include "document/command_ids.h"
#include "views/label_edit_box.h"
#include "views/spectrogram_view.h"
#include "views/vuruze_view.h"
#include "document/document_base.h"
#include "document/message_box.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/profile_value.h"
#include "foundation/sample_time.h"
#include "foundation/slow_work.h"
#include "foundation/temp_folder.h"
#include "platform/gdi.h"
#include "platform/profile.h"

namespace {

using namespace CommandId;
using FrameResources::MenuEntry;

// Tick periods in milliseconds; at 35 ms the 30 quiet ticks below come to 30 × 35 = 1050 ms.
constexpr unsigned kPlayPositionPeriodMs = 35;
constexpr unsigned kCacheProgressPeriodMs = 25;
constexpr unsigned kSavePeriodMs = 50;
// Ticks of the play position that show the same before it rests (about a second).
constexpr int kQuietTicksBeforeRest = 30;
// Profile section for the window's place, size, maximised flag and splitter height.
constexpr const char* kPlacementSection = "WindowPosition";

// The process-wide wave-cache folder.
std::mutex g_waveCacheLock;
// Set on first use under g_waveCacheLock; the flag rather than an empty string marks it set, so an
// empty result is not worked out again.
std::string g_waveCacheFolder;
bool g_waveCacheFolderSet = false;

// An empty temporary folder gives an empty string rather than the bare name.
std::string DefaultCacheFolder(const char* name) {
  const std::string temp = WideUse::GetTempFolder();
  return temp.empty() ? std::string() : temp + name;
}

// Both callers hold g_waveCacheLock; the body runs once per process.
void InitialiseWaveCacheFolder() {
  if (g_waveCacheFolderSet) return;
  const std::string folder = DefaultCacheFolder("WVCache");
  // TMPDIR names no usable folder: the caches' own fallback serves, which
  // the spectrogram cache reports.
  std::string problem;
  // With a temporary folder the default is that folder with a trailing separator; the fallback's
  // problem text is dropped here.
  g_waveCacheFolder = folder.empty() ? Wave::ChooseCacheFolder("", "WVCache", problem) : WideUse::AddBackslash(folder);
  g_waveCacheFolderSet = true;
}

// Initialising first makes a setting applied before any query replace the default instead of being
// overwritten by a later first use.
void SetWaveCacheFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_waveCacheLock);
  InitialiseWaveCacheFolder();
  // No setting and no temporary folder: the folder stays as it is.
  if (!path.empty()) WideUse::UpdateFolderPath(g_waveCacheFolder, path);
}

// A program beside ours that can be run.
bool IsProgramBeside(const std::string& folder, const char* name) {
  // Only a regular file the process may execute counts; a folder or non-executable file of that
  // name does not.
  const std::string path = folder + name;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Example: "Open(&O)...\tCtrl+O" loses the text from the tab on, then "(&O)", then any other "&",
// then the trailing "...", leaving "Open".
QString ActionToolTip(const char* text) {
  QString tip = QString::fromUtf8(text);
  const int tab = tip.indexOf(QLatin1Char('\t'));
  if (tab >= 0) tip.truncate(tab);
  tip.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  tip.remove(QLatin1Char('&'));
  if (tip.endsWith(QStringLiteral("..."))) tip.chop(3);
  return tip;
}

}  // namespace

// Walks backwards: a separator goes when no kept item follows it or the next kept entry is already
// a separator, and submenus are tidied on the way; the final loop strips leading separators.
// Example: [sep, A, sep, sep, B, sep] becomes [A, sep, B].
void TidyMenuSeparators(QMenu* menu) {
  if (menu == nullptr) return;
  const QList<QAction*> actions = menu->actions();
  bool anythingAfter = false;   // a kept item other than a separator follows
  bool keptSeparatorNext = false;
  for (qsizetype i = actions.size() - 1; i >= 0; --i) {
    QAction* action = actions[i];
    if (action->menu() != nullptr) TidyMenuSeparators(action->menu());
    if (!action->isSeparator()) {
      anythingAfter = true;
      keptSeparatorNext = false;
      continue;
    }
    if (!anythingAfter || keptSeparatorNext) {
      menu->removeAction(action);
    } else {
      keptSeparatorNext = true;
    }
  }
  while (!menu->actions().isEmpty() && menu->actions().front()->isSeparator())
    menu->removeAction(menu->actions().front());
}

// Space toggles playback whatever the modifiers. Up and Down zoom time only with turnOverUpDown
// set and none of Shift, Ctrl and Alt held (a keypad flag still passes), Up out and Down in; any
// other key gives 0, no command.
std::uint32_t TranslateFrameKey(int key, Qt::KeyboardModifiers modifiers, bool turnOverUpDown, bool playing) {
  if (key == Qt::Key_Space) return playing ? ID_STOP : ID_PLAY;
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && turnOverUpDown &&
      !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
    return key == Qt::Key_Up ? ID_TIME_ZOOM_OUT : ID_TIME_ZOOM_IN;
  return 0;
}

// Example: a stored -5 becomes 0 and 5000 becomes 1024.
int ClampSplitterHeight(int stored) { return std::clamp(stored, 0, 1024); }

CMainFrame::CMainFrame(CVuruzeApp& app, CVuruzeDoc& document)
    : m_app(app),
      m_document(document),
      m_commandTarget([this](std::uint32_t id, std::intptr_t param) { OnCommand(id, param); }),
      m_overviewWork(&document.GetPictures().GetWaveViewer().GetOverviewCache()),
      m_spectrogramWork(&document.GetPictures().GetSpectrogram().GetCache()),
      m_queryServer([this](const std::string& path) { return IsOpenDocumentFile(path); }) {
  // The order matters: the placement is restored first because CreateClient sizes the splitter
  // from the window height; actions exist before menus and tool bars look them up by id; the bar
  // places exist before the bars move in.
  setWindowIcon(GetApplicationIcon());
  setAcceptDrops(true);
  RestorePlacement();
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateBarPlaces();
  CreateStatusBar();
  CreateClient();
  Bar::CreatePlayerBar(*this);
  RegisterCommands();

  // Commands the frame's switch does not handle go down this chain in order; the view link reads
  // m_activeView when called, so it reaches whichever view is active then.
  m_router.SetChain({[this]() -> CCmdTarget* { return this; },
                     [this]() -> CCmdTarget* { return dynamic_cast<CCmdTarget*>(m_activeView); },
                     [this]() -> CCmdTarget* { return &m_document; },
                     [this]() -> CCmdTarget* { return &m_app; }});

  // A zero-interval single-shot timer refreshes command states once after pending events;
  // ArmIdleUpdate starts it only when not already pending, so a burst of events costs one update.
  m_idleTimer = new QTimer(this);
  m_idleTimer->setSingleShot(true);
  m_idleTimer->setInterval(0);
  connect(m_idleTimer, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
  // Focus entering either view, or any widget inside one, makes that view active.
  m_focusChanged = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    for (QWidget* view : m_views)
      if (view != nullptr && now != nullptr && (now == view || view->isAncestorOf(now))) SetActiveView(view);
  });
  // The filter sees events of every object in the application; eventFilter narrows them to this
  // window's widgets.
  qApp->installEventFilter(this);

  OnUpdateFrameTitle();
  UpdateCommandStates();
}

CMainFrame::~CMainFrame() {
  // Unhooked first so no focus change or filtered event reaches a frame being destroyed, and the
  // posters stopped so no further tick is posted to it.
  disconnect(m_focusChanged);
  qApp->removeEventFilter(this);
  m_playPositionPoster.Stop();
  m_cacheProgressPoster.Stop();
  m_cacheProgressRunning = false;
  // The views leave the document before the frame's members go.
  delete m_splitter;
  m_splitter = nullptr;
  m_views[0] = m_views[1] = nullptr;
  m_activeView = nullptr;
}

QWidget* CMainFrame::CreateView(ViewRow row, QWidget* parent) {
  // Only the waveform row gets a CVuruzeView; any other row gets a spectrogram view.
  if (row == ViewRow::Waveform) {
    auto* view = new CVuruzeView(m_document, parent);
    // The speech tools run from where the menu rule looks for them.
    view->SetSpeechToolFolder(m_app.GetProgramFolder());
    return view;
  }
  return new CSpectrogramView(m_document, parent);
}

void CMainFrame::CreateClient() {
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_splitter = new QSplitter(Qt::Vertical, client);
  m_splitter->setChildrenCollapsible(true);
  // GetView indexes m_views by the ViewRow value, so these slots must follow that enum's order.
  m_views[0] = CreateView(ViewRow::Spectrogram, m_splitter);
  m_views[1] = CreateView(ViewRow::Waveform, m_splitter);
  m_splitter->addWidget(m_views[0]);
  m_splitter->addWidget(m_views[1]);
  // The top row keeps its height when the window grows.
  m_splitter->setStretchFactor(0, 0);
  m_splitter->setStretchFactor(1, 1);
  // Example: a stored 200 in a 600-pixel window gives sizes {200, 400}; the lower row gets at
  // least 1.
  int height = 128;
  if (auto profile = Platform::GetApplicationProfile())
    height = profile->GetProfileInt(kPlacementSection, "SplitterWndHeightSize", 128);
  height = ClampSplitterHeight(height);
  m_views[0]->setMinimumHeight(0);
  m_splitter->setSizes({height, std::max(1, this->height() - height)});
  // One horizontal scroll bar under both rows, handed only to the waveform view.
  m_scrollBar = new QScrollBar(Qt::Horizontal, client);
  m_scrollBar->setObjectName(QStringLiteral("SharedScrollBar"));
  if (auto* view = dynamic_cast<CVuruzeView*>(m_views[1])) view->SetScrollBar(m_scrollBar);
  layout->addWidget(m_splitter, 1);
  layout->addWidget(m_scrollBar, 0);
  setCentralWidget(client);
  // The waveform view is active until focus enters a view.
  m_activeView = m_views[1];
}

QWidget* CMainFrame::GetView(ViewRow row) const { return m_views[static_cast<int>(row)]; }

void CMainFrame::SetActiveView(QWidget* view) {
  // Any widget other than the two views is ignored.
  if (view == m_views[0] || view == m_views[1]) m_activeView = view;
}

void CMainFrame::CreateActions() {
  // Ids that already have an action are skipped, so an id both in the menu and in the key table
  // gets one action; grayed menu entries get none, since they are the recent-file places.
  auto make = [this](std::uint32_t id, const char* text) {
    if (m_router.GetAction(id) != nullptr) return;
    auto action = std::make_unique<QAction>(QString::fromUtf8(text), this);
    action->setData(static_cast<uint>(id));
    action->setToolTip(ActionToolTip(text));
    connect(action.get(), &QAction::triggered, this, [this, id] { OnCommand(id, 0); });
    m_router.AddAction(id, action.get());
    m_ownedActions.push_back(std::move(action));
  };
  std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
      if (entry.kind == MenuEntry::Kind::Popup) walk(entry.items);
      if (entry.kind == MenuEntry::Kind::Command && !entry.grayed) make(entry.id, entry.text);
    }
  };
  walk(FrameResources::GetMainMenu());
  // Keys without a menu item get actions of their own.
  for (const FrameResources::Accelerator& key : FrameResources::GetAccelerators()) make(key.id, "");
  // Each action gets every key-table key with its id at once, since setShortcuts replaces earlier
  // keys.
  for (const auto& [id, action] : m_router.GetActions()) {
    QList<QKeySequence> keys;
    for (const FrameResources::Accelerator& key : FrameResources::GetAccelerators())
      if (key.id == id) keys.push_back(QKeySequence(key.key));
    action->setShortcuts(keys);
    // On the window itself, so the keys work whichever widget has the focus.
    addAction(action);
  }
}

// Menus reuse the router's actions, so enabling or checking an action shows in every menu and tool
// bar holding it.
void CMainFrame::CreateMenus() {
  std::function<void(QMenu*, const std::vector<MenuEntry>&)> fill = [&](QMenu* menu,
                                                                         const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
      switch (entry.kind) {
        case MenuEntry::Kind::Separator:
          menu->addSeparator();
          break;
        case MenuEntry::Kind::Popup: {
          QMenu* popup = menu->addMenu(QString::fromUtf8(entry.text));
          m_menus.push_back(popup);
          fill(popup, entry.items);
          break;
        }
        case MenuEntry::Kind::Command:
          if (entry.grayed) {
            // The place of the recent files; filled before the menu shows.
            QAction* place = menu->addAction(QString::fromUtf8(entry.text));
            place->setData(static_cast<uint>(entry.id));
            place->setEnabled(false);
            place->setProperty("fixedGrayed", true);
            m_recentActions.push_back(place);
          } else {
            menu->addAction(m_router.GetAction(entry.id));
          }
          break;
      }
    }
  };
  for (const MenuEntry& top : FrameResources::GetMainMenu()) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(top.text));
    m_menus.push_back(menu);
    fill(menu, top.items);
    // The first top-level menu is taken as the file menu, where the recent files go.
    if (m_fileMenu == nullptr) m_fileMenu = menu;
  }
  // Each menu refreshes its items' states just before it shows.
  for (QMenu* menu : m_menus) connect(menu, &QMenu::aboutToShow, this, [this, menu] { OnMenuAboutToShow(menu); });
  UpdateRecentFileMenu();
}

void CMainFrame::OnMenuAboutToShow(QMenu* menu) {
  if (menu == m_fileMenu) UpdateRecentFileMenu();
  m_router.UpdateActions(menu->actions(), true);
}

// New entries go in before the first current place and the old ones are then removed, so the list
// keeps its spot; at most 16 files are listed, with access keys 1 to 9 then 0 (the tenth file gets
// "&0 "), and an empty list shows one disabled placeholder. Without places nothing changes.
void CMainFrame::UpdateRecentFileMenu() {
  if (m_recentActions.empty()) return;
  QAction* first = m_recentActions.front();
  const CRecentFileList& list = m_app.GetRecentFileList();
  std::vector<QAction*> fresh;
  if (list.GetCount() == 0) {
    QAction* place = new QAction(QString::fromUtf8("最近使用したファイル"), m_fileMenu);
    place->setData(static_cast<uint>(ID_FILE_MRU_FILE1));
    place->setEnabled(false);
    place->setProperty("fixedGrayed", true);
    fresh.push_back(place);
  }
  for (std::size_t i = 0; i < list.GetCount() && i < 16; ++i) {
    const std::uint32_t id = ID_FILE_MRU_FILE1 + static_cast<std::uint32_t>(i);
    QString text = QStringLiteral("&%1 ").arg((i + 1) % 10) + QString::fromStdString(list.GetAt(i));
    auto* action = new QAction(text, m_fileMenu);
    action->setData(static_cast<uint>(id));
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id, 0); });
    fresh.push_back(action);
  }
  m_fileMenu->insertActions(first, QList<QAction*>(fresh.begin(), fresh.end()));
  for (QAction* old : m_recentActions) {
    m_fileMenu->removeAction(old);
    old->deleteLater();
  }
  m_recentActions = std::move(fresh);
}

void CMainFrame::CreateToolBar() {
  const auto make = [this](const char* title, const char* name, const std::vector<std::uint32_t>& buttons) {
    auto* bar = new QToolBar(QString::fromUtf8(title), this);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(FrameResources::kToolBarButtonWidth, FrameResources::kToolBarButtonHeight));
    // An id of 0 is a separator. The icon goes onto the shared action, so menus holding it show it
    // too.
    for (std::uint32_t id : buttons) {
      if (id == 0) {
        bar->addSeparator();
        continue;
      }
      QAction* action = m_router.GetAction(id);
      action->setIcon(QIcon(QPixmap::fromImage(MakeToolBarImage(id))));
      bar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
  };
  m_toolBar = make("ツールバー", "ToolBar", FrameResources::GetToolBarButtons());
  m_analysisToolBar = make("解析ツールバー", "AnalysisToolBar", FrameResources::GetAnalysisToolBarButtons());
}

void CMainFrame::CreateBarPlaces() {
  // The player bar and the mark-list bar take these places when they exist.
  const auto place = [this](const char* name, Qt::DockWidgetArea area, QSize size) {
    auto* dock = new QDockWidget(this);
    dock->setObjectName(QString::fromLatin1(name));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty title-bar widget hides the dock's title.
    dock->setTitleBarWidget(new QWidget(dock));
    auto* content = new QWidget(dock);
    // The placeholder reserves the bar's room: 41 pixels high at the bottom, 155 wide on the left.
    content->setMinimumSize(size);
    dock->setWidget(content);
    addDockWidget(area, dock);
    // An empty place takes no room; the bar shows it when it moves in.
    dock->hide();
    return dock;
  };
  m_playerBarPlace = place("PlayerBarPlace", Qt::BottomDockWidgetArea, QSize(1, 41));
  m_markListBarPlace = place("MarkListBarPlace", Qt::LeftDockWidgetArea, QSize(155, 1));

  auto* markList = new Bar::CMarkListDlgBar<CMainFrame>(this, m_markListBarPlace);
  delete m_markListBarPlace->widget();
  m_markListBarPlace->setWidget(markList);
  m_markListBarPlace->show();
  SetMarkListBar(markList);
}

// Pane 0 becomes a stacked place holding the message label and a progress bar that
// ShowStatusProgress switches between; the other panes get widths scaled from the table by the
// screen's horizontal dpi (96 without a screen) and are registered with the router so their texts
// update by id.
void CMainFrame::CreateStatusBar() {
  Platform::RegisterFontSubstitutions();
  // Built once, after the substitutions above are registered.
  static const QFont font(QString::fromUtf8("ＭＳ ゴシック"), 9);
  QStatusBar* bar = statusBar();
  bar->setFont(font);
  bar->setSizeGripEnabled(true);
  const double dpi = screen() != nullptr ? screen()->logicalDotsPerInchX() : 96.0;
  for (const FrameResources::StatusPane& pane : FrameResources::GetStatusPanes()) {
    auto* label = new QLabel(QString::fromUtf8(pane.initialText), bar);
    label->setFont(font);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // The table's widths leave no room for margins around the texts.
    label->setIndent(0);
    label->setMargin(0);
    if (pane.id == 0) {
      // The progress bar shows in the message pane's place while caches build.
      auto* place = new QWidget(bar);
      m_paneZero = new QStackedLayout(place);
      m_paneZero->setContentsMargins(0, 0, 0, 0);
      label->setParent(place);
      label->setText(QString::fromUtf8("レディ"));
      m_messagePane = label;
      m_statusProgress = new Ctrl::CProgressCtrlWithText(place);
      m_statusProgress->setObjectName(QStringLiteral("StatusProgress"));
      m_statusProgress->setFont(font);
      m_paneZero->addWidget(label);
      m_paneZero->addWidget(m_statusProgress);
      m_paneZero->setCurrentWidget(label);
      bar->addWidget(place, 1);
      continue;
    }
    label->setFixedWidth(StatusPanes::ScaledPaneWidth(pane.width, dpi));
    label->setObjectName(QStringLiteral("Pane%1").arg(pane.id));
    bar->addPermanentWidget(label, 0);
    m_panes.emplace_back(pane.id, label);
    m_router.AddPane(pane.id, label);
  }
}

QLabel* CMainFrame::GetStatusPane(std::uint32_t id) const {
  // Pane 0 is the message label; an unknown id gives null.
  if (id == 0) return m_messagePane;
  for (const auto& [paneId, label] : m_panes)
    if (paneId == id) return label;
  return nullptr;
}

void CMainFrame::RestorePlacement() {
  // Without a profile the window sits at 0,0 with 800×600.
  int x = 0, y = 0, width = 800, height = 600;
  if (auto profile = Platform::GetApplicationProfile()) {
    y = profile->GetProfileInt(kPlacementSection, "MainFrameTop", 0);
    x = profile->GetProfileInt(kPlacementSection, "MainFrameLeft", 0);
    width = profile->GetProfileInt(kPlacementSection, "MainFrameWidth", 800);
    height = profile->GetProfileInt(kPlacementSection, "MainFrameHeight", 600);
  }
  move(x, y);
  resize(width, height);
}

bool CMainFrame::StorePlacement() {
  const std::shared_ptr<Platform::ProfileStore> profile = Platform::GetApplicationProfile();
  if (!profile) return false;
  // The maximised flag is always written, the rectangle only for a normal window, so a maximised
  // or minimised one keeps the last normal rectangle. Every write runs even after a failure; the
  // result is false if any failed.
  bool stored = profile->WriteProfileInt(kPlacementSection, "MainFrameZoom", isMaximized() ? 1 : 0);
  if (!isMaximized() && !isMinimized()) {
    stored = profile->WriteProfileInt(kPlacementSection, "MainFrameTop", pos().y()) && stored;
    stored = profile->WriteProfileInt(kPlacementSection, "MainFrameLeft", pos().x()) && stored;
    stored = profile->WriteProfileInt(kPlacementSection, "MainFrameWidth", width()) && stored;
    stored = profile->WriteProfileInt(kPlacementSection, "MainFrameHeight", height()) && stored;
  }
  const QList<int> sizes = m_splitter->sizes();
  if (!sizes.isEmpty()) stored = profile->WriteProfileInt(kPlacementSection, "SplitterWndHeightSize", sizes[0]) && stored;
  return stored;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A running save refuses the close outright; otherwise the placement is stored before the save
  // question, so it is written even when that question keeps the window open.
  if (m_document.IsSaving()) {
    Dialog::ShowMessageBox(kSavingRefusal);
    event->ignore();
    return;
  }
  // A placement that cannot be stored does not keep the window open.
  try {
    StorePlacement();
  } catch (...) {
  }
  if (!m_document.SaveModified()) {
    event->ignore();
    return;
  }
  event->accept();
}

void CMainFrame::ArmIdleUpdate() {
  if (m_idleTimer != nullptr && !m_idleTimer->isActive()) m_idleTimer->start();
}

void CMainFrame::UpdateCommandStates() {
  m_router.UpdateAll();
  if (m_playerBar != nullptr) m_playerBar->OnIdleUpdate();
}

// Every command then arms the idle update, and any command but the three ticks wakes a resting
// position tick, so user actions resume position updates. The router's answer is returned for
// commands the switch does not handle.
bool CMainFrame::OnCommand(std::uint32_t id, std::intptr_t param) {
  bool handled = true;
  const auto run = [&] {
    switch (id) {
      case ID_PLAY_POSITION_TICK:
        OnPlayPositionTick();
        break;
      case ID_CACHE_PROGRESS_TICK:
        OnCacheProgressTick(param);
        break;
      case ID_CACHES_OPENED:
        StartCacheProgress();
        break;
      case ID_MARKS_CHANGED:
      case ID_SELECT_MARK:
      case ID_CLEAR_MARK_SELECTION:
      case ID_SELECT_MARK_SEGMENT:
        ForwardMarkCommand(id, param);
        break;
      // A save tick has no work of its own; passing through OnCommand arms the idle update while
      // the save runs.
      case ID_SAVE_TICK:
        break;
      case ID_FILE_SAVE:
      case ID_FILE_SAVE_AS:
        RunSave(id, param);
        break;
      default:
        handled = m_router.Execute(id, param);
        break;
    }
  };
  // No command's failure leaves the frame, and none passes unseen.
  m_document.RunUserAction(run);
  ArmIdleUpdate();
  if (id != ID_PLAY_POSITION_TICK && id != ID_CACHE_PROGRESS_TICK && id != ID_SAVE_TICK) WakePlayPositionTick();
  return handled;
}

// Save ticks are posted for the save's length; the fraction 1.0 afterwards lies outside the shown
// range and so puts the message label back.
void CMainFrame::RunSave(std::uint32_t id, std::intptr_t param) {
  CMessagePoster saveTicks;
  saveTicks.Start(GetCommandTarget(), kSavePeriodMs, ID_SAVE_TICK, false);
  m_document.RunUserAction([&] { m_router.Execute(id, param); });
  ShowStatusProgress(1.0f, std::string(), std::string());
  saveTicks.Stop();
}

void CMainFrame::ForwardMarkCommand(std::uint32_t id, std::intptr_t param) {
  // The views hear of changed marks from the document itself.
  if (id != ID_MARKS_CHANGED) m_document.SendCommandToViews(id, param);
  // A segment selection reaches the views only; the other mark commands reach the mark list, and a
  // change of marks also refreshes the file time in the player bar.
  if (id == ID_SELECT_MARK_SEGMENT) return;
  if (m_markListBar != nullptr) m_markListBar->OnFrameCommand(id, param);
  if (id == ID_MARKS_CHANGED && m_playerBar != nullptr) m_playerBar->UpdateFileTime();
}

void CMainFrame::OnPlayPositionTick() {
  CMessagePoster::CPause pause(m_playPositionPoster);
  if (m_playerBar == nullptr) return;
  // shown stays -1 without a path or during a save, so the quiet count compares against -1 then.
  std::int64_t shown = -1;
  if (HasPathName() && !m_document.IsSaving()) {
    shown = m_document.GetPlayback().GetPlayerPosition();
    m_playerBar->SetPosition(shown, m_document.GetWorkWave().GetFrameCount(), GetSampleRate());
  } else {
    m_playerBar->ClearPosition();
  }
  // An idle editor does not wake up thirty times a second to show the same.
  if (IsPlaying() || shown != m_tickPosition) {
    m_tickPosition = shown;
    m_quietTicks = 0;
  } else if (++m_quietTicks >= kQuietTicksBeforeRest) {
    m_playPositionPoster.Stop();
    m_playPositionResting = true;
  }
}

// Every call clears the quiet count; the poster restarts only when resting and a recording is
// open.
void CMainFrame::WakePlayPositionTick() {
  m_quietTicks = 0;
  if (!m_playPositionResting || !HasPathName()) return;
  m_playPositionResting = false;
  m_playPositionPoster.Start(GetCommandTarget(), kPlayPositionPeriodMs, ID_PLAY_POSITION_TICK, false);
}

// Building lasts while either cache's work has not ended.
bool CMainFrame::IsCacheBuilding() const { return !m_overviewWork->HasEnded() || !m_spectrogramWork->HasEnded(); }

void CMainFrame::OnCacheProgressTick(std::intptr_t count) {
  // A tick queued before the poster stopped changes nothing.
  if (!m_cacheProgressRunning) return;
  CMessagePoster::CPause pause(m_cacheProgressPoster);
  if (IsCacheBuilding()) {
    // The spectrogram counts nine tenths: spectrogram 0.5 and overview 1.0 give 0.45 + 0.1 = 0.55.
    const float fraction = 0.9f * m_spectrogramWork->GetProgress() + 0.1f * m_overviewWork->GetProgress();
    ShowStatusProgress(fraction, kCachePrefix, std::string());
    // The pictures show what their caches hold so far.
    m_document.GetPictures().RedrawWaveform();
    m_document.GetPictures().DrawReadySpectrogramColumns();
    // When the tick's param is a multiple of 10 all views redraw too, and a failure there falls
    // back to repainting the frame.
    if (count % 10 == 0) {
      try {
        m_document.UpdateAllViews();
      } catch (...) {
        update();
      }
    }
  }
  // Checked again after drawing: once the build has ended the poster stops, the message label
  // returns and the pictures switch to the finished caches.
  if (IsCacheBuilding()) return;
  m_cacheProgressPoster.Stop();
  m_cacheProgressRunning = false;
  ShowStatusProgress(0.0f, std::string(), std::string());
  // The pictures draw from the finished caches.
  m_document.GetPictures().RedrawWaveform();
  m_document.GetPictures().ReopenSpectrogramCache();
  m_document.UpdateAllViews();
  // Only the spectrogram is forgotten: closing the recording would put an
  // edited one through the save question, and a save that fails for the
  // same reason, again and again.
  const std::string why = m_spectrogramWork->GetFailure();
  if (!why.empty()) {
    m_document.GetPictures().CloseSpectrogram();
    Dialog::ShowMessageBox(std::string(kCacheFailed) + "\n" + why);
  }
}

void CMainFrame::StartCacheProgress() {
  // A build that has ended already is still reopened at the first tick.
  if (m_cacheProgressPoster.Start(GetCommandTarget(), kCacheProgressPeriodMs, ID_CACHE_PROGRESS_TICK, false))
    m_cacheProgressRunning = true;
}

void CMainFrame::ShowStatusProgress(float fraction, const std::string& prefix, const std::string& suffix) {
  // Only fractions strictly between 0 and 1 show the bar; 0, 1, negatives and NaN show the message
  // label. Example: a range of 0..100 and fraction 0.55 set position 55.
  if (!(fraction > 0.0f && fraction < 1.0f)) {
    m_paneZero->setCurrentWidget(m_messagePane);
    return;
  }
  m_paneZero->setCurrentWidget(m_statusProgress);
  int lower = 0, upper = 0;
  m_statusProgress->GetRange(lower, upper);
  m_statusProgress->SetPos(static_cast<int>(static_cast<float>(upper - lower) * fraction + static_cast<float>(lower)));
  m_statusProgress->SetWindowText(StatusPanes::ProgressText(fraction, prefix, suffix).c_str());
}

void CMainFrame::OnUpdateFrameTitle() {
  // Settings are reapplied on each title update; with a recording open the position tick and cache
  // progress start afresh, otherwise all ticks stop and one tick clears the player bar's position.
  ApplySettings();
  if (HasPathName()) {
    m_playPositionPoster.Start(GetCommandTarget(), kPlayPositionPeriodMs, ID_PLAY_POSITION_TICK, false);
    m_playPositionResting = false;
    m_quietTicks = 0;
    StartCacheProgress();
  } else {
    m_playPositionPoster.Stop();
    m_cacheProgressPoster.Stop();
    m_cacheProgressRunning = false;
    OnPlayPositionTick();
    ShowStatusProgress(-1.0f, std::string(), std::string());
  }
  setWindowTitle(QString::fromStdString(m_document.GetTitle() + kTitleSuffix));
}

// Each setting sits in its own try, so one failing does not keep the others from taking effect;
// failures are dropped.
void CMainFrame::ApplySettings() {
  try {
    const std::string background =
        WideUse::CProfileValue<std::string>("Viewer", "BackGroundImage", DefaultCacheFolder("default_background.png"))
            .Get();
    m_document.GetPictures().LoadBackgroundImage(background);
  } catch (...) {
  }
  try {
    SetWaveCacheFolder(Dialog::GetWaveCacheFolderSetting());
  } catch (...) {
  }
  try {
    m_document.GetPictures().SetSpectrogramCacheFolder(Dialog::GetSpectrogramCacheFolderSetting());
  } catch (...) {
  }
  try {
    const int megabytes =
        WideUse::CProfileValue<int>("Option", kCacheFolderMegabytesKey, kDefaultCacheFolderMegabytes).Get();
    // Widened before the shift so large settings do not overflow int: 512 megabytes become
    // 536870912 bytes.
    Wave::SetCacheFolderMaxBytes(std::int64_t{megabytes} << 20);
  } catch (...) {
  }
}

// The shared folder is read under the lock and created outside it; an empty folder is returned as
// it is.
std::string CMainFrame::GetWaveCacheFolderPath() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g_waveCacheLock);
    InitialiseWaveCacheFolder();
    folder = g_waveCacheFolder;
  }
  if (!folder.empty()) WideUse::CreateFolder(folder);
  return folder;
}

void CMainFrame::SetCacheWork(const WideUse::ISlowWork* overview, const WideUse::ISlowWork* spectrogram) {
  // A null argument keeps the current work object for that cache.
  if (overview != nullptr) m_overviewWork = overview;
  if (spectrogram != nullptr) m_spectrogramWork = spectrogram;
}

bool CMainFrame::HasPathName() const { return !m_document.GetPathName().empty(); }

bool CMainFrame::IsPlaying() const { return m_document.GetPlayback().IsPlaying(); }

int CMainFrame::GetSampleRate() const { return static_cast<int>(m_document.GetWorkWave().format.nSamplesPerSec); }

bool CMainFrame::OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) {
  // Plain commands are not wrapped here, so their failures go on to the caller.
  if (ui == nullptr) return CCmdTarget::OnCmdMsg(id, param, nullptr);
  // A state that cannot be told leaves the item as it is.
  try {
    return CCmdTarget::OnCmdMsg(id, param, ui);
  } catch (...) {
    return true;
  }
}

void CMainFrame::RegisterCommands() {
  CCommandTable& commands = Commands();
  const auto always = [] { return true; };
  commands.Add(ID_MULTIMEDIA_PROPERTIES, always, [this] { StartSoundSettings(); });
  commands.Add(ID_VOLUME_CONTROL, always, [this] {
    // The volume program's failure is not reported.
    const QString program = QStandardPaths::findExecutable(QString::fromStdString(m_soundSettingsProgram));
    if (!program.isEmpty()) QProcess::startDetached(program, {});
  });
  commands.Add(ID_OPTIONS, always, [this] {
    Dialog::COptionDlg dialog(this);
    // New cache folders take effect from the next opening on.
    if (dialog.exec() == QDialog::Accepted) ApplySettings();
  });
  // The speech tools run in the waveform view, whichever view is active.
  for (const std::uint32_t id : {ID_RECOGNITION, ID_SEGMENTATION})
    commands.Add(
        id,
        [this](CCmdUI& ui) {
          // Opening the menu first drops the items of speech programs missing from the program
          // folder; the items are enabled only while a recording is open.
          if (ui.m_fromMenu) RemoveMissingSpeechTools();
          ui.Enable(HasPathName());
        },
        [this, id] {
          // Sent to the waveform view even while the spectrogram view is active.
          if (auto* view = dynamic_cast<CCmdTarget*>(GetView(ViewRow::Waveform))) view->OnCmdMsg(id, 0, nullptr);
        });
  commands.Add(
      ID_VIEW_TOOLBAR, [this] { return CheckedState{true, m_toolBar->isVisible()}; },
      [this] {
        m_toolBar->setVisible(!m_toolBar->isVisible());
        // The analysis tool bar follows the main one's new visibility, so both show or hide
        // together.
        m_analysisToolBar->setVisible(m_toolBar->isVisible());
      });
  commands.Add(
      ID_VIEW_STATUS_BAR, [this] { return CheckedState{true, statusBar()->isVisible()}; },
      [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  // The status panes' texts.
  for (const FrameResources::StatusPane& pane : FrameResources::GetStatusPanes())
    if (pane.id != 0) commands.AddState(pane.id, [this](CCmdUI& ui) { UpdatePaneText(ui); });
}

void CMainFrame::StartSoundSettings() {
  const QString program = QStandardPaths::findExecutable(QString::fromStdString(m_soundSettingsProgram));
  // A program not found or a start that fails is reported in a message box.
  if (program.isEmpty() || !QProcess::startDetached(program, {})) Dialog::ShowMessageBox(kMultimediaFailed);
}

void CMainFrame::RemoveMissingSpeechTools() {
  const std::string folder = m_app.GetProgramFolder();
  const struct {
    const char* program;
    std::uint32_t id;
  } tools[] = {{"julius", ID_SEGMENTATION}, {"Recognition", ID_RECOGNITION}};
  for (const auto& tool : tools) {
    // A missing tool's action leaves every menu holding it and that menu's separators are tidied;
    // later openings find it in no menu and change nothing.
    if (IsProgramBeside(folder, tool.program)) continue;
    QAction* action = m_router.GetAction(tool.id);
    if (action == nullptr) continue;
    for (QMenu* menu : m_menus) {
      if (!menu->actions().contains(action)) continue;
      menu->removeAction(action);
      TidyMenuSeparators(menu);
    }
  }
}

void CMainFrame::UpdatePaneText(CCmdUI& ui) {
  using namespace FrameResources;
  const std::uint32_t id = ui.m_nID;
  try {
    const bool open = HasPathName();
    switch (id) {
      case ID_INDICATOR_HORIZONTAL_ZOOM:
        ui.SetText(StatusPanes::HorizontalZoomText(m_document.GetPictures().GetViewState().samplesPerPixel));
        break;
      case ID_INDICATOR_VERTICAL_ZOOM:
        ui.SetText(StatusPanes::VerticalZoomText(m_document.GetPictures().GetViewState().levelZoom));
        break;
      case ID_INDICATOR_RATE:
        // Rate, bits and channel panes go blank without a recording; the zoom panes show even
        // then.
        ui.SetText(open ? StatusPanes::RateText(m_document.GetSourceFormat().rate) : std::string());
        break;
      case ID_INDICATOR_BITS:
        ui.SetText(open ? StatusPanes::BitsText(m_document.GetSourceFormat().bits) : std::string());
        break;
      case ID_INDICATOR_CHANNELS:
        ui.SetText(open ? StatusPanes::ChannelsText(m_document.GetSourceFormat().channels) : std::string());
        break;
      case ID_INDICATOR_TIME: {
        // Without a recording the pane keeps its last text.
        if (!open || m_activeView == nullptr) break;
        const QPoint point = m_activeView->mapFromGlobal(QCursor::pos());
        // The cursor's x in the active view, less the left panel's width, becomes a sample,
        // formatted with the sample rate.
        const std::int64_t sample = m_document.GetPictures().GetWaveViewer().PixelToSample(point.x() - kViewLeftPanel);
        ui.SetText(WideUse::FormatSampleTime(sample, GetSampleRate()));
        break;
      }
      default:
        break;
    }
  } catch (...) {
    // A failing update blanks the time pane; the other panes are marked as having no text.
    if (id == ID_INDICATOR_TIME)
      ui.SetText(std::string());
    else
      ui.m_hasText = false;
  }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Presses, releases, double clicks, key presses and wheel turns anywhere wake a resting position
  // tick.
  if (m_playPositionResting && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                                type == QEvent::MouseButtonDblClick || type == QEvent::KeyPress || type == QEvent::Wheel))
    WakePlayPositionTick();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease && type != QEvent::KeyRelease)
    return QMainWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // Events of other top-level windows, such as dialogs, pass untouched.
  if (widget == nullptr || widget->window() != this) return QMainWindow::eventFilter(watched, event);
  ArmIdleUpdate();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // A label being typed keeps its keys, Space among them.
  if (CLabelEditBox::TakesKey(watched, *key)) return QMainWindow::eventFilter(watched, event);
  // The mark list moves its selection with the arrows, whatever they stand for elsewhere.
  if (Bar::CListCtrlEx::TakesKey(watched, *key)) return QMainWindow::eventFilter(watched, event);
  bool turnOver = false;
  // The profile is read only for Up and Down, the keys it can change.
  if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
    if (auto profile = Platform::GetApplicationProfile())
      turnOver = profile->GetProfileInt("Option", "TurnOverUpDownKey", 0) != 0;
  }
  const std::uint32_t command = TranslateFrameKey(key->key(), key->modifiers(), turnOver, IsPlaying());
  if (command == 0) return QMainWindow::eventFilter(watched, event);
  if (type == QEvent::ShortcutOverride) {
    // Claimed here, so the key table does not see the key first.
    event->accept();
    return true;
  }
  // The press runs the command and is consumed, so the focused widget never sees it.
  OnCommand(command, 0);
  return true;
}

bool CMainFrame::StartInstanceQueryServer(const std::string& folder) { return m_queryServer.Listen(folder); }

std::string CMainFrame::GetInstanceSocketPath() const { return m_queryServer.GetSocketPath(); }

// The query server asks this for each path; an empty open path or an empty query never matches.
bool CMainFrame::IsOpenDocumentFile(const std::string& path) const {
  const std::string& open = m_document.GetPathName();
  return !open.empty() && !path.empty() && WideUse::IsSamePath(open, path, true);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  // Only local files among the dropped URLs are kept; the drop is accepted even when none are.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  OnDropFiles(paths);
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths) {
  // The window comes forward, then each path opens in order through the application inside one
  // user action.
  activateWindow();
  m_document.RunUserAction([&] {
    for (const std::string& path : paths) m_app.OpenDocumentFile(path);
  });
}
