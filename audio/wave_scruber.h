#pragma once
// Scrubbing: the user drags (or steps with keys) a target position and the
// player's rate is steered so that the audible position chases it, fast
// while it is far, slowing down as it comes close, stopping when it arrives.
// The scrubber only writes the player's rate and keeps its device open; the
// feed thread picks a new rate up at its next buffer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Wave {

// What the owner of a scrubber sees of it.
class CScruberBase {
 public:
  virtual ~CScruberBase() = default;
  virtual std::int64_t GetPosition() = 0;
  virtual bool Update(bool direct) = 0;
  virtual int Start() = 0;
  virtual bool Stop(bool now) = 0;
  virtual bool Sync() = 0;
  virtual float GetRate() = 0;
};

// Player needs: GetPlayPosition() (the audible frame while playing, else the
// reader's frame), IsPlaying(), GetRate(), SetRate(float), OpenDevice(),
// Stop(), GetSampleRate(). UI thread only; the tunables are public fields the
// owner may change at any time.
template <typename Player>
class CWaveScruber : public CScruberBase {
 public:
  static constexpr double kNoFixedRate = std::numeric_limits<double>::max();

  explicit CWaveScruber(Player* player) : player(player) {}
  ~CWaveScruber() override { Stop(true); }
  CWaveScruber(const CWaveScruber&) = delete;
  CWaveScruber& operator=(const CWaveScruber&) = delete;

  std::int64_t GetPosition() override { return player->GetPlayPosition(); }

  // Sets the rate from the target and the current position: direct, in
  // proportion to the distance (while dragging); otherwise by the chase
  // rules (key steps, releases). Returns active.
  bool Update(bool direct) override {
    if (direct) {
      UpdateDirect();
    } else {
      UpdateChase();
    }
    // A device that has closed (at rate 0 the feed ends at once) is opened
    // again, so the scrub goes on when the rate rises.
    active = player->IsPlaying() || player->OpenDevice() == 0;
    return active;
  }

  // Starts a scrub at rate 0; returns the device's open result.
  int Start() override {
    player->SetRate(0.0f);
    const int result = player->OpenDevice();
    active = result == 0;
    return result;
  }

  // Ends a scrub. now: playback stops and the rate goes back to 1.0. Not
  // now: only a slow playback (|rate| < 0.5) stops that way; a faster one
  // goes on at its rate. False when no scrub was running.
  bool Stop(bool now) override {
    if (!active) return false;
    if (now) {
      player->Stop();
      player->SetRate(1.0f);
    } else if (std::abs(player->GetRate()) < 0.5f) {
      player->SetRate(1.0f);
      player->Stop();
    }
    active = false;
    Sync();
    return true;
  }

  // The target becomes the current position.
  bool Sync() override {
    target = lastTarget = GetPosition();
    targetDirection = 0;
    return true;
  }

  float GetRate() override { return player->GetRate(); }

  double maxRate = 1.0;
  double gain = 2.0;  // rate per second of distance, direct mode
  bool active = false;
  std::int64_t target = 0;
  double fixedRate = kNoFixedRate;  // anything else overrides the chase rate
  double stepFactor = 0.25;         // for the owner's key steps
  std::int64_t lastTarget = 0;
  int distanceScale = 4096;  // frames below which the chase slows down
  double approachFactor = 1.0;
  double deadBand = 0.01;
  int targetDirection = 0;
  bool unitCap = false;  // caps the chase at ±1.0 instead of ±maxRate
  int stepCount = 0;     // for the owner's key steps
  Player* player;

 private:
  // Only rates within [-2, 2] ever reach the player.
  void Apply(double rate) {
    const auto r = static_cast<float>(rate);
    if (r >= -2.0f && r <= 2.0f && r != player->GetRate()) player->SetRate(r);
  }

  void UpdateDirect() {
    unitCap = false;
    const double sampleRate = player->GetSampleRate();
    const double r = sampleRate > 0 ? static_cast<double>(target - GetPosition()) / sampleRate * gain : 0.0;
    Apply(std::clamp(r, -maxRate, maxRate));
  }

  void UpdateChase() {
    if (target != lastTarget) {
      targetDirection = target > lastTarget ? 1 : -1;
      lastTarget = target;
    }
    const double current = player->GetRate();
    const std::int64_t delta = target - GetPosition();
    const int s = delta > 0 ? 1 : delta < 0 ? -1 : 0;
    const double d = std::abs(static_cast<double>(delta));
    double r;
    if (targetDirection != 0 && s == targetDirection) {
      r = d > distanceScale ? approachFactor : d * approachFactor / distanceScale;
      r *= s;
    } else if (targetDirection != 0 && s == -targetDirection) {
      r = 0.0;  // the position has passed the target
    } else {
      r = (current > -deadBand && current < deadBand) ? 0.0 : current;
    }
    if (fixedRate != kNoFixedRate) r = fixedRate;
    const double cap = unitCap ? 1.0 : maxRate;
    Apply(std::clamp(r, -cap, cap));
    if (r == 0.0) Sync();
  }
};

}  // namespace Wave
