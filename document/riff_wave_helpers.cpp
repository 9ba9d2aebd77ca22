/*
 * Edits the cue points and label records of a WAVE model while keeping, or restoring, the order
 * SortMarksAndLabels gives. In that order, points ascend by offset and labels ascend by the offset
 * of their id's first point, with unmarked labels last. The in-order edits find places by binary
 * search, which needs that order already, and they rotate or insert rather than re-sort, so only
 * changed entries are written. CLabelKeys supplies the label key, and SpreadFramesApart supplies
 * the spreading that KeepLabelledMarksApart applies.
 */
#include "document/riff_wave_helpers.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wavefile/record_index.h"

namespace RiffWave {

namespace {

// Where a label sorts: the offset of the first point carrying its id, past
// every 32-bit offset when none does, so that a label without a mark sorts
// after a mark at the very last offset too.
class CLabelKeys {
 public:
  // This is 2^32, one past the largest 32-bit offset, so an unmarked label's 64-bit key is above
  // every real offset.
  static constexpr std::uint64_t kNoMark = kLabelWithoutMarkKey;

  explicit CLabelKeys(const CCueChunk& cue) : m_marks(cue) {}

  std::uint64_t operator()(const CLabelRecord& label) const {
    const CCuePoint* point = m_marks.FindCuePoint(label.cueId);
    return point != nullptr ? point->dwSampleOffset : kNoMark;
  }

 private:
  CCuePointIndex m_marks;
};

}  // namespace

// Offsets are unsigned 32-bit and are compared here in 64 bits, so a position above UINT32_MAX
// matches none and the list is not written. For example, position 100 erases offsets 100 and up
// and keeps 99.
bool RemoveCuePointsFrom(CCueChunk& cue, std::int64_t position) {
  if (position < 0) {
    cue.RemoveAll();
  } else if (position <= UINT32_MAX) {
    erase_if(cue.points, [position](const CCuePoint& point) { return point.dwSampleOffset >= position; });
  }
  return true;
}

bool RemoveCuePointAt(CCueChunk& cue, int index) {
  if (index < 0 || index >= cue.GetCount()) return false;
  cue.points.erase(cue.points.begin() + index);
  return true;
}

void RemoveDuplicatePositions(CCueChunk& cue) {
  // One pass in list order keeps the first of each offset, as a scan from the
  // end comparing with every earlier point would, without its square cost.
  std::unordered_set<std::uint32_t> seen;
  seen.reserve(cue.points.size());
  // insert reports false for an offset already seen, so each later duplicate is erased; for
  // example, offsets 5, 9, 5, 5 become 5, 9.
  erase_if(cue.points, [&seen](const CCuePoint& point) { return !seen.insert(point.dwSampleOffset).second; });
}

bool SpreadFramesApart(std::vector<std::int64_t>& frames, std::int64_t last) {
  if (frames.empty()) return true;
  // size - 1 > last means there are more frames than the last + 1 slots in 0 .. last; for example,
  // two frames with last 0 fail. The check comes before any write, so a failure changes nothing.
  if (last < 0 || frames.size() - 1 > static_cast<std::uint64_t>(last)) return false;
  std::int64_t previous = -1;
  // In the forward pass, each frame becomes at least one past the frame before it, so the list
  // ends strictly ascending.
  for (std::int64_t& frame : frames) previous = frame = std::max(frame, previous + 1);
  std::int64_t next = last + 1;
  // The backward pass pulls frames beyond last back, each to at least one below the frame after
  // it. For example, frames 5, 5, 5 with last 6 become 5, 6, 7 going forward and 4, 5, 6 going
  // back.
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) next = *frame = std::min(*frame, next - 1);
  return true;
}

void KeepLabelledMarksApart(CCueChunk& cue, CAssociatedDataList& adtl, std::int64_t last) {
  SortCuePoints(cue.points);
  // An offset cannot exceed UINT32_MAX, so a longer recording's last frame is clamped to it.
  const std::int64_t lastFrame = std::min<std::int64_t>(last, UINT32_MAX);
  // Marks that are apart already and within the recording stay as they are.
  const CCuePointList& sorted = cue.points;
  const bool distinct = std::adjacent_find(sorted.begin(), sorted.end(), [](const CCuePoint& a, const CCuePoint& b) {
                       return a.dwSampleOffset == b.dwSampleOffset;
                     }) == sorted.end();
  if (distinct && (sorted.empty() || sorted[sorted.size() - 1].dwSampleOffset <= lastFrame)) {
    adtl.RemoveOrphanLabels(cue);
    return;
  }
  // Of marks on one frame the labelled ones stay, or the first when none is.
  // Only the blocks that lose a mark or whose marks move are copied.
  const CLabelIndex labels(adtl);
  const auto labelled = [&labels](const CCuePoint& point) { return labels.Find(point.id) >= 0; };
  std::vector<char> keep(sorted.size(), 0);
  for (std::size_t first = 0; first < sorted.size();) {
    std::size_t end = first;
    bool anyLabelled = false;
    for (; end < sorted.size() && sorted[end].dwSampleOffset == sorted[first].dwSampleOffset; ++end)
      anyLabelled = anyLabelled || labelled(sorted[end]);
    // For example, three points on frame 100 with only the middle one labelled keep just the
    // middle one; with none labelled, only the first stays. Several labelled points all stay and
    // are spread apart below.
    for (std::size_t at = first; at < end; ++at) keep[at] = labelled(sorted[at]) || (!anyLabelled && at == first);
    first = end;
  }
  std::size_t asked = 0;
  // The counter pairs each predicate call with its keep entry, which relies on erase_if asking
  // about each point once, in list order.
  erase_if(cue.points, [&keep, &asked](const CCuePoint&) { return !keep[asked++]; });
  std::vector<std::int64_t> frames;
  frames.reserve(sorted.size());
  // sorted refers to cue.points, so this reads only the survivors, which are still ascending.
  for (const CCuePoint& point : sorted) frames.push_back(point.dwSampleOffset);
  const bool spread = SpreadFramesApart(frames, lastFrame);
  for (std::size_t at = 0; spread && at < frames.size(); ++at) {
    if (sorted[at].dwSampleOffset != frames[at]) cue.points[at].dwSampleOffset = static_cast<std::uint32_t>(frames[at]);
  }
  // When too many points survive for 0 .. lastFrame, the offsets stay as they are, and all but the
  // first point on each shared frame go.
  if (!spread) RemoveDuplicatePositions(cue);
  adtl.RemoveOrphanLabels(cue);
}

std::vector<CMarkWithLabel> GetMarksWithLabels(const CCueChunk& cue, const CAssociatedDataList& adtl) {
  const CLabelIndex labels(adtl);
  std::vector<CMarkWithLabel> marks;
  marks.reserve(cue.points.size());
  for (const CCuePoint& point : cue.points) {
    const CLabelRecord* label = labels.FindLabel(point.id);
    marks.push_back({point.dwSampleOffset, label ? std::optional<std::string>(label->text) : std::nullopt});
  }
  // The marks are built in list order and then stably sorted, so marks on one frame keep that
  // order.
  std::stable_sort(marks.begin(), marks.end(),
                   [](const CMarkWithLabel& a, const CMarkWithLabel& b) { return a.offset < b.offset; });
  return marks;
}

bool RemoveLabelsOfCue(CAssociatedDataList& adtl, std::uint32_t cueId) {
  return erase_if(adtl.labels, [cueId](const CLabelRecord& label) { return label.cueId == cueId; }) > 0;
}

void SortCuePoints(CCuePointList& points) {
  const CCuePointList& view = points;
  // A sorted list returns without a write; otherwise the points are copied out, stably sorted and
  // assigned back.
  if (std::is_sorted(view.begin(), view.end(), CompareCuePointOffset)) return;
  std::vector<CCuePoint> sorted(view.begin(), view.end());
  std::stable_sort(sorted.begin(), sorted.end(), CompareCuePointOffset);
  points.assign(sorted.begin(), sorted.end());
}

void SortMarksAndLabels(CCueChunk& cue, CAssociatedDataList& adtl) {
  SortCuePoints(cue.points);
  const CLabelKeys keyOf(cue);
  const CLabelList& labels = adtl.labels;
  std::uint64_t previous = 0;
  // previous starts at 0, which no key is below, so the first label always passes. Each later key
  // must not be below the one before it.
  const bool inOrder = std::all_of(labels.begin(), labels.end(), [&](const CLabelRecord& label) {
    const std::uint64_t key = keyOf(label);
    return std::exchange(previous, key) <= key;
  });
  if (inOrder) return;
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  keyed.reserve(labels.size());
  // Each key is paired with its label's original index. The stable sort on the key alone keeps
  // ties in list order, and the labels are then copied by index.
  for (const CLabelRecord& label : labels) keyed.emplace_back(keyOf(label), keyed.size());
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  CLabelList sorted;
  for (const auto& entry : keyed) sorted.push_back(labels[entry.second]);
  adtl.labels = std::move(sorted);
}

int InsertCuePointInOrder(CCueChunk& cue, CAssociatedDataList& adtl, const CCuePoint& point, bool placeLabels) {
  const CCuePointList& view = cue.points;
  // This finds the first point whose offset is above the new point's, so the new point goes after
  // every point at its offset. For example, offsets 10, 20, 20, 30 with a new 20 give index 3.
  const auto at = std::partition_point(view.begin(), view.end(), [&point](const CCuePoint& other) {
    return !CompareCuePointOffset(point, other);
  });
  const int index = static_cast<int>(at - view.begin());
  cue.points.insert(at, point);
  if (placeLabels) PlaceLabelsOfCue(cue, adtl, point.id);
  return index;
}

std::vector<std::size_t> FindLabelsOfCueInOrder(const CAssociatedDataList& adtl, std::uint32_t cueId,
                                                const std::function<std::uint64_t(std::uint32_t)>& keyOf) {
  const CLabelList& labels = adtl.labels;
  const std::uint64_t key = keyOf(cueId);
  // The binary search needs labels ascending by keyOf. The scan then stays within the run of
  // labels at this key and collects only those whose id matches.
  auto at = std::partition_point(labels.begin(), labels.end(),
                                 [&keyOf, key](const CLabelRecord& label) { return keyOf(label.cueId) < key; });
  std::vector<std::size_t> found;
  for (; at != labels.end() && keyOf(at->cueId) == key; ++at) {
    if (at->cueId == cueId) found.push_back(at.GetIndex());
  }
  return found;
}

int MoveCuePointInOrder(CCueChunk& cue, CAssociatedDataList& adtl, int index) {
  if (index < 0 || index >= cue.GetCount()) return index;
  // A stable sort keeps the points at the new offset that were before the
  // moved one before it, and those after it after.
  const CCuePointList& view = cue.points;
  const auto from = view.begin() + index;
  const CCuePoint& moved = *from;
  int to = index;
  // The point moved later, since the next offset is now lower. to is the last point still below
  // the new offset, and rotating left by one puts the moved point there. For example, offsets 10,
  // 35, 20, 30, 35, 40 at index 1 give to = 3 and the list 10, 20, 30, 35, 35, 40.
  if (from + 1 != view.end() && CompareCuePointOffset(*(from + 1), moved)) {
    to = static_cast<int>(std::partition_point(from + 1, view.end(), [&moved](const CCuePoint& other) {
                            return CompareCuePointOffset(other, moved);
                          }) - view.begin()) - 1;
    const auto first = cue.points.begin() + index;
    std::rotate(first, first + 1, cue.points.begin() + to + 1);
  } else if (index > 0 && CompareCuePointOffset(moved, *(from - 1))) {
    to = static_cast<int>(std::partition_point(view.begin(), from, [&moved](const CCuePoint& other) {
                            return !CompareCuePointOffset(moved, other);
                          }) - view.begin());
    const auto last = cue.points.begin() + index;
    std::rotate(cue.points.begin() + to, last, last + 1);
  }
  // view reads the list after the rotation, so this is the moved point's id.
  PlaceLabelsOfCue(cue, adtl, view[static_cast<std::size_t>(to)].id);
  return to;
}

void PlaceLabelsOfCue(const CCueChunk& cue, CAssociatedDataList& adtl, std::uint32_t cueId) {
  const CLabelList& labels = adtl.labels;
  std::vector<std::size_t> was;  // where the id's labels are, ascending
  for (auto it = labels.begin(); it != labels.end(); ++it) {
    if (it->cueId == cueId) was.push_back(it.GetIndex());
  }
  if (was.empty()) return;
  std::vector<CLabelRecord> moving;
  moving.reserve(was.size());
  for (const std::size_t j : was) moving.push_back(labels[j]);
  // Labels are erased from the highest index down, so the indexes still to be erased stay valid.
  for (auto j = was.rbegin(); j != was.rend(); ++j) adtl.labels.erase(labels.begin() + static_cast<std::ptrdiff_t>(*j));

  // The others stay in order; the id's labels go after those of lower keys
  // and, among those of the same key, after the ones they were after.
  const CLabelKeys keyOf(cue);
  // All the moving labels share the id and therefore one key. For an id that no point carries, the
  // key is kLabelWithoutMarkKey and the labels join the last block.
  const std::uint64_t key = keyOf(moving.front());
  // low .. high is the block of remaining labels with the same key; finding it by halving needs
  // the remaining labels in order.
  const auto low = std::partition_point(labels.begin(), labels.end(), [&](const CLabelRecord& other) { return keyOf(other) < key; });
  const auto high = std::partition_point(low, labels.end(), [&](const CLabelRecord& other) { return keyOf(other) == key; });
  // The index that other label k had before the id's labels were taken out.
  const auto before = [&was](std::size_t k) {
    for (std::size_t r = 0; r < was.size() && was[r] - r <= k; ++r) ++k;
    return k;
  };
  std::vector<std::size_t> places;
  for (std::size_t r = 0; r < was.size(); ++r) {
    std::size_t place = low.GetIndex();
    while (place < high.GetIndex() && before(place) < was[r]) ++place;
    // place counts positions in the list without the id's labels; adding r allows for the r labels
    // of the id inserted ahead of this one.
    places.push_back(place + r);
  }
  for (std::size_t r = 0; r < was.size(); ++r)
    adtl.labels.insert(labels.begin() + static_cast<std::ptrdiff_t>(places[r]), std::move(moving[r]));
}

bool RemoveCuePointsInRange(CCueChunk& cue, CAssociatedDataList& adtl, std::int64_t start, std::int64_t end) {
  const auto inRange = [start, end](const CCuePoint& point) {
    // The range is half-open and compared in 64 bits, so start >= end matches no point.
    return start <= point.dwSampleOffset && point.dwSampleOffset < end;
  };
  std::unordered_set<std::uint32_t> ids;
  for (const CCuePoint& point : std::as_const(cue.points)) {
    if (inRange(point)) ids.insert(point.id);
  }
  // When no point is in range, the result is false and neither list is written.
  if (ids.empty()) return false;
  erase_if(cue.points, inRange);
  // A label shows on every mark of its id.
  for (const CCuePoint& point : std::as_const(cue.points)) ids.erase(point.id);
  if (!ids.empty())
    erase_if(adtl.labels, [&ids](const CLabelRecord& label) { return ids.contains(label.cueId); });
  return true;
}

}  // namespace RiffWave
