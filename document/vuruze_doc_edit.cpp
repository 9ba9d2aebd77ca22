// Editing marks and labels of the working model, the commit that ends every
// edit, and undo and redo over the history of committed states.

#include <functional>

#include "document/command_ids.h"
#include "document/message_box.h"
#include "document/riff_wave_helpers.h"
#include "document/vuruze_doc.h"

namespace {

const char* const kEditDuringSave = "保存中の編集は反映されません。\n保存完了後に元に戻ります。";

}  // namespace

bool CVuruzeDoc::CanAddMark() const { return m_workWave.cue.GetCount() < kMaxMarkCount; }

void CVuruzeDoc::AddMark(std::int64_t position) {
  RiffWave::CCuePoint point;
  // Found first: when no id is free nothing has changed yet.
  point.id = m_workWave.cue.GetFreeId();
  point.dwSampleOffset = static_cast<std::uint32_t>(position);
  m_workWave.cue.AddCuePoint(point);
  m_workWave.cue.present = true;
  m_labelBar.Redraw();
  CommitEdit(false);
  UpdateAllViews();
  SetModifiedFlag(true);
}

bool CVuruzeDoc::RemoveMarksInRange(std::int64_t start, std::int64_t end) {
  bool removed = false;
  RiffWave::CCueChunk& cue = m_workWave.cue;
  for (int i = cue.GetCount() - 1; i >= 0; --i) {
    const std::int64_t offset = cue.points[static_cast<std::size_t>(i)].dwSampleOffset;
    if (offset < start || offset >= end) continue;
    RiffWave::RemoveLabelsOfCue(m_workWave.adtl, cue.points[static_cast<std::size_t>(i)].id);
    RiffWave::RemoveCuePointAt(cue, i);
    removed = true;
  }
  if (!removed) return true;
  m_labelBar.OnLabelsChanged();
  m_labelBar.ClearSelection();
  m_labelBar.Redraw();
  UpdateAllViews();
  SetModifiedFlag(true);
  CommitEdit(false);
  return true;
}

bool CVuruzeDoc::SetSelectedMarkLabel(const std::string& cp932) {
  if (!m_labelBar.HasSelection()) return false;
  RiffWave::CAssociatedDataList& adtl = m_workWave.adtl;
  const int index = adtl.FindLabel(m_labelBar.m_selectedId);
  if (cp932.empty()) {
    if (index < 0) return false;
    adtl.labels.erase(adtl.labels.begin() + index);
  } else if (index < 0) {
    RiffWave::CLabelRecord label(m_labelBar.m_selectedId, cp932);
    label.present = true;
    adtl.labels.push_back(std::move(label));
    adtl.hasLabels = true;
  } else {
    adtl.labels[static_cast<std::size_t>(index)].text = cp932;
  }
  m_labelBar.OnLabelsChanged();
  m_labelBar.Redraw();
  UpdateAllViews();
  SetModifiedFlag(true);
  CommitEdit(false);
  return true;
}

bool CVuruzeDoc::CommitMarkMove() {
  if (!m_labelBar.HasSelection()) return false;
  // The index may be stale when a save runs (no re-sort then): the id decides.
  const int index = m_workWave.cue.FindCuePoint(m_labelBar.m_selectedId);
  if (index < 0) return false;
  m_workWave.cue.points[static_cast<std::size_t>(index)].dwSampleOffset =
      static_cast<std::uint32_t>(m_labelBar.m_dragPosition);
  m_labelBar.Redraw();
  CommitEdit(false);
  UpdateAllViews();
  SetModifiedFlag(true);
  return true;
}

bool CVuruzeDoc::CommitEdit(bool initial) {
  if (!initial && m_saving) {
    Dialog::ShowMessageBox(kEditDuringSave);
    return false;
  }
  RebuildMarkList();
  if (!initial) {
    m_workWave.voza.present = true;
    m_workWave.voza.StampDateTime();
  }
  m_history.Push(m_workWave);
  NotifyMarksChanged(false);
  return true;
}

bool CVuruzeDoc::RebuildMarkList() {
  RiffWave::SortMarksAndLabels(m_workWave.cue, m_workWave.adtl);
  m_labelBar.OnLabelsChanged();
  ReselectMark();
  return true;
}

bool CVuruzeDoc::CanUndo() const { return !GetPathName().empty() && !m_saving && m_history.CanUndo(); }

bool CVuruzeDoc::CanRedo() const { return !GetPathName().empty() && !m_saving && m_history.CanRedo(); }

bool CVuruzeDoc::Undo() {
  // Checked here too: a stale menu or key must not step during a save.
  if (!CanUndo()) return false;
  return ShowHistoryState(m_history.Undo(), [this] { m_history.Redo(); });
}

bool CVuruzeDoc::Redo() {
  if (!CanRedo()) return false;
  return ShowHistoryState(m_history.Redo(), [this] { m_history.Undo(); });
}

bool CVuruzeDoc::ShowHistoryState(const Model& state, const std::function<void()>& stepBack) {
  m_labelBar.OnLabelsChanged();
  try {
    m_workWave = state;
  } catch (...) {
    stepBack();  // the history keeps showing the state the model has
    Dialog::ShowMessageBox(kSeriousError);
    return false;
  }
  ReselectMark();
  NotifyMarksChanged(true);
  return true;
}

bool CVuruzeDoc::RunUserAction(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (...) {
  }
  // An edit changes the working model before its commit records it, so a
  // failed commit would leave the two apart.
  try {
    if (m_history.HasCurrent() && !(m_workWave == m_history.GetCurrent())) {
      m_workWave = m_history.GetCurrent();
      ReselectMark();
      m_labelBar.OnLabelsChanged();
      m_labelBar.Redraw();
      UpdateAllViews();
      NotifyMarksChanged(false);
    }
  } catch (...) {
  }
  Dialog::ShowMessageBox(kSeriousError);
  return false;
}

void CVuruzeDoc::ReselectMark() {
  if (!m_labelBar.HasSelection()) return;
  if (!m_labelBar.SelectById(m_labelBar.m_selectedId)) m_labelBar.ClearSelection();
}

void CVuruzeDoc::NotifyMarksChanged(bool send) {
  IDocumentHost* host = GetHost();
  if (!host) return;
  if (send)
    host->SendCommandToMainWindow(CommandId::ID_MARKS_CHANGED, 0);
  else
    host->PostCommandToMainWindow(CommandId::ID_MARKS_CHANGED, 0);
}
