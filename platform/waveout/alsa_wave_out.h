#pragma once
// Audio output through ALSA.
//
// Devices are the playback PCMs that ALSA's name hints list ("default"
// first), or a fixed list of PCM names given by the caller. A plain PCM
// format opens the PCM as it is, at exactly the format's rate; the
// extensible form opens it through ALSA's "plug" converter, which resamples
// and maps channels, so a device that refuses the plain format still plays.
//
// A writer thread per open PCM moves the written buffers into ALSA's ring
// (non-blocking calls only, so an odd configuration cannot hang a caller)
// and marks each buffer done once ALSA reports it played. Pause and Reset
// drop what ALSA holds and write again from the played frame, so they work
// on every PCM. When the PCM is ALSA's "null" device, which swallows samples
// at once, or when ALSA fails during playback, the layer's own clock plays
// the buffers instead, so positions and done flags still move in real time.
//
// A closed device keeps its PCM open for a short while: opening the same
// device with the same format again (as the scrubber does when it stops and
// starts at rate 0) takes it back at once instead of opening ALSA anew.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/waveout/wave_out.h"

namespace Platform {

// One entry of ALSA's PCM name hints; `direction` is "Output", "Input" or
// empty for both.
struct AlsaPcmHint {
  std::string name;
  std::string description;
  std::string direction;
};

// The playback devices among the hints: entries that can play, each name
// once, "default" first, "null" last, the others in hint order; each
// description cut to its first line.
std::vector<WaveOutCaps> SelectAlsaPlaybackDevices(const std::vector<AlsaPcmHint>& hints);

class CAlsaWaveOutSystem : public CWaveOutSystem {
 public:
  // Devices from ALSA's name hints, looked up again by GetDeviceCount when
  // the last look is a second old.
  CAlsaWaveOutSystem();
  // Devices are exactly these PCM names, in this order.
  explicit CAlsaWaveOutSystem(std::vector<std::string> pcmNames);
  ~CAlsaWaveOutSystem() override;
  CAlsaWaveOutSystem(const CAlsaWaveOutSystem&) = delete;
  CAlsaWaveOutSystem& operator=(const CAlsaWaveOutSystem&) = delete;

  // How long a closed device keeps its PCM open for a reopen (0 closes at
  // once). Default one second.
  void SetKeepOpenTime(std::chrono::milliseconds time);
  // Whether ALSA's "null" PCM is played by the layer's clock (the default).
  // Off, it is played as ALSA reports it, which is at once: tests use that
  // to run the path of real sound cards on machines that have none.
  void SetClockForNullPcm(bool on);
  // PCMs this system has opened in ALSA so far (a reopen that took back a
  // kept PCM does not count).
  std::uint64_t PcmOpenCount() const;

  std::uint32_t GetDeviceCount() override;
  int GetDeviceCaps(std::uint32_t id, WaveOutCaps& caps) override;
  int Open(std::uint32_t id, const WaveOutFormat& format, std::unique_ptr<CWaveOutDevice>& device) override;

  struct KeptPcms;

 private:
  void ListDevices();  // listMutex_ held

  const bool fixedList_;
  std::mutex listMutex_;
  std::vector<WaveOutCaps> devices_;
  bool listed_ = false;
  std::chrono::steady_clock::time_point listedAt_{};
  std::shared_ptr<KeptPcms> kept_;
};

}  // namespace Platform
