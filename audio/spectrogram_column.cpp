#include "audio/spectrogram_column.h"

#include <cstddef>

#include "platform/dsp/vector_ops.h"
#include "platform/dsp/window.h"

namespace Wave {

namespace Dsp = Platform::Dsp;

std::uint8_t LevelToGrey(float level) {
  if (level <= kSpectrogramFloorLevel) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(level / kSpectrogramFloorLevel * 255) % 256);
}

void LevelToGrey(const float* levels, int count, CSpectrogramPixel* pixels) {
  for (int i = 0; i < count; ++i) {
    const std::uint8_t g = LevelToGrey(levels[i]);
    pixels[i] = {{g, g, g}};
  }
}

CSpectrumColumn::CSpectrumColumn(int fftSize) : fft_(fftSize) {
  if (!fft_.IsValid()) return;
  const auto n = static_cast<std::size_t>(fftSize);
  if (!window_.Allocate(n) || !windowed_.Allocate(n) || !spectrum_.Allocate(n + 2) ||
      !magnitude_.Allocate(n / 2 + 1) || !levels_.Allocate(n / 2 + 1) || !Dsp::FillHammingWindow(window_.data(), fftSize)) {
    window_.Release();
  }
}

bool CSpectrumColumn::ComputeColumn(const float* frame, int count, float* levels) {
  if (!IsValid() || count != GetFftSize()) return false;
  const int n = GetFftSize();
  const int bins = GetBinCount();
  Dsp::Multiply(frame, window_.data(), windowed_.data(), n);
  fft_.Forward(windowed_.data(), spectrum_.data());
  Dsp::MagnitudeInterleaved(spectrum_.data(), magnitude_.data(), bins);
  Dsp::Ln(magnitude_.data(), levels, bins);
  Dsp::Scale(10.0f, levels, bins);
  return true;
}

bool CSpectrumColumn::ComputeGreyColumn(const float* frame, int count, CSpectrogramPixel* pixels) {
  if (!ComputeColumn(frame, count, levels_.data())) return false;
  LevelToGrey(levels_.data(), GetBinCount(), pixels);
  return true;
}

bool BlendColumns(const CSpectrogramPixels& a, const CSpectrogramPixels& b, float f, CSpectrogramPixels& out) {
  if (a.size() != b.size()) return false;
  const int d = static_cast<int>(static_cast<double>(f) * 256);
  out.resize(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      out[i].bytes[k] = static_cast<std::uint8_t>((a[i].bytes[k] * (256 - d) + b[i].bytes[k] * d) / 256);
    }
  }
  return true;
}

}  // namespace Wave
