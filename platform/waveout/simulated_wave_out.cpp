/*
 * Simulates audio devices for tests on one shared State. The system object keeps the test's device
 * setups, injected failures and call log there, and each open CSimulatedDevice registers itself in
 * it. Every call on the system and on a device takes State's single mutex, so a test's Advance, a
 * device call and a destructor never interleave. Advance walks the registered devices and moves
 * each play cursor; buffers become done only through the device's CWaveOutQueue, from Advance,
 * Write, Reset and the destructor. Open devices share ownership of State, so they may outlive the
 * system object.
 */
#include "platform/waveout/simulated_wave_out.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/text.h"
#include "platform/waveout/wave_out_queue.h"

namespace Platform {

namespace {

// Declared ahead because State holds pointers to open devices before the class is defined.
class CSimulatedDevice;

}  // namespace

struct CSimulatedWaveOutSystem::State {
  mutable std::mutex mutex;
  std::vector<DeviceSetup> setups;
  // Open adds each device here and its destructor removes it under the mutex, so Advance only
  // reaches devices that are still alive.
  std::vector<CSimulatedDevice*> open;
  // One pending code per operation: a second FailNext for the same operation replaces the first
  // rather than queuing behind it.
  std::map<Operation, int> failures;
  std::vector<std::string> log;

  // The injected result for `op`, consumed; kNoError when none.
  int TakeFailure(Operation op) {
    // A failure is used once: erasing it means only the next call of that operation fails.
    const auto it = failures.find(op);
    if (it == failures.end()) return WaveOutError::kNoError;
    const int code = it->second;
    failures.erase(it);
    return code;
  }
  int Logged(int result, const std::string& entry) {
    log.push_back(entry + " = " + std::to_string(result));
    return result;
  }
};

namespace {

using State = CSimulatedWaveOutSystem::State;
using Operation = CSimulatedWaveOutSystem::Operation;

// One open simulated device; its play state lives under the system's lock.
class CSimulatedDevice : public CWaveOutDevice {
 public:
  // The shared State keeps the lock and the open list valid even after the system object is gone.
  CSimulatedDevice(std::shared_ptr<State> state, const WaveOutFormat& format)
      : state_(std::move(state)), format_(format), queue_(format.blockAlign) {}

  ~CSimulatedDevice() override {
    std::lock_guard lock(state_->mutex);
    // Clearing marks every queued buffer done before the device leaves the open list, so no owner
    // waits on a buffer that Advance will never reach.
    queue_.Clear();
    std::erase(state_->open, this);
    state_->log.push_back("close");
  }

  int Write(CWaveOutBuffer& buffer) override {
    std::lock_guard lock(state_->mutex);
    // The entry is built before the failure check, so a failed write is logged too; max(…, 1)
    // keeps a zero block align from dividing by zero.
    const std::string entry = "write " + std::to_string(buffer.bytes / std::max<std::uint16_t>(format_.blockAlign, 1));
    if (const int failure = state_->TakeFailure(Operation::kWrite)) return state_->Logged(failure, entry);
    const int result = queue_.Add(buffer);
    // A buffer written to a device that ran dry starts at position_, so an empty one (start == end
    // == position_) completes here rather than at the next Advance.
    if (result == WaveOutError::kNoError) queue_.CompleteUpTo(position_);  // an empty buffer is done at once
    return state_->Logged(result, entry);
  }

  int Pause() override {
    std::lock_guard lock(state_->mutex);
    if (const int failure = state_->TakeFailure(Operation::kPause)) return state_->Logged(failure, "pause");
    paused_ = true;
    return state_->Logged(WaveOutError::kNoError, "pause");
  }

  int Restart() override {
    std::lock_guard lock(state_->mutex);
    if (const int failure = state_->TakeFailure(Operation::kRestart)) return state_->Logged(failure, "restart");
    paused_ = false;
    return state_->Logged(WaveOutError::kNoError, "restart");
  }

  int Reset() override {
    std::lock_guard lock(state_->mutex);
    if (const int failure = state_->TakeFailure(Operation::kReset)) return state_->Logged(failure, "reset");
    queue_.Clear();
    position_ = 0;
    carry_ = 0;
    paused_ = false;
    return state_->Logged(WaveOutError::kNoError, "reset");
  }

  int GetPosition(std::uint64_t& frames) override {
    std::lock_guard lock(state_->mutex);
    // Position calls are neither logged nor counted in the log, but still consume an injected
    // failure.
    if (const int failure = state_->TakeFailure(Operation::kGetPosition)) return failure;
    frames = position_;
    return WaveOutError::kNoError;
  }

  const WaveOutFormat& Format() const override { return format_; }

  // Plays `nanoseconds` of the clock (system lock held).
  void Advance(std::uint64_t nanoseconds) {
    if (paused_) return;
    const std::uint64_t available = queue_.End() - position_;
    // Nothing to play: the leftover fraction is dropped so a buffer written later starts on a
    // whole frame at the current clock time.
    if (available == 0) {
      carry_ = 0;
      return;
    }
    // Frames are counted in rate * nanoseconds so fractions are exact.
    const unsigned __int128 ticks =
        static_cast<unsigned __int128>(carry_) + static_cast<unsigned __int128>(nanoseconds) * format_.sampleRate;
    const unsigned __int128 frames = ticks / kNanosecondsPerSecond;
    if (frames >= available) {
      position_ += available;
      carry_ = 0;  // ran dry: the next buffer starts on a frame boundary
    } else {
      position_ += static_cast<std::uint64_t>(frames);
      carry_ = static_cast<std::uint64_t>(ticks % kNanosecondsPerSecond);
    }
    queue_.CompleteUpTo(position_);
  }

 private:
  static constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

  std::shared_ptr<State> state_;
  WaveOutFormat format_;
  CWaveOutQueue queue_;
  bool paused_ = false;
  std::uint64_t position_ = 0;
  // Leftover time below one frame, in rate × nanoseconds, so always below one billion.
  std::uint64_t carry_ = 0;
};

// The extensible entry adds the speaker mask in hex, matching the log format the header lists.
std::string FormatEntry(std::uint32_t id, const WaveOutFormat& f) {
  if (f.tag == WaveOutFormat::kTagExtensible) {
    return FormatC("open %u ext %u/%u/%u/%x", id, f.channels, f.sampleRate, f.bitsPerSample, f.channelMask);
  }
  return FormatC("open %u pcm %u/%u/%u", id, f.channels, f.sampleRate, f.bitsPerSample);
}

}  // namespace

CSimulatedWaveOutSystem::CSimulatedWaveOutSystem() : state_(std::make_shared<State>()) {}

CSimulatedWaveOutSystem::~CSimulatedWaveOutSystem() = default;

std::uint32_t CSimulatedWaveOutSystem::AddDevice(DeviceSetup setup) {
  std::lock_guard lock(state_->mutex);
  state_->setups.push_back(std::move(setup));
  // Ids are indexes into setups, so the first device added is 0.
  return static_cast<std::uint32_t>(state_->setups.size() - 1);
}

void CSimulatedWaveOutSystem::Advance(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return;
  std::lock_guard lock(state_->mutex);
  // Every open device gets the same elapsed time; a paused or dry device ignores it inside its own
  // Advance.
  for (CSimulatedDevice* device : state_->open) device->Advance(static_cast<std::uint64_t>(elapsed.count()));
}

void CSimulatedWaveOutSystem::FailNext(Operation operation, int code) {
  std::lock_guard lock(state_->mutex);
  state_->failures[operation] = code;
}

std::vector<std::string> CSimulatedWaveOutSystem::TakeLog() {
  std::lock_guard lock(state_->mutex);
  // Hands over the log and leaves it empty in one step under the lock.
  return std::exchange(state_->log, {});
}

std::size_t CSimulatedWaveOutSystem::OpenDeviceCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->open.size();
}

std::uint32_t CSimulatedWaveOutSystem::GetDeviceCount() {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::uint32_t>(state_->setups.size());
}

int CSimulatedWaveOutSystem::GetDeviceCaps(std::uint32_t id, WaveOutCaps& caps) {
  std::lock_guard lock(state_->mutex);
  if (id >= state_->setups.size()) return WaveOutError::kBadDeviceId;
  const DeviceSetup& setup = state_->setups[id];
  // A setup with a capsResult other than kNoError answers with that code and leaves caps
  // untouched.
  if (setup.capsResult != WaveOutError::kNoError) return setup.capsResult;
  caps = {setup.name, setup.description};
  return WaveOutError::kNoError;
}

int CSimulatedWaveOutSystem::Open(std::uint32_t id, const WaveOutFormat& format,
                                  std::unique_ptr<CWaveOutDevice>& device) {
  // Reset before locking: the old device may belong to this system, and its destructor takes the
  // same non-recursive mutex.
  device.reset();
  std::lock_guard lock(state_->mutex);
  const std::string entry = FormatEntry(id, format);
  if (id >= state_->setups.size()) return state_->Logged(WaveOutError::kBadDeviceId, entry);
  // The format check comes before the device's refusal, so a bad format reports kBadFormat on any
  // device.
  if (const int check = CheckWaveOutFormat(format)) return state_->Logged(check, entry);
  const DeviceSetup& setup = state_->setups[id];
  // The refusal depends on the tag: a setup with pcmOpenResult = kBadFormat refuses a plain format
  // but opens its extensible form.
  const int refusal = format.tag == WaveOutFormat::kTagExtensible ? setup.extensibleOpenResult : setup.pcmOpenResult;
  if (refusal != WaveOutError::kNoError) return state_->Logged(refusal, entry);
  auto opened = std::make_unique<CSimulatedDevice>(state_, format);
  state_->open.push_back(opened.get());
  device = std::move(opened);
  return state_->Logged(WaveOutError::kNoError, entry);
}

}  // namespace Platform
