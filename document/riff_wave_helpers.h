#pragma once
// Operations on the marks of a WAVE model that the document's editing,
// loading and saving need beyond what the model offers.

#include <cstdint>

#include "wavefile/riff_records.h"

namespace RiffWave {

// Erases every cue point whose offset is at or beyond `position`: all of them
// for a negative position, none for a position of 2^32 or more. True.
bool RemoveCuePointsFrom(CCueChunk& cue, std::int64_t position);

// Erases the cue point at `index`; false when the index is outside the list.
bool RemoveCuePointAt(CCueChunk& cue, int index);

// Of cue points with equal offsets keeps only the one with the lowest index.
void RemoveDuplicatePositions(CCueChunk& cue);

// Erases every label carrying `cueId`; true when one was erased.
bool RemoveLabelsOfCue(CAssociatedDataList& adtl, std::uint32_t cueId);

// Orders cue points by their offsets, compared as unsigned 32-bit numbers.
inline bool CompareCuePointOffset(const CCuePoint& a, const CCuePoint& b) {
  return a.dwSampleOffset < b.dwSampleOffset;
}

// Sorts the cue points by offset and the labels by the offset of their mark,
// labels whose id no mark carries last. Ties keep their order. Ids and texts
// are not changed.
void SortMarksAndLabels(CCueChunk& cue, CAssociatedDataList& adtl);

}  // namespace RiffWave
