#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile.h"

// A settings file edited by hand: parsing never fails, changing one key
// stores exactly that value and leaves another key as it was.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t split = size ? data[0] % (size + 1) : 0;
  std::string_view file = bytes.substr(0, split);
  std::string value(bytes.substr(split));

  Platform::ProfileText text(file);
  auto other = text.Get("Viewer", "BackGroundImage");
  if (!text.Set("Option", "WVCacheFolderPath", value)) __builtin_trap();

  Platform::ProfileText reread(text.Serialize());
  if (reread.Get("Option", "WVCacheFolderPath") != value) __builtin_trap();
  if (reread.Get("Viewer", "BackGroundImage") != other) __builtin_trap();
  // Writing what was read changes nothing further.
  if (Platform::ProfileText(reread.Serialize()).Serialize() != reread.Serialize()) __builtin_trap();
  return 0;
}
