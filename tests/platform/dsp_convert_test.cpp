/*
 * Checks the conversions between integer PCM samples (unsigned 8-bit and signed 8-, 16-, 24- and
 * 32-bit) and float, against exact expected values. Each table case is copied into kSpread slots,
 * and the destination holds one extra slot set to 42, so a test catches a wrong value at any
 * position and any write past the count. The float-to-integer tests cover both Rounding modes,
 * ties, saturation, infinities and NaN. A round-trip test walks every 8-, 16- and 24-bit value,
 * and a last test checks sign-bit flipping on part of a byte buffer.
 */
#include "platform/dsp/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Platform::Dsp::Rounding;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

// Each case runs at every position of an array long enough for the vector
// loops, so both their body and their tail are checked.
constexpr int kSpread = 41;

// The expected values show the mapping: a sample divided by 2^bits, and for unsigned 8-bit (b -
// 128) / 128. So u8 0xFF gives 127/128 = 0.9921875, 0x7F gives -1/128, and s16 32767 gives
// 32767/32768.
TEST(DspConvert, IntegersToFloat) {
  struct Case {
    const char* name;
    // Stored low byte first, so the s24 value 0x123456 is written as 0x56, 0x34, 0x12.
    std::vector<std::uint8_t> bytes;  // one sample, little-endian
    float expected;
  };
  const std::vector<Case> u8 = {
      {"u8 0x00", {0x00}, -1.0f}, {"u8 0x80", {0x80}, 0.0f},
      {"u8 0xFF", {0xFF}, 0.9921875f}, {"u8 0x7F", {0x7F}, -0.0078125f}};
  const std::vector<Case> s16 = {
      {"s16 -32768", {0x00, 0x80}, -1.0f}, {"s16 32767", {0xFF, 0x7F}, 0.999969482421875f},
      {"s16 1", {0x01, 0x00}, 0x1p-15f}, {"s16 -1", {0xFF, 0xFF}, -0x1p-15f}};
  const std::vector<Case> s24 = {
      {"s24 -8388608", {0x00, 0x00, 0x80}, -1.0f},
      {"s24 8388607", {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
      {"s24 -1", {0xFF, 0xFF, 0xFF}, -0x1p-23f},
      {"s24 1", {0x01, 0x00, 0x00}, 0x1p-23f},
      {"s24 0x123456", {0x56, 0x34, 0x12}, 0x123456 * 0x1p-23f}};
  // The float spacing just below 2^31 is 128. 2^31-1 rounds up to 2^31, so max gives 1.0. 2^31-64
  // lies halfway between 2^31-128 (odd significand) and 2^31, and goes up. 2^31-192 lies halfway
  // between 2^31-256 (even) and 2^31-128, and goes down to 1 - 2^-23.
  const std::vector<Case> s32 = {
      // Rounded to 24 significant bits, ties to even, before the exact scaling.
      {"s32 max", {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f},
      {"s32 min", {0x00, 0x00, 0x00, 0x80}, -1.0f},
      {"s32 1", {0x01, 0x00, 0x00, 0x00}, 0x1p-31f},
      {"s32 2^31-64 tie up to even", {0xC0, 0xFF, 0xFF, 0x7F}, 1.0f},
      {"s32 2^31-192 tie down to even", {0x40, 0xFF, 0xFF, 0x7F}, 1.0f - 0x1p-23f}};

  // The sample bytes are repeated n times. The 42 in dst[n] must survive the call, which shows the
  // converter stays within n samples.
  auto check = [](const std::vector<Case>& cases, auto convert) {
    for (const Case& c : cases) {
      const int n = kSpread;
      std::vector<std::uint8_t> src;
      for (int i = 0; i < n; ++i) src.insert(src.end(), c.bytes.begin(), c.bytes.end());
      std::vector<float> dst(n + 1, 42.0f);
      convert(src.data(), dst.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(dst[i], c.expected) << c.name << " at " << i;
      EXPECT_EQ(dst[n], 42.0f) << c.name << ": wrote past the end";
    }
  };
  check(u8, [](const std::uint8_t* s, float* d, int n) { Platform::Dsp::U8ToFloat(s, d, n); });
  // The memcpy reads the little-endian case bytes as host integers, so these values match the
  // table on a little-endian host.
  check(s16, [](const std::uint8_t* s, float* d, int n) {
    std::vector<std::int16_t> v(n);
    std::memcpy(v.data(), s, n * 2);
    // The last argument is the number of fraction bits, so 15 scales by 2^-15 and -32768 maps to
    // exactly -1.0.
    Platform::Dsp::ToFloat(v.data(), d, n, 15);
  });
  check(s24, [](const std::uint8_t* s, float* d, int n) { Platform::Dsp::S24ToFloat(s, d, n, 23); });
  check(s32, [](const std::uint8_t* s, float* d, int n) {
    std::vector<std::int32_t> v(n);
    std::memcpy(v.data(), s, n * 4);
    Platform::Dsp::ToFloat(v.data(), d, n, 31);
  });

  // Signed 8-bit uses the same ToFloat with 7 fraction bits: -128/128 = -1 and 127/128 =
  // 0.9921875.
  const std::int8_t s8[] = {-128, 127, 0};
  float out[3];
  Platform::Dsp::ToFloat(s8, out, 3, 7);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[1], 0.9921875f);
  EXPECT_EQ(out[2], 0.0f);
}

// Cases are written in output units. CheckFromFloat divides by 2^bits to get the float input, so
// 1.5 at 15 bits means an input of 1.5/32768.
struct ToIntCase {
  float scaled;  // the input times 2^fractionBits
  std::int64_t expected;
};

template <class Int>
void CheckFromFloat(const char* what, int bits, Rounding rounding,
                    const std::vector<ToIntCase>& cases) {
  for (const ToIntCase& c : cases) {
    // Scaling by a power of two is exact for these values, so the converter sees exactly scaled /
    // 2^bits. NaN and infinity pass through unchanged.
    const float input = std::ldexp(c.scaled, -bits);
    std::vector<float> src(kSpread, input);
    std::vector<Int> dst(kSpread + 1, Int{42});
    Platform::Dsp::FromFloat(src.data(), dst.data(), kSpread, bits, rounding);
    for (int i = 0; i < kSpread; ++i) {
      ASSERT_EQ(static_cast<std::int64_t>(dst[i]), c.expected)
          << what << " of " << c.scaled << " at " << i;
    }
    EXPECT_EQ(dst[kSpread], Int{42}) << what << ": wrote past the end";
  }
}

// Ties go to even: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2. The floats just below and just above
// 0.5 round to 0 and 1. Results outside [-32768, 32767] saturate, and NaN gives 0.
TEST(DspConvert, FloatTo16BitRoundsHalfToEvenAndSaturates) {
  CheckFromFloat<std::int16_t>("s16", 15, Rounding::NearestEven,
                               {{0.5f, 0},
                                {1.5f, 2},
                                {2.5f, 2},
                                {-0.5f, 0},
                                {-1.5f, -2},
                                {-2.5f, -2},
                                {0.49999997f, 0},
                                {0.50000006f, 1},
                                {-0.50000006f, -1},
                                {32767.0f, 32767},
                                {32767.5f, 32767},  // rounds to 32768, saturates
                                {32768.0f, 32767},   // 1.0
                                {-32768.0f, -32768},  // -1.0
                                {-32768.5f, -32768},
                                {65536.0f, 32767},
                                {-1e30f, -32768},
                                {kInf, 32767},
                                {-kInf, -32768},
                                {kNaN, 0}});
  // TowardZero drops the fraction: 1.9 gives 1 and -1.9 gives -1. -32768.9 still clamps to -32768.
  CheckFromFloat<std::int16_t>("s16 truncated", 15, Rounding::TowardZero,
                               {{1.9f, 1}, {-1.9f, -1}, {0.9f, 0}, {32767.9f, 32767},
                                {-32768.9f, -32768}});
}

// 0x1p31 is an input of 1.0, and it saturates to INT32_MAX. 2147483520 = 2^31-128 is the largest
// float below 2^31, and it converts exactly.
TEST(DspConvert, FloatTo8And32BitSaturate) {
  CheckFromFloat<std::int8_t>("s8", 7, Rounding::NearestEven,
                              {{0.5f, 0}, {1.5f, 2}, {-1.5f, -2}, {127.0f, 127}, {127.5f, 127},
                               {128.0f, 127}, {-128.0f, -128}, {-129.0f, -128}, {kNaN, 0}});
  CheckFromFloat<std::int32_t>(
      "s32", 31, Rounding::NearestEven,
      {{0x1p31f, 2147483647},  // 1.0
       {-0x1p31f, -2147483647 - 1},
       {2147483520.0f, 2147483520},  // the largest float below 2^31
       {2.5f, 2},
       {3.5f, 4},
       {-2.5f, -2},
       {kInf, 2147483647},
       {-kInf, -2147483647 - 1},
       {kNaN, 0}});
}

// 0.0 maps to 0x80 and 1.0 saturates to 0xFF. Ties go to even: 0.5/128 stays 0x80, 1.5/128 gives
// 0x82, -1.5/128 gives 0x7E, and 127.5/128 rounds up and saturates to 0xFF. NaN gives 0x80.
TEST(DspConvert, FloatToUnsigned8Bit) {
  struct Case {
    float input;
    std::uint8_t expected;
  };
  const std::vector<Case> cases = {{1.0f, 0xFF},          {-1.0f, 0x00},         {0.0f, 0x80},
                                   {0.5f / 128, 0x80},    {1.5f / 128, 0x82},    {-0.5f / 128, 0x80},
                                   {-1.5f / 128, 0x7E},   {127.5f / 128, 0xFF},  {-2.0f, 0x00},
                                   {0.9921875f, 0xFF},    {-0.0078125f, 0x7F},   {kNaN, 0x80}};
  for (const Case& c : cases) {
    std::vector<float> src(kSpread, c.input);
    std::vector<std::uint8_t> dst(kSpread + 1, 42);
    Platform::Dsp::FloatToU8(src.data(), dst.data(), kSpread);
    for (int i = 0; i < kSpread; ++i) ASSERT_EQ(dst[i], c.expected) << c.input << " at " << i;
    EXPECT_EQ(dst[kSpread], 42);
  }
}

TEST(DspConvert, FloatTo24BitTruncatesAndClamps) {
  struct Case {
    float scaled;  // times 2^23
    Rounding rounding;
    std::uint8_t b0, b1, b2;
  };
  const std::vector<Case> cases = {
      {8388608.0f, Rounding::TowardZero, 0xFF, 0xFF, 0x7F},   // 1.0
      {-8388608.0f, Rounding::TowardZero, 0x00, 0x00, 0x80},  // -1.0
      {0.9f, Rounding::TowardZero, 0, 0, 0},
      {-0.9f, Rounding::TowardZero, 0, 0, 0},
      {1.9f, Rounding::TowardZero, 1, 0, 0},
      {-1.9f, Rounding::TowardZero, 0xFF, 0xFF, 0xFF},
      {8388607.5f, Rounding::TowardZero, 0xFF, 0xFF, 0x7F},
      {-9e6f, Rounding::TowardZero, 0x00, 0x00, 0x80},
      {kNaN, Rounding::TowardZero, 0, 0, 0},
      {kInf, Rounding::TowardZero, 0xFF, 0xFF, 0x7F},
      {0x123456, Rounding::TowardZero, 0x56, 0x34, 0x12},
      {2.5f, Rounding::NearestEven, 2, 0, 0},
      {-2.5f, Rounding::NearestEven, 0xFE, 0xFF, 0xFF},
      {8388607.5f, Rounding::NearestEven, 0xFF, 0xFF, 0x7F},
  };
  for (const Case& c : cases) {
    std::vector<float> src(kSpread, std::ldexp(c.scaled, -23));
    // Three bytes per sample plus one sentinel byte.
    std::vector<std::uint8_t> dst(3 * kSpread + 1, 42);
    Platform::Dsp::FloatToS24(src.data(), dst.data(), kSpread, 23, c.rounding);
    for (int i = 0; i < kSpread; ++i) {
      ASSERT_EQ(dst[3 * i], c.b0) << c.scaled << " at " << i;
      ASSERT_EQ(dst[3 * i + 1], c.b1) << c.scaled << " at " << i;
      ASSERT_EQ(dst[3 * i + 2], c.b2) << c.scaled << " at " << i;
    }
    EXPECT_EQ(dst[3 * kSpread], 42);
  }
}

// Every PCM value survives the trip to float and back unchanged.
TEST(DspConvert, EveryPcmValueRoundTrips) {
  // All 65536 values are converted with 15 fraction bits and back with NearestEven, and must come
  // back unchanged.
  std::vector<std::int16_t> s16(65536);
  for (int i = 0; i < 65536; ++i) s16[i] = static_cast<std::int16_t>(i - 32768);
  std::vector<float> f(s16.size());
  Platform::Dsp::ToFloat(s16.data(), f.data(), 65536, 15);
  std::vector<std::int16_t> back(s16.size());
  Platform::Dsp::FromFloat(f.data(), back.data(), 65536, 15, Rounding::NearestEven);
  EXPECT_EQ(back, s16);

  std::vector<std::uint8_t> u8(256);
  for (int i = 0; i < 256; ++i) u8[i] = static_cast<std::uint8_t>(i);
  Platform::Dsp::U8ToFloat(u8.data(), f.data(), 256);
  std::vector<std::uint8_t> u8back(256);
  Platform::Dsp::FloatToU8(f.data(), u8back.data(), 256);
  EXPECT_EQ(u8back, u8);

  // 2^24 samples cover every 24-bit pattern. Each float is k * 2^-23 with at most 24 significant
  // bits, so it is exact, and TowardZero restores k.
  constexpr int kCount = 1 << 24;
  std::vector<std::uint8_t> s24(3 * static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    s24[3 * i] = static_cast<std::uint8_t>(i);
    s24[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    s24[3 * i + 2] = static_cast<std::uint8_t>(i >> 16);
  }
  std::vector<float> f24(kCount);
  Platform::Dsp::S24ToFloat(s24.data(), f24.data(), kCount, 23);
  std::vector<std::uint8_t> s24back(s24.size());
  Platform::Dsp::FloatToS24(f24.data(), s24back.data(), kCount, 23, Rounding::TowardZero);
  // EXPECT_TRUE keeps a failure from printing both 48 MiB buffers.
  EXPECT_TRUE(s24back == s24);
}

// Only the first four bytes are flipped, so the fifth byte, 0x12, must stay as it is. Flipping the
// top bit swaps the unsigned and signed 8-bit forms, for example 0x00 and 0x80.
TEST(DspConvert, FlipSignBitsTogglesTheTopBit) {
  std::vector<std::uint8_t> bytes = {0x00, 0x7F, 0x80, 0xFF, 0x12};
  Platform::Dsp::FlipSignBits(bytes.data(), 4);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80, 0xFF, 0x00, 0x7F, 0x12}));
}

}  // namespace
