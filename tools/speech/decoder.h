#pragma once
// Decoding a whole recording against a finite grammar with pocketsphinx.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/speech/grammar.h"

namespace SpeechTools {

struct DecodedSegment {
  std::string word;
  int first = 0;  // 10 ms frames, both ends included
  int last = 0;
  double score = 0;  // mean acoustic log-likelihood per frame
};

struct Decoding {
  std::vector<DecodedSegment> segments;  // the best path, possibly partial
  int frameCount = 0;
};

// Decodes `samples` (16000 Hz) with the model in `modelFolder`;
// `engineOptions` ("-name", "value", ...) are passed to the engine after ours.
// The engine's chatter is dropped; its errors go to standard error. Throws
// ToolError when the settings, the model or the grammar cannot be loaded.
Decoding Decode(const std::string& modelFolder, const Grammar& grammar, const std::vector<std::int16_t>& samples,
                const std::vector<std::string>& engineOptions = {});

}  // namespace SpeechTools
