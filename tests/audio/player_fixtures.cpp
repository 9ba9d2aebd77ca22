/*
 * Builds the playback fixtures: WAVE file bytes assembled from the wave builder helpers,
 * conversions between 16-bit samples and little-endian bytes, and CapturingOutput. CapturingOutput
 * installs itself as the program's wave-out system over a simulated system, and it wraps each
 * device it opens so that every buffer written successfully is appended to a shared byte store
 * under a mutex. Tests drain that store with TakeBytes and drive the simulated clock with Play or
 * PlayUntil. The device-call log accumulates across calls until ClearLog.
 */
#include "tests/audio/player_fixtures.h"

#include <algorithm>

#include "tests/support/wave_builder.h"

namespace VadTest {

namespace {

// Wall-clock limit on how long PlayUntil keeps stepping the clock before giving up.
constexpr auto kTimeout = std::chrono::seconds(20);

}  // namespace

std::string MakeWaveFile(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                         const std::string& data) {
  return Riff(Chunk("fmt ", FormatBody(channels, rate, bits, {}, tag)) + Chunk("data", data));
}

std::string Int16Bytes(const std::vector<std::int16_t>& samples) {
  std::string out;
  // The cast keeps the bit pattern, so negative samples become their two's-complement bytes, low
  // byte first.
  for (std::int16_t s : samples) out += Le16(static_cast<std::uint16_t>(s));
  return out;
}

std::vector<std::int16_t> Ramp(int frames, int step) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
  // k * step is narrowed by the cast, so values past 32767 wrap rather than saturate.
  for (int k = 0; k < frames; ++k) out[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k * step);
  return out;
}

std::vector<std::int16_t> ToInt16(const std::vector<std::uint8_t>& bytes) {
  // An odd trailing byte is dropped, because the count rounds down to whole samples.
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return out;
}

// A simulated device that copies each written buffer before passing it on.
class CapturingDevice : public Platform::CWaveOutDevice {
 public:
  CapturingDevice(CapturingOutput& owner, std::unique_ptr<Platform::CWaveOutDevice> inner)
      : owner_(owner), inner_(std::move(inner)) {}
  // The bytes are copied only after the inner write succeeds. The owner's mutex is taken because
  // writes come from the player's threads while the test drains bytes_.
  int Write(Platform::CWaveOutBuffer& buffer) override {
    const int result = inner_->Write(buffer);
    if (result == Platform::WaveOutError::kNoError) {
      std::lock_guard lock(owner_.mutex_);
      owner_.bytes_.insert(owner_.bytes_.end(), buffer.data, buffer.data + buffer.bytes);
    }
    return result;
  }
  int Pause() override { return inner_->Pause(); }
  int Restart() override { return inner_->Restart(); }
  int Reset() override { return inner_->Reset(); }
  int GetPosition(std::uint64_t& frames) override { return inner_->GetPosition(frames); }
  const Platform::WaveOutFormat& Format() const override { return inner_->Format(); }

 private:
  CapturingOutput& owner_;
  std::unique_ptr<Platform::CWaveOutDevice> inner_;
};

// By default there is a single simulated device named "Speakers".
CapturingOutput::CapturingOutput() : CapturingOutput({{"Speakers", "", 0, 0, 0}}) {}

CapturingOutput::CapturingOutput(const std::vector<Platform::CSimulatedWaveOutSystem::DeviceSetup>& devices) {
  for (const auto& d : devices) sim.AddDevice(d);
  // The previous system is kept so the destructor can restore it. Nested instances, such as one
  // with no devices made inside a test, must therefore end in reverse order of creation.
  previous_ = Platform::SetWaveOutSystem(this);
  WideUse::SetThreadPrioritiesApplied(false);
}

CapturingOutput::~CapturingOutput() { Platform::SetWaveOutSystem(previous_); }

int CapturingOutput::Open(std::uint32_t id, const Platform::WaveOutFormat& format,
                          std::unique_ptr<Platform::CWaveOutDevice>& device) {
  std::unique_ptr<Platform::CWaveOutDevice> inner;
  const int result = sim.Open(id, format, inner);
  // The inner device is wrapped only when the simulator produced one. On failure the result code
  // passes through and `device` is left untouched.
  if (inner) device = std::make_unique<CapturingDevice>(*this, std::move(inner));
  return result;
}

std::vector<std::uint8_t> CapturingOutput::TakeBytes() {
  std::lock_guard lock(mutex_);
  // Swapping in an empty vector under the lock hands back every byte written so far, and any later
  // write starts a fresh batch.
  return std::exchange(bytes_, {});
}

const std::vector<std::string>& CapturingOutput::Log() {
  // TakeLog drains the simulator's entries. They are kept in log_, so WaitForLog can still find
  // them on later polls.
  for (std::string& entry : sim.TakeLog()) log_.push_back(std::move(entry));
  return log_;
}

void CapturingOutput::ClearLog() {
  // Draining the simulator as well keeps stale entries from reappearing at the next Log call.
  sim.TakeLog();
  log_.clear();
}

bool CapturingOutput::WaitForLog(const std::string& entry) {
  return WaitUntil([&] {
    const auto& log = Log();
    return std::find(log.begin(), log.end(), entry) != log.end();
  });
}

void CapturingOutput::Play(std::int64_t frames, std::uint32_t rate) {
  // For example, 160 frames at 16000 Hz advance the clock by 160 × 1,000,000,000 / 16000 =
  // 10,000,000 ns.
  sim.Advance(std::chrono::nanoseconds(frames * 1'000'000'000 / rate));
}

bool CapturingOutput::PlayUntil(const std::function<bool()>& done, std::uint32_t rate) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!done()) {
    // Returns false once the deadline has passed, and leaves the clock wherever it stopped.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // rate / 100 frames is 10 ms of sound, which is 160 frames at 16000 Hz.
    Play(rate / 100, rate);  // 10 ms of sound
    // The short real sleep gives the player's threads time to notice the advanced clock and queue
    // more buffers before the next step.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}


}  // namespace VadTest
