#pragma once
// Turning the decoder's best path back into the units the aligner was asked
// for, and printing them.

#include <functional>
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

// How a long recording is cut: the decoder's memory grows with the frames it
// holds, so it is given at most `pieceFrames` at a time. A piece that does
// not reach the end is cut in the middle of its last pause of at least
// `pauseFrames` that lies within its first `settledFrames` (its path there no
// longer depends on what follows). It is given only the units that can fit in
// it (three frames a phone at least); the time it takes grows with them.
struct PieceLimits {
  int pieceFrames = 3000;
  int settledFrames = 2500;
  int pauseFrames = 20;
};

// Decodes `count` frames from frame `first` against AlignmentGrammar(units,
// openEnd); the segments' frames count from `first`.
using PieceDecoder = std::function<std::vector<DecodedSegment>(int first, int count,
                                                               const std::vector<std::string>& units, bool openEnd)>;

// CollectAlignment of a recording of `frameCount` frames decoded piece by
// piece: each piece after the first begins in a pause and goes on with the
// first unit not yet placed. Throws ToolError, saying how long a stretch
// without a pause the aligner takes, when a piece holds no pause to cut at.
std::vector<AlignedUnit> AlignInPieces(const std::vector<std::string>& units, int frameCount,
                                       const PieceDecoder& decode, const PieceLimits& limits = {});

// "[ first last] score name", the frame numbers right-aligned.
std::string FormatAlignmentLine(const AlignedUnit& unit);

}  // namespace SpeechTools
