/*
 * Reads a whole recording into one float channel for the analyses, and supplies their transform
 * size and Hann window. ReadAnalysisSamples wraps Read in a catch-all and frees the vector unless
 * every frame arrived. Read checks the data chunk, the size limit and the sample width before it
 * copies blocks mixed down to one channel. AnalysisFftSize and MakeAnalysisHann stand alone.
 */
#include "audio/analysis_support.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/sample_reader.h"
#include "audio/wave_packet.h"

namespace Mark {

namespace {

AnalysisSamplesResult Read(const RiffWave::CRiffWaveModel& model, std::vector<float>& samples) {
  RiffWave::CSampleReader reader(&Wave::CDefaultWavePacketInterrupter::GetDefault());
  reader = model;
  const RiffWave::CRiffWaveModel& held = reader.GetModel();
  if (!held.data.present || !held.data.IsOpen()) return AnalysisSamplesResult::NoData;
  const RiffWave::CFormatChunk& format = reader.GetFormat();
  const int channels = format.nChannels;
  const std::int64_t frames = reader.GetFrameCount();
  if (channels < 1 || frames < 1) return AnalysisSamplesResult::NoData;
  const int bytesPerSample = format.nBlockAlign / channels;
  // Example: 16-bit stereo has nBlockAlign 4, so bytesPerSample is 2. 8,388,608 frames give
  // exactly 0x1000000 bytes and pass; one frame more is TooLarge.
  if (frames * bytesPerSample > kAnalysisDataLimit) return AnalysisSamplesResult::TooLarge;
  // Other sample forms would be read as silence.
  if (!format.IsPcm() || bytesPerSample < 1 || bytesPerSample > 3) {
    return AnalysisSamplesResult::ReadFailed;
  }

  samples.assign(static_cast<std::size_t>(frames), 0.0f);
  reader.Seek(0);
  Wave::CWavePacket block;
  std::int64_t at = 0;
  while (at < frames) {
    const auto wanted = static_cast<int>(std::min<std::int64_t>(kAnalysisReadBlock, frames - at));
    // The count is clamped to `wanted`, so the copy below never runs past the end of `samples`.
    const int got = std::min(reader.ReadVector(block, wanted), wanted);
    // A file cut short since it was parsed: fail instead of analysing zeros.
    if (got <= 0 || !block.ConvertChannelCount(1)) return AnalysisSamplesResult::ReadFailed;
    std::copy_n(block.GetChannel(0), got, samples.begin() + at);
    at += got;
  }
  // A read error the data chunk recorded during the loop still fails the whole read.
  return held.data.HasReadFailed() ? AnalysisSamplesResult::ReadFailed : AnalysisSamplesResult::Read;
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
  // Swapping with an empty vector frees the storage as well as the size, so a failed read of a
  // large file keeps no memory.
  if (result != AnalysisSamplesResult::Read) std::vector<float>().swap(samples);
  return result;
}

int AnalysisFftSize(int length, int smallest, int largest) {
  int size = smallest;
  while (size < length && size <= largest / 2) size *= 2;
  return size < length || size > largest ? 0 : size;
}

std::vector<float> MakeAnalysisHann(int n) {
  std::vector<float> window(static_cast<std::size_t>(std::max(n, 0)));
  for (int j = 0; j < n; ++j) {
    // The divisor is n, not n - 1, so h[0] is 0 and h[n/2] is 1. An n of 0 or less gives an empty
    // vector.
    window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / n));
  }
  return window;
}

}  // namespace Mark
