/*
 * Rebuilds the recognised sentence from the mora words on the best path and skips every other
 * word.
 */
#include "tools/speech/recognition.h"

#include "tools/speech/phone_map.h"

namespace SpeechTools {

RecognisedSentence SentenceFromSegments(const std::vector<DecodedSegment>& segments) {
  const std::vector<Mora>& moras = Moras();
  RecognisedSentence sentence;
  sentence.phonemes = "silB";
  for (const DecodedSegment& s : segments) {
    // Only names of the form "m" plus an index are moras, so "sil" and "sp" are skipped.
    if (s.word.size() < 2 || s.word[0] != 'm') continue;
    const std::size_t index = std::stoul(s.word.substr(1));
    if (index >= moras.size()) continue;
    sentence.kana += moras[index].kana;
    for (const std::string& p : moras[index].phonemes) sentence.phonemes += " " + p;
  }
  sentence.phonemes += " silE";
  return sentence;
}

}  // namespace SpeechTools
