#pragma once
// Operations on the marks of a WAVE model that the document's editing and
// loading need beyond what the model offers.

#include <cstdint>

#include "wavefile/riff_records.h"

namespace RiffWave {

// Erases every cue point whose offset is at or beyond `position`: all of them
// for a negative position, none for a position of 2^32 or more. True.
bool RemoveCuePointsFrom(CCueChunk& cue, std::int64_t position);

}  // namespace RiffWave
