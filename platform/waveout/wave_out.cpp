/*
 * Holds the shared parts of the audio output layer: error sentences, building and checking
 * formats, the prepare mark on buffers, the queue of written buffers that both backends use, and
 * the choice of the process-wide backend. The queue keeps buffers in a vector whose live part
 * starts at head_; Add appends at end_, CompleteUpTo and Clear mark buffers done from the front,
 * and DataAt finds the bytes behind a stream frame. Buffer flags are changed with atomic
 * operations so an owner can poll IsDone without a lock while a device completes the buffer.
 */
#include "platform/waveout/wave_out.h"

#include <algorithm>
#include <atomic>

#include "platform/text.h"
#include "platform/waveout/alsa_wave_out.h"
#include "platform/waveout/wave_out_queue.h"

namespace Platform {

std::string WaveOutErrorText(int code) {
  switch (code) {
    case WaveOutError::kNoError:
      return "The audio output operation succeeded.";
    case WaveOutError::kError:
      return "The audio output failed.";
    case WaveOutError::kBadDeviceId:
      return "The audio output device does not exist.";
    case WaveOutError::kAllocated:
      return "The audio output device is in use.";
    case WaveOutError::kNoDriver:
      return "No audio output device is available.";
    case WaveOutError::kNoMemory:
      return "There is not enough memory for the audio output.";
    case WaveOutError::kInvalidParameter:
      return "The audio output was given an invalid parameter.";
    case WaveOutError::kBadFormat:
      return "The audio output device cannot play this sample format.";
    case WaveOutError::kStillPlaying:
      return "The audio buffer is still queued for playback.";
    case WaveOutError::kUnprepared:
      return "The audio buffer has not been prepared.";
    default:
      return FormatC("Unknown audio output error %d.", code);
  }
}

const std::array<std::uint8_t, 16> kWaveOutPcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

WaveOutFormat MakePcmFormat(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t blockAlign,
                            std::uint16_t bitsPerSample) {
  WaveOutFormat f;
  f.tag = WaveOutFormat::kTagPcm;
  f.channels = channels;
  f.sampleRate = sampleRate;
  // Example: 44100 Hz stereo 16-bit has block align 4, so 176,400 bytes per second.
  f.avgBytesPerSecond = sampleRate * blockAlign;
  f.blockAlign = blockAlign;
  f.bitsPerSample = bitsPerSample;
  return f;
}

WaveOutFormat MakeExtensibleFormat(const WaveOutFormat& pcm) {
  WaveOutFormat f = pcm;
  f.tag = WaveOutFormat::kTagExtensible;
  f.extraSize = WaveOutFormat::kExtensibleExtraSize;
  f.validBitsPerSample = pcm.bitsPerSample;
  // Example: 6 channels get 0x3F, as do 3, 4 or 8 channels, since every count other than 1 or 2
  // gets 0x3F.
  f.channelMask = pcm.channels == 1 ? 0x4 : pcm.channels == 2 ? 0x3 : 0x3F;
  f.subFormat = kWaveOutPcmSubFormat;
  return f;
}

int CheckWaveOutFormat(const WaveOutFormat& f) {
  if (f.tag == WaveOutFormat::kTagExtensible) {
    // The extensible checks run first; both forms then face the same checks on channels, rate,
    // bits and block align.
    if (f.extraSize < WaveOutFormat::kExtensibleExtraSize || f.subFormat != kWaveOutPcmSubFormat ||
        f.validBitsPerSample > f.bitsPerSample) {
      return WaveOutError::kBadFormat;
    }
  } else if (f.tag != WaveOutFormat::kTagPcm) {
    return WaveOutError::kBadFormat;
  }
  const bool bitsOk = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
  // Example: stereo 24-bit needs block align 2 × 24 / 8 = 6; any other value is refused.
  if (f.channels == 0 || f.sampleRate == 0 || !bitsOk ||
      f.blockAlign != static_cast<std::uint32_t>(f.channels) * f.bitsPerSample / 8) {
    return WaveOutError::kBadFormat;
  }
  return WaveOutError::kNoError;
}

int CWaveOutDevice::Prepare(CWaveOutBuffer& buffer) {
  // Prepare and Unprepare only toggle kPrepared; Add refuses a buffer without it.
  if (buffer.flags.load() & CWaveOutBuffer::kQueued) return WaveOutError::kStillPlaying;
  buffer.flags.fetch_or(CWaveOutBuffer::kPrepared);
  return WaveOutError::kNoError;
}

int CWaveOutDevice::Unprepare(CWaveOutBuffer& buffer) {
  if (buffer.flags.load() & CWaveOutBuffer::kQueued) return WaveOutError::kStillPlaying;
  buffer.flags.fetch_and(~CWaveOutBuffer::kPrepared);
  return WaveOutError::kNoError;
}

int CWaveOutQueue::Add(CWaveOutBuffer& buffer) {
  const std::uint32_t flags = buffer.flags.load();
  // The checks run in this order, so a buffer that is both unprepared and queued reports
  // kUnprepared.
  if (!(flags & CWaveOutBuffer::kPrepared)) return WaveOutError::kUnprepared;
  if (flags & CWaveOutBuffer::kQueued) return WaveOutError::kStillPlaying;
  if (buffer.data == nullptr && buffer.bytes > 0) return WaveOutError::kInvalidParameter;
  // When every entry is done, the storage is emptied before appending, so a steady feed reuses the
  // same capacity.
  if (head_ == entries_.size()) {
    entries_.clear();
    head_ = 0;
  }
  // Example: 10 bytes at block align 4 give 2 frames; the 2 leftover bytes are not counted, so the
  // next buffer starts 2 frames later.
  const std::uint64_t frames = buffer.bytes / blockAlign_;
  entries_.push_back({&buffer, end_, end_ + frames});
  end_ += frames;
  // Release pairs with IsDone's acquire load; kDone is cleared so the owner sees the buffer as
  // pending again.
  buffer.flags.store((flags & ~CWaveOutBuffer::kDone) | CWaveOutBuffer::kQueued, std::memory_order_release);
  return WaveOutError::kNoError;
}

void CWaveOutQueue::Drop(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    CWaveOutBuffer* b = entries_[head_].buffer;
    // kQueued is cleared together with setting kDone, so the buffer can be prepared or written
    // again once its owner sees it done.
    b->flags.store((b->flags.load() & ~CWaveOutBuffer::kQueued) | CWaveOutBuffer::kDone, std::memory_order_release);
    ++head_;
  }
  if (head_ == entries_.size()) {
    entries_.clear();
    head_ = 0;
  } else if (head_ >= 64 && head_ * 2 >= entries_.size()) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void CWaveOutQueue::CompleteUpTo(std::uint64_t position) {
  std::size_t count = 0;
  while (head_ + count < entries_.size() && entries_[head_ + count].end <= position) ++count;
  if (count > 0) Drop(count);
}

void CWaveOutQueue::Clear() {
  // Marks every pending buffer done, then restarts the frame count at 0 for the next Add.
  Drop(Pending());
  end_ = 0;
}

CWaveOutQueue::Span CWaveOutQueue::DataAt(std::uint64_t frame) const {
  // The first pending entry that ends after `frame` holds it (empty buffers
  // end where they start and are passed over).
  const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(head_);
  // Finds the first pending entry whose end lies after frame. Example with entries [0,100),
  // [100,100), [100,250): frame 100 skips the first two and gets 150 frames at the third's data;
  // frame 120 gets 130 frames at 20 × block align bytes into the third.
  const auto it = std::upper_bound(first, entries_.end(), frame,
                                   [](std::uint64_t f, const Entry& e) { return f < e.end; });
  // A frame before the oldest pending start belongs to a buffer already done, and one at or past
  // End has no entry; both give an empty span.
  if (it == entries_.end() || frame < it->start) return {};
  return {it->buffer->data + (frame - it->start) * blockAlign_, it->end - frame};
}

std::optional<std::uint64_t> CWaveOutQueue::NextEnd() const {
  if (head_ == entries_.size()) return std::nullopt;
  return entries_[head_].end;
}

namespace {
std::atomic<CWaveOutSystem*> g_installedSystem{nullptr};
}  // namespace

CWaveOutSystem& GetWaveOutSystem() {
  // An installed system wins; otherwise the ALSA system is built on the first call that needs it
  // and lives until exit.
  if (CWaveOutSystem* s = g_installedSystem.load()) return *s;
  static CAlsaWaveOutSystem alsa;
  return alsa;
}

// The exchange installs the new system and returns the previous one in one atomic step.
CWaveOutSystem* SetWaveOutSystem(CWaveOutSystem* system) { return g_installedSystem.exchange(system); }

}  // namespace Platform
