#pragma once
// A working model with marks and labels and a label bar over it, for the
// label bar and mark editor tests.

#include <cstdint>
#include <string>
#include <vector>

#include "document/label_bar.h"
#include "platform/gdi.h"
#include "platform/text.h"
#include "wavefile/riff_wave_chunk.h"

namespace LabelBarTest {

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
    bar.m_endOfData = frames;
    reference.CreateMemory(1, 1);
    if (width > 0) bar.m_image.Create(&reference, width, height);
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
