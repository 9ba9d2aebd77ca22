/*
 * Tests RiffWave::CSampleReader over WAVE files written into a scratch folder. Every file is a
 * ramp, so each sample value names its frame and channel. The tests cover what Open does on good,
 * bad and missing input, seeking held to the data, raw and float reads, decimated reads,
 * rate-scaled reads that carry a fraction between calls, reopening by file identity and
 * modification time, and assigning a model. Each test opens its own reader, seeks, and then checks
 * both the samples read and the reader's position afterwards.
 */
#include "audio/sample_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"

namespace {

using RiffWave::CSampleReader;

// PCM bytes of `frames` frames whose channel c of frame f holds f + 1000c.
std::string Ramp(int channels, int frames, int bits) {
  std::string bytes;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const int v = f + 1000 * c;
      switch (bits) {
        case 8:
          // 8-bit samples are stored with an offset of 128, so frame f of channel 0 is stored as f
          // + 128.
          bytes.push_back(static_cast<char>(v + 128));
          break;
        case 16:
          bytes += VadTest::Le16(static_cast<std::uint16_t>(v));
          break;
        default:  // 24: the value in the upper two bytes, so the 16-bit view shows it
          // This filler is the low byte of each 24-bit sample, and it is dropped by the 16-bit
          // view.
          bytes.push_back('\x5A');
          bytes += VadTest::Le16(static_cast<std::uint16_t>(v));
      }
    }
  }
  return bytes;
}

// Every file is 16000 Hz, and channels and bits set the block align: 2 channels × 16 bits gives 4
// bytes.
std::string Wave(int channels, int bits, const std::string& samples) {
  return VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(static_cast<std::uint16_t>(channels), 16000,
                                                                 static_cast<std::uint16_t>(bits))) +
                       VadTest::Chunk("data", samples));
}

class SampleReaderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    VadTest::WriteFile(path, bytes);
    return path.string();
  }
  CSampleReader NewReader() { return CSampleReader(&Wave::CDefaultWavePacketInterrupter::GetDefault()); }
  // A reader open on a file of Ramp frames, with `tail` bytes after them.
  CSampleReader OpenRamp(int channels, int frames, int bits, const std::string& tail = "") {
    CSampleReader reader = NewReader();
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
    // value. A failed open still returns the reader, and the test goes on.
    EXPECT_TRUE(reader.Open(Write("ramp.wav", Wave(channels, bits, Ramp(channels, frames, bits) + tail))));
    return reader;
  }

  VadTest::ScratchFolder folder_;
};

std::vector<float> Channel(const Wave::CWavePacket& packet, int c) {
  std::vector<float> out;
  packet.CopyChannel(c, out);
  return out;
}

TEST_F(SampleReaderTest, OpenOutcomes) {
  CSampleReader reader(&Wave::CDefaultWavePacketInterrupter::GetDefault());
  // A fresh reader with no file open accepts an empty path. After a good open, the same empty path
  // fails (see the loop below).
  EXPECT_TRUE(reader.Open("")) << "nothing open and nothing asked counts as unchanged";
  EXPECT_EQ(reader.GetFrameCount(), 0);

  const std::string good = Write("good.wav", Wave(2, 16, Ramp(2, 10, 16)));
  ASSERT_TRUE(reader.Open(good));
  EXPECT_EQ(reader.GetFrameCount(), 10);
  EXPECT_EQ(reader.GetFormat().nChannels, 2);
  EXPECT_EQ(reader.GetFormat().nBlockAlign, 4);

  // A "fmt " chunk with no "data" chunk is refused, but the format read from it stays visible, and
  // seeking yields 0.
  const std::string noData = Write("nodata.wav", VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 8000, 8))));
  EXPECT_FALSE(reader.Open(noData)) << "no data chunk";
  EXPECT_EQ(reader.GetFormat().nSamplesPerSec, 8000u) << "but parsed";
  EXPECT_EQ(reader.Seek(3), 0);

  // Each bad path is tried right after a good open, to show that a failed Open closes the file it
  // had: no frames, no path, reads of 0 and position 0. The bad paths are a text file, a missing
  // file, a directory and the empty string.
  for (const std::string& bad : {Write("text.wav", "not a wave file at all"), (folder_ / "missing.wav").string(),
                                 folder_.Path().string(), std::string()}) {
    ASSERT_TRUE(reader.Open(good));
    EXPECT_FALSE(reader.Open(bad)) << "'" << bad << "'";
    EXPECT_EQ(reader.GetFrameCount(), 0) << "left closed";
    EXPECT_TRUE(reader.GetModel().data.GetPath().empty());
    Wave::CRawWavePacket raw;
    EXPECT_EQ(reader.Read(raw, 4), 0);
    EXPECT_EQ(reader.GetPosition(), 0);
  }
  ASSERT_TRUE(reader.Open(good));
  // Close has the same effect as a failed open: no frames, and seeks end at 0.
  reader.Close();
  EXPECT_EQ(reader.GetFrameCount(), 0);
  EXPECT_EQ(reader.Seek(5), 0);
}

TEST_F(SampleReaderTest, SeekIsHeldToTheData) {
  // 41 bytes of 4-byte frames: 10 whole frames and a stray byte.
  CSampleReader reader = OpenRamp(2, 10, 16, "x");
  struct Case {
    std::int64_t to, reached;
  };
  // Targets below 0 clamp to 0 and targets past the data clamp to 10, including INT64_MIN and
  // INT64_MAX.
  for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{3, 3}, Case{10, 10}, Case{11, 10}, Case{1000, 10},
                       Case{INT64_MAX, 10}, Case{INT64_MIN, 0}}) {
    EXPECT_EQ(reader.Seek(c.to), c.reached) << c.to;
    EXPECT_EQ(reader.GetPosition(), c.reached) << c.to;
  }
}

TEST_F(SampleReaderTest, ReadGivesTheFramesInOrderThenFewerThenNone) {
  CSampleReader reader = OpenRamp(2, 10, 16);
  reader.Seek(0);
  Wave::CRawWavePacket raw;
  EXPECT_EQ(reader.Read(raw, 4), 4);
  EXPECT_EQ(raw.GetChannels(), 2);
  EXPECT_EQ(raw.GetBlockAlign(), 4);
  std::vector<std::int16_t> values;
  raw.GetInt16Samples(values);
  // Frames interleave their channels: frame f gives f from channel 0, then f + 1000 from channel
  // 1.
  EXPECT_EQ(values, (std::vector<std::int16_t>{0, 1000, 1, 1001, 2, 1002, 3, 1003}));
  EXPECT_EQ(reader.GetPosition(), 4);
  // An oversized request returns 0, empties the packet and leaves the position at 4.
  EXPECT_EQ(reader.Read(raw, 0x100001), 0) << "more than a packet holds";
  EXPECT_EQ(raw.GetByteCount(), 0u);
  EXPECT_EQ(reader.GetPosition(), 4) << "a refused read does not move";
  EXPECT_EQ(reader.Read(raw, 4), 4);
  // Only frames 8 and 9 remain after position 8, so 2 frames come back. The next read gives 0 and
  // the position rests at 10.
  EXPECT_EQ(reader.Read(raw, 4), 2);
  raw.GetInt16Samples(values);
  EXPECT_EQ(values, (std::vector<std::int16_t>{8, 1008, 9, 1009}));
  EXPECT_EQ(reader.Read(raw, 4), 0);
  EXPECT_EQ(reader.GetPosition(), 10);
}

TEST_F(SampleReaderTest, ReadVectorConvertsAndEmptiesAtTheEnd) {
  // Three 8-bit frames with a seek to 1 leave frames 1 and 2. Stored as f + 128, they convert to f
  // / 128.
  CSampleReader reader = OpenRamp(2, 3, 8);
  reader.Seek(1);
  Wave::CWavePacket out;
  EXPECT_EQ(reader.ReadVector(out, 5), 2);
  EXPECT_EQ(Channel(out, 0), (std::vector<float>{1 / 128.0f, 2 / 128.0f}));
  // At the end the packet is emptied but keeps its channel count.
  EXPECT_EQ(reader.ReadVector(out, 5), 0);
  EXPECT_EQ(out.GetChannelCount(), 2) << "the channels stay";
  EXPECT_EQ(out.GetLength(), 0);
}

// The start rounds down to a multiple of the step, and every step-th frame is kept. From 10 with
// step 4, the start is 8, the frames are 8, 12 and 16, and the position ends at 8 + 3 × 4 = 20.
// From 33, reading stops at the end (40) after 32 and 36.
TEST_F(SampleReaderTest, ReadDecimatedAlignsToTheStepAndKeepsEveryStepth) {
  struct Case {
    const char* name;
    int bits;
    std::int64_t from;
    int count, step;
    // 8-bit frames appear shifted into the high byte, so frame 5 reads as 5 × 256.
    std::vector<std::int16_t> left;  // the 16-bit view of channel 0
    std::int64_t after;
  };
  const std::vector<Case> cases = {
      {"step 4 from 10 starts at 8", 16, 10, 3, 4, {8, 12, 16}, 20},
      {"step 1", 16, 10, 3, 1, {10, 11, 12}, 13},
      {"short at the end", 16, 33, 5, 4, {32, 36}, 40},
      {"8-bit", 8, 5, 2, 5, {5 * 256, 10 * 256}, 15},
      {"24-bit", 24, 7, 3, 3, {6, 9, 12}, 15},
      {"at the end", 16, 40, 3, 4, {}, 40},
  };
  for (const Case& c : cases) {
    CSampleReader reader = OpenRamp(2, 40, c.bits);
    reader.Seek(c.from);
    Wave::CInt16Channels out;
    EXPECT_EQ(reader.ReadDecimated(out, c.count, c.step), static_cast<int>(c.left.size())) << c.name;
    ASSERT_EQ(out.size(), 2u) << c.name;
    EXPECT_EQ(out[0], c.left) << c.name;
    // Channel 1 is skipped for 8-bit files, because its value 1000 + f does not fit a byte.
    for (std::size_t i = 0; i < c.left.size() && c.bits != 8; ++i) {
      EXPECT_EQ(out[1][i], c.left[i] + 1000) << c.name;
    }
    EXPECT_EQ(reader.GetPosition(), c.after) << c.name;
  }
}

// Over a file whose frame f holds f, every output is the frame index it was
// taken at. At rate ±1 the frames come once each, in order, whatever the
// block sizes. The last frame in the reading direction has no successor to
// interpolate towards: the stream ends before it, and no silent frame is
// handed out in its place.
TEST_F(SampleReaderTest, ReadWithRateOneDeliversEachFrameOnce) {
  const int frames = 1000;
  CSampleReader reader = OpenRamp(1, frames, 16);
  // Uneven request sizes, cycled through, show that block boundaries neither repeat nor skip
  // frames.
  const std::vector<int> sizes{64, 1, 7, 300, 2};

  for (float rate : {1.0f, -1.0f}) {
    // Backwards reading starts at the end, 1000, and its first output is frame 999.
    reader.Seek(rate > 0 ? 0 : frames);
    float position = 0.0f;
    std::vector<int> delivered;
    Wave::CWavePacket out;
    for (std::size_t call = 0;; ++call) {
      const int asked = sizes[call % sizes.size()];
      const std::int64_t before = reader.GetPosition();
      const int got = reader.ReadWithRate(out, rate, asked, position);
      if (got == 0) break;
      ASSERT_LE(got, asked);
      // At a whole-number rate the carried fraction stays at 0, and the position moves by exactly
      // the frames delivered.
      EXPECT_EQ(position, 0.0f) << "rate " << rate << ", call " << call;
      EXPECT_EQ(reader.GetPosition(), before + (rate > 0 ? got : -got)) << "rate " << rate << ", call " << call;
      // A frame's float value times 32768 recovers its 16-bit value, and so its index.
      for (float v : Channel(out, 0)) delivered.push_back(static_cast<int>(v * 32768.0f));
    }
    std::vector<int> expected;
    // Forward yields 0 to 998 and backward yields 999 down to 1. That is frames - 1 outputs each
    // way, because the final frame has no neighbour to interpolate towards.
    for (int i = 0; i < frames - 1; ++i) expected.push_back(rate > 0 ? i : frames - 1 - i);
    EXPECT_EQ(delivered, expected) << "rate " << rate;
  }

  // Backwards from frame 0 nothing is read.
  reader.Seek(0);
  float position = 0.0f;
  Wave::CWavePacket out;
  EXPECT_EQ(reader.ReadWithRate(out, -1.0f, 16, position), 0);
  EXPECT_EQ(reader.GetPosition(), 0);
  // Rate 0 is silence and reads nothing.
  reader.Seek(100);
  // This read moves the position from 100 to 104. The rate-0 call then returns 0, fills the packet
  // with four zeros, and leaves the position at 104.
  reader.ReadWithRate(out, 1.0f, 4, position);
  EXPECT_EQ(reader.ReadWithRate(out, 0.0f, 4, position), 0);
  EXPECT_EQ(Channel(out, 0), std::vector<float>(4, 0.0f));
  EXPECT_EQ(reader.GetPosition(), 104);
}

TEST_F(SampleReaderTest, ReadWithRateCarriesTheFractionAcrossCalls) {
  const int frames = 2000;
  CSampleReader reader = OpenRamp(1, frames, 16);
  for (float rate : {0.5f, 0.3f, 1.7f, 2.0f, -0.5f, -0.3f, -1.7f}) {
    // Seeking to 2000 for a negative rate gives 1999 as the first output.
    const float start = rate > 0 ? 0.0f : static_cast<float>(frames - 1);
    reader.Seek(rate > 0 ? 0 : frames);
    float position = 0.0f;
    Wave::CWavePacket out;
    int k = 0;
    for (int call = 0; call < 40; ++call) {
      // Request sizes cycle through 13 to 17, so the fraction crosses many buffer boundaries.
      const int got = reader.ReadWithRate(out, rate, 13 + call % 5, position);
      if (got == 0) break;
      for (float v : Channel(out, 0)) {
        // Output k is expected to fall at start + k × rate. For example, at 0.3 output 10 is frame
        // 3.0. The 2e-3 tolerance is measured in 16-bit sample units.
        ASSERT_NEAR(v * 32768.0f, start + static_cast<float>(k) * rate, 2e-3) << "rate " << rate << ", output " << k;
        ++k;
      }
    }
    // More than 400 outputs ensures the check covers many calls rather than stopping early.
    EXPECT_GT(k, 400) << "rate " << rate;
  }
}

// A repeated Open keeps the parsed file and its position only while the file
// is the same: a rewrite of the same size within the same second of
// modification, a replacement by another file of equal size and time, or a
// touch all make it parse again.
TEST_F(SampleReaderTest, OpenParsesAgainOnlyWhenTheFileChanged) {
  const std::string first = Wave(1, 16, Ramp(1, 50, 16));
  std::string second = first;
  // This changes the low byte of the last sample, frame 49, from 49 to 0x7F while keeping the file
  // size.
  second[second.size() - 2] = '\x7F';  // last sample differs, size equal

  auto setModified = [](const std::string& path, timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  auto modifiedOf = [](const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mtim;
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    bool parsesAgain;
  };
  const std::vector<Case> cases = {
      {"untouched", [](const std::string&) {}, false},
      {"rewritten in place, same size, same second",
       [&](const std::string& path) {
         const timespec before = modifiedOf(path);
         VadTest::WriteFile(path, second);
         // The time is put back to the same second, 1 ns earlier, so only the nanoseconds differ
         // from what the reader saw.
         setModified(path, {before.tv_sec, before.tv_nsec == 0 ? 1 : before.tv_nsec - 1});
       },
       true},
      {"replaced by a file of the same size and time",
       [&](const std::string& path) {
         const timespec before = modifiedOf(path);
         const std::string other = path + ".new";
         VadTest::WriteFile(other, second);
         // The new file has equal size and equal modification time but different contents, and it
         // is renamed over the old one.
         setModified(other, before);
         std::filesystem::rename(other, path);
       },
       true},
      {"touched", [&](const std::string& path) { setModified(path, {modifiedOf(path).tv_sec + 5, 0}); }, true},
  };
  for (const Case& c : cases) {
    const std::string path = Write("same.wav", first);
    // A fixed time with nonzero nanoseconds gives every case the same known starting point.
    setModified(path, {1700000000, 123456789});
    CSampleReader reader = NewReader();
    ASSERT_TRUE(reader.Open(path)) << c.name;
    // Frame 49 is the last frame. A kept position proves the earlier parse was reused, and a
    // reparse resets it to 0.
    reader.Seek(49);
    c.change(path);
    ASSERT_TRUE(reader.Open(path)) << c.name;
    if (c.parsesAgain) {
      EXPECT_EQ(reader.GetPosition(), 0) << c.name << ": a fresh parse starts at the data's start";
    } else {
      EXPECT_EQ(reader.GetPosition(), 49) << c.name << ": the position is kept";
    }
    reader.Seek(49);
    Wave::CRawWavePacket raw;
    ASSERT_EQ(reader.Read(raw, 1), 1) << c.name;
    std::vector<std::int16_t> last;
    raw.GetInt16Samples(last);
    // The touched case keeps the first contents, so its last sample is still the original.
    const std::string& expected = c.parsesAgain && std::string(c.name) != "touched" ? second : first;
    // This decodes the file's last two bytes little-endian, to get the value the read should
    // return.
    const std::int16_t value = static_cast<std::int16_t>(static_cast<std::uint8_t>(expected[expected.size() - 2]) |
                                                         static_cast<std::uint8_t>(expected[expected.size() - 1]) << 8);
    EXPECT_EQ(last, std::vector<std::int16_t>{value}) << c.name << ": the samples read are the file's";
  }
}

TEST_F(SampleReaderTest, AssigningAModelOpensItsData) {
  const std::string path = Write("a.wav", Wave(1, 16, Ramp(1, 20, 16)));
  CSampleReader source = NewReader();
  ASSERT_TRUE(source.Open(path));
  CSampleReader reader = NewReader();
  // Assigning a model opens its data, giving the same 20 frames.
  reader = source.GetModel();
  EXPECT_EQ(reader.GetFrameCount(), 20);
  reader.Seek(7);
  Wave::CRawWavePacket raw;
  ASSERT_EQ(reader.Read(raw, 1), 1);
  // The read at 7 moves this reader to 8, while the source stays at 0.
  EXPECT_EQ(source.GetPosition(), 0) << "each reader has a position of its own";
  reader = source.GetModel();
  // Reassigning the same model, or reopening the same unchanged path, keeps position 8.
  EXPECT_EQ(reader.GetPosition(), 8) << "the same model again changes nothing";
  EXPECT_TRUE(reader.Open(path)) << "and counts as the file unchanged";
  EXPECT_EQ(reader.GetPosition(), 8);
}

}  // namespace
