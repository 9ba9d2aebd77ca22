// Label files are outside input: any bytes parse, every mark lies within
// the recording, no label holds a line break, and every line is read or
// counted as left out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "document/label_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first bytes choose the recording's rate and length.
  const std::uint32_t rate = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) * 100;
  const std::int64_t frames = static_cast<std::int64_t>(data[2]) << 16 | static_cast<std::int64_t>(data[3]) << 4;
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  CLabelFileSkips skips;
  const std::vector<CLabelFileEntry> entries = ParseLabelFileText(text, rate, frames, &skips);
  for (const CLabelFileEntry& entry : entries) {
    if (entry.frame < 0 || entry.frame > frames) std::abort();
    if (entry.label.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  const std::size_t lines = std::count(text.begin(), text.end(), '\n') + (text.empty() || text.back() == '\n' ? 0 : 1);
  if (skips.badLines.size() > CLabelFileSkips::kListed) std::abort();
  if (skips.firstLineOverLimit == 0 && entries.size() + skips.badLineCount != lines) std::abort();
  return 0;
}
