/*
 * Exercises CChunkWriter, which on construction writes a four-byte code and a 32-bit little-endian
 * size placeholder at the stream's current position and records that position in the given
 * CChunkBase. While it is open, the caller writes the body straight to the shared CFileStream.
 * Closing it, explicitly or by normal scope exit, patches the measured body size into the header
 * and adds a zero pad byte after an odd body. The tests compare resulting files byte for byte
 * across nested chunks, a misplaced position, exception unwinding, a stream closed first, a full
 * device and bodies at the 32-bit size limit.
 */
#include "wavefile/chunk_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/le_bytes.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_error.h"

namespace {

using RiffWave::CChunkBase;
using RiffWave::CChunkWriter;
using RiffWave::MakeFourCC;
using WideUse::CFileStream;

using VadTest::Le32;

// Builds the expected bytes of one chunk: code, size field, body and a zero pad byte when the body
// length is odd, so "abc" gives 4 + 4 + 3 + 1 = 12 bytes; the size is passed apart so it need not
// match the body.
std::string Chunk(const char* code, const std::string& body, std::uint32_t size) {
  std::string bytes = std::string(code, 4) + Le32(size) + body;
  if (body.size() % 2 != 0) bytes.push_back('\0');
  return bytes;
}

// The cases cover an empty body, odd lengths 1 and 3, and the even length 4.
TEST(ChunkWriter, PatchesTheSizeAndPadsOddBodies) {
  struct Case {
    std::string body;
  } cases[] = {{""}, {"abc"}, {"abcd"}, {"x"}};
  for (const auto& c : cases) {
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "f").string();
    CFileStream stream;
    ASSERT_TRUE(stream.Open(path, "w"));
    CChunkBase head;
    head.size = 77;
    {
      CChunkWriter chunk(stream, head, MakeFourCC("abcd"));
      // The chunk starts at offset 0, so the body begins after the 4-byte code and the 4-byte
      // size.
      EXPECT_EQ(chunk.GetBodyStart(), 8);
      stream.Write(c.body);
      EXPECT_EQ(chunk.GetBodySize(), c.body.size());
      EXPECT_TRUE(chunk.Close());
    }
    EXPECT_EQ(head.position, 0);
    EXPECT_EQ(head.size, 77u);  // the head's size is the caller's business
    // The next chunk starts at an even offset.
    CChunkBase next;
    { CChunkWriter chunk(stream, next, MakeFourCC("next")); }
    // For "abc", closing writes a pad byte, so the next header lands at offset 12 rather than 11.
    EXPECT_EQ(next.position % 2, 0);
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(VadTest::ReadFile(path),
              Chunk("abcd", c.body, static_cast<std::uint32_t>(c.body.size())) + Chunk("next", "", 0))
        << c.body;
  }
}

TEST(ChunkWriter, NestedChunksCountTheirPadBytes) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "w"));
  CChunkBase list, first, second;
  {
    CChunkWriter outer(stream, list, MakeFourCC("LIST"));
    stream.Write("adtl");
    {
      CChunkWriter inner(stream, first, MakeFourCC("labl"));
      stream.Write("abc");
    }
    {
      CChunkWriter inner(stream, second, MakeFourCC("note"));
      stream.Write("abcd");
    }
  }
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(list.position, 0);
  // The LIST header (8 bytes) and the "adtl" form type (4 bytes) come first, so "labl" starts at
  // 12; it takes 8 + 3 + 1 pad = 12 bytes, which puts "note" at 24.
  EXPECT_EQ(first.position, 12);
  EXPECT_EQ(second.position, 12 + 12);
  const std::string body = "adtl" + Chunk("labl", "abc", 3) + Chunk("note", "abcd", 4);
  // 4 + 12 + 12 = 28, so the outer size includes the inner chunk's pad byte.
  EXPECT_EQ(body.size(), 28u);
  EXPECT_EQ(VadTest::ReadFile(path), Chunk("LIST", body, 28));
}

TEST(ChunkWriter, PositionBeforeTheBodyIsAnError) {
  VadTest::ScratchFolder folder;
  CFileStream stream;
  ASSERT_TRUE(stream.Open((folder / "f").string(), "w"));
  CChunkBase head;
  CChunkWriter chunk(stream, head, MakeFourCC("abcd"));
  // Offset 6 lies inside the header, before the body start at 8, which makes the body size
  // negative; both GetBodySize and Close throw kChunkSizeInvalid.
  ASSERT_TRUE(stream.SetPosition(6));
  EXPECT_THROW(chunk.GetBodySize(), RiffWave::RiffWaveError);
  try {
    chunk.Close();
    FAIL() << "Close did not raise";
  } catch (RiffWave::RiffWaveError error) {
    EXPECT_EQ(error, RiffWave::RiffWaveError::kChunkSizeInvalid);
  }
  // Close leaves the writer closed even when it throws.
  EXPECT_TRUE(chunk.IsClosed());
}

TEST(ChunkWriter, UnwindingLeavesThePlaceholder) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "w"));
  CChunkBase head;
  try {
    // The fourth argument sets the placeholder size written into the header.
    CChunkWriter chunk(stream, head, MakeFourCC("RIFF"), 1000);
    stream.Write("partial");
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(stream.Close());
  // Leaving the scope by an exception patches nothing: the placeholder 1000 stays, and the odd
  // 7-byte body gets no pad byte.
  EXPECT_EQ(VadTest::ReadFile(path), "RIFF" + Le32(1000) + "partial");
}

TEST(ChunkWriter, ClosedStreamGetsNothing) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "w"));
  CChunkBase head;
  {
    CChunkWriter chunk(stream, head, MakeFourCC("abcd"));
    stream.Write("abc");
    ASSERT_TRUE(stream.Close());
  }
  // With the stream closed before the writer's scope ends, the default placeholder 0 stays and the
  // odd body gets no pad.
  EXPECT_EQ(VadTest::ReadFile(path), "abcd" + Le32(0) + "abc");
}

TEST(ChunkWriter, FullDeviceMakesCloseFail) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  CFileStream stream;
  ASSERT_TRUE(stream.Open("/dev/full", "w"));
  CChunkBase head;
  CChunkWriter chunk(stream, head, MakeFourCC("data"));
  // More than the stream buffers: the body itself meets the full device.
  stream.Write(std::string(3 * 4096, 'x'));
  // Close reports the failed writes by returning false.
  EXPECT_FALSE(chunk.Close());
  EXPECT_FALSE(stream.Close());
  // A chunk small enough to wait in the buffer, size and all, fails when
  // the stream gives it to the device.
  ASSERT_TRUE(stream.Open("/dev/full", "w"));
  CChunkWriter small(stream, head, MakeFourCC("labl"));
  stream.Write("abc");
  small.Close();
  EXPECT_FALSE(stream.Close());
}

TEST(ChunkWriter, BodiesOf4GiBOrMoreGetTheLongSizeMark) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "sparse").string();
  // A length of 0xFFFFFFFE still fits the size field, while 0xFFFFFFFF and anything larger are
  // stored as 0xFFFFFFFF.
  struct Case {
    std::uint64_t bodyLength;
    std::uint32_t expected;
  } cases[] = {
      {0xFFFFFFFEull, 0xFFFFFFFEu},
      {0xFFFFFFFFull, 0xFFFFFFFFu},
      {0x100000001ull, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    CFileStream stream;
    ASSERT_TRUE(stream.Open(path, "w+"));
    CChunkBase head;
    {
      CChunkWriter chunk(stream, head, MakeFourCC("data"));
      // Leave a hole and write the body's last byte only.
      stream.SetPosition(8 + static_cast<std::int64_t>(c.bodyLength) - 1);
      if (stream.Write("z") != 1 || !stream.Flush()) GTEST_SKIP() << "file system refuses a sparse 4 GiB file";
      EXPECT_EQ(chunk.GetBodySize(), c.expected);
    }
    const std::int64_t end = 8 + static_cast<std::int64_t>(c.bodyLength);
    // Closing pads an odd end: 8 + 0xFFFFFFFF and 8 + 0x100000001 are odd and gain one byte, while
    // 8 + 0xFFFFFFFE is even and stays.
    EXPECT_EQ(stream.GetSize(), end + (end % 2));
    ASSERT_TRUE(stream.SetPosition(4));
    std::uint32_t size = 0;
    // The patched size field sits at offset 4, right after the code.
    EXPECT_TRUE(stream.ReadUInt32(size));
    EXPECT_EQ(size, c.expected) << c.bodyLength;
    ASSERT_TRUE(stream.Close());
  }
}

}  // namespace
