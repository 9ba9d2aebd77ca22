#pragma once
// Reading the recogniser's answer off the mora loop's best path.

#include <string>
#include <vector>

#include "tools/speech/decoder.h"

namespace SpeechTools {

struct RecognisedSentence {
  std::string kana;      // the moras as hiragana
  std::string phonemes;  // "silB", the moras' phonemes, "silE", space-separated
};

// Pauses and silences are left out; an empty path gives no moras.
RecognisedSentence SentenceFromSegments(const std::vector<DecodedSegment>& segments);

}  // namespace SpeechTools
