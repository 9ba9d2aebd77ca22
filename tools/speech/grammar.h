#pragma once
// Finite grammars over pseudo-words spelled in the engine's phones, and the
// two the tools decode with: the forced sequence of the aligner and the mora
// loop of the recogniser.

#include <string>
#include <vector>

#include "tools/speech/phone_map.h"

namespace SpeechTools {

struct Grammar {
  struct Word {
    std::string name;    // as the decoder reports it
    std::string phones;  // the engine's phones, space-separated
  };
  struct Arc {
    int from = 0;
    int to = 0;
    double probability = 1.0;
    int word = -1;  // index into words; -1 for an empty move
  };
  int stateCount = 0;
  int start = 0;
  int final = 0;
  std::vector<Word> words;
  std::vector<Arc> arcs;

  int AddWord(std::string name, std::string phones);
};

// The word the pause between units is decoded as; also what silences are
// reported as when they are not the end silences.
inline constexpr const char* kPauseWord = "sp";

// One pseudo-word per unit, in order ("p" + index), each silence unit
// optional, and an optional pause after every unit; with `openEnd` the
// sentence may also end after any unit (a piece of a longer recording).
// Throws ToolError for a unit the phone map does not know.
Grammar AlignmentGrammar(const std::vector<std::string>& units, bool openEnd = false);

// The fewest 10 ms frames the sequence can take: three per phone of every unit
// that is not optional.
int MinimumFrames(const std::vector<std::string>& units);

// Any sequence of moras ("m" + index into Moras()), q only before a mora that
// starts with a voiceless consonant, pauses between them and optional silence
// at both ends.
Grammar MoraLoopGrammar();

}  // namespace SpeechTools
