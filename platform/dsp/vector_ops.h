#pragma once
// Element-wise operations on float vectors, channel split and join, complex
// magnitude and a floored natural logarithm: the vector steps the sample
// packets, the converter and the analyses are built from.
//
// Every function works on n elements and does nothing when n <= 0. Results are
// the correctly rounded single-precision results of the operation named, in
// element order; no function reorders or fuses arithmetic, so results do not
// depend on alignment, length or the machine's vector width. Unless a function
// says "in place", source and destination must not overlap.

#include <cstdint>

namespace Platform::Dsp {

void Copy(const float* src, float* dst, int n);
// Like Copy, but the ranges may overlap.
void Move(const float* src, float* dst, int n);
void Zero(float* dst, int n);
void Set(float value, float* dst, int n);

// dst = a + b, dst = a * b.
void Add(const float* a, const float* b, float* dst, int n);
void Multiply(const float* a, const float* b, float* dst, int n);
// In place: srcDst += src, srcDst *= src.
void AddInPlace(const float* src, float* srcDst, int n);
void MultiplyInPlace(const float* src, float* srcDst, int n);
// dst = src * value.
void MultiplyConstant(const float* src, float value, float* dst, int n);
// In place: srcDst *= value.
void Scale(float value, float* srcDst, int n);

// Reverses the order of the elements in place.
void Reverse(float* srcDst, int n);

// Interleaved frames (frame 0 channel 0, frame 0 channel 1, ...) to one array
// per channel, and back. `channels` >= 1; planar[c] holds `frames` values.
void Deinterleave(const float* interleaved, int channels, int frames, float* const* planar);
void Interleave(const float* const* planar, int channels, int frames, float* interleaved);
void Deinterleave(const std::int16_t* interleaved, int channels, int frames,
                  std::int16_t* const* planar);
void Interleave(const std::int16_t* const* planar, int channels, int frames,
                std::int16_t* interleaved);
// The same for samples of `width` bytes each (1 to 4), moved as bytes; this
// covers 8-bit, packed 24-bit and 32-bit PCM. Other widths do nothing.
void DeinterleaveBytes(const std::uint8_t* interleaved, int channels, int frames, int width,
                       std::uint8_t* const* planar);
void InterleaveBytes(const std::uint8_t* const* planar, int channels, int frames, int width,
                     std::uint8_t* interleaved);

// |z| = sqrt(re^2 + im^2) for split arrays, and for interleaved complex values
// (re0, im0, re1, im1, ...; n complex values, 2n floats).
void Magnitude(const float* re, const float* im, float* dst, int n);
void MagnitudeInterleaved(const float* complex, float* dst, int n);

// Natural logarithm. Inputs below the smallest normal float (zero, denormals,
// negative values) are taken as that value, so ln 0 gives about -87.34 instead
// of minus infinity and no NaN arises from a silent input.
void Ln(const float* src, float* dst, int n);
// The value Ln gives for 0.
float LnFloor();

}  // namespace Platform::Dsp
