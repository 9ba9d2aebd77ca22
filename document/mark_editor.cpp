// The mark editor's part of the label bar: which mark the pointer hits,
// grabbing it and moving its live position while it is dragged.

#include <algorithm>

#include "document/label_bar.h"

int CLabelBar::HitTest(std::int64_t column) const {
  // Columns grow with the index among the unselected marks, so the first of
  // them in reach is the first whose column is not left of it.
  const int count = GetCount();
  const int i = SkipSelected(
      PartitionPoint(0, count, [&](int k) { return SampleToPixel(StoredPosition(k)) < column - kHitHalfWidth; }));
  int hit = i < count && SampleToPixel(StoredPosition(i)) <= column + kHitHalfWidth ? i : -1;
  if (SelectedInRange() && (hit < 0 || m_selectedIndex < hit)) {
    const std::int64_t x = SampleToPixel(m_dragPosition);
    if (x - kHitHalfWidth <= column && column <= x + kHitHalfWidth) hit = m_selectedIndex;
  }
  return hit;
}

Platform::Rect CLabelBar::GetMarkRect(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  const std::int64_t x = SampleToPixel(GetMarkPosition(index));
  return {SaturateToInt(x - kHitHalfWidth), 0, SaturateToInt(x + kHitHalfWidth), GetHeight()};
}

bool CLabelBar::ButtonDown(std::int64_t column) {
  // The offset is the pointer's distance to the mark's line where it was
  // grabbed (the selected mark's live line), so the mark keeps it while dragged.
  if (SelectedInRange()) {
    const std::int64_t x = SampleToPixel(m_dragPosition);
    if (x - kHitHalfWidth <= column && column <= x + kHitHalfWidth) {
      if (!SelectByIndex(m_selectedIndex)) return false;
      m_dragOffset = static_cast<std::int32_t>(column - x);
      return true;
    }
  }
  const int i = HitTest(column);
  if (i >= 0) {
    const std::int64_t x = SampleToPixel(GetMarkPosition(i));
    if (!SelectByIndex(i)) return false;
    m_dragOffset = static_cast<std::int32_t>(column - x);
    return true;
  }
  ClearSelection();
  return false;
}

void CLabelBar::DragTo(std::int64_t column, std::int64_t limit) {
  // 64-bit throughout: column x frames per column passes 2^31 on long
  // recordings at far zoom.
  const std::int64_t markColumn = column - m_dragOffset;
  std::int64_t position = std::max<std::int64_t>(GetAlignedOrigin() + markColumn * Spp(), 0);
  if (m_snapToGrid && m_gridFrames > 0) position -= position % m_gridFrames;
  position = std::min(position, limit);
  if (!HasSelection()) return;
  m_dragPosition = position;
  Redraw();
}

bool CLabelBar::GetDragColumn(std::int64_t& column) const {
  const bool visible = IsSampleVisible(m_dragPosition);
  column = visible ? SampleToPixel(m_dragPosition) : 0;
  return visible;
}

bool CLabelBar::HasMarkInRange(std::int64_t start, std::int64_t end) const {
  if (end < start) return false;
  const int count = GetCount();
  const int i = SkipSelected(PartitionPoint(0, count, [&](int k) { return StoredPosition(k) < start; }));
  if (i < count && StoredPosition(i) < end) return true;
  return SelectedInRange() && start <= m_dragPosition && m_dragPosition < end;
}

bool CLabelBar::SelectById(std::uint32_t id) {
  const int i = m_cues->FindCuePoint(id);
  if (i < 0) return false;
  m_dragOffset = 0;
  return SelectByIndex(i);
}

std::string CLabelBar::GetSelectedLabel() const {
  const int j = m_labels->FindLabel(m_selectedId);
  return j >= 0 ? m_labels->GetLabelAt(j).GetTextUtf8() : std::string();
}
