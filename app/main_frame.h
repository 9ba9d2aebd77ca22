#pragma once
// The program's top-level window: a two-row splitter (spectrogram above,
// waveform and labels below) with one horizontal scroll bar shared by both
// rows, the menus, keys and tool bar, the status bar with its information
// panes and cache-progress bar, and the places of the player bar (bottom)
// and the mark-list bar (left). It routes commands (frame, active view,
// document, application), drives the play-position and cache-progress
// tickers, applies the cache and background settings at every title update,
// keeps the window placement in the profile, answers the instance query and
// refuses to close while a save runs. UI thread only.

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/command_router.h"
#include "app/instance_query.h"
#include "document/command_target.h"
#include "foundation/message_poster.h"
#include "platform/command.h"

class CVuruzeApp;
class CVuruzeDoc;
class QDockWidget;
class QLabel;
class QMenu;
class QScrollBar;
class QSplitter;
class QStackedLayout;
class QTimer;
class QToolBar;

namespace Ctrl {
class CProgressCtrlWithText;
}
namespace DAZ2 {
template <typename Owner, typename Creator>
class CFPI2ViewerWindow;
struct CFPI2Event;
}  // namespace DAZ2
struct CMainFrameDAZ2ObjectCreator;
namespace WideUse {
class ISlowWork;
}

// What the frame tells the player bar. The bar is built later; until one is
// set the frame tells nobody.
class IFramePlayerBar {
 public:
  virtual ~IFramePlayerBar() = default;
  virtual void SetPosition(std::int64_t position, std::int64_t frameCount, int sampleRate) = 0;
  virtual void ClearPosition() = 0;
  // Shows the recording's last-write time again.
  virtual void UpdateFileTime() = 0;
  // At every idle update of the command states.
  virtual void OnIdleUpdate() {}
};

// What the frame tells the mark-list bar (marks changed, selection); built
// later like the player bar.
class IFrameMarkListBar {
 public:
  virtual ~IFrameMarkListBar() = default;
  virtual void OnFrameCommand(std::uint32_t id, std::intptr_t param) = 0;
};

// Removes the separators that would start or end a menu or follow another
// separator, in the menu and its submenus.
void TidyMenuSeparators(QMenu* menu);

// The command a key press in the main window stands for, before the key
// table: Space plays or stops; Up and Down trade places when
// "TurnOverUpDownKey" is set and neither Shift nor Ctrl is held. 0: the key
// goes on to the key table and the focused widget unchanged.
std::uint32_t TranslateFrameKey(int key, Qt::KeyboardModifiers modifiers, bool turnOverUpDown, bool playing);

// The height of the splitter's top row from the stored value.
int ClampSplitterHeight(int stored);

class CMainFrame : public QMainWindow, public CCmdTarget {
 public:
  // The text after the document's title in the caption.
  static constexpr const char* kTitleSuffix = " - VAD by Halvern";
  static constexpr const char* kSavingRefusal = "ファイルを書き込み中のため少々お待ち下さい。";
  // A spectrogram cache could not be built; the reason follows. The
  // recording stays open, with its edits, and the spectrogram stays empty.
  static constexpr const char* kCacheFailed = "スペクトログラムのキャッシュ作成に失敗しました。";
  static constexpr const char* kMultimediaFailed = "マルチメディアプロパティの起動に失敗しました。";
  static constexpr const char* kCachePrefix = "キャッシュ作成中 ";
  // The bytes each cache folder may hold, in MiB ("Option" section).
  static constexpr const char* kCacheFolderMegabytesKey = "MaxCacheFolderMB";
  static constexpr int kDefaultCacheFolderMegabytes = 2048;
  // The width of the views' left panel, left of the waveform's columns.
  static constexpr int kViewLeftPanel = 55;

  enum class ViewRow { Spectrogram = 0, Waveform = 1 };

  CMainFrame(CVuruzeApp& app, CVuruzeDoc& document);
  ~CMainFrame() override;

  // Runs a command: the menus', the keys' and those sent or posted to the
  // window. True when something handled it.
  bool OnCommand(std::uint32_t id, std::intptr_t param);
  // The frame's own commands and states: a lookup in its command table.
  bool OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) override;
  Platform::CommandTargetId GetCommandTarget() const { return m_commandTarget.Id(); }

  // Applies the settings, starts or stops the tickers, sets the caption
  // (the document's title, then kTitleSuffix).
  void OnUpdateFrameTitle();
  // Shows the progress bar over the first status pane for 0 < fraction < 1
  // with prefix, the percentage, " % 完了" and suffix; hides it otherwise.
  void ShowStatusProgress(float fraction, const std::string& prefix, const std::string& suffix);
  // Refreshes every command's state and the status panes.
  void UpdateCommandStates();

  // Answers other instances from now on; false when the socket cannot be made.
  bool StartInstanceQueryServer(const std::string& folder);
  // "" while not answering.
  std::string GetInstanceSocketPath() const;
  // The instance query's answer: path names the file the document has open.
  bool IsOpenDocumentFile(const std::string& path) const;

  // The folder of the waveform overview caches, with a trailing '/': the
  // "Option"/"WVCacheFolderPath" setting as last applied, at first the
  // private temporary folder's "WVCache"; made when missing. Any thread.
  static std::string GetWaveCacheFolderPath();

  // Opens dropped files one after the other, as they were dropped.
  void OnDropFiles(const std::vector<std::string>& paths);

  // The owner of the layout dialog windows: accepts their "OK" click, so it
  // ends them; anything else, their opening included, is left to them.
  bool OnDAZ2Notify(DAZ2::CFPI2ViewerWindow<CMainFrame, CMainFrameDAZ2ObjectCreator>& window,
                    const DAZ2::CFPI2Event& event);

  // Queries on the document, safe without a recording.
  bool HasPathName() const;
  bool IsPlaying() const;
  int GetSampleRate() const;
  CVuruzeDoc& GetDocument() const { return m_document; }

  QSplitter* GetSplitter() const { return m_splitter; }
  // The horizontal scroll bar below both rows, which the views share.
  QScrollBar* GetSharedScrollBar() const { return m_scrollBar; }
  QWidget* GetView(ViewRow row) const;
  // The view commands go to after the frame; the waveform view unless
  // another row took the focus.
  QWidget* GetActiveView() const { return m_activeView; }
  void SetActiveView(QWidget* view);
  QToolBar* GetToolBar() const { return m_toolBar; }
  // The second tool bar; the View menu shows and hides it with the first.
  QToolBar* GetAnalysisToolBar() const { return m_analysisToolBar; }
  QDockWidget* GetPlayerBarPlace() const { return m_playerBarPlace; }
  QDockWidget* GetMarkListBarPlace() const { return m_markListBarPlace; }
  QLabel* GetStatusPane(std::uint32_t id) const;
  Ctrl::CProgressCtrlWithText* GetStatusProgress() const { return m_statusProgress; }
  CCommandRouter& GetRouter() { return m_router; }

  // The bars, when they exist (not owned; null: nobody is told).
  void SetPlayerBar(IFramePlayerBar* bar) { m_playerBar = bar; }
  // Whether the play-position tick has stopped, nothing having moved.
  bool IsPlayPositionTickResting() const { return m_playPositionResting; }
  void SetMarkListBar(IFrameMarkListBar* bar) { m_markListBar = bar; }
  // The cache builds the progress display follows (not owned): the
  // document's waveform overview and spectrogram caches unless replaced.
  // Null keeps the one followed.
  void SetCacheWork(const WideUse::ISlowWork* overview, const WideUse::ISlowWork* spectrogram);
  // Programs started by the Settings menu: the sound settings (found on
  // PATH, started by argv without a shell).
  void SetSoundSettingsProgram(const std::string& name) { m_soundSettingsProgram = name; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The bars are switched from the View menu only.
  QMenu* createPopupMenu() override { return nullptr; }

 private:
  // Makes the view of a splitter row.
  QWidget* CreateView(ViewRow row, QWidget* parent);
  void CreateClient();
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void CreateBarPlaces();
  void RestorePlacement();
  // False when the placement could not be stored (the window closes anyway).
  bool StorePlacement();
  void UpdateRecentFileMenu();
  void OnMenuAboutToShow(QMenu* menu);
  void ArmIdleUpdate();

  void ApplySettings();
  void OnPlayPositionTick();
  // The play-position tick rests once the same position has shown for a
  // while with nothing playing; input or a command wakes it.
  void WakePlayPositionTick();
  void OnCacheProgressTick(std::intptr_t count);
  // Runs the cache-progress tick until every cache build has ended.
  void StartCacheProgress();
  void ForwardMarkCommand(std::uint32_t id, std::intptr_t param);
  void RunSave(std::uint32_t id, std::intptr_t param);
  // Drops the speech-tool items whose program is missing beside ours.
  void RemoveMissingSpeechTools();
  void StartSoundSettings();
  // Fills the command table, once, as the frame is made.
  void RegisterCommands();
  void UpdatePaneText(CCmdUI& ui);
  bool IsCacheBuilding() const;

  CVuruzeApp& m_app;
  CVuruzeDoc& m_document;
  Platform::CommandTarget m_commandTarget;
  CCommandRouter m_router;
  std::vector<std::unique_ptr<QAction>> m_ownedActions;
  QSplitter* m_splitter = nullptr;
  QScrollBar* m_scrollBar = nullptr;
  QWidget* m_views[2] = {nullptr, nullptr};
  QWidget* m_activeView = nullptr;
  QToolBar* m_toolBar = nullptr;
  QToolBar* m_analysisToolBar = nullptr;
  QDockWidget* m_playerBarPlace = nullptr;
  QDockWidget* m_markListBarPlace = nullptr;
  QLabel* m_messagePane = nullptr;
  QStackedLayout* m_paneZero = nullptr;
  std::vector<std::pair<std::uint32_t, QLabel*>> m_panes;
  Ctrl::CProgressCtrlWithText* m_statusProgress = nullptr;
  QMenu* m_fileMenu = nullptr;
  std::vector<QMenu*> m_menus;
  std::vector<QAction*> m_recentActions;
  QTimer* m_idleTimer = nullptr;
  // Cut in the destructor: hiding the dying window moves the focus, and the
  // signal would otherwise reach a frame that is no longer one.
  QMetaObject::Connection m_focusChanged;
  IFramePlayerBar* m_playerBar = nullptr;
  IFrameMarkListBar* m_markListBar = nullptr;
  const WideUse::ISlowWork* m_overviewWork;
  const WideUse::ISlowWork* m_spectrogramWork;
  CMessagePoster m_playPositionPoster;
  std::int64_t m_tickPosition = -1;  // what the last play-position tick showed; -1 none
  int m_quietTicks = 0;
  bool m_playPositionResting = false;
  CMessagePoster m_cacheProgressPoster;
  bool m_cacheProgressRunning = false;
  std::string m_soundSettingsProgram = "pavucontrol";
  InstanceQuery::CInstanceQueryServer m_queryServer;
};
