#pragma once
// How the player cuts playback into device buffers: at most 1024 output
// frames each, read from the reader at a signed rate within the play range.

#include <cstdint>

namespace Wave {

inline constexpr int kPlayBufferCount = 8;
inline constexpr int kPlayBufferFrames = 1024;

// Output frames of the next buffer at `rate` within the range [start, end):
// at most 1024, and only those whose source positions lie in the range, so
// faster rates do not play past its end and slower ones fill whole buffers.
// Forwards the next source position is position + fraction; backwards (the
// reader stands after the next frame to play) position - 1 - fraction, down
// to the start inclusive. 0 at rate 0 (or NaN) and once the range has been
// played.
int GetPlayBlockFrames(float rate, std::int64_t position, float fraction, std::int64_t start, std::int64_t end);

// Reads the next buffer's samples at `rate` into `packet` (forwards from the
// reader's frame towards `end`, backwards towards `start`), carrying the
// fractional source position in `fraction`. Rate 1.0 reads the frames as
// they are. Returns the output frames produced; at rate 0 the packet is made
// silent and 0 is returned.
template <typename Reader, typename Packet>
int ReadPlayBlock(Reader& reader, float rate, std::int64_t start, std::int64_t end, float& fraction, Packet& packet) {
  if (!(rate > 0.0f || rate < 0.0f)) {
    packet.ZeroSamples();
    return 0;
  }
  const int frames = GetPlayBlockFrames(rate, reader.GetPosition(), fraction, start, end);
  if (frames == 0) return 0;
  if (rate == 1.0f) return reader.ReadVector(packet, frames);
  return reader.ReadWithRate(packet, rate, frames, fraction);
}

}  // namespace Wave
