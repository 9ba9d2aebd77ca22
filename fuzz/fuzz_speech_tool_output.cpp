// The editor's readers of the speech tools' output: the aligner's text, and
// the alignment-line matcher, which must agree with the expression it
// stands for on every line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "document/speech_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const SpeechTools::Segmentation segmentation = SpeechTools::ParseAlignerOutput(text, 16000, 16000);
  if (segmentation.times.size() != segmentation.units.size()) std::abort();
  for (double t : segmentation.times) {
    const std::int64_t frame = SpeechTools::TimeToFrame(t, 16000, 16000);
    if (frame < 0 || frame > 16000) std::abort();
  }

  // One line at most 200 bytes, so the backtracking expression stays quick.
  const std::string line = text.substr(0, std::min<std::size_t>(text.find('\n'), 200));
  if (line.find('\r') != std::string::npos) return 0;
  static const std::regex expression("\\[ *(\\d+) *(\\d+)\\] *[0-9.-]+ *(.*)$");
  std::smatch m;
  const bool matches = std::regex_search(line, m, expression, std::regex_constants::match_continuous);
  const auto mine = SpeechTools::MatchAlignmentLine(line);
  if (matches != mine.has_value()) std::abort();
  if (matches && (m[3].str() != mine->unit || (m[1].length() < 19 && std::stoull(m[1]) != mine->firstFrame) ||
                  (m[2].length() < 19 && std::stoull(m[2]) != mine->lastFrame)))
    std::abort();
  return 0;
}
