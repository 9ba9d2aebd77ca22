#pragma once
// A working model with marks and labels and a label bar over it, for the
// label bar and mark editor tests.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/view_state.h"
#include "document/label_bar.h"
#include "platform/gdi.h"
#include "platform/text.h"
#include "wavefile/riff_wave_chunk.h"

// What no operation of the bar sets on its own: a grab's offset of any size.
class CLabelBarTestAccess {
 public:
  static void SetDragOffset(CLabelBar& bar, std::int32_t offset) { bar.m_dragOffset = offset; }
  static const RiffWave::CRiffWaveModel& Model(const CLabelBar& bar) { return bar.m_model; }
};

namespace LabelBarTest {

// Shows `bar` at `origin` and `samplesPerPixel`, as the document does.
inline void ShowAt(CLabelBar& bar, std::int64_t origin, std::int32_t samplesPerPixel) {
  Wave::CViewState view;
  view.origin = origin;
  view.samplesPerPixel = samplesPerPixel;
  bar.ShowView(view);
}
inline void ScrollTo(CLabelBar& bar, std::int64_t origin) { ShowAt(bar, origin, bar.GetSamplesPerPixel()); }
inline void Zoom(CLabelBar& bar, std::int32_t samplesPerPixel) { ShowAt(bar, bar.GetOrigin(), samplesPerPixel); }

struct MarkSpec {
  std::uint32_t offset = 0;
  std::string label;  // UTF-8; no labl record when empty
};

// `frames` frames of one byte each; marks get ids 1, 2, ... in list order.
class BarFixture {
 public:
  explicit BarFixture(std::int64_t frames, const std::vector<MarkSpec>& marks = {}, int width = 100, int height = 20)
      : bar(model) {
    model.format.wFormatTag = RiffWave::CFormatChunk::kFormatPcm;
    model.format.nBlockAlign = 1;
    model.data.size = static_cast<std::uint32_t>(frames);
    SetMarks(marks);
    bar.SetEndOfData(frames);
    reference.CreateMemory(1, 1);
    if (width > 0) bar.Resize(&reference, width, height);
  }

  void SetMarks(const std::vector<MarkSpec>& marks) {
    model.cue.points.clear();
    model.adtl.labels.clear();
    std::uint32_t id = 0;
    for (const MarkSpec& mark : marks) {
      RiffWave::CCuePoint point;
      point.id = ++id;
      point.dwSampleOffset = mark.offset;
      model.cue.points.push_back(point);
      if (!mark.label.empty()) {
        model.adtl.labels.emplace_back(id, Platform::Utf8ToCp932(mark.label));
        model.adtl.hasLabels = true;
      }
    }
  }

  static std::vector<MarkSpec> At(const std::vector<std::uint32_t>& offsets) {
    std::vector<MarkSpec> marks;
    for (std::uint32_t offset : offsets) marks.push_back({offset, {}});
    return marks;
  }

  RiffWave::CRiffWaveModel model;
  CLabelBar bar;
  Platform::CDeviceContext reference;
};

}  // namespace LabelBarTest
