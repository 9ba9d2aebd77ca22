/*
 * Tests for Mark::ReadAnalysisSamples and Mark::MakeAnalysisHann. Each sample test writes a 16-bit
 * or other PCM WAVE file into a scratch folder through the fixture, reads its model, and sometimes
 * changes the declared size or spoils a field. It then checks the returned AnalysisSamplesResult
 * and the one-channel float samples. The window test checks the window's ends, its peak and how
 * two halves add up.
 */
#include "audio/analysis_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/audio/analysis_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Mark::AnalysisSamplesResult;

// A value per (frame, channel) that differs everywhere.
std::int16_t Value(int frame, int channel) {
  // Distinct channels are 1001 apart, so averaging or picking the wrong channel shows. Frame 1 of
  // channel 1 gives 1038 - 32768 = -31730.
  return static_cast<std::int16_t>((frame * 37 + channel * 1001) % 65536 - 32768);
}

// Stereo frames are averaged, and with three channels only the first is kept.
TEST(AnalysisSamples, ReadsEveryFrameAsOneChannel) {
  struct Case {
    int channels;
    const char* what;
  } cases[] = {{1, "mono as it is"}, {2, "stereo averaged"}, {3, "of three the first"}};
  // More frames than one read block, and a partial last block.
  const int frames = 2 * Mark::kAnalysisReadBlock + 7;
  VadTest::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int16_t> pcm;
    for (int f = 0; f < frames; ++f) {
      for (int ch = 0; ch < c.channels; ++ch) pcm.push_back(Value(f, ch));
    }
    const RiffWave::CRiffWaveModel model =
        AnalysisTest::WritePcm16(folder / (std::to_string(c.channels) + ".wav"), c.channels, 16000, pcm);
    // The stale 9.0f and the size check below show that the output is replaced, not appended to.
    std::vector<float> samples = {9.0f};
    ASSERT_EQ(Mark::ReadAnalysisSamples(model, samples), AnalysisSamplesResult::Read);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) {
      const float first = Value(f, 0) / 32768.0f;
      // Exact equality holds because the expectation scales by 1/32768 and averages the same way.
      const float expected = c.channels == 2 ? (first + Value(f, 1) / 32768.0f) * 0.5f : first;
      ASSERT_EQ(samples[f], expected) << f;
    }
  }
}

// The expected values show 8-bit samples as unsigned around 128 and wider ones as signed
// little-endian. Each is scaled so the lowest code gives -1, for example 8-bit 0xC0 gives (192 -
// 128) / 128 = 0.5. 32-bit integer and float (tag 3) data fail to read and leave no samples.
TEST(AnalysisSamples, EveryPcmWidthAndOnlyThose) {
  struct Case {
    const char* what;
    int bits;
    std::uint16_t tag;
    std::string data;
    AnalysisSamplesResult result;
    std::vector<float> samples;
  } cases[] = {
      {"8-bit", 8, 1, std::string("\x00\x80\xFF\xC0", 4), AnalysisSamplesResult::Read, {-1.0f, 0.0f, 0.9921875f, 0.5f}},
      {"16-bit", 16, 1, std::string("\x00\x80\xFF\x7F\x00\x00\x00\x40", 8), AnalysisSamplesResult::Read,
       {-1.0f, 0.999969482421875f, 0.0f, 0.5f}},
      {"24-bit", 24, 1, std::string("\x00\x00\x80\xFF\xFF\x7F\x00\x00\x00\x00\x00\x40", 12),
       AnalysisSamplesResult::Read, {-1.0f, 8388607.0f / 8388608.0f, 0.0f, 0.5f}},
      {"32-bit", 32, 1, std::string(16, '\x10'), AnalysisSamplesResult::ReadFailed, {}},
      {"float", 32, 3, std::string(16, '\x10'), AnalysisSamplesResult::ReadFailed, {}},
  };
  VadTest::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RiffWave::CRiffWaveModel model =
        AnalysisTest::WriteWave(folder / "a.wav", 1, 16000, c.bits, c.data, -1, c.tag);
    std::vector<float> samples;
    EXPECT_EQ(Mark::ReadAnalysisSamples(model, samples), c.result);
    EXPECT_EQ(samples, c.samples);
  }
}

// The declared data size is set past the 64 frames actually written. The size is checked against
// the limit times the channel count before any read.
TEST(AnalysisSamples, TheLimitCountsOneChannelsBytes) {
  struct Case {
    int channels;
    std::int64_t declaredBytes;
    AnalysisSamplesResult expected;
  } cases[] = {
      // Beyond the limit by one frame.
      {1, Mark::kAnalysisDataLimit + 2, AnalysisSamplesResult::TooLarge},
      {2, 2 * Mark::kAnalysisDataLimit + 4, AnalysisSamplesResult::TooLarge},
      // At the limit per channel the read goes ahead, and then fails on the
      // short file instead of analysing missing samples.
      {2, 2 * Mark::kAnalysisDataLimit, AnalysisSamplesResult::ReadFailed},
      {1, Mark::kAnalysisDataLimit, AnalysisSamplesResult::ReadFailed},
  };
  VadTest::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaredBytes);
    const std::vector<std::int16_t> pcm(64 * c.channels, 1000);
    const RiffWave::CRiffWaveModel model =
        AnalysisTest::WritePcm16(folder / "a.wav", c.channels, 16000, pcm, c.declaredBytes);
    // A failed or refused read also empties the output vector.
    std::vector<float> samples = {1.0f};
    EXPECT_EQ(Mark::ReadAnalysisSamples(model, samples), c.expected);
    EXPECT_TRUE(samples.empty());
  }
}

// Mono 16-bit at exactly kAnalysisDataLimit bytes, that is limit/2 samples, still reads. -16384 /
// 32768 gives -0.5.
TEST(AnalysisSamples, AcceptsExactlyTheLimit) {
  VadTest::ScratchFolder folder;
  const std::vector<std::int16_t> pcm(Mark::kAnalysisDataLimit / 2, -16384);
  const RiffWave::CRiffWaveModel model = AnalysisTest::WritePcm16(folder / "a.wav", 1, 16000, pcm);
  std::vector<float> samples;
  ASSERT_EQ(Mark::ReadAnalysisSamples(model, samples), AnalysisSamplesResult::Read);
  ASSERT_EQ(samples.size(), pcm.size());
  EXPECT_EQ(samples.back(), -0.5f);
}

TEST(AnalysisSamples, RecordingsWithoutSamples) {
  VadTest::ScratchFolder folder;
  const std::vector<std::int16_t> pcm(100, 5);
  struct Case {
    const char* what;
    // Captureless lambdas convert to this plain function pointer.
    void (*spoil)(RiffWave::CRiffWaveModel&);
  } cases[] = {
      {"no data chunk", [](RiffWave::CRiffWaveModel& m) { m.data.present = false; }},
      {"region not open", [](RiffWave::CRiffWaveModel& m) { m.data.Close(); }},
      {"no frames", [](RiffWave::CRiffWaveModel& m) { m.data.size = 0; }},
      {"no channels", [](RiffWave::CRiffWaveModel& m) { m.format.nChannels = 0; }},
      // A block align of 0 alone counts frames of the channels' samples.
      {"no frame size", [](RiffWave::CRiffWaveModel& m) { m.format.nBlockAlign = m.format.wBitsPerSample = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The model is rewritten for each case, so one case's change does not carry into the next.
    RiffWave::CRiffWaveModel model = AnalysisTest::WritePcm16(folder / "a.wav", 1, 16000, pcm);
    c.spoil(model);
    std::vector<float> samples = {1.0f};
    EXPECT_EQ(Mark::ReadAnalysisSamples(model, samples), AnalysisSamplesResult::NoData);
    EXPECT_TRUE(samples.empty());
  }
}

// Moving the caller's data region to offset 100 changes neither what is read nor the region: all
// 300 samples come back and the offset stays at 100.
TEST(AnalysisSamples, TheCallersModelKeepsItsPosition) {
  VadTest::ScratchFolder folder;
  RiffWave::CRiffWaveModel model =
      AnalysisTest::WritePcm16(folder / "a.wav", 1, 16000, std::vector<std::int16_t>(300, 7));
  model.data.Seek(100);
  std::vector<float> samples;
  ASSERT_EQ(Mark::ReadAnalysisSamples(model, samples), AnalysisSamplesResult::Read);
  EXPECT_EQ(samples.size(), 300u);
  EXPECT_EQ(model.data.GetOffset(), 100);
}

// h[0] is 0, h[n/2] is 1, and h[j] + h[j + n/2] is 1. Frames overlapped by half a window therefore
// sum to one. For n = 12, h[3] + h[9] = 1.
TEST(AnalysisSamples, SynthesisWindowAddsUpToOneAtHalfAWindow) {
  for (int n : {12, 160, 400}) {
    SCOPED_TRACE(n);
    const std::vector<float> h = Mark::MakeAnalysisHann(n);
    ASSERT_EQ(h.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(h[0], 0.0f);
    EXPECT_FLOAT_EQ(h[n / 2], 1.0f);
    for (int j = 0; j < n / 2; ++j) EXPECT_NEAR(h[j] + h[j + n / 2], 1.0f, 1e-6f) << j;
  }
}

}  // namespace
