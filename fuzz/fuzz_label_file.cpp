// Label files are outside input: any bytes parse, every mark lies within
// the recording on a frame of its own, no label holds a line break or a
// NUL, and every line is read or counted as left out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "document/label_file.h"

namespace {

// Lines as the reader counts them: each LF, CR LF or lone CR ends one, and
// a last line without one counts when it is not empty.
std::size_t CountLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t lines = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", at);
    ++lines;
    if (end == std::string_view::npos) break;
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first bytes choose the recording's rate and length.
  const std::uint32_t rate = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) * 100;
  const std::int64_t frames = static_cast<std::int64_t>(data[2]) << 16 | static_cast<std::int64_t>(data[3]) << 4;
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  CLabelFileReport report;
  const std::vector<CLabelFileEntry> entries = ParseLabelFileText(text, rate, frames, &report);
  std::vector<std::int64_t> taken;
  for (const CLabelFileEntry& entry : entries) {
    if (entry.frame < 0 || entry.frame > frames) std::abort();
    if (entry.label.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    taken.push_back(entry.frame);
  }
  std::sort(taken.begin(), taken.end());
  if (std::adjacent_find(taken.begin(), taken.end()) != taken.end()) std::abort();
  const std::size_t read = report.crowded > 0 ? report.crowded : entries.size();
  if (report.firstLineOverLimit == 0 &&
      read + report.bad.numbers.size() + report.undecodable.numbers.size() + report.unstorable.numbers.size() !=
          CountLines(text))
    std::abort();
  return 0;
}
