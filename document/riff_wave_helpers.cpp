#include "document/riff_wave_helpers.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wavefile/record_index.h"

namespace RiffWave {

bool RemoveCuePointsFrom(CCueChunk& cue, std::int64_t position) {
  if (position < 0) {
    cue.RemoveAll();
  } else if (position <= UINT32_MAX) {
    std::erase_if(cue.points, [position](const CCuePoint& point) { return point.dwSampleOffset >= position; });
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
  std::erase_if(cue.points, [&seen](const CCuePoint& point) { return !seen.insert(point.dwSampleOffset).second; });
}

bool SpreadFramesApart(std::vector<std::int64_t>& frames, std::int64_t last) {
  if (frames.empty()) return true;
  if (last < 0 || frames.size() - 1 > static_cast<std::uint64_t>(last)) return false;
  std::int64_t previous = -1;
  for (std::int64_t& frame : frames) previous = frame = std::max(frame, previous + 1);
  std::int64_t next = last + 1;
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) next = *frame = std::min(*frame, next - 1);
  return true;
}

void KeepLabelledMarksApart(CCueChunk& cue, CAssociatedDataList& adtl, std::int64_t last) {
  std::stable_sort(cue.points.begin(), cue.points.end(), CompareCuePointOffset);
  const CLabelIndex labels(adtl);
  const auto labelled = [&labels](const CCuePoint& point) { return labels.Find(point.id) >= 0; };
  std::vector<CCuePoint> kept;
  kept.reserve(cue.points.size());
  for (std::size_t first = 0; first < cue.points.size();) {
    std::size_t end = first;
    bool anyLabelled = false;
    for (; end < cue.points.size() && cue.points[end].dwSampleOffset == cue.points[first].dwSampleOffset; ++end)
      anyLabelled = anyLabelled || labelled(cue.points[end]);
    for (std::size_t at = first; at < end; ++at)
      if (labelled(cue.points[at]) || (!anyLabelled && at == first)) kept.push_back(cue.points[at]);
    first = end;
  }
  std::vector<std::int64_t> frames;
  frames.reserve(kept.size());
  for (const CCuePoint& point : kept) frames.push_back(point.dwSampleOffset);
  const bool apart = SpreadFramesApart(frames, std::min<std::int64_t>(last, UINT32_MAX));
  for (std::size_t at = 0; apart && at < kept.size(); ++at)
    kept[at].dwSampleOffset = static_cast<std::uint32_t>(frames[at]);
  cue.points = std::move(kept);
  if (!apart) RemoveDuplicatePositions(cue);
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
  std::stable_sort(marks.begin(), marks.end(),
                   [](const CMarkWithLabel& a, const CMarkWithLabel& b) { return a.offset < b.offset; });
  return marks;
}

bool RemoveLabelsOfCue(CAssociatedDataList& adtl, std::uint32_t cueId) {
  return std::erase_if(adtl.labels, [cueId](const CLabelRecord& label) { return label.cueId == cueId; }) > 0;
}

void SortMarksAndLabels(CCueChunk& cue, CAssociatedDataList& adtl) {
  std::stable_sort(cue.points.begin(), cue.points.end(), CompareCuePointOffset);
  // The first point of each id places its labels.
  const CCuePointIndex marks(cue);
  // Past every 32-bit offset, so that a label without a mark sorts after a
  // mark at the very last offset too.
  constexpr std::uint64_t kNoMark = std::uint64_t{1} << 32;
  std::vector<std::pair<std::uint64_t, CLabelRecord>> positioned;
  positioned.reserve(adtl.labels.size());
  for (CLabelRecord& label : adtl.labels) {
    const CCuePoint* mark = marks.FindCuePoint(label.cueId);
    positioned.emplace_back(mark ? mark->dwSampleOffset : kNoMark, std::move(label));
  }
  std::stable_sort(positioned.begin(), positioned.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  adtl.labels.clear();
  for (auto& entry : positioned) adtl.labels.push_back(std::move(entry.second));
}

}  // namespace RiffWave
