#pragma once
// Fixtures for the playback tests: WAVE files written by the test, and an
// output system that plays on the simulated clock while keeping a copy of
// every byte written to its devices.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/worker_thread.h"
#include "platform/waveout/simulated_wave_out.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace VadTest {

// A WAVE file: "fmt " with the given fields (block align channels * bits / 8
// rounded up) and `data` as the sample bytes.
std::string MakeWaveFile(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                         const std::string& data);
// Mono 16-bit samples as little-endian bytes.
std::string Int16Bytes(const std::vector<std::int16_t>& samples);
// frames mono 16-bit samples, sample k = step * k (wrapping).
std::vector<std::int16_t> Ramp(int frames, int step);
std::vector<std::int16_t> ToInt16(const std::vector<std::uint8_t>& bytes);

// The simulated output with one device ("Speakers", unless told otherwise)
// that records the bytes written to it. Installed as the program's output
// system while it exists. Thread priorities are no longer applied once one
// was made, so the feed and loop threads keep up on a loaded machine.
class CapturingOutput : public Platform::CWaveOutSystem {
 public:
  CapturingOutput();
  explicit CapturingOutput(const std::vector<Platform::CSimulatedWaveOutSystem::DeviceSetup>& devices);
  ~CapturingOutput() override;

  std::uint32_t GetDeviceCount() override { return sim.GetDeviceCount(); }
  int GetDeviceCaps(std::uint32_t id, Platform::WaveOutCaps& caps) override { return sim.GetDeviceCaps(id, caps); }
  int Open(std::uint32_t id, const Platform::WaveOutFormat& format,
           std::unique_ptr<Platform::CWaveOutDevice>& device) override;

  // Every byte written so far, in write order; cleared by the call.
  std::vector<std::uint8_t> TakeBytes();
  // The device calls seen since the last call, added to `log`, as in
  // CSimulatedWaveOutSystem::TakeLog.
  const std::vector<std::string>& Log();
  void ClearLog();
  // Waits (polling, generous time-out) until the log holds `entry`.
  bool WaitForLog(const std::string& entry);
  // Plays `frames` frames' worth of the clock at `rate` Hz.
  void Play(std::int64_t frames, std::uint32_t rate);
  // Plays the clock in small steps until `done` holds; false on time-out.
  bool PlayUntil(const std::function<bool()>& done, std::uint32_t rate);

  Platform::CSimulatedWaveOutSystem sim;

 private:
  friend class CapturingDevice;
  std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::string> log_;
  Platform::CWaveOutSystem* previous_;
};

inline std::vector<Platform::CSimulatedWaveOutSystem::DeviceSetup> NoDevices() { return {}; }

}  // namespace VadTest
