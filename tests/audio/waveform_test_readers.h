#pragma once
// Sample readers for the waveform tests: one that counts its decimated reads,
// and one that a test can hold at a chosen packet or cut short.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <gtest/gtest.h>

#include "audio/sample_reader.h"
#include "audio/wave_packet.h"

namespace VadTest {

// The sample reader, counting its decimated reads (the drawing of one
// sample per column).
class CountingReader : public RiffWave::CSampleReader {
 public:
  using Base = RiffWave::CSampleReader;
  using Base::Base;
  using Base::operator=;

  int ReadDecimated(Wave::CInt16Channels& out, int count, int step) {
    ++decimatedReads;
    return Base::ReadDecimated(out, count, step);
  }
  int decimatedReads = 0;
};

// Holds a build at a chosen packet: the reader that many packets in waits
// there until the test lets it go on. It can also end the data early, as a
// recording that shrank would.
struct BuildGate {
  std::mutex mutex;
  std::condition_variable changed;
  int holdAtPacket = -1;  // -1: never hold
  bool holding = false;
  bool released = false;
  std::int64_t endAtFrame = -1;  // -1: the whole recording
  int packets = 0;

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    holdAtPacket = -1;
    holding = released = false;
    endAtFrame = -1;
    packets = 0;
  }
  void WaitUntilHolding() {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [this] { return holding; }));
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};
inline BuildGate g_gate;

// The sample reader, held by the gate above.
class GatedReader : public RiffWave::CSampleReader {
 public:
  using Base = RiffWave::CSampleReader;
  using Base::Base;
  using Base::operator=;

  int Read(Wave::CRawWavePacket& packet, int frames) {
    {
      std::unique_lock<std::mutex> lock(g_gate.mutex);
      if (g_gate.packets++ == g_gate.holdAtPacket) {
        g_gate.holding = true;
        g_gate.changed.notify_all();
        g_gate.changed.wait(lock, [] { return g_gate.released; });
      }
      if (g_gate.endAtFrame >= 0) frames = static_cast<int>(std::min<std::int64_t>(frames, g_gate.endAtFrame - GetPosition()));
    }
    return Base::Read(packet, frames);
  }
};

}  // namespace VadTest
