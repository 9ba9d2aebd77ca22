#pragma once
// One column of the spectrogram: the short-time spectrum of one analysis frame
// as grey pixels. A frame of N samples is Hamming-windowed, transformed by a
// real FFT scaled by 1/N, and each of the bins 0 to N/2 becomes the level
// 10 ln |X| (natural logarithm), mapped to grey: 0 (black) for the loudest
// levels near 0, 255 (white) at -84 and below. Pixels are 3 equal bytes so
// that they can be blended byte-wise for display.

#include <cstdint>
#include <vector>

#include "platform/dsp/aligned_buffer.h"
#include "platform/dsp/fft.h"
#include "wavefile/file_stream.h"

namespace Wave {

// One stored pixel: three equal grey bytes.
using CSpectrogramPixel = WideUse::CByteTriple;
// One channel of one column: bins 0 to N/2, lowest frequency first.
using CSpectrogramPixels = std::vector<CSpectrogramPixel>;

// The level at and below which a bin is white.
inline constexpr double kSpectrogramFloorLevel = -84.0;

// Grey of one level: 255 at or below -84, otherwise the integer part of
// level / -84 x 255 taken modulo 256 (levels lie below 0 for samples in
// [-1, 1), so 0 to 254).
std::uint8_t LevelToGrey(float level);
// Greys of `count` levels as pixels.
void LevelToGrey(const float* levels, int count, CSpectrogramPixel* pixels);
// The grey of a bin from its squared magnitude p: that of the level
// 10 ln sqrt(p) = 5 ln p, exact (no rounded logarithm in between), so it may
// differ by one from LevelToGrey of a level computed in floats where that
// level lies within rounding of a grey's edge. 0 for p >= 1, which samples in
// [-1, 1) cannot reach.
std::uint8_t PowerToGrey(float power);

// The order of a transform of n points: the integer part of log2 n (exact,
// not through a rounded logarithm); -1 for n below 1.
int GetLog2(int n);

// Computes columns for one FFT size. Owns its window table and scratch, so an
// object belongs to one thread at a time.
class CSpectrumColumn {
 public:
  // The transform's order is GetLog2(fftSize); valid when fftSize is 2 to
  // that order, from 2 on (the sizes RealFft takes).
  explicit CSpectrumColumn(int fftSize);
  CSpectrumColumn(const CSpectrumColumn&) = delete;
  CSpectrumColumn& operator=(const CSpectrumColumn&) = delete;

  bool IsValid() const { return fft_.IsValid() && !window_.empty(); }
  int GetFftSize() const { return fft_.Size(); }
  // N / 2 + 1.
  int GetBinCount() const { return fft_.Size() / 2 + 1; }

  // levels: N / 2 + 1 values of 10 ln |X| (a zero magnitude gives the floored
  // logarithm, far below -84). False, writing nothing, when `count` is not N
  // or the object is not valid.
  bool ComputeColumn(const float* frame, int count, float* levels);
  // The column as grey pixels (N / 2 + 1 of them), mapped by PowerToGrey:
  // the build's path, without a logarithm per bin.
  bool ComputeGreyColumn(const float* frame, int count, CSpectrogramPixel* pixels);

 private:
  // The windowed frame's spectrum into spectrum_; false when count is not N.
  bool Transform(const float* frame, int count);

  Platform::Dsp::RealFft fft_;
  Platform::Dsp::AlignedBuffer<float> window_;    // Hamming coefficients, N
  Platform::Dsp::AlignedBuffer<float> windowed_;  // the frame times the window, N
  Platform::Dsp::AlignedBuffer<float> spectrum_;  // bins as interleaved complex values, N + 2
  Platform::Dsp::AlignedBuffer<float> magnitude_;  // magnitudes or their squares, N / 2 + 1
  Platform::Dsp::AlignedBuffer<std::uint8_t> greys_;  // N / 2 + 1
};

// Byte-wise blend of two columns: with d = the integer part of f x 256, every
// byte becomes (a x (256 - d) + b x d) / 256 (integer division); f = 0 gives a.
// False, out unchanged, when a and b differ in length.
bool BlendColumns(const CSpectrogramPixels& a, const CSpectrogramPixels& b, float f, CSpectrogramPixels& out);

}  // namespace Wave
