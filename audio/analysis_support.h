#pragma once
// What the analyses (pitch marks, segment detection) share: reading a whole
// recording into one channel of floats within the size they accept, their
// transform size and their synthesis window.

#include <cstdint>
#include <vector>

#include "wavefile/riff_wave_chunk.h"

namespace Mark {

// The most bytes of one channel's sample data an analysis takes on: 16 MiB,
// about 524 s of 16-bit samples at 16 kHz. Keeps the analyses' few float
// copies of the whole recording in memory.
inline constexpr std::int64_t kAnalysisDataLimit = 0x1000000;

// Frames read per block.
inline constexpr int kAnalysisReadBlock = 2048;

enum class AnalysisSamplesResult {
  Read,        // the samples are in place
  NoData,      // no data chunk, no samples, or no channels
  TooLarge,    // one channel's data exceeds kAnalysisDataLimit
  ReadFailed,  // not 8-, 16- or 24-bit PCM, or the file failed to read
};

// Reads every frame of the model's 8-, 16- or 24-bit PCM data through a
// sample reader on a copy of the model (the model's own read position is
// untouched), in blocks of kAnalysisReadBlock frames, as floats in [-1, 1):
// one channel as it is, two averaged, of more the first. `samples` holds
// the frame count on success and is emptied otherwise. Any thread; raises
// nothing.
AnalysisSamplesResult ReadAnalysisSamples(const RiffWave::CRiffWaveModel& model,
                                          std::vector<float>& samples);

// The smallest power of two of at least `smallest` that holds `length`
// samples: an analysis's transform size. 0 when that exceeds `largest`.
int AnalysisFftSize(int length, int smallest, int largest);

// h[j] = 0.5 - 0.5 cos(2 pi j / n), j = 0 .. n - 1, computed in double and
// stored as float: a Hann window whose copies half a window apart sum to 1.
std::vector<float> MakeAnalysisHann(int n);

}  // namespace Mark
