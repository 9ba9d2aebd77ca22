/*
 * Runs Mark::CSegmentDetector on synthetic signals and checks its three per-sample curves (speech,
 * spectral change and energy slope), its frame layout for each rate, and its cepstrum against a
 * direct DFT. It also checks how the job ends: normally, on rates or recordings it refuses, and on
 * a stop request. The detector works as a background job, so each fixture test waits until
 * IsRunning turns false before it reads any result. The fixture turns thread priorities off for
 * the test and back on afterwards.
 */
#include "audio/segment_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <complex>
#include <numbers>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "audio/analysis_support.h"
#include "audio/fft.h"
#include "foundation/worker_thread.h"
#include "tests/audio/analysis_fixture.h"
#include "tests/support/test_support.h"

namespace {

using AnalysisTest::WaitUntil;
using Detector = Mark::CSegmentDetector;

// At this rate the layout is 160-sample frames, an 80-sample hop and a 256-point FFT; the slack
// figures below (160, 240, 480) are multiples of the hop.
constexpr int kRate = 16000;

// Tone bursts (300 Hz with a 1100 Hz partial) between gaps of silence or of
// faint noise; `edges` receives the sample positions where tones start and end.
std::vector<float> Bursts(float gapLevel, std::vector<int>& edges) {
  // The layout is gap, tone, gap, tone, gap of 4800, 6400, 4800, 6400 and 4800 samples, 27200 in
  // all. The edges fall at 4800, 11200, 16000 and 22400.
  std::vector<float> x;
  // A fixed seed makes every call give the same signal, so the edge expectations can be
  // reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-gapLevel, gapLevel);
  auto gap = [&](double seconds) {
    for (int i = 0; i < seconds * kRate; ++i) x.push_back(noise(rng));
  };
  auto tone = [&](double seconds) {
    edges.push_back(static_cast<int>(x.size()));
    for (int i = 0; i < seconds * kRate; ++i) {
      // The tone's phase restarts at i = 0 in each burst. The gap noise is added on top, so a
      // gapLevel of 0 gives pure tones.
      x.push_back(0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 300 * i / kRate)) +
                  0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 1100 * i / kRate)) + noise(rng));
    }
    edges.push_back(static_cast<int>(x.size()));
  };
  gap(0.3);
  tone(0.4);
  gap(0.3);
  tone(0.4);
  gap(0.3);
  return x;
}

class SegmentDetectorTest : public ::testing::Test {
 protected:
  // Idle priority could starve the job on a loaded machine.
  void SetUp() override { WideUse::SetThreadPrioritiesApplied(false); }
  void TearDown() override { WideUse::SetThreadPrioritiesApplied(true); }

  // Fails the test if the job is still running when WaitUntil gives up, so no result is read from
  // a live job.
  static void WaitForEnd(const Detector& d) {
    ASSERT_TRUE(WaitUntil([&d] { return !d.IsRunning(); }));
  }
};

TEST(SegmentDetectorLayout, FrameSizesPerRate) {
  struct Case {
    int rate;
    std::optional<Detector::FrameLayout> expected;
  } cases[] = {
      {16000, {{160, 80, 256}}},
      {22050, {{220, 110, 256}}},  // trunc 220.5
      {44100, {{442, 221, 512}}},  // 441 made even
      {48000, {{480, 240, 512}}},
      {8000, {{80, 40, 128}}},
      {100, {{2, 1, 128}}},          // the lowest rate with a hop of 1
      {102400, {{1024, 512, 1024}}},  // the longest frame
      {102500, std::nullopt},         // 1025 made even is too long
      {99, std::nullopt},             // hop 0: would divide by zero
      {0, std::nullopt},
      {-16000, std::nullopt},
  };
  // The cases fit this rule: frame length is rate / 100, truncated and rounded up to even; the hop
  // is half of it; the FFT size is the next power of two at or above the frame, never below 128.
  // For example, 44100 gives 441, then 442, a hop of 221 and an FFT of 512. Frames over 1024
  // samples and hops of 0 give no layout.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto layout = Detector::GetFrameLayout(c.rate);
    ASSERT_EQ(layout.has_value(), c.expected.has_value());
    if (!layout) continue;
    EXPECT_EQ(layout->frameLength, c.expected->frameLength);
    EXPECT_EQ(layout->hop, c.expected->hop);
    EXPECT_EQ(layout->fftSize, c.expected->fftSize);
  }
}

TEST_F(SegmentDetectorTest, ToneBurstsGiveBoundariesAtTheGaps) {
  // Silent gaps and gaps of faint noise must give the same boundaries; the noise keeps the gaps
  // from being exact zeros.
  for (float gapLevel : {0.0f, 0.002f}) {
    SCOPED_TRACE(gapLevel);
    std::vector<int> edges;
    const std::vector<float> x = Bursts(gapLevel, edges);
    Detector d(x, kRate);
    WaitForEnd(d);
    ASSERT_EQ(d.GetErrorCode(), Detector::kErrorNone);
    EXPECT_TRUE(d.HasEnded());
    EXPECT_EQ(d.GetFailure(), "");
    EXPECT_EQ(d.GetProgress(), 1.0f);
    const std::vector<float>& speech = d.GetSpeechCurve();
    const std::vector<float>& change = d.GetSpectralChangeCurve();
    const std::vector<float>& slope = d.GetEnergySlopeCurve();
    // Every curve is spread back to one value per input sample, not one per frame.
    ASSERT_EQ(speech.size(), x.size());
    ASSERT_EQ(change.size(), x.size());
    ASSERT_EQ(slope.size(), x.size());

    // Distance to the nearest tone edge.
    auto distance = [&edges](int i) {
      int nearest = INT_MAX;
      for (int e : edges) nearest = std::min(nearest, std::abs(i - e));
      return nearest;
    };
    auto inTone = [&edges](int i) { return (i >= edges[0] && i < edges[1]) || (i >= edges[2] && i < edges[3]); };
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i) {
      // Two frames of slack around every edge, where frames straddle it.
      if (distance(i) > 160) {
        // Away from the edges, speech takes exactly two values, 0.9 inside a tone and 0.0 outside,
        // with nothing in between.
        ASSERT_EQ(speech[i], inTone(i) ? 0.9f : 0.0f) << i;
      }
      // Six frames away the regressions no longer reach the edge: what is
      // left is the frames' own small fluctuation.
      if (distance(i) > 480) {
        ASSERT_LT(change[i], 0.1f) << i;
        ASSERT_LT(slope[i], 0.1f) << i;
      }
    }
    // A strong peak of both curves at every edge.
    for (int e : edges) {
      SCOPED_TRACE(e);
      // The window reaches two hops either side of the edge; the first edge at 4800 keeps it well
      // inside the signal.
      EXPECT_GE(*std::max_element(change.begin() + (e - 160), change.begin() + (e + 160)), 0.5f);
      EXPECT_GE(*std::max_element(slope.begin() + (e - 160), slope.begin() + (e + 160)), 0.5f);
    }
  }
}

TEST_F(SegmentDetectorTest, SpectralChangeFollowsTheSpectrumNotTheLevel) {
  // 0.4 s of a two-partial tone, the same 20 dB quieter (a level change at
  // 6400), then other partials (a spectrum change at 12800).
  auto tone = [](double f1, double f2, float amplitude, std::vector<float>& x) {
    for (int i = 0; i < 6400; ++i) {
      x.push_back(amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * f1 * i / kRate) +
                                                 0.6 * std::sin(2 * std::numbers::pi * f2 * i / kRate)));
    }
  };
  std::vector<float> x;
  tone(300, 1100, 0.5f, x);
  tone(300, 1100, 0.05f, x);
  tone(2500, 3700, 0.05f, x);
  Detector d(x, kRate);
  WaitForEnd(d);
  ASSERT_EQ(d.GetErrorCode(), Detector::kErrorNone);
  // Takes the peak within three hops (240 samples) either side of the given boundary.
  auto peakNear = [](const std::vector<float>& curve, int at) {
    return *std::max_element(curve.begin() + (at - 240), curve.begin() + (at + 240));
  };
  // A 20 dB drop leaves the spectral shape alone, so spectral change stays low at 6400 while the
  // energy slope peaks there. Only the new partials at 12800 move the change curve.
  EXPECT_LT(peakNear(d.GetSpectralChangeCurve(), 6400), 0.1f);
  EXPECT_GE(peakNear(d.GetSpectralChangeCurve(), 12800), 0.5f);
  EXPECT_GE(peakNear(d.GetEnergySlopeCurve(), 6400), 0.5f);
}

TEST_F(SegmentDetectorTest, TwelveFramesHaveNoSlopesAndFillTheCurvesByHop) {
  // (80 - 160 + 1040) / 80 = 12 frames: none lies six frames inside both ends.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> x(1040);
  // The noise has one level throughout, so frames 0 and 11 count as non-speech because of where
  // they lie at the ends, not because of the signal.
  for (float& v : x) v = noise(rng);
  Detector d(x, kRate);
  WaitForEnd(d);
  ASSERT_EQ(d.GetErrorCode(), Detector::kErrorNone);
  ASSERT_EQ(d.GetSpeechCurve().size(), x.size());
  // Frames without a full regression window get exact zeros; they are not left out or
  // extrapolated.
  EXPECT_EQ(d.GetSpectralChangeCurve(), std::vector<float>(x.size(), 0.0f));
  EXPECT_EQ(d.GetEnergySlopeCurve(), std::vector<float>(x.size(), 0.0f));
  // Frames 1 .. 10 are speech; frame t covers [40 + 80t, 120 + 80t).
  for (int i = 0; i < 1040; ++i) {
    EXPECT_EQ(d.GetSpeechCurve()[i], i >= 120 && i < 920 ? 0.9f : 0.0f) << i;
  }
}

TEST(SegmentCepstrum, MatchesTheDefinition) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> frame(160);
  for (float& v : frame) v = noise(rng);
  const std::vector<float> h = Mark::MakeAnalysisHann(160);
  // log10 |X[k]| of the windowed frame, then its inverse DFT, in double.
  std::vector<double> logMagnitude(256);
  for (int k = 0; k < 256; ++k) {
    std::complex<double> sum;
    // A direct 256-point DFT of the Hann-windowed frame, zero-padded from 160 samples. The product
    // is formed in float and then summed in double.
    for (int j = 0; j < 160; ++j) sum += double(frame[j] * h[j]) * std::polar(1.0, -2 * std::numbers::pi * j * k / 256);
    logMagnitude[k] = std::log10(std::abs(sum));
  }
  float out[Mark::CCepstrum::kOrder];
  Mark::CCepstrum cepstrum(160, 256);
  cepstrum.Compute(frame.data(), out);
  for (int i = 0; i < Mark::CCepstrum::kOrder; ++i) {
    double expected = 0.0;
    // The log magnitude of a real frame's spectrum is symmetric, so the cosine sum alone is its
    // inverse DFT, scaled by 1 / 256.
    for (int k = 0; k < 256; ++k) expected += logMagnitude[k] * std::cos(2 * std::numbers::pi * i * k / 256);
    expected /= 256;
    EXPECT_NEAR(out[i], expected, 1e-4) << i;
  }
}

TEST(SegmentCepstrum, AnEmptyBinGivesFiniteCoefficients) {
  // Equal impulses 128 samples apart, symmetric in the 160-sample window:
  // the 256-point transform's first difference stage cancels exactly, so
  // every odd bin is exactly 0.
  std::vector<float> frame(160, 0.0f);
  frame[16] = 0.5f;
  frame[144] = 0.5f;
  const std::vector<float> h = Mark::MakeAnalysisHann(160);
  std::vector<float> re(256, 0.0f), im(256, 0.0f);
  for (int j = 0; j < 160; ++j) re[j] = frame[j] * h[j];
  ASSERT_TRUE(Mark::ForwardFFT(re, im, 256));
  // This checks the premise, an exactly empty bin, before the cepstrum is tested, so a change in
  // the FFT shows up here.
  ASSERT_EQ(re[1], 0.0f);
  ASSERT_EQ(im[1], 0.0f);

  float out[Mark::CCepstrum::kOrder];
  Mark::CCepstrum cepstrum(160, 256);
  cepstrum.Compute(frame.data(), out);
  for (int i = 0; i < Mark::CCepstrum::kOrder; ++i) EXPECT_TRUE(std::isfinite(out[i])) << i;
  // Half the bins at the floor pull the mean logarithm down to about half of
  // log10 of the smallest normal float.
  EXPECT_NEAR(out[0], std::log10(FLT_MIN) / 2, 1.0);
}

TEST_F(SegmentDetectorTest, SilenceGivesZeroCurves) {
  const std::vector<float> silence(16000, 0.0f);
  Detector d(silence, kRate);
  WaitForEnd(d);
  ASSERT_EQ(d.GetErrorCode(), Detector::kErrorNone);
  EXPECT_EQ(d.GetProgress(), 1.0f);
  // Exact equality with the zero input shows that silence gives exact zeros in all three curves,
  // not tiny values, and one value per sample.
  EXPECT_EQ(d.GetSpeechCurve(), silence);
  EXPECT_EQ(d.GetSpectralChangeCurve(), silence);
  EXPECT_EQ(d.GetEnergySlopeCurve(), silence);
}

TEST_F(SegmentDetectorTest, RatesItCannotServeEndWithErrorThree) {
  // 99 and 102500 lie just outside the layout range checked above; 192000 would need a 1920-sample
  // frame, far over the 1024 limit.
  for (int rate : {99, 0, -16000, 102500, 192000}) {
    SCOPED_TRACE(rate);
    Detector d(std::vector<float>(20000, 0.25f), rate);
    WaitForEnd(d);
    EXPECT_EQ(d.GetErrorCode(), Detector::kErrorNoSamples);
    EXPECT_TRUE(d.HasEnded());
    EXPECT_NE(d.GetFailure(), "");
    // These rates end through the job (HasEnded true, a failure reason given), yet progress never
    // leaves 0.
    EXPECT_EQ(d.GetProgress(), 0.0f);
    EXPECT_TRUE(d.GetSpeechCurve().empty());
  }
}

TEST_F(SegmentDetectorTest, AStopRequestEndsTheJobWithEmptyCurves) {
  std::vector<int> edges;
  const std::vector<float> bursts = Bursts(0.0f, edges);
  std::vector<float> x;
  // About 200 s, so the cepstrum pass outlasts any scheduling delay.
  while (x.size() < 200u * kRate) x.insert(x.end(), bursts.begin(), bursts.end());

  struct Case {
    const char* when;
    float waitFor;  // progress reached before the request
  } cases[] = {{"at once", 0.0f}, {"during the cepstra", 0.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Detector d(x, kRate);
    // The stop is requested through the ISlowWork interface, not a detector-specific call.
    WideUse::ISlowWork& work = d;
    ASSERT_TRUE(WaitUntil([&] { return d.GetProgress() >= c.waitFor; }));
    EXPECT_FALSE(work.HasEnded());
    work.RequestStop();
    ASSERT_TRUE(WaitUntil([&] { return work.HasEnded(); }));
    // HasEnded and IsRunning are both awaited, so the error code and curves are read only once the
    // job has stopped running.
    WaitForEnd(d);
    EXPECT_EQ(d.GetErrorCode(), Detector::kErrorStopped);
    EXPECT_EQ(work.GetFailure(), "stopped");
    EXPECT_LT(d.GetProgress(), 1.0f);
    // A stopped job keeps no partial curves: all three are empty, not cut short.
    EXPECT_TRUE(d.GetSpeechCurve().empty());
    EXPECT_TRUE(d.GetSpectralChangeCurve().empty());
    EXPECT_TRUE(d.GetEnergySlopeCurve().empty());
  }
}

TEST_F(SegmentDetectorTest, ReadsARecordingAsTheSamplesItHolds) {
  VadTest::ScratchFolder folder;
  std::vector<int> edges;
  const std::vector<float> x = Bursts(0.0f, edges);
  // The samples pass through a 16-bit file and so are quantised. Comparing against the samples
  // read back, not against x, keeps that quantisation out of the comparison.
  const RiffWave::CRiffWaveModel model = AnalysisTest::WriteMono16(folder / "a.wav", kRate, x);
  std::vector<float> read;
  ASSERT_EQ(Mark::ReadAnalysisSamples(model, read), Mark::AnalysisSamplesResult::Read);

  Detector fromFile(model);
  Detector fromSamples(read, kRate);
  WaitForEnd(fromFile);
  WaitForEnd(fromSamples);
  ASSERT_EQ(fromFile.GetErrorCode(), Detector::kErrorNone);
  EXPECT_EQ(fromFile.GetSampleRate(), kRate);
  EXPECT_EQ(fromFile.GetSpeechCurve(), fromSamples.GetSpeechCurve());
  EXPECT_EQ(fromFile.GetSpectralChangeCurve(), fromSamples.GetSpectralChangeCurve());
  EXPECT_EQ(fromFile.GetEnergySlopeCurve(), fromSamples.GetEnergySlopeCurve());
}

TEST_F(SegmentDetectorTest, RecordingsItCannotReadStartNoJob) {
  VadTest::ScratchFolder folder;
  struct Case {
    const char* what;
    void (*spoil)(RiffWave::CRiffWaveModel&);
  } cases[] = {
      {"no data chunk", [](RiffWave::CRiffWaveModel& m) { m.data.present = false; }},
      {"over 16 MiB", [](RiffWave::CRiffWaveModel& m) { m.data.size = Mark::kAnalysisDataLimit + 2; }},
      {"no samples", [](RiffWave::CRiffWaveModel& m) { m.data.size = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes a fresh valid file of 0.1 s of 300 Hz and then spoils only the in-memory
    // model, so the refusal comes from the model's data-chunk fields.
    RiffWave::CRiffWaveModel model =
        AnalysisTest::WriteMono16(folder / "a.wav", kRate, AnalysisTest::Sine(300, 0.1, kRate));
    c.spoil(model);
    Detector d(model);
    // Refused input starts no job: IsRunning is already false right after construction, with no
    // wait.
    EXPECT_FALSE(d.IsRunning());
    EXPECT_EQ(d.GetErrorCode(), Detector::kErrorNoSamples);
    EXPECT_TRUE(d.GetSpeechCurve().empty());
  }
  // An empty sample vector is refused the same way as an unusable recording.
  Detector empty(std::vector<float>{}, kRate);
  EXPECT_FALSE(empty.IsRunning());
  EXPECT_EQ(empty.GetErrorCode(), Detector::kErrorNoSamples);
}

}  // namespace
