#include "tools/speech/alignment.h"

#include <cstdio>

#include "tools/speech/phone_map.h"
#include "tools/speech/tool_files.h"

namespace SpeechTools {

namespace {

// Two neighbouring silences become one; the end silences keep their names.
bool MergeInto(AlignedUnit& earlier, const AlignedUnit& later) {
  if (!IsSilenceUnit(earlier.name) || !IsSilenceUnit(later.name)) return false;
  if ((earlier.name == "silB" && later.name == "silE") || (earlier.name == "silE" && later.name == "silB"))
    return false;
  const int a = earlier.last - earlier.first + 1, b = later.last - later.first + 1;
  earlier.score = (earlier.score * a + later.score * b) / (a + b);
  earlier.last = later.last;
  if (earlier.name == "sp") earlier.name = later.name;
  return true;
}

}  // namespace

std::vector<AlignedUnit> CollectAlignment(const std::vector<std::string>& units,
                                          const std::vector<DecodedSegment>& segments) {
  std::vector<AlignedUnit> aligned;
  std::vector<bool> seen(units.size(), false);
  int previous = -1;
  for (const DecodedSegment& s : segments) {
    if (s.last < s.first) continue;
    AlignedUnit unit{"", s.first, s.last, s.score};
    if (s.word == kPauseWord) {
      unit.name = kPauseWord;
    } else if (s.word.size() > 1 && s.word[0] == 'p') {
      const int index = std::stoi(s.word.substr(1));
      if (index <= previous || index >= static_cast<int>(units.size())) throw ToolError("the decoder lost the unit order");
      previous = index;
      seen[static_cast<std::size_t>(index)] = true;
      unit.name = units[static_cast<std::size_t>(index)];
    } else {
      continue;
    }
    if (aligned.empty() || !MergeInto(aligned.back(), unit)) aligned.push_back(std::move(unit));
  }
  for (std::size_t i = 0; i < units.size(); ++i)
    if (!seen[i] && !IsSilenceUnit(units[i]))
      throw ToolError("cannot align: no place found for unit " + std::to_string(i + 1) + " \"" + units[i] +
                      "\" (the recording may be too short or not match the phonemes)");
  if (aligned.empty()) throw ToolError("cannot align: nothing was decoded");

  if (!units.empty() && units.front() == "silB" && aligned.front().name != "silB") {
    AlignedUnit& next = aligned.front();
    if (next.name == "sp") {
      next.name = "silB";
    } else {
      if (next.first == 0 && next.last > 0) next.first = 1;
      aligned.insert(aligned.begin(), AlignedUnit{"silB", 0, next.first > 0 ? next.first - 1 : 0, next.score});
    }
  }
  if (!units.empty() && units.back() == "silE" && aligned.back().name != "silE") {
    AlignedUnit& before = aligned.back();
    if (before.name == "sp") {
      before.name = "silE";
    } else {
      const int end = before.last;
      if (before.last > before.first) --before.last;
      aligned.push_back(AlignedUnit{"silE", end, end, before.score});
    }
  }
  return aligned;
}

std::string FormatAlignmentLine(const AlignedUnit& unit) {
  char head[64];
  std::snprintf(head, sizeof head, "[%4d %4d]  %.6f  ", unit.first, unit.last, unit.score);
  return head + unit.name;
}

}  // namespace SpeechTools
