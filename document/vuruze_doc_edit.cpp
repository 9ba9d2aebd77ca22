// Editing marks and labels of the working model, the commit that ends every
// edit, and undo and redo over the history of committed states.

#include <algorithm>
#include <functional>
#include <utility>

#include "document/command_ids.h"
#include "document/message_box.h"
#include "document/riff_wave_helpers.h"
#include "document/vuruze_doc.h"

namespace {

const char* const kEditDuringSave = "保存中の編集は反映されません。\n保存完了後に元に戻ります。";

}  // namespace

bool CVuruzeDoc::CanAddMark() const { return m_workWave.cue.GetCount() < kMaxMarkCount; }

void CVuruzeDoc::AddMark(std::int64_t position, bool select) {
  EditMarks([&] {
    RiffWave::CCuePoint point;
    const bool known = !m_saving && FollowMarkOffsets();
    // Found first: when no id is free nothing has changed yet.
    point.id = known ? m_markOffsets.GetFreeId() : m_workWave.cue.GetFreeId();
    point.dwSampleOffset = static_cast<std::uint32_t>(position);
    // Placed in order, so that the commit finds nothing to sort; during a
    // save, which commits nothing, it is only shown.
    int index = 0;
    if (m_saving) {
      index = m_workWave.cue.AddCuePoint(point);
    } else {
      // Labels of the new id, if any, are among those of no mark.
      const bool placeLabels =
          !known || !RiffWave::FindLabelsOfCueInOrder(m_workWave.adtl, point.id, [this](std::uint32_t id) {
                       return GetLabelKey(id);
                     }).empty();
      index = RiffWave::InsertCuePointInOrder(m_workWave.cue, m_workWave.adtl, point, placeLabels);
      if (known) m_markOffsets.Added(point.id, point.dwSampleOffset, m_workWave.cue);
    }
    m_workWave.cue.present = true;
    if (select) m_pictures.SelectMark(point.id, index);
    return true;
  }, EditOrder::kKept);
}

bool CVuruzeDoc::RemoveMarksInRange(std::int64_t start, std::int64_t end) {
  EditMarks([&] {
    const bool removed = RiffWave::RemoveCuePointsInRange(m_workWave.cue, m_workWave.adtl, start, end);
    if (removed) m_pictures.ClearMarkSelection();
    return removed;
  }, EditOrder::kKept);
  return true;
}

void CVuruzeDoc::DeleteMarks(std::int64_t start, std::int64_t end) {
  if (!m_pictures.GetLabelBar().HasSelection()) {
    RemoveMarksInRange(start, end);
    return;
  }
  EditMarks([this] {
    const std::uint32_t id = m_pictures.GetLabelBar().GetSelectedId();
    // The index may be stale when a save runs (no re-sort then): the id decides.
    const int index = m_pictures.GetLabelBar().FindSelectedIndex();
    if (index < 0) return false;
    const bool known = FollowMarkOffsets();
    if (known) {
      const std::vector<std::size_t> labels =
          RiffWave::FindLabelsOfCueInOrder(m_workWave.adtl, id, [this](std::uint32_t cueId) { return GetLabelKey(cueId); });
      for (auto j = labels.rbegin(); j != labels.rend(); ++j)
        m_workWave.adtl.labels.erase(m_workWave.adtl.labels.begin() + static_cast<std::ptrdiff_t>(*j));
    }
    RiffWave::RemoveCuePointAt(m_workWave.cue, index);
    if (!known) {
      // A label shows on every mark of its id: it stays while one is left.
      const RiffWave::CCuePointList& points = std::as_const(m_workWave.cue.points);
      if (std::none_of(points.begin(), points.end(), [id](const RiffWave::CCuePoint& point) { return point.id == id; }))
        RiffWave::RemoveLabelsOfCue(m_workWave.adtl, id);
    }
    if (known) m_markOffsets.Removed(id, m_workWave.cue);
    m_pictures.ClearMarkSelection();
    return true;
  }, EditOrder::kKept);
}

bool CVuruzeDoc::SetSelectedMarkLabel(const std::string& cp932) {
  bool changed = false;
  EditMarks([&] {
    if (!m_pictures.GetLabelBar().HasSelection()) return false;
    RiffWave::CAssociatedDataList& adtl = m_workWave.adtl;
    const int index = adtl.FindLabel(m_pictures.GetLabelBar().GetSelectedId());
    if (cp932.empty()) {
      if (index < 0) return false;
      adtl.labels.erase(adtl.labels.begin() + index);
    } else if (index < 0) {
      RiffWave::CLabelRecord label(m_pictures.GetLabelBar().GetSelectedId(), cp932);
      label.present = true;
      adtl.labels.push_back(std::move(label));
      adtl.hasLabels = true;
      if (!m_saving) RiffWave::PlaceLabelsOfCue(m_workWave.cue, adtl, m_pictures.GetLabelBar().GetSelectedId());
    } else {
      adtl.labels[static_cast<std::size_t>(index)].text = cp932;
    }
    return changed = true;
  }, EditOrder::kKept);
  return changed;
}

bool CVuruzeDoc::CommitMarkMove() {
  return MoveSelectedMark([] { return true; });
}

bool CVuruzeDoc::SnapSelectedMark(bool forward) {
  return MoveSelectedMark(
      [this, forward] { return m_pictures.SnapSelectedMark(forward); });
}

bool CVuruzeDoc::MoveSelectedMark(const std::function<bool()>& place) {
  bool moved = false;
  EditMarks([&] {
    if (!m_pictures.GetLabelBar().HasSelection() || !place()) return false;
    // The index may be stale when a save runs (no re-sort then): the id decides.
    const int index = m_pictures.GetLabelBar().FindSelectedIndex();
    if (index < 0) return false;
    m_workWave.cue.points[static_cast<std::size_t>(index)].dwSampleOffset =
        static_cast<std::uint32_t>(m_pictures.GetLabelBar().GetSelectedPosition());
    if (!m_saving) RiffWave::MoveCuePointInOrder(m_workWave.cue, m_workWave.adtl, index);
    return moved = true;
  }, EditOrder::kKept);
  return moved;
}

bool CVuruzeDoc::EditMarks(const std::function<bool()>& edit, EditOrder order) {
  const bool refused = m_saving;
  {
    // Each step may redraw the label bar; it is drawn once, below.
    const CLabelBar::CRedrawHold hold = m_pictures.HoldLabelBarRedraw();
    const bool wasInOrder = AreMarksKnownInOrder();
    if (!edit()) return false;
    // During a save the edits only append: never in order by themselves.
    if (order == EditOrder::kKept && wasInOrder && !refused) NoteMarksInOrder();
    m_pictures.OnLabelsChanged();
    if (!refused) RecordMarks(true);
  }
  if (refused) {
    // Shown, not recorded: the save's reload drops it.
    ShowMarks();
    Dialog::ShowMessageBox(kEditDuringSave);
    return false;
  }
  // An edit that comes back to the state last saved leaves nothing to save.
  SetModifiedFlag(!m_history.IsCurrentSaved());
  NotifyMarksChanged(false);
  return true;
}

bool CVuruzeDoc::CommitEdit(bool initial) {
  if (!initial && m_saving) {
    Dialog::ShowMessageBox(kEditDuringSave);
    return false;
  }
  RecordMarks(!initial);
  NotifyMarksChanged(false);
  return true;
}

void CVuruzeDoc::RecordMarks(bool stamp) {
  const CLabelBar::CRedrawHold hold = m_pictures.HoldLabelBarRedraw();
  RebuildMarkList();
  if (stamp) {
    m_workWave.voza.present = true;
    m_workWave.voza.StampDateTime();
  }
  m_history.Push(m_workWave);
}

bool CVuruzeDoc::AreMarksKnownInOrder() const {
  return m_workWave.cue.points.GetVersion() == m_orderedCueVersion &&
         m_workWave.adtl.labels.GetVersion() == m_orderedLabelVersion;
}

void CVuruzeDoc::NoteMarksInOrder() {
  m_orderedCueVersion = m_workWave.cue.points.GetVersion();
  m_orderedLabelVersion = m_workWave.adtl.labels.GetVersion();
  m_pictures.GetLabelBar().NoteMarksSorted();
}

bool CVuruzeDoc::FollowMarkOffsets() { return AreMarksKnownInOrder() && m_markOffsets.Follow(m_workWave.cue); }

std::uint64_t CVuruzeDoc::GetLabelKey(std::uint32_t cueId) const {
  const std::optional<std::uint32_t> offset = m_markOffsets.Find(cueId);
  return offset ? *offset : RiffWave::kLabelWithoutMarkKey;
}

void CVuruzeDoc::ReselectMark() {
  const CLabelBar& bar = m_pictures.GetLabelBar();
  if (bar.HasSelection() && FollowMarkOffsets()) {
    const std::uint32_t id = bar.GetSelectedId();
    const std::optional<std::uint32_t> offset = m_markOffsets.Find(id);
    if (!offset) {
      m_pictures.ClearMarkSelection();
      return;
    }
    // Among the marks at its offset, found by halving the sorted marks.
    const RiffWave::CCuePointList& points = m_workWave.cue.points;
    auto at = std::partition_point(points.begin(), points.end(),
                                   [&offset](const RiffWave::CCuePoint& point) { return point.dwSampleOffset < *offset; });
    for (; at != points.end() && at->dwSampleOffset == *offset; ++at) {
      if (at->id == id) {
        m_pictures.SelectMark(id, static_cast<int>(at.GetIndex()));
        return;
      }
    }
  }
  m_pictures.ReselectMark();
}

bool CVuruzeDoc::RebuildMarkList() {
  if (!AreMarksKnownInOrder()) RiffWave::SortMarksAndLabels(m_workWave.cue, m_workWave.adtl);
  m_pictures.OnLabelsChanged();
  NoteMarksInOrder();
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
  try {
    ShowModelState(state);
  } catch (...) {
    stepBack();  // the history keeps showing the state the model has
    Dialog::ShowMessageBox(kSeriousError);
    return false;
  }
  SetModifiedFlag(!m_history.IsCurrentSaved());
  NotifyMarksChanged(true);
  return true;
}

void CVuruzeDoc::ShowModelState(const Model& state) {
  const CLabelBar::CRedrawHold hold = m_pictures.HoldLabelBarRedraw();
  m_pictures.OnLabelsChanged();
  m_workWave = state;
  // Every state the history holds was sorted when it was recorded.
  NoteMarksInOrder();
  ReselectMark();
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
      ShowModelState(m_history.GetCurrent());
      NotifyMarksChanged(false);
    }
  } catch (...) {
  }
  Dialog::ShowMessageBox(kSeriousError);
  return false;
}

void CVuruzeDoc::ShowMarks() {
  m_pictures.RedrawLabelBar();
  UpdateAllViews();
}

void CVuruzeDoc::NotifyMarksChanged(bool send) {
  ShowMarks();
  IDocumentHost* host = GetHost();
  if (!host) return;
  if (send)
    host->SendCommandToMainWindow(CommandId::ID_MARKS_CHANGED, 0);
  else
    host->PostCommandToMainWindow(CommandId::ID_MARKS_CHANGED, 0);
}
