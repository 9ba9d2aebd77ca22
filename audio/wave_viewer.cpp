/*
 * Checks a recording's format and length against the limits the waveform viewer can draw.
 */
#include "audio/wave_viewer.h"

namespace Wave {

bool IsDrawableFormat(const RiffWave::CRiffWaveModel& model) {
  const RiffWave::CFormatChunk& format = model.format;
  if (!format.IsPcm()) return false;
  if (format.nChannels < 1 || format.nChannels > 64 || format.nSamplesPerSec == 0) return false;
  // Block align is the byte count of one frame, so a block align of 4 over 2 channels gives 2-byte
  // samples.
  const int bytesPerSample = format.nBlockAlign / format.nChannels;
  if (bytesPerSample < 1 || bytesPerSample > 3) return false;
  return model.GetFrameCount() < (std::int64_t{1} << 32);
}

}  // namespace Wave
