#pragma once
// Interleaved PCM frames to one float array per channel and back, shared by
// both kinds of sample packet. Samples of 1 byte are unsigned (silence at
// 0x80), 2 and 3 bytes signed, 4 bytes signed 32-bit or IEEE float; all
// little-endian. Integer to float scales by 2^-(bits - 1); float to integer
// rounds to nearest (halfway to even) for 8 and 16 bits, truncates toward zero
// for 24 bits, and saturates. 4-byte output is IEEE float.

#include <cstdint>

namespace Wave::Pcm {

// `planar` holds `channels` arrays of `frames` floats. False for widths
// outside 1..4 or when scratch memory is not available.
bool ToPlanar(const std::uint8_t* interleaved, int channels, int frames, int width, bool isFloat,
              float* const* planar);
bool FromPlanar(const float* const* planar, int channels, int frames, int width, std::uint8_t* interleaved);

// (max, min) of each block of `block` values (the last may be shorter) into
// pairs[2b], pairs[2b + 1].
void BlockPeaks(const std::int16_t* values, int count, int block, std::int16_t* pairs);

}  // namespace Wave::Pcm
