#pragma once
// Operations on the marks of a WAVE model that the document's editing,
// loading and saving need beyond what the model offers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wavefile/riff_records.h"

namespace RiffWave {

// Erases every cue point whose offset is at or beyond `position`: all of them
// for a negative position, none for a position of 2^32 or more. True.
bool RemoveCuePointsFrom(CCueChunk& cue, std::int64_t position);

// Erases the cue point at `index`; false when the index is outside the list.
bool RemoveCuePointAt(CCueChunk& cue, int index);

// Of cue points with equal offsets keeps only the one with the lowest index.
void RemoveDuplicatePositions(CCueChunk& cue);

// Gives each of `frames` (ascending) a frame of its own within 0 .. last:
// one that the frame before it has taken moves on to the next free frame,
// and those pushed past `last` come back before it. False, nothing changed,
// when there are more of them than 0 .. last holds.
bool SpreadFramesApart(std::vector<std::int64_t>& frames, std::int64_t last);

// So that no label loses its mark to another on the same frame: of the cue
// points on one frame, those without a label give way to the labelled ones
// (all but the first go when none has a label), and labelled ones move to
// free frames beside it within 0 .. last (SpreadFramesApart). Only when the
// frames are too few do points share one, and all but the first go. Labels
// whose cue id no point carries then go too. The points end sorted.
void KeepLabelledMarksApart(CCueChunk& cue, CAssociatedDataList& adtl, std::int64_t last);

// A mark's offset and the text of its label (the first label record of its
// cue id); no text when it has no label.
struct CMarkWithLabel {
  std::uint32_t offset = 0;
  std::optional<std::string> label;  // CP932 bytes

  auto operator<=>(const CMarkWithLabel&) const = default;
};
// The marks of `cue` with their labels in `adtl`, in time order (marks on
// one frame in list order).
std::vector<CMarkWithLabel> GetMarksWithLabels(const CCueChunk& cue, const CAssociatedDataList& adtl);

// Erases every label carrying `cueId`; true when one was erased.
bool RemoveLabelsOfCue(CAssociatedDataList& adtl, std::uint32_t cueId);

// Orders cue points by their offsets, compared as unsigned 32-bit numbers.
inline bool CompareCuePointOffset(const CCuePoint& a, const CCuePoint& b) {
  return a.dwSampleOffset < b.dwSampleOffset;
}

// Sorts the cue points by offset and the labels by the offset of their mark,
// labels whose id no mark carries last. Ties keep their order. Ids and texts
// are not changed. Lists already in that order are not written to, so they
// stay shared with the states that hold them.
void SortMarksAndLabels(CCueChunk& cue, CAssociatedDataList& adtl);

// Sorts the points by offset, ties keeping their order; a sorted list is
// left as it is.
void SortCuePoints(CCuePointList& points);

// The edits below keep the order SortMarksAndLabels gives, in lists that
// have it, and give what it would give after the same change: they write
// only where the lists change, so a state shares the rest with the states
// before it.

// Inserts `point` after the points at or before its offset, and places the
// labels its id may already have (PlaceLabelsOfCue; `placeLabels` false:
// the caller knows there are none). Its index.
int InsertCuePointInOrder(CCueChunk& cue, CAssociatedDataList& adtl, const CCuePoint& point, bool placeLabels = true);

// Where SortMarksAndLabels sorts a label whose id no mark carries.
inline constexpr std::uint64_t kLabelWithoutMarkKey = std::uint64_t{1} << 32;

// In labels in the order SortMarksAndLabels gives, `keyOf` answering for a
// cue id the offset of its first mark (kLabelWithoutMarkKey when none): the
// indexes of the labels carrying `cueId`, ascending, found by halving the
// list and reading only the labels of its key.
std::vector<std::size_t> FindLabelsOfCueInOrder(const CAssociatedDataList& adtl, std::uint32_t cueId,
                                                const std::function<std::uint64_t(std::uint32_t)>& keyOf);

// After the offset of the point at `index` changed: moves it past the
// points it passed, and its id's labels to their place. Its new index.
int MoveCuePointInOrder(CCueChunk& cue, CAssociatedDataList& adtl, int index);

// Moves the labels carrying `cueId` to where SortMarksAndLabels puts them,
// the other labels being in that order: after a label of the id was added,
// or its mark moved.
void PlaceLabelsOfCue(const CCueChunk& cue, CAssociatedDataList& adtl, std::uint32_t cueId);

// Erases every point with start <= offset < end and every label of their
// ids that no point left carries; true when a point was erased.
bool RemoveCuePointsInRange(CCueChunk& cue, CAssociatedDataList& adtl, std::int64_t start, std::int64_t end);

}  // namespace RiffWave
