/*
 * Opens RIFF and RF64 WAVE files with CRF64Saucer and checks the chunk tree it builds and the
 * format, data, ds64, INFO and bext objects it exposes. Each test builds bytes with the
 * Rf64Fixture helpers, writes them to a scratch folder through Write, and opens the path. The
 * checks cover the file kind from GetMode, the tree shape from ChildIds, and how sizes declared in
 * the file are clamped to the bytes really there. Reopening a saucer or calling Close resets its
 * kind and its objects.
 */
#include "wavefile/rf64_saucer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/wavefile/rf64_fixtures.h"
#include "wavefile/chunk_base.h"

namespace {

using namespace Rf64Fixture;
using RF64::CRF64Saucer;
using RiffWave::FourCCToString;

// Turns the direct children's codes into strings, in order, so a tree level can be compared as one
// vector.
std::vector<std::string> ChildIds(const CRF64Saucer::Object& object) {
  std::vector<std::string> ids;
  for (const auto& child : object.GetChildren()) ids.push_back(FourCCToString(child->GetId()));
  return ids;
}

class RF64SaucerTest : public ::testing::Test {
 protected:
  // Writing the same name again replaces the file's contents, which the nesting test relies on
  // when it reopens file.wav.
  std::string Write(const std::string& bytes, const std::string& name = "file.wav") {
    const std::string path = (folder_ / name).string();
    VadTest::WriteFile(path, bytes);
    return path;
  }

  VadTest::ScratchFolder folder_;
};

// Each case runs twice, buffered and in sector mode, with the same expected results. Frames come
// from data bytes over block align: 400 / (2 * 2) = 100, 30 / 3 = 10 for 24-bit mono, and 16 / 8 =
// 2 for 32-bit stereo.
TEST_F(RF64SaucerTest, OpenTellsTheKindOfFileAndItsFormat) {
  struct Case {
    const char* name;
    std::string bytes;
    int mode;
    std::uint16_t tag;
    int channels, bits;
    std::uint32_t rate;
    bool pcm;
    std::int64_t frames;
  } cases[] = {
      {"RIFF PCM", Riff(Chunk("fmt ", FormatBody(1, 1, 16000, 16)) + Chunk("data", CountingFrames(100))),
       CRF64Saucer::kModeRiff, 1, 1, 16, 16000, true, 100},
      {"RF64 with ds64", Rf64(Chunk("fmt ", FormatBody(1, 2, 44100, 16)) + Rf64DataChunk(std::string(400, 'x')), 400, 100),
       CRF64Saucer::kModeRF64, 1, 2, 16, 44100, true, 100},
      {"extensible PCM", Riff(Chunk("fmt ", ExtensibleBody(1, 48000, 24, RF64::kPcmSubFormat)) + Chunk("data", std::string(30, 'x'))),
       CRF64Saucer::kModeRiff, 0xFFFE, 1, 24, 48000, true, 10},
      {"extensible float", Riff(Chunk("fmt ", ExtensibleBody(2, 48000, 32, kFloatSubFormat)) + Chunk("data", std::string(16, 'x'))),
       CRF64Saucer::kModeRiff, 0xFFFE, 2, 32, 48000, false, 2},
      {"RIFF a-law", Riff(Chunk("fmt ", FormatBody(6, 1, 8000, 8)) + Chunk("data", std::string(9, 'x'))),
       CRF64Saucer::kModeRiff, 6, 1, 8, 8000, false, 9},
  };
  for (const Case& c : cases) {
    for (bool unbuffered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (unbuffered ? " (sector mode)" : ""));
      CRF64Saucer saucer;
      saucer.SetUnbuffered(unbuffered);
      ASSERT_TRUE(saucer.Open(Write(c.bytes)));
      EXPECT_EQ(saucer.GetMode(), c.mode);
      auto* format = saucer.GetFormatObject();
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->GetFormat().wFormatTag, c.tag);
      EXPECT_EQ(format->GetChannels(), c.channels);
      EXPECT_EQ(format->GetBitsPerSample(), c.bits);
      EXPECT_EQ(format->GetFormat().nSamplesPerSec, c.rate);
      EXPECT_EQ(format->IsPCM(), c.pcm);
      // For tag 0xFFFE, PCM is told by the subformat, so the float subformat gives false.
      if (c.tag == 0xFFFE) {
        EXPECT_EQ(format->GetExtensible().Format.nChannels, c.channels);
        EXPECT_EQ(format->GetExtensible().SubFormat == RF64::kPcmSubFormat, c.pcm);
      }
      auto* data = saucer.GetDataObject();
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->GetFrameCount(), c.frames);
      EXPECT_EQ(data->IsUnbuffered(), unbuffered);
      // Only file 0 follows the sector-mode setting; file 1 is only checked to be open.
      EXPECT_EQ(data->GetFile(0).IsSectorMode(), unbuffered);
      EXPECT_TRUE(data->GetFile(1).IsOpen());
    }
  }
}

// Without a RIFF or RF64 header Open fails, yet a format object still exists, with zero channels
// and bits and not PCM.
TEST_F(RF64SaucerTest, FileWithoutRootIsOfNoKnownKind) {
  const std::string path = Write(Chunk("fmt ", FormatBody(1, 1, 16000, 16)) + Chunk("data", std::string(8, 'x')));
  CRF64Saucer saucer;
  EXPECT_FALSE(saucer.Open(path));
  EXPECT_EQ(saucer.GetMode(), CRF64Saucer::kModeUnknown);
  ASSERT_NE(saucer.GetFormatObject(), nullptr);
  EXPECT_EQ(saucer.GetFormatObject()->GetChannels(), 0);
  EXPECT_EQ(saucer.GetFormatObject()->GetBitsPerSample(), 0);
  EXPECT_FALSE(saucer.GetFormatObject()->IsPCM());

  // A saucer that read a RIFF file before forgets its kind.
  CRF64Saucer reused;
  // A separate name keeps the headerless file at path intact for the next open.
  ASSERT_TRUE(reused.Open(Write(Riff(Chunk("fmt ", FormatBody(1, 1, 16000, 16))), "riff.wav")));
  EXPECT_EQ(reused.GetMode(), CRF64Saucer::kModeRiff);
  EXPECT_FALSE(reused.Open(path));
  EXPECT_EQ(reused.GetMode(), CRF64Saucer::kModeUnknown);

  // A missing file leaves no objects at all.
  EXPECT_FALSE(reused.Open((folder_ / "missing.wav").string()));
  EXPECT_TRUE(reused.GetObjects().empty());
}

// Rf64 sets the ds64 riffSize from its own bytes only, so the junk chunk appended after it falls
// outside the root and becomes a second top-level object.
TEST_F(RF64SaucerTest, RF64ChildrenEndWhereDs64Says) {
  // The header's size is a placeholder; ds64 puts the root's end before the
  // trailing "junk" chunk, which is then a top-level chunk of its own.
  const std::string samples = CountingFrames(20);
  const std::string inside = Chunk("fmt ", FormatBody(1, 1, 16000, 16)) + Rf64DataChunk(samples);
  const std::string bytes = Rf64(inside, samples.size(), 20) + Chunk("junk", "tail");
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.Open(Write(bytes)));
  EXPECT_EQ(saucer.GetMode(), CRF64Saucer::kModeRF64);
  ASSERT_EQ(saucer.GetObjects().size(), 2u);
  EXPECT_EQ(ChildIds(*saucer.GetObjects()[0]), (std::vector<std::string>{"ds64", "fmt ", "data"}));
  EXPECT_EQ(FourCCToString(saucer.GetObjects()[1]->GetId()), "junk");
  auto* ds64 = saucer.GetDS64Object();
  ASSERT_NE(ds64, nullptr);
  // 12 bytes of the junk chunk (header plus "tail") and 8 of the RF64 header are not counted.
  EXPECT_EQ(ds64->GetRecord().riffSize, bytes.size() - 12 - 8);
  // 20 frames of 16-bit mono give 40 bytes, taken from ds64 because the data header holds
  // 0xFFFFFFFF.
  EXPECT_EQ(saucer.GetDataObject()->GetSize(), 40);
  EXPECT_EQ(saucer.GetDataObject()->GetFrameCount(), 20);
  // 12 for the RF64 header, 36 for ds64 (8 + 28), 24 for fmt (8 + 16), and 8 for the data header
  // give 80.
  EXPECT_EQ(saucer.GetDataObject()->GetPayloadOffset(), 12 + 36 + 24 + 8);
}

// Bytes after the RIFF chunk are not the recording's: too few for a chunk,
// or a chunk there that does not load, still leave the file open with its
// format and samples.
TEST_F(RF64SaucerTest, BytesAfterTheRootDoNotFailTheOpen) {
  // 40 frames of 16-bit mono are 80 bytes, which stereo reads as 20 frames. The trailing bytes are
  // too short for a header, a code with no size, zeros, or a LIST whose 8-byte body is missing.
  const std::string riff = Riff(Chunk("fmt ", FormatBody(1, 2, 44100, 16)) + Chunk("data", CountingFrames(40)));
  for (const std::string& after : {std::string("LIS"), std::string("LIST"), std::string(7, '\0'),
                                   std::string("LIST\x08\0\0\0", 8)}) {
    SCOPED_TRACE(::testing::PrintToString(after));
    CRF64Saucer saucer;
    ASSERT_TRUE(saucer.Open(Write(riff + after)));
    ASSERT_NE(saucer.GetFormatObject(), nullptr);
    EXPECT_EQ(saucer.GetFormatObject()->GetChannels(), 2);
    EXPECT_EQ(saucer.GetDataObject()->GetFrameCount(), 20);
  }
}

TEST_F(RF64SaucerTest, InfoListEntriesAndPadBytes) {
  // "odd" has three bytes, so Chunk pads it; IART is only found if the reader skips that pad byte.
  const std::string info = "INFO" + Chunk("INAM", "odd") + Chunk("IART", "even");
  const std::string bytes = Riff(Chunk("LIST", info) + Chunk("fmt ", FormatBody(1, 1, 16000, 16)) + Chunk("data", "abcd"));
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.Open(Write(bytes)));
  const auto& root = *saucer.GetObjects()[0];
  EXPECT_EQ(ChildIds(root), (std::vector<std::string>{"LIST", "fmt ", "data"}));
  const auto& list = *root.GetChildren()[0];
  EXPECT_EQ(ChildIds(list), std::vector<std::string>{"INFO"});
  auto* infoObject = saucer.GetInformationObject();
  ASSERT_NE(infoObject, nullptr);
  EXPECT_EQ(infoObject, list.GetChildren()[0].get());
  EXPECT_EQ(infoObject->GetTable(), (std::map<std::string, std::string>{{"INAM", "odd"}, {"IART", "even"}}));
}

// The header says 0 bytes; with counting from the file size the 60 bytes that follow give 30
// frames, without it 0.
TEST_F(RF64SaucerTest, EmptyDataChunkCountsFramesFromTheFileSize) {
  // A recording whose writer never patched the data size.
  const std::string bytes = Riff(Chunk("fmt ", FormatBody(1, 1, 16000, 16)) + "data" + Le32(0) + CountingFrames(30));
  for (bool fromFileSize : {true, false}) {
    CRF64Saucer saucer;
    saucer.SetFramesFromFileSize(fromFileSize);
    ASSERT_TRUE(saucer.Open(Write(bytes)));
    EXPECT_EQ(saucer.GetDataObject()->GetFrameCount(), fromFileSize ? 30 : 0);
    // Nothing after it is read as chunks.
    EXPECT_EQ(ChildIds(*saucer.GetObjects()[0]), (std::vector<std::string>{"fmt ", "data"}));
  }
}

TEST_F(RF64SaucerTest, ReadFramesClipsTheRange) {
  CRF64Saucer saucer;
  // Each of the 2000 frames holds its own index, so the first and last values show which range was
  // read.
  ASSERT_TRUE(saucer.Open(Write(Riff(Chunk("fmt ", FormatBody(1, 1, 16000, 16)) + Chunk("data", CountingFrames(2000))))));
  auto* data = saucer.GetDataObject();
  ASSERT_EQ(data->GetFrameCount(), 2000);
  struct Case {
    std::int64_t first, count;
    bool ok;
    int frames, firstValue;
  } cases[] = {
      {-10, 20, true, 10, 0},       // cut at frame 0
      {10, -1, true, 1024, 10},     // a negative count reads 1024 frames
      {1990, 20, true, 10, 1990},   // cut at the end
      {2000, 1, false, 0, 0},       // past the end
      {0, -1, false, 0, 0},         // first + count not positive
      {-5, 5, false, 0, 0},
      {1990, INT64_MAX, true, 10, 1990},  // first + count beyond 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ", " << c.count);
    Wave::CRawWavePacket2 packet;
    ASSERT_EQ(data->ReadFrames(data->GetFile(0), packet, c.first, c.count), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(packet.GetFrameCount(), c.frames);
    // Frames are little-endian 16-bit.
    EXPECT_EQ(packet.GetData()[0] | packet.GetData()[1] << 8, c.firstValue);
    const int last = packet.GetFrameCount() - 1;
    // The last frame holds first + last, so the frames read are contiguous.
    EXPECT_EQ(packet.GetData()[2 * last] | packet.GetData()[2 * last + 1] << 8, c.firstValue + last);
  }
  // A position past the end is clamped to 2000 and reported true, while asking for 2000 itself is
  // reported false.
  EXPECT_TRUE(data->SetReadPosition(5000));
  EXPECT_EQ(data->GetReadPosition(), 2000);
  EXPECT_FALSE(data->SetReadPosition(2000));
}

TEST_F(RF64SaucerTest, ChunkNamesCompareExactly) {
  using RiffWave::MakeFourCC;
  struct Case {
    const char* name;
    std::uint32_t code;
  } cases[] = {{"RF64", MakeFourCC("RF64")}, {"Riff", MakeFourCC("RIFF")}, {"Data", MakeFourCC("data")},
               {"Format", MakeFourCC("fmt ")}, {"RIFF", 0}, {"riff", 0}, {"data", 0}, {"Format ", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(CRF64Saucer::ChunkNameToFourCC(c.name), c.code) << c.name;
}

TEST_F(RF64SaucerTest, AtMost1024TopLevelChunks) {
  // Riff("") closes the root at once, so all 1100 junk chunks are top-level; Open still succeeds
  // with the list cut at kMaxObjects.
  std::string bytes = Riff("");
  for (int i = 0; i < 1100; ++i) bytes += Chunk("junk", "");
  CRF64Saucer saucer;
  EXPECT_TRUE(saucer.Open(Write(bytes)));
  EXPECT_EQ(saucer.GetObjects().size(), CRF64Saucer::kMaxObjects);
}

TEST_F(RF64SaucerTest, CloseForgetsObjectsAndKind) {
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.Open(Write(Rf64(Chunk("fmt ", FormatBody(1, 1, 8000, 8)) + Rf64DataChunk("ab"), 2, 2))));
  ASSERT_NE(saucer.GetRootObject(), nullptr);
  saucer.Close();
  EXPECT_EQ(saucer.GetRootObject(), nullptr);
  EXPECT_EQ(saucer.GetFormatObject(), nullptr);
  EXPECT_EQ(saucer.GetDataObject(), nullptr);
  EXPECT_EQ(saucer.GetDS64Object(), nullptr);
  EXPECT_EQ(saucer.GetMode(), CRF64Saucer::kModeUnknown);
  EXPECT_TRUE(saucer.GetObjects().empty());
}

// Sizes and counts from the file never reach beyond the file or the chunk.
TEST_F(RF64SaucerTest, DeclaredSizesAreCappedByBodyAndFile) {
  const std::string format = Chunk("fmt ", FormatBody(1, 1, 16000, 16));
  {
    SCOPED_TRACE("ds64 table longer than its body, data size beyond the file");
    // The table declares 1000 entries but holds 2, so tableLength becomes 2; the data size of 2^62
    // is cut to the 40 bytes present, while sampleCount 7 is kept as given.
    const std::string body = Ds64Body(1ull << 62, 1ull << 62, 7, {{"data", 99}, {"junk", 5}}, 1000);
    const std::string bytes = "RF64" + Le32(0xFFFFFFFF) + "WAVE" + Chunk("ds64", body) + format + Rf64DataChunk(CountingFrames(20));
    CRF64Saucer saucer;
    ASSERT_TRUE(saucer.Open(Write(bytes)));
    auto* ds64 = saucer.GetDS64Object();
    ASSERT_NE(ds64, nullptr);
    EXPECT_EQ(ds64->GetRecord().tableLength, 2u);
    EXPECT_EQ(ds64->GetTable(), (std::vector<RF64::CDS64TableEntry>{{RiffWave::MakeFourCC("data"), 99},
                                                                    {RiffWave::MakeFourCC("junk"), 5}}));
    EXPECT_EQ(ds64->GetRecord().sampleCount, 7u);
    EXPECT_EQ(saucer.GetDataObject()->GetSize(), 40);
    EXPECT_EQ(saucer.GetDataObject()->GetFrameCount(), 20);
  }
  {
    SCOPED_TRACE("INFO text longer than its list, list longer than the file");
    // The list is cut to what the file holds: 4 for "INFO", 8 for the INAM header and 5 for
    // "short" give 17, and no information object is made. Child 1 is the list, since fmt comes
    // first.
    const std::string bytes = Riff(format + "LIST" + Le32(0xFFFFFFF0) + "INFO" + "INAM" + Le32(0x7FFFFFFF) + "short");
    CRF64Saucer saucer;
    EXPECT_TRUE(saucer.Open(Write(bytes)));
    EXPECT_EQ(saucer.GetInformationObject(), nullptr);
    const auto& list = *saucer.GetObjects()[0]->GetChildren()[1];
    EXPECT_EQ(list.GetSize(), 4 + 8 + 5);
  }
  {
    SCOPED_TRACE("bext beyond the file");
    // The declared size is cut to the 2000 bytes present, and the record still reads body bytes,
    // e.g. index 857.
    const std::string bytes = Riff(format + "bext" + Le32(0x7FFFFFF0) + std::string(2000, 'b'));
    CRF64Saucer saucer;
    EXPECT_TRUE(saucer.Open(Write(bytes)));
    auto* bext = saucer.GetBroadcastAudioExtensionObject();
    ASSERT_NE(bext, nullptr);
    EXPECT_EQ(bext->GetSize(), 2000);
    EXPECT_EQ(bext->GetBody().size(), 2000u);
    EXPECT_EQ(bext->GetRecord()[857], 'b');
  }
}

// Repeated list and root headers nest no deeper than one level, so a file
// cannot exhaust the stack or switch the kind of file half-way.
TEST_F(RF64SaucerTest, NestingIsBounded) {
  // 100001 headers each claim a huge size; only one LIST is nested inside the first, and it has no
  // children.
  std::string lists = "LIST" + Le32(0xFFFFFFF0);
  for (int i = 0; i < 100000; ++i) lists += "LIST" + Le32(0xFFFFFFF0);
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.Open(Write(Riff(lists))));
  const auto& list = *saucer.GetObjects()[0]->GetChildren()[0];
  ASSERT_EQ(ChildIds(list), std::vector<std::string>{"LIST"});
  EXPECT_TRUE(list.GetChildren()[0]->GetChildren().empty());

  // RF64 and RIFF chunks inside the root stay plain children, the kind stays RIFF, and the first
  // object stays the root.
  const std::string nestedRoots =
      Riff(Chunk("RF64", "WAVE") + Chunk("fmt ", FormatBody(1, 1, 16000, 16)) + Chunk("RIFF", "WAVE"));
  ASSERT_TRUE(saucer.Open(Write(nestedRoots)));
  EXPECT_EQ(saucer.GetMode(), CRF64Saucer::kModeRiff);
  EXPECT_EQ(ChildIds(*saucer.GetObjects()[0]), (std::vector<std::string>{"RF64", "fmt ", "RIFF"}));
  EXPECT_EQ(saucer.GetRootObject(), saucer.GetObjects()[0].get());
}

TEST_F(RF64SaucerTest, RF64DataBeforeDs64HasUnknownSize) {
  const std::string bytes = "RF64" + Le32(0xFFFFFFFF) + "WAVE" + Chunk("fmt ", FormatBody(1, 1, 16000, 16)) +
                            Rf64DataChunk(CountingFrames(10)) + Chunk("ds64", Ds64Body(100, 20, 10));
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.Open(Write(bytes)));
  // Before ds64 is read, the data header's 0xFFFFFFFF gives an unknown size of -1.
  EXPECT_EQ(saucer.GetDataObject()->GetSize(), -1);
  // Counted from the file, the ds64 behind it is not reached.
  EXPECT_EQ(saucer.GetDataObject()->GetFrameCount(), (static_cast<std::int64_t>(bytes.size()) - 12 - 24 - 8) / 2);
  EXPECT_EQ(saucer.GetDS64Object(), nullptr);
}

}  // namespace
