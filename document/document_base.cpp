/*
 * Implements the document's bookkeeping of path, title, modified flag and views, and the fallbacks
 * used when no IDocumentHost is set. With a host, progress and waiting go to it. Without one, both
 * poll on the calling thread every millisecond and dispatch nothing. View notifications walk a
 * snapshot of the view list and skip any view removed meanwhile, so a view may detach itself
 * during its own update.
 */
#include "document/document_base.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "document/message_box.h"
#include "foundation/paths.h"

namespace {

// Returns at once when done is already true; otherwise it sleeps 1 ms between checks and never
// returns if done never becomes true.
void PollUntil(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Without a dialog; a task with no work has nothing to wait for.
void PollUntilEnded(const CProgressTask& task) {
  PollUntil([&task] { return task.work == nullptr || task.work->HasEnded(); });
}

}  // namespace

bool IDocumentHost::RunProgress(const CProgressTask& task) {
  PollUntilEnded(task);
  return true;
}

void IDocumentHost::WaitUntil(const std::function<bool()>& done) { PollUntil(done); }

const char* const CDocument::kUntitled = "無題";

CDocument::CDocument() : m_strTitle(kUntitled) {}

CDocument::~CDocument() = default;

void CDocument::SetPathName(const std::string& path, bool addToRecentList) {
  // The title is the file name of the full path, so a relative "a/b.wav" gives the title "b.wav".
  // The host hears of the title change before the recent-file entry is added.
  m_strPathName = WideUse::GetFullPath(path);
  SetTitle(WideUse::CSplitPath(m_strPathName).GetFileName());
  if (addToRecentList && m_host) m_host->AddToRecentFileList(m_strPathName);
}

bool CDocument::RunProgress(const CProgressTask& task) {
  if (m_host) return m_host->RunProgress(task);
  PollUntilEnded(task);
  return true;
}

void CDocument::WaitUntil(const std::function<bool()>& done) {
  if (m_host) {
    m_host->WaitUntil(done);
  } else {
    PollUntil(done);
  }
}

void CDocument::SetTitle(const std::string& title) {
  m_strTitle = title;
  if (m_host) m_host->OnDocumentTitleChanged();
}

bool CDocument::OnNewDocument() {
  // Contents are dropped before the path and flag are reset, so an override of DeleteContents
  // still sees the old path name.
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(false);
  SetTitle(kUntitled);
  return true;
}

bool CDocument::OnOpenDocument(const std::string&) {
  // The path name and title stay as they were; only the contents and the modified flag are reset.
  DeleteContents();
  SetModifiedFlag(false);
  return true;
}

bool CDocument::OnSaveDocument(const std::string&) { return false; }

void CDocument::DeleteContents() {}

bool CDocument::SaveModified() {
  if (!IsModified()) return true;
  // The prompt names the full path when there is one, else the title, such as kUntitled.
  const std::string name = m_strPathName.empty() ? m_strTitle : m_strPathName;
  switch (Dialog::ShowMessageBox(name + " への変更を保存しますか?", Dialog::MessageBoxButtons::YesNoCancel)) {
    case Dialog::MessageBoxAnswer::Yes:
      return DoFileSave();
    case Dialog::MessageBoxAnswer::No:
      return true;
    // Cancel and any other answer stop the operation.
    default:
      return false;
  }
}

bool CDocument::DoFileSave() {
  // An untitled document is never saved here, and this false makes SaveModified answer false too.
  if (m_strPathName.empty()) return false;
  return OnSaveDocument(m_strPathName);
}

void CDocument::AddView(CDocumentView* view) {
  // Null and duplicate views are ignored, so each view is notified once per call.
  if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CDocument::RemoveView(CDocumentView* view) { std::erase(m_views, view); }

void CDocument::UpdateAllViews(CDocumentView* sender, std::uint32_t hint) {
  // A view may remove itself while it is updated.
  const std::vector<CDocumentView*> views = m_views;
  for (CDocumentView* view : views)
    if (view != sender && std::find(m_views.begin(), m_views.end(), view) != m_views.end())
      view->OnUpdateWithHint(hint);
}

void CDocument::SendInitialUpdate() {
  const std::vector<CDocumentView*> views = m_views;
  for (CDocumentView* view : views)
    if (std::find(m_views.begin(), m_views.end(), view) != m_views.end()) view->OnInitialUpdate();
}

void CDocument::SendCommandToViews(std::uint32_t id, std::intptr_t param) {
  // A handler may add or remove views: walk a copy, skip the ones removed.
  const std::vector<CDocumentView*> views = m_views;
  for (CDocumentView* view : views) {
    // The lookup goes against the live list, not the copy, so a view removed by an earlier handler
    // is skipped; views added meanwhile are not reached.
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) continue;
    // Views that are not command targets are skipped.
    if (auto* target = dynamic_cast<CCmdTarget*>(view)) target->OnCmdMsg(id, param, nullptr);
  }
}
