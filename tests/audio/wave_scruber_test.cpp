/*
 * Checks the scrubber's rate rules against a fake player whose position, rate, playing flag and
 * open result the tests set by hand. Update(true) is direct mode, where the rate is twice the
 * distance to the target in seconds. Update(false) is chase mode, where the rate follows a move of
 * the target, falls off within 4096 frames of it, and is limited by approachFactor, maxRate,
 * unitCap and fixedRate. Start, Update and Stop also open or stop the device, and the fake counts
 * those calls and records each rate written.
 */
#include "audio/wave_scruber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A player whose position, rate and device the test sets by hand.
struct FakePlayer {
  std::int64_t position = 0;
  float rate = 1.0f;
  bool playing = false;
  // Returned by OpenDevice; any non-zero value leaves the player not playing.
  int openResult = 0;
  int opens = 0;
  int stops = 0;
  // Direct-mode distances are measured in seconds of this rate, so 8000 frames is 0.5 s.
  std::uint32_t sampleRate = 16000;
  // Every rate written, in order, so a test can tell a write apart from a value left unchanged.
  std::vector<float> rateWrites;

  std::int64_t GetPlayPosition() { return position; }
  bool IsPlaying() const { return playing; }
  float GetRate() const { return rate; }
  void SetRate(float r) {
    rate = r;
    rateWrites.push_back(r);
  }
  int OpenDevice() {
    ++opens;
    playing = openResult == 0;
    return openResult;
  }
  void Stop() {
    ++stops;
    playing = false;
  }
  std::uint32_t GetSampleRate() { return sampleRate; }
};

using Scruber = Wave::CWaveScruber<FakePlayer>;

TEST(WaveScruber, DirectModeRateIsTwiceTheDistanceInSecondsCapped) {
  // The rate is 2 × (target − position) / 16000, limited by maxRate. 2000 frames is 0.125 s,
  // giving 0.25. 48000 frames gives 6.0, held to 1.5; with maxRate 3.0 the result stays above 2.0
  // and isn't written, so 0.75 remains.
  const struct {
    std::int64_t position;
    std::int64_t target;
    double maxRate;
    float rate;
  } cases[] = {
      {1000, 9000, 1.0, 1.0f},   // 0.5 s ahead: 1.0
      {1000, 3000, 1.0, 0.25f},  // 2000 frames ahead
      {9000, 1000, 1.0, -1.0f},  // 8000 frames behind
      {1000, 1000, 1.0, 0.0f},   // there: stopped
      {0, 48000, 1.5, 1.5f},     // the cap follows maxRate
      {0, 48000, 3.0, 0.75f},    // stays put: 6.0 is never written
  };
  for (const auto& c : cases) {
    FakePlayer player;
    player.rate = 0.75f;
    player.playing = true;
    Scruber scruber(&player);
    // Although unitCap is set, the 1.5 case reaches 1.5, and Update(true) leaves the flag false.
    scruber.unitCap = true;
    scruber.maxRate = c.maxRate;
    player.position = c.position;
    scruber.target = c.target;
    EXPECT_TRUE(scruber.Update(true));
    EXPECT_FLOAT_EQ(player.rate, c.rate) << c.position << " -> " << c.target;
    EXPECT_FALSE(scruber.unitCap);
    EXPECT_EQ(player.opens, 0);  // the device was open
  }
}

TEST(WaveScruber, ChaseModeRunsAtFullRateThenSlowsWithinTheDistanceScaleAndStopsPastTheTarget) {
  FakePlayer player;
  player.rate = 0.0f;
  player.playing = true;
  Scruber scruber(&player);
  scruber.target = 10000;  // moved forwards by 10000 frames from 0

  // Within 4096 frames of the target the rate is distance / 4096. 5905 is 4095 away; 7952 is 2048
  // away, giving 0.5; 9744 is 256 away, giving 0.0625. Farther out the full 1.0 applies.
  const struct {
    std::int64_t position;
    float rate;
  } steps[] = {
      {0, 1.0f},
      {5000, 1.0f},
      {5904, 1.0f},  // 4096 away: still the full rate
      {5905, 4095.0f / 4096},
      {7952, 0.5f},  // 2048 away
      {9744, 0.0625f},
      {10000, 0.0625f},  // at the target the rate is kept
  };
  for (const auto& s : steps) {
    player.position = s.position;
    scruber.Update(false);
    EXPECT_FLOAT_EQ(player.rate, s.rate) << s.position;
    EXPECT_EQ(scruber.target, 10000);
    EXPECT_EQ(scruber.targetDirection, 1);
  }
  // Past the target: stopped, and the target is where the position is.
  player.position = 10040;
  scruber.Update(false);
  EXPECT_EQ(player.rate, 0.0f);
  EXPECT_EQ(scruber.target, 10040);
  EXPECT_EQ(scruber.lastTarget, 10040);
  EXPECT_EQ(scruber.targetDirection, 0);
}

TEST(WaveScruber, ChaseModeBackwardsIsTheMirrorImage) {
  FakePlayer player;
  player.rate = 0.0f;
  player.playing = true;
  player.position = 20000;
  Scruber scruber(&player);
  scruber.lastTarget = 20000;
  scruber.target = 18000;
  scruber.Update(false);
  // 2000 frames behind, inside the 4096-frame scale, gives −2000/4096.
  EXPECT_FLOAT_EQ(player.rate, -2000.0f / 4096);
  EXPECT_EQ(scruber.targetDirection, -1);
}

TEST(WaveScruber, ChaseModeWithoutADirectionKeepsTheRateOutsideTheDeadBand) {
  const struct {
    float rate;
    float kept;
    bool synced;
  } cases[] = {{0.5f, 0.5f, false}, {-0.3f, -0.3f, false}, {0.005f, 0.0f, true}, {-0.0099f, 0.0f, true}};
  for (const auto& c : cases) {
    FakePlayer player;
    player.rate = c.rate;
    player.playing = true;
    player.position = 500;
    Scruber scruber(&player);
    // Inside the dead band, 0.005 and −0.0099 are zeroed and the target snaps to position 500; 0.5
    // and −0.3 are kept and the target stays at 800.
    scruber.target = scruber.lastTarget = 800;  // unmoved: no direction
    scruber.Update(false);
    EXPECT_FLOAT_EQ(player.rate, c.kept) << c.rate;
    EXPECT_EQ(scruber.target, c.synced ? 500 : 800) << c.rate;
  }
}

TEST(WaveScruber, ChaseModeCapsAndOverrides) {
  // The far target means a full-rate chase at approachFactor, limited by maxRate and by unitCap to
  // 1.0. fixedRate replaces the chase rate but still meets the caps, and 2.5 exceeds 2.0, so the
  // starting 0.125 is left.
  const struct {
    const char* what;
    double maxRate;
    double approach;
    bool unitCap;
    double fixedRate;
    float rate;
  } cases[] = {
      {"approach factor capped by maxRate", 1.5, 3.0, false, Scruber::kNoFixedRate, 1.5f},
      {"unit cap", 1.5, 3.0, true, Scruber::kNoFixedRate, 1.0f},
      {"fixed rate overrides the chase", 2.0, 1.0, false, -0.4, -0.4f},
      {"fixed rate still capped", 2.0, 1.0, true, 1.8, 1.0f},
      {"above 2 never reaches the player", 3.0, 1.0, false, 2.5, 0.125f},
  };
  for (const auto& c : cases) {
    FakePlayer player;
    player.rate = 0.125f;
    player.playing = true;
    Scruber scruber(&player);
    scruber.maxRate = c.maxRate;
    scruber.approachFactor = c.approach;
    scruber.unitCap = c.unitCap;
    scruber.fixedRate = c.fixedRate;
    scruber.target = 100000;
    scruber.Update(false);
    EXPECT_FLOAT_EQ(player.rate, c.rate) << c.what;
  }
}

TEST(WaveScruber, UpdateReopensAClosedDeviceAndReportsWhetherOneIsOpen) {
  FakePlayer player;
  Scruber scruber(&player);
  // Start writes rate 0 once and opens the device, so opens becomes 1.
  EXPECT_EQ(scruber.Start(), 0);
  EXPECT_EQ(player.rateWrites, std::vector<float>{0.0f});
  EXPECT_TRUE(scruber.active);

  player.playing = false;  // at rate 0 the feed ended by itself
  // The device had closed, so Update opens it again and answers true.
  EXPECT_TRUE(scruber.Update(false));
  EXPECT_EQ(player.opens, 2);
  EXPECT_TRUE(scruber.Update(true));
  EXPECT_EQ(player.opens, 2);  // still open: not opened again

  player.playing = false;
  player.openResult = 6;
  // A failed reopen answers false and ends the scrub; a later Start returns the open result 6 and
  // stays inactive.
  EXPECT_FALSE(scruber.Update(true));
  EXPECT_FALSE(scruber.active);
  EXPECT_EQ(player.opens, 3);
  EXPECT_EQ(scruber.Start(), 6);
  EXPECT_FALSE(scruber.active);
}

TEST(WaveScruber, StopNowOrOnlyWhenSlow) {
  // Stop(false) stops only a slow scrub: ±0.7 goes on, while 0.3 is stopped and reset to 1.0.
  // Stop(true) stops at 0.7 too. In every case the scrub ends and the target is set to the
  // position.
  const struct {
    bool now;
    float rate;
    int stops;
    float after;
    bool playing;
  } cases[] = {
      {false, 0.7f, 0, 0.7f, true},  // playback goes on at 0.7
      {false, -0.7f, 0, -0.7f, true},
      {false, 0.3f, 1, 1.0f, false},  // slow: stopped, back to 1.0
      {true, 0.7f, 1, 1.0f, false},
  };
  for (const auto& c : cases) {
    FakePlayer player;
    Scruber scruber(&player);
    ASSERT_EQ(scruber.Start(), 0);
    player.rate = c.rate;
    player.position = 4321;
    EXPECT_TRUE(scruber.Stop(c.now)) << c.rate;
    EXPECT_EQ(player.stops, c.stops) << c.rate;
    EXPECT_FLOAT_EQ(player.rate, c.after) << c.rate;
    EXPECT_EQ(player.playing, c.playing) << c.rate;
    EXPECT_FALSE(scruber.active);
    EXPECT_EQ(scruber.target, 4321);  // synchronised
    EXPECT_FALSE(scruber.Stop(true)) << "a second stop has nothing to stop";
    EXPECT_EQ(player.stops, c.stops) << c.rate;
  }
}

TEST(WaveScruber, DestroyingAnActiveScrubStopsPlayback) {
  FakePlayer player;
  {
    Scruber scruber(&player);
    scruber.Start();
    player.rate = 0.9f;
  }
  // Leaving scope with an active scrub stops the player once and restores rate 1.0.
  EXPECT_EQ(player.stops, 1);
  EXPECT_FALSE(player.playing);
  EXPECT_EQ(player.rate, 1.0f);
}

}  // namespace
