#include "audio/analysis_support.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>

#include "wavefile/data_chunk.h"

namespace Mark {

namespace {

// The first channel, or the average of two, of one 16-bit frame.
float MonoSample16(const std::uint8_t* frame, int channels) {
  auto at = [frame](int channel) {
    const auto* p = frame + 2 * channel;
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    return static_cast<float>(value) * (1.0f / 32768.0f);
  };
  return channels == 2 ? (at(0) + at(1)) * 0.5f : at(0);
}

AnalysisSamplesResult Read(const RiffWave::CRiffWaveModel& model, std::vector<float>& samples) {
  if (!model.data.present || !model.data.IsOpen()) return AnalysisSamplesResult::NoData;
  const int channels = model.format.nChannels;
  const int blockAlign = model.format.nBlockAlign;
  const std::int64_t frames = model.GetFrameCount();
  if (channels < 1 || blockAlign < 1 || frames < 1) return AnalysisSamplesResult::NoData;
  if (frames * (blockAlign / channels) > kAnalysisDataLimit) return AnalysisSamplesResult::TooLarge;
  if (model.format.wFormatTag != RiffWave::CFormatChunk::kFormatPcm || blockAlign != 2 * channels) {
    return AnalysisSamplesResult::ReadFailed;
  }

  RiffWave::CDataChunk region(model.data);
  region.Seek(0);
  samples.assign(static_cast<std::size_t>(frames), 0.0f);
  std::vector<std::uint8_t> block;
  std::int64_t at = 0;
  while (at < frames) {
    const auto wanted = static_cast<int>(std::min<std::int64_t>(kAnalysisReadBlock, frames - at));
    region.Read(block, static_cast<std::size_t>(wanted) * blockAlign);
    const auto got = static_cast<int>(block.size() / blockAlign);
    // A file cut short since it was parsed: fail instead of analysing zeros.
    if (got == 0 || region.HasReadFailed()) return AnalysisSamplesResult::ReadFailed;
    for (int i = 0; i < got; ++i) samples[at + i] = MonoSample16(block.data() + i * blockAlign, channels);
    at += got;
  }
  return AnalysisSamplesResult::Read;
}

}  // namespace

AnalysisSamplesResult ReadAnalysisSamples(const RiffWave::CRiffWaveModel& model,
                                          std::vector<float>& samples) {
  samples.clear();
  AnalysisSamplesResult result = AnalysisSamplesResult::ReadFailed;
  try {
    result = Read(model, samples);
  } catch (...) {
    // The region could not be reopened, or memory ran out.
    result = AnalysisSamplesResult::ReadFailed;
  }
  if (result != AnalysisSamplesResult::Read) std::vector<float>().swap(samples);
  return result;
}

std::vector<float> MakeAnalysisHann(int n) {
  std::vector<float> window(static_cast<std::size_t>(std::max(n, 0)));
  for (int j = 0; j < n; ++j) {
    window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / n));
  }
  return window;
}

}  // namespace Mark
