/*
 * Tests the device list built from a simulated wave-out system: which devices it keeps, how list
 * indices map back to device ids, exact-name lookup, and how the chosen play device is resolved
 * from the application profile. Each test builds its own simulated system. The profile test
 * installs a fresh INI profile per case and clears the global profile at the end.
 */
#include "audio/wave_out_device_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/profile.h"
#include "platform/waveout/simulated_wave_out.h"
#include "tests/support/test_support.h"

namespace {

using Platform::CSimulatedWaveOutSystem;
using Wave::CWaveOutDeviceList;
namespace Error = Platform::WaveOutError;

// Ids 0 to 3; id 1 cannot tell its record, so the list holds ids 0, 2, 3.
void AddDevices(CSimulatedWaveOutSystem& system) {
  system.AddDevice({"Speakers", "", Error::kNoError});
  // kNoDriver makes this record unreadable, so the list skips it and every later index shifts down
  // by one: index 1 maps to id 2, index 2 to id 3.
  system.AddDevice({"Broken", "", Error::kNoDriver});
  system.AddDevice({"Headphones", "", Error::kNoError});
  system.AddDevice({"headphones", "", Error::kNoError});
}

TEST(WaveOutDeviceList, SkipsUnreadableDevicesAndKeepsEachRecordsId) {
  CSimulatedWaveOutSystem system;
  AddDevices(system);
  const CWaveOutDeviceList list(system);

  ASSERT_EQ(list.GetCount(), 3);
  const struct {
    int index;
    const char* name;
    bool found;
    std::uint32_t id;
  } cases[] = {
      {0, "Speakers", true, 0}, {1, "Headphones", true, 2}, {2, "headphones", true, 3},
      {3, "", false, 99},       {-1, "", false, 99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.GetName(c.index), c.name) << c.index;
    // The id starts at 99, so each out-of-range index, including -1, must report false and leave
    // the id untouched.
    std::uint32_t id = 99;
    EXPECT_EQ(list.GetDeviceId(c.index, id), c.found) << c.index;
    EXPECT_EQ(id, c.id) << c.index;
  }
  // Exact, case-sensitive names; the unreadable device is not there.
  EXPECT_EQ(list.Find("Headphones"), 1);
  EXPECT_EQ(list.Find("headphones"), 2);
  EXPECT_EQ(list.Find("HEADPHONES"), -1);
  EXPECT_EQ(list.Find("Broken"), -1);
  // A prefix of a listed name does not match.
  EXPECT_EQ(list.Find("Speaker"), -1);
}

TEST(WaveOutDeviceList, NoDevicesMakeAnEmptyList) {
  CSimulatedWaveOutSystem system;
  const CWaveOutDeviceList list(system);
  EXPECT_EQ(list.GetCount(), 0);
  // An index past the end of an empty list gives an empty name.
  EXPECT_EQ(list.GetName(0), "");
  EXPECT_EQ(list.Find(""), -1);
}

TEST(WaveOutDeviceList, TheChosenDeviceComesFromTheOptionsKeyThenTheOlderOne) {
  CSimulatedWaveOutSystem system;
  AddDevices(system);
  const CWaveOutDeviceList list(system);
  VadTest::ScratchFolder folder;

  const struct {
    const char* what;
    const char* ini;
    bool found;
    std::uint32_t id;  // 7 = left as it was
  } cases[] = {
      {"options key", "[Option]\nPlayDevice=Headphones\n[WaveIO]\nWavePlayDevice=Speakers\n", true, 2},
      {"older key when the options key is empty", "[Option]\nPlayDevice=\n[WaveIO]\nWavePlayDevice=headphones\n", true,
       3},
      {"older key when the options key is missing", "[WaveIO]\nWavePlayDevice=Speakers\n", true, 0},
      {"a name no device has", "[Option]\nPlayDevice=USB Audio\n[WaveIO]\nWavePlayDevice=Speakers\n", false, 7},
      {"a device whose record cannot be read", "[Option]\nPlayDevice=Broken\n", false, 7},
      {"nothing chosen", "", false, 7},
  };
  for (const auto& c : cases) {
    const auto path = folder / "VAD.ini";
    // Every case rewrites the same file and installs a new profile object, so no case sees an
    // earlier case's keys.
    VadTest::WriteFile(path, c.ini);
    Platform::SetApplicationProfile(std::make_shared<Platform::IniProfile>(path));
    std::uint32_t id = 7;
    // PlayDevice under [Option] wins. WavePlayDevice under [WaveIO] is used only when that key is
    // empty or missing. The name then has to match a listed device exactly.
    EXPECT_EQ(Wave::FindChosenPlayDevice(list, id), c.found) << c.what;
    EXPECT_EQ(id, c.id) << c.what;
  }
  // With no profile installed the chosen name is empty and the lookup fails without writing the
  // id. Clearing the global profile here also keeps it from reaching later tests.
  Platform::SetApplicationProfile(nullptr);
  std::uint32_t id = 7;
  EXPECT_EQ(Wave::GetChosenPlayDeviceName(), "");
  EXPECT_FALSE(Wave::FindChosenPlayDevice(list, id));
  EXPECT_EQ(id, 7u);
}

}  // namespace
