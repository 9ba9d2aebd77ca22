/*
 * Builds the playback device records once, at construction, from an output system's device count
 * and the capabilities of each device, and answers lookups by list index or exact name. The two
 * free functions read the chosen device name from the application profile and resolve it to a
 * device id through such a list.
 */
#include "audio/wave_out_device_list.h"

#include "platform/profile.h"

namespace Wave {

CWaveOutDeviceList::CWaveOutDeviceList() : CWaveOutDeviceList(Platform::GetWaveOutSystem()) {}

CWaveOutDeviceList::CWaveOutDeviceList(Platform::CWaveOutSystem& system) {
  const std::uint32_t count = system.GetDeviceCount();
  // Ids are tried from 0 up to the reported count, and a device whose caps query reports any error
  // is skipped. With devices 0 to 2 and device 1 failing, index 1 holds id 2.
  for (std::uint32_t id = 0; id < count; ++id) {
    Platform::WaveOutCaps caps;
    if (system.GetDeviceCaps(id, caps) == Platform::WaveOutError::kNoError) records_.push_back({id, std::move(caps)});
  }
}

std::string CWaveOutDeviceList::GetName(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return records_[static_cast<std::size_t>(index)].caps.name;
}

bool CWaveOutDeviceList::GetDeviceId(int index, std::uint32_t& id) const {
  if (index < 0 || index >= GetCount()) return false;
  id = records_[static_cast<std::size_t>(index)].id;
  return true;
}

int CWaveOutDeviceList::Find(const std::string& name) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].caps.name == name) return static_cast<int>(i);
  }
  return -1;
}

std::string GetChosenPlayDeviceName() {
  const auto profile = Platform::GetApplicationProfile();
  if (!profile) return {};
  std::string name = profile->GetProfileString("Option", "PlayDevice", "");
  if (name.empty()) name = profile->GetProfileString("WaveIO", "WavePlayDevice", "");
  return name;
}

bool FindChosenPlayDevice(const CWaveOutDeviceList& list, std::uint32_t& deviceId) {
  const std::string name = GetChosenPlayDeviceName();
  if (name.empty()) return false;
  // A name not in the list makes Find return -1, which GetDeviceId rejects as out of range, so
  // deviceId stays untouched.
  return list.GetDeviceId(list.Find(name), deviceId);
}

}  // namespace Wave
