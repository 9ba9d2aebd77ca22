#pragma once
// A small sample reader over the WAVE model for the waveform tests: reads
// frames, plain or one of every `step`, as the viewer and its cache expect of
// a reader, and counts its decimated reads.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/wave_overview.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"

namespace VadTest {

struct TestRawPacket {
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* GetData() const { return bytes.data(); }
  std::size_t GetByteCount() const { return bytes.size(); }
};

class TestWaveReader {
 public:
  using RawPacket = TestRawPacket;

  bool Open(const std::string& path) {
    Close();
    try {
      RiffWave::ReadRiffWave(model_, path);
    } catch (RiffWave::RiffWaveError) {
      return false;
    }
    return model_.data.IsOpen();
  }
  void Close() { model_.Reset(); }

  const RiffWave::CRiffWaveModel& GetModel() const { return model_; }
  void SetModel(const RiffWave::CRiffWaveModel& model) { model_ = model; }

  std::int64_t Seek(std::int64_t frame) {
    const int blockAlign = model_.format.nBlockAlign;
    if (blockAlign == 0) return 0;
    return model_.data.Seek(frame * blockAlign) / blockAlign;
  }
  std::int64_t GetPosition() const {
    const int blockAlign = model_.format.nBlockAlign;
    return blockAlign == 0 ? 0 : model_.data.GetOffset() / blockAlign;
  }

  virtual int Read(RawPacket& packet, int frames) {
    const int blockAlign = model_.format.nBlockAlign;
    if (blockAlign == 0 || frames <= 0) return 0;
    packet.bytes.resize(static_cast<std::size_t>(frames) * blockAlign);
    const std::size_t read = model_.data.Read(packet.bytes.data(), packet.bytes.size());
    packet.bytes.resize(read - read % blockAlign);
    return static_cast<int>(read / blockAlign);
  }

  int ReadDecimated(Wave::Int16ChannelSet& out, int count, int step) {
    ++decimatedReads;
    const std::int64_t position = GetPosition();
    Seek(position - position % step);
    RawPacket packet;
    const int frames = Read(packet, count * step);
    const int channels = model_.format.nChannels;
    const int width = channels > 0 ? model_.format.nBlockAlign / channels : 0;
    out.assign(static_cast<std::size_t>(channels), {});
    for (int f = 0; f < frames; f += step) {
      for (int c = 0; c < channels; ++c) {
        out[c].push_back(Wave::SampleToInt16(&packet.bytes[(static_cast<std::size_t>(f) * channels + c) * width], width));
      }
    }
    return frames == 0 ? 0 : static_cast<int>(out.empty() ? 0 : out[0].size());
  }

  virtual ~TestWaveReader() = default;

  int decimatedReads = 0;

 protected:
  RiffWave::CRiffWaveModel model_;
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

class GatedReader : public VadTest::TestWaveReader {
 public:
  int Read(RawPacket& packet, int frames) override {
    {
      std::unique_lock<std::mutex> lock(g_gate.mutex);
      if (g_gate.packets++ == g_gate.holdAtPacket) {
        g_gate.holding = true;
        g_gate.changed.notify_all();
        g_gate.changed.wait(lock, [] { return g_gate.released; });
      }
      if (g_gate.endAtFrame >= 0) frames = static_cast<int>(std::min<std::int64_t>(frames, g_gate.endAtFrame - GetPosition()));
    }
    return TestWaveReader::Read(packet, frames);
  }
};

}  // namespace VadTest
