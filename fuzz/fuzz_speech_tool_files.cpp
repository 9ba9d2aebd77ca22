// The speech tools' readers of outside input: the recording, the grammar
// dictionary and the grammar. The first byte picks the reader; a refusal
// must come as ToolError and nothing else.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/speech/tool_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        SpeechTools::ParseSpeechWave(text, "input");
        break;
      case 1:
        SpeechTools::ParseDictionary(text);
        break;
      default: {
        // The grammar, then a dictionary from the same bytes for its words.
        const auto categories = SpeechTools::ParseLinearGrammar(text);
        SpeechTools::SentencePhonemes(categories, SpeechTools::ParseDictionary(text));
      }
    }
  } catch (const SpeechTools::ToolError&) {
  }
  return 0;
}
