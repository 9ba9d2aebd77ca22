#pragma once
// The playback devices by name, for the options dialog's list and for
// finding the device the user chose. Each record keeps the device id it was
// read from: devices whose record cannot be read are left out, so a list
// index is not always a device id.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/waveout/wave_out.h"

namespace Wave {

class CWaveOutDeviceList {
 public:
  // Reads the records of the installed output system (Platform::GetWaveOutSystem).
  CWaveOutDeviceList();
  explicit CWaveOutDeviceList(Platform::CWaveOutSystem& system);

  int GetCount() const { return static_cast<int>(records_.size()); }
  // The device's name; empty for an index outside the list.
  std::string GetName(int index) const;
  // The device id of a record; false for an index outside the list.
  bool GetDeviceId(int index, std::uint32_t& id) const;
  // The index of the first record whose name equals `name` exactly (bytes,
  // case-sensitive); -1 when none.
  int Find(const std::string& name) const;

 private:
  struct Record {
    std::uint32_t id;
    Platform::WaveOutCaps caps;
  };
  std::vector<Record> records_;
};

// The name of the playback device the user chose: the options' "Option" /
// "PlayDevice", or, only when that is empty, the older "WaveIO" /
// "WavePlayDevice". Empty without an application profile.
std::string GetChosenPlayDeviceName();

// Looks the chosen device up among `list`'s records: when a device of that
// name exists, `deviceId` becomes its id and the answer is true; otherwise
// `deviceId` is left as it was.
bool FindChosenPlayDevice(const CWaveOutDeviceList& list, std::uint32_t& deviceId);

}  // namespace Wave
