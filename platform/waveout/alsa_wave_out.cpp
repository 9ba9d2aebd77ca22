#include "platform/waveout/alsa_wave_out.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/waveout/wave_out_queue.h"

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
// ALSA's ring: long enough to ride out a busy machine, short enough that
// the position follows the sound closely.
constexpr unsigned kRingMicroseconds = 200'000;
constexpr unsigned kPeriodMicroseconds = 20'000;
// Closed PCMs kept for a reopen, at most.
constexpr std::size_t kMaxKeptPcms = 2;

// ALSA's configuration tree is process-wide: opens, closes and hint lookups
// are made one at a time. Constant-initialised, so it outlives every PCM
// that static destructors close at exit.
std::mutex g_alsaConfigMutex;
std::mutex& AlsaConfigMutex() { return g_alsaConfigMutex; }

// ALSA prints its complaints to stderr; the results say the same to callers.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(IgnoreAlsaMessage); });
}

int MapOpenError(int error) {
  switch (-error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return WaveOutError::kNoDriver;
    case EBUSY:
    case EAGAIN:
      return WaveOutError::kAllocated;
    case ENOMEM:
      return WaveOutError::kNoMemory;
    default:
      return WaveOutError::kError;
  }
}

snd_pcm_format_t AlsaSampleFormat(std::uint16_t bits) {
  switch (bits) {
    case 8:
      return SND_PCM_FORMAT_U8;
    case 16:
      return SND_PCM_FORMAT_S16_LE;
    case 24:
      return SND_PCM_FORMAT_S24_3LE;
    default:
      return SND_PCM_FORMAT_S32_LE;
  }
}

// Frames played in `ns` nanoseconds at `rate`, rounded down, without overflow.
std::uint64_t FramesIn(std::uint64_t ns, std::uint32_t rate) {
  return ns / kNanosecondsPerSecond * rate + ns % kNanosecondsPerSecond * rate / kNanosecondsPerSecond;
}

// The time `frames` take at `rate`, rounded up.
Clock::duration TimeOf(std::uint64_t frames, std::uint32_t rate) {
  const unsigned __int128 ns = (static_cast<unsigned __int128>(frames) * kNanosecondsPerSecond + rate - 1) / rate;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

// "plug:'<name>'", the converting route to a PCM; empty when the name cannot
// be quoted.
std::string PlugName(const std::string& name) {
  if (name.find('\'') != std::string::npos) return {};
  return "plug:'" + name + "'";
}

// One open ALSA PCM with its writer thread and the queue of the device that
// plays on it. It outlives the device while it is kept for a reopen.
class CAlsaPcm {
 public:
  // Opens `pcmName` for `format`; `convert` lets ALSA resample.
  static int Open(const std::string& pcmName, const WaveOutFormat& format, bool convert, bool clockForNull,
                  std::shared_ptr<CAlsaPcm>& out) {
    SilenceAlsa();
    std::unique_lock config(AlsaConfigMutex());
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) return MapOpenError(error);
    snd_pcm_uframes_t periodFrames = 0;
    const int result = Configure(pcm, format, convert, periodFrames);
    if (result != WaveOutError::kNoError) {
      snd_pcm_close(pcm);
      return result;
    }
    const bool silent = clockForNull && IsNullDevice(pcm);
    config.unlock();
    out = std::shared_ptr<CAlsaPcm>(new CAlsaPcm(pcmName, format, pcm, clockForNull, silent, periodFrames));
    try {
      out->writer_ = std::thread([pcm = out.get()] { pcm->WriterMain(); });
    } catch (const std::system_error&) {
      out.reset();
      return WaveOutError::kNoMemory;
    }
    return WaveOutError::kNoError;
  }

  ~CAlsaPcm() { Shutdown(); }

  const std::string& Name() const { return name_; }
  const WaveOutFormat& Format() const { return format_; }
  bool ClockForNull() const { return clockForNull_; }

  int Write(CWaveOutBuffer& buffer) {
    std::lock_guard lock(mutex_);
    const int result = queue_.Add(buffer);
    if (result == WaveOutError::kNoError) {
      queue_.CompleteUpTo(Position());  // an empty buffer is done at once
      wake_.notify_all();
    }
    return result;
  }

  int Pause() {
    std::lock_guard lock(mutex_);
    if (paused_) return WaveOutError::kNoError;
    UpdatePlayed();
    Rewind();
    paused_ = true;
    return WaveOutError::kNoError;
  }

  int Restart() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    wake_.notify_all();
    return WaveOutError::kNoError;
  }

  int Reset() {
    std::lock_guard lock(mutex_);
    ClearStream();
    wake_.notify_all();
    return WaveOutError::kNoError;
  }

  int GetPosition(std::uint64_t& frames) {
    std::lock_guard lock(mutex_);
    if (!paused_) UpdatePlayed();
    frames = Position();
    return WaveOutError::kNoError;
  }

  // The device is closed: every queued buffer is done. True when the PCM is
  // now kept, idle, for a reopen until `keepTime` has passed.
  bool Detach(std::chrono::milliseconds keepTime) {
    std::lock_guard lock(mutex_);
    ClearStream();
    if (failed_ || keepTime.count() <= 0) return false;
    attached_ = false;
    keepUntil_ = Clock::now() + keepTime;
    wake_.notify_all();
    return true;
  }

  // Takes a kept PCM back for a new device; false when it has been closed.
  bool Reattach() {
    std::lock_guard lock(mutex_);
    if (pcm_ == nullptr || quit_) return false;
    attached_ = true;
    wake_.notify_all();
    return true;
  }

  bool IsClosed() {
    std::lock_guard lock(mutex_);
    return pcm_ == nullptr;
  }

 private:
  CAlsaPcm(std::string name, const WaveOutFormat& format, snd_pcm_t* pcm, bool clockForNull, bool silent,
           snd_pcm_uframes_t periodFrames)
      : name_(std::move(name)),
        format_(format),
        clockForNull_(clockForNull),
        pcm_(pcm),
        clockPaced_(silent),
        queue_(format.blockAlign) {
    const auto periodTime = TimeOf(periodFrames, format.sampleRate);
    pollInterval_ = std::clamp<Clock::duration>(periodTime / 2, std::chrono::milliseconds(1),
                                                std::chrono::milliseconds(5));
  }

  static int Configure(snd_pcm_t* pcm, const WaveOutFormat& format, bool convert, snd_pcm_uframes_t& periodFrames) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) < 0) return WaveOutError::kError;
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, AlsaSampleFormat(format.bitsPerSample)) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, format.channels) < 0 ||
        snd_pcm_hw_params_set_rate_resample(pcm, hw, convert ? 1 : 0) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, format.sampleRate, 0) < 0) {
      return WaveOutError::kBadFormat;
    }
    unsigned ring = kRingMicroseconds;
    unsigned period = kPeriodMicroseconds;
    int dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &ring, &dir);
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir);
    if (snd_pcm_hw_params(pcm, hw) < 0) return WaveOutError::kBadFormat;
    dir = 0;
    if (snd_pcm_hw_params_get_period_size(hw, &periodFrames, &dir) < 0) periodFrames = 1024;

    // The writer starts the PCM itself once it has written what there is,
    // so a short last buffer plays too.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t boundary = 0;
    if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_get_boundary(sw, &boundary) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary) < 0 || snd_pcm_sw_params(pcm, sw) < 0) {
      return WaveOutError::kError;
    }
    if (snd_pcm_prepare(pcm) < 0) return WaveOutError::kError;
    return WaveOutError::kNoError;
  }

  // ALSA's "null" PCM (also behind a plug) takes samples without playing them.
  static bool IsNullDevice(snd_pcm_t* pcm) {
    if (snd_pcm_type(pcm) == SND_PCM_TYPE_NULL) return true;
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_alloca(&info);
    if (snd_pcm_info(pcm, info) < 0) return false;
    const char* id = snd_pcm_info_get_id(info);
    return snd_pcm_info_get_card(info) < 0 && id != nullptr && std::strcmp(id, "null") == 0;
  }

  // The stream position: frames of earlier runs plus those played of this run.
  std::uint64_t Position() const { return base_ + runPlayed_; }

  // Brings runPlayed_ up to date and completes the buffers played through.
  void UpdatePlayed() {
    if (runWritten_ > 0) {
      if (clockPaced_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - runStart_);
        const std::uint64_t frames = FramesIn(static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)),
                                              format_.sampleRate);
        runPlayed_ = std::min(runWritten_, std::max(runPlayed_, frames));
        if (runPlayed_ == runWritten_) Rewind();  // ran dry: the next buffer starts a new run
      } else {
        snd_pcm_sframes_t delay = 0;
        const int error = snd_pcm_delay(pcm_, &delay);
        if (error == -EPIPE || error == -ESTRPIPE) {
          // Under-run (or suspend): everything written has been played.
          runPlayed_ = runWritten_;
          Rewind();
        } else if (error < 0) {
          Fail();
        } else {
          const std::uint64_t queued = std::min<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0), runWritten_);
          runPlayed_ = std::max(runPlayed_, runWritten_ - queued);
        }
      }
    }
    queue_.CompleteUpTo(Position());
  }

  // Ends the current run at the played frame; what ALSA still holds is
  // dropped and will be written again from the queue.
  void Rewind() {
    base_ += runPlayed_;
    runWritten_ = 0;
    runPlayed_ = 0;
    if (!clockPaced_) {
      snd_pcm_drop(pcm_);
      if (snd_pcm_prepare(pcm_) < 0) Fail();
    }
  }

  // ALSA failed: the clock plays the rest, so owners still see progress.
  void Fail() {
    base_ += runPlayed_;
    runWritten_ = 0;
    runPlayed_ = 0;
    if (!clockPaced_) snd_pcm_drop(pcm_);
    clockPaced_ = true;
    failed_ = true;
  }

  void ClearStream() {
    queue_.Clear();
    base_ = 0;
    runWritten_ = 0;
    runPlayed_ = 0;
    paused_ = false;
    if (!clockPaced_) {
      snd_pcm_drop(pcm_);
      if (snd_pcm_prepare(pcm_) < 0) Fail();
    }
  }

  // Hands ALSA (or the clock) the queued frames not yet written.
  void WriteMore() {
    if (paused_) return;
    if (clockPaced_) {
      const std::uint64_t pending = queue_.End() - (base_ + runWritten_);
      if (pending > 0) {
        if (runWritten_ == 0) runStart_ = Clock::now();
        runWritten_ += pending;
      }
      return;
    }
    bool recovered = false;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    for (;;) {
      if (avail == -EPIPE || avail == -ESTRPIPE) {
        if (recovered) return Fail();
        recovered = true;
        runPlayed_ = runWritten_;
        Rewind();
        if (clockPaced_) return WriteMore();
        avail = snd_pcm_avail_update(pcm_);
        continue;
      }
      if (avail < 0) return Fail();
      if (avail == 0) break;
      const CWaveOutQueue::Span span = queue_.DataAt(base_ + runWritten_);
      if (span.frames == 0) break;
      const auto count = static_cast<snd_pcm_uframes_t>(std::min<std::uint64_t>(span.frames, avail));
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, span.data, count);
      if (written == -EAGAIN) break;
      if (written < 0) {
        avail = written;
        continue;
      }
      runWritten_ += static_cast<std::uint64_t>(written);
      avail -= written;
    }
    if (runWritten_ > 0 && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm_) < 0) Fail();
  }

  void WriterMain() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!attached_) {
        if (Clock::now() >= keepUntil_) {
          ClosePcm();
          return;
        }
        wake_.wait_until(lock, keepUntil_);
        continue;
      }
      if (!paused_) {
        UpdatePlayed();
        WriteMore();
      }
      const bool idle = paused_ || (queue_.Pending() == 0 && runPlayed_ == runWritten_);
      if (idle) {
        wake_.wait(lock);
      } else if (clockPaced_) {
        // Sleep until the oldest buffer is due.
        auto due = Clock::now() + pollInterval_;
        if (const auto end = queue_.NextEnd(); end && *end >= base_ && runWritten_ > 0) {
          due = std::min(runStart_ + TimeOf(*end - base_, format_.sampleRate), Clock::now() + std::chrono::milliseconds(100));
        }
        wake_.wait_until(lock, due);
      } else {
        wake_.wait_for(lock, pollInterval_);
      }
    }
  }

  void ClosePcm() {
    if (pcm_ == nullptr) return;
    std::lock_guard config(AlsaConfigMutex());
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

  void Shutdown() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      wake_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    std::lock_guard lock(mutex_);
    ClosePcm();
  }

  const std::string name_;
  const WaveOutFormat format_;
  const bool clockForNull_;
  Clock::duration pollInterval_{};

  std::mutex mutex_;
  std::condition_variable wake_;
  snd_pcm_t* pcm_;
  bool clockPaced_;
  bool failed_ = false;
  CWaveOutQueue queue_;
  bool paused_ = false;
  bool attached_ = true;
  bool quit_ = false;
  Clock::time_point keepUntil_{};
  // Stream frames played before the current run (since the open or Reset);
  // frames handed over in this run, and those of them played.
  std::uint64_t base_ = 0;
  std::uint64_t runWritten_ = 0;
  std::uint64_t runPlayed_ = 0;
  Clock::time_point runStart_{};
  std::thread writer_;
};

}  // namespace

// Closed PCMs waiting for a reopen; shared by the system and its devices.
struct CAlsaWaveOutSystem::KeptPcms {
  std::mutex mutex;
  std::vector<std::shared_ptr<CAlsaPcm>> pcms;
  std::atomic<std::int64_t> keepMilliseconds{1000};
  std::atomic<std::uint64_t> openCount{0};
  std::atomic<bool> clockForNull{true};

  std::shared_ptr<CAlsaPcm> Take(const std::string& name, const WaveOutFormat& format) {
    std::vector<std::shared_ptr<CAlsaPcm>> closed;  // released after the lock
    std::shared_ptr<CAlsaPcm> found;
    std::lock_guard lock(mutex);
    for (auto it = pcms.begin(); it != pcms.end();) {
      if (!found && (*it)->Name() == name && (*it)->Format() == format && (*it)->ClockForNull() == clockForNull.load() &&
          (*it)->Reattach()) {
        found = std::move(*it);
        it = pcms.erase(it);
      } else if ((*it)->IsClosed()) {
        closed.push_back(std::move(*it));
        it = pcms.erase(it);
      } else {
        ++it;
      }
    }
    return found;
  }

  void Keep(std::shared_ptr<CAlsaPcm> pcm) {
    std::shared_ptr<CAlsaPcm> evicted;
    std::lock_guard lock(mutex);
    pcms.push_back(std::move(pcm));
    if (pcms.size() > kMaxKeptPcms) {
      evicted = std::move(pcms.front());
      pcms.erase(pcms.begin());
    }
  }
};

namespace {

// An open ALSA device: a PCM in use. Closing hands the PCM back to be kept.
class CAlsaDevice : public CWaveOutDevice {
 public:
  CAlsaDevice(std::shared_ptr<CAlsaPcm> pcm, std::shared_ptr<CAlsaWaveOutSystem::KeptPcms> kept)
      : pcm_(std::move(pcm)), kept_(std::move(kept)) {}
  ~CAlsaDevice() override {
    if (pcm_->Detach(std::chrono::milliseconds(kept_->keepMilliseconds.load()))) kept_->Keep(std::move(pcm_));
  }

  int Write(CWaveOutBuffer& buffer) override { return pcm_->Write(buffer); }
  int Pause() override { return pcm_->Pause(); }
  int Restart() override { return pcm_->Restart(); }
  int Reset() override { return pcm_->Reset(); }
  int GetPosition(std::uint64_t& frames) override { return pcm_->GetPosition(frames); }
  const WaveOutFormat& Format() const override { return pcm_->Format(); }

 private:
  std::shared_ptr<CAlsaPcm> pcm_;
  std::shared_ptr<CAlsaWaveOutSystem::KeptPcms> kept_;
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::vector<WaveOutCaps> SelectAlsaPlaybackDevices(const std::vector<AlsaPcmHint>& hints) {
  std::vector<WaveOutCaps> devices;
  bool hasNull = false;
  WaveOutCaps nullDevice;
  for (const AlsaPcmHint& hint : hints) {
    if (hint.name.empty() || hint.direction == "Input") continue;
    const bool seen = std::any_of(devices.begin(), devices.end(), [&](const WaveOutCaps& d) { return d.name == hint.name; });
    if (seen || (hasNull && hint.name == "null")) continue;
    WaveOutCaps caps{hint.name, FirstLine(hint.description)};
    if (hint.name == "null") {
      hasNull = true;
      nullDevice = std::move(caps);
    } else if (hint.name == "default") {
      devices.insert(devices.begin(), std::move(caps));
    } else {
      devices.push_back(std::move(caps));
    }
  }
  if (hasNull) devices.push_back(std::move(nullDevice));
  return devices;
}

CAlsaWaveOutSystem::CAlsaWaveOutSystem() : fixedList_(false), kept_(std::make_shared<KeptPcms>()) {}

CAlsaWaveOutSystem::CAlsaWaveOutSystem(std::vector<std::string> pcmNames)
    : fixedList_(true), listed_(true), kept_(std::make_shared<KeptPcms>()) {
  for (std::string& name : pcmNames) devices_.push_back({std::move(name), {}});
}

CAlsaWaveOutSystem::~CAlsaWaveOutSystem() = default;

void CAlsaWaveOutSystem::SetKeepOpenTime(std::chrono::milliseconds time) {
  kept_->keepMilliseconds.store(time.count());
}

void CAlsaWaveOutSystem::SetClockForNullPcm(bool on) { kept_->clockForNull.store(on); }

std::uint64_t CAlsaWaveOutSystem::PcmOpenCount() const { return kept_->openCount.load(); }

void CAlsaWaveOutSystem::ListDevices() {
  listed_ = true;
  listedAt_ = std::chrono::steady_clock::now();
  if (fixedList_) return;
  SilenceAlsa();
  std::vector<AlsaPcmHint> hints;
  {
    std::lock_guard config(AlsaConfigMutex());
    void** list = nullptr;
    if (snd_device_name_hint(-1, "pcm", &list) == 0 && list != nullptr) {
      auto take = [](void* hint, const char* id) {
        char* value = snd_device_name_get_hint(hint, id);
        std::string text = value != nullptr ? value : "";
        std::free(value);
        return text;
      };
      for (void** hint = list; *hint != nullptr; ++hint) {
        hints.push_back({take(*hint, "NAME"), take(*hint, "DESC"), take(*hint, "IOID")});
      }
      snd_device_name_free_hint(list);
    }
  }
  devices_ = SelectAlsaPlaybackDevices(hints);
}

std::uint32_t CAlsaWaveOutSystem::GetDeviceCount() {
  std::lock_guard lock(listMutex_);
  // Owners ask before every open (the scrubber reopens often); a device
  // plugged in shows within a second.
  if (!listed_ || std::chrono::steady_clock::now() - listedAt_ >= std::chrono::seconds(1)) ListDevices();
  return static_cast<std::uint32_t>(devices_.size());
}

int CAlsaWaveOutSystem::GetDeviceCaps(std::uint32_t id, WaveOutCaps& caps) {
  std::lock_guard lock(listMutex_);
  if (!listed_) ListDevices();
  if (id >= devices_.size()) return WaveOutError::kBadDeviceId;
  caps = devices_[id];
  return WaveOutError::kNoError;
}

int CAlsaWaveOutSystem::Open(std::uint32_t id, const WaveOutFormat& format, std::unique_ptr<CWaveOutDevice>& device) {
  device.reset();
  if (const int check = CheckWaveOutFormat(format)) return check;
  std::string name;
  {
    std::lock_guard lock(listMutex_);
    if (!listed_) ListDevices();
    if (id >= devices_.size()) return WaveOutError::kBadDeviceId;
    name = devices_[id].name;
  }
  const bool convert = format.tag == WaveOutFormat::kTagExtensible;
  const std::string pcmName = convert ? PlugName(name) : name;
  if (pcmName.empty()) return WaveOutError::kBadFormat;
  std::shared_ptr<CAlsaPcm> pcm = kept_->Take(pcmName, format);
  if (!pcm) {
    if (const int result = CAlsaPcm::Open(pcmName, format, convert, kept_->clockForNull.load(), pcm)) return result;
    kept_->openCount.fetch_add(1);
  }
  device = std::make_unique<CAlsaDevice>(std::move(pcm), kept_);
  return WaveOutError::kNoError;
}

}  // namespace Platform
