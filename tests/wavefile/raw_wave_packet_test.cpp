/*
 * Checks that CRawWavePacket2 sizes its buffer from a frame format or a raw byte count, and that
 * it derives the frame count from size and bytes per frame. Each test builds a fresh packet,
 * resizes it, then checks sizes, format fields and byte contents. The tests rely on the packet
 * zeroing each byte it exposes anew while keeping the bytes it already held.
 */
#include "wavefile/raw_wave_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using Wave::CRawWavePacket2;

// Looks at the half-open range from..to, which must lie within GetSize; an empty range (from >=
// to) counts as all zero.
bool AllZero(const CRawWavePacket2& packet, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i < to; ++i) {
    if (packet.GetData()[i] != 0) return false;
  }
  return true;
}

// The cases probe the limits: at most 0x100000 frames and 64 channels, bytes per frame from the
// channel count up to 192, no negatives, and all-zero channels and bytes accepted.
TEST(RawWavePacket2, SetFormatKeepsItsLimits) {
  struct Case {
    std::int32_t frames, channels, bytesPerFrame;
    bool accepted;
  } cases[] = {
      {1024, 2, 4, true},
      {0x100000, 64, 64, true},
      {0x100000 + 1, 2, 4, false},
      {16, 3, 2, false},  // fewer bytes per frame than channels
      {16, 65, 130, false},
      {16, 2, 193, false},
      {16, 2, 192, true},
      {-1, 2, 4, false},
      {16, -2, 4, false},
      {16, 0, 0, true},
  };
  for (const auto& c : cases) {
    CRawWavePacket2 packet;
    // 8 frames of 2 bytes give 16 bytes, all set to 0x5A, so a rejected format can be seen to
    // leave both the size and the contents alone.
    ASSERT_TRUE(packet.SetFormat(8, 1, 2));
    std::memset(packet.GetData(), 0x5A, packet.GetSize());
    EXPECT_EQ(packet.SetFormat(c.frames, c.channels, c.bytesPerFrame), c.accepted)
        << c.frames << " " << c.channels << " " << c.bytesPerFrame;
    if (c.accepted) {
      // For example, 1024 frames of 4 bytes give 4096; the largest accepted case, 0x100000 * 64,
      // still fits in 32 bits.
      EXPECT_EQ(packet.GetSize(), static_cast<std::uint32_t>(c.frames * c.bytesPerFrame));
      EXPECT_EQ(packet.GetChannels(), c.channels);
      EXPECT_EQ(packet.GetBytesPerFrame(), c.bytesPerFrame);
      // With zero bytes per frame the count is not derived from frames (see the frame-count test),
      // so it is only checked for positive sizes.
      if (c.bytesPerFrame > 0) {
        EXPECT_EQ(packet.GetFrameCount(), c.frames);
      }
    } else {  // unchanged
      EXPECT_EQ(packet.GetSize(), 16u);
      EXPECT_EQ(packet.GetChannels(), 1);
      EXPECT_EQ(packet.GetBytesPerFrame(), 2);
      EXPECT_EQ(packet.GetData()[15], 0x5A);
    }
  }
}

TEST(RawWavePacket2, NewBytesAreZeroAndOldOnesKept) {
  CRawWavePacket2 packet;
  ASSERT_TRUE(packet.SetFormat(1024, 2, 4));
  EXPECT_EQ(packet.GetSize(), 4096u);
  EXPECT_TRUE(AllZero(packet, 0, 4096));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(packet.GetData()) % CRawWavePacket2::kAlignment, 0u);
  std::uint8_t* const buffer = packet.GetData();
  std::memset(buffer, 0x11, 4096);
  // Asking for the format the packet already has keeps the same buffer pointer and its bytes.
  EXPECT_TRUE(packet.SetFormat(1024, 2, 4));  // the same again changes nothing
  EXPECT_EQ(packet.GetData(), buffer);
  EXPECT_EQ(packet.GetData()[4095], 0x11);

  CRawWavePacket2 growing;
  ASSERT_TRUE(growing.SetByteCount(8));
  std::memset(growing.GetData(), 0xAB, 8);
  ASSERT_TRUE(growing.SetByteCount(16));
  EXPECT_EQ(growing.GetCapacity(), 16u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(growing.GetData()) % CRawWavePacket2::kAlignment, 0u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(growing.GetData()[i], 0xAB) << i;
  EXPECT_TRUE(AllZero(growing, 8, 16));

  // Shrinking keeps the buffer; growing within it zeroes what comes back.
  ASSERT_TRUE(growing.SetByteCount(4));
  EXPECT_EQ(growing.GetCapacity(), 16u);
  ASSERT_TRUE(growing.SetByteCount(12));
  EXPECT_EQ(growing.GetData()[3], 0xAB);
  EXPECT_TRUE(AllZero(growing, 4, 12));
}

TEST(RawWavePacket2, FrameCountIgnoresAnIncompleteFrame) {
  struct Case {
    std::uint32_t bytes;
    std::int32_t bytesPerFrame;
    std::int32_t frames;
  } cases[] = {{10, 4, 2}, {12, 4, 3}, {3, 4, 0}, {10, 0, 0}, {10, -4, 0}};
  for (const auto& c : cases) {
    CRawWavePacket2 packet;
    ASSERT_TRUE(packet.SetByteCount(c.bytes));
    packet.SetBytesPerFrame(c.bytesPerFrame);
    EXPECT_EQ(packet.GetFrameCount(), c.frames) << c.bytes << "/" << c.bytesPerFrame;
  }
}

TEST(RawWavePacket2, FreeReleasesTheBufferAndKeepsTheFormat) {
  CRawWavePacket2 packet;
  ASSERT_TRUE(packet.SetFormat(10, 2, 4));
  packet.Free();
  EXPECT_EQ(packet.GetData(), nullptr);
  EXPECT_EQ(packet.GetSize(), 0u);
  EXPECT_EQ(packet.GetCapacity(), 0u);
  EXPECT_EQ(packet.GetChannels(), 2);
  EXPECT_EQ(packet.GetBytesPerFrame(), 4);
  ASSERT_TRUE(packet.SetFormat(10, 2, 4));
  EXPECT_TRUE(AllZero(packet, 0, 40));

  // The moved-from packet no longer owns the buffer; the new one gets all 10 * 4 = 40 bytes.
  CRawWavePacket2 moved(std::move(packet));
  EXPECT_EQ(packet.GetData(), nullptr);
  EXPECT_EQ(moved.GetSize(), 40u);
}

}  // namespace
