#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/play_mode_driver.h"
#include "audio/wave_player.h"
#include "tests/audio/player_fixtures.h"

namespace {

using VadTest::CapturingOutput;
using VadTest::Int16Bytes;
using VadTest::MakeWaveFile;
using VadTest::Ramp;
using VadTest::ToInt16;
using VadTest::WaitUntil;
namespace Error = Platform::WaveOutError;

constexpr std::uint32_t kRate = 16000;

// Loop play over the real player on the simulated clock. The file is a
// ramp, so every sample heard names its frame.
class PlayModeLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = (folder_ / "ramp.wav").string();
    VadTest::WriteFile(path, MakeWaveFile(1, 1, kRate, 16, Int16Bytes(Ramp(20000, 1))));
    ASSERT_TRUE(player_.OpenFile(path));
  }
  void TearDown() override {
    driver_.Stop();
    player_.Stop();
  }
  // Loop play as the document starts it.
  void StartLoop(std::int64_t a, std::int64_t b, int mode) {
    driver_.SetRange(a, b);
    driver_.SetSavedPosition(777);
    driver_.Stop();
    driver_.SetMode(mode);
    driver_.PrepareNextPass(0);
    ASSERT_EQ(player_.OpenDevice(), Error::kNoError);
    driver_.StartLoop();
  }
  // Plays the clock until `count` samples more have been heard; returns them.
  std::vector<std::int16_t> Hear(std::size_t count) {
    std::vector<std::int16_t> heard;
    EXPECT_TRUE(output_.PlayUntil(
        [&] {
          const auto more = ToInt16(output_.TakeBytes());
          heard.insert(heard.end(), more.begin(), more.end());
          return heard.size() >= count;
        },
        kRate));
    return heard;
  }
  static std::vector<std::int16_t> Frames(std::int64_t start, std::int64_t end) {
    std::vector<std::int16_t> out;
    for (std::int64_t k = start; k < end; ++k) out.push_back(static_cast<std::int16_t>(k));
    return out;
  }

  VadTest::ScratchFolder folder_;
  CapturingOutput output_;
  Wave::CDefaultWavePlayer player_{&Wave::CDefaultWavePacketInterrupter::GetDefault()};
  Wave::CPlayModeDriver driver_{&player_};
};

TEST_F(PlayModeLoopTest, EachModePlaysItsPassesOneAfterAnother) {
  driver_.SetMargin(100);  // 1600 frames
  const struct {
    const char* what;
    std::int64_t a;
    std::int64_t b;
    int mode;
    std::vector<std::pair<std::int64_t, std::int64_t>> passes;
  } cases[] = {
      {"mode 0: the range again and again", 5000, 1000, 0, {{1000, 5000}, {1000, 5000}, {1000, 5000}}},
      {"mode 0: an empty range loops the file", 700, 700, 0, {{0, 20000}, {0, 20000}}},
      {"mode 1", 1000, 3000, 1, {{1000, 3000}, {1000, 3000}}},
      {"mode 2: the margin before", 5000, 6000, 2, {{3400, 5000}, {3400, 5000}}},
      {"mode 3: the margin after, held to the file", 5000, 19000, 3, {{19000, 20000}, {19000, 20000}}},
      {"mode 4: after and before in turn", 5000, 6000, 4, {{3400, 5000}, {6000, 7600}, {3400, 5000}, {6000, 7600}}},
  };
  for (const auto& c : cases) {
    output_.TakeBytes();
    StartLoop(c.a, c.b, c.mode);
    EXPECT_TRUE(driver_.IsActive()) << c.what;
    std::vector<std::int16_t> expected;
    for (const auto& [s, e] : c.passes) {
      const auto frames = Frames(s, e);
      expected.insert(expected.end(), frames.begin(), frames.end());
    }
    std::vector<std::int16_t> heard = Hear(expected.size());
    heard.resize(expected.size());
    EXPECT_EQ(heard, expected) << c.what;
    driver_.Stop();
    EXPECT_FALSE(driver_.IsActive()) << c.what;
    player_.Stop();
  }
}

TEST_F(PlayModeLoopTest, StoppingModeZeroPutsThePlayerBackAtTheSavedPosition) {
  for (const int mode : {0, 1}) {
    StartLoop(1000, 5000, mode);
    Hear(6000);  // into the second pass
    driver_.Stop();
    player_.Stop();
    EXPECT_EQ(player_.GetReaderPosition() == 777, mode == 0) << "mode " << mode;
  }
}

TEST_F(PlayModeLoopTest, InModeZeroARangeThatLeavesThePositionOutsideRestartsThePassAtOnce) {
  const struct {
    int mode;
    std::int64_t a;
    std::int64_t b;
    bool restarts;
  } cases[] = {
      {0, 8000, 9000, true},   // the position (1000) is outside
      {0, 500, 6000, false},   // inside
      {1, 8000, 9000, false},  // mode 1 plays the pass out
  };
  for (const auto& c : cases) {
    StartLoop(1000, 5000, c.mode);
    ASSERT_TRUE(output_.WaitForLog("restart = 0"));
    output_.TakeBytes();  // the whole first pass is queued by now
    driver_.SetRange(c.a, c.b);
    std::vector<std::int16_t> next;
    if (c.restarts) {
      EXPECT_EQ(player_.GetRangeStart(), c.a);
      // Without the clock moving, the loop opens the device at the new range.
      ASSERT_TRUE(WaitUntil([&] {
        next = ToInt16(output_.TakeBytes());
        return !next.empty();
      }));
    } else {
      EXPECT_EQ(player_.GetRangeStart(), 1000) << c.mode << " " << c.a;
      EXPECT_TRUE(player_.IsPlaying());
      next = Hear(1);  // the pass plays out first
    }
    // Either way the next pass plays the new range.
    EXPECT_EQ(next.front(), c.a) << c.mode << " " << c.a;
    driver_.Stop();
    player_.Stop();
    output_.ClearLog();
  }
}

TEST_F(PlayModeLoopTest, ADeviceThatCannotBeOpenedEndsTheLoop) {
  StartLoop(1000, 3000, 0);
  ASSERT_TRUE(WaitUntil([&] { return driver_.IsActive(); }));
  {
    CapturingOutput none(VadTest::NoDevices());  // the next pass finds no device
    ASSERT_TRUE(WaitUntil([&] {
      output_.Play(160, kRate);
      return !driver_.IsActive();
    }));
  }
  EXPECT_FALSE(player_.IsPlaying());
}

TEST_F(PlayModeLoopTest, TheRangeIsSortedAndHeldToTheFile) {
  driver_.SetRange(50000, -100);
  EXPECT_EQ(driver_.GetRange(), (Wave::CPlayRange{0, 20000}));
  driver_.SetRange(3000, 2000);
  EXPECT_EQ(driver_.GetRange(), (Wave::CPlayRange{2000, 3000}));
  // A pass seeks the player to its start and answers whether it was clamped.
  EXPECT_FALSE(driver_.PrepareNextPass(0));
  EXPECT_EQ(player_.GetRangeStart(), 2000);
  EXPECT_EQ(player_.GetRangeEnd(), 3000);
  EXPECT_EQ(player_.GetReaderPosition(), 2000);
}

}  // namespace
