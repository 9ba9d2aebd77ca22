#include "platform/dsp/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
  constexpr float kLow = -static_cast<float>(std::int64_t{1} << (bits - 1));  // exact
  // The largest float not above kMax: kMax itself up to 24 bits, 2^31 - 128 for 32.
  constexpr float kHigh = bits <= 24 ? static_cast<float>(kMax) : 2147483520.0f;
  float c = y == y ? y : 0.0f;  // NaN gives 0
  c = c > kHigh ? kHigh : c;
  c = c < kLow ? kLow : c;
  std::int32_t t = static_cast<std::int32_t>(c);  // toward zero, in range
  if constexpr (rounding == Rounding::NearestEven) {
    // Exact: c and t differ by less than 1. kHigh and kLow are integers, so a
    // clamped value has no fraction and is never pushed out of range.
    const float f = c - static_cast<float>(t);
    const std::int32_t odd = t & 1;
    t += (f > 0.5f ? 1 : 0) - (f < -0.5f ? 1 : 0) + (f == 0.5f ? odd : 0) - (f == -0.5f ? odd : 0);
  }
  if constexpr (bits == 32) t = y >= 2147483648.0f ? kMax : t;
  return t;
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

// Packed 24-bit samples are moved four at a time as three 32-bit words, through
// a small block of int32 that the conversion loops vectorise over.
constexpr int kBlock24 = 256;

void Unpack24(const std::uint8_t* __restrict src, std::int32_t* __restrict dst, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint32_t w[3];
    std::memcpy(w, src + 3 * i, 12);
    // Each sample is moved to the top of a word, then shifted back with sign.
    dst[i] = static_cast<std::int32_t>(w[0] << 8) >> 8;
    dst[i + 1] = static_cast<std::int32_t>((w[0] >> 24 | w[1] << 8) << 8) >> 8;
    dst[i + 2] = static_cast<std::int32_t>((w[1] >> 16 | w[2] << 16) << 8) >> 8;
    dst[i + 3] = static_cast<std::int32_t>(w[2]) >> 8;
  }
  for (; i < n; ++i) {
    const std::uint32_t u = static_cast<std::uint32_t>(src[3 * i]) << 8 |
                            static_cast<std::uint32_t>(src[3 * i + 1]) << 16 |
                            static_cast<std::uint32_t>(src[3 * i + 2]) << 24;
    dst[i] = static_cast<std::int32_t>(u) >> 8;
  }
}

void Pack24(const std::int32_t* __restrict src, std::uint8_t* __restrict dst, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const auto a = static_cast<std::uint32_t>(src[i]) & 0xFFFFFF;
    const auto b = static_cast<std::uint32_t>(src[i + 1]) & 0xFFFFFF;
    const auto c = static_cast<std::uint32_t>(src[i + 2]) & 0xFFFFFF;
    const auto d = static_cast<std::uint32_t>(src[i + 3]);
    // Three separate words: a 12-byte copy of an array goes through the stack
    // and stalls on the reload.
    const std::uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
    std::memcpy(dst + 3 * i, &w0, 4);
    std::memcpy(dst + 3 * i + 4, &w1, 4);
    std::memcpy(dst + 3 * i + 8, &w2, 4);
  }
  for (; i < n; ++i) {
    const auto v = static_cast<std::uint32_t>(src[i]);
    dst[3 * i] = static_cast<std::uint8_t>(v);
    dst[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    dst[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
  }
}

template <Rounding rounding>
void FloatToS24Loop(const float* src, std::uint8_t* dst, int n, float scale) {
  std::int32_t block[kBlock24];
  for (int done = 0; done < n; done += kBlock24) {
    const int count = std::min(kBlock24, n - done);
    FromFloatLoop<std::int32_t, 24, rounding>(src + done, block, count, scale);
    Pack24(block, dst + 3 * static_cast<std::size_t>(done), count);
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

void S24ToFloat(const std::uint8_t* src, float* dst, int n, int fractionBits) {
  const float scale = Pow2(-fractionBits);
  std::int32_t block[kBlock24];
  for (int done = 0; done < n; done += kBlock24) {
    const int count = std::min(kBlock24, n - done);
    Unpack24(src + 3 * static_cast<std::size_t>(done), block, count);
    for (int i = 0; i < count; ++i) dst[done + i] = static_cast<float>(block[i]) * scale;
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
