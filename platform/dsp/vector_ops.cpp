/*
 * Element-wise float array helpers (copy, move, fill, arithmetic, reversal), conversion between
 * interleaved and per-channel layouts for float, int16 and packed byte samples, and magnitudes and
 * a floored natural log. Every function does nothing when its count, frame count or channel count
 * is zero or negative. The layout functions pick a loop by channel count, and the byte versions
 * first pick one by sample width. The transforms in fft.cpp use Copy, MultiplyConstant and Scale
 * to bring results out of their scratch arrays.
 */
#include "platform/dsp/vector_ops.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Platform::Dsp {

void Copy(const float* src, float* dst, int n) {
  // memcpy needs non-overlapping ranges; use Move when they may overlap.
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
}

void Move(const float* src, float* dst, int n) {
  if (n > 0) std::memmove(dst, src, static_cast<std::size_t>(n) * sizeof(float));
}

void Zero(float* dst, int n) {
  // All-zero bytes are +0.0f.
  if (n > 0) std::memset(dst, 0, static_cast<std::size_t>(n) * sizeof(float));
}

void Set(float value, float* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = value;
}

// All three arrays are restrict, so dst may not be a or b; accumulate with AddInPlace instead.
void Add(const float* __restrict a, const float* __restrict b, float* __restrict dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = a[i] + b[i];
}

void Multiply(const float* __restrict a, const float* __restrict b, float* __restrict dst,
              int n) {
  for (int i = 0; i < n; ++i) dst[i] = a[i] * b[i];
}

void AddInPlace(const float* __restrict src, float* __restrict srcDst, int n) {
  for (int i = 0; i < n; ++i) srcDst[i] += src[i];
}

void MultiplyInPlace(const float* __restrict src, float* __restrict srcDst, int n) {
  for (int i = 0; i < n; ++i) srcDst[i] *= src[i];
}

// Writes to a separate array, so a scaled result can leave scratch in the same pass; Scale does it
// in place.
void MultiplyConstant(const float* __restrict src, float value, float* __restrict dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i] * value;
}

void Scale(float value, float* srcDst, int n) {
  for (int i = 0; i < n; ++i) srcDst[i] *= value;
}

void Reverse(float* srcDst, int n) {
  // Swaps from both ends toward the middle; for n = 5 it swaps (0, 4) and (1, 3), leaving index 2
  // alone. Nothing happens for n <= 1.
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    const float t = srcDst[i];
    srcDst[i] = srcDst[j];
    srcDst[j] = t;
  }
}

namespace {

// Mono is a copy; stereo gets its own loop so the compiler sees the fixed
// stride; anything else walks frame by frame.
template <class T>
void DeinterleaveTyped(const T* __restrict src, int channels, int frames, T* const* planar) {
  if (frames <= 0 || channels <= 0) return;
  if (channels == 1) {
    std::memcpy(planar[0], src, static_cast<std::size_t>(frames) * sizeof(T));
  } else if (channels == 2) {
    T* __restrict left = planar[0];
    T* __restrict right = planar[1];
    for (int i = 0; i < frames; ++i) {
      left[i] = src[2 * i];
      right[i] = src[2 * i + 1];
    }
  } else {
    for (int c = 0; c < channels; ++c) {
      T* __restrict dst = planar[c];
      // Channel c of frame i is at i * channels + c, so with 3 channels frame 2, channel 1 is
      // index 7. The size_t product keeps large frame counts from overflowing int.
      for (int i = 0; i < frames; ++i) dst[i] = src[static_cast<std::size_t>(i) * channels + c];
    }
  }
}

template <class T>
void InterleaveTyped(const T* const* planar, int channels, int frames, T* __restrict dst) {
  if (frames <= 0 || channels <= 0) return;
  if (channels == 1) {
    std::memcpy(dst, planar[0], static_cast<std::size_t>(frames) * sizeof(T));
  } else if (channels == 2) {
    const T* __restrict left = planar[0];
    const T* __restrict right = planar[1];
    for (int i = 0; i < frames; ++i) {
      dst[2 * i] = left[i];
      dst[2 * i + 1] = right[i];
    }
  } else {
    for (int c = 0; c < channels; ++c) {
      const T* __restrict src = planar[c];
      for (int i = 0; i < frames; ++i) dst[static_cast<std::size_t>(i) * channels + c] = src[i];
    }
  }
}

}  // namespace

void Deinterleave(const float* interleaved, int channels, int frames, float* const* planar) {
  DeinterleaveTyped(interleaved, channels, frames, planar);
}

void Interleave(const float* const* planar, int channels, int frames, float* interleaved) {
  InterleaveTyped(planar, channels, frames, interleaved);
}

void Deinterleave(const std::int16_t* interleaved, int channels, int frames,
                  std::int16_t* const* planar) {
  DeinterleaveTyped(interleaved, channels, frames, planar);
}

void Interleave(const std::int16_t* const* planar, int channels, int frames,
                std::int16_t* interleaved) {
  InterleaveTyped(planar, channels, frames, interleaved);
}

namespace {

// Samples of W bytes; a fixed W lets the compiler turn each copy into one move.
template <int W>
void DeinterleaveWidth(const std::uint8_t* src, int channels, int frames,
                       std::uint8_t* const* planar) {
  // Bytes between successive samples of one channel. For 3-byte samples and 2 channels the stride
  // is 6, and channel 1 starts at byte 3.
  const std::size_t stride = static_cast<std::size_t>(channels) * W;
  for (int c = 0; c < channels; ++c) {
    const std::uint8_t* from = src + static_cast<std::size_t>(c) * W;
    std::uint8_t* to = planar[c];
    for (int i = 0; i < frames; ++i, to += W, from += stride) std::memcpy(to, from, W);
  }
}

template <int W>
void InterleaveWidth(const std::uint8_t* const* planar, int channels, int frames,
                     std::uint8_t* dst) {
  const std::size_t stride = static_cast<std::size_t>(channels) * W;
  for (int c = 0; c < channels; ++c) {
    const std::uint8_t* from = planar[c];
    std::uint8_t* to = dst + static_cast<std::size_t>(c) * W;
    for (int i = 0; i < frames; ++i, from += W, to += stride) std::memcpy(to, from, W);
  }
}

}  // namespace

void DeinterleaveBytes(const std::uint8_t* src, int channels, int frames, int width,
                       std::uint8_t* const* planar) {
  // The frames and channels check is needed here because the width templates do not check them.
  // Width 1 reuses the typed byte loop. Any width outside 1..4 leaves the planar arrays untouched.
  if (frames <= 0 || channels <= 0) return;
  switch (width) {
    case 1: DeinterleaveTyped(src, channels, frames, planar); break;
    case 2: DeinterleaveWidth<2>(src, channels, frames, planar); break;
    case 3: DeinterleaveWidth<3>(src, channels, frames, planar); break;
    case 4: DeinterleaveWidth<4>(src, channels, frames, planar); break;
    default: break;
  }
}

void InterleaveBytes(const std::uint8_t* const* planar, int channels, int frames, int width,
                     std::uint8_t* dst) {
  // As in DeinterleaveBytes, a width outside 1..4 leaves dst untouched.
  if (frames <= 0 || channels <= 0) return;
  switch (width) {
    case 1: InterleaveTyped(planar, channels, frames, dst); break;
    case 2: InterleaveWidth<2>(planar, channels, frames, dst); break;
    case 3: InterleaveWidth<3>(planar, channels, frames, dst); break;
    case 4: InterleaveWidth<4>(planar, channels, frames, dst); break;
    default: break;
  }
}

void Magnitude(const float* __restrict re, const float* __restrict im, float* __restrict dst,
               int n) {
  for (int i = 0; i < n; ++i) dst[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
}

// Reads n complex values as 2n interleaved floats, the layout RealFft::Forward writes (n/2 + 1
// bins for an n-point transform).
void MagnitudeInterleaved(const float* __restrict complex, float* __restrict dst, int n) {
  for (int i = 0; i < n; ++i) {
    const float re = complex[2 * i];
    const float im = complex[2 * i + 1];
    dst[i] = std::sqrt(re * re + im * im);
  }
}

void Ln(const float* src, float* dst, int n) {
  for (int i = 0; i < n; ++i) {
    const float x = src[i];
    // Inputs below FLT_MIN are clamped to it, including zero and negatives, so the result is
    // LnFloor() (ln 2^-126, about -87.3) rather than -infinity or NaN. A NaN input fails the
    // comparison and stays NaN.
    dst[i] = std::log(x < FLT_MIN ? FLT_MIN : x);
  }
}

// The value Ln gives for every input at or below FLT_MIN, for callers that test for the floor.
float LnFloor() { return std::log(FLT_MIN); }

}  // namespace Platform::Dsp
