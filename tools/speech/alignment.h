#pragma once
// Turning the decoder's best path back into the units the aligner was asked
// for, and printing them.

#include <string>
#include <vector>

#include "tools/speech/decoder.h"

namespace SpeechTools {

struct AlignedUnit {
  std::string name;
  int first = 0;
  int last = 0;
  double score = 0;
};

// The units of `segments` decoded with AlignmentGrammar(units), in order:
// adjacent silences merged into one, "silB" first and "silE" last when the
// units begin and end with them (a skipped end silence gets one frame of its
// neighbour). Throws ToolError when a unit that is not a silence is missing,
// which is how a path that did not reach the grammar's end shows.
std::vector<AlignedUnit> CollectAlignment(const std::vector<std::string>& units,
                                          const std::vector<DecodedSegment>& segments);

// "[ first last] score name", the frame numbers right-aligned.
std::string FormatAlignmentLine(const AlignedUnit& unit);

}  // namespace SpeechTools
