#pragma once
// The single-document machinery's document: its path name, title and
// modified flag, the views that show it, the save-changes question, and the
// steps the framework runs for new, open and save. The application shell
// owns one document and drives it (app/); a document reaches the shell only
// through IDocumentHost. UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/command_target.h"
#include "foundation/slow_work.h"

class QWidget;

// A view of a document: redraws itself from the document when told.
class CDocumentView {
 public:
  virtual ~CDocumentView() = default;
  virtual void OnUpdate() = 0;
  // An update with the sender's hint (a command id, 0 for none), which may
  // tell that less changed; by default the same as OnUpdate.
  virtual void OnUpdateWithHint(std::uint32_t hint) {
    (void)hint;
    OnUpdate();
  }
  // Sets itself up afresh for the document (after the spectrogram's window
  // changed, for one); by default it only redraws.
  virtual void OnInitialUpdate() { OnUpdate(); }
};

// A job running in the background that the user waits for, polled on the
// UI thread while its own threads run.
struct CProgressTask {
  enum class Look {
    Timed,  // the layout dialog with the elapsed and remaining times
    Bar,    // a plain bar with a Cancel button
  };
  Look look = Look::Timed;
  std::string caption;  // UTF-8
  bool cancelAllowed = true;  // the Bar look always offers Cancel
  // Not owned; asked to stop when the user cancels. Null: nothing to wait for.
  WideUse::ISlowWork* work = nullptr;
};

// What a document asks of the application shell.
class IDocumentHost {
 public:
  virtual ~IDocumentHost() = default;
  virtual void AddToRecentFileList(const std::string& path) = 0;
  // The document's title changed: the main window's title follows.
  virtual void OnDocumentTitleChanged() = 0;
  // A command sent to the main window, handled before the call returns;
  // false when there is no main window.
  virtual bool SendCommandToMainWindow(std::uint32_t id, std::intptr_t param) = 0;
  // A command queued for the main window; false when there is none.
  virtual bool PostCommandToMainWindow(std::uint32_t id, std::intptr_t param) = 0;
  // The owner of the document's dialogs; null when there is no main window.
  virtual QWidget* GetMainWindow() const = 0;
  // Opens a file the way the application opens every file (asking to save
  // the document first); false when it was refused or failed.
  virtual bool OpenFileAsDocument(const std::string& path) {
    (void)path;
    return false;
  }
  // Lets the user wait for the task under its progress dialog: true once
  // the job has ended, false when the user cancelled it (after its stop was
  // called). By default the job is waited for without a dialog.
  virtual bool RunProgress(const CProgressTask& task);
  // Keeps the window responsive until done answers true. By default done is
  // polled without dispatching anything.
  virtual void WaitUntil(const std::function<bool()>& done);
};

class CDocument : public CCmdTarget {
 public:
  CDocument();
  virtual ~CDocument();
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  void SetHost(IDocumentHost* host) { m_host = host; }
  IDocumentHost* GetHost() const { return m_host; }
  // The host's RunProgress and WaitUntil; without a host, their defaults.
  bool RunProgress(const CProgressTask& task);
  void WaitUntil(const std::function<bool()>& done);

  // The file the document was opened from; empty while none is.
  const std::string& GetPathName() const { return m_strPathName; }
  // Keeps the absolute form of path, makes its file name the title, and adds
  // it to the recent-file list when asked.
  virtual void SetPathName(const std::string& path, bool addToRecentList = true);
  const std::string& GetTitle() const { return m_strTitle; }
  void SetTitle(const std::string& title);

  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

  // New: empties the document, forgets the path, clears the modified flag.
  virtual bool OnNewDocument();
  // Open: empties the document; documents that read files override it.
  virtual bool OnOpenDocument(const std::string& path);
  // Save: a document that cannot be saved answers false.
  virtual bool OnSaveDocument(const std::string& path);
  virtual void DeleteContents();

  // Asks whether to save a modified document: Yes saves (false when the
  // save fails), No goes on without saving, Cancel answers false. True at
  // once when the document is not modified.
  bool SaveModified();
  // Saves to the path name; false when there is none or the save fails.
  bool DoFileSave();

  void AddView(CDocumentView* view);
  void RemoveView(CDocumentView* view);
  // Tells every view but the sender to redraw, with the sender's hint.
  void UpdateAllViews(CDocumentView* sender = nullptr, std::uint32_t hint = 0);
  // Tells every view to set itself up afresh.
  void SendInitialUpdate();
  // Sends a command to each view that is a command target, in turn, before
  // returning (the frame forwards the mark notifications this way).
  void SendCommandToViews(std::uint32_t id, std::intptr_t param);

  // The title of a document without a file.
  static const char* const kUntitled;

 private:
  IDocumentHost* m_host = nullptr;
  std::string m_strPathName;
  std::string m_strTitle;
  bool m_bModified = false;
  std::vector<CDocumentView*> m_views;
};
