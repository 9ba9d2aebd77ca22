/*
 * Tests Mark::CPitchMark, a background job that low-passes a signal and places one pitch mark per
 * period at upward zero crossings of the low-passed signal. GetFrameLayout derives frame, hop,
 * transform and lag sizes from a sample rate, or refuses the rate. Start takes samples with a
 * rate, or a recording model, and each test waits until IsRunning is false before reading marks,
 * progress and failure text. Start refuses while a job runs, and while marks are held it returns
 * true without running until ClearPitchMarks is called. Stop, or RequestStop through
 * WideUse::ISlowWork, ends a run with the error flag set and no marks.
 */
#include "audio/pitch_mark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/analysis_support.h"
#include "foundation/worker_thread.h"
#include "tests/audio/analysis_fixture.h"
#include "tests/support/test_support.h"

namespace {

using AnalysisTest::PulseTrain;
using AnalysisTest::Sine;
using AnalysisTest::Voiced;
using AnalysisTest::WaitUntil;

class PitchMarkTest : public ::testing::Test {
 protected:
  // Idle priority could starve the job on a loaded machine.
  void SetUp() override { WideUse::SetThreadPrioritiesApplied(false); }
  void TearDown() override { WideUse::SetThreadPrioritiesApplied(true); }

  // A timeout's fatal failure returns only from this helper, and the calling test then goes on to
  // its own checks.
  void WaitForEnd() { ASSERT_TRUE(WaitUntil([this] { return !marks_.IsRunning(); })); }

  // Marks one period apart (within a sample), each at an upward zero
  // crossing of the 1 kHz signal, about one per cycle.
  void ExpectPeriodicMarks(double hz, int rate, double seconds) {
    const std::vector<int>& marks = marks_.GetPitchMarks();
    const std::vector<float>& low = marks_.GetLowPassedSignal();
    // Worked: 100 Hz at 16000 Hz gives a 160-sample period and 100 cycles in a second, so 97 to
    // 100 marks are expected, each 159 to 161 samples after the previous one.
    const double period = rate / hz;
    const double cycles = seconds * hz;
    EXPECT_GE(static_cast<double>(marks.size()), cycles - 3);
    EXPECT_LE(static_cast<double>(marks.size()), cycles);
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const int p = marks[i];
      // Marks starting at 1 or later let the sample before each mark be read for the sign change.
      ASSERT_GE(p, 1);
      EXPECT_LT(low[p - 1], 0.0f) << p;
      EXPECT_GE(low[p], 0.0f) << p;
      if (i > 0) {
        EXPECT_LE(std::fabs(marks[i] - marks[i - 1] - period), 1.0) << "after " << marks[i - 1];
      }
    }
  }

  Mark::CPitchMark marks_;
};

TEST(PitchMarkLayout, FrameSizesPerRate) {
  struct Case {
    int rate;
    std::optional<Mark::CPitchMark::FrameLayout> expected;
  } cases[] = {
      {16000, {{400, 200, 1024, 32, 192}}},
      {22050, {{552, 276, 2048, 44, 264}}},  // 551 made even
      {44100, {{1102, 551, 4096, 88, 529}}},
      {8000, {{200, 100, 512, 16, 96}}},
      {500, {{12, 6, 512, 1, 6}}},              // the lowest rate with a lag of 1
      {81959, {{2048, 1024, 4096, 163, 983}}},  // the longest frame
      {81960, std::nullopt},                    // 2049 made even is too long
      {96000, std::nullopt},
      {499, std::nullopt},  // shortest lag 0
      {0, std::nullopt},
      {-16000, std::nullopt},
  };
  // In every row the hop is half the frame, and the transform is a power of two at least twice the
  // frame and never below 512; 499 and 81960 sit just outside the accepted rates.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto layout = Mark::CPitchMark::GetFrameLayout(c.rate);
    ASSERT_EQ(layout.has_value(), c.expected.has_value());
    if (!layout) continue;
    EXPECT_EQ(layout->frameLength, c.expected->frameLength);
    EXPECT_EQ(layout->hop, c.expected->hop);
    EXPECT_EQ(layout->fftSize, c.expected->fftSize);
    EXPECT_EQ(layout->shortestLag, c.expected->shortestLag);
    EXPECT_EQ(layout->lagLimit, c.expected->lagLimit);
  }
}

TEST_F(PitchMarkTest, SinesAndPulseTrainsGiveOneMarkPerPeriod) {
  struct Case {
    const char* kind;
    double hz;
    int rate;
  } cases[] = {
      {"sine", 100, 16000}, {"sine", 150, 16000}, {"sine", 220, 16000},
      {"pulses", 100, 16000}, {"pulses", 150, 16000}, {"pulses", 220, 16000},
      {"voiced", 100, 16000}, {"voiced", 150, 16000}, {"voiced", 220, 16000},
      {"sine", 100, 22050},  // the larger transforms
      {"pulses", 150, 44100},
  };
  const double seconds = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.hz << " Hz at " << c.rate);
    marks_.ClearPitchMarks();  // one object serves every case, as the document's does
    const std::string kind = c.kind;
    // The kind picks one of three generators, and each case lasts one second at its own rate.
    ASSERT_TRUE(marks_.Start(kind == "sine"     ? Sine(c.hz, seconds, c.rate)
                             : kind == "pulses" ? PulseTrain(c.hz, seconds, c.rate)
                                                : Voiced(c.hz, seconds, c.rate),
                             c.rate));
    WaitForEnd();
    EXPECT_FALSE(marks_.HasError());
    EXPECT_EQ(marks_.GetFailure(), "");
    EXPECT_EQ(marks_.GetProgress(), 1.0f);
    ExpectPeriodicMarks(c.hz, c.rate, seconds);
  }
}

TEST_F(PitchMarkTest, TheFirstPassKeepsWhatLiesBelow1kHz) {
  struct Case {
    double hz;
    double gain;  // of the low-passed signal
  } cases[] = {{250, 1.0}, {600, 1.0}, {1400, 0.0}, {3000, 0.0}};
  // Gains of 1 and 0 within 0.01 split the cases at 1 kHz: 250 and 600 Hz pass unchanged, while
  // 1400 and 3000 Hz are removed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    marks_.ClearPitchMarks();
    const std::vector<float> x = Sine(c.hz, 0.5, 16000);
    ASSERT_TRUE(marks_.Start(x, 16000));
    WaitForEnd();
    // The 400-sample margin is one frame at 16000 Hz in the layout table.
    const std::vector<float>& low = marks_.GetLowPassedSignal();
    // Away from the ends, where the frames' windows do not add up to 1.
    for (std::size_t i = 400; i + 400 < x.size(); ++i) ASSERT_NEAR(low[i], c.gain * x[i], 0.01) << i;
  }
}

TEST_F(PitchMarkTest, NoMarksWithoutCyclesAndNoError) {
  struct Case {
    const char* what;
    std::vector<float> samples;
  } cases[] = {
      {"silence", std::vector<float>(16000, 0.0f)},
      {"shorter than one frame", Sine(100, 399.0 / 16000, 16000)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 399-sample sine is one sample short of that frame; each case still yields a low-passed
    // signal as long as its input and no error.
    ASSERT_TRUE(marks_.Start(c.samples, 16000));
    WaitForEnd();
    EXPECT_FALSE(marks_.HasError());
    EXPECT_EQ(marks_.GetProgress(), 1.0f);
    EXPECT_TRUE(marks_.GetPitchMarks().empty());
    EXPECT_EQ(marks_.GetLowPassedSignal().size(), c.samples.size());
  }
}

TEST_F(PitchMarkTest, RatesItCannotServeFailWithTheErrorFlag) {
  struct Case {
    int rate;
    bool started;  // refused at once, or ended by the job
  } cases[] = {
      {0, false},       {-8000, false}, {192001, false},
      {96000, true},    // frame longer than the largest transform
      {81960, true},    // the first such rate
      {400, true},      // shortest lag 0: would divide by zero
      {192000, true},
  };
  // Rates of 0, -8000 and 192001 are refused by Start itself, with progress 0. The rest start and
  // then end in the job with the error flag and progress 1, which puts Start's own limit between
  // 192000 and 192001.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Mark::CPitchMark marks;
    // Non-positive rates get a 16000 Hz sine so that a signal can be built at all.
    EXPECT_EQ(marks.Start(Sine(100, 0.5, c.rate > 0 ? c.rate : 16000), c.rate), c.started);
    ASSERT_TRUE(WaitUntil([&marks] { return !marks.IsRunning(); }));
    EXPECT_TRUE(marks.HasError());
    EXPECT_TRUE(marks.HasEnded());
    EXPECT_NE(marks.GetFailure(), "");
    EXPECT_TRUE(marks.GetPitchMarks().empty());
    EXPECT_EQ(marks.GetProgress(), c.started ? 1.0f : 0.0f);
  }
}

TEST_F(PitchMarkTest, StopDuringTheSecondPassLeavesNoMarks) {
  // Long enough that the second pass outlasts any scheduling delay.
  ASSERT_TRUE(marks_.Start(Sine(100, 120.0, 16000), 16000));
  // The 120-second input keeps the job busy, and progress between 0.1 and 0.99 means Stop lands in
  // the middle of the run.
  ASSERT_TRUE(WaitUntil([this] { return marks_.GetProgress() >= 0.1f; }));
  ASSERT_LT(marks_.GetProgress(), 0.99f);
  marks_.Stop();
  // IsRunning is already false when Stop returns, so Stop waits for the job to end.
  EXPECT_FALSE(marks_.IsRunning());
  EXPECT_TRUE(marks_.HasError());
  EXPECT_EQ(marks_.GetProgress(), 1.0f);
  EXPECT_TRUE(marks_.GetPitchMarks().empty());
}

// A stop asked through the slow-work contract does not wait: the job ends on
// its own with the error flag and no marks, and Stop then has nothing to do.
TEST_F(PitchMarkTest, ARequestedStopEndsTheJobAsStopDoes) {
  ASSERT_TRUE(marks_.Start(Sine(100, 120.0, 16000), 16000));
  WideUse::ISlowWork& work = marks_;
  ASSERT_TRUE(WaitUntil([this] { return marks_.GetProgress() >= 0.1f; }));
  EXPECT_FALSE(work.HasEnded());
  // The failure text stays empty while the job runs and is set once the requested stop has ended
  // it.
  EXPECT_EQ(work.GetFailure(), "");
  work.RequestStop();
  ASSERT_TRUE(WaitUntil([&work] { return work.HasEnded(); }));
  EXPECT_TRUE(marks_.HasError());
  EXPECT_NE(work.GetFailure(), "");
  EXPECT_EQ(work.GetProgress(), 1.0f);
  marks_.Stop();
  EXPECT_TRUE(marks_.GetPitchMarks().empty());
}

TEST_F(PitchMarkTest, StartRefusesWhileRunningAndKeepsMarksUntilCleared) {
  ASSERT_TRUE(marks_.Start(Sine(100, 120.0, 16000), 16000));
  // The first job is still working through its 120-second input, so this Start is refused; Stop
  // then leaves the object idle for the clear.
  EXPECT_FALSE(marks_.Start(Sine(220, 1.0, 16000), 16000));
  marks_.Stop();

  // After a finished run the marks are held: Start answers true and starts nothing.
  marks_.ClearPitchMarks();
  ASSERT_TRUE(marks_.Start(Sine(100, 1.0, 16000), 16000));
  WaitForEnd();
  const std::vector<int> first = marks_.GetPitchMarks();
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(marks_.Start(Sine(220, 1.0, 16000), 16000));
  EXPECT_FALSE(marks_.IsRunning());
  // The held marks are still the 100 Hz ones; the 220 Hz input was not analysed.
  EXPECT_EQ(marks_.GetPitchMarks(), first);

  // Cleared, the next Start extracts anew.
  marks_.ClearPitchMarks();
  ASSERT_TRUE(marks_.Start(Sine(220, 1.0, 16000), 16000));
  WaitForEnd();
  ExpectPeriodicMarks(220, 16000, 1.0);
}

TEST_F(PitchMarkTest, StartsFromARecording) {
  VadTest::ScratchFolder folder;
  const RiffWave::CRiffWaveModel model = AnalysisTest::WriteMono16(folder / "a.wav", 16000, Sine(150, 1.0, 16000));
  // Start takes both the samples and the rate from the recording the model describes, as
  // GetSampleRate confirms.
  ASSERT_TRUE(marks_.Start(model));
  WaitForEnd();
  EXPECT_FALSE(marks_.HasError());
  EXPECT_EQ(marks_.GetSampleRate(), 16000);
  ExpectPeriodicMarks(150, 16000, 1.0);
}

TEST_F(PitchMarkTest, RecordingsItCannotReadAreRefusedWithTheErrorFlag) {
  VadTest::ScratchFolder folder;
  struct Case {
    const char* what;
    void (*spoil)(RiffWave::CRiffWaveModel&);
  } cases[] = {
      {"no data chunk", [](RiffWave::CRiffWaveModel& m) { m.data.present = false; }},
      {"over 16 MiB", [](RiffWave::CRiffWaveModel& m) { m.data.size = Mark::kAnalysisDataLimit + 2; }},
      {"rate 0", [](RiffWave::CRiffWaveModel& m) { m.format.nSamplesPerSec = 0; }},
      {"rate beyond int", [](RiffWave::CRiffWaveModel& m) { m.format.nSamplesPerSec = 0xFFFFFFFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RiffWave::CRiffWaveModel model = AnalysisTest::WriteMono16(folder / "a.wav", 16000, Sine(150, 0.1, 16000));
    // Only the model is spoiled, after the file is written. Start refuses it at once, leaving the
    // job not running but the error flag set, and this includes a rate of 0xFFFFFFFF that an int
    // cannot hold.
    c.spoil(model);
    Mark::CPitchMark marks;
    EXPECT_FALSE(marks.Start(model));
    EXPECT_FALSE(marks.IsRunning());
    EXPECT_TRUE(marks.HasError());
  }
}

}  // namespace
