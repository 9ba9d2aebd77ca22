/*
 * Drives the default wave player against a capturing, simulated wave-out device and checks what
 * reaches it. Each test writes a WAVE file into a scratch folder, opens it, and sets range, rate
 * and position before opening the device. The fixture's Start waits for the "restart = 0" entry
 * that follows the queued buffers, and Play or PlayUntil advance the simulated device clock so
 * that buffer completions drive refills and the play position. The device log, the captured bytes
 * and the reader and play positions are compared with values worked out from ramp files whose
 * sample k is step times k.
 */
#include "audio/wave_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_scruber.h"
#include "tests/audio/player_fixtures.h"

namespace {

using ::testing::ElementsAre;
using VadTest::CapturingOutput;
using VadTest::Int16Bytes;
using VadTest::MakeWaveFile;
using VadTest::Ramp;
using VadTest::ToInt16;
using VadTest::WaitUntil;
namespace Error = Platform::WaveOutError;

// Every generated file uses this rate, so one second is 16000 frames and the device clock is
// advanced at it.
constexpr std::uint32_t kRate = 16000;

// Closes the player in its own destructor, while the ends counter still exists.
class Player : public Wave::CDefaultWavePlayer {
 public:
  Player() : Wave::CDefaultWavePlayer(&Wave::CDefaultWavePacketInterrupter::GetDefault()) {}
  ~Player() override { Close(); }
  // Counted so a test can check that one play through the range reported its end exactly once.
  bool OnPlayEnd() override {
    ++ends;
    return true;
  }
  std::atomic<int> ends{0};
};

// A mono 16-bit 16 kHz file of `frames` frames, sample k = step * k.
class WavePlayerTest : public ::testing::Test {
 protected:
  // Writing a name again replaces the earlier file, which the case loops rely on when they reuse
  // one name.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    VadTest::WriteFile(path, bytes);
    return path;
  }
  // Format tag 1 (PCM), one channel, 16 bits; step 2 gives samples of 2k, so resampled half-frame
  // positions land on whole values.
  std::string Ramp16(int frames, int step = 1) {
    return Write("ramp.wav", MakeWaveFile(1, 1, kRate, 16, Int16Bytes(Ramp(frames, step))));
  }
  // Starts playback and waits until the eight buffers are queued; the log
  // then holds this start's device calls.
  void Start(Player& player) {
    // Clearing first leaves only this start's calls in the log: open, pause, the writes, then
    // restart.
    output_.ClearLog();
    ASSERT_EQ(player.OpenDevice(), Error::kNoError);
    ASSERT_TRUE(output_.WaitForLog("restart = 0"));
  }
  void PlayToTheEnd(Player& player) {
    // Lets the simulated device use up the queued buffers until the player stops playing; a failed
    // ASSERT here returns only from this helper.
    ASSERT_TRUE(output_.PlayUntil([&] { return !player.IsPlaying(); }, kRate));
  }
  // Keeps the log entries that begin with "write", one for each buffer handed to the device.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    for (const std::string& e : output_.Log()) {
      if (e.rfind("write", 0) == 0) writes.push_back(e);
    }
    return writes;
  }

  VadTest::ScratchFolder folder_;
  CapturingOutput output_;
};

TEST_F(WavePlayerTest, ARangeOf2500FramesPlaysAsThreeBuffersAndLeavesTheReaderAtItsEnd) {
  Player player;
  ASSERT_TRUE(player.OpenFile(Ramp16(5000)));
  player.SetRange(1000, 3500);
  player.SetPosition(1000);
  Start(player);
  // The 2500 frames of the range go out as buffers of at most 1024 frames (1024 + 1024 + 452),
  // queued while the device is paused.
  EXPECT_THAT(output_.Log(), ElementsAre("open 0 pcm 1/16000/16 = 0", "pause = 0", "write 1024 = 0", "write 1024 = 0",
                                         "write 452 = 0", "restart = 0"));
  EXPECT_TRUE(player.IsPlaying());
  PlayToTheEnd(player);
  EXPECT_THAT(output_.Log(), ElementsAre("open 0 pcm 1/16000/16 = 0", "pause = 0", "write 1024 = 0", "write 1024 = 0",
                                         "write 452 = 0", "restart = 0", "reset = 0", "close"));
  // At 1.0 the samples reach the device exactly as the file has them.
  const std::vector<std::int16_t> heard = ToInt16(output_.TakeBytes());
  std::vector<std::int16_t> expected = Ramp(5000, 1);
  expected.assign(expected.begin() + 1000, expected.begin() + 3500);
  EXPECT_EQ(heard, expected);
  // Both positions stop at the range end 3500, not at the file's 5000 frames.
  EXPECT_EQ(player.GetReaderPosition(), 3500);
  EXPECT_EQ(player.GetPlayPosition(), 3500);
  EXPECT_EQ(player.ends, 1);
}

TEST_F(WavePlayerTest, ThePlayPositionFollowsTheDeviceClockBetweenBufferCompletions) {
  // The play position is from + rate × frames played, rounded down: at half speed, 101 frames give
  // 1000 + 50.5, which is heard as 1050, and backwards at half speed 2048 frames give 9000 − 1024
  // = 7976.
  const struct {
    const char* what;
    float rate;
    std::int64_t from;
    // Device frames played (cumulative) and the file frame then heard; all
    // within the eight buffers queued at the start, so the test need not
    // wait for refills.
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  } cases[] = {
      {"normal", 1.0f, 1000, {{0, 1000}, {100, 1100}, {1024, 2024}, {1500, 2500}, {3000, 4000}, {8000, 9000}}},
      {"half speed", 0.5f, 1000, {{0, 1000}, {101, 1050}, {1024, 1512}, {3000, 2500}, {8000, 5000}}},
      {"backwards", -1.0f, 9000, {{0, 9000}, {100, 8900}, {1500, 7500}, {8000, 1000}}},
      {"backwards at half speed", -0.5f, 9000, {{0, 9000}, {100, 8950}, {2048, 7976}, {5000, 6500}}},
  };
  for (const auto& c : cases) {
    Player player;
    ASSERT_TRUE(player.OpenFile(Ramp16(20000)));
    player.SetRange(0, 20000);
    player.SetRate(c.rate);
    player.SetPosition(c.from);
    Start(player);
    std::int64_t played = 0;
    for (const auto& [at, frame] : c.steps) {
      // The steps are cumulative, but Play takes new frames only, so the difference from the
      // previous step is passed.
      output_.Play(at - played, kRate);
      played = at;
      EXPECT_EQ(player.GetPlayPosition(), frame) << c.what << " after " << at;
    }
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    // Stopping leaves the reader at the frame last heard.
    EXPECT_EQ(player.GetReaderPosition(), c.steps.back().second) << c.what;
  }
}

TEST_F(WavePlayerTest, OtherRatesResampleInEitherDirectionWithinTheRange) {
  // Samples 2k, so half-frame positions have exact values.
  const struct {
    const char* what;
    float rate;
    std::int64_t from;
    int endSlack;  // frames the reader may end away from the range end
  } cases[] = {
      {"half speed", 0.5f, 1000, 0},
      {"faster", 1.7f, 1000, 2},
      {"backwards", -1.0f, 3500, 0},
      {"backwards faster", -1.7f, 3500, 2},
  };
  for (const auto& c : cases) {
    Player player;
    ASSERT_TRUE(player.OpenFile(Ramp16(5000, 2)));
    player.SetRange(1000, 3500);
    player.SetRate(c.rate);
    player.SetPosition(c.from);
    Start(player);
    PlayToTheEnd(player);
    const std::vector<std::int16_t> heard = ToInt16(output_.TakeBytes());
    // Output frame j sounds source frame from + rate * j (backwards: the one
    // before `from` first); the samples hold twice their frame number.
    const double first = c.rate > 0 ? c.from : c.from - 1;
    // The output length is the range length over |rate|, rounded up: 5000 at 0.5, 2500 at −1.0,
    // and 1471 at 1.7 (2500 / 1.7 = 1470.6). Two frames of tolerance cover how the end is reached.
    const auto expected = static_cast<std::size_t>(std::ceil(2500 / std::fabs(c.rate)));
    EXPECT_NEAR(static_cast<double>(heard.size()), static_cast<double>(expected), 2) << c.what;
    for (std::size_t j = 0; j < heard.size(); ++j) {
      // Backwards from 3500, output frame 0 should sound source 3499, that is sample 6998; one
      // unit of tolerance covers interpolation rounding.
      const double source = first + c.rate * static_cast<double>(j);
      ASSERT_NEAR(heard[j], 2 * source, 1.0) << c.what << " at output frame " << j;
      // Nothing from beyond the range is played.
      ASSERT_GE(heard[j], 2 * 1000 - 1) << c.what;
      ASSERT_LT(heard[j], 2 * 3500) << c.what;
    }
    // Forwards the reader ends at the range end 3500 and backwards at its start 1000; at ±1.7 it
    // may end up to endSlack frames away.
    EXPECT_NEAR(player.GetReaderPosition(), c.rate > 0 ? 3500 : 1000, c.endSlack) << c.what;
  }
}

TEST_F(WavePlayerTest, AtRateOneEverySampleWidthReachesTheDeviceUnchanged) {
  std::string bytes;
  // 18000 bytes of a repeating pattern cover 2000 frames of the widest cases, 24-bit stereo and
  // three 16-bit channels, at 12000 bytes each.
  for (int k = 0; k < 3000 * 6; ++k) bytes.push_back(static_cast<char>((k * 37 + 11) & 0xFF));
  const struct {
    const char* what;
    std::uint16_t channels;
    std::uint16_t bits;
    const char* open;
  } cases[] = {
      {"8-bit mono", 1, 8, "open 0 pcm 1/16000/8 = 0"},
      {"16-bit stereo", 2, 16, "open 0 pcm 2/16000/16 = 0"},
      {"24-bit stereo", 2, 24, "open 0 pcm 2/16000/24 = 0"},
      {"16-bit, three channels", 3, 16, "open 0 pcm 3/16000/16 = 0"},
  };
  for (const auto& c : cases) {
    // 2000 frames in bytes: 8-bit mono is 2000 and 24-bit stereo is 2000 × 2 × 3 = 12000.
    const std::size_t size = 2000u * c.channels * c.bits / 8;
    const std::string data = bytes.substr(0, size);
    Player player;
    ASSERT_TRUE(player.OpenFile(Write("w.wav", MakeWaveFile(1, c.channels, kRate, c.bits, data)))) << c.what;
    Start(player);
    // The first log entry names the format the device was opened with, as channels/rate/bits in
    // plain PCM.
    EXPECT_EQ(output_.Log().front(), c.open) << c.what;
    PlayToTheEnd(player);
    const std::vector<std::uint8_t> heard = output_.TakeBytes();
    // At rate 1.0 the bytes must match exactly whatever the width, so that path performs no
    // conversion.
    EXPECT_EQ(std::string(heard.begin(), heard.end()), data) << c.what;
  }
}

TEST_F(WavePlayerTest, OpenFileTakesOnlyPcmItCanPlay) {
  const std::string pcm = Int16Bytes(Ramp(100, 1));
  // Accepted here: format tag 1 with 8 or 16 bits and up to 64 channels. Refused: 65 channels, 32
  // bits, tag 3, a rate of zero, and a file that is not WAVE.
  const struct {
    const char* what;
    std::string file;
    bool opens;
  } cases[] = {
      {"16-bit mono", MakeWaveFile(1, 1, kRate, 16, pcm), true},
      {"64 channels of 8 bits", MakeWaveFile(1, 64, kRate, 8, std::string(64 * 10, '\x80')), true},
      {"65 channels", MakeWaveFile(1, 65, kRate, 8, std::string(65 * 10, '\x80')), false},
      {"32-bit samples", MakeWaveFile(1, 1, kRate, 32, pcm), false},
      {"float samples", MakeWaveFile(3, 1, kRate, 32, pcm), false},
      {"sample rate 0", MakeWaveFile(1, 1, 0, 16, pcm), false},
      {"not a WAVE file", "RIFF, but not really", false},
  };
  for (const auto& c : cases) {
    Player player;
    EXPECT_EQ(player.OpenFile(Write("f.wav", c.file)), c.opens) << c.what;
    EXPECT_EQ(player.HasFile(), c.opens) << c.what;
    // A refused file leaves the range end at 0, while an accepted one sets it to the whole file.
    EXPECT_EQ(player.GetRangeEnd(), c.opens ? player.GetFrameCount() : 0) << c.what;
    // With no file loaded, OpenDevice answers kError and opens nothing.
    EXPECT_EQ(player.OpenDevice(), c.opens ? Error::kNoError : Error::kError) << c.what;
    player.Stop();
  }
  Player player;
  // A path that doesn't exist is refused like a bad file.
  EXPECT_FALSE(player.OpenFile((folder_ / "missing.wav").string()));
  EXPECT_EQ(player.OpenDevice(), Error::kError);
}

TEST_F(WavePlayerTest, ADeviceThatRefusesPlainPcmIsOpenedWithTheExtensibleFormat) {
  // Two simulated devices that both refuse plain PCM with kBadFormat; the first accepts the
  // extensible format, and the second answers kAllocated to that as well.
  CapturingOutput picky({{"Picky", "", Error::kNoError, Error::kBadFormat, Error::kNoError},
                         {"Deaf", "", Error::kNoError, Error::kBadFormat, Error::kAllocated}});
  const struct {
    const char* what;
    std::uint16_t channels;
    std::uint32_t device;
    int result;
    const char* fallback;
  } cases[] = {
      {"mono: front centre", 1, 0, Error::kNoError, "open 0 ext 1/16000/16/4 = 0"},
      {"stereo: front left and right", 2, 0, Error::kNoError, "open 0 ext 2/16000/16/3 = 0"},
      {"six channels: 5.1", 6, 0, Error::kNoError, "open 0 ext 6/16000/16/3f = 0"},
      {"both refused: the second answer", 1, 1, Error::kAllocated, "open 1 ext 1/16000/16/4 = 4"},
  };
  for (const auto& c : cases) {
    Player player;
    // Silent 16-bit data of 100 frames in the case's channel count.
    const std::string data(2u * c.channels * 100, '\0');
    ASSERT_TRUE(player.OpenFile(Write("m.wav", MakeWaveFile(1, c.channels, kRate, 16, data)))) << c.what;
    player.SetDeviceId(c.device);
    picky.ClearLog();
    // After the plain open is refused, OpenDevice returns the result of the extensible attempt.
    EXPECT_EQ(player.OpenDevice(), c.result) << c.what;
    ASSERT_GE(picky.Log().size(), 2u) << c.what;
    // Entry 0 is the refused plain open and entry 1 is the fallback; its last field is the speaker
    // mask: 4 for mono, 3 for stereo, 3f for six channels.
    EXPECT_EQ(picky.Log()[1], c.fallback) << c.what;
    EXPECT_EQ(player.IsPlaying(), c.result == Error::kNoError) << c.what;
    player.Stop();
    // Whether the start succeeded or failed, no device stays open after Stop.
    EXPECT_EQ(picky.sim.OpenDeviceCount(), 0u) << c.what;
  }
}

TEST_F(WavePlayerTest, ADeviceIdBeyondTheDevicesGivesNoDriver) {
  Player player;
  ASSERT_TRUE(player.OpenFile(Ramp16(100)));
  player.SetDeviceId(1);
  // Id 1 lies beyond the devices the fixture's capture offers.
  EXPECT_EQ(player.OpenDevice(), Error::kNoDriver);
  // With none in place, even device 0 gives kNoDriver.
  CapturingOutput none(VadTest::NoDevices());
  player.SetDeviceId(0);
  EXPECT_EQ(player.OpenDevice(), Error::kNoDriver);
  EXPECT_FALSE(player.IsPlaying());
}

TEST_F(WavePlayerTest, AFailedPauseOrRestartClosesTheDevice) {
  const struct {
    Platform::CSimulatedWaveOutSystem::Operation operation;
    const char* failure;
  } cases[] = {
      {Platform::CSimulatedWaveOutSystem::Operation::kPause, "pause = 1"},
      {Platform::CSimulatedWaveOutSystem::Operation::kRestart, "restart = 1"},
  };
  for (const auto& c : cases) {
    Player player;
    ASSERT_TRUE(player.OpenFile(Ramp16(5000)));
    player.SetPosition(700);
    output_.ClearLog();
    // The failure is injected into the next pause or restart. OpenDevice still returns kNoError,
    // so the failure shows only as playback ending by itself.
    output_.sim.FailNext(c.operation, Error::kError);
    ASSERT_EQ(player.OpenDevice(), Error::kNoError);
    ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); })) << c.failure;
    const auto& log = output_.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), c.failure), log.end());
    // The device is closed as the final call after the failed one.
    EXPECT_EQ(log.back(), "close") << c.failure;
    EXPECT_EQ(output_.sim.OpenDeviceCount(), 0u);
    // Nothing was heard, so a later start begins where this one did.
    EXPECT_EQ(player.GetReaderPosition(), 700) << c.failure;
  }
}

TEST_F(WavePlayerTest, AtRateZeroNothingIsQueuedAndTheFeedEndsAtOnce) {
  Player player;
  ASSERT_TRUE(player.OpenFile(Ramp16(5000)));
  player.SetPosition(1234);
  player.SetRate(0.0f);
  output_.ClearLog();
  ASSERT_EQ(player.OpenDevice(), Error::kNoError);
  // With nothing to play, the feed ends without the device clock moving, so no Play call is needed
  // to reach the end.
  ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }));
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(player.GetReaderPosition(), 1234);
}

TEST_F(WavePlayerTest, SeeksStopPlaybackAndAnswerWhetherTheyWereClamped) {
  Player player;
  ASSERT_TRUE(player.OpenFile(Ramp16(5000)));
  Start(player);
  // SetPosition answers whether it clamped (6000 goes to the file end 5000, −5 goes to 0, 4999
  // answers false), and a seek stops playback.
  EXPECT_TRUE(player.SetPosition(6000));  // beyond the end: clamped
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(player.GetReaderPosition(), 5000);
  EXPECT_TRUE(player.SetPosition(-5));
  EXPECT_EQ(player.GetReaderPosition(), 0);
  EXPECT_FALSE(player.SetPosition(4999));
  // A start just made answers the frame it starts from.
  output_.ClearLog();
  player.SetPosition(2500);
  ASSERT_EQ(player.OpenDevice(), Error::kNoError);
  // Right after OpenDevice, before the device has played anything, the play position equals the
  // start frame.
  EXPECT_EQ(player.GetPlayPosition(), 2500);
  player.Stop();
}

TEST_F(WavePlayerTest, RangeEndsAreNeverNegative) {
  Player player;
  ASSERT_TRUE(player.OpenFile(Ramp16(5000)));
  // SetRange and SetEnd answer whether the stored range changed. Here 0..5000 becomes 0..0, so the
  // answer is true; 0..0 again is false, SetEnd(300) is true and then false, 0..300 is false, and
  // 1..300 is true.
  EXPECT_TRUE(player.SetRange(-10, -5));
  EXPECT_EQ(player.GetRangeStart(), 0);
  EXPECT_EQ(player.GetRangeEnd(), 0);
  EXPECT_FALSE(player.SetRange(0, 0));
  EXPECT_TRUE(player.SetEnd(300));
  EXPECT_FALSE(player.SetEnd(300));
  EXPECT_FALSE(player.SetRange(0, 300));
  EXPECT_TRUE(player.SetRange(1, 300));  // the start alone changed
  // Close forgets the file and resets the range to 0..0.
  player.Close();
  EXPECT_EQ(player.GetRangeStart(), 0);
  EXPECT_EQ(player.GetRangeEnd(), 0);
  EXPECT_FALSE(player.HasFile());
}

TEST_F(WavePlayerTest, AScrubStartsSilentAndPlaysTowardsItsTarget) {
  Player player;
  ASSERT_TRUE(player.OpenFile(Ramp16(40000)));
  player.SetPosition(1000);
  // Start sets rate 0 and opens the device through the player's own calls.
  Wave::CWaveScruber<Wave::CDefaultWavePlayer> scruber(&player);
  ASSERT_EQ(scruber.Start(), Error::kNoError);
  EXPECT_EQ(player.GetRate(), 0.0f);
  // At rate 0 the feed ends by itself; the next update opens the device again.
  ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }));
  EXPECT_EQ(player.GetPlayPosition(), 1000);
  // 8000 frames ahead at 16000 frames per second is 0.5 s; Update(true) sets twice that distance
  // in seconds, which is 1.0.
  scruber.target = 9000;  // half a second ahead
  output_.ClearLog();
  EXPECT_TRUE(scruber.Update(true));
  EXPECT_EQ(player.GetRate(), 1.0f);
  EXPECT_TRUE(player.IsPlaying());
  ASSERT_TRUE(output_.WaitForLog("restart = 0"));
  // 1600 device frames at rate 1.0 move the position from 1000 to 2600.
  output_.Play(1600, kRate);
  EXPECT_EQ(scruber.GetPosition(), 2600);
  // Stop(true) stops at once, restores rate 1.0 and sets the target to where playback stopped.
  EXPECT_TRUE(scruber.Stop(true));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(player.GetRate(), 1.0f);
  EXPECT_EQ(scruber.target, 2600);
}

TEST_F(WavePlayerTest, CommandsFromSeveralThreadsTakeTheLocksInOrder) {
  // The feed lock is always taken before the player lock (a lock taken the
  // other way round ends the program), and nothing waits for the feed with
  // the player lock held: these calls racing with the feed must not
  // deadlock.
  Player player;
  ASSERT_TRUE(player.OpenFile(Ramp16(20000)));
  std::atomic<bool> done{false};
  // Advances the device 160 frames (10 ms at kRate) every 200 µs, so buffer completions keep
  // arriving while the commands race.
  std::thread clock([&] {
    while (!done) {
      output_.Play(160, kRate);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The three callers walk the six commands from different offsets so that different commands
  // overlap; SetRate cycles through −1.4, −0.7, 0, 0.7 and 1.4.
  auto run = [&](int seed) {
    for (int i = 0; i < 150; ++i) {
      switch ((i + seed) % 6) {
        case 0:
          player.OpenDevice();
          break;
        case 1:
          player.GetPlayPosition();
          break;
        case 2:
          // Steps of 997 modulo 20000 spread the seeks over the whole file.
          player.SetPosition((i * 997) % 20000);
          break;
        case 3:
          player.SetRange(i % 500, 20000 - i);
          break;
        case 4:
          player.SetRate(static_cast<float>((i % 5) - 2) * 0.7f);
          break;
        case 5:
          player.Stop();
          break;
      }
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 3);
  run(1);
  a.join();
  b.join();
  player.Stop();
  done = true;
  clock.join();
  EXPECT_FALSE(player.IsPlaying());
  // After the final Stop, no device may be left open.
  EXPECT_EQ(output_.sim.OpenDeviceCount(), 0u);
}

TEST(WavePlayerLocks, AFeedLockTakenUnderThePlayerLockEndsTheProgram) {
  // The threadsafe style re-runs the test binary for the death statement, so the child doesn't
  // inherit this process's other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Taking the feed lock while the player lock is held must abort with this message.
  EXPECT_DEATH(
      {
        CCriticalSectionHolder playerSection;
        CCriticalSectionHolder feedSection;
        Wave::Detail::CPlayerLock player(playerSection);
        Wave::Detail::CFeedLock feed(feedSection);
      },
      "feed lock taken while holding the player lock");
}

}  // namespace
