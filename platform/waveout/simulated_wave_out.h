#pragma once
// A simulated audio output for tests: devices described by the test, played
// by a clock that only the test moves. Nothing happens between two Advance
// calls, so every buffer completion and position is exact and repeatable.
//
// Each open device plays at its format's sample rate: Advance(d) moves its
// play cursor by d * rate frames (fractions carry over to the next Advance),
// unless it is paused or has nothing left to play. A buffer written to a
// device that has run dry starts playing at the clock's current time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/waveout/wave_out.h"

namespace Platform {

class CSimulatedWaveOutSystem : public CWaveOutSystem {
 public:
  // One device. The results let a test play a device whose record cannot be
  // read, or that refuses the plain or the extensible form of a format.
  struct DeviceSetup {
    std::string name;
    std::string description;
    int capsResult = WaveOutError::kNoError;
    int pcmOpenResult = WaveOutError::kNoError;
    int extensibleOpenResult = WaveOutError::kNoError;
  };
  // Device operations whose next call a test can make fail.
  enum class Operation { kWrite, kPause, kRestart, kReset, kGetPosition };

  CSimulatedWaveOutSystem();
  ~CSimulatedWaveOutSystem() override;
  CSimulatedWaveOutSystem(const CSimulatedWaveOutSystem&) = delete;
  CSimulatedWaveOutSystem& operator=(const CSimulatedWaveOutSystem&) = delete;

  // Adds a device; returns its id (ids count from 0 in the order added).
  std::uint32_t AddDevice(DeviceSetup setup);
  // Moves the clock of every open device and completes the buffers it
  // plays through.
  void Advance(std::chrono::nanoseconds elapsed);
  // The next call of `operation` on any open device answers `code` and has
  // no other effect.
  void FailNext(Operation operation, int code);
  // The calls the devices saw, oldest first, and clears the record. Entries:
  //   "open <id> pcm <channels>/<rate>/<bits> = <result>"
  //   "open <id> ext <channels>/<rate>/<bits>/<mask in hex> = <result>"
  //   "write <frames> = <result>", "pause = <result>", "restart = <result>",
  //   "reset = <result>", "close".
  // Positions are asked too often to be recorded.
  std::vector<std::string> TakeLog();
  // Devices open now.
  std::size_t OpenDeviceCount() const;

  std::uint32_t GetDeviceCount() override;
  int GetDeviceCaps(std::uint32_t id, WaveOutCaps& caps) override;
  int Open(std::uint32_t id, const WaveOutFormat& format, std::unique_ptr<CWaveOutDevice>& device) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Platform
