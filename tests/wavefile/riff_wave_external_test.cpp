// Files written here, checked by independent readers (sox and Python's wave
// module), and a file written by sox read here.

#include <gtest/gtest.h>


#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/riff_wave_writer.h"

namespace {

using RiffWave::CRiffWaveModel;
using VadTest::Chunk;
using VadTest::Le32;
using VadTest::List;
using WaveTest::RegionBytes;

using VadTest::RunTool;

// A tool counts as installed when running it with --version gives a result at all. Its exit status
// is not checked.
bool Installed(const char* program) { return RunTool({program, "--version"}).has_value(); }

// Removes the trailing newlines, carriage returns and spaces that tools print, so outputs compare
// as plain values.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Two lowercase hex digits per byte, high nibble first, the same form Python's bytes.hex() prints.
// For example, byte 0xA0 becomes "a0".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// What sox says of a file: rate, channels, bits, frames, and the decoded
// sample bytes (raw, in the file's own encoding).
struct SoxView {
  // Each field holds sox's trimmed output text, so the tests compare them with std::to_string
  // values.
  std::string rate, channels, bits, frames, samples;
};

// Runs sox --i once per property, then decodes the file to raw bytes on standard output. A failed
// run is recorded as a test failure and leaves that field empty.
SoxView AskSox(const std::string& path) {
  SoxView view;
  auto ask = [&path](const char* option) {
    const auto result = RunTool({"sox", "--i", option, path});
    EXPECT_TRUE(result && result->status == 0) << option << " " << path;
    return result ? Trim(result->out) : std::string();
  };
  view.rate = ask("-r");
  view.channels = ask("-c");
  view.bits = ask("-b");
  view.frames = ask("-s");
  const auto raw = RunTool({"sox", path, "-t", "raw", "-"});
  EXPECT_TRUE(raw && raw->status == 0) << path;
  if (raw) view.samples = raw->out;
  return view;
}

// Python's wave module: "channels width rate frames hex-of-frames".
std::string AskPython(const std::string& path) {
  // Prints five space-separated fields in the order the expected strings build them.
  const auto result = RunTool({"python3", "-c",
                           "import sys, wave\n"
                           "w = wave.open(sys.argv[1], 'rb')\n"
                           "n = w.getnframes()\n"
                           "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, "
                           "w.readframes(n).hex())\n",
                           path});
  EXPECT_TRUE(result && result->status == 0) << path;
  return result ? Trim(result->out) : std::string();
}

// Deterministic bytes (i × 31 + seed × 7) mod 251, so each case's data differs. For example, i = 1
// with seed 16 gives 143.
std::string Samples(std::size_t bytes, int seed) {
  std::string samples;
  for (std::size_t i = 0; i < bytes; ++i) samples.push_back(static_cast<char>((i * 31 + seed * 7) % 251));
  return samples;
}

// Each case reads one source, writes it twice (a whole SaveFull and a streamed CRiffWaveWriter
// with the same sample bytes), and requires sox, Python and the reader here to agree on both
// outputs.
TEST(IndependentReaders, ReadWhatTheWritersWrite) {
  if (!Installed("sox") || !Installed("python3")) GTEST_SKIP() << "sox or python3 is not installed";
  struct Case {
    std::uint16_t channels, bits;
    std::uint32_t rate;
    std::size_t frames;
  } cases[] = {{1, 16, 16000, 1201}, {2, 16, 44100, 1000}, {1, 8, 8000, 777}, {2, 24, 48000, 500}};
  for (const auto& c : cases) {
    WaveTest::ScopedTempDir temp;
    VadTest::ScratchFolder folder;
    // For example, 2 channels × 24 bits / 8 gives 6 bytes a frame, so 500 frames take 3000 sample
    // bytes.
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(c.channels * c.bits / 8);
    const std::string samples = Samples(c.frames * blockAlign, c.bits);
    // A source with marks, labels, the voza chunk and chunks we only carry.
    const std::string adtl = List("adtl", Chunk("labl", VadTest::LabelBody(1, "first")) +
                                              Chunk("labl", VadTest::LabelBody(2, "\x82\xA0")) +
                                              Chunk("ltxt", VadTest::LtxtBody(1, 9, "rgn ", "text")));
    const std::string source = VadTest::Riff(
        Chunk("fmt ", VadTest::FormatBody(c.channels, c.rate, c.bits)) + Chunk("data", samples) +
        Chunk("cue ", VadTest::CueBody({{.id = 1, .sampleOffset = 5}, {.id = 2, .sampleOffset = 100}})) + adtl +
        Chunk("voza", VadTest::VozaBody("2025/01/02", "03:04:05", "c")) + List("INFO", Chunk("ISFT", "vad")) +
        Chunk("odd!", "odd"));
    const std::string in = (folder / "in.wav").string();
    VadTest::WriteFile(in, source);
    CRiffWaveModel model = RiffWave::ReadRiffWave(in);

    const std::string full = (folder / "full.wav").string();
    {
      WideUse::CFileStream out;
      ASSERT_TRUE(out.Open(full, "w"));
      model.SaveFull(out);
      ASSERT_TRUE(out.Close());
    }
    const std::string streamed = (folder / "streamed.wav").string();
    {
      RiffWave::CRiffWaveWriter writer;
      ASSERT_TRUE(writer.Open(streamed, model));
      ASSERT_EQ(writer.Write(samples.data(), samples.size()), samples.size());
      ASSERT_TRUE(writer.Close());
    }
    // Python reports the sample width in bytes, hence bits / 8.
    const std::string expectedPython = std::to_string(c.channels) + " " + std::to_string(c.bits / 8) + " " +
                                       std::to_string(c.rate) + " " + std::to_string(c.frames) + " " + Hex(samples);
    for (const std::string& path : {full, streamed}) {
      const SoxView sox = AskSox(path);
      EXPECT_EQ(sox.rate, std::to_string(c.rate)) << path;
      EXPECT_EQ(sox.channels, std::to_string(c.channels)) << path;
      EXPECT_EQ(sox.bits, std::to_string(c.bits)) << path;
      EXPECT_EQ(sox.frames, std::to_string(c.frames)) << path;
      EXPECT_TRUE(sox.samples == samples) << path << ": sox decodes other samples";
      EXPECT_EQ(AskPython(path), expectedPython) << path;
      // And our own reader still finds the marks.
      const CRiffWaveModel back = RiffWave::ReadRiffWave(path);
      EXPECT_EQ(back.GetFrameCount(), static_cast<std::int64_t>(c.frames));
      ASSERT_EQ(back.cue.GetCount(), 2);
      EXPECT_EQ(back.cue.points[1].dwSampleOffset, 100u);
      ASSERT_EQ(back.adtl.labels.size(), 2u);
      // The label's stored bytes come back unchanged after both writes.
      EXPECT_EQ(back.adtl.labels[1].text, "\x82\xA0");
    }
  }
}

// sox synthesizes 0.25 s at 16000 Hz, that is 4000 mono 16-bit frames, which the later checks
// expect.
TEST(IndependentReaders, AFileSoxWroteReadsHereWithTheMarksAddedToIt) {
  if (!Installed("sox") || !Installed("python3")) GTEST_SKIP() << "sox or python3 is not installed";
  WaveTest::ScopedTempDir temp;
  VadTest::ScratchFolder folder;
  const std::string soxFile = (folder / "sox.wav").string();
  const auto made = RunTool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", soxFile, "synth", "0.25", "sine", "440"});
  ASSERT_TRUE(made && made->status == 0);
  const std::string soxBytes = VadTest::ReadFile(soxFile);
  ASSERT_EQ(soxBytes.substr(0, 4), "RIFF");
  // sox writes no cue chunk of its own, so the marks are added after its
  // chunks, and the RIFF size grown to cover them.
  ASSERT_EQ(soxBytes.find("cue "), std::string::npos);
  const std::string marks =
      Chunk("cue ", VadTest::CueBody({{.id = 1, .sampleOffset = 0}, {.id = 2, .sampleOffset = 1600},
                                      {.id = 3, .sampleOffset = 4000}})) +
      List("adtl", Chunk("labl", VadTest::LabelBody(2, "mid")) + Chunk("labl", VadTest::LabelBody(3, "end")));
  std::string marked = soxBytes + marks;
  // The RIFF size at bytes 4 to 7 becomes the new total less the 8-byte RIFF header, so the
  // appended chunks lie inside it.
  marked.replace(4, 4, Le32(static_cast<std::uint32_t>(marked.size() - 8)));
  const std::string in = (folder / "marked.wav").string();
  VadTest::WriteFile(in, marked);
  const SoxView original = AskSox(soxFile);
  ASSERT_EQ(original.frames, "4000");

  CRiffWaveModel model = RiffWave::ReadRiffWave(in);
  EXPECT_EQ(model.format.nSamplesPerSec, 16000u);
  EXPECT_EQ(model.format.nChannels, 1);
  EXPECT_EQ(model.format.wBitsPerSample, 16);
  EXPECT_EQ(model.GetFrameCount(), 4000);
  EXPECT_TRUE(RegionBytes(model.data) == original.samples);
  ASSERT_EQ(model.cue.GetCount(), 3);
  EXPECT_EQ(model.cue.points[1].dwSampleOffset, 1600u);
  std::vector<RiffWave::CPositionedLabel> labels;
  // Cue 1 has no label, so only two entries come back, in adtl order. They are positioned at 1600
  // and 4000, the last equal to the frame count.
  model.GetPositionedLabels(labels);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].label.text, "mid");
  EXPECT_EQ(labels[0].position, 1600);
  EXPECT_EQ(labels[1].position, 4000);

  // Saved here, sox and Python see the same recording sox wrote.
  const std::string saved = (folder / "saved.wav").string();
  WideUse::CFileStream out;
  ASSERT_TRUE(out.Open(saved, "w"));
  model.SaveFull(out);
  ASSERT_TRUE(out.Close());
  const SoxView after = AskSox(saved);
  EXPECT_EQ(after.frames, "4000");
  EXPECT_EQ(after.rate, "16000");
  EXPECT_TRUE(after.samples == original.samples);
  // "1 2" is one channel of 2-byte samples, and the frames must match what sox decoded from its
  // own file.
  EXPECT_EQ(AskPython(saved), "1 2 16000 4000 " + Hex(original.samples));
}

}  // namespace
