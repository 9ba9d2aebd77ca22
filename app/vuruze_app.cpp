/*
 * Runs the application. The constructor registers the command handlers. InitInstance then sets up
 * the profile, the languages, the cache-folder provider and the message-box presenter, sweeps
 * start-up debris, creates the document and the main frame, starts the instance-query server and
 * signal handling, and opens a file named on the command line. ExitInstance writes the recent-file
 * list and tears these down. Every open goes through Open, which first asks the other instances
 * about the file, and then OpenInDocument, which loads the file and restores the document's state
 * on failure.
 */
#include "app/vuruze_app.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include <optional>

#include "app/about_dlg.h"
#include "app/command_line.h"
#include "app/main_frame.h"
#include "app/option_dlg.h"
#include "app/startup_debris.h"
#include "app/termination_signals.h"
#include "document/command_ids.h"
#include "document/conversion_folder.h"
#include "document/message_box.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/profile_value.h"
#include "foundation/shell_services.h"
#include "foundation/temp_folder.h"
#include "platform/command.h"
#include "views/modal_dialogs.h"

namespace {

class CWaveCacheFolder : public WideUse::IWaveCacheFolderProvider {
 public:
  // Gives the wave caches the main frame's static folder lookup, so they need no pointer to the
  // frame itself.
  std::string GetWaveCacheFolderPath() const override { return CMainFrame::GetWaveCacheFolderPath(); }
};

}  // namespace

CVuruzeApp::CVuruzeApp(CVuruzeAppSettings settings) : m_settings(std::move(settings)) {
  using namespace CommandId;
  CCommandTable& commands = Commands();
  const auto always = [] { return true; };
  commands.Add(ID_FILE_NEW, always, [this] { OnFileNew(); });
  commands.Add(ID_FILE_OPEN, always, [this] { OnFileOpen(); });
  commands.Add(ID_APP_ABOUT, always, [this] { OnAppAbout(); });
  commands.Add(ID_APP_EXIT, always, [this] {
    // Closing the main window sends it a close event, so exit takes the same path as closing the
    // window.
    if (m_frame) m_frame->close();
  });
  // The framework's range of recent-file ids; those beyond the list are disabled.
  for (std::uint32_t index = 0; index < kRecentFileIds; ++index)
    commands.Add(
        ID_FILE_MRU_FILE1 + index, [this, index] { return index < m_recentFiles.GetCount(); },
        [this, index] { OnOpenRecentFile(index); });
}

CVuruzeApp::~CVuruzeApp() {
  // The frame goes first because it was built holding a reference to the document.
  m_frame.reset();
  m_document.reset();
}

bool CVuruzeApp::InitInstance(const std::vector<std::string>& arguments) {
  Dialog::InstallModalDialogs();
  // A profile given in the settings wins; otherwise an INI profile at the default path is made.
  Platform::SetApplicationProfile(m_settings.profile ? m_settings.profile
                                                     : std::make_shared<Platform::IniProfile>(
                                                           Platform::DefaultProfilePath()));
  // The list is read as soon as a profile exists, before anything can add to it.
  m_recentFiles.ReadList(*Platform::GetApplicationProfile());

  m_programFolder = m_settings.programFolder.empty() ? WideUse::GetParentFolder("")
                                                     : WideUse::AddBackslash(m_settings.programFolder);
  // The language has to be loaded first, because LoadToolkitLanguage checks which one was chosen.
  WideUse::LoadChosenLanguage(m_programFolder);
  LoadToolkitLanguage();

  // The waveform overview caches find their folder through the main window's.
  WideUse::SetWaveCacheFolderProvider(std::make_shared<CWaveCacheFolder>());
  // Worker threads' failures reach the user through the same boxes.
  Platform::SetMessageBoxPresenter([](const std::string& text) { Dialog::ShowMessageBox(text); });

  // Before this instance makes files of its own there.
  StartupDebris::RemoveDebris(WideUse::GetTempFolder(), Dialog::GetWaveCacheFolderSetting(),
                              Dialog::GetSpectrogramCacheFolderSetting());
  // A temporary-folder notice waiting at this point is shown before the main window exists.
  TellTempFolderNotice();

  m_document = std::make_unique<CVuruzeDoc>();
  m_document->SetHost(this);
  // The frame is built from the document, so the document must exist first.
  m_frame = std::make_unique<CMainFrame>(*this, *m_document);
  m_instanceFolder =
      m_settings.instanceFolder.empty() ? InstanceQuery::GetDefaultFolder() : m_settings.instanceFolder;
  // Open later asks the other instances that use this same folder.
  m_frame->StartInstanceQueryServer(m_instanceFolder);
  m_termination = std::make_unique<CTerminationSignals>();

  // The stored value 1 means maximised; a missing value reads as 0.
  const bool maximised = WideUse::CProfileValue<int>("WindowPosition", "MainFrameZoom", 0) == 1;
  if (!m_document->OnNewDocument()) return false;

  const CCommandLineInfo commandLine = ParseCommandLine(arguments);
  if (commandLine.command == CCommandLineInfo::Command::FileOpen) {
    const OpenResult opened = Open(commandLine.fileName);
    // A cancelled open still starts the program, but a file held by another instance or a failed
    // open ends start-up.
    if (opened != OpenResult::Opened && opened != OpenResult::Cancelled) return false;
  }

  if (maximised)
    m_frame->showMaximized();
  else
    m_frame->show();
  m_frame->activateWindow();
  return true;
}

void CVuruzeApp::LoadToolkitLanguage() {
  // Nothing is loaded unless Japanese was chosen and the application object exists.
  if (!WideUse::IsJapaneseLanguageChosen() || QCoreApplication::instance() == nullptr) return;
  auto texts = std::make_unique<QTranslator>();
  // Without Qt's catalogue its texts stay English, like those missing from String.jpn.
  if (!texts->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  QCoreApplication::installTranslator(texts.get());
  // installTranslator does not take ownership, so the translator is kept here until ExitInstance
  // frees it, after the frame.
  m_toolkitTexts = std::move(texts);
}

int CVuruzeApp::ExitInstance() {
  // With no profile set, the list is not written.
  if (std::shared_ptr<Platform::ProfileStore> profile = Platform::GetApplicationProfile())
    m_recentFiles.WriteList(*profile);
  // The signal actions are restored first, then the frame goes before the document and the
  // conversion folder is deleted last.
  m_termination.reset();
  m_frame.reset();
  m_document.reset();
  m_toolkitTexts.reset();
  Platform::SetMessageBoxPresenter(nullptr);
  WideUse::SetWaveCacheFolderProvider(nullptr);
  CConversionFolder::GetInstance().Delete();
  return 0;
}

CVuruzeDoc* CVuruzeApp::OpenDocumentFile(const std::string& path) {
  // Only a finished open returns the document; a cancel, a file held elsewhere or a failure
  // returns nullptr.
  return Open(path) == OpenResult::Opened ? m_document.get() : nullptr;
}

CVuruzeApp::OpenResult CVuruzeApp::Open(const std::string& path) {
  if (!m_document) return OpenResult::Failed;
  const std::string ownSocket = m_frame ? m_frame->GetInstanceSocketPath() : std::string();
  if (InstanceQuery::AskOtherInstances(m_instanceFolder, WideUse::GetFullPath(path), m_settings.queryTimeout,
                                       ownSocket)) {
    if (m_frame) m_frame->activateWindow();
    Dialog::ShowMessageBox(path + "\n" + kHeldByOtherInstance);
    return OpenResult::HeldElsewhere;
  }
  // Only paths with the ".wav" extension are offered to the recent list.
  return OpenInDocument(path, WideUse::HasExtension(path, ".wav"));
}

CVuruzeApp::OpenResult CVuruzeApp::OpenInDocument(const std::string& path, bool addToRecentList) {
  CVuruzeDoc& document = *m_document;
  // Opening the file that is open already changes nothing.
  if (!document.GetPathName().empty() && WideUse::IsSamePath(document.GetPathName(), path, true))
    return OpenResult::Opened;
  // A false answer means the user refused to leave the unsaved changes.
  if (!document.SaveModified()) return OpenResult::Cancelled;
  const bool wasModified = document.IsModified();
  // The flag is cleared and its old value kept, so that after a failure IsModified shows whether
  // the failed open itself changed the document.
  document.SetModifiedFlag(false);
  const bool opened = document.OnOpenDocument(path);
  // A working copy may be the first file the run puts in the temporary folder.
  TellTempFolderNotice();
  if (!opened) {
    // A document the failure changed is replaced by an empty one.
    if (document.IsModified())
      document.OnNewDocument();
    else
      document.SetModifiedFlag(wasModified);
    document.UpdateAllViews();
    // The document tells a cancel apart from a failure.
    return document.WasOpenCancelled() ? OpenResult::Cancelled : OpenResult::Failed;
  }
  document.SetPathName(path, addToRecentList);
  // The views set themselves up for the new recording (band, play-follow tick).
  document.SendInitialUpdate();
  return OpenResult::Opened;
}

std::string CVuruzeApp::DescribeTempFolderNotice(const WideUse::CTempFolderNotice& notice) {
  using Reason = WideUse::CTempFolderNotice::Reason;
  std::string why;
  switch (notice.reason) {
    case Reason::OwnedByOther:
      // The owner's uid is shown in the message.
      why = "他のユーザー (uid " + std::to_string(notice.owner) + ") のものであるため";
      break;
    case Reason::Link:
      why = "シンボリックリンクであるため";
      break;
    case Reason::NotFolder:
      why = "フォルダーではないため";
      break;
    case Reason::CannotMakePrivate:
      why = "他のユーザーも使える設定になっていて、それを変更できないため";
      break;
  }
  return "一時フォルダー " + notice.refused + " は " + why + "使いません。代わりに " + notice.used + " を使います。";
}

void CVuruzeApp::TellTempFolderNotice() {
  if (const std::optional<WideUse::CTempFolderNotice> notice = WideUse::TakeTempFolderNotice())
    Dialog::ShowMessageBox(DescribeTempFolderNotice(*notice));
}

void CVuruzeApp::OnFileNew() {
  // The document is reset only when its changes were saved or given up.
  if (!m_document || !m_document->SaveModified()) return;
  m_document->OnNewDocument();
}

void CVuruzeApp::OnFileOpen() {
  const QString chosen = QFileDialog::getOpenFileName(
      m_frame.get(), QString::fromUtf8("開く"), QString(),
      QString::fromUtf8("Waveファイル (*.wav *.WAV);;すべてのファイル (*)"));
  // The open's result is not used here, since Open shows its own messages for a file held
  // elsewhere.
  if (!chosen.isEmpty()) OpenDocumentFile(chosen.toStdString());
}

void CVuruzeApp::OnOpenRecentFile(std::size_t index) {
  if (index >= m_recentFiles.GetCount()) return;
  const std::string path = m_recentFiles.GetAt(index);
  // An entry stays while another instance has its file; one that cannot be opened goes.
  if (Open(path) == OpenResult::Failed) {
    // The path is searched again rather than trusting the old index, and only the first matching
    // entry goes.
    for (std::size_t i = 0; i < m_recentFiles.GetCount(); ++i)
      if (m_recentFiles.GetAt(i) == path) {
        m_recentFiles.Remove(i);
        break;
      }
  }
}

void CVuruzeApp::OnAppAbout() {
  CAboutDlg dialog(m_frame.get());
  dialog.exec();
}

// Add turns the path into its full form, so a relative path and its absolute form count as one
// entry.
void CVuruzeApp::AddToRecentFileList(const std::string& path) { m_recentFiles.Add(path); }

void CVuruzeApp::OnDocumentTitleChanged() {
  if (m_frame) m_frame->OnUpdateFrameTitle();
}

bool CVuruzeApp::SendCommandToMainWindow(std::uint32_t id, std::intptr_t param) {
  if (!m_frame) return false;
  // The command runs at once; false only when there is no frame.
  m_frame->OnCommand(id, param);
  return true;
}

bool CVuruzeApp::PostCommandToMainWindow(std::uint32_t id, std::intptr_t param) {
  // Queued for later; the answer is the platform call's, or false with no frame.
  return m_frame && Platform::PostCommand(m_frame->GetCommandTarget(), id, param);
}

QWidget* CVuruzeApp::GetMainWindow() const { return m_frame.get(); }
