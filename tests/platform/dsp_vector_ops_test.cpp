/*
 * Checks the vector routines against plain scalar arithmetic, and the aligned buffer against its
 * size and alignment rules. Element-wise operations run at lengths below, at and past small
 * multiples of a vector width. Each output has one guard element after it, so a vector tail that
 * writes too far fails. Move, Reverse, the channel interleaving routines, magnitude and the
 * floored logarithm are each run on inputs whose expected output can be traced by hand. Every test
 * uses only its own local buffers.
 */
#include "platform/dsp/vector_ops.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

#include "platform/dsp/aligned_buffer.h"

namespace {

// Placed one past the output, so any routine that writes element n overwrites it and fails the
// check in the loop below.
constexpr float kGuard = 42.0f;

// Gives n values start, start + step, start + 2 * step and so on. For example, Ramp(3, 0.1f,
// 0.37f) gives 0.1, 0.47 and 0.84, up to float rounding, and n = 0 gives an empty vector.
std::vector<float> Ramp(int n, float start, float step) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = start + step * i;
  return v;
}

// Each operation against the same arithmetic done one element at a time, at
// lengths around the vector width, with a guard element that must survive.
TEST(DspVectorOps, ElementWiseOperationsAtEveryLength) {
  // One routine under test. run gets inputs a and b, output d and the length; expected gives the
  // value d[i] must hold from a[i] and b[i]. Routines with one input ignore b.
  struct Op {
    const char* name;
    std::function<void(const float*, const float*, float*, int)> run;
    std::function<float(float, float)> expected;
  };
  const Op ops[] = {
      {"Add", [](auto a, auto b, auto d, int n) { Platform::Dsp::Add(a, b, d, n); },
       [](float a, float b) { return a + b; }},
      {"Multiply", [](auto a, auto b, auto d, int n) { Platform::Dsp::Multiply(a, b, d, n); },
       [](float a, float b) { return a * b; }},
      {"AddInPlace",
       [](auto a, auto b, auto d, int n) {
         // The in-place forms have no separate output, so b is first copied into d and d becomes
         // the accumulating operand; the expectation is therefore b + a.
         Platform::Dsp::Copy(b, d, n);
         Platform::Dsp::AddInPlace(a, d, n);
       },
       [](float a, float b) { return b + a; }},
      {"MultiplyInPlace",
       [](auto a, auto b, auto d, int n) {
         Platform::Dsp::Copy(b, d, n);
         Platform::Dsp::MultiplyInPlace(a, d, n);
       },
       [](float a, float b) { return b * a; }},
      {"MultiplyConstant",
       [](auto a, auto, auto d, int n) { Platform::Dsp::MultiplyConstant(a, 0.3f, d, n); },
       [](float a, float) { return a * 0.3f; }},
      {"Scale",
       [](auto a, auto, auto d, int n) {
         // Scale works in place on d, so a is copied in first.
         Platform::Dsp::Copy(a, d, n);
         Platform::Dsp::Scale(-1.7f, d, n);
       },
       [](float a, float) { return a * -1.7f; }},
      {"Set", [](auto, auto, auto d, int n) { Platform::Dsp::Set(2.5f, d, n); },
       [](float, float) { return 2.5f; }},
      {"Zero", [](auto, auto, auto d, int n) { Platform::Dsp::Zero(d, n); },
       [](float, float) { return 0.0f; }},
  };
  for (const Op& op : ops) {
    // Length 0 checks that an empty call writes nothing, and 1 is below any vector width. 3, 5, 17
    // and 67 leave a tail after the full vectors.
    for (int n : {0, 1, 3, 4, 5, 8, 17, 64, 67}) {
      const std::vector<float> a = Ramp(n, 0.1f, 0.37f), b = Ramp(n, -2.0f, 0.11f);
      std::vector<float> d(n + 1, kGuard);
      op.run(a.data(), b.data(), d.data(), n);
      // ASSERT_EQ demands the exact float, so each vector path must round as the scalar operation
      // does, not merely come close.
      for (int i = 0; i < n; ++i) ASSERT_EQ(d[i], op.expected(a[i], b[i])) << op.name << " n=" << n;
      EXPECT_EQ(d[n], kGuard) << op.name << " wrote past n = " << n;
    }
  }
}

TEST(DspVectorOps, MoveHandlesOverlapAndReverseEveryLength) {
  std::vector<float> v = Ramp(10, 0, 1);
  // Move takes the source first: v[0..6] goes to v[2..8], a destination after the source. A
  // front-to-back copy would reread overwritten values and give 0,1,0,1,0,1,..., so the expected
  // result needs a copy from the back.
  Platform::Dsp::Move(v.data(), v.data() + 2, 7);  // forward overlap
  EXPECT_EQ(v, (std::vector<float>{0, 1, 0, 1, 2, 3, 4, 5, 6, 9}));
  // Here v[3..9], holding 1,2,3,4,5,6,9, moves to v[0..6], a destination before the source.
  Platform::Dsp::Move(v.data() + 3, v.data(), 7);  // backward overlap
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4, 5, 6, 9, 5, 6, 9}));

  // Lengths 0 and 1 leave nothing to swap, and the odd length 5 checks that the middle element
  // stays put.
  for (int n : {0, 1, 2, 5, 6}) {
    std::vector<float> r = Ramp(n, 0, 1);
    Platform::Dsp::Reverse(r.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(r[i], n - 1 - i) << "n = " << n;
  }
}

TEST(DspVectorOps, ChannelsSplitAndJoin) {
  // Frame-major values f * 10 + c, so every value names its place.
  for (int channels : {1, 2, 3, 6}) {
    const int frames = 21;
    // Frame-major layout: frame f, channel c sits at index f * channels + c.
    std::vector<float> interleaved(channels * frames);
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) interleaved[f * channels + c] = f * 10.0f + c;
    }
    std::vector<std::vector<float>> planar(channels, std::vector<float>(frames));
    std::vector<float*> ptrs;
    for (auto& p : planar) ptrs.push_back(p.data());
    // Deinterleave takes one destination pointer per channel, each with room for frames values.
    Platform::Dsp::Deinterleave(interleaved.data(), channels, frames, ptrs.data());
    for (int c = 0; c < channels; ++c) {
      for (int f = 0; f < frames; ++f) ASSERT_EQ(planar[c][f], f * 10.0f + c);
    }
    std::vector<float> joined(interleaved.size());
    // Interleave reads through const pointers, so the same planar blocks are passed again as
    // const; the round trip must give back the input exactly.
    std::vector<const float*> cptrs(ptrs.begin(), ptrs.end());
    Platform::Dsp::Interleave(cptrs.data(), channels, frames, joined.data());
    EXPECT_EQ(joined, interleaved) << channels << " channels";

    // Every value fits in int16 (the largest is 20 * 10 + 5 = 205), so the 16-bit overloads are
    // checked with the identical layout.
    std::vector<std::int16_t> s16(interleaved.begin(), interleaved.end());
    std::vector<std::vector<std::int16_t>> p16(channels, std::vector<std::int16_t>(frames));
    std::vector<std::int16_t*> p16ptrs;
    for (auto& p : p16) p16ptrs.push_back(p.data());
    Platform::Dsp::Deinterleave(s16.data(), channels, frames, p16ptrs.data());
    // The last channel of the last frame; with 6 channels that is 20 * 10 + 5 = 205.
    EXPECT_EQ(p16[channels - 1][frames - 1], (frames - 1) * 10 + channels - 1);
    std::vector<std::int16_t> j16(s16.size());
    std::vector<const std::int16_t*> c16(p16ptrs.begin(), p16ptrs.end());
    Platform::Dsp::Interleave(c16.data(), channels, frames, j16.data());
    EXPECT_EQ(j16, s16);
  }
}

TEST(DspVectorOps, ByteSamplesSplitAndJoinForEveryWidth) {
  const int channels = 3, frames = 5;
  for (int width = 1; width <= 4; ++width) {
    std::vector<std::uint8_t> interleaved(channels * frames * width);
    // Each byte holds its own index, at most 3 * 5 * 4 = 60, so no uint8 wraps and a byte's value
    // tells where it came from.
    std::iota(interleaved.begin(), interleaved.end(), 0);
    std::vector<std::vector<std::uint8_t>> planar(channels, std::vector<std::uint8_t>(frames * width));
    std::vector<std::uint8_t*> ptrs;
    for (auto& p : planar) ptrs.push_back(p.data());
    Platform::Dsp::DeinterleaveBytes(interleaved.data(), channels, frames, width, ptrs.data());
    // Channel 1 of frame 2 starts at byte (2 * channels + 1) * width.
    for (int b = 0; b < width; ++b) {
      // With width 2, frame 2 channel 1 starts at byte (6 + 1) * 2 = 14, so planar[1][4] and
      // planar[1][5] must hold 14 and 15.
      EXPECT_EQ(planar[1][2 * width + b], (2 * channels + 1) * width + b) << "width " << width;
    }
    std::vector<std::uint8_t> joined(interleaved.size());
    std::vector<const std::uint8_t*> cptrs(ptrs.begin(), ptrs.end());
    Platform::Dsp::InterleaveBytes(cptrs.data(), channels, frames, width, joined.data());
    EXPECT_EQ(joined, interleaved) << "width " << width;
  }
}

TEST(DspVectorOps, Magnitude) {
  // The pairs form 3-4-5 and 5-12-13 triangles, so exact results are possible; 0,0 and 0,-2 cover
  // zero and a lone negative imaginary part.
  const float re[] = {3, -5, 0, 0};
  const float im[] = {4, 12, 0, -2};
  float out[4];
  Platform::Dsp::Magnitude(re, im, out, 4);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{5, 13, 0, 2}));
  // The same four numbers as real, imaginary pairs.
  const float complex[] = {3, 4, -5, 12, 0, 0, 0, -2};
  float outInterleaved[4];
  Platform::Dsp::MagnitudeInterleaved(complex, outInterleaved, 4);
  EXPECT_EQ(std::vector<float>(outInterleaved, outInterleaved + 4), (std::vector<float>{5, 13, 0, 2}));
}

// A silent input must not give minus infinity or NaN to the levels computed
// from it.
TEST(DspVectorOps, LogarithmIsFlooredForZero) {
  // Zero, a negative value, a subnormal and FLT_MIN all take the floor. 1e-30 lies above FLT_MIN
  // and gets its true logarithm, -30 * ln 10 = -69.07755.
  const float in[] = {1.0f, std::exp(1.0f), 0.0f, -1.0f, FLT_MIN / 4, FLT_MIN, 1e-30f};
  float out[7];
  Platform::Dsp::Ln(in, out, 7);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_NEAR(out[1], 1.0f, 1e-7f);
  const float floor = Platform::Dsp::LnFloor();
  // The floor matches ln(FLT_MIN), about -87.3365, which is why FLT_MIN itself maps exactly onto
  // it.
  EXPECT_NEAR(floor, -87.336544f, 1e-4f);
  EXPECT_EQ(out[2], floor);
  EXPECT_EQ(out[3], floor);
  EXPECT_EQ(out[4], floor);
  EXPECT_EQ(out[5], floor);
  EXPECT_NEAR(out[6], -69.07755f, 1e-4f);
}

TEST(DspAlignedBuffer, BlocksAreAlignedAndSizesChecked) {
  for (std::size_t n : {1u, 3u, 16u, 1000u}) {
    Platform::Dsp::AlignedBuffer<float> b;
    // Alignment to 64 bytes is checked even for a one-element block.
    ASSERT_TRUE(b.Allocate(n));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % 64, 0u) << n;
    b.Fill(1.5f);
    EXPECT_EQ(b[n - 1], 1.5f);
  }
  Platform::Dsp::AlignedBuffer<float> b(10);
  // Reserving fewer elements than are held keeps the size at 10.
  EXPECT_TRUE(b.Reserve(5));
  EXPECT_EQ(b.size(), 10u);
  // Half of SIZE_MAX floats needs about twice SIZE_MAX bytes, which overflows size_t. The failed
  // call also leaves the buffer empty with no block, dropping the ten elements held before.
  EXPECT_FALSE(b.Allocate(static_cast<std::size_t>(-1) / 2));  // bytes overflow
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.data(), nullptr);
  // A zero-length Allocate counts as success, while the free function AllocateAligned(0) gives
  // null.
  EXPECT_TRUE(b.Allocate(0));
  EXPECT_EQ(Platform::Dsp::AllocateAligned(0), nullptr);
  Platform::Dsp::AlignedBuffer<float> moved(4);
  float* block = moved.data();
  // The move hands over the same block and leaves the source with none.
  Platform::Dsp::AlignedBuffer<float> target = std::move(moved);
  EXPECT_EQ(target.data(), block);
  EXPECT_EQ(moved.data(), nullptr);
}

}  // namespace
