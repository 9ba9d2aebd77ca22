#include "document/label_bar.h"

CLabelBar::CLabelBar(RiffWave::CRiffWaveModel& model) : m_cues(&model.cue), m_labels(&model.adtl), m_model(&model) {}

bool CLabelBar::SelectByIndex(int index) {
  if (index < 0 || index >= m_cues->GetCount()) return false;
  const RiffWave::CCuePoint& point = m_cues->GetCuePointAt(index);
  m_selectedIndex = index;
  m_dragPosition = point.dwSampleOffset;
  m_selectedId = point.id;
  return true;
}

bool CLabelBar::ClearSelection() {
  if (!HasSelection()) return false;
  m_selectedIndex = -1;
  m_selectedId = 0;
  m_dragPosition = 0;
  m_dragOffset = 0;
  return true;
}
