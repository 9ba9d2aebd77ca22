#pragma once
// Conversions between PCM integers and float samples with power-of-two scale
// factors, with the rounding and saturation the sample formats need.
//
// Integer to float: dst = src / 2^fractionBits. The scaling by a power of two
// is exact, and so is the conversion of 8-, 16- and 24-bit values; 32-bit
// values are rounded to the nearest float (ties to even) first. So 16-bit
// -32768 gives -1.0 and 32767 gives 0.999969482421875 with 15 fraction bits.
//
// Float to integer: src * 2^fractionBits (exact), then rounded as asked and
// saturated to the target range; NaN gives 0. NearestEven sends halfway values
// to the even neighbour (0.5 -> 0, 1.5 -> 2, -2.5 -> -2); TowardZero drops the
// fraction (0.9 -> 0, -0.9 -> 0). Neither depends on the floating-point
// rounding mode.
//
// fractionBits lies in 0..31. Every function does nothing when n <= 0; source
// and destination must not overlap.

#include <cstdint>

namespace Platform::Dsp {

enum class Rounding { NearestEven, TowardZero };

void ToFloat(const std::int8_t* src, float* dst, int n, int fractionBits);
void ToFloat(const std::int16_t* src, float* dst, int n, int fractionBits);
void ToFloat(const std::int32_t* src, float* dst, int n, int fractionBits);
// Packed signed 24-bit samples, 3 little-endian bytes each (n samples, 3n bytes).
void S24ToFloat(const std::uint8_t* src, float* dst, int n, int fractionBits);
// Unsigned 8-bit PCM, silence at 0x80: (u - 128) / 128, so 0x00, 0x80 and
// 0xFF give -1.0, 0.0 and 0.9921875.
void U8ToFloat(const std::uint8_t* src, float* dst, int n);

void FromFloat(const float* src, std::int8_t* dst, int n, int fractionBits, Rounding rounding);
void FromFloat(const float* src, std::int16_t* dst, int n, int fractionBits, Rounding rounding);
void FromFloat(const float* src, std::int32_t* dst, int n, int fractionBits, Rounding rounding);
// To packed signed 24-bit, saturated to [-8388608, 8388607].
void FloatToS24(const float* src, std::uint8_t* dst, int n, int fractionBits,
                Rounding rounding);
// To unsigned 8-bit PCM: x * 128 rounded to nearest even, saturated to
// [-128, 127], then offset to 0..255 (1.0 -> 0xFF, -1.0 -> 0x00).
void FloatToU8(const float* src, std::uint8_t* dst, int n);

// Every byte XOR 0x80: unsigned 8-bit samples to signed ones and back.
void FlipSignBits(std::uint8_t* bytes, int n);

}  // namespace Platform::Dsp
