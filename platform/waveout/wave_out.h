#pragma once
// Audio output: numbered playback devices, each opened with a PCM format,
// playing blocks of samples in the order they were written and flagging each
// block done once it has been heard, with a position counted in frames.
//
// The owners (the wave player, the scrubber, the play-mode driver, the
// options dialog's device list) were written against a device API with these
// rules, so they are kept exactly:
//  - devices are numbered 0 .. GetDeviceCount() - 1; a device whose record
//    cannot be read answers GetDeviceCaps with an error and is skipped by the
//    lists, so a list index and a device id can differ;
//  - results are small integers, 0 for success; ErrorText gives a sentence;
//  - a written buffer plays after every buffer written before it; its done
//    flag is set once it has been played (or the device was reset);
//  - the position counts frames played since the open or the last Reset;
//  - Pause stops the clock and keeps the queue; Restart resumes it; Reset
//    marks every queued buffer done, empties the queue, sets the position to
//    0 and clears a pause.
// Backends: ALSA (alsa_wave_out.h) and a simulated device with a clock that
// tests move (simulated_wave_out.h).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Platform {

// Result codes. The numbers are part of the owners' contract (1 = an
// unspecified failure, 6 = no device to play on), so they never change.
namespace WaveOutError {
constexpr int kNoError = 0;
constexpr int kError = 1;
constexpr int kBadDeviceId = 2;
constexpr int kAllocated = 4;
constexpr int kNoDriver = 6;
constexpr int kNoMemory = 7;
constexpr int kInvalidParameter = 11;
constexpr int kBadFormat = 32;
constexpr int kStillPlaying = 33;
constexpr int kUnprepared = 34;
}  // namespace WaveOutError

// The sentence shown to the user for a result code (English; the caller
// translates it). Unknown codes get a sentence that names the number.
std::string WaveOutErrorText(int code);

// A PCM format as a WAVE file's format chunk states it. The extensible form
// adds the valid bits, a speaker mask and a sub-format identifier.
struct WaveOutFormat {
  static constexpr std::uint16_t kTagPcm = 1;
  static constexpr std::uint16_t kTagExtensible = 0xFFFE;
  // Size of the extensible form's additions in bytes.
  static constexpr std::uint16_t kExtensibleExtraSize = 22;

  std::uint16_t tag = kTagPcm;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t avgBytesPerSecond = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  // Extensible form only.
  std::uint16_t extraSize = 0;
  std::uint16_t validBitsPerSample = 0;
  std::uint32_t channelMask = 0;
  std::array<std::uint8_t, 16> subFormat{};

  bool operator==(const WaveOutFormat&) const = default;
};

// The PCM sub-format identifier 00000001-0000-0010-8000-00AA00389B71 in its
// stored byte order.
extern const std::array<std::uint8_t, 16> kWaveOutPcmSubFormat;

// Plain PCM: average bytes per second = rate * block align, no extra bytes.
WaveOutFormat MakePcmFormat(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t blockAlign,
                            std::uint16_t bitsPerSample);
// The extensible form of a plain PCM format, tried when a device refuses the
// plain one: same numbers, valid bits = bits per sample, speaker mask front
// centre (4) for mono, front left and right (3) for stereo, and the six
// speakers of 5.1 (0x3F) for anything else; sub-format PCM.
WaveOutFormat MakeExtensibleFormat(const WaveOutFormat& pcm);
// kNoError when a backend can take the format at all: tag PCM, or tag
// extensible with at least 22 extra bytes, the PCM sub-format and valid bits
// not above the bits per sample; 1 or more channels; a rate above 0; 8, 16,
// 24 or 32 bits; block align = channels * bits / 8. kBadFormat otherwise.
int CheckWaveOutFormat(const WaveOutFormat& format);

// One block of interleaved samples handed to a device. The owner fills data
// and bytes, keeps both alive and unchanged until the done flag is set, and
// polls the flags from any thread without a lock. Frames = bytes / block
// align; a remainder is not played.
struct CWaveOutBuffer {
  static constexpr std::uint32_t kDone = 0x01;      // played, or dropped by Reset
  static constexpr std::uint32_t kPrepared = 0x02;  // Prepare was called
  static constexpr std::uint32_t kQueued = 0x10;    // written and not yet done

  const std::uint8_t* data = nullptr;
  std::uint32_t bytes = 0;
  // The owner may set the flags itself while the buffer is not queued (an
  // owner marks a buffer done that it decided not to write).
  std::atomic<std::uint32_t> flags{0};

  bool IsDone() const { return (flags.load(std::memory_order_acquire) & kDone) != 0; }
};

// An open device. Destroying it closes it: queued buffers are marked done
// first. Every operation may be called from any thread; operations on one
// device are serialised inside.
class CWaveOutDevice {
 public:
  virtual ~CWaveOutDevice() = default;

  // Marks the buffer prepared; kStillPlaying when it is queued.
  int Prepare(CWaveOutBuffer& buffer);
  // Clears the prepared mark; kStillPlaying when it is queued.
  int Unprepare(CWaveOutBuffer& buffer);
  // Queues the buffer after every buffer written before: the done flag is
  // cleared and set again once the buffer has been played. kUnprepared when
  // not prepared, kStillPlaying when already queued, kInvalidParameter when
  // data is null with bytes > 0.
  virtual int Write(CWaveOutBuffer& buffer) = 0;
  // Stops the position where it is; the queue is kept and written buffers
  // wait. Pausing a paused device does nothing.
  virtual int Pause() = 0;
  // Resumes after Pause; on a running device it does nothing.
  virtual int Restart() = 0;
  // Marks every queued buffer done, empties the queue, sets the position to
  // 0 and clears a pause.
  virtual int Reset() = 0;
  // Frames played since the open or the last Reset. Never more than the
  // frames written since then; steady while paused or when the queue has run
  // dry.
  virtual int GetPosition(std::uint64_t& frames) = 0;

  virtual const WaveOutFormat& Format() const = 0;
};

// What a device calls itself. `name` is the device's identity, shown in the
// options and stored in the profile; `description` is a longer text for
// people (may be empty).
struct WaveOutCaps {
  std::string name;
  std::string description;
};

// The numbered devices of one backend. Calls may come from any thread.
class CWaveOutSystem {
 public:
  virtual ~CWaveOutSystem() = default;
  // The number of device ids. A backend that discovers devices may take a
  // fresh look here; ids refer to the list this call answered for.
  virtual std::uint32_t GetDeviceCount() = 0;
  // The record of one device; kBadDeviceId for an id not below the count.
  virtual int GetDeviceCaps(std::uint32_t id, WaveOutCaps& caps) = 0;
  // Opens device `id` with `format`. On success `device` holds the open
  // device (position 0, running, nothing queued); on failure it is left
  // empty and the result says why (kBadDeviceId, kBadFormat, kAllocated,
  // kNoDriver, ...). Open devices keep what they need, so they may outlive
  // the system object.
  virtual int Open(std::uint32_t id, const WaveOutFormat& format, std::unique_ptr<CWaveOutDevice>& device) = 0;
};

// The system the program plays through: the ALSA backend unless a test (or
// a headless run) installed another one. The installed object must outlive
// its use; SetWaveOutSystem(nullptr) goes back to ALSA. Returns the previous
// installed system (nullptr for ALSA).
CWaveOutSystem& GetWaveOutSystem();
CWaveOutSystem* SetWaveOutSystem(CWaveOutSystem* system);

}  // namespace Platform
