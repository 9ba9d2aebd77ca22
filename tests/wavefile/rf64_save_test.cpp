/*
 * Exercises CRF64Saucer end to end: a text description with [Riff], [Format] and [Data] sections,
 * or an existing file, becomes a tree of objects whose WAVE root holds fmt and data children that
 * the saucer also hands out directly. SaveAs writes that tree as plain RIFF, or, when the first
 * section is [RF64], with an RF64 header and a ds64 chunk carrying the real sizes. Results are
 * checked against exact expected bytes, by reopening them with a second saucer, and by what sox
 * reports when it runs. Each test works in the scratch folder of its own fixture object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ini_text.h"
#include "tests/support/test_support.h"
#include "tests/wavefile/rf64_fixtures.h"
#include "wavefile/chunk_base.h"
#include "wavefile/rf64_saucer.h"

namespace {

using namespace Rf64Fixture;
using RF64::CRF64Saucer;
using RiffWave::MakeFourCC;

// Overwrites the first six characters, which in MakePcmDescription output are "[Riff]", with
// "[RF64]", so the same description saves in RF64 mode.
std::string AsRF64(std::string description) { return description.replace(0, 6, "[RF64]"); }

// `sox --i <option> <path>`, run from an argument vector (no shell); the
// trimmed output, or "" when sox failed.
std::string SoxInfo(const char* option, const std::string& path) {
  // RunTool takes an argument vector, so the path is never parsed by a shell; a launch failure and
  // a nonzero exit both give "".
  auto result = VadTest::RunTool({"sox", "--i", option, path});
  if (!result || result->status != 0) return "";
  std::string out = result->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

// Counts sox as present whenever it can be launched; the exit status of --version is not looked
// at.
bool HaveSox() { return VadTest::RunTool({"sox", "--version"}).has_value(); }

class RF64SaveTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) { return (folder_ / name).string(); }
  std::string Write(const std::string& bytes, const std::string& name) {
    VadTest::WriteFile(PathOf(name), bytes);
    return PathOf(name);
  }

  VadTest::ScratchFolder folder_;
};

TEST_F(RF64SaveTest, DescriptionOfAPcmRecordingBecomesObjects) {
  // Worked numbers: block align is 1 channel × 16 bits / 8 = 2 bytes, and the byte rate is 16000 ×
  // 2 = 32000; the root is the only top-level object and holds fmt, then data, in section order.
  const std::string description = RF64::MakePcmDescription(16000, 1, 16);
  EXPECT_EQ(description, "[Riff]\r\nType=Wave\r\n[Format]\r\nFormat=PCM\r\nFreq=16000\r\nCh=1\r\nBit=16\r\n[Data]\r\n");
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.LoadProperties(description));
  EXPECT_EQ(saucer.GetMode(), CRF64Saucer::kModeRiff);
  ASSERT_EQ(saucer.GetObjects().size(), 1u);
  auto* root = saucer.GetRootObject();
  ASSERT_EQ(root, saucer.GetObjects()[0].get());
  EXPECT_EQ(root->GetFormType(), MakeFourCC("WAVE"));
  ASSERT_EQ(root->GetChildren().size(), 2u);
  EXPECT_EQ(root->GetChildren()[0]->GetId(), MakeFourCC("fmt "));
  EXPECT_EQ(root->GetChildren()[1]->GetId(), MakeFourCC("data"));
  EXPECT_EQ(saucer.GetDataObject(), root->GetChildren()[1].get());
  const RF64::CWaveFormatEx& format = saucer.GetFormatObject()->GetFormat();
  EXPECT_EQ(format.wFormatTag, 1);
  EXPECT_EQ(format.nChannels, 1);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nSamplesPerSec, 16000u);
  EXPECT_EQ(format.nBlockAlign, 2);
  EXPECT_EQ(format.nAvgBytesPerSec, 32000u);
}

// Each case starts from a fresh 16 kHz mono 16-bit format and sets one key. Accepted values
// recompute the derived fields: Ch=2 gives block align 2 × 2 = 4 and 16000 × 4 = 64000, Bit=12
// still takes 2 bytes per sample, and Freq=8000 gives 8000 × 2 = 16000. Rejected or unchanged
// values return false and leave every field as it was; 65535 channels would need a block align of
// 131070.
TEST_F(RF64SaveTest, FormatPropertiesKeepBlockAlignAndRate) {
  struct Case {
    const char* key;
    const char* value;
    bool changed;
    int channels, bits, blockAlign;
    std::uint32_t rate, bytesPerSec;
  } cases[] = {
      {"Ch", "2", true, 2, 16, 4, 16000, 64000},
      {"Bit", "12", true, 1, 12, 2, 16000, 32000},
      {"Freq", "8000", true, 1, 16, 2, 8000, 16000},
      {"Format", "PCM", false, 1, 16, 2, 16000, 32000},   // already PCM
      {"Ch", "1", false, 1, 16, 2, 16000, 32000},         // unchanged
      {"Ch", "70000", false, 1, 16, 2, 16000, 32000},     // does not fit 16 bits
      {"Ch", "65535", false, 1, 16, 2, 16000, 32000},     // block align would not fit
      {"Bit", "-8", false, 1, 16, 2, 16000, 32000},
      {"ch", "2", false, 1, 16, 2, 16000, 32000},         // keys compare with case
      {"Channels", "2", false, 1, 16, 2, 16000, 32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    CRF64Saucer saucer;
    ASSERT_TRUE(saucer.LoadProperties(RF64::MakePcmDescription(16000, 1, 16)));
    auto* object = saucer.GetFormatObject();
    EXPECT_EQ(object->SetProperty(c.key, c.value), c.changed);
    const RF64::CWaveFormatEx& format = object->GetFormat();
    EXPECT_EQ(format.nChannels, c.channels);
    EXPECT_EQ(format.wBitsPerSample, c.bits);
    EXPECT_EQ(format.nBlockAlign, c.blockAlign);
    EXPECT_EQ(format.nSamplesPerSec, c.rate);
    EXPECT_EQ(format.nAvgBytesPerSec, c.bytesPerSec);
  }
}

TEST_F(RF64SaveTest, FormatKeysMayComeInAnyOrder) {
  CRF64Saucer saucer;
  std::unique_ptr<CRF64Saucer::Object> root;
  std::unique_ptr<CRF64Saucer::Object> format;
  ASSERT_TRUE(saucer.CreateObject(MakeFourCC("fmt "), format));
  // Before a root exists the kind of file is unknown and nothing is set.
  EXPECT_FALSE(format->SetProperty("Ch", "2"));
  // Only once a RIFF root exists are the format keys accepted, and each may be set before the
  // others.
  ASSERT_TRUE(saucer.CreateObjectWithSaveCallback(MakeFourCC("RIFF"), root, 0));
  EXPECT_TRUE(format->SetProperty("Ch", "2"));
  EXPECT_TRUE(format->SetProperty("Bit", "16"));
  EXPECT_TRUE(format->SetProperty("Freq", "16000"));
  EXPECT_TRUE(format->SetProperty("Format", "PCM"));
  // The derived fields follow the final values whatever the order: 2 channels × 2 bytes = 4, and
  // 16000 × 4 = 64000.
  EXPECT_EQ(saucer.GetFormatObject()->GetFormat().nBlockAlign, 4);
  EXPECT_EQ(saucer.GetFormatObject()->GetFormat().nAvgBytesPerSec, 64000u);
}

// A generic object takes its identity from the first remaining section: [Format] turns the junk
// object into fmt and is removed, leaving [Data] for the next loader; with no sections left,
// loading fails.
TEST_F(RF64SaveTest, GenericObjectConsumesOneSection) {
  CRF64Saucer saucer;
  std::unique_ptr<CRF64Saucer::Object> root;
  ASSERT_TRUE(saucer.CreateObjectWithSaveCallback(MakeFourCC("RIFF"), root, 0));
  std::unique_ptr<CRF64Saucer::Object> generic;
  ASSERT_TRUE(saucer.CreateObject(MakeFourCC("junk"), generic));
  WideUse::CIniText sections;
  ASSERT_TRUE(sections.SetText("[Format]\r\nCh=2\r\nBit=16\r\n[Data]\r\n", false));
  EXPECT_TRUE(generic->LoadProperties(sections));
  EXPECT_EQ(generic->GetId(), MakeFourCC("fmt "));
  ASSERT_EQ(sections.GetSectionCount(), 1);
  EXPECT_EQ(sections.GetSectionName(0), "Data");
  sections.RemoveAllSections();
  EXPECT_FALSE(generic->LoadProperties(sections));
}

TEST_F(RF64SaveTest, DescriptionSavedAsRiffAndAsRF64ReadsBack) {
  for (bool rf64 : {false, true}) {
    SCOPED_TRACE(rf64 ? "RF64" : "RIFF");
    const std::string description = RF64::MakePcmDescription(16000, 1, 16);
    CRF64Saucer writer;
    ASSERT_TRUE(writer.LoadProperties(rf64 ? AsRF64(description) : description));
    const std::string path = PathOf(rf64 ? "rf64.wav" : "riff.wav");
    ASSERT_TRUE(writer.SaveAs(path));

    const std::string bytes = VadTest::ReadFile(path);
    // The fmt body is 16 bytes plus a zero extension size, 18 in all, so the fmt chunk is 26
    // bytes; the empty data chunk is just its 8-byte header.
    const std::string chunks = Chunk("fmt ", FormatBody(1, 1, 16000, 16) + Le16(0)) + Chunk("data", "");
    if (rf64) {
      // The RF64 size field holds 0xFFFFFFFF, and the real size goes into ds64: the 12-byte
      // header, 36-byte ds64, 26-byte fmt and 8-byte data chunks make 82 bytes, less the first 8,
      // so 74.
      EXPECT_EQ(bytes, "RF64" + Le32(0xFFFFFFFF) + "WAVE" + Chunk("ds64", Ds64Body(12 + 36 + 26 + 8 - 8, 0, 0)) + chunks);
    } else {
      EXPECT_EQ(bytes, Riff(chunks));
    }

    CRF64Saucer reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.GetMode(), rf64 ? CRF64Saucer::kModeRF64 : CRF64Saucer::kModeRiff);
    ASSERT_NE(reader.GetFormatObject(), nullptr);
    EXPECT_TRUE(reader.GetFormatObject()->IsPCM());
    EXPECT_EQ(reader.GetFormatObject()->GetChannels(), 1);
    EXPECT_EQ(reader.GetFormatObject()->GetBitsPerSample(), 16);
    EXPECT_EQ(reader.GetFormatObject()->GetFormat().nSamplesPerSec, 16000u);
    ASSERT_NE(reader.GetDataObject(), nullptr);
    EXPECT_EQ(reader.GetDataObject()->GetSize(), 0);
  }
}

TEST_F(RF64SaveTest, SoxReadsTheSavedFiles) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  // A description saved as RF64: the format alone.
  CRF64Saucer described;
  ASSERT_TRUE(described.LoadProperties(AsRF64(RF64::MakePcmDescription(16000, 1, 16))));
  const std::string empty = PathOf("described.wav");
  ASSERT_TRUE(described.SaveAs(empty));
  EXPECT_EQ(SoxInfo("-c", empty), "1");
  EXPECT_EQ(SoxInfo("-r", empty), "16000");
  EXPECT_EQ(SoxInfo("-b", empty), "16");
  EXPECT_EQ(SoxInfo("-s", empty), "0");

  // An RF64 recording copied: the samples come across and ds64 describes them.
  const std::string samples = CountingFrames(1000) + CountingFrames(1000);
  const std::string source = Rf64(Chunk("fmt ", FormatBody(1, 2, 22050, 16)) + Chunk("junk", "odd") +
                                      Rf64DataChunk(samples), samples.size(), 1000);
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.Open(Write(source, "source.wav")));
  const std::string copy = PathOf("copy.wav");
  ASSERT_TRUE(saucer.SaveAs(copy));
  EXPECT_EQ(SoxInfo("-c", copy), "2");
  EXPECT_EQ(SoxInfo("-r", copy), "22050");
  EXPECT_EQ(SoxInfo("-s", copy), "1000");

  CRF64Saucer reader;
  ASSERT_TRUE(reader.Open(copy));
  // The copy is RF64 as well; its ds64 riff size is the copied file's size less 8, and reading
  // 1000 frames from frame 0 returns every sample byte unchanged.
  EXPECT_EQ(reader.GetDS64Object()->GetRecord().riffSize, std::filesystem::file_size(copy) - 8);
  EXPECT_EQ(reader.GetDS64Object()->GetRecord().dataSize, samples.size());
  Wave::CRawWavePacket2 packet;
  auto* data = reader.GetDataObject();
  ASSERT_TRUE(data->ReadFrames(data->GetFile(0), packet, 0, 1000));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize()), samples);
}

TEST_F(RF64SaveTest, CopySaveOfARiffFileIsByteIdentical) {
  const std::string pcm = Chunk("fmt ", FormatBody(1, 1, 16000, 16));
  // 5001 bytes make an odd-length data chunk; i × 31 + 7 makes neighbouring bytes differ, so a
  // shifted or misplaced copy shows.
  std::string pattern(5001, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 31 + 7);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"16-byte format, INFO, long odd data, bext, junk",
       Riff(pcm + Chunk("LIST", "INFO" + Chunk("INAM", "odd") + Chunk("ICMT", "text")) + Chunk("data", pattern) +
            Chunk("bext", std::string(900, 'b')) + Chunk("junk", "123"))},
      {"extensible format", Riff(Chunk("fmt ", ExtensibleBody(2, 48000, 24, RF64::kPcmSubFormat)) +
                                 Chunk("data", pattern.substr(0, 600)))},
      {"format with extension bytes",
       Riff(Chunk("fmt ", FormatBody(2, 1, 8000, 4) + Le16(2) + "\x07\x08") + Chunk("data", pattern.substr(0, 33)))},
      {"chunk after the RIFF end", Riff(pcm + Chunk("data", "abcd")) + Chunk("tail", "xyz")},
  };
  for (const Case& c : cases) {
    // Each layout is copied both buffered and unbuffered, and the output must equal the input byte
    // for byte, including the chunk past the RIFF end.
    for (bool unbuffered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (unbuffered ? " (sector mode)" : ""));
      CRF64Saucer saucer;
      saucer.SetUnbuffered(unbuffered);
      ASSERT_TRUE(saucer.Open(Write(c.bytes, "in.wav")));
      ASSERT_TRUE(saucer.SaveAs(PathOf("out.wav")));
      EXPECT_EQ(VadTest::ReadFile(PathOf("out.wav")), c.bytes);
    }
  }
}

// The save writes to the same path it reads samples from, and the result must match the original,
// so SaveAs must not destroy the source before the data has been copied out.
TEST_F(RF64SaveTest, SaveOverItsOwnSourceKeepsTheSamples) {
  const std::string bytes = Riff(Chunk("fmt ", FormatBody(1, 1, 16000, 16)) + Chunk("data", CountingFrames(3000)));
  const std::string path = Write(bytes, "own.wav");
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.Open(path));
  ASSERT_TRUE(saucer.SaveAs(path));
  EXPECT_EQ(VadTest::ReadFile(path), bytes);
}

TEST_F(RF64SaveTest, FailedSaveLeavesTheTargetAlone) {
  // Without a format the data chunk refuses to save.
  CRF64Saucer saucer;
  ASSERT_TRUE(saucer.LoadProperties("[Riff]\r\nType=Wave\r\n[Data]\r\n"));
  const std::string target = Write("previous contents", "target.wav");
  EXPECT_FALSE(saucer.SaveAs(target));
  EXPECT_EQ(VadTest::ReadFile(target), "previous contents");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
    names.push_back(entry.path().filename().string());
  // Only the target may remain in the folder, so a failed save leaves no partial output or extra
  // file behind.
  EXPECT_EQ(names, std::vector<std::string>{"target.wav"});
}

}  // namespace
