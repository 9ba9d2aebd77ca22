#pragma once
// Plays a range of an open WAVE file on an output device at a signed rate:
// 1.0 is normal playback, other positive rates play faster or slower by
// linear interpolation (the pitch follows), negative rates play backwards, 0
// plays silence (and so ends the feed at once). A time-critical feed thread
// keeps eight buffers of up to 1024 output frames queued, refilling each as
// the device finishes it; position records map the device's frame counter
// back to the file frame being heard.
//
// The player counts as playing while its device is open. Locks: the feed
// lock serialises starting and stopping the feed thread; the player lock
// guards the reader, the buffers, the records and the device. The feed lock
// is always taken first, and the player lock is never held while waiting for
// the feed thread, which needs it to end.

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/play_block.h"
#include "audio/play_position.h"
#include "audio/sample_reader.h"
#include "audio/wave_packet.h"
#include "foundation/critical_section.h"
#include "foundation/worker_thread.h"
#include "platform/waveout/wave_out.h"

namespace Wave {

// A policy of the player's type with nothing in it.
struct CDefaultWaveReaderTrails {};

namespace Detail {
// Player locks held by the calling thread, to catch a feed lock taken under
// one (which could deadlock against a feed thread that is ending).
inline thread_local int t_playerLocksHeld = 0;

class CPlayerLock {
 public:
  explicit CPlayerLock(CCriticalSectionHolder& section) : lock_(section) { ++t_playerLocksHeld; }
  ~CPlayerLock() { --t_playerLocksHeld; }
  CPlayerLock(const CPlayerLock&) = delete;
  CPlayerLock& operator=(const CPlayerLock&) = delete;

 private:
  CCriticalSectionLock lock_;
};

class CFeedLock {
 public:
  explicit CFeedLock(CCriticalSectionHolder& section) : lock_((CheckOrder(), section)) {}
  CFeedLock(const CFeedLock&) = delete;
  CFeedLock& operator=(const CFeedLock&) = delete;

 private:
  static void CheckOrder() {
    if (t_playerLocksHeld == 0) return;
    std::fputs("wave player: feed lock taken while holding the player lock\n", stderr);
    std::abort();
  }
  CCriticalSectionLock lock_;
};
}  // namespace Detail

template <typename Reader, typename Interrupter, typename Trails>
class CWavePlayer {
 public:
  explicit CWavePlayer(Interrupter* interrupter) : reader_(interrupter) {}
  // A class that overrides OnPlayEnd must Close in its own destructor, so no
  // feed calls it while it is destroyed.
  virtual ~CWavePlayer() { Close(); }
  CWavePlayer(const CWavePlayer&) = delete;
  CWavePlayer& operator=(const CWavePlayer&) = delete;

  // Opens a PCM file of 1 to 64 channels of 1- to 3-byte samples, fewer than
  // 2^32 frames and a rate above 0; the position becomes 0 and the range the
  // whole file. Anything else leaves the player closed.
  bool OpenFile(const std::string& path) {
    Close();
    Detail::CFeedLock feed(feedLock_);
    std::int64_t frames = 0;
    {
      Detail::CPlayerLock lock(playerLock_);
      if (!reader_.Open(path) || !ReadFormat(frames)) {
        reader_.Close();
        format_ = {};
        return false;
      }
    }
    SetPosition(0);
    SetEnd(frames);
    return true;
  }

  // Stops playback and closes the file; the range becomes 0..0.
  void Close() {
    Detail::CFeedLock feed(feedLock_);
    StopFeed();
    Detail::CPlayerLock lock(playerLock_);
    reader_.Close();
    format_ = {};
    rangeStart_ = rangeEnd_ = 0;
  }

  // (Re)starts playback from the reader's frame. 0 on success; 1 with no
  // file; 6 when the device id is not below the device count; otherwise the
  // result of the second open (with the extensible format) after the plain
  // PCM format was refused.
  int OpenDevice() {
    if (!HasFile()) return Platform::WaveOutError::kError;
    Detail::CFeedLock feed(feedLock_);
    StopFeed();
    Detail::CPlayerLock lock(playerLock_);
    if (!format_.open) return Platform::WaveOutError::kError;
    Platform::CWaveOutSystem& system = Platform::GetWaveOutSystem();
    const std::uint32_t id = deviceId_.load();
    if (id >= system.GetDeviceCount()) return Platform::WaveOutError::kNoDriver;
    const Platform::WaveOutFormat pcm =
        Platform::MakePcmFormat(format_.channels, format_.sampleRate, format_.blockAlign, format_.bitsPerSample);
    std::unique_ptr<Platform::CWaveOutDevice> device;
    if (system.Open(id, pcm, device) != Platform::WaveOutError::kNoError) {
      const int result = system.Open(id, Platform::MakeExtensibleFormat(pcm), device);
      if (result != Platform::WaveOutError::kNoError) return result;
    }
    device_ = std::move(device);
    deviceOpen_.store(true);
    // The records start here rather than on the feed thread, so the position
    // is right from the first moment the player counts as playing.
    submitted_ = 0;
    records_.Reset(reader_.GetPosition());
    submitCounter_ = 0;
    fraction_ = 0.0f;
    feedThread_ = std::make_unique<WideUse::CWorkerThread>(this, &CWavePlayer::FeedThreadMain,
                                                           WideUse::ThreadPriority::TimeCritical);
    if (!feedThread_->IsRunning()) {
      // No thread could be started: nothing would ever end this playback.
      feedThread_.reset();
      CloseDeviceLocked();
      return Platform::WaveOutError::kNoMemory;
    }
    return Platform::WaveOutError::kNoError;
  }

  // Stops playback; the reader stays at the frame last heard.
  void Stop() {
    Detail::CFeedLock feed(feedLock_);
    StopFeed();
  }

  // Stops playback and seeks to `frame`; true when the seek was clamped to
  // the data.
  bool SetPosition(std::int64_t frame) {
    Detail::CFeedLock feed(feedLock_);
    StopFeed();
    Detail::CPlayerLock lock(playerLock_);
    const std::int64_t reached = reader_.Seek(frame);
    records_.SetFileFrame(frame);
    return reached != frame;
  }

  // A negative end is 0. False when nothing changed.
  bool SetEnd(std::int64_t end) {
    Detail::CPlayerLock lock(playerLock_);
    return Store(rangeEnd_, end);
  }
  bool SetRange(std::int64_t start, std::int64_t end) {
    Detail::CPlayerLock lock(playerLock_);
    const bool startChanged = Store(rangeStart_, start);
    const bool endChanged = Store(rangeEnd_, end);
    return startChanged || endChanged;
  }

  // The frame now audible while playing; the reader's frame otherwise.
  std::int64_t GetPlayPosition() {
    Detail::CPlayerLock lock(playerLock_);
    return PlayPositionLocked();
  }
  // The next frame the reader will read.
  std::int64_t GetReaderPosition() {
    Detail::CPlayerLock lock(playerLock_);
    return reader_.GetPosition();
  }

  // The file frame heard when the device has played `played` output frames,
  // from the records of the buffers queued (`records`, the oldest at index
  // `oldest`) and `next`, where the next buffer would begin ({reader's frame,
  // output frames queued so far}); nothing when a record is missing on one side
  // of `played`.
  //
  // The records around `played` are its neighbours in queueing order: lo the
  // last at or before it, hi the first at or after it (of records with equal
  // counts, buffers that produced nothing, the latest stands). While playback
  // runs forwards these are the records with the largest file frame at or
  // before `played` and the smallest at or after it. Between them the frame
  // is interpolated linearly and truncated, in both directions: backwards the
  // file frames fall along the queue, and choosing by file frame would take
  // the oldest and the newest record, up to seven buffers away from what is
  // heard.
  static std::optional<std::int64_t> MapDevicePosition(std::uint64_t played, const CPlayPositionRecords& records,
                                                       int oldest, const CPlayPositionRecord& next) {
    auto at = [&](int k) -> const CPlayPositionRecord& {
      return k == CPlayPositionRecords::kCount ? next : records[oldest + k];
    };
    int lo = -1;
    for (int k = 0; k <= CPlayPositionRecords::kCount && at(k).deviceFrames <= played; ++k) lo = k;
    if (lo < 0) return std::nullopt;
    const CPlayPositionRecord& a = at(lo);
    if (a.deviceFrames == played) return a.fileFrame;
    if (lo == CPlayPositionRecords::kCount) return std::nullopt;
    const CPlayPositionRecord& b = at(lo + 1);
    // In integers, exactly: the double form of the same line can land a
    // frame short of a whole result.
    const auto span = static_cast<__int128>(b.deviceFrames - a.deviceFrames);
    const auto offset =
        static_cast<__int128>(b.fileFrame - a.fileFrame) * static_cast<__int128>(played - a.deviceFrames);
    // Rounded down, also backwards: the line's value truncated.
    __int128 whole = offset / span;
    if (offset % span != 0 && offset < 0) --whole;
    return a.fileFrame + static_cast<std::int64_t>(whole);
  }

  // Called on the feed thread when a feed has ended, after the device closed.
  virtual bool OnPlayEnd() { return true; }

  // The device is open. Any thread, no lock.
  bool IsPlaying() const { return deviceOpen_.load(); }
  bool HasFile() {
    Detail::CPlayerLock lock(playerLock_);
    return format_.open;
  }
  // Source frames per output frame; the sign gives the direction. Written
  // by the scrubber and the document, read by the feed once per buffer.
  float GetRate() const { return rate_.load(); }
  void SetRate(float rate) { rate_.store(rate); }
  // The output device to open next (an id of the output system).
  std::uint32_t GetDeviceId() const { return deviceId_.load(); }
  void SetDeviceId(std::uint32_t id) { deviceId_.store(id); }
  std::int64_t GetRangeStart() {
    Detail::CPlayerLock lock(playerLock_);
    return rangeStart_;
  }
  std::int64_t GetRangeEnd() {
    Detail::CPlayerLock lock(playerLock_);
    return rangeEnd_;
  }
  // Of the open file; 0 with none.
  std::int64_t GetFrameCount() {
    Detail::CPlayerLock lock(playerLock_);
    return format_.frames;
  }
  std::uint32_t GetSampleRate() {
    Detail::CPlayerLock lock(playerLock_);
    return format_.sampleRate;
  }
  int GetChannels() {
    Detail::CPlayerLock lock(playerLock_);
    return format_.channels;
  }

 private:
  struct Format {
    bool open = false;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::int64_t frames = 0;
  };

  static bool Store(std::int64_t& field, std::int64_t value) {
    if (value < 0) value = 0;
    if (field == value) return false;
    field = value;
    return true;
  }

  // Takes the open file's format when the player can play it (player lock held).
  bool ReadFormat(std::int64_t& frames) {
    const auto& model = reader_.GetModel();
    const auto& f = model.format;
    frames = model.GetFrameCount();
    if (!model.data.IsOpen() || !f.IsPcm() || f.nChannels < 1 || f.nChannels > 64 || f.nSamplesPerSec == 0 ||
        frames < 0 || frames >= (std::int64_t{1} << 32)) {
      return false;
    }
    const int width = f.nBlockAlign / f.nChannels;
    if (width < 1 || width > 3) return false;
    format_ = {true, f.nChannels, f.nSamplesPerSec, f.nBlockAlign, f.wBitsPerSample, frames};
    return true;
  }

  // Ends the feed thread, which closes the device (feed lock held). A device
  // left open by a feed that died before its end is closed here.
  void StopFeed() {
    feedThread_.reset();
    Detail::CPlayerLock lock(playerLock_);
    if (device_) CloseDeviceLocked();
  }

  void CloseDeviceLocked() {
    device_->Reset();
    for (Platform::CWaveOutBuffer& header : headers_) {
      if (header.flags.load() & Platform::CWaveOutBuffer::kPrepared) device_->Unprepare(header);
    }
    device_.reset();
    deviceOpen_.store(false);
  }

  std::int64_t PlayPositionLocked() {
    if (!device_) return reader_.GetPosition();
    std::uint64_t played = 0;
    if (device_->GetPosition(played) == Platform::WaveOutError::kNoError) {
      const CPlayPositionRecord next{reader_.GetPosition(), submitted_};
      if (const auto frame = MapDevicePosition(played, records_, submitCounter_, next)) return *frame;
    }
    // The oldest buffer in flight and the next one.
    return (records_[submitCounter_ + 8].fileFrame + records_[submitCounter_ + 9].fileFrame) / 2;
  }

  void FeedThreadMain(WideUse::CWorkerThread* thread) {
    try {
      Feed(*thread);
    } catch (...) {
      EndFeed();
      throw;
    }
    EndFeed();
  }

  void Feed(const WideUse::CWorkerThread& thread) {
    {
      // Queue all eight buffers before the device starts, so it never runs dry
      // at the start. A device that cannot pause or restart is closed.
      Detail::CPlayerLock lock(playerLock_);
      if (device_->Pause() != Platform::WaveOutError::kNoError) return;
      for (int i = 0; i < kPlayBufferCount; ++i) FillBuffer();
      if (device_->Restart() != Platform::WaveOutError::kNoError) return;
    }
    while (!thread.IsStopRequested()) {
      // Only this thread changes the counter, so it is read without the lock.
      if (!headers_[static_cast<std::size_t>(submitCounter_ % kPlayBufferCount)].IsDone()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      Detail::CPlayerLock lock(playerLock_);
      FillBuffer();
      if (AllBuffersDone()) break;  // the range has played out
    }
  }

  // Leaves the reader at the frame last heard and closes the device.
  void EndFeed() {
    {
      Detail::CPlayerLock lock(playerLock_);
      if (!device_) return;
      reader_.Seek(PlayPositionLocked());
      CloseDeviceLocked();
    }
    OnPlayEnd();
  }

  bool AllBuffersDone() const {
    for (const Platform::CWaveOutBuffer& header : headers_) {
      if (!header.IsDone()) return false;
    }
    return true;
  }

  // Reads, converts and queues the next buffer (player lock held). A buffer
  // with nothing to play, or one the device refused, is marked done unqueued.
  void FillBuffer() {
    const int i = submitCounter_;
    records_[i] = {reader_.GetPosition(), submitted_};
    CWavePacket& packet = packets_[static_cast<std::size_t>(i)];
    packet.SetChannelCount(format_.channels);
    Platform::CWaveOutBuffer& header = headers_[static_cast<std::size_t>(i % kPlayBufferCount)];
    if (header.flags.load() & Platform::CWaveOutBuffer::kPrepared) device_->Unprepare(header);
    bool queued = false;
    if (ReadPlayBlock(reader_, rate_.load(), rangeStart_, rangeEnd_, fraction_, packet) > 0) {
      CRawWavePacket& raw = raws_[static_cast<std::size_t>(i % kPlayBufferCount)];
      if (ConvertToRawWavePacket(packet, raw, format_.channels, format_.blockAlign) && raw.GetByteCount() > 0) {
        header.data = raw.GetData();
        header.bytes = static_cast<std::uint32_t>(raw.GetByteCount());
        header.flags.store(0);
        if (device_->Prepare(header) == Platform::WaveOutError::kNoError &&
            device_->Write(header) == Platform::WaveOutError::kNoError) {
          submitted_ += static_cast<std::uint64_t>(raw.GetFrameCount());
          queued = true;
        }
      }
    }
    if (!queued) header.flags.store(Platform::CWaveOutBuffer::kDone);
    submitCounter_ = (i + 1) % CPlayPositionRecords::kCount;
  }

  CCriticalSectionHolder playerLock_;
  CCriticalSectionHolder feedLock_;
  Reader reader_;
  Format format_;
  std::array<Platform::CWaveOutBuffer, kPlayBufferCount> headers_{};
  std::array<CWavePacket, CPlayPositionRecords::kCount> packets_{};
  std::array<CRawWavePacket, kPlayBufferCount> raws_{};
  CPlayPositionRecords records_;
  int submitCounter_ = 0;
  std::unique_ptr<Platform::CWaveOutDevice> device_;
  std::atomic<bool> deviceOpen_{false};
  std::atomic<std::uint32_t> deviceId_{0};
  std::int64_t rangeStart_ = 0;
  std::int64_t rangeEnd_ = 0;
  std::atomic<float> rate_{1.0f};
  float fraction_ = 0.0f;
  std::uint64_t submitted_ = 0;
  std::unique_ptr<WideUse::CWorkerThread> feedThread_;
};

// The player the document owns.
using CDefaultWavePlayer =
    CWavePlayer<RiffWave::CSampleReader, CDefaultWavePacketInterrupter, CDefaultWaveReaderTrails>;
extern template class CWavePlayer<RiffWave::CSampleReader, CDefaultWavePacketInterrupter, CDefaultWaveReaderTrails>;

}  // namespace Wave
