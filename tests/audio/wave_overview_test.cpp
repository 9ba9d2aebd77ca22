#include "audio/wave_overview.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audio/cache_folder.h"
#include "foundation/paths.h"
#include "foundation/stale_file.h"
#include "foundation/temp_folder.h"
#include "tests/audio/wave_test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "wavefile/cache_file_key.h"

namespace {

using VadTest::Int16Bytes;
using VadTest::SetModificationTime;

std::vector<std::int16_t> ReferencePairs(const std::vector<std::uint8_t>& bytes, int channels, int width) {
  return VadTest::ReferencePeaks(VadTest::ReferenceInt16(bytes, width), channels);
}

// Interleaved PCM bytes of `frames` frames with every sample drawn at random,
// so that maxima and minima fall anywhere in a block.
std::vector<std::uint8_t> RandomPcm(std::size_t frames, int channels, int width, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(frames * channels * width);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// A packet holding `bytes` as frames of `channels` samples of `width` bytes.
Wave::CRawWavePacket Packet(const std::vector<std::uint8_t>& bytes, int channels, int width) {
  Wave::CRawWavePacket packet;
  const int frames = static_cast<int>(bytes.size() / (channels * width));
  EXPECT_TRUE(packet.SetFormat(frames, channels, channels * width));
  std::copy(bytes.begin(), bytes.end(), packet.GetData());
  return packet;
}

// A header as a build of a recording with `channels` channels writes it.
Wave::CWaveOverviewHeader Header(int channels) {
  return Wave::CWaveOverviewHeader{static_cast<std::uint32_t>(channels), 0x0123456789ABCDEFULL};
}

// The pairs a writer leaves in the file after one packet, behind the header.
std::string WriteOnePacket(const std::filesystem::path& path, const Wave::CRawWavePacket& packet) {
  Wave::CWaveOverviewWriter writer;
  EXPECT_TRUE(writer.Open(path.string(), Header(packet.GetChannels())));
  std::vector<std::int16_t> pairs(8 * 16 * 2);
  EXPECT_TRUE(writer.Append(packet, pairs));
  EXPECT_TRUE(writer.Close());
  const std::string bytes = VadTest::ReadFile(path);
  EXPECT_EQ(bytes.substr(0, Wave::kOverviewHeaderSize), Header(packet.GetChannels()).ToBytes());
  return bytes.substr(Wave::kOverviewHeaderSize);
}

TEST(WaveOverview, FileMatchesTheReferenceForEveryWidthAndChannelCount) {
  VadTest::ScratchFolder scratch;
  for (int width : {1, 2, 3}) {
    for (int channels : {1, 2, 3, 4, 8, 16}) {
      for (std::size_t frames : {std::size_t{1}, std::size_t{511}, std::size_t{512}, std::size_t{513},
                                 std::size_t{1000}, std::size_t{4096}}) {
        const auto bytes = RandomPcm(frames, channels, width, static_cast<unsigned>(frames * 7 + width));
        EXPECT_EQ(WriteOnePacket(scratch / "t.wvc", Packet(bytes, channels, width)),
                  Int16Bytes(ReferencePairs(bytes, channels, width)))
            << width << " bytes, " << channels << " channels, " << frames << " frames";
      }
    }
  }
}

TEST(WaveOverview, EdgeValuesOfEachWidth) {
  VadTest::ScratchFolder scratch;
  // One frame per case: the file holds the pair (v, v).
  struct Case {
    std::vector<std::uint8_t> sample;
    std::int16_t value;
  } cases[] = {
      {{0x00}, -32768}, {{0x80}, 0}, {{0xFF}, 32512},
      {{0x00, 0x80}, -32768}, {{0xFF, 0x7F}, 32767},
      {{0xFF, 0xFF, 0x7F}, 32767}, {{0x00, 0x00, 0x80}, -32768}, {{0xFF, 0x01, 0x00}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteOnePacket(scratch / "e.wvc", Packet(c.sample, 1, static_cast<int>(c.sample.size()))),
              Int16Bytes({c.value, c.value}))
        << c.sample.size() << "-byte sample " << int{c.sample.back()};
  }
}

TEST(WaveOverview, FileSizeAndValidity) {
  VadTest::ScratchFolder scratch;
  const std::string path = (scratch / "a.wvc").string();
  constexpr std::uint64_t kSamples = 0x0123456789ABCDEFULL;
  struct Case {
    std::int64_t frames;
    int channels;
    std::size_t pairBytes;
    bool valid;
  } cases[] = {
      {1024001, 2, 16008, true},  // 2001 blocks: the last holds one frame
      {1024001, 2, 16000, false},
      {1024000, 2, 16000, true},
      {0, 1, 0, true},            // an empty recording has the header alone
      {513, 3, 24, true},
      {513, 3, 23, false},
  };
  for (const Case& c : cases) {
    const auto header = Wave::CWaveOverviewHeader{static_cast<std::uint32_t>(c.channels), kSamples}.ToBytes();
    EXPECT_EQ(Wave::GetCacheFileSize(c.frames, c.channels) == static_cast<std::int64_t>(16 + c.pairBytes), c.valid);
    VadTest::WriteFile(path, header + std::string(c.pairBytes, '\0'));
    EXPECT_EQ(Wave::IsCacheFileValid(path, c.frames, c.channels, kSamples), c.valid) << c.frames << " frames";
  }
  // The right size, but not built from these samples, for this channel
  // count, or by this version.
  struct Header {
    const char* name;
    std::string bytes;
  } headers[] = {
      {"other samples", Wave::CWaveOverviewHeader{1, kSamples + 1}.ToBytes()},
      {"other channel count", Wave::CWaveOverviewHeader{2, kSamples}.ToBytes()},
      {"other version", "\x02" + Wave::CWaveOverviewHeader{1, kSamples}.ToBytes().substr(1)},
      {"no header (an earlier version's pairs)", std::string(16, '\0')},
  };
  for (const Header& h : headers) {
    VadTest::WriteFile(path, h.bytes + std::string(4, '\0'));
    EXPECT_FALSE(Wave::IsCacheFileValid(path, 512, 1, kSamples)) << h.name;
  }
  VadTest::WriteFile(path, Wave::CWaveOverviewHeader{1, kSamples}.ToBytes() + std::string(4, '\0'));
  EXPECT_TRUE(Wave::IsCacheFileValid(path, 512, 1, kSamples));
  EXPECT_FALSE(Wave::IsCacheFileValid(path, 512, 1, 0)) << "samples that could not be read match nothing";
  EXPECT_FALSE(Wave::IsCacheFileValid((scratch / "missing.wvc").string(), 0, 1, kSamples));
  std::filesystem::create_directory(scratch / "folder.wvc");
  EXPECT_FALSE(Wave::IsCacheFileValid((scratch / "folder.wvc").string(), 0, 1, kSamples));
  EXPECT_FALSE(Wave::IsCacheFileValid("", 0, 1, kSamples));
}

TEST(WaveOverview, SplitPairsMergesBlocksIntoWholeColumns) {
  // Two channels, five blocks: channel 0 pairs (b, -b), channel 1 (10b, 10b - 5).
  std::vector<std::int16_t> values;
  for (int b = 1; b <= 5; ++b) {
    values.insert(values.end(), {static_cast<std::int16_t>(b), static_cast<std::int16_t>(-b),
                                 static_cast<std::int16_t>(10 * b), static_cast<std::int16_t>(10 * b - 5)});
  }
  struct Case {
    int k;
    std::vector<std::int16_t> channel0, channel1;
  } cases[] = {
      {1, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5}, {10, 5, 20, 15, 30, 25, 40, 35, 50, 45}},
      {2, {2, -2, 4, -4}, {20, 5, 40, 25}},  // the fifth block makes no whole column
      {5, {5, -5}, {50, 5}},
      {6, {}, {}},
  };
  for (const Case& c : cases) {
    Wave::CInt16Channels out;
    EXPECT_EQ(Wave::SplitPairs(values.data(), values.size(), 2, c.k, out), static_cast<int>(c.channel0.size() / 2));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], c.channel0) << "k = " << c.k;
    EXPECT_EQ(out[1], c.channel1) << "k = " << c.k;
  }
}

TEST(WaveOverviewWriter, FileHoldsThePairsOfEveryPacketInOrder) {
  VadTest::ScratchFolder scratch;
  const std::string path = (scratch / "deeper" / "still" / "x.wvc").string();  // folders are made
  const int channels = 2;
  const auto first = RandomPcm(4096, channels, 2, 1);
  const auto second = RandomPcm(700, channels, 2, 2);  // a short last packet
  Wave::CWaveOverviewWriter writer;
  ASSERT_TRUE(writer.Open(path, Header(channels)));
  std::vector<std::int16_t> pairs(8 * channels * 2);
  ASSERT_TRUE(writer.Append(Packet(first, channels, 2), pairs));
  ASSERT_TRUE(writer.Append(Packet(second, channels, 2), pairs));
  // Until it is complete the cache is written under another name, so a build
  // killed now leaves no partial file under the cache's own.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(path + Wave::CWaveOverviewWriter::kPartSuffix));

  auto expected = ReferencePairs(first, channels, 2);
  const auto tail = ReferencePairs(second, channels, 2);
  expected.insert(expected.end(), tail.begin(), tail.end());
  // While open, the in-memory copy gives what was written, from any index.
  std::vector<std::int16_t> copied;
  ASSERT_TRUE(writer.CopyPairs(4, 1000, copied));
  EXPECT_EQ(copied, std::vector<std::int16_t>(expected.begin() + 4, expected.end()));
  copied.clear();
  EXPECT_TRUE(writer.CopyPairs(static_cast<std::int64_t>(expected.size()), 10, copied));
  EXPECT_TRUE(copied.empty());

  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(VadTest::ReadFile(path), Header(channels).ToBytes() + Int16Bytes(expected));
  EXPECT_FALSE(std::filesystem::exists(path + Wave::CWaveOverviewWriter::kPartSuffix));
  EXPECT_FALSE(writer.CopyPairs(0, 10, copied)) << "no build runs once the file is closed";
}

TEST(WaveOverviewWriter, RefusesWhatItCannotSummarise) {
  VadTest::ScratchFolder scratch;
  const auto bytes = RandomPcm(1024, 1, 2, 3);
  const Wave::CRawWavePacket packet = Packet(bytes, 1, 2);
  std::vector<std::int16_t> pairs(4);
  Wave::CWaveOverviewWriter writer;
  EXPECT_FALSE(writer.Append(packet, pairs)) << "nothing open";
  EXPECT_FALSE(writer.Open("", Header(1)));
  ASSERT_TRUE(writer.Open((scratch / "y.wvc").string(), Header(1)));
  std::vector<std::int16_t> small(3);
  EXPECT_FALSE(writer.Append(packet, small)) << "two blocks need four values";
  EXPECT_FALSE(writer.Append(Packet(bytes, 1, 4), pairs)) << "32-bit samples";
  EXPECT_FALSE(writer.Append(Wave::CRawWavePacket(), pairs)) << "no format";
  EXPECT_TRUE(writer.Append(packet, pairs));
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(std::filesystem::file_size(scratch / "y.wvc"), 16u + 8u);
}

TEST(WaveOverviewWriter, FailedWriteFailsAppendAndCloseAndLeavesNoFile) {
  VadTest::ScratchFolder scratch;
  const std::string path = (scratch / "z.wvc").string();
  int status = 0;
  // A file-size limit a few bytes past the header makes the first write of
  // pairs fail (EFBIG), as a full disk would; it runs in a child, which the
  // limit cannot outlive.
  const std::string answer = VadTest::RunInChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {Wave::kOverviewHeaderSize + 2, Wave::kOverviewHeaderSize + 2};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        const auto bytes = RandomPcm(512, 1, 2, 4);
        std::vector<std::int16_t> pairs(2);
        Wave::CWaveOverviewWriter writer;
        if (!writer.Open(path, Header(1))) return std::string("not opened");
        std::string result;
        result += writer.Append(Packet(bytes, 1, 2), pairs) ? "appended " : "refused ";
        std::vector<std::int16_t> copied;
        result += writer.CopyPairs(0, 10, copied) && copied.empty() ? "empty " : "copied ";
        result += writer.Close() ? "closed" : "failed";
        return result;
      },
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(answer, "refused empty failed") << "pairs that did not reach the file are not handed out";
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + Wave::CWaveOverviewWriter::kPartSuffix));
}

TEST(CacheFileKey, TimeSizeAndBaseName) {
  VadTest::ScratchFolder scratch;
  std::filesystem::create_directory(scratch / "other");
  VadTest::WriteFile(scratch / "A01.wav", std::string(1234, 'x'));
  VadTest::WriteFile(scratch / "other" / "A01.WAVE", std::string(1234, 'y'));
  VadTest::WriteFile(scratch / "two.dots.wav", "");
  SetModificationTime(scratch / "A01.wav", 1700000000);
  SetModificationTime(scratch / "other" / "A01.WAVE", 1700000000);
  SetModificationTime(scratch / "two.dots.wav", 5);

  EXPECT_EQ(WideUse::GetCacheFileKey((scratch / "A01.wav").string()), "1700000000.1234.A01");
  // Another folder and extension, same name, size and time: the same key.
  EXPECT_EQ(WideUse::GetCacheFileKey((scratch / "other" / "A01.WAVE").string()), "1700000000.1234.A01");
  EXPECT_EQ(WideUse::GetCacheFileKey((scratch / "two.dots.wav").string()), "5.0.two.dots");
  EXPECT_EQ(WideUse::GetCacheFileKey((scratch / "missing.wav").string()), "");
  EXPECT_EQ(WideUse::GetCacheFileKey(std::string()), "");

  RiffWave::CDataChunk data;
  EXPECT_EQ(RiffWave::GetCacheFileKey(data), "") << "closed region";
  data.Open((scratch / "A01.wav").string(), 44);
  EXPECT_EQ(RiffWave::GetCacheFileKey(data), "1700000000.1234.A01");
  // Any change of time or size gives a new key.
  SetModificationTime(scratch / "A01.wav", 1700000001);
  EXPECT_EQ(RiffWave::GetCacheFileKey(data), "1700000001.1234.A01");
  // A new file renamed over the open one: the open samples are no longer
  // those of the name, so they get no key at all.
  VadTest::WriteFile(scratch / "new.wav", std::string(1234, 'z'));
  std::filesystem::rename(scratch / "new.wav", scratch / "A01.wav");
  SetModificationTime(scratch / "A01.wav", 1700000001);
  EXPECT_EQ(RiffWave::GetCacheFileKey(data), "");
  EXPECT_EQ(WideUse::GetCacheFileKey((scratch / "A01.wav").string()), "1700000001.1234.A01");
  WideUse::CFileStream stream;
  ASSERT_TRUE(stream.Open((scratch / "A01.wav").string(), "r"));
  EXPECT_EQ(WideUse::GetCacheFileKey(stream), "1700000001.1234.A01");
}

// The fingerprint of a data region depends on its samples alone, not on
// where in the file they lie (a save may move them), and changes with any
// sampled block and with the length.
TEST(CacheFileKey, SampleFingerprintFollowsTheSamples) {
  VadTest::ScratchFolder scratch;
  std::mt19937 random(7);
  std::string samples(200000, '\0');
  for (char& byte : samples) byte = static_cast<char>(random());
  const std::size_t block = RiffWave::kFingerprintBlockBytes;
  const auto fingerprint = [&](const std::string& region, std::int64_t start) {
    const auto path = scratch / ("r" + std::to_string(start) + ".wav");
    VadTest::WriteFile(path, std::string(static_cast<std::size_t>(start), 'h') + region);
    RiffWave::CDataChunk data;
    data.Open(path.string(), start);
    data.size = static_cast<std::uint32_t>(region.size());
    data.Seek(123);
    const std::uint64_t value = RiffWave::GetSampleFingerprint(data);
    EXPECT_EQ(data.GetOffset(), 123) << "the caller's position stays";
    return value;
  };
  const std::uint64_t own = fingerprint(samples, 44);
  EXPECT_NE(own, 0u);
  EXPECT_EQ(fingerprint(samples, 4096 + 300), own) << "the same samples further on in another file";
  const auto changed = [&](std::size_t at) {
    std::string other = samples;
    other[at] = static_cast<char>(~other[at]);
    return other;
  };
  const std::size_t seventh = (samples.size() - block) * 7 / (RiffWave::kFingerprintBlocks - 1);
  struct Case {
    const char* name;
    std::string region;
  } cases[] = {
      {"first byte", changed(0)},
      {"inside a block further on", changed(seventh + block / 2)},
      {"last byte", changed(samples.size() - 1)},
      {"one byte shorter", samples.substr(0, samples.size() - 1)},
      {"a short region", samples.substr(0, 5000)},
  };
  for (const Case& c : cases) EXPECT_NE(fingerprint(c.region, 44), own) << c.name;
  // A region shorter than the blocks together is read whole.
  const std::string shortRegion = samples.substr(0, 3 * block);
  std::string shortChanged = shortRegion;
  shortChanged[2 * block + 5] ^= 1;
  EXPECT_NE(fingerprint(shortChanged, 44), fingerprint(shortRegion, 44));
  EXPECT_EQ(RiffWave::GetSampleFingerprint(RiffWave::CDataChunk()), 0u) << "closed region";
}

// The stamp tells apart files that share a key in two folders, and keeps
// to the file through what changes its status alone: its mode, owner or
// links, a move away and back, a copy with its time kept in its place
// (another inode, as a card mounted again gives). A time put back only to
// the second is another time. Every cache fingerprint it makes differs.
TEST(CacheFileKey, FileStampGoesByPlaceAndTimeNotByStatus) {
  VadTest::ScratchFolder scratch;
  std::filesystem::create_directory(scratch / "a");
  std::filesystem::create_directory(scratch / "b");
  const auto a = scratch / "a" / "take.wav", b = scratch / "b" / "take.wav";
  const struct timespec when = {1700000000, 123456789};
  for (const auto& path : {a, b}) {
    VadTest::WriteFile(path, std::string(1234, 'x'));
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  const RiffWave::CCacheIdentity first = RiffWave::GetCacheIdentity(a.string());
  const RiffWave::CCacheIdentity other = RiffWave::GetCacheIdentity(b.string());
  EXPECT_EQ(first.key, other.key);
  EXPECT_NE(first.fileStamp, 0u);
  EXPECT_NE(first.fileStamp, other.fileStamp);
  RiffWave::CDataChunk data;
  data.Open(a.string(), 0);
  EXPECT_EQ(RiffWave::GetCacheIdentity(data).fileStamp, first.fileStamp);
  EXPECT_EQ(RiffWave::GetCacheIdentity((scratch / "a" / ".." / "a" / "take.wav").string()).fileStamp,
            first.fileStamp)
      << "another name of the same place";

  const auto away = scratch / "away.wav", link = scratch / "link.wav", copy = scratch / "copy.wav";
  struct Case {
    const char* name;
    std::function<void()> change;
  } kept[] = {
      {"mode", [&] { std::filesystem::permissions(a, std::filesystem::perms::owner_read); }},
      {"owner set again", [&] { ASSERT_EQ(::chown(a.c_str(), ::getuid(), ::getgid()), 0); }},
      {"hard link made", [&] { std::filesystem::create_hard_link(a, link); }},
      {"hard link removed", [&] { std::filesystem::remove(link); }},
      {"moved away and back",
       [&] {
         std::filesystem::rename(a, away);
         std::filesystem::rename(away, a);
       }},
      {"copied over with its time kept",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(a.c_str(), &before), 0);
         std::filesystem::copy_file(a, copy);
         const struct timespec times[2] = {when, when};
         ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
         std::filesystem::rename(copy, a);
         struct stat after {};
         ASSERT_EQ(::stat(a.c_str(), &after), 0);
         ASSERT_NE(after.st_ino, before.st_ino);
       }},
  };
  for (const Case& c : kept) {
    SCOPED_TRACE(c.name);
    c.change();
    const RiffWave::CCacheIdentity now = RiffWave::GetCacheIdentity(a.string());
    EXPECT_EQ(now.key, first.key);
    EXPECT_EQ(now.fileStamp, first.fileStamp);
  }

  SetModificationTime(a, when.tv_sec);
  const RiffWave::CCacheIdentity secondOnly = RiffWave::GetCacheIdentity(a.string());
  EXPECT_EQ(secondOnly.key, first.key);
  EXPECT_NE(secondOnly.fileStamp, first.fileStamp);

  const std::uint64_t samples = 0x1234;
  EXPECT_NE(RiffWave::GetCacheFingerprint(samples, first.fileStamp),
            RiffWave::GetCacheFingerprint(samples, other.fileStamp));
  EXPECT_NE(RiffWave::GetCacheFingerprint(samples, first.fileStamp), 0u);
  EXPECT_EQ(RiffWave::GetCacheFingerprint(0, first.fileStamp), 0u) << "no samples, no fingerprint";
  EXPECT_EQ(RiffWave::GetCacheIdentity((scratch / "missing.wav").string()).key, "");
}

// A cache carried to a saved file's name records the new fingerprint:
// renamed, or copied with the old one kept; one whose header holds another
// fingerprint (a cache of other samples) is left as it is.
TEST(CacheFolder, CarryingACacheFileRecordsTheNewFingerprint) {
  VadTest::ScratchFolder scratch;
  const std::string pictures(5000, 'p');
  const auto header = [](std::uint64_t fingerprint) { return Wave::CWaveOverviewHeader{1, fingerprint}.ToBytes(); };
  struct Case {
    const char* name;
    std::uint64_t held;
    bool keepOld;
    bool carried;
  } cases[] = {
      {"renamed", 11, false, true},
      {"copied", 11, true, true},
      {"another fingerprint", 12, false, false},
      {"another fingerprint, copy", 12, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = (scratch / "old.wvc").string(), to = (scratch / "new.wvc").string();
    VadTest::WriteFile(from, header(c.held) + pictures);
    std::filesystem::remove(to);
    EXPECT_EQ(Wave::CarryCacheFile(from, to, c.keepOld, Wave::kOverviewFingerprintAt, 11, 22), c.carried);
    if (c.carried) {
      EXPECT_EQ(VadTest::ReadFile(to), header(22) + pictures);
    } else {
      EXPECT_FALSE(std::filesystem::exists(to));
    }
    EXPECT_EQ(std::filesystem::exists(from), !c.carried || c.keepOld);
    if (std::filesystem::exists(from)) {
      EXPECT_EQ(VadTest::ReadFile(from), header(c.held) + pictures);
    }
    const auto files = std::distance(std::filesystem::directory_iterator(scratch.Path()), {});
    EXPECT_LE(files, 2) << "nothing left beside them";
  }
}

TEST(CacheFolder, KeepsTheNewestFilesOfThePattern) {
  VadTest::ScratchFolder scratch;
  const std::string folder = scratch.Path().string();  // no trailing '/'
  // 130 cache files, newest last; their names do not follow their age.
  for (int i = 0; i < 130; ++i) {
    const auto path = scratch / (std::to_string((i * 37) % 130) + ".wvc");
    VadTest::WriteFile(path, "");
    SetModificationTime(path, 1000000 + i);
  }
  // Older than all of them but not counted: a folder and other kinds.
  std::filesystem::create_directory(scratch / "sub.wvc");
  VadTest::WriteFile(scratch / "old.svc", "");
  VadTest::WriteFile(scratch / "old.wvc.bak", "");
  for (const char* name : {"sub.wvc", "old.svc", "old.wvc.bak"}) SetModificationTime(scratch / name, 1);

  std::vector<std::string> old;
  ASSERT_TRUE(Wave::ListOldCacheFiles(folder, 128, old, "*.wvc"));
  EXPECT_EQ(old, (std::vector<std::string>{folder + "/0.wvc", folder + "/37.wvc"}));

  EXPECT_TRUE(Wave::DeleteOldCacheFiles(folder, "*.wvc", 128));
  EXPECT_FALSE(std::filesystem::exists(scratch / "0.wvc"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "37.wvc"));
  EXPECT_TRUE(std::filesystem::exists(scratch / "74.wvc"));
  for (const char* name : {"sub.wvc", "old.svc", "old.wvc.bak"}) EXPECT_TRUE(std::filesystem::exists(scratch / name));
  EXPECT_EQ(Wave::ListOldCacheFiles(folder, 128, old, "*.wvc"), false);
  EXPECT_TRUE(old.empty());
  EXPECT_FALSE(Wave::DeleteOldCacheFiles(folder, "*.wvc", 128)) << "nothing left to delete";

  // An empty pattern counts every file.
  ASSERT_TRUE(Wave::ListOldCacheFiles(folder, 129, old, ""));
  EXPECT_EQ(old, (std::vector<std::string>{folder + "/old.svc"}));
}

// Bytes bound the folder as well as the count, the newest files staying;
// a file some holder has open is never deleted, whoever holds it.
TEST(CacheFolder, KeepsTheNewestFilesThatFitAndEveryHeldOne) {
  VadTest::ScratchFolder scratch;
  const std::string folder = scratch.Path().string() + "/";
  // Five files of 100 bytes, 1.svc the oldest.
  for (int i = 1; i <= 5; ++i) {
    const auto path = scratch / (std::to_string(i) + ".svc");
    VadTest::WriteFile(path, std::string(100, 'x'));
    SetModificationTime(path, 1000000 + i);
  }
  std::vector<std::string> old;
  ASSERT_TRUE(Wave::ListOldCacheFiles(folder, 20, old, "*.svc", 250));
  EXPECT_EQ(old, (std::vector<std::string>{folder + "1.svc", folder + "2.svc", folder + "3.svc"}));
  EXPECT_FALSE(Wave::ListOldCacheFiles(folder, 20, old, "*.svc", 500)) << "all of them fit";

  // Held by this process through one descriptor, and by a child process
  // through another: both stay, and count, so the next older file goes.
  WideUse::CFileInUse held;
  ASSERT_TRUE(held.Hold(folder + "5.svc"));
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(120);
    WideUse::CFileInUse other;
    char byte = other.Hold(folder + "1.svc") ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  EXPECT_TRUE(Wave::DeleteOldCacheFiles(folder, "*.svc", 20, 150));
  EXPECT_TRUE(std::filesystem::exists(scratch / "5.svc")) << "held here";
  EXPECT_TRUE(std::filesystem::exists(scratch / "1.svc")) << "held by another process";
  for (const char* gone : {"2.svc", "3.svc", "4.svc"}) EXPECT_FALSE(std::filesystem::exists(scratch / gone)) << gone;

  // Once let go, the oldest goes at the next pruning.
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_TRUE(Wave::DeleteOldCacheFiles(folder, "*.svc", 20, 150));
  EXPECT_FALSE(std::filesystem::exists(scratch / "1.svc"));
  EXPECT_TRUE(std::filesystem::exists(scratch / "5.svc"));
}

// A folder that cannot be used, or none at all because TMPDIR names a
// folder that is gone, gives way to the private temporary folder, and the
// problem names the folder and the reason.
TEST(CacheFolder, AnUnusableFolderGivesWayToThePrivateTemporaryOne) {
  VadTest::ScratchFolder scratch;
  VadTest::WriteFile(scratch / "plain", "");
  std::string problem;
  const std::string wanted = (scratch / "plain" / "cache").string();
  EXPECT_EQ(Wave::ChooseCacheFolder(wanted, "SVCache", problem), WideUse::GetTempFolder() + "SVCache/");
  EXPECT_EQ(problem, wanted + ": File exists") << "a file stands where a folder of the path would";
  EXPECT_EQ(Wave::ChooseCacheFolder((scratch / "fine").string(), "SVCache", problem), (scratch / "fine").string() + "/");
  EXPECT_EQ(problem, "");
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "fine")) << "the probe is gone";

  const std::string gone = (scratch / "gone").string();
  VadTest::ScopedEnv tmpdir("TMPDIR", gone.c_str());
  ASSERT_EQ(WideUse::GetTempFolder(), "");
  const std::string fallback = "/tmp/VAD-" + std::to_string(::geteuid()) + "/SVCache/";
  EXPECT_EQ(Wave::ChooseCacheFolder("", "SVCache", problem), fallback);
  EXPECT_EQ(problem, "TMPDIR=" + gone + ": No such file or directory");
}

}  // namespace
