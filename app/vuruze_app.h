#pragma once
// The application object: starts the program (profile, recent files,
// language, the one document and its main window, the file named on the
// command line), opens every file after asking the other running instances
// whether one of them has it, runs the single-document commands (new, open,
// the recent files, about) and cleans up at exit. UI thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/instance_query.h"
#include "app/recent_file_list.h"
#include "document/command_target.h"
#include "foundation/temp_folder.h"
#include "views/dialog_document_host.h"
#include "platform/profile.h"

namespace WideUse {
struct CTempFolderNotice;
}

class CMainFrame;
class CTerminationSignals;
class CVuruzeDoc;
class QTranslator;

// Where the application finds its surroundings; tests give their own.
struct CVuruzeAppSettings {
  // The settings profile; null: the user's profile file.
  std::shared_ptr<Platform::ProfileStore> profile;
  // The folder of the program's data files (with its trailing '/'); "": the
  // executable's folder.
  std::string programFolder;
  // The folder of the instances' sockets; "": InstanceQuery::GetDefaultFolder().
  std::string instanceFolder;
  std::chrono::milliseconds queryTimeout = InstanceQuery::kDefaultTimeout;
};

// The last link of command routing: its command table holds new, open,
// the recent files, about and exit.
class CVuruzeApp : public CDialogDocumentHost, public CCmdTarget {
 public:
  static constexpr std::size_t kRecentFileCount = 10;
  // The ids from ID_FILE_MRU_FILE1 on that stand for recent files.
  static constexpr std::uint32_t kRecentFileIds = 16;
  // Shown after a path that another instance has open.
  static constexpr const char* kHeldByOtherInstance =
      "他のVADプロセスですでに開かれています。\n同じファイルを同時に開くことはできません。";

  // The box that says why the usual temporary folder is not used and which
  // one is used instead.
  static std::string DescribeTempFolderNotice(const WideUse::CTempFolderNotice& notice);

  explicit CVuruzeApp(CVuruzeAppSettings settings = {});
  ~CVuruzeApp() override;
  CVuruzeApp(const CVuruzeApp&) = delete;
  CVuruzeApp& operator=(const CVuruzeApp&) = delete;

  // Start-up with the command line's arguments (without the program's
  // name). False ends the program: the window or the document could not be
  // made, or the file named on the command line was not opened. An open
  // the user cancelled (its conversion) leaves the program running.
  bool InitInstance(const std::vector<std::string>& arguments);
  // Clean-up at exit: the recent-file list is stored, the main window and
  // the document go, and this instance's conversion folder is deleted.
  int ExitInstance();

  // Every open goes through here. Null when another instance has the file
  // open (told in a message box), or the document refused or failed.
  CVuruzeDoc* OpenDocumentFile(const std::string& path);

  // The commands.
  void OnFileNew();
  void OnFileOpen();
  void OnOpenRecentFile(std::size_t index);
  void OnAppAbout();

  CVuruzeDoc* GetDocument() const { return m_document.get(); }
  // The folder of the program's data files and tools, with its trailing '/'.
  const std::string& GetProgramFolder() const { return m_programFolder; }
  CMainFrame* GetMainFrame() const { return m_frame.get(); }
  CRecentFileList& GetRecentFileList() { return m_recentFiles; }
  const std::string& GetInstanceFolder() const { return m_instanceFolder; }

  // IDocumentHost
  void AddToRecentFileList(const std::string& path) override;
  void OnDocumentTitleChanged() override;
  bool SendCommandToMainWindow(std::uint32_t id, std::intptr_t param) override;
  bool PostCommandToMainWindow(std::uint32_t id, std::intptr_t param) override;
  QWidget* GetMainWindow() const override;
  bool OpenFileAsDocument(const std::string& path) override { return OpenDocumentFile(path) != nullptr; }

 private:
  // Cancelled: the user stopped the open (the save question, the
  // conversion); nothing was wrong with the file.
  enum class OpenResult { Opened, HeldElsewhere, Failed, Cancelled };
  OpenResult Open(const std::string& path);
  // Installs Qt's Japanese catalogue when Japanese is chosen.
  void LoadToolkitLanguage();
  // The single-document template's open: ask to save, open, keep the path.
  OpenResult OpenInDocument(const std::string& path, bool addToRecentList);
  // Shows the temporary folder's notice once, when one was given.
  void TellTempFolderNotice();

  CVuruzeAppSettings m_settings;
  std::string m_programFolder;
  std::string m_instanceFolder;
  CRecentFileList m_recentFiles{kRecentFileCount};
  std::unique_ptr<CVuruzeDoc> m_document;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CTerminationSignals> m_termination;
  // Qt's own texts (file dialogs, edit menus) in the chosen language; null when they stay English.
  std::unique_ptr<QTranslator> m_toolkitTexts;
};
