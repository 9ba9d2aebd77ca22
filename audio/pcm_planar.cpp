/*
 * Converts interleaved PCM frames to one float array per channel and back, and finds the (max,
 * min) pair of each block of 16-bit values. ToPlanar and FromPlanar check the width, channel count
 * and frame count first. Mono passes straight through the width conversion. More channels go
 * through a scratch array of channels times frames floats: convert and then deinterleave on the
 * way in, interleave and then convert on the way out. BlockPeaks cuts the values into blocks and
 * gives each to MaxMin, which scans short runs directly and longer runs in 32 running lanes.
 */
#include "audio/pcm_planar.h"

#include <algorithm>
#include <cstring>

#include "audio/high_speed_array.h"
#include "foundation/temp_objector.h"
#include "platform/dsp/convert.h"
#include "platform/dsp/target_clones.h"
#include "platform/dsp/vector_ops.h"

namespace Wave::Pcm {

namespace {

namespace Dsp = Platform::Dsp;

// The packets' byte blocks come from the allocator untyped; they are read and
// written here as the sample type.
bool ToFloat(const std::uint8_t* src, int width, bool isFloat, float* dst, int n) {
  switch (width) {
    case 1:
      Dsp::U8ToFloat(src, dst, n);
      return true;
    case 2:
      // The last argument is the bit count minus one, matching the 2^-(bits - 1) scale: 15 for
      // 16-bit, 23 for 24-bit, 31 for 32-bit.
      Dsp::ToFloat(reinterpret_cast<const std::int16_t*>(src), dst, n, 15);
      return true;
    case 3:
      Dsp::S24ToFloat(src, dst, n, 23);
      return true;
    case 4:
      if (isFloat) {
        // Float input is already the target type, so its bytes are copied unchanged.
        std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
      } else {
        Dsp::ToFloat(reinterpret_cast<const std::int32_t*>(src), dst, n, 31);
      }
      return true;
    default:
      return false;
  }
}

bool FromFloat(const float* src, int width, std::uint8_t* dst, int n) {
  switch (width) {
    case 1:
      Dsp::FloatToU8(src, dst, n);
      return true;
    case 2:
      Dsp::FromFloat(src, reinterpret_cast<std::int16_t*>(dst), n, 15, Dsp::Rounding::NearestEven);
      return true;
    case 3:
      Dsp::FloatToS24(src, dst, n, 23, Dsp::Rounding::TowardZero);
      return true;
    case 4:
      // Every 4-byte output is IEEE float, so the bytes are copied whatever format the input had.
      std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ToPlanar(const std::uint8_t* interleaved, int channels, int frames, int width, bool isFloat,
              float* const* planar) {
  if (width < 1 || width > 4 || channels < 1 || frames < 0) return false;
  // With one channel the frames are already planar, so they convert straight into planar[0]
  // without scratch memory.
  if (channels == 1) return ToFloat(interleaved, width, isFloat, planar[0], frames);
  // Converting the frames as they lie and splitting the floats afterwards is
  // faster than splitting the bytes of odd widths first.
  const int count = channels * frames;
  WideUse::CTempObjector<CHighSpeedArray<float>> scratch;
  if (!scratch->SetSize(static_cast<std::uint32_t>(count))) return false;
  // The width was checked above, so this conversion cannot fail and its result is not tested.
  ToFloat(interleaved, width, isFloat, scratch->GetData(), count);
  Dsp::Deinterleave(scratch->GetData(), channels, frames, planar);
  return true;
}

bool FromPlanar(const float* const* planar, int channels, int frames, int width, std::uint8_t* interleaved) {
  if (width < 1 || width > 4 || channels < 1 || frames < 0) return false;
  if (channels == 1) return FromFloat(planar[0], width, interleaved, frames);
  const int count = channels * frames;
  WideUse::CTempObjector<CHighSpeedArray<float>> scratch;
  if (!scratch->SetSize(static_cast<std::uint32_t>(count))) return false;
  Dsp::Interleave(planar, channels, frames, scratch->GetData());
  return FromFloat(scratch->GetData(), width, interleaved, count);
}

namespace {

// (max, min) of n >= 1 values.
inline void MaxMin(const std::int16_t* v, int n, std::int16_t* pair) {
  // Short runs: the lanes below would cost more to set up than they save.
  constexpr int kLanes = 32;
  // Requires n of at least 1, because v[0] seeds both extremes.
  std::int16_t high = v[0], low = v[0];
  if (n < 2 * kLanes) {
    for (int i = 1; i < n; ++i) {
      high = v[i] > high ? v[i] : high;
      low = v[i] < low ? v[i] : low;
    }
    pair[0] = high;
    pair[1] = low;
    return;
  }
  // Lanes of running extremes, so that the scan vectorises.
  std::int16_t highs[kLanes], lows[kLanes];
  // Each lane starts at v[0], a member of the set, so unused lane values cannot push the result
  // past the real extremes.
  for (int j = 0; j < kLanes; ++j) highs[j] = lows[j] = high;
  int i = 0;
  // With n = 100, two rounds cover values 0 to 63, and the loop below takes 64 to 99.
  for (; i + kLanes <= n; i += kLanes) {
    for (int j = 0; j < kLanes; ++j) {
      const std::int16_t x = v[i + j];
      highs[j] = x > highs[j] ? x : highs[j];
      lows[j] = x < lows[j] ? x : lows[j];
    }
  }
  for (; i < n; ++i) {
    high = v[i] > high ? v[i] : high;
    low = v[i] < low ? v[i] : low;
  }
  for (int j = 0; j < kLanes; ++j) {
    high = highs[j] > high ? highs[j] : high;
    low = lows[j] < low ? lows[j] : low;
  }
  pair[0] = high;
  pair[1] = low;
}

}  // namespace

// For count 10 and block 4, the blocks are 0..3, 4..7 and 8..9, giving three pairs. Block must be
// at least 1 for start to advance.
VAD_DSP_CLONES void BlockPeaks(const std::int16_t* values, int count, int block, std::int16_t* pairs) {
  for (int start = 0; start < count; start += block, pairs += 2) {
    MaxMin(values + start, std::min(block, count - start), pairs);
  }
}

}  // namespace Wave::Pcm
