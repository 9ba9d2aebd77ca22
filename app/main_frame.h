#pragma once
// The program's top-level window: the document's title in its caption, the
// File and Help menus with the recent-file list, the two panes of the
// document (spectrogram above, waveform and labels below), dropped files,
// and the answering side of the instance query. Closing asks to save a
// modified document first. UI thread only.

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/instance_query.h"
#include "platform/command.h"

class CVuruzeApp;
class CVuruzeDoc;
class CPaneView;
class QMenu;
class QSplitter;

class CMainFrame : public QMainWindow {
 public:
  // The text after the document's title in the caption.
  static constexpr const char* kTitleSuffix = " - VAD by Halvern";

  CMainFrame(CVuruzeApp& app, CVuruzeDoc& document);
  ~CMainFrame() override;

  // Runs a command: the menu's, and those sent or posted to the window.
  // True when the command is one of the window's.
  bool OnCommand(std::uint32_t id, std::intptr_t param);
  Platform::CommandTargetId GetCommandTarget() const { return m_commandTarget.Id(); }

  // The caption: the document's title, then kTitleSuffix.
  void OnUpdateFrameTitle();
  // Answers other instances from now on; false when the socket cannot be made.
  bool StartInstanceQueryServer(const std::string& folder);
  // "" while not answering.
  std::string GetInstanceSocketPath() const;
  // The instance query's answer: path names the file the document has open.
  bool IsOpenDocumentFile(const std::string& path) const;

  // The folder of the waveform overview caches: "WVCache/" in the private
  // temporary folder, made on first use. Any thread.
  static std::string GetWaveCacheFolderPath();

  // Opens dropped files one after the other, as they were dropped.
  void OnDropFiles(const std::vector<std::string>& paths);

  QSplitter* GetSplitter() const { return m_splitter; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  void UpdateRecentFileMenu();

  CVuruzeApp& m_app;
  CVuruzeDoc& m_document;
  Platform::CommandTarget m_commandTarget;
  QSplitter* m_splitter = nullptr;
  CPaneView* m_topPane = nullptr;
  CPaneView* m_bottomPane = nullptr;
  QMenu* m_fileMenu = nullptr;
  QMenu* m_recentMenu = nullptr;
  InstanceQuery::CInstanceQueryServer m_queryServer;
};
