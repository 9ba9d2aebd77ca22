#pragma once
// Loop play: a thread of its own restarts the player with the next pass
// whenever the previous pass has played out. Modes:
//   0  the range, or the whole file when the range is empty; a range change
//      that leaves the position outside restarts the pass at once; stopping
//      puts the player back at the saved position;
//   1  as 0, without the restart and without the return;
//   2  the margin before the range, [start - m, start), not below 0;
//   3  the margin after the range, [end, end + m), not beyond the file;
//   4  3 and 2 alternately (odd passes 3, even passes 2);
// with m = margin milliseconds at the file's sample rate.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "audio/wave_player.h"
#include "foundation/critical_section.h"
#include "foundation/worker_thread.h"

namespace Wave {

struct CPlayRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const CPlayRange&) const = default;
};

// The player range of pass `pass` in `mode` for the driver range [start,
// end] of a file of `frameCount` frames; none for a mode outside 0 to 4.
std::optional<CPlayRange> GetPassRange(int mode, int pass, std::int64_t start, std::int64_t end, int marginMs,
                                       std::uint32_t sampleRate, std::int64_t frameCount);

// Player needs: IsPlaying(), GetPlayPosition(), GetFrameCount(),
// GetSampleRate(), SetRange(start, end), GetRangeStart(), SetPosition(frame),
// OpenDevice(). The owner's calls come from the UI thread; the loop thread
// calls the player's own operations, which lock themselves. Stop waits for
// the loop thread, so it must not be called with the player's lock held.
template <typename Player>
class CPlayModeDriverT {
 public:
  static constexpr int kDefaultMarginMs = 2500;

  explicit CPlayModeDriverT(Player* player) : player_(player) {}
  ~CPlayModeDriverT() {
    Stop();
    loopThread_.reset();
  }
  CPlayModeDriverT(const CPlayModeDriverT&) = delete;
  CPlayModeDriverT& operator=(const CPlayModeDriverT&) = delete;

  // Stores the sorted range held to the file. In mode 0, while looping, a
  // position outside the new range restarts the pass at once.
  void SetRange(std::int64_t a, std::int64_t b) {
    if (a > b) std::swap(a, b);
    const std::int64_t frames = player_->GetFrameCount();
    {
      CCriticalSectionLock lock(rangeLock_);
      rangeStart_ = std::clamp<std::int64_t>(a, 0, frames);
      rangeEnd_ = std::clamp<std::int64_t>(b, 0, frames);
    }
    if (IsActive() && mode_.load() == 0) {
      const std::int64_t position = player_->GetPlayPosition();
      if (position < a || position >= b) PrepareNextPass(0);
    }
  }

  // Ends loop play; in mode 0 the player goes back to the saved position.
  void Stop() {
    if (!IsActive()) return;
    loopThread_.reset();
    if (mode_.load() == 0) player_->SetPosition(savedPosition_.load());
  }

  // Sets the player's range for the pass and seeks it to the range start;
  // the answer of the player's SetPosition (true when it was clamped).
  bool PrepareNextPass(int pass) {
    std::int64_t start;
    std::int64_t end;
    {
      CCriticalSectionLock lock(rangeLock_);
      start = rangeStart_;
      end = rangeEnd_;
    }
    const auto range = GetPassRange(mode_.load(), pass, start, end, margin_.load(), player_->GetSampleRate(),
                                    player_->GetFrameCount());
    if (range) player_->SetRange(range->start, range->end);
    return player_->SetPosition(player_->GetRangeStart());
  }

  // Starts the loop job on a new idle-priority thread (the owner has
  // prepared pass 0 and opened the device); a finished thread is released.
  void StartLoop() {
    loopThread_.reset();
    // Active from here, not from when the job gets going, so a range change
    // or a stop that follows at once is not missed.
    active_.store(1);
    loopThread_ = std::make_unique<WideUse::CWorkerThread>(this, &CPlayModeDriverT::LoopThreadMain,
                                                           WideUse::ThreadPriority::Idle);
    if (!loopThread_->IsRunning()) active_.store(0);  // not started, or already ended
  }

  // Loop play runs: from StartLoop until the loop job ends.
  bool IsActive() const { return active_.load() != 0; }
  int GetMode() const { return mode_.load(); }
  void SetMode(int mode) { mode_.store(mode); }
  int GetMargin() const { return margin_.load(); }
  void SetMargin(int milliseconds) { margin_.store(milliseconds); }
  std::int64_t GetSavedPosition() const { return savedPosition_.load(); }
  void SetSavedPosition(std::int64_t frame) { savedPosition_.store(frame); }
  CPlayRange GetRange() const {
    CCriticalSectionLock lock(rangeLock_);
    return {rangeStart_, rangeEnd_};
  }

 private:
  void LoopThreadMain(WideUse::CWorkerThread* thread) {
    struct Inactive {
      std::atomic<int>& flag;
      ~Inactive() { flag.store(0); }
    } inactive{active_};
    int pass = 0;
    while (!thread->IsStopRequested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (thread->IsStopRequested()) break;
      if (player_->IsPlaying()) continue;
      // The previous pass has played out.
      PrepareNextPass(++pass);
      if (player_->OpenDevice() != 0) break;
    }
  }

  Player* player_;
  std::unique_ptr<WideUse::CWorkerThread> loopThread_;
  mutable CCriticalSectionHolder rangeLock_;  // the range is set on the UI thread, read by the loop
  std::int64_t rangeStart_ = 0;
  std::int64_t rangeEnd_ = 0;
  std::atomic<int> mode_{0};
  std::atomic<int> margin_{kDefaultMarginMs};
  std::atomic<int> active_{0};
  std::atomic<std::int64_t> savedPosition_{0};
};

// The driver the document owns, over its player.
using CPlayModeDriver = CPlayModeDriverT<CDefaultWavePlayer>;

}  // namespace Wave
