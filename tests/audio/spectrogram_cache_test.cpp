#include "audio/spectrogram_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/cache_folder.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/dsp/vector_ops.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/riff_wave_reader.h"
#include "tests/audio/spectrogram_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace SpectrogramTest;
using Wave::CSpectrogramViewerCache;
using RiffWave::ReadRiffWave;

constexpr std::size_t kHead = Wave::kSpectrogramHeaderSize;

// ---- the file's geometry ----

TEST(SpectrogramGeometry, ColumnCountsAndFileSizes) {
  struct Case {
    std::int64_t frames;
    int channels, fftSize;
    std::int64_t columns, bytes;
  } cases[] = {
      {16000, 1, 1024, 33, 50819},               // 31 whole hops and a part: + 2
      {16384, 1, 512, 65, 32 + 65 * 257 * 3},    // 64 whole hops: + 1
      {0, 1, 64, 1, 32 + 33 * 3},                // one column of zeros
      {1, 2, 64, 2, 32 + 2 * 2 * 33 * 3},        // channels side by side in a column
      {32, 1, 64, 2, 32 + 2 * 33 * 3},           // exactly one hop
      {std::int64_t{1} << 32, 1, 2, (std::int64_t{1} << 32) + 1, 32 + ((std::int64_t{1} << 32) + 1) * 2 * 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wave::GetSpectrogramColumnCount(c.frames, c.fftSize / 2), c.columns) << c.frames << " / " << c.fftSize;
    EXPECT_EQ(Wave::GetSpectrogramCacheFileSize(c.frames, c.channels, c.fftSize), c.bytes)
        << c.frames << " / " << c.fftSize;
  }
}

TEST(SpectrogramGeometry, HeaderBytes) {
  const Wave::CSpectrogramCacheHeader header{2, 1024, 0x0102030405LL, 0x1112131415161718ULL};
  const std::string bytes = header.ToBytes();
  EXPECT_EQ(bytes, std::string("\x02\0\0\0" "\0\x04\0\0" "\x05\x04\x03\x02\x01\0\0\0" "\x01\0\0\0" "\0\0\0\0"
                               "\x18\x17\x16\x15\x14\x13\x12\x11", 32));
  Wave::CSpectrogramCacheHeader back;
  ASSERT_TRUE(back.FromBytes(bytes));
  EXPECT_EQ(back.channels, 2u);
  EXPECT_EQ(back.fftSize, 1024);
  EXPECT_EQ(back.frames, 0x0102030405LL);
  EXPECT_EQ(back.fingerprint, 0x1112131415161718ULL);
  EXPECT_FALSE(back.FromBytes(bytes.substr(0, 31)));
  // An earlier version's header, 0 where the version now stands.
  EXPECT_FALSE(back.FromBytes(bytes.substr(0, 16) + std::string(16, '\0')));
}

// ---- one column ----

TEST(SpectrogramColumn, LevelToGrey) {
  struct Case {
    float level;
    int grey;
  } cases[] = {
      {0.0f, 0},         {-0.3f, 0},        {-0.33f, 1},  // -0.33 / -84 x 255 = 1.0018
      {-13.09f, 39},     {-42.0f, 127},     {-83.99f, 254},
      {-84.0f, 255},     {-84.01f, 255},    {-1000.0f, 255},
      {10.0f * Platform::Dsp::LnFloor(), 255},
      {-INFINITY, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(Wave::LevelToGrey(c.level), c.grey) << c.level;
}

// The grey of a squared magnitude is that of its exact level 5 ln p, also on
// either side of every grey's edge.
TEST(SpectrogramColumn, PowerToGreyIsTheGreyOfTheExactLevel) {
  auto exact = [](float p) {
    const double level = 5.0 * std::log(static_cast<double>(p));
    return level <= -84.0 ? 255 : static_cast<int>(level / -84.0 * 255);
  };
  std::vector<float> powers = {0.0f, 1e-30f, 1e-10f, 2.9e-8f, 0.29f, 0.5f, 0.99999f};
  for (int j = 0; j <= 255; ++j) {
    const float edge = static_cast<float>(std::exp(-j * 84.0 / 1275.0));
    float below = edge, above = edge;
    for (int step = 0; step < 3; ++step) {
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, 2.0f);
      powers.insert(powers.end(), {below, above});
    }
    powers.push_back(edge);
  }
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> exponent(-18.0, 0.0);
  for (int i = 0; i < 100000; ++i) powers.push_back(static_cast<float>(std::exp(exponent(rng))));
  for (float p : powers) {
    if (p >= 1.0f) continue;
    ASSERT_EQ(Wave::PowerToGrey(p), exact(p)) << p;
  }
  EXPECT_EQ(Wave::PowerToGrey(1.0f), 0);
  EXPECT_EQ(Wave::PowerToGrey(4.0f), 0);
}

// The grey column agrees with the levels mapped one by one, but for levels
// within rounding of a grey's edge.
TEST(SpectrogramColumn, GreyColumnAgreesWithTheLevels) {
  for (int n : {64, 512, 2048}) {
    Wave::CSpectrumColumn column(n);
    std::vector<float> levels(n / 2 + 1);
    Wave::CSpectrogramPixels pixels(n / 2 + 1);
    int differences = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
      std::vector<float> frame = Noise(1, n, 1.0f, seed * 977)[0];
      for (int i = 0; i < n; ++i) frame[i] *= std::pow(10.0f, -4.0f * seed / 20);
      ASSERT_TRUE(column.ComputeColumn(frame.data(), n, levels.data()));
      ASSERT_TRUE(column.ComputeGreyColumn(frame.data(), n, pixels.data()));
      for (int b = 0; b <= n / 2; ++b) {
        const int g = Wave::LevelToGrey(levels[b]);
        ASSERT_LE(std::abs(pixels[b].bytes[0] - g), 1) << "N = " << n << ", bin " << b;
        differences += pixels[b].bytes[0] != g;
      }
    }
    EXPECT_LE(differences, 20 * (n / 2 + 1) / 100) << "N = " << n;
  }
}

// The column's magnitudes against the windowed DFT by its definition.
TEST(SpectrogramColumn, MatchesTheWindowedDftOfItsDefinition) {
  for (int n = 64; n <= 4096; n *= 2) {
    const std::vector<float> frame = Noise(1, n, 1.0f, static_cast<unsigned>(n))[0];
    Wave::CSpectrumColumn column(n);
    ASSERT_TRUE(column.IsValid());
    std::vector<float> levels(n / 2 + 1);
    ASSERT_TRUE(column.ComputeColumn(frame.data(), n, levels.data()));
    const std::vector<double> expected = WindowedDftMagnitudes(std::vector<double>(frame.begin(), frame.end()));
    double error = 0.0, peak = 0.0;
    for (int b = 0; b <= n / 2; ++b) {
      error = std::max(error, std::abs(std::exp(levels[b] / 10.0) - expected[b]));
      peak = std::max(peak, expected[b]);
    }
    EXPECT_LT(error / peak, 1e-5) << "N = " << n;
  }
}

TEST(SpectrogramColumn, RefusesFramesOfAnotherLength) {
  Wave::CSpectrumColumn column(64);
  std::vector<float> frame(65, 0.5f), levels(33, 7.0f);
  EXPECT_FALSE(column.ComputeColumn(frame.data(), 65, levels.data()));
  EXPECT_FALSE(column.ComputeColumn(frame.data(), 63, levels.data()));
  EXPECT_EQ(levels, std::vector<float>(33, 7.0f));
  for (int n : {0, 1, 3, 1000}) EXPECT_FALSE(Wave::CSpectrumColumn(n).IsValid()) << n;
}

// The transform's order is exact where ln N / ln 2 in floating point would
// land just below a whole number, and counts down between powers of two.
TEST(SpectrogramColumn, GetLog2IsTheOrderOfTheTransform) {
  const struct {
    int n, order;
  } cases[] = {
      {1, 0},     {2, 1},        {3, 1},          {64, 6},        {1000, 9},    {1023, 9},
      {1024, 10}, {1025, 10},    {1 << 24, 24},   {(1 << 24) - 1, 23},          {0x7FFFFFFF, 30},
      {0, -1},    {-1, -1},      {-1024, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Wave::GetLog2(c.n), c.order) << c.n;
  // Every power of two up to the largest int.
  for (int order = 0; order < 31; ++order) EXPECT_EQ(Wave::GetLog2(1 << order), order) << order;
}

TEST(SpectrogramColumn, BlendColumns) {
  const Wave::CSpectrogramPixels a = {{{0, 0, 0}}, {{200, 200, 200}}, {{255, 255, 255}}};
  const Wave::CSpectrogramPixels b = {{{100, 100, 100}}, {{0, 0, 0}}, {{255, 255, 255}}};
  struct Case {
    float f;
    std::uint8_t first, second, third;
  } cases[] = {
      {0.0f, 0, 200, 255},      // d = 0: a itself
      {0.5f, 50, 100, 255},     // d = 128
      {0.999f, 99, 0, 255},     // d = 255: 100 x 255 / 256 = 99.6; 200 x 1 / 256 = 0.78
      {0.25f, 25, 150, 255},    // d = 64
  };
  for (const Case& c : cases) {
    Wave::CSpectrogramPixels out;
    ASSERT_TRUE(Wave::BlendColumns(a, b, c.f, out));
    const Wave::CSpectrogramPixels expected = {
        {{c.first, c.first, c.first}}, {{c.second, c.second, c.second}}, {{c.third, c.third, c.third}}};
    EXPECT_EQ(out, expected) << c.f;
  }
  Wave::CSpectrogramPixels out = a;
  EXPECT_FALSE(Wave::BlendColumns(a, Wave::CSpectrogramPixels(2), 0.5f, out));
  EXPECT_EQ(out, a);
}

// ---- the cache ----

class SpectrogramCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cacheFolder_ = (folder_ / "svc").string();
    ASSERT_TRUE(cache_.SetCacheFolder(cacheFolder_));
  }

  // Opens and waits for the build; the file's bytes.
  std::string Build(const std::string& wave, int fftSize) {
    EXPECT_TRUE(cache_.Open(wave, fftSize));
    EXPECT_TRUE(WaitForBuild(cache_));
    EXPECT_FALSE(cache_.HasFailed());
    EXPECT_EQ(cache_.GetProgress(), 1.0f);
    return VadTest::ReadFile(cache_.GetPath());
  }

  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cacheFolder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  VadTest::ScratchFolder folder_;
  std::string cacheFolder_;
  CSpectrogramViewerCache cache_;
};

TEST_F(SpectrogramCacheTest, FileOfTheExampleRecording) {
  const std::string wave = WriteWave(folder_ / "a01.wav", Noise(1, 16000, 0.3f, 1));
  const std::string bytes = Build(wave, 1024);
  EXPECT_EQ(bytes.size(), 50819u);
  EXPECT_EQ(bytes.substr(0, 32),
            (Wave::CSpectrogramCacheHeader{1, 1024, 16000,
                                           RiffWave::GetCacheFingerprint(
                                               RiffWave::GetSampleFingerprint(ReadRiffWave(wave).data),
                                               RiffWave::GetCacheIdentity(wave).fileStamp)}
                 .ToBytes()));
  // Named after the recording's identity and N.
  struct stat status {};
  ASSERT_EQ(::stat(wave.c_str(), &status), 0);
  EXPECT_EQ(cache_.GetPath(), cache_.GetCacheFolder() + std::to_string(status.st_mtime) + "." +
                                  std::to_string(status.st_size) + ".a01_1024.svc");
  EXPECT_EQ(cache_.GetCacheFolder(), cacheFolder_ + "/");
  EXPECT_EQ(cache_.GetChannelCount(), 1);
  EXPECT_EQ(cache_.GetFrameCount(), 16000);
  EXPECT_EQ(cache_.GetSampleRate(), 16000u);
  EXPECT_EQ(CacheFiles().size(), 1u) << "no working file left behind";
}

// Every pixel of the built file against the spectrogram computed from its
// definition: framing (column k covers [(k - 1) h, (k + 1) h) with zeros
// outside), channel order, window, scaling and grey mapping.
TEST_F(SpectrogramCacheTest, ColumnsMatchTheDefinition) {
  struct Case {
    int channels, frames, fftSize;
  } cases[] = {
      {2, 1000, 64},   // not a multiple of the hop
      {1, 1024, 128},  // a multiple of the hop
      {3, 40, 64},     // shorter than one frame
      {1, 0, 64},      // empty: one white column
  };
  for (const Case& c : cases) {
    // Loud and quiet parts, so the levels cover the whole grey range.
    Channels channels = Noise(c.channels, c.frames, 0.5f, static_cast<unsigned>(c.frames + c.channels));
    for (std::vector<float>& channel : channels) {
      for (int i = 0; i < c.frames; ++i) channel[i] *= std::pow(10.0f, -3.0f * i / std::max(c.frames, 1));
    }
    const std::string name = "m" + std::to_string(c.channels) + "_" + std::to_string(c.frames) + ".wav";
    const std::string bytes = Build(WriteWave(folder_ / name, channels), c.fftSize);
    const std::vector<int> expected = ReferenceGreys(Quantised(channels), c.fftSize);
    ASSERT_EQ(bytes.size(), kHead + expected.size() * 3) << name;
    int mismatches = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto grey = static_cast<unsigned char>(bytes[kHead + 3 * i]);
      ASSERT_EQ(bytes[kHead + 3 * i + 1], bytes[kHead + 3 * i]) << name << " pixel " << i;
      ASSERT_EQ(bytes[kHead + 3 * i + 2], bytes[kHead + 3 * i]) << name << " pixel " << i;
      // Float rounding may tip a level just across a grey boundary.
      ASSERT_LE(std::abs(grey - expected[i]), 1) << name << " pixel " << i;
      mismatches += grey != expected[i];
    }
    EXPECT_LE(mismatches, static_cast<int>(expected.size() / 50 + 1)) << name;
  }
}

TEST_F(SpectrogramCacheTest, SilenceIsWhite) {
  const std::string bytes = Build(WriteWave(folder_ / "silence.wav", Channels(2, std::vector<float>(5000, 0.0f))), 512);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(Wave::GetSpectrogramCacheFileSize(5000, 2, 512)));
  EXPECT_EQ(bytes.find_first_not_of('\xFF', kHead), std::string::npos);
}

// A full-scale sine centred on bin 32 of N = 512: the Hamming window's mean
// 0.54 halves to |X| = 0.27 there, 10 ln 0.27 = -13.09, grey 39; the
// neighbours get 0.23 / 2, 10 ln 0.115 = -21.6, grey 65.
TEST_F(SpectrogramCacheTest, BinCentredSineGivesTheGreyOfItsLevel) {
  const int n = 512, bin = 32, frames = 8192;
  std::vector<float> sine(frames);
  for (int i = 0; i < frames; ++i) sine[i] = static_cast<float>(32767.0 / 32768 * std::sin(2 * std::numbers::pi * bin * i / n));
  const std::string bytes = Build(WriteWave(folder_ / "sine.wav", {sine}), n);
  const int bins = n / 2 + 1;
  const std::int64_t columns = Wave::GetSpectrogramColumnCount(frames, n / 2);
  for (std::int64_t k = 1; k + 1 < columns; ++k) {
    const std::size_t at = kHead + static_cast<std::size_t>(k) * bins * 3;
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + 3 * bin]), 39) << "column " << k;
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + 3 * (bin - 1)]), 65) << "column " << k;
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + 3 * (bin + 1)]), 65) << "column " << k;
    EXPECT_GT(static_cast<unsigned char>(bytes[at + 3 * (bin + 10)]), 150) << "column " << k;
  }
}

TEST_F(SpectrogramCacheTest, OpenRefusals) {
  const std::string good = WriteWave(folder_ / "good.wav", Noise(1, 100, 0.1f, 2));
  for (int n : {1000, 0, -2, 1, 3, 96, 1 << 22}) {
    EXPECT_FALSE(cache_.Open(good, n)) << n;
  }
  const std::string format32 = (folder_ / "pcm32.wav").string();
  VadTest::WriteFile(format32, VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 32)) +
                                             VadTest::Chunk("data", std::string(40, '\0'))));
  const std::string floats = (folder_ / "float.wav").string();
  VadTest::WriteFile(floats, VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 32, {}, 3)) +
                                           VadTest::Chunk("data", std::string(40, '\0'))));
  const std::string noData = (folder_ / "nodata.wav").string();
  VadTest::WriteFile(noData, VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 16))));
  const std::string rate0 = (folder_ / "rate0.wav").string();
  VadTest::WriteFile(rate0, VadTest::PcmWave(1, 0, std::string(40, '\0')));
  for (const std::string& bad : {format32, floats, noData, rate0, (folder_ / "missing.wav").string(),
                                 std::string()}) {
    ASSERT_TRUE(cache_.Open(good, 64));
    EXPECT_FALSE(cache_.Open(bad, 64)) << bad;
    EXPECT_FALSE(cache_.HasData()) << bad;
    EXPECT_EQ(cache_.GetPath(), "") << bad;
    EXPECT_FALSE(cache_.IsBuilding()) << bad;
  }
  for (int n : {64, 1024}) {
    EXPECT_TRUE(cache_.Open(good, n)) << n;
    EXPECT_TRUE(WaitForBuild(cache_));
    EXPECT_EQ(cache_.GetFftSize(), n);
  }
}

// A valid file is used as it is; the other band width builds a second file.
TEST_F(SpectrogramCacheTest, ReusesAValidFileAndKeepsOneFilePerFftSize) {
  const std::string wave = WriteWave(folder_ / "r.wav", Noise(1, 3000, 0.2f, 3));
  const std::string first = Build(wave, 512);
  const std::string path512 = cache_.GetPath();
  // Mark the file; a rebuild would overwrite the mark.
  std::string marked = first;
  marked[kHead] = '\x07';
  VadTest::WriteFile(path512, marked);

  ASSERT_TRUE(cache_.Open(wave, 512));
  EXPECT_FALSE(cache_.IsBuilding());
  EXPECT_EQ(cache_.GetPath(), path512);
  EXPECT_EQ(VadTest::ReadFile(path512), marked);

  const std::string second = Build(wave, 64);
  EXPECT_NE(cache_.GetPath(), path512);
  EXPECT_EQ(second.size(), static_cast<std::size_t>(Wave::GetSpectrogramCacheFileSize(3000, 1, 64)));
  EXPECT_EQ(CacheFiles().size(), 2u);
  EXPECT_EQ(VadTest::ReadFile(path512), marked);
}

// A file is trusted only when its size and header match the recording.
TEST_F(SpectrogramCacheTest, RebuildsAFileThatDoesNotMatch) {
  const std::string wave = WriteWave(folder_ / "v.wav", Noise(1, 3000, 0.2f, 4));
  const std::string good = Build(wave, 256);
  const std::string path = cache_.GetPath();
  Wave::CSpectrogramCacheHeader header;
  ASSERT_TRUE(header.FromBytes(good));
  const auto with = [&](auto change) {
    Wave::CSpectrogramCacheHeader other = header;
    change(other);
    return other.ToBytes() + good.substr(kHead);
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte more", good + "x"},
      {"other channel count", with([](auto& h) { h.channels = 2; })},
      {"other FFT size", with([](auto& h) { h.fftSize = 512; })},
      {"other frame count", with([](auto& h) { h.frames = 2999; })},
      {"other samples", with([](auto& h) { h.fingerprint ^= 1; })},
      {"no fingerprint", with([](auto& h) { h.fingerprint = 0; })},
      {"earlier version", good.substr(0, 16) + std::string(kHead - 16, '\0') + good.substr(kHead)},
  };
  for (const Case& c : cases) {
    cache_.Close();
    VadTest::WriteFile(path, c.bytes);
    EXPECT_FALSE(cache_.IsCacheFileValid(path)) << c.name;
    ASSERT_TRUE(cache_.Open(wave, 256)) << c.name;
    ASSERT_TRUE(WaitForBuild(cache_)) << c.name;
    EXPECT_EQ(VadTest::ReadFile(path), good) << c.name;
    EXPECT_TRUE(cache_.IsCacheFileValid(path)) << c.name;
  }
}

// Two recordings with one key (the same name, size and time in two folders)
// are told apart by their samples: the second is analysed anew, and found
// again when opened again.
TEST_F(SpectrogramCacheTest, ARecordingWithAnotherOnesKeyIsAnalysedFromItsOwnSamples) {
  fs::create_directories(folder_ / "a");
  fs::create_directories(folder_ / "b");
  const std::string a = WriteWave(folder_ / "a" / "take.wav", Noise(1, 3000, 0.5f, 11));
  const std::string b = WriteWave(folder_ / "b" / "take.wav", Noise(1, 3000, 0.5f, 12));
  for (const std::string& path : {a, b}) VadTest::SetModificationTime(path, 1700000000);
  ASSERT_EQ(WideUse::GetCacheFileKey(a), WideUse::GetCacheFileKey(b));
  const std::string ofA = Build(a, 256);
  const std::string path = cache_.GetPath();
  const std::string ofB = Build(b, 256);
  EXPECT_EQ(cache_.GetPath(), path);
  EXPECT_NE(ofB.substr(kHead), ofA.substr(kHead));
  EXPECT_EQ(ofB.substr(kHead), Build(WriteWave(folder_ / "own.wav", Noise(1, 3000, 0.5f, 12)), 256).substr(kHead))
      << "b's own spectrogram";
  ASSERT_TRUE(cache_.Open(b, 256));
  EXPECT_FALSE(cache_.IsBuilding());
  EXPECT_EQ(cache_.GetPath(), path);
  EXPECT_TRUE(cache_.IsCacheFileValid(path));
}

// A recording whose data ends before its declared length, by a little or
// by 2 GiB: the cache holds a column for every frame the file holds and no
// more, the same as for the whole file of those frames.
TEST_F(SpectrogramCacheTest, DataCutShortCostsOnlyWhatTheFileHolds) {
  const Channels loud = Noise(1, 2000, 0.5f, 5);
  const std::string bytes = Pcm16(loud);
  const std::vector<int> expected = ReferenceGreys(Quantised(loud), 64);
  for (const std::uint32_t declared : {4000u * 2, 0x80000000u + 4000}) {
    SCOPED_TRACE(declared);
    const std::string wave = (folder_ / ("cut" + std::to_string(declared) + ".wav")).string();
    VadTest::WriteFile(wave, VadTest::PcmWaveHead(1, 16000, declared) + bytes);
    const std::string file = Build(wave, 64);
    ASSERT_EQ(cache_.GetFrameCount(), 2000);
    ASSERT_EQ(file.size(), static_cast<std::size_t>(Wave::GetSpectrogramCacheFileSize(2000, 1, 64)));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_LE(std::abs(static_cast<unsigned char>(file[kHead + 3 * i]) - expected[i]), 1) << i;
    }
    EXPECT_TRUE(cache_.IsCacheFileValid(cache_.GetPath()));
  }
}

TEST_F(SpectrogramCacheTest, PrunesTheOldestSvcFilesBeforeBuilding) {
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 25; ++i) {
    const fs::path old = fs::path(cacheFolder_) / ("old" + std::to_string(i) + ".svc");
    VadTest::WriteFile(old, "x");
    fs::last_write_time(old, now - std::chrono::hours(100 - i));  // old0 is the oldest
  }
  for (int i = 0; i < 3; ++i) {
    const fs::path wave = fs::path(cacheFolder_) / ("w" + std::to_string(i) + ".wvc");
    VadTest::WriteFile(wave, "w");
    fs::last_write_time(wave, now - std::chrono::hours(1000));
  }
  fs::create_directory(fs::path(cacheFolder_) / "sub.svc");
  Build(WriteWave(folder_ / "p.wav", Noise(1, 500, 0.2f, 6)), 64);

  const std::vector<std::string> files = CacheFiles();
  for (int i = 0; i < 25; ++i) {
    const bool kept = std::find(files.begin(), files.end(), "old" + std::to_string(i) + ".svc") != files.end();
    EXPECT_EQ(kept, i >= 5) << "old" << i;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(std::find(files.begin(), files.end(), "w" + std::to_string(i) + ".wvc"), files.end());
  }
  EXPECT_TRUE(fs::is_directory(fs::path(cacheFolder_) / "sub.svc"));
  EXPECT_EQ(files.size(), 20u + 1 + 3 + 1) << "20 kept, the new file, the .wvc files and the folder";

  EXPECT_FALSE(cache_.PruneCacheFolder(1));
  EXPECT_FALSE(cache_.PruneCacheFolder(0));
  EXPECT_EQ(CacheFiles(), files);
  EXPECT_EQ(cache_.GetMaxFileCount(), 20);
  EXPECT_TRUE(cache_.PruneCacheFolder(3));
  EXPECT_EQ(cache_.GetMaxFileCount(), 3);
  EXPECT_EQ(CacheFiles().size(), 3u + 3 + 1);
}

TEST_F(SpectrogramCacheTest, CacheFolder) {
  EXPECT_TRUE(cache_.SetCacheFolder(cacheFolder_)) << "an existing folder is fine";
  const std::string fresh = (folder_ / "fresh").string();
  EXPECT_TRUE(cache_.SetCacheFolder(fresh));
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(cache_.GetCacheFolder(), fresh + "/");
  // A folder chosen in the options is made with its parents, as the waveform
  // cache's is, so it serves from the next opening on.
  const std::string nested = (folder_ / "no" / "such" / "parent").string();
  EXPECT_TRUE(cache_.SetCacheFolder(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  VadTest::WriteFile(folder_ / "plain", "x");
  EXPECT_FALSE(cache_.SetCacheFolder((folder_ / "plain" / "sub").string())) << "a file in the way";
  EXPECT_FALSE(cache_.SetCacheFolder(""));
  EXPECT_EQ(cache_.GetCacheFolder(), nested + "/");

  CSpectrogramViewerCache fresh2;
  EXPECT_EQ(fresh2.GetCacheFolder(), WideUse::GetTempFolder() + "SVCache/");
  EXPECT_TRUE(fs::is_directory(WideUse::GetTempFolder() + "SVCache"));
  EXPECT_EQ(fresh2.GetFftSize(), 1024);
}

// Closing during the build stops it and removes what it wrote; the next Open
// of the same recording builds again.
TEST_F(SpectrogramCacheTest, StoppingTheBuildDeletesItsFile) {
  // Ten hours of silence that take no disk space and long to analyse.
  const std::string wave = WriteSparseSilence(folder_ / "long.wav", 16000u * 2 * 36000);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(cache_.Open(wave, 64));
    EXPECT_TRUE(cache_.IsBuilding());
    ASSERT_TRUE(WaitForProgress(cache_));
    EXPECT_LT(cache_.GetProgress(), 1.0f);
    cache_.Close();
    EXPECT_FALSE(cache_.IsBuilding());
    EXPECT_FALSE(cache_.HasFailed()) << "Close clears the flag";
    EXPECT_EQ(cache_.GetPath(), "");
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{}) << "round " << round;
  }
}

// A stop asked through the slow-work contract returns at once; the build
// then ends as a failure, "stopped", leaves no file, and Close clears it.
TEST_F(SpectrogramCacheTest, ARequestedStopEndsTheBuildAsStopped) {
  const std::string wave = WriteSparseSilence(folder_ / "long.wav", 16000u * 2 * 36000);
  ASSERT_TRUE(cache_.Open(wave, 64));
  WideUse::ISlowWork& work = cache_;
  EXPECT_FALSE(work.HasEnded());
  EXPECT_EQ(work.GetFailure(), "");
  ASSERT_TRUE(WaitForProgress(cache_));
  work.RequestStop();
  ASSERT_TRUE(VadTest::WaitUntil([&] { return work.HasEnded(); }));
  EXPECT_LT(work.GetProgress(), 1.0f);
  EXPECT_EQ(work.GetFailure(), "stopped");
  EXPECT_EQ(cache_.GetPath(), "");
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{});
  cache_.Close();
  EXPECT_EQ(work.GetFailure(), "");
  EXPECT_TRUE(work.HasEnded());
}

// A build that cannot write its file fails: flag set, its reason, no file,
// no path, no recording. (A file may not grow past a few bytes here.)
TEST_F(SpectrogramCacheTest, FailedBuildLeavesNothing) {
  const std::string wave = WriteWave(folder_ / "f.wav", Noise(1, 500, 0.2f, 7));
  int status = 0;
  const std::string answer = VadTest::RunInChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        CSpectrogramViewerCache cache;
        if (!cache.SetCacheFolder(cacheFolder_) || !cache.Open(wave, 64) || !WaitForBuild(cache)) return std::string("?");
        std::string out = cache.HasFailed() ? "failed" : "built";
        out += cache.GetPath().empty() ? " no path" : " a path";
        out += cache.HasData() || cache.GetFrameCount() != 0 ? " data" : " no data";
        out += cache.OpenCacheStream() ? " readable" : " unreadable";
        out += cache.GetFailure().find("File too large") != std::string::npos ? " why" : " " + cache.GetFailure();
        cache.Close();
        out += cache.HasFailed() || !cache.GetFailure().empty() ? " still failed" : " cleared";
        return out;
      },
      status);
  EXPECT_EQ(answer, "failed no path no data unreadable why cleared");
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{});
  Build(wave, 64);
  EXPECT_FALSE(cache_.HasFailed());
}

// A cache folder that cannot be used gives way to the private temporary
// folder's, and says which folder failed and why.
TEST_F(SpectrogramCacheTest, AnUnusableFolderGivesWayToThePrivateTemporaryOne) {
  const std::string wave = WriteWave(folder_ / "u.wav", Noise(1, 500, 0.2f, 8));
  const std::string blocked = (folder_ / "blocked").string();
  ASSERT_TRUE(cache_.SetCacheFolder(blocked));
  fs::remove(blocked);
  VadTest::WriteFile(blocked, "a file where the folder was");
  Build(wave, 64);
  EXPECT_EQ(cache_.GetPath().rfind(WideUse::GetTempFolder() + "SVCache/", 0), 0u) << cache_.GetPath();
  EXPECT_NE(cache_.GetFolderProblem().find(blocked), std::string::npos) << cache_.GetFolderProblem();
  EXPECT_NE(cache_.GetFolderProblem().find("File exists"), std::string::npos) << cache_.GetFolderProblem();
  const std::string built = cache_.GetPath();
  cache_.Close();
  fs::remove(built);
  ASSERT_TRUE(cache_.SetCacheFolder(cacheFolder_));
  Build(wave, 64);
  EXPECT_EQ(cache_.GetFolderProblem(), "");
  EXPECT_EQ(cache_.GetPath().rfind(cacheFolder_, 0), 0u);
}

// The file being built carries a name no pruning takes, and the finished
// cache an instance holds is never pruned, whichever instance prunes.
TEST_F(SpectrogramCacheTest, NoPruningTakesACacheBeingBuiltOrHeld) {
  const std::string wave = WriteSparseSilence(folder_ / "long.wav", 16000u * 2 * 1200);
  ASSERT_TRUE(cache_.Open(wave, 64));
  ASSERT_TRUE(WaitForProgress(cache_));
  const std::vector<std::string> building = CacheFiles();
  ASSERT_EQ(building.size(), 1u);
  EXPECT_EQ(building[0].rfind(fs::path(cache_.GetPath()).filename().string() + ".", 0), 0u) << building[0];
  EXPECT_EQ(building[0].substr(building[0].size() - 5), ".part");
  // Another instance prunes down to two files, with newer ones beside it.
  const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    const fs::path newer = fs::path(cacheFolder_) / ("newer" + std::to_string(i) + ".svc");
    VadTest::WriteFile(newer, "x");
    fs::last_write_time(newer, later + std::chrono::minutes(i));
  }
  Wave::DeleteOldCacheFiles(cacheFolder_, "*.svc", 2);
  ASSERT_TRUE(WaitForBuild(cache_));
  ASSERT_FALSE(cache_.HasFailed()) << cache_.GetFailure();
  ASSERT_TRUE(cache_.IsCacheFileValid(cache_.GetPath()));
  // The finished file stays while it is open, however old it is.
  fs::last_write_time(cache_.GetPath(), later - std::chrono::hours(100));
  Wave::DeleteOldCacheFiles(cacheFolder_, "*.svc", 2, 1);
  EXPECT_TRUE(fs::exists(cache_.GetPath()));
  const std::string path = cache_.GetPath();
  cache_.Close();
  Wave::DeleteOldCacheFiles(cacheFolder_, "*.svc", 2, 1);
  EXPECT_FALSE(fs::exists(path)) << "let go, it is the oldest";
}

// The columns asked for are built before the rest, and read at once; a file
// built in that order is the same as one built from the start.
TEST_F(SpectrogramCacheTest, WantedColumnsComeFirstAndTheFileIsTheSame) {
  const Channels samples = Noise(2, 40000, 0.4f, 9);
  const std::string wave = WriteWave(folder_ / "o.wav", samples);
  const std::string inOrder = Build(wave, 64);
  const std::string first = cache_.GetPath();
  cache_.Close();
  fs::remove(first);

  const std::string longWave = WriteSparseSilence(folder_ / "long.wav", 16000u * 2 * 36000);
  ASSERT_TRUE(cache_.Open(longWave, 64));
  const std::int64_t far = 17000000;  // of about 18 million columns
  EXPECT_FALSE(cache_.IsPositionReady(far * 32));
  cache_.RequestColumns({far, far - 5000000});
  ASSERT_TRUE(VadTest::WaitUntil([&] { return cache_.IsPositionReady(far * 32); }));
  ASSERT_TRUE(VadTest::WaitUntil([&] { return cache_.IsPositionReady((far - 5000000) * 32); }));
  EXPECT_TRUE(cache_.IsBuilding());
  EXPECT_FALSE(cache_.IsColumnReady(far + 2)) << "only what was asked";
  std::vector<Wave::CSpectrogramPixels> out;
  ASSERT_TRUE(cache_.ReadColumnAt(far * 32, out)) << "readable while the rest is built";
  EXPECT_EQ(out[0], Wave::CSpectrogramPixels(33, Wave::CSpectrogramPixel{{255, 255, 255}}));
  EXPECT_FALSE(cache_.ReadColumnAt((far + 4) * 32, out)) << "not built yet";
  cache_.Close();

  // Asked for out of order from the start, the same bytes.
  ASSERT_TRUE(cache_.Open(wave, 64));
  cache_.RequestColumns({1200, 3, 600, 1249, 0});
  ASSERT_TRUE(WaitForBuild(cache_));
  ASSERT_FALSE(cache_.HasFailed());
  EXPECT_EQ(VadTest::ReadFile(cache_.GetPath()), inOrder);
}

// While the build runs, every position reads as in the finished file,
// whether its columns are kept in memory, already written or one of each,
// with the wishes moving on as a scrolling view's do; the file is the same.
TEST_F(SpectrogramCacheTest, ColumnsReadWhileBuildingAreTheFinishedOnes) {
  const int frames = 16000 * 60;  // 30001 columns of h = 32
  const std::string wave = WriteWave(folder_ / "r.wav", Noise(2, frames, 0.4f, 5));
  const std::string inOrder = Build(wave, 64);
  // Every half hop, so that both columns of a pair are read whole and blended.
  std::vector<std::vector<Wave::CSpectrogramPixels>> finished(frames / 16 + 1);
  for (std::size_t k = 0; k < finished.size(); ++k) ASSERT_TRUE(cache_.ReadColumnAt(k * 16, finished[k]));
  const std::string path = cache_.GetPath();
  cache_.Close();
  fs::remove(path);

  ASSERT_TRUE(cache_.Open(wave, 64));
  const std::int64_t columns = Wave::GetSpectrogramColumnCount(frames, 32);
  std::vector<Wave::CSpectrogramPixels> out;
  auto expect = [&](std::int64_t position, const std::string& what) {
    ASSERT_TRUE(cache_.ReadColumnAt(position, out)) << what << ", position " << position;
    ASSERT_EQ(out, finished[static_cast<std::size_t>(position / 16)]) << what << ", position " << position;
  };
  for (std::int64_t round = 0; cache_.IsBuilding(); ++round) {
    // A screenful ahead of the build, then its neighbours once it may have
    // been written: pairs of a kept column and a written one, either way.
    std::vector<std::int64_t> screen;
    for (std::int64_t i = 0; i < 1024; ++i) screen.push_back(columns - 3 - (round * 7 + i * 29) % (columns / 2));
    for (const int shift : {0, 1, -2}) {
      std::vector<std::int64_t> wanted;
      for (const std::int64_t column : screen) wanted.push_back(column + shift);
      cache_.RequestColumns(wanted);
      for (const std::int64_t column : wanted) {
        ASSERT_TRUE(VadTest::WaitUntil([&] { return cache_.IsPositionReady(column * 32); }));
        expect(column * 32 + 16, "round " + std::to_string(round));
        // The columns beside are there when an earlier screen or the rest has reached them.
        for (const std::int64_t position : {column * 32 - 16, column * 32 + 48})
          if (position <= frames && cache_.IsPositionReady(position)) expect(position, "round " + std::to_string(round));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (std::int64_t k = round % 3; k < static_cast<std::int64_t>(finished.size()); k += 3)
      if (cache_.IsPositionReady(k * 16)) expect(k * 16, "sweep " + std::to_string(round));
  }
  ASSERT_FALSE(cache_.HasFailed());
  EXPECT_EQ(VadTest::ReadFile(cache_.GetPath()), inOrder);
  for (std::size_t k = 0; k < finished.size(); k += 7) expect(static_cast<std::int64_t>(k * 16), "once built");
}

// ---- reading columns back ----

class SpectrogramReadTest : public SpectrogramCacheTest {
 protected:
  // A recording of `frames` frames with a hand-made cache whose column k holds
  // 10 k + 3 c + (bin & 1) for channel c.
  void OpenWithColumns(int channels, std::int64_t frames, int fftSize) {
    const std::string wave = WriteWave(folder_ / "cols.wav", Channels(channels, std::vector<float>(frames, 0.1f)));
    ASSERT_TRUE(cache_.Open(wave, fftSize));
    ASSERT_TRUE(WaitForBuild(cache_));
    WriteCacheFile(cache_.GetPath(), channels, frames, fftSize,
                   [](std::int64_t k, int c, int b) { return 10 * k + 3 * c + (b & 1); });
    ASSERT_TRUE(cache_.IsCacheFileValid(cache_.GetPath()));
    ASSERT_TRUE(cache_.OpenCacheStream());
  }

  // Every pixel of every channel's column holds its expected grey.
  static void ExpectColumns(const std::vector<Wave::CSpectrogramPixels>& out, int bins,
                            const std::vector<std::vector<int>>& greys, const std::string& what) {
    ASSERT_EQ(out.size(), greys.size()) << what;
    for (std::size_t c = 0; c < out.size(); ++c) {
      ASSERT_EQ(out[c].size(), static_cast<std::size_t>(bins)) << what;
      for (int b = 0; b < bins; ++b) {
        const int g = greys[c][b & 1];
        ASSERT_EQ(out[c][b], (Wave::CSpectrogramPixel{{static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g),
                                                       static_cast<std::uint8_t>(g)}}))
            << what << ", channel " << c << ", bin " << b;
      }
    }
  }
};

TEST_F(SpectrogramReadTest, BlendsTheTwoColumnsAroundAPosition) {
  OpenWithColumns(2, 5000, 64);  // h = 32, K = 158
  std::vector<Wave::CSpectrogramPixels> out;
  // Column k holds 10 k + 3 c + (bin & 1), kept to a byte.
  auto blend = [](int a, int b, int d) { return ((a % 256) * (256 - d) + (b % 256) * d) / 256; };
  struct Case {
    std::int64_t position;
    std::vector<std::vector<int>> greys;  // per channel, for even and odd bins
  } cases[] = {
      {0, {{0, 1}, {3, 4}}},       // column 0 itself
      {80, {{25, 26}, {28, 29}}},  // 2.5 hops: columns 2 and 3, d = 128
      {8, {{2, 3}, {5, 6}}},       // a quarter, d = 64: 0 x 192 / 256 + 10 x 64 / 256 = 2.5
      // 4999 / 32 = 156.21875: columns 156 and 157, d = 56.
      {4999, {{blend(1560, 1570, 56), blend(1561, 1571, 56)}, {blend(1563, 1573, 56), blend(1564, 1574, 56)}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cache_.ReadColumnAt(c.position, out)) << c.position;
    ExpectColumns(out, 33, c.greys, "position " + std::to_string(c.position));
  }
  EXPECT_TRUE(cache_.ReadColumnAt(5000, out)) << "the frame count itself is allowed";
  EXPECT_FALSE(cache_.ReadColumnAt(5001, out));
  EXPECT_FALSE(cache_.ReadColumnAt(-1, out));
  cache_.CloseCacheStream();
  EXPECT_FALSE(cache_.ReadColumnAt(0, out));
}

// Columns missing from the file (it was cut after opening) read as black.
TEST_F(SpectrogramReadTest, MissingBytesReadAsBlack) {
  OpenWithColumns(1, 640, 64);  // K = 21, columns of 99 bytes
  fs::resize_file(cache_.GetPath(), kHead + 99 * 19 + 30);  // column 19 has 10 pixels, column 20 none
  std::vector<Wave::CSpectrogramPixels> out;
  ASSERT_TRUE(cache_.ReadColumnAt(19 * 32, out));
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 33u);
  for (int b = 0; b < 33; ++b) {
    const int g = b < 10 ? 190 + (b & 1) : 0;
    EXPECT_EQ(out[0][b].bytes[0], g) << "bin " << b;
  }
  ASSERT_TRUE(cache_.ReadColumnAt(19 * 32 + 16, out));  // half column 19, half column 20 (black)
  EXPECT_EQ(out[0][0].bytes[0], 95);
  EXPECT_EQ(out[0][20].bytes[0], 0);
}

}  // namespace
