/*
 * Checks Wave::CSparseLowPass followed by Wave::CLinearResampler against a reference path:
 * Wave::CFirLowPass, then dropping its taps / 2 delay, then the same downsampler. Both paths take
 * a stereo noise stream cut into packets of cycling sizes. The sparse filter is set up with the
 * same designed taps, the delay and the factor 1 / ratio, and it removes the delay itself. A
 * second test covers the setups and packets it refuses.
 */
#include "audio/sparse_low_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/fir_low_pass.h"
#include "audio/linear_resampler.h"
#include "audio/wave_packet2.h"
#include "tests/audio/sample_test_support.h"

namespace {

using Wave::CFirLowPass;
using Wave::CLinearResampler;
using Wave::CSparseLowPass;
using Wave::CWavePacket2;

using AudioTest::AppendTo;
using AudioTest::Noise;

// Both paths use the same coefficients. The cutoff is a fraction of the sample rate, as the cases
// pass 8000 / rate. A failed design marks the test failed but still returns the designer's taps.
std::vector<float> Taps(int count, double cutoff) {
  CFirLowPass design;
  design.SetTapCount(count);
  design.SetCutoff(cutoff);
  EXPECT_TRUE(design.DesignTaps());
  return design.GetTaps();
}

// The stream through a full low-pass, its first taps / 2 samples dropped,
// then downsampled by `ratio`, in packets of `sizes` (cycled).
std::vector<std::vector<float>> FullPath(const std::vector<std::vector<float>>& input, int taps, double cutoff,
                                         double ratio, const std::vector<int>& sizes) {
  CFirLowPass filter;
  filter.SetTapCount(taps);
  filter.SetCutoff(cutoff);
  CLinearResampler down;
  down.SetRatio(ratio);
  std::vector<std::vector<float>> out;
  // drop carries the delay still to be removed from one packet to the next. A packet shorter than
  // what remains is consumed whole, and the rest is taken from the next one.
  int drop = taps / 2;
  // Sizes cycle, so {1, 2, 3, 50} gives packets of 1, 2, 3, 50, 1, 2 and so on; the last packet is
  // cut to what remains.
  for (std::size_t done = 0, i = 0; done < input[0].size(); ++i) {
    const std::size_t count = std::min<std::size_t>(sizes[i % sizes.size()], input[0].size() - done);
    CWavePacket2 packet = AudioTest::MakePacket2(input, done, count);
    done += count;
    EXPECT_TRUE(filter.Filter(packet));
    const int n = std::min(drop, packet.GetLength());
    if (n > 0) packet.DropFront(n);
    drop -= n;
    // Packets emptied by the drop never reach the resampler.
    if (packet.GetLength() > 0) {
      EXPECT_TRUE(down.Process(packet));
      AppendTo(out, packet);
    }
  }
  return out;
}

// The same through the sparse low-pass; `filtered` receives its own output.
std::vector<std::vector<float>> SparsePath(const std::vector<std::vector<float>>& input, int taps, double cutoff,
                                           double ratio, const std::vector<int>& sizes,
                                           std::vector<std::vector<float>>* filtered = nullptr) {
  CSparseLowPass filter;
  // The delay and the factor are handed to the filter, so no separate drop follows here. Its
  // output can be empty for a short first packet.
  EXPECT_TRUE(filter.SetUp(Taps(taps, cutoff), taps / 2, 1.0 / ratio));
  CLinearResampler down;
  down.SetRatio(ratio);
  std::vector<std::vector<float>> out;
  for (std::size_t done = 0, i = 0; done < input[0].size(); ++i) {
    const std::size_t count = std::min<std::size_t>(sizes[i % sizes.size()], input[0].size() - done);
    CWavePacket2 packet = AudioTest::MakePacket2(input, done, count);
    done += count;
    EXPECT_TRUE(filter.Filter(packet));
    if (filtered != nullptr) AppendTo(*filtered, packet);
    if (packet.GetLength() > 0) {
      EXPECT_TRUE(down.Process(packet));
      AppendTo(out, packet);
    }
  }
  return out;
}

// Downsampled after it, the sparse low-pass gives what the full filter gives
// (up to the order of the sums), for the converter's ratios from 48, 44.1,
// 22.05, 8 and 4 kHz, odd and long filters, and packets cut anywhere; its own
// output is the same to the last bit however the stream is cut, and holds
// mostly zeros where the downsampler reads nothing.
TEST(SparseLowPass, DownsampledItEqualsTheFullFilter) {
  struct Case {
    int upsampledRate;  // L x source rate
    int taps;
  };
  const auto input = Noise(2, 30000, 5);
  for (const Case c : {Case{192000, 64}, Case{176400, 64}, Case{176400, 65}, Case{176400, 1024}, Case{88200, 64},
                       Case{32000, 64}, Case{20000, 64}}) {
    // For example, 176400 Hz gives a ratio of about 0.0907 and a cutoff of about 0.045, which is 8
    // kHz, the Nyquist edge of the 16 kHz output.
    const double ratio = 16000.0 / c.upsampledRate;
    const double cutoff = 8000.0 / c.upsampledRate;
    // Both references use the whole stream as one packet: full for the tolerance check, oneShot
    // for the bit-exact check of the split runs.
    const auto full = FullPath(input, c.taps, cutoff, ratio, {30000});
    std::vector<std::vector<float>> oneShot;
    SparsePath(input, c.taps, cutoff, ratio, {30000}, &oneShot);
    for (const std::vector<int>& sizes : std::vector<std::vector<int>>{{30000}, {1, 2, 3, 50}, {4096, 17}, {63, 64}}) {
      std::vector<std::vector<float>> filtered;
      const auto sparse = SparsePath(input, c.taps, cutoff, ratio, sizes, &filtered);
      const std::string label = std::to_string(c.upsampledRate) + " Hz, " + std::to_string(c.taps) + " taps, packets of " +
                                std::to_string(sizes[0]);
      ASSERT_EQ(sparse.size(), 2u) << label;
      for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(sparse[ch].size(), full[ch].size()) << label;
        for (std::size_t j = 0; j < full[ch].size(); ++j) {
          // The 2e-6 tolerance allows the two filters to add their products in different orders.
          ASSERT_NEAR(sparse[ch][j], full[ch][j], 2e-6) << label << ", output " << j;
        }
        ASSERT_EQ(filtered[ch].size(), oneShot[ch].size()) << label;
        // memcmp compares bits, so even +0 against -0 counts as a difference.
        EXPECT_EQ(std::memcmp(filtered[ch].data(), oneShot[ch].data(), filtered[ch].size() * sizeof(float)), 0)
            << label;
        const auto zeros = std::count(filtered[ch].begin(), filtered[ch].end(), 0.0f);
        // read is the share of outputs the resampler can touch, at most two inputs per output.
        // With ratio 0.0907 it is 0.181, so all but 18.1% of samples, less 2, must be exact zeros.
        // At 20000 Hz the ratio of 0.8 caps read at 1, and no zeros are required.
        const double read = std::min(1.0, 2.0 * ratio);
        EXPECT_GE(static_cast<double>(zeros), (1.0 - read) * filtered[ch].size() - 2) << label;
      }
    }
  }
}

TEST(SparseLowPass, RefusesWhatItCannotFilter) {
  const std::vector<float> taps = Taps(64, 0.05);
  CSparseLowPass filter;
  // The failed setup also leaves the filter unable to filter, as the next packet shows.
  EXPECT_FALSE(filter.SetUp({}, 32, 11.0));
  CWavePacket2 packet = AudioTest::MakePacket2({{1.0f, 2.0f}});
  EXPECT_FALSE(filter.Filter(packet));
  // A negative delay, a zero factor and a NaN factor are each refused.
  EXPECT_FALSE(filter.SetUp(taps, -1, 11.0));
  EXPECT_FALSE(filter.SetUp(taps, 32, 0.0));
  EXPECT_FALSE(filter.SetUp(taps, 32, std::nan("")));
  ASSERT_TRUE(filter.SetUp(taps, 32, 11.0));
  CWavePacket2 empty;
  EXPECT_TRUE(filter.Filter(empty));
  CWavePacket2 mono = AudioTest::MakePacket2({std::vector<float>(100, 0.5f)});
  EXPECT_TRUE(filter.Filter(mono));
  // The first 100-sample packet loses the 32-sample delay, leaving 68.
  EXPECT_EQ(mono.GetLength(), 100 - 32);
  CWavePacket2 stereo = AudioTest::MakePacket2({std::vector<float>(100, 0.5f), std::vector<float>(100, 0.5f)});
  // After a mono packet the filter refuses a stereo one; it does not adjust its channels
  // mid-stream.
  EXPECT_FALSE(filter.Filter(stereo)) << "the stream changed its channel count";
}

}  // namespace
