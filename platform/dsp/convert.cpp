#include "platform/dsp/convert.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Platform::Dsp {
namespace {

// 2^e as a float; exact for the exponents used here.
float Pow2(int e) { return std::ldexp(1.0f, e); }

template <class Int>
void ToFloatTyped(const Int* __restrict src, float* __restrict dst, int n, int fractionBits) {
  const float scale = Pow2(-fractionBits);
  for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]) * scale;
}

// Rounds y (already scaled) to an integer of `bits` bits (8, 16, 24 or 32) and
// saturates. Written without branches so that the loops around it vectorise;
// every float step is exact, so the result does not depend on the rounding
// mode.
template <int bits, Rounding rounding>
inline std::int32_t Quantize(float y) {
  constexpr std::int32_t kMax = static_cast<std::int32_t>((std::int64_t{1} << (bits - 1)) - 1);
  constexpr std::int32_t kMin = -kMax - 1;
  constexpr float kLow = static_cast<float>(kMin);                  // -2^(bits-1), exact
  constexpr float kHighExclusive = -static_cast<float>(kMin);       // 2^(bits-1), exact
  const bool over = y >= kHighExclusive;
  float c = y == y ? y : 0.0f;  // NaN gives 0
  c = over ? 0.0f : c;
  c = c < kLow ? kLow : c;
  std::int32_t t = static_cast<std::int32_t>(c);  // toward zero, in range
  if constexpr (rounding == Rounding::NearestEven) {
    const float f = c - static_cast<float>(t);  // exact: |t| <= |c| and both are floats
    const std::int32_t odd = t & 1;
    t += (f > 0.5f ? 1 : 0) - (f < -0.5f ? 1 : 0) + (f == 0.5f ? odd : 0) - (f == -0.5f ? odd : 0);
  }
  t = t > kMax ? kMax : t;  // 32767.5 rounds to 32768
  return over ? kMax : t;
}

template <class Int, int bits, Rounding rounding>
void FromFloatLoop(const float* __restrict src, Int* __restrict dst, int n, float scale) {
  for (int i = 0; i < n; ++i) dst[i] = static_cast<Int>(Quantize<bits, rounding>(src[i] * scale));
}

template <class Int>
void FromFloatTyped(const float* src, Int* dst, int n, int fractionBits, Rounding rounding) {
  constexpr int kBits = static_cast<int>(sizeof(Int)) * 8;
  const float scale = Pow2(fractionBits);
  if (rounding == Rounding::NearestEven) {
    FromFloatLoop<Int, kBits, Rounding::NearestEven>(src, dst, n, scale);
  } else {
    FromFloatLoop<Int, kBits, Rounding::TowardZero>(src, dst, n, scale);
  }
}

template <Rounding rounding>
void FloatToS24Loop(const float* __restrict src, std::uint8_t* __restrict dst, int n,
                    float scale) {
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint32_t>(Quantize<24, rounding>(src[i] * scale));
    dst[3 * i] = static_cast<std::uint8_t>(v);
    dst[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    dst[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
  }
}

}  // namespace

void ToFloat(const std::int8_t* src, float* dst, int n, int fractionBits) {
  ToFloatTyped(src, dst, n, fractionBits);
}

void ToFloat(const std::int16_t* src, float* dst, int n, int fractionBits) {
  ToFloatTyped(src, dst, n, fractionBits);
}

void ToFloat(const std::int32_t* src, float* dst, int n, int fractionBits) {
  ToFloatTyped(src, dst, n, fractionBits);
}

void S24ToFloat(const std::uint8_t* __restrict src, float* __restrict dst, int n,
                int fractionBits) {
  const float scale = Pow2(-fractionBits);
  for (int i = 0; i < n; ++i) {
    // The top byte shifted into the sign position, then back: sign extension.
    const std::uint32_t u = static_cast<std::uint32_t>(src[3 * i]) << 8 |
                            static_cast<std::uint32_t>(src[3 * i + 1]) << 16 |
                            static_cast<std::uint32_t>(src[3 * i + 2]) << 24;
    const std::int32_t v = static_cast<std::int32_t>(u) >> 8;
    dst[i] = static_cast<float>(v) * scale;
  }
}

void U8ToFloat(const std::uint8_t* __restrict src, float* __restrict dst, int n) {
  for (int i = 0; i < n; ++i) {
    dst[i] = static_cast<float>(static_cast<std::int32_t>(src[i]) - 128) * 0.0078125f;
  }
}

void FromFloat(const float* src, std::int8_t* dst, int n, int fractionBits, Rounding rounding) {
  FromFloatTyped(src, dst, n, fractionBits, rounding);
}

void FromFloat(const float* src, std::int16_t* dst, int n, int fractionBits,
               Rounding rounding) {
  FromFloatTyped(src, dst, n, fractionBits, rounding);
}

void FromFloat(const float* src, std::int32_t* dst, int n, int fractionBits,
               Rounding rounding) {
  FromFloatTyped(src, dst, n, fractionBits, rounding);
}

void FloatToS24(const float* src, std::uint8_t* dst, int n, int fractionBits,
                Rounding rounding) {
  const float scale = Pow2(fractionBits);
  if (rounding == Rounding::NearestEven) {
    FloatToS24Loop<Rounding::NearestEven>(src, dst, n, scale);
  } else {
    FloatToS24Loop<Rounding::TowardZero>(src, dst, n, scale);
  }
}

void FloatToU8(const float* __restrict src, std::uint8_t* __restrict dst, int n) {
  for (int i = 0; i < n; ++i) {
    dst[i] = static_cast<std::uint8_t>(Quantize<8, Rounding::NearestEven>(src[i] * 128.0f) + 128);
  }
}

void FlipSignBits(std::uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) bytes[i] ^= 0x80;
}

}  // namespace Platform::Dsp
