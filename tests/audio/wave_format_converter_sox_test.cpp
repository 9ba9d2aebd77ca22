// The format converter's copies checked against sox making the same
// conversion, in every sample format the converter reads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wave_format_converter.h"
#include "tests/audio/converter_test_support.h"

namespace {

using namespace ConverterTest;
namespace fs = std::filesystem;

bool HaveSox() { return VadTest::RunTool({"sox", "--version"}).has_value(); }

// Speech-band content: tones at 250 and 900 Hz, and in every further channel
// the same tones with other phases, so that a wrong mix or channel shows.
std::vector<std::vector<double>> Speechlike(int channels, int rate, int frames) {
  std::vector<std::vector<double>> out;
  for (int c = 0; c < channels; ++c) {
    std::vector<double> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      v[static_cast<std::size_t>(i)] = 0.3 * std::sin(2 * M_PI * 250 * t + c) + 0.25 * std::sin(2 * M_PI * 900 * t + 2 * c);
    }
    out.push_back(v);
  }
  return out;
}

class ConverterAgainstSoxTest : public ConverterTestBase {
 protected:
  VadTest::ScratchFolder folder_;
};

// Sample by sample, the copy stays within a small distance of sox's (which
// filters with a long linear-phase sinc and no dither here). The tolerance
// comes from what the converter's linear interpolation and short filter
// lose against sox's flat pass band:
//  - downsampling: at most 0.05 dB at 900 Hz, 0.6 % of 0.25 full scale or
//    48 steps of 16 bits (the 250 Hz tone loses far less), plus a step of
//    rounding in each copy: 50 steps;
//  - an 8-bit source adds its quantisation noise (74 steps rms over the
//    whole band), whose upper band the two filters shape differently: 100;
//  - upsampling 8 kHz by linear interpolation loses 0.18 dB at 900 Hz (2 %
//    or 690 steps) and leaves an image of it at 7.1 kHz (about 150 steps):
//    900.
// A copy shifted by one frame at 16 kHz would differ by some 3000 steps.
TEST_F(ConverterAgainstSoxTest, CopiesAgreeWithSoxInEveryInputFormat) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    SampleFormat format;
    int channels;
    int rate;
    int tolerance;  // in 16-bit steps
  };
  const std::vector<Case> cases = {
      {kU8, 1, 44100, 100},  {kS16, 1, 44100, 50}, {kS24, 1, 44100, 50}, {kS32, 1, 44100, 50},
      {kF32, 1, 44100, 50},  {kS16, 2, 44100, 50}, {kS24, 2, 48000, 50}, {kF32, 2, 22050, 50},
      {kS16, 4, 48000, 50},  {kS16, 1, 8000, 900},
  };
  for (const Case& c : cases) {
    const std::string label =
        std::string(c.format.name) + " x" + std::to_string(c.channels) + " at " + std::to_string(c.rate);
    const fs::path source = folder_ / "in.wav";
    const fs::path ours = folder_ / "ours.wav";
    const fs::path theirs = folder_ / "sox.wav";
    VadTest::WriteFile(source, Recording(c.format, c.rate, Speechlike(c.channels, c.rate, c.rate * 2)));
    ASSERT_TRUE(ConvertOne(source, ours)) << label;
    // Beyond two channels the copy keeps the first; sox is told to do so.
    std::vector<std::string> argv = {"sox", "-D", source.string(), "-b", "16", theirs.string()};
    if (c.channels > 2) {
      argv.insert(argv.end(), {"remix", "1", "rate", "16000"});
    } else {
      argv.insert(argv.end(), {"channels", "1", "rate", "16000"});
    }
    const auto run = VadTest::RunTool(argv);
    ASSERT_TRUE(run && run->status == 0) << label;

    const std::vector<std::int16_t> a = ReadCopy(ours).samples;
    const std::vector<std::int16_t> b = ReadCopy(theirs).samples;
    ASSERT_EQ(a.size(), 32000u) << label;
    ASSERT_GE(b.size(), 31999u) << label;
    // The first and last frames hold each filter's own start and end.
    int worst = 0;
    double sum = 0;
    for (std::size_t i = 64; i + 64 < b.size(); ++i) {
      const int d = std::abs(a[i] - b[i]);
      worst = std::max(worst, d);
      sum += static_cast<double>(d) * d;
    }
    std::printf("[ figures  ] %s: largest difference from sox %d steps, rms %.1f\n", label.c_str(), worst,
                std::sqrt(sum / static_cast<double>(b.size() - 128)));
    EXPECT_LE(worst, c.tolerance) << label;
  }
}

}  // namespace
