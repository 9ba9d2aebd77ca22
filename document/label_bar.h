#pragma once
// The label bar's state: the marks it shows (the working model's cue list and
// labels), the selected mark and its drag state, the snap points, the visible
// origin and zoom, and the end of the recording. The document owns one and
// the views, the mark editor and the navigation read and change it.
// UI thread only.

#include <cstdint>
#include <vector>

#include "wavefile/riff_wave_chunk.h"

class CLabelBar {
 public:
  // The bar refers to the marks and labels of `model`, which outlives it.
  explicit CLabelBar(RiffWave::CRiffWaveModel& model);
  CLabelBar(const CLabelBar&) = delete;
  CLabelBar& operator=(const CLabelBar&) = delete;

  bool HasSelection() const { return m_selectedIndex >= 0; }
  // Selects the mark at `index`: its id, and its offset as the live
  // position. False for an index outside the marks.
  bool SelectByIndex(int index);
  // No mark selected: index -1, id 0, live position and drag offset 0.
  // False when none was selected.
  bool ClearSelection();

  RiffWave::CCueChunk* m_cues;
  RiffWave::CAssociatedDataList* m_labels;
  std::vector<std::int64_t> m_snapPoints;  // ascending
  std::int64_t m_origin = 0;
  std::int64_t m_dragPosition = 0;
  std::uint32_t m_selectedId = 0;
  std::int32_t m_selectedIndex = -1;
  std::int32_t m_samplesPerPixel = 1;
  RiffWave::CRiffWaveModel* m_model;
  std::int64_t m_endOfData = 0;
  std::int32_t m_dragOffset = 0;
  std::int32_t m_gridFrames = 40;  // 2.5 ms at 16000 Hz
  bool m_snapToGrid = true;
};
