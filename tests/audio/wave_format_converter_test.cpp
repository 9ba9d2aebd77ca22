// The format converter: frame counts, exact same-rate conversions, where a
// click lands in the copy, the filter's pass and stop band, marks and the
// records carried along, failures, stopping, and the owner's controls.

#include "audio/wave_format_converter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "audio/fir_low_pass.h"
#include "tests/audio/converter_test_support.h"
#include "tests/wavefile/wave_test_support.h"

namespace {

using namespace ConverterTest;
using Wave::CWaveFormatConverter;
using Wave::ScaleToRate;
namespace fs = std::filesystem;

class WaveFormatConverterTest : public ConverterTestBase {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    VadTest::WriteFile(path, bytes);
    return path;
  }
  fs::path Path(const std::string& name) const { return folder_ / name; }

  // Sources may carry ltxt records, whose texts the reader puts in TMPDIR.
  WaveTest::ScopedTempDir tempDir_;
  VadTest::ScratchFolder folder_;
};

std::string CueList(const std::vector<std::uint32_t>& offsets) {
  std::vector<VadTest::CuePointSpec> points;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    points.push_back({static_cast<std::uint32_t>(i + 1), offsets[i], offsets[i]});
  }
  return VadTest::Chunk("cue ", VadTest::CueBody(points));
}

std::vector<std::uint32_t> CueOffsets(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::uint32_t> offsets;
  for (const auto& point : model.cue.points) offsets.push_back(point.dwSampleOffset);
  return offsets;
}

template <typename Records>
std::vector<std::pair<std::uint32_t, std::string>> Texts(const Records& records) {
  std::vector<std::pair<std::uint32_t, std::string>> texts;
  for (const auto& record : records) texts.emplace_back(record.cueId, record.text);
  return texts;
}

TEST(ScaleToRate, RoundsToNearestInExactArithmetic) {
  struct Case {
    std::int64_t value, to, from, expected;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (const Case c : {
           Case{0, 16000, 44100, 0},
           Case{1, 16000, 44100, 0},       // 0.36
           Case{2, 16000, 44100, 1},       // 0.73
           Case{3, 16000, 44100, 1},       // 1.09
           Case{100000, 16000, 44100, 36281},  // 36281.18
           Case{36281, 44100, 16000, 100000},  // 99999.52: truncation would give 99999
           Case{1, 1, 2, 0},  // exact halves round down
           Case{3, 1, 2, 1},
           Case{5, 1, 2, 2},
           Case{1, 1, 3, 0},
           Case{2, 1, 3, 1},
           Case{1000, 16000, 4000, 4000},
           Case{0xFFFFFFFFLL, 192000, 4000, 0xFFFFFFFFLL * 48},  // beyond 32 bits
           Case{kMax, 3, 2, kMax},                                // saturates
           Case{-5, 16000, 44100, 0},
           Case{5, 16000, 0, 0},
           Case{5, 0, 16000, 0},
           Case{5, 16000, -44100, 0},
       }) {
    EXPECT_EQ(ScaleToRate(c.value, c.to, c.from), c.expected) << c.value << " x " << c.to << " / " << c.from;
  }
}

// A mark mapped into the copy and back (as a save does) settles after one
// round trip, stays within a frame of where it was, and does not move at all
// when the copy has more frames than the recording.
TEST(ScaleToRate, MarksSettleAfterOneRoundTrip) {
  for (const std::int64_t rate : {4000, 8000, 11025, 22050, 32000, 44100, 48000, 96000}) {
    for (std::int64_t offset = 0; offset < 300000; offset += 7919 % rate + 1) {
      const std::int64_t copy = ScaleToRate(offset, 16000, rate);
      const std::int64_t back = ScaleToRate(copy, rate, 16000);
      // Half a copy frame there, half a recording frame back.
      EXPECT_LE(std::abs(back - offset) * 2 * 16000, rate + 16000) << rate << " " << offset;
      if (rate <= 16000) {
        EXPECT_EQ(back, offset) << rate;
      }
      std::int64_t settled = back;
      for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(ScaleToRate(settled, 16000, rate), copy) << rate << " " << offset << " round " << round;
        settled = ScaleToRate(ScaleToRate(settled, 16000, rate), rate, 16000);
        ASSERT_EQ(settled, back) << rate << " " << offset << " round " << round;
      }
    }
  }
}

// Many jobs of one converter, in many rates and lengths: each copy is
// 16000 Hz 16-bit mono PCM of round(N x 16000 / rate) frames (an exact half
// rounds down). The 4000 Hz
// job raises the upsampling factor to 5, and the jobs after it still come out
// right.
TEST_F(WaveFormatConverterTest, CopiesHoldTheRoundedFrameCountInTheWorkingFormat) {
  struct Case {
    int rate;
    int frames;
    int channels;
  };
  const std::vector<Case> cases = {
      {44100, 0, 1},     {44100, 1, 1},      {44100, 2, 2},     {44100, 3, 1},     {44100, 16383, 2},
      {44100, 16384, 1}, {44100, 16385, 1},  {44100, 262151, 2}, {48000, 48000, 1}, {22050, 100001, 1},
      {8000, 12345, 2},  {4000, 4001, 1},    {44100, 70000, 1}, {11025, 33333, 1}, {96000, 96001, 2},
      {16000, 20000, 2}, {32000, 70001, 1},
  };
  CWaveFormatConverter converter;
  EXPECT_EQ(converter.GetUpsamplingFactor(), 4.0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::vector<double> tone = Sine(static_cast<std::size_t>(c.frames), c.rate, 440.0, 0.25);
    const std::vector<std::vector<double>> channels(static_cast<std::size_t>(c.channels), tone);
    const fs::path source = Write("in" + std::to_string(i) + ".wav", Recording(kS16, c.rate, channels));
    ASSERT_TRUE(converter.AddJob(source.string(), Path("out" + std::to_string(i) + ".wav").string()));
  }
  EXPECT_EQ(converter.GetJobCount(), cases.size());
  RunToEnd(converter);
  EXPECT_FALSE(converter.HasFailed());
  EXPECT_EQ(converter.GetProgress(), 1.0);
  EXPECT_EQ(converter.GetJobCount(), 0u);
  EXPECT_EQ(converter.GetUpsamplingFactor(), 5.0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const double exact = static_cast<double>(c.frames) * 16000.0 / c.rate;
    // An exact half (32000 Hz, odd counts) rounds down.
    const auto expected = static_cast<std::size_t>(exact - std::floor(exact) == 0.5 ? std::floor(exact)
                                                                                    : std::floor(exact + 0.5));
    const Copy copy = ReadCopy(Path("out" + std::to_string(i) + ".wav"));
    const RiffWave::CFormatChunk& f = copy.model.format;
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 16000u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, 32000u);
    EXPECT_EQ(copy.samples.size(), expected) << c.rate << " Hz, " << c.frames << " frames";
  }
}

// Without a change of rate nothing is filtered: every sample format becomes
// 16-bit exactly (rounded half to even and saturated), a 16-bit mono source
// is copied bit for bit, stereo is averaged and more channels keep the first.
TEST_F(WaveFormatConverterTest, SameRateConversionsAreExact) {
  auto code = [](int bits, std::int64_t v) { return std::ldexp(static_cast<double>(v), 1 - bits); };
  auto even = [](double x) { return static_cast<std::int16_t>(std::clamp(std::nearbyint(x), -32768.0, 32767.0)); };
  struct Case {
    SampleFormat format;
    std::vector<std::vector<double>> channels;
    std::vector<std::int16_t> expected;
  };
  std::vector<Case> cases;
  {
    Case c{kU8, {{}}, {}};
    for (int u = 0; u < 256; ++u) {
      c.channels[0].push_back(code(8, u - 128));
      c.expected.push_back(static_cast<std::int16_t>((u - 128) * 256));
    }
    cases.push_back(c);
  }
  for (const SampleFormat& format : {kS24, kS24Extensible}) {
    Case c{format, {{}}, {}};
    for (std::int64_t v : {0LL, 1LL, 127LL, 128LL, 383LL, 384LL, 640LL, -128LL, -384LL, -129LL, 8388607LL,
                           -8388608LL, 0x123456LL, -0x123456LL}) {
      c.channels[0].push_back(code(24, v));
      c.expected.push_back(even(static_cast<double>(v) / 256.0));
    }
    cases.push_back(c);
  }
  {
    Case c{kS32, {{}}, {}};
    for (std::int64_t v : {0LL, 32768LL, 98304LL, -32768LL, -98304LL, 65535LL, 0x7FFFFFFFLL, -0x80000000LL,
                           0x12340000LL, -0x12348000LL}) {
      c.channels[0].push_back(code(32, v));
      c.expected.push_back(even(static_cast<double>(v) / 65536.0));
    }
    cases.push_back(c);
  }
  for (const SampleFormat& format : {kF32, kF32Extensible}) {
    Case c{format, {{}}, {}};
    for (double x : {0.0, 1.0, -1.0, 2.0, -3.0, 0.5 / 32768, 1.5 / 32768, 2.5 / 32768, -1.5 / 32768, 0.25,
                     -0.123456}) {
      c.channels[0].push_back(x);
      c.expected.push_back(even(static_cast<double>(static_cast<float>(x)) * 32768.0));
    }
    cases.push_back(c);
  }
  {
    Case c{kS16, {{}, {}}, {}};
    const std::vector<std::pair<int, int>> pairs = {{0, 0},     {1, 0},          {3, 0},     {1, 2},
                                                    {-1, 0},    {-3, 0},         {32767, 32767},
                                                    {-32768, -32768}, {32767, -32768}, {1000, -999}};
    for (const auto& [l, r] : pairs) {
      c.channels[0].push_back(code(16, l));
      c.channels[1].push_back(code(16, r));
      c.expected.push_back(even((l + r) / 2.0));
    }
    cases.push_back(c);
  }
  {
    Case c{kS16, {{}, {}, {}, {}}, {}};
    for (int i = 0; i < 20; ++i) {
      const int first = i * 1500 - 15000;
      c.channels[0].push_back(code(16, first));
      c.channels[1].push_back(code(16, 7));
      c.channels[2].push_back(code(16, -9000));
      c.channels[3].push_back(code(16, 32767));
      c.expected.push_back(static_cast<std::int16_t>(first));
    }
    cases.push_back(c);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string name = std::string(c.format.name) + " x" + std::to_string(c.channels.size());
    const fs::path source = Write("in" + std::to_string(i) + ".wav", Recording(c.format, 16000, c.channels));
    ASSERT_TRUE(ConvertOne(source, Path("out" + std::to_string(i) + ".wav"))) << name;
    EXPECT_EQ(ReadCopy(Path("out" + std::to_string(i) + ".wav")).samples, c.expected) << name;
  }

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<double> noise(50000);
  for (double& x : noise) x = code(16, any(rng));
  noise[100] = -1.0;
  noise[101] = code(16, 32767);
  const std::string recording = Recording(kS16, 16000, {noise});
  ASSERT_TRUE(ConvertOne(Write("mono.wav", recording), Path("mono-copy.wav")));
  const Copy copy = ReadCopy(Path("mono-copy.wav"));
  EXPECT_TRUE(copy.dataBytes == ReadCopy(Path("mono.wav")).dataBytes) << "a 16 kHz 16-bit mono source changed";
}

// A click at source frame n peaks at round(n x 16000 / rate) in the copy,
// within one frame, at block boundaries too and after an upsampling factor
// of 5; the peak's interpolated position shows no lag of the filter left.
TEST_F(WaveFormatConverterTest, ClicksLandWhereTheirTimeFallsInTheCopy) {
  for (const int rate : {44100, 48000, 22050, 11025, 8000, 4000, 32000, 96000}) {
    const int frames = std::max(rate * 3 / 2, 20000);
    const std::vector<int> clicks = {300, CWaveFormatConverter::kBlockFrames + 5, frames - 1500};
    std::vector<double> samples(static_cast<std::size_t>(frames), 0.0);
    for (int n : clicks) samples[static_cast<std::size_t>(n)] = 0.9;
    const fs::path source = Write("click.wav", Recording(kS16, rate, {samples}));
    ASSERT_TRUE(ConvertOne(source, Path("click-copy.wav"))) << rate;
    const std::vector<std::int16_t> out = ReadCopy(Path("click-copy.wav")).samples;
    for (int n : clicks) {
      const auto expected = static_cast<int>(ScaleToRate(n, 16000, rate));
      int peak = expected - 20;
      for (int i = expected - 20; i <= expected + 20; ++i) {
        if (std::abs(out.at(static_cast<std::size_t>(i))) > std::abs(out[static_cast<std::size_t>(peak)])) peak = i;
      }
      EXPECT_LE(std::abs(peak - expected), 1) << rate << " Hz, click at " << n;
      EXPECT_GT(out[static_cast<std::size_t>(peak)], 1600) << rate << " Hz: no clear click";
      // The vertex of the parabola through the peak and its neighbours.
      const double a = out[static_cast<std::size_t>(peak - 1)];
      const double b = out[static_cast<std::size_t>(peak)];
      const double c = out[static_cast<std::size_t>(peak + 1)];
      const double vertex = peak + 0.5 * (a - c) / (a - 2 * b + c);
      const double exact = static_cast<double>(n) * 16000.0 / rate;
      EXPECT_NEAR(vertex, exact, 0.25) << rate << " Hz, click at " << n;
    }
  }
}

// The amplitude of the tone at `hz` in `y` (16 kHz), by a least-squares fit
// of a sine and a cosine over the samples [from, to).
double ToneAmplitude(const std::vector<std::int16_t>& y, double hz, std::size_t from, std::size_t to) {
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2.0 * M_PI * hz * static_cast<double>(i) / 16000.0;
    const double c = std::cos(w), s = std::sin(w), v = y[i] / 32768.0;
    cc += c * c;
    ss += s * s;
    cs += c * s;
    yc += v * c;
    ys += v * s;
  }
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det;
  const double b = (ys * cc - yc * cs) / det;
  return std::hypot(a, b);
}

double Rms(const std::vector<std::int16_t>& y, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += (y[i] / 32768.0) * (y[i] / 32768.0);
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The gain in dB of the converter's FIR at `hz` for a 44.1 kHz source
// upsampled by 4 (the taps as the filter designs them).
double FilterGainDb(int taps, double hz) {
  Wave::CFirLowPass filter;
  filter.SetTapCount(taps);
  filter.SetCutoff(16000 * 0.5 / (4 * 44100.0));
  EXPECT_TRUE(filter.DesignTaps());
  std::complex<double> sum;
  const double w = 2.0 * M_PI * hz / (4 * 44100.0);
  for (std::size_t k = 0; k < filter.GetTaps().size(); ++k) sum += std::polar<double>(filter.GetTaps()[k], -w * k);
  return 20.0 * std::log10(std::abs(sum));
}

// The droop in dB of linear interpolation by 4 at `hz` for a 44.1 kHz source.
double InterpolationGainDb(double hz) {
  const double x = M_PI * hz / 44100.0;
  return 20.0 * std::log10(std::pow(std::sin(x) / (4.0 * std::sin(x / 4.0)), 2));
}

// Tones in a 44.1 kHz float source. In the pass band the level follows the
// filter's design plus the interpolation's droop; with 1024 taps a 7 kHz tone
// keeps its level within 1 dB. A 12 kHz tone, beyond the copy's 8 kHz, is
// attenuated at least as much as the filter alone attenuates it (down to the
// floor of 16-bit samples).
TEST_F(WaveFormatConverterTest, PassBandKeepsTheLevelAndTheStopBandIsRemoved) {
  constexpr double kAmplitude = 0.5;
  constexpr int kFrames = 44100 * 2;
  constexpr double kSixteenBitFloorDb = 85.0;
  for (const int taps : {64, 1024}) {
    for (const double hz : {1000.0, 7000.0, 12000.0}) {
      const std::string label = std::to_string(taps) + " taps, " + std::to_string(static_cast<int>(hz)) + " Hz";
      const fs::path source = Write("tone.wav", Recording(kF32, 44100, {Sine(kFrames, 44100, hz, kAmplitude)}));
      ASSERT_TRUE(ConvertOne(source, Path("tone-copy.wav"), taps)) << label;
      const std::vector<std::int16_t> out = ReadCopy(Path("tone-copy.wav")).samples;
      ASSERT_EQ(out.size(), 32000u);
      const std::size_t from = 1000, to = out.size() - 1000;
      const double predicted = FilterGainDb(taps, hz) + InterpolationGainDb(hz);
      if (hz < 8000) {
        const double level = 20.0 * std::log10(ToneAmplitude(out, hz, from, to) / kAmplitude);
        std::printf("[ figures  ] %s: level %.2f dB (filter and interpolation %.2f dB)\n", label.c_str(), level,
                    predicted);
        EXPECT_NEAR(level, predicted, 0.3) << label;
        if (hz == 1000.0) {
          EXPECT_NEAR(level, 0.0, 0.1) << label;
        }
        if (taps == 1024) {
          EXPECT_NEAR(level, 0.0, 1.0) << label;
        }
      } else {
        const double left = 20.0 * std::log10(Rms(out, from, to) / (kAmplitude / std::sqrt(2.0)));
        const double alias = 20.0 * std::log10(ToneAmplitude(out, 16000 - hz, from, to) / kAmplitude);
        const double stopBand = -FilterGainDb(taps, hz);
        std::printf("[ figures  ] %s: %.1f dB left (alias at %d Hz %.1f dB); the filter alone gives %.1f dB\n",
                    label.c_str(), left, static_cast<int>(16000 - hz), alias, -stopBand);
        EXPECT_LE(left, -std::min(stopBand, kSixteenBitFloorDb)) << label;
      }
    }
  }
}

// Marks go into the copy rounded to the nearest frame, and a save maps them
// back the same way, held to the recording's length: ten open-save rounds
// through conversion at 44.1 kHz move no mark after the first, and a mark at
// the very end stays at the end of the copy and of the recording.
TEST_F(WaveFormatConverterTest, MarksSurviveRepeatedRoundTripsThroughTheCopy) {
  constexpr int kRate = 44100;
  constexpr int kFrames = 150000;
  const std::string samples = SampleBytes(kS16, {Sine(kFrames, kRate, 300.0, 0.3)});
  std::vector<std::uint32_t> file = {0, 1, 2, 3, 5, 100000, 44099, 44100, 99999, kFrames - 1, kFrames, 12345, 77777};
  const std::string labels =
      VadTest::List("adtl", VadTest::Chunk("labl", VadTest::LabelBody(6, "a")) +
                                VadTest::Chunk("labl", VadTest::LabelBody(11, "end")));
  std::vector<std::uint32_t> firstCopy, firstFile;
  for (int round = 0; round < 10; ++round) {
    const std::string bytes = VadTest::Riff(VadTest::Chunk("fmt ", FormatBodyOf(kS16, 1, kRate)) +
                                            VadTest::Chunk("data", samples) + CueList(file) + labels);
    ASSERT_TRUE(ConvertOne(Write("marked.wav", bytes), Path("marked-copy.wav"))) << round;
    const Copy copy = ReadCopy(Path("marked-copy.wav"));
    const std::vector<std::uint32_t> marks = CueOffsets(copy.model);
    ASSERT_EQ(marks.size(), file.size());
    EXPECT_EQ(marks[10], copy.samples.size()) << "the end mark left the end";
    ASSERT_EQ(copy.model.adtl.labels.size(), 2u);
    EXPECT_EQ(copy.model.adtl.labels[1].text, "end");
    for (std::size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i], static_cast<std::uint32_t>(std::floor(file[i] * 16000.0 / kRate + 0.5))) << round;
    }
    // What a save writes back into the recording: the copy's last frame
    // lies up to half a copy frame beyond the recording's.
    for (std::size_t i = 0; i < marks.size(); ++i) {
      file[i] = static_cast<std::uint32_t>(std::min<std::int64_t>(ScaleToRate(marks[i], kRate, 16000), kFrames));
    }
    if (round == 0) {
      firstCopy = marks;
      firstFile = file;
    } else {
      EXPECT_EQ(marks, firstCopy) << "round " << round;
      EXPECT_EQ(file, firstFile) << "round " << round;
    }
  }
  EXPECT_EQ(firstFile[5], 100000u);
  EXPECT_EQ(firstFile[10], static_cast<std::uint32_t>(kFrames));
}

// The copy carries the marks and the whole associated-data list, and nothing
// else of the source: no playlist, no voza, no other lists or chunks. A
// source without samples gives an empty data chunk followed by the records.
TEST_F(WaveFormatConverterTest, CopiesCarryMarksAndTheAssociatedDataOnly) {
  const std::string adtl = VadTest::List(
      "adtl", VadTest::Chunk("labl", VadTest::LabelBody(1, "\x82\xa0")) +
                  VadTest::Chunk("note", VadTest::LabelBody(2, "note")) +
                  VadTest::Chunk("ltxt", VadTest::LtxtBody(2, 100, "rgn ", "text")) +
                  VadTest::Chunk("xyzw", "odd!"));
  const std::string records = CueList({441, 44100}) + VadTest::Chunk("plst", VadTest::PlaylistBody({{1, 10, 1}})) +
                              VadTest::Chunk("voza", VadTest::VozaBody("2024/01/01", "12:00:00", "c")) + adtl +
                              VadTest::List("INFO", VadTest::Chunk("INAM", "name")) +
                              VadTest::Chunk("junk", "1234");
  for (const int frames : {0, 44100}) {
    const std::string bytes = VadTest::Riff(VadTest::Chunk("fmt ", FormatBodyOf(kS16, 2, 44100)) +
                                            VadTest::Chunk("data", SampleBytes(kS16, {std::vector<double>(frames, 0.1),
                                                                                      std::vector<double>(frames, 0.1)})) +
                                            records);
    ASSERT_TRUE(ConvertOne(Write("src.wav", bytes), Path("copy.wav"))) << frames;
    const RiffWave::CRiffWaveModel source = RiffWave::ReadRiffWave(Path("src.wav").string());
    Copy copy = ReadCopy(Path("copy.wav"));
    EXPECT_EQ(copy.samples.size(), frames == 0 ? 0u : 16000u);
    EXPECT_EQ(CueOffsets(copy.model), (std::vector<std::uint32_t>{160, 16000}));
    ASSERT_EQ(copy.model.cue.points.size(), 2u);
    EXPECT_EQ(copy.model.cue.points[1].id, 2u);
    RiffWave::CAssociatedDataList& a = copy.model.adtl;
    ASSERT_TRUE(a.present);
    EXPECT_EQ(Texts(a.labels), Texts(source.adtl.labels));
    EXPECT_EQ(Texts(a.notes), Texts(source.adtl.notes));
    EXPECT_EQ(Texts(a.labels), (std::vector<std::pair<std::uint32_t, std::string>>{{1, "\x82\xa0"}}));
    ASSERT_EQ(a.texts.size(), 1u);
    EXPECT_EQ(a.texts[0].sampleLength, 100u);
    EXPECT_EQ(a.texts[0].text, "text");
    ASSERT_EQ(a.others.size(), 1u);
    EXPECT_EQ(RiffWave::FourCCToString(a.others[0].code), "xyzw");
    EXPECT_FALSE(copy.model.playlist.present);
    EXPECT_FALSE(copy.model.voza.present);
    EXPECT_TRUE(copy.model.lists.empty());
    EXPECT_TRUE(copy.model.others.empty());
  }
}

// A job that cannot be done sets the failure flag, leaves nothing at its
// target (an earlier file there stays as it was) and no temporary file, and
// stays in the list with the jobs after it.
TEST_F(WaveFormatConverterTest, FailedJobsLeaveNoOutput) {
  const std::string good = Recording(kS16, 44100, {Sine(30000, 44100, 440.0, 0.3)});
  Write("good.wav", good);
  Write("not-a-folder", "a file");
  struct Case {
    const char* name;
    std::string sourceBytes;  // empty: no source file
    std::string target;
    int taps = 0;
  };
  const std::vector<Case> cases = {
      {"missing source", "", "out.wav"},
      {"not a WAVE file", VadTest::Riff(VadTest::Chunk("data", "abcd"), {}, "AVI "), "out.wav"},
      {"compressed samples",
       VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 44100, 4, {}, 2)) + VadTest::Chunk("data", "abcd")),
       "out.wav"},
      {"a 5-byte sample",
       VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 44100, 40)) + VadTest::Chunk("data", "abcde")),
       "out.wav"},
      {"target folder is a file", good, "not-a-folder/out.wav"},
      {"three taps cannot filter", good, "out.wav", 3},
  };
  for (const Case& c : cases) {
    const fs::path source = Path("source.wav");
    fs::remove(source);
    if (!c.sourceBytes.empty()) Write("source.wav", c.sourceBytes);
    Write("out.wav", "earlier file");
    CWaveFormatConverter converter;
    if (c.taps != 0) {
      EXPECT_TRUE(converter.SetTapCount(c.taps)) << c.name;
    }
    ASSERT_TRUE(converter.AddJob(source.string(), Path(c.target).string()));
    ASSERT_TRUE(converter.AddJob(Path("good.wav").string(), Path("later.wav").string()));
    RunToEnd(converter);
    EXPECT_TRUE(converter.HasFailed()) << c.name;
    EXPECT_NE(converter.GetFailure(), "") << c.name;
    EXPECT_EQ(converter.GetProgress(), 1.0) << c.name;
    EXPECT_EQ(converter.GetJobCount(), 2u) << c.name;
    EXPECT_EQ(VadTest::ReadFile(Path("out.wav")), "earlier file") << c.name;
    EXPECT_FALSE(fs::exists(Path("later.wav"))) << c.name;
    std::vector<std::string> keep = {"good.wav", "not-a-folder", "out.wav"};
    if (!c.sourceBytes.empty()) keep.push_back("source.wav");
    EXPECT_TRUE(OtherFiles(folder_.Path(), keep).empty()) << c.name << ": " << OtherFiles(folder_.Path(), keep)[0];
  }
}

// Three taps cannot filter, but a job without a change of rate filters
// nothing and succeeds.
TEST_F(WaveFormatConverterTest, SameRateJobsNeedNoFilter) {
  const fs::path source = Write("s.wav", Recording(kS16, 16000, {Sine(1000, 16000, 440.0, 0.3), Sine(1000, 16000, 440.0, 0.3)}));
  EXPECT_TRUE(ConvertOne(source, Path("s-copy.wav"), 3));
  EXPECT_EQ(ReadCopy(Path("s-copy.wav")).samples.size(), 1000u);
}

// Lowers the largest file this process may write, for one scope; writes
// beyond it fail instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
  bool ok_ = false;
};

// A write that the file takes only in part (the disk is full) fails the
// job: no copy, no temporary file.
TEST_F(WaveFormatConverterTest, AShortWriteFailsTheJob) {
  const fs::path source = Write("long.wav", Recording(kS16, 44100, {Sine(441000, 44100, 440.0, 0.3)}));
  CWaveFormatConverter converter;
  ASSERT_TRUE(converter.AddJob(source.string(), Path("copy.wav").string()));
  {
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.ok());
    RunToEnd(converter);
  }
  EXPECT_TRUE(converter.HasFailed());
  EXPECT_EQ(converter.GetJobCount(), 1u);
  EXPECT_TRUE(OtherFiles(folder_.Path(), {"long.wav"}).empty());
}

// A data size past the file's end, up to one with its top bit set (2 GiB
// and more): the copy is that of the samples the file holds, the same as the
// copy of an honest file of them, and no file written comes near the
// declared length (a write past the bound fails the job).
TEST_F(WaveFormatConverterTest, ADataSizePastTheFileCostsOnlyWhatTheFileHolds) {
  struct Case {
    int rate;
    int channels;
  };
  for (const Case c : {Case{16256, 1}, Case{44100, 2}, Case{8000, 1}}) {
    const std::vector<std::vector<double>> channels(static_cast<std::size_t>(c.channels),
                                                    Sine(48000, c.rate, 440.0, 0.3));
    const std::string fmt = VadTest::Chunk("fmt ", FormatBodyOf(kS16, c.channels, c.rate));
    const std::string samples = SampleBytes(kS16, channels);
    const fs::path honest = Write("honest.wav", VadTest::Riff(fmt + VadTest::Chunk("data", samples)));
    const auto held = static_cast<std::uint32_t>(samples.size());
    const std::int64_t frames = ScaleToRate(48000, 16000, c.rate);
    CWaveFormatConverter reference;
    ASSERT_TRUE(reference.AddJob(honest.string(), Path("reference.wav").string()));
    RunToEnd(reference);
    ASSERT_FALSE(reference.HasFailed());
    const Copy expected = ReadCopy(Path("reference.wav"));
    ASSERT_EQ(static_cast<std::int64_t>(expected.samples.size()), frames);
    for (const std::uint32_t declared : {held + 2, held * 100, 0x80000000u + held, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::to_string(c.rate) + " Hz, declared " + std::to_string(declared));
      const fs::path lying =
          Write("lying.wav", VadTest::Riff(fmt + VadTest::Chunk("data", samples, declared)));
      CWaveFormatConverter converter;
      ASSERT_TRUE(converter.AddJob(lying.string(), Path("copy.wav").string()));
      {
        FileSizeLimit limit(static_cast<rlim_t>(64 + 2 * frames));
        ASSERT_TRUE(limit.ok());
        RunToEnd(converter);
      }
      ASSERT_FALSE(converter.HasFailed());
      EXPECT_EQ(ReadCopy(Path("copy.wav")).dataBytes, expected.dataBytes);
    }
  }
}

// A job slowed down by the longest filter, to be stopped while it runs.
class StoppedJobTest : public WaveFormatConverterTest {
 protected:
  void SetUp() override {
    WaveFormatConverterTest::SetUp();
    source_ = Write("long.wav", Recording(kS16, 44100, {Sine(44100 * 10, 44100, 440.0, 0.3)}));
  }
  // Starts the job and waits until its temporary file exists.
  void StartAndWaitForOutput(CWaveFormatConverter& converter) {
    ASSERT_TRUE(converter.SetTapCount(CWaveFormatConverter::kMaxTapCount));
    ASSERT_TRUE(converter.AddJob(source_.string(), Path("copy.wav").string()));
    ASSERT_TRUE(converter.Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (OtherFiles(folder_.Path(), {"long.wav"}).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(converter.IsRunning()) << "the job ended before it could be stopped";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fs::path source_;
};

// While running, the converter takes no job and no second start. Stopping
// mid-job waits for the threads, leaves no copy and no temporary file, sets
// no failure and keeps the job; a new start then does it.
TEST_F(StoppedJobTest, StopLeavesNothingAndKeepsTheJob) {
  CWaveFormatConverter converter;
  StartAndWaitForOutput(converter);
  EXPECT_FALSE(converter.Start()) << "started while running";
  EXPECT_FALSE(converter.AddJob(source_.string(), Path("more.wav").string())) << "a job added while running";
  converter.Stop();
  EXPECT_FALSE(converter.IsRunning());
  EXPECT_FALSE(converter.HasFailed());
  EXPECT_EQ(converter.GetProgress(), 1.0);
  EXPECT_EQ(converter.GetJobCount(), 1u);
  EXPECT_TRUE(OtherFiles(folder_.Path(), {"long.wav"}).empty());

  ASSERT_TRUE(converter.SetTapCount(CWaveFormatConverter::kDefaultTapCount));
  RunToEnd(converter);
  EXPECT_FALSE(converter.HasFailed());
  EXPECT_EQ(converter.GetJobCount(), 0u);
  EXPECT_EQ(ReadCopy(Path("copy.wav")).samples.size(), 160000u);
  EXPECT_TRUE(OtherFiles(folder_.Path(), {"long.wav", "copy.wav"}).empty());
}

// A stop asked through the slow-work contract does not wait: the threads end
// on their own, with the same result as Stop and no failure.
TEST_F(StoppedJobTest, ARequestedStopEndsTheRunAsStopDoes) {
  CWaveFormatConverter converter;
  StartAndWaitForOutput(converter);
  WideUse::ISlowWork& work = converter;
  EXPECT_FALSE(work.HasEnded());
  work.RequestStop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!work.HasEnded() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(work.HasEnded());
  EXPECT_EQ(work.GetFailure(), "");
  EXPECT_EQ(work.GetProgress(), 1.0f);
  EXPECT_EQ(converter.GetJobCount(), 1u);
  EXPECT_TRUE(OtherFiles(folder_.Path(), {"long.wav"}).empty());
  converter.Stop();
}

TEST_F(StoppedJobTest, DestroyingTheConverterStopsIt) {
  auto converter = std::make_unique<CWaveFormatConverter>();
  StartAndWaitForOutput(*converter);
  converter.reset();
  EXPECT_TRUE(OtherFiles(folder_.Path(), {"long.wav"}).empty());
}

// The owner's controls: the tap count's bounds, the cutoff ratio's range,
// an empty job list, and progress that only grows over a list of jobs.
TEST_F(WaveFormatConverterTest, OwnerControls) {
  CWaveFormatConverter converter;
  EXPECT_EQ(converter.GetTapCount(), 64);
  EXPECT_FALSE(converter.SetTapCount(64));
  EXPECT_FALSE(converter.SetTapCount(16385));
  EXPECT_TRUE(converter.SetTapCount(16384));
  EXPECT_TRUE(converter.SetTapCount(3));
  EXPECT_EQ(converter.GetTapCount(), 3);
  EXPECT_TRUE(converter.SetTapCount(64));
  EXPECT_EQ(converter.GetCutoffRatio(), 1.0);
  for (const double ignored : {1.5, -0.1, std::nan("")}) {
    converter.SetCutoffRatio(ignored);
    EXPECT_EQ(converter.GetCutoffRatio(), 1.0) << ignored;
  }
  converter.SetCutoffRatio(0.95);
  EXPECT_EQ(converter.GetCutoffRatio(), 0.95);

  EXPECT_FALSE(converter.IsRunning());
  RunToEnd(converter);
  EXPECT_FALSE(converter.HasFailed());
  EXPECT_EQ(converter.GetProgress(), 1.0);

  const fs::path source = Write("in.wav", Recording(kS16, 48000, {Sine(48000 * 3, 48000, 440.0, 0.3)}));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(converter.AddJob(source.string(), Path("out" + std::to_string(i) + ".wav").string()));
  }
  ASSERT_TRUE(converter.Start());
  double last = 0.0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (converter.IsRunning() && std::chrono::steady_clock::now() < deadline) {
    const double now = converter.GetProgress();
    EXPECT_GE(now, last);
    EXPECT_LE(now, 1.0);
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(converter.IsRunning());
  EXPECT_FALSE(converter.HasFailed());
  EXPECT_EQ(converter.GetProgress(), 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadCopy(Path("out" + std::to_string(i) + ".wav")).samples.size(), 48000u);
}

}  // namespace
