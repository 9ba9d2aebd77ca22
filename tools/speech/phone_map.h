#pragma once
// Japanese phonemes in the usual romanised set, spelled with the phones of
// the engine's US English model. The engine knows no Japanese, so each
// phoneme becomes the nearest English phones; the tools report the Japanese
// names, never the English ones.

#include <string>
#include <vector>

namespace SpeechTools {

// The phone every kind of silence is spelled with.
inline constexpr const char* kSilencePhone = "SIL";

// The English phones for one phoneme ("a", "a:", "N", "q", "ky", "ts", ...,
// and the silences "silB", "silE", "sp"); empty when the phoneme is unknown.
std::vector<std::string> PhonesFor(const std::string& phoneme);

// Whether a unit is one of the silences.
bool IsSilenceUnit(const std::string& unit);

// The phones joined by single spaces, as the engine's dictionary takes them.
std::string JoinPhones(const std::vector<std::string>& phones);

// One mora of the recogniser's grammar: its phonemes and its kana.
struct Mora {
  std::vector<std::string> phonemes;
  std::string kana;
};

// Every mora the recogniser proposes: the vowels, consonant-vowel syllables
// (palatalised ones included), N and q.
const std::vector<Mora>& Moras();

}  // namespace SpeechTools
