#include "audio/wave_viewer_cache.h"
#include "foundation/temp_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/worker_thread.h"
#include "tests/audio/waveform_test_readers.h"
#include "tests/audio/wave_test_files.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

using VadTest::Int16Bytes;
using VadTest::ReferencePeaks;
using VadTest::GatedReader;
VadTest::BuildGate& g_gate = VadTest::g_gate;

using VadTest::WaitUntil;
using VadTest::SetModificationTime;

using Cache = Wave::CWaveViewerCache<GatedReader>;

class WaveViewerCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Idle-priority builds could starve on a loaded machine.
    WideUse::SetThreadPrioritiesApplied(false);
    g_gate.Reset();
    folder_ = (scratch_ / "cache").string();
  }
  void TearDown() override { WideUse::SetThreadPrioritiesApplied(true); }

  // Writes the recording and opens a model of it.
  void Record(const std::vector<std::int16_t>& samples, int channels = 1) {
    recording_ = scratch_ / "take.wav";
    VadTest::WriteToneWave(recording_, samples, channels);
    ASSERT_TRUE(source_.Open(recording_.string()));
  }
  Cache::FolderSource Folder() {
    return [this] { return folder_; };
  }
  std::size_t CountCacheFiles() {
    if (!std::filesystem::is_directory(folder_)) return 0;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) count += entry.path().extension() == ".wvc";
    return count;
  }
  static bool Finished(Cache& cache) { return WaitUntil([&] { return !cache.IsBuilding(); }); }
  // The pairs a `.wvc` file holds behind its header.
  static std::string Pairs(const std::string& path) {
    return VadTest::ReadFile(path).substr(Wave::kOverviewHeaderSize);
  }

  VadTest::ScratchFolder scratch_;
  std::string folder_;
  std::filesystem::path recording_;
  RiffWave::CSampleReader source_{&Wave::CDefaultWavePacketInterrupter::GetDefault()};
  Wave::CWaveOverviewWriter writer_;
};

TEST_F(WaveViewerCacheTest, BuildsOnceReusesAndRebuildsWhenTheRecordingChanges) {
  const auto samples = VadTest::Tone(100000, 700.0, 20000.0, 2);
  Record(samples, 2);
  Cache cache(&writer_, 128, Folder());
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  EXPECT_TRUE(cache.HasBuildThread());
  ASSERT_TRUE(Finished(cache));
  const std::string path = cache.GetPath();
  EXPECT_EQ(path, folder_ + "/" + WideUse::GetCacheFileKey(recording_.string()) + ".wvc");
  EXPECT_TRUE(cache.IsReady());
  EXPECT_FLOAT_EQ(cache.GetProgress(), 1.0f);
  EXPECT_EQ(cache.GetFailure(), "");
  const auto expected = ReferencePeaks(samples, 2);
  EXPECT_EQ(Pairs(path), Int16Bytes(expected));

  // From the file: columns of two blocks from block 3 (frame 1600 lies in it).
  Wave::CInt16Channels out;
  EXPECT_EQ(cache.ReadPairs(out, 1600, 4, 2), 4);
  ASSERT_EQ(out.size(), 2u);
  const auto merged = ReferencePeaks(std::vector<std::int16_t>(samples.begin() + 3 * 512 * 2, samples.end()), 2, 1024);
  for (int c = 0; c < 2; ++c) {
    const std::vector<std::int16_t> want = {merged[c * 2], merged[c * 2 + 1], merged[4 + c * 2], merged[4 + c * 2 + 1],
                                            merged[8 + c * 2], merged[8 + c * 2 + 1], merged[12 + c * 2],
                                            merged[12 + c * 2 + 1]};
    EXPECT_EQ(out[c], want) << "channel " << c;
  }

  // The same unchanged recording: the file is used as it is.
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  EXPECT_FALSE(cache.HasBuildThread());
  EXPECT_TRUE(cache.IsReady());
  EXPECT_EQ(cache.GetPath(), path);

  // The recording is rewritten: a new name, a new build; the old file stays
  // until it is pruned.
  const auto changed = VadTest::Tone(100000, 300.0, 9000.0, 2);
  VadTest::WriteToneWave(recording_, changed, 2);
  SetModificationTime(recording_, 1900000000);
  ASSERT_TRUE(source_.Open(recording_.string()));
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  EXPECT_TRUE(cache.HasBuildThread());
  ASSERT_TRUE(Finished(cache));
  EXPECT_NE(cache.GetPath(), path);
  EXPECT_EQ(Pairs(cache.GetPath()), Int16Bytes(ReferencePeaks(changed, 2)));
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Two recordings with one key (the same name, size and time in two folders)
// are told apart by their samples: the second is built anew, not drawn with
// the first one's pairs, and found again when opened again.
TEST_F(WaveViewerCacheTest, ARecordingWithAnotherOnesKeyIsBuiltFromItsOwnSamples) {
  const auto first = VadTest::Tone(100000, 700.0, 20000.0);
  const auto second = VadTest::Tone(100000, 300.0, 9000.0);
  Cache cache(&writer_, 128, Folder());
  std::string path;
  for (const auto* samples : {&first, &second}) {
    const auto take = scratch_ / (samples == &first ? "a" : "b") / "take.wav";
    std::filesystem::create_directories(take.parent_path());
    VadTest::WriteToneWave(take, *samples);
    SetModificationTime(take, 1700000000);
    ASSERT_TRUE(source_.Open(take.string()));
    ASSERT_TRUE(cache.Open(source_.GetModel()));
    EXPECT_TRUE(cache.HasBuildThread());
    ASSERT_TRUE(Finished(cache));
    if (path.empty()) path = cache.GetPath();
    EXPECT_EQ(cache.GetPath(), path) << "one key, one name";
    EXPECT_EQ(Pairs(path), Int16Bytes(ReferencePeaks(*samples, 1)));
  }
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  EXPECT_FALSE(cache.HasBuildThread());
  EXPECT_TRUE(cache.IsReady());
}

// A file of the wrong size (a build cut short by a crash, or another
// program's) is rebuilt.
TEST_F(WaveViewerCacheTest, FileOfTheWrongSizeIsRebuilt) {
  const auto samples = VadTest::Tone(1024001, 5000.0, 30000.0, 2);
  Record(samples, 2);
  const std::string path = folder_ + "/" + WideUse::GetCacheFileKey(recording_.string()) + ".wvc";
  std::filesystem::create_directories(folder_);
  VadTest::WriteFile(path, std::string(16000, '\0'));
  Cache cache(&writer_, 128, Folder());
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  EXPECT_TRUE(cache.HasBuildThread());
  ASSERT_TRUE(Finished(cache));
  EXPECT_EQ(std::filesystem::file_size(path), 16u + 16008u);
  EXPECT_EQ(Pairs(path), Int16Bytes(ReferencePeaks(samples, 2)));
}

// Blocks of 512 frames in one packet of the build.
constexpr int kPacketBlocks = Cache::kPacketFrames / 512;

TEST_F(WaveViewerCacheTest, DrawingDuringTheBuildGetsOnlyThePairsWrittenSoFar) {
  const auto samples = VadTest::Tone(Cache::kPacketFrames * 5 / 2, 900.0, 25000.0);
  Record(samples);
  g_gate.holdAtPacket = 1;  // one packet written
  Cache cache(&writer_, 128, Folder());
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  g_gate.WaitUntilHolding();
  const auto expected = ReferencePeaks(samples, 1);
  auto pairsOfBlocks = [&](int from, int to) {
    return std::vector<std::int16_t>(expected.begin() + 2 * from, expected.begin() + 2 * to);
  };

  Wave::CInt16Channels out;
  EXPECT_EQ(cache.ReadPairs(out, 0, 1000, 1), 1000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], pairsOfBlocks(0, kPacketBlocks));
  EXPECT_EQ(cache.ReadPairs(out, (kPacketBlocks - 4) * 512 + 100, 10, 1), 10);
  EXPECT_EQ(out[0], pairsOfBlocks(kPacketBlocks - 4, kPacketBlocks));
  // Columns of three blocks: only whole ones count.
  cache.ReadPairs(out, 0, 1000, 3);
  EXPECT_EQ(out[0].size(), 2u * (kPacketBlocks / 3));
  // Beyond the part written nothing is delivered and the caller's vectors stay.
  Wave::CInt16Channels untouched = {{7, 7}};
  cache.ReadPairs(untouched, (kPacketBlocks + 6) * 512, 10, 1);
  EXPECT_EQ(untouched, (Wave::CInt16Channels{{7, 7}}));

  g_gate.Release();
  ASSERT_TRUE(Finished(cache));
  EXPECT_TRUE(cache.IsReady());
  cache.ReadPairs(out, 0, 1000, 1);
  EXPECT_EQ(out[0], expected) << "every block, from the file";
}

TEST_F(WaveViewerCacheTest, StoppedBuildLeavesNoFile) {
  Record(VadTest::Tone(Cache::kPacketFrames * 3, 900.0, 25000.0));
  g_gate.holdAtPacket = 2;
  Cache cache(&writer_, 128, Folder());
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  g_gate.WaitUntilHolding();
  const std::string path = cache.GetPath();
  const std::string part = path + Wave::CWaveOverviewWriter::kPartSuffix;
  std::error_code error;
  EXPECT_EQ(std::filesystem::file_size(part, error), 16u + 2u * kPacketBlocks * 4) << "two packets written";
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing under the cache's name until it is complete";

  // Closing the recording stops the build. The reader is let go only once the
  // stop has been asked for, so the build cannot have finished by then.
  WideUse::CWorkerThread* build = cache.GetBuildThread();
  std::thread closer([&] { cache.Reset(); });
  ASSERT_TRUE(WaitUntil([&] { return build->IsStopRequested(); }));
  g_gate.Release();
  closer.join();

  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_EQ(cache.GetPath(), "");
  EXPECT_FALSE(cache.IsReady());
}

// A stop asked through the slow-work contract ends the build as Reset does,
// without waiting for it, and is no failure.
TEST_F(WaveViewerCacheTest, ARequestedStopEndsTheBuildWithoutAFailure) {
  Record(VadTest::Tone(Cache::kPacketFrames * 3, 900.0, 25000.0));
  g_gate.holdAtPacket = 2;
  Cache cache(&writer_, 128, Folder());
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  g_gate.WaitUntilHolding();
  WideUse::ISlowWork& work = cache;
  const std::string path = cache.GetPath();
  EXPECT_FALSE(work.HasEnded());
  // The build is held at its reader: the request returns all the same.
  work.RequestStop();
  EXPECT_FALSE(work.HasEnded());
  g_gate.Release();
  ASSERT_TRUE(WaitUntil([&] { return work.HasEnded(); }));
  EXPECT_EQ(work.GetFailure(), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + Wave::CWaveOverviewWriter::kPartSuffix));
  EXPECT_FALSE(cache.IsReady());
}

// Every way a build can fail leaves no file behind, and drawing then gets
// nothing in place of stale or misaligned columns.
TEST_F(WaveViewerCacheTest, FailedBuildsLeaveNoFile) {
  const auto samples = VadTest::Tone(Cache::kPacketFrames * 2, 900.0, 25000.0);
  struct Case {
    const char* what;
    std::function<void(std::string& folder, const std::filesystem::path& scratch)> arrange;
  } cases[] = {
      {"the recording ends early",
       [](std::string&, const std::filesystem::path&) { g_gate.endAtFrame = Cache::kPacketFrames + 1000; }},
      {"no folder is known", [](std::string& folder, const std::filesystem::path&) { folder.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_gate.Reset();
    folder_ = (scratch_ / "cache").string();
    Record(samples);
    c.arrange(folder_, scratch_.Path());
    Cache cache(&writer_, 128, Folder());
    ASSERT_TRUE(cache.Open(source_.GetModel())) << "opening itself succeeds";
    ASSERT_TRUE(Finished(cache));
    EXPECT_EQ(cache.GetPath(), "");
    EXPECT_FALSE(cache.IsReady());
    EXPECT_EQ(CountCacheFiles(), 0u);
    EXPECT_NE(cache.GetFailure(), "");
    Wave::CInt16Channels out = {{7, 7}};
    EXPECT_EQ(cache.ReadPairs(out, 0, 5, 1), 5);
    EXPECT_TRUE(out.empty()) << "a failed cache has no channels to deliver";
  }
}

TEST_F(WaveViewerCacheTest, WriteFailureMidBuildLeavesNoFile) {
  Record(VadTest::Tone(200000, 900.0, 25000.0));
  // Files may grow to 200 bytes only: the build's first write is cut short.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  Cache cache(&writer_, 128, Folder());
  const bool opened = cache.Open(source_.GetModel());
  const bool finished = Finished(cache);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(finished);
  EXPECT_EQ(cache.GetPath(), "");
  EXPECT_EQ(CountCacheFiles(), 0u);
  EXPECT_NE(cache.GetFailure(), "");
  cache.Reset();
  EXPECT_EQ(cache.GetFailure(), "") << "Reset clears the failure";
  Wave::CInt16Channels out = {{7, 7}};
  cache.ReadPairs(out, 0, 3, 1);
  EXPECT_TRUE(out.empty());
}

TEST_F(WaveViewerCacheTest, OpenWithoutSampleDataFails) {
  Cache cache(&writer_, 128, Folder());
  RiffWave::CRiffWaveModel empty;
  EXPECT_FALSE(cache.Open(empty));
  EXPECT_FALSE(cache.HasBuildThread());
  Wave::CInt16Channels out;
  EXPECT_EQ(cache.ReadPairs(out, 0, 4, 1), 4);
  EXPECT_TRUE(out.empty()) << "no channels without a recording";
}

TEST_F(WaveViewerCacheTest, EmptyRecordingHasAValidFileOfTheHeaderAlone) {
  Record({});
  Cache cache(&writer_, 128, Folder());
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  ASSERT_TRUE(Finished(cache));
  ASSERT_TRUE(cache.IsReady());
  EXPECT_EQ(std::filesystem::file_size(cache.GetPath()), 16u);
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  EXPECT_FALSE(cache.HasBuildThread()) << "the file without pairs is taken as it is";
}

// A folder that cannot be used gives way to the private temporary folder's,
// and the cache says which folder failed and why.
TEST_F(WaveViewerCacheTest, AnUnusableFolderGivesWayToThePrivateTemporaryOne) {
  Record(VadTest::Tone(5000, 900.0, 25000.0));
  folder_ = (scratch_ / "plain").string();
  VadTest::WriteFile(folder_, "");
  Cache cache(&writer_, 128, Folder());
  ASSERT_TRUE(cache.Open(source_.GetModel()));
  ASSERT_TRUE(Finished(cache));
  EXPECT_TRUE(cache.IsReady());
  const std::string path = cache.GetPath();
  EXPECT_EQ(path.rfind(WideUse::GetTempFolder() + "WVCache/", 0), 0u) << path;
  EXPECT_NE(cache.GetFolderProblem().find(folder_ + ": "), std::string::npos) << cache.GetFolderProblem();
  cache.Reset();
  std::filesystem::remove(path);
}

// A key given names the cache in place of the file's own; the open cache
// file is held, so no pruning of any instance takes it, until it is let go.
TEST_F(WaveViewerCacheTest, AGivenKeyNamesTheCacheAndTheOpenFileIsHeld) {
  Record(VadTest::Tone(5000, 900.0, 25000.0));
  Cache cache(&writer_, 128, Folder());
  const std::string key = "1700000000.99.source.to16000m16";
  ASSERT_TRUE(cache.Open(source_.GetModel(), key));
  ASSERT_TRUE(Finished(cache));
  const std::string path = cache.GetPath();
  EXPECT_EQ(path, folder_ + "/1700000000.99.source.to16000m16.wvc");
  EXPECT_TRUE(cache.IsReady());
  EXPECT_TRUE(WideUse::IsFileLockHeld(path));
  EXPECT_FALSE(Wave::DeleteOldCacheFiles(folder_, Cache::kFilePattern, 128, 0)) << "nothing it may delete";
  EXPECT_TRUE(std::filesystem::exists(path));
  // Opened again, the same file is reused and held again.
  ASSERT_TRUE(cache.Open(source_.GetModel(), key));
  EXPECT_FALSE(cache.HasBuildThread());
  EXPECT_TRUE(WideUse::IsFileLockHeld(path));
  cache.Reset();
  EXPECT_FALSE(WideUse::IsFileLockHeld(path));
  EXPECT_TRUE(Wave::DeleteOldCacheFiles(folder_, Cache::kFilePattern, 128, 0));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WaveViewerCacheTest, FolderKeepsTheNewestFiles) {
  std::filesystem::create_directories(folder_);
  for (int i = 0; i < 130; ++i) {
    const auto path = std::filesystem::path(folder_) / ("old" + std::to_string(i) + ".wvc");
    VadTest::WriteFile(path, "");
    SetModificationTime(path, 1000000 + i);
  }
  Record(VadTest::Tone(5000, 900.0, 25000.0));
  {
    Cache cache(&writer_, 128, Folder());
    ASSERT_TRUE(cache.Open(source_.GetModel()));
    ASSERT_TRUE(Finished(cache));
    // The build pruned to 128 before adding its own.
    EXPECT_EQ(CountCacheFiles(), 129u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_) / "old1.wvc"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder_) / "old2.wvc"));
  }
  // Destroying the cache prunes again; the newest file, its own, stays.
  EXPECT_EQ(CountCacheFiles(), 128u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_) / "old2.wvc"));
}

}  // namespace
