#pragma once
// Recordings for the WAVE benchmarks: 16-bit PCM with marks, written
// through the streaming writer.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "wavefile/riff_wave_writer.h"

namespace BenchWave {

// A model of 16-bit PCM in `rate` and `channels` with `marks` marks spread
// over `frames` frames, each with a label when `labels` is set.
inline RiffWave::CRiffWaveModel PcmModel(std::uint32_t rate, std::uint16_t channels, std::uint64_t frames, int marks,
                                         bool labels) {
  RiffWave::CRiffWaveModel model;
  model.riff.present = true;
  RiffWave::CFormatChunk& format = model.format;
  format.present = true;
  format.wFormatTag = RiffWave::CFormatChunk::kFormatPcm;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  model.data.present = true;
  model.cue.present = true;
  model.adtl.hasLabels = labels;
  for (int i = 0; i < marks; ++i) {
    RiffWave::CCuePoint point;
    point.id = static_cast<std::uint32_t>(i + 1);
    point.dwSampleOffset = static_cast<std::uint32_t>(frames * i / marks);
    model.cue.AddCuePoint(point);
    if (labels) {
      RiffWave::CLabelRecord label(point.id, "label " + std::to_string(i));
      label.present = true;
      model.adtl.labels.push_back(label);
    }
  }
  return model;
}

// The same in 16 kHz mono.
inline RiffWave::CRiffWaveModel MonoModel(std::uint64_t frames, int marks, bool labels) {
  return PcmModel(16000, 1, frames, marks, labels);
}

// Writes `model` to `path` with `sampleBytes` bytes of pseudo-random samples.
inline bool WriteRecording(const std::string& path, const RiffWave::CRiffWaveModel& model,
                           std::uint64_t sampleBytes) {
  RiffWave::CRiffWaveWriter writer;
  if (!writer.Open(path, model)) return false;
  std::vector<char> block(1 << 20);
  std::uint32_t x = 12345;
  for (char& c : block) {
    x = x * 1664525 + 1013904223;
    c = static_cast<char>(x >> 24);
  }
  for (std::uint64_t left = sampleBytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (writer.Write(block.data(), n) != n) return false;
    left -= n;
  }
  return writer.Close();
}

}  // namespace BenchWave
