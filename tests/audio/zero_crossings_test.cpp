#include "audio/zero_crossings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tests/audio/analysis_fixture.h"
#include "tests/support/test_support.h"

namespace {

using AnalysisTest::ToPcm16;
using AnalysisTest::WritePcm16;

// The snap points worked out from the 16-bit frames themselves: a stereo
// frame's average has the sign of the sum of its samples; with more
// channels the first one counts.
std::vector<std::int64_t> ExpectedPoints(const std::vector<std::int16_t>& interleaved, int channels) {
  const std::int64_t frames = static_cast<std::int64_t>(interleaved.size()) / channels;
  std::vector<std::int64_t> points{0};
  std::int64_t previous = 0;
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::size_t at = static_cast<std::size_t>(i * channels);
    const std::int64_t value = channels == 2 ? std::int64_t{interleaved[at]} + interleaved[at + 1] : interleaved[at];
    if (!(previous == 0 && value == 0) && ((previous <= 0 && value >= 0) || (previous >= 0 && value <= 0)))
      points.push_back(i);
    previous = value;
  }
  points.push_back(frames);
  std::sort(points.begin(), points.end());
  return points;
}

std::vector<std::int16_t> Noise(int n, unsigned seed) {
  std::vector<std::int16_t> out;
  for (float x : VadTest::UniformNoise(n, seed)) out.push_back(ToPcm16(x));
  return out;
}

void Fill(std::vector<std::int16_t>& samples, std::size_t from, std::size_t to, std::int16_t value) {
  std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to),
            value);
}

struct Signal {
  const char* name;
  int channels;
  std::vector<std::int16_t> interleaved;
};

std::vector<Signal> Signals() {
  std::vector<Signal> signals;
  signals.push_back({"random noise", 1, Noise(7000, 1)});

  // Zero runs at the first and last frames and across the 2048-frame packet edges.
  std::vector<std::int16_t> runs = Noise(7000, 2);
  Fill(runs, 0, 5, 0);
  Fill(runs, 2040, 2056, 0);
  Fill(runs, 4090, 4096, 0);
  Fill(runs, 6144, 6150, 0);
  Fill(runs, 6990, 7000, 0);
  signals.push_back({"zero runs at the ends and across packet edges", 1, runs});

  // One sign for several packets, so a search passes packet edges finding nothing.
  std::vector<std::int16_t> long_runs(9000, 300);
  Fill(long_runs, 4500, 9000, -300);
  long_runs[0] = -5;
  long_runs[8999] = 5;
  signals.push_back({"one sign for several packets, crossings at the first and last frame", 1, long_runs});

  // Stereo: the right channel cancels the left in places, so the average is zero there.
  const std::vector<std::int16_t> left = Noise(6000, 3);
  const std::vector<std::int16_t> right = Noise(6000, 4);
  std::vector<std::int16_t> stereo;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const bool cancels = (i >= 2040 && i < 2060) || (i >= 5000 && i < 5003);
    stereo.push_back(left[i]);
    stereo.push_back(cancels ? static_cast<std::int16_t>(-left[i]) : right[i]);
  }
  signals.push_back({"stereo averaged", 2, stereo});

  // Three channels: only the first counts; the others are noise of their own.
  const std::vector<std::int16_t> other = Noise(3 * 5000, 5);
  std::vector<std::int16_t> three;
  const std::vector<std::int16_t> first = Noise(5000, 6);
  for (std::size_t i = 0; i < first.size(); ++i) {
    three.push_back(first[i]);
    three.push_back(other[3 * i + 1]);
    three.push_back(other[3 * i + 2]);
  }
  signals.push_back({"three channels", 3, three});
  return signals;
}

// The neighbours the full list gives: strictly above and strictly below.
std::optional<std::int64_t> NextIn(const std::vector<std::int64_t>& points, std::int64_t p) {
  const auto it = std::upper_bound(points.begin(), points.end(), p);
  return it == points.end() ? std::nullopt : std::optional<std::int64_t>(*it);
}
std::optional<std::int64_t> PreviousIn(const std::vector<std::int64_t>& points, std::int64_t p) {
  const auto it = std::lower_bound(points.begin(), points.end(), p);
  return it == points.begin() ? std::nullopt : std::optional<std::int64_t>(*std::prev(it));
}

TEST(ZeroCrossings, TheSearchAroundAPositionFindsWhatTheFullListHolds) {
  for (const Signal& signal : Signals()) {
    SCOPED_TRACE(signal.name);
    VadTest::ScratchFolder folder;
    const RiffWave::CRiffWaveModel model = WritePcm16(folder / "s.wav", signal.channels, 16000, signal.interleaved);
    const std::vector<std::int64_t> expected = ExpectedPoints(signal.interleaved, signal.channels);
    ASSERT_EQ(Wave::FindAllZeroCrossings(model), expected);
    const Wave::CZeroCrossingSearch search(model);
    const std::int64_t frames = model.GetFrameCount();
    int mismatches = 0;
    for (std::int64_t p = -2; p <= frames + 2 && mismatches < 5; ++p) {
      const std::optional<std::int64_t> next = search.Next(p);
      const std::optional<std::int64_t> previous = search.Previous(p);
      if (next != NextIn(expected, p) || previous != PreviousIn(expected, p)) {
        ++mismatches;
        ADD_FAILURE() << "at " << p << ": next " << next.value_or(-99) << " previous " << previous.value_or(-99);
      }
    }
  }
}

TEST(ZeroCrossings, SilenceHasOnlyTheEndsAndASineOnePointPerCrossing) {
  const int rate = 16000;
  const auto sine = [](double phase) {
    std::vector<std::int16_t> v(1600);
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = ToPcm16(0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 100 * i / rate + phase)));
    return v;
  };
  // 100 Hz: a zero every 80 frames. With phase 0 the zeros fall on samples,
  // each giving itself and the next frame; with phase 0.3 they fall 7.64
  // frames before every multiple of 80, so the next frame is the point.
  std::vector<std::int64_t> touching{0, 1};
  for (int k = 1; k < 20; ++k) touching.insert(touching.end(), {80 * k, 80 * k + 1});
  touching.push_back(1600);
  std::vector<std::int64_t> passing{0, 0};
  for (int k = 1; k <= 20; ++k) passing.push_back(80 * k - 7);
  passing.push_back(1600);
  const struct {
    const char* name;
    std::vector<std::int16_t> samples;
    std::vector<std::int64_t> points;
  } cases[] = {
      {"silence", std::vector<std::int16_t>(5000, 0), {0, 5000}},
      {"sine touching zero", sine(0), touching},
      {"sine passing zero", sine(0.3), passing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const RiffWave::CRiffWaveModel model = WritePcm16(folder / "s.wav", 1, rate, c.samples);
    EXPECT_EQ(Wave::FindAllZeroCrossings(model), c.points);
  }
}

TEST(ZeroCrossings, AModelWhoseSamplesCannotBeReadHasOnlyTheEnds) {
  VadTest::ScratchFolder folder;
  RiffWave::CRiffWaveModel model = WritePcm16(folder / "s.wav", 1, 16000, Noise(3000, 7));
  // Cut by another program: the region's reads come back empty.
  std::filesystem::resize_file(folder / "s.wav", 0);
  EXPECT_EQ(Wave::FindAllZeroCrossings(model), (std::vector<std::int64_t>{0, 3000}));
  const Wave::CZeroCrossingSearch search(model);
  EXPECT_EQ(search.Next(100), 3000);
  EXPECT_EQ(search.Previous(100), 0);
}

}  // namespace
