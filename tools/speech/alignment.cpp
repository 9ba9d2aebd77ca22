/*
 * Turns decoder segments into aligned units, and aligns long recordings one window of frames at a
 * time. AlignInPieces decodes a piece holding the units likely to fit and maps its piece-local
 * frames and word numbers to global ones. It then cuts at a long pause in the settled part and
 * starts the next piece at that cut. The last piece's segments join the collected path, which
 * CollectAlignment checks for unit order, merges adjacent silences in, and gives silB and silE
 * ends. FormatAlignmentLine prints one unit.
 */
#include "tools/speech/alignment.h"

#include <algorithm>
#include <cstdio>

#include "tools/speech/phone_map.h"
#include "tools/speech/tool_files.h"

namespace SpeechTools {

namespace {

// Two neighbouring silences become one; the end silences keep their names.
bool MergeInto(AlignedUnit& earlier, const AlignedUnit& later) {
  if (!IsSilenceUnit(earlier.name) || !IsSilenceUnit(later.name)) return false;
  // silB and silE stay apart even though both are silences.
  if ((earlier.name == "silB" && later.name == "silE") || (earlier.name == "silE" && later.name == "silB"))
    return false;
  const int a = earlier.last - earlier.first + 1, b = later.last - later.first + 1;
  // The score is averaged by frame count: 3 frames at 1.0 and 1 frame at 2.0 give (3 + 2) / 4 =
  // 1.25.
  earlier.score = (earlier.score * a + later.score * b) / (a + b);
  earlier.last = later.last;
  // An sp takes the later silence's name, so a following silB or silE name survives the merge.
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
  // Only silence units may go undecoded; any other unit missing from the path throws.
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
      // If the first unit starts at frame 0, it gives up that frame so silB gets [0,0]: a unit at
      // [0,5] becomes [1,5].
      if (next.first == 0 && next.last > 0) next.first = 1;
      aligned.insert(aligned.begin(), AlignedUnit{"silB", 0, next.first > 0 ? next.first - 1 : 0, next.score});
    }
  }
  if (!units.empty() && units.back() == "silE" && aligned.back().name != "silE") {
    AlignedUnit& before = aligned.back();
    if (before.name == "sp") {
      before.name = "silE";
    } else {
      // silE takes the last frame: a unit at [10,20] becomes [10,19] and silE is [20,20]. A
      // one-frame unit keeps its frame, and silE shares it.
      const int end = before.last;
      if (before.last > before.first) --before.last;
      aligned.push_back(AlignedUnit{"silE", end, end, before.score});
    }
  }
  return aligned;
}

std::vector<AlignedUnit> AlignInPieces(const std::vector<std::string>& units, int frameCount,
                                       const PieceDecoder& decode, const PieceLimits& limits) {
  std::vector<DecodedSegment> path;  // global frames and unit numbers
  int start = 0;
  std::size_t next = 0;  // the first unit not yet placed
  for (;;) {
    // A piece is the last when the remaining frames fit within pieceFrames.
    const bool last = frameCount - start <= limits.pieceFrames;
    // A later piece starts inside a pause: an optional one leads its units.
    const int lead = start > 0 ? 1 : 0;
    // The units that can fit: first as many as fast speech says (five frames
    // a phone); when the path uses them all, as many as the model allows.
    std::vector<DecodedSegment> segments;
    // The first pass estimates 5 frames a phone. If the decoder placed the piece's last unit and
    // units remain, a second pass at 3 frames a phone offers more units.
    for (const int framesPerPhone : {5, 3}) {
      std::size_t end = next;
      // Units are added until the estimate reaches pieceFrames; the last piece takes every
      // remaining unit.
      for (int frames = 0; end < units.size() && (last || frames < limits.pieceFrames); ++end)
        frames += IsSilenceUnit(units[end]) ? 0 : framesPerPhone * static_cast<int>(PhonesFor(units[end]).size());
      std::vector<std::string> piece(lead, kPauseWord);
      piece.insert(piece.end(), units.begin() + static_cast<std::ptrdiff_t>(next),
                   units.begin() + static_cast<std::ptrdiff_t>(end));
      segments = decode(start, last ? frameCount - start : limits.pieceFrames, piece, !last);
      const std::string lastWord = "p" + std::to_string(piece.size() - 1);
      const bool usedAll =
          std::any_of(segments.begin(), segments.end(), [&](const DecodedSegment& s) { return s.word == lastWord; });
      if (last || end == units.size() || !usedAll) break;
    }
    for (DecodedSegment& s : segments) {
      s.first += start;
      s.last += start;
      if (s.word.size() > 1 && s.word[0] == 'p') {
        // Subtracting lead makes the optional leading pause negative, so it becomes a pause word;
        // other indices shift by next.
        const int index = std::stoi(s.word.substr(1)) - lead;
        s.word = index < 0 ? std::string(kPauseWord) : "p" + std::to_string(next + static_cast<std::size_t>(index));
      }
    }
    if (last) {
      path.insert(path.end(), segments.begin(), segments.end());
      return CollectAlignment(units, path);
    }
    // The cut: the middle of the last long pause in the settled part, after
    // some unit of this piece has been placed.
    int cut = -1;
    std::size_t kept = 0;
    bool placed = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const DecodedSegment& s = segments[i];
      const bool unit = s.word.size() > 1 && s.word[0] == 'p';
      if (!unit && s.word != kPauseWord) continue;
      const bool silence = !unit || IsSilenceUnit(units[static_cast<std::size_t>(std::stoi(s.word.substr(1)))]);
      // The middle rounds up: frames 10 to 13 give 12.
      const int middle = (s.first + s.last + 1) / 2;
      // Segments whose middle is beyond settledFrames are not settled, so the scan stops there.
      if (middle - start >= limits.settledFrames) break;
      // A cut needs a non-silence unit placed before it, and a pause at least pauseFrames long.
      if (silence && placed && s.last - s.first + 1 >= limits.pauseFrames) {
        cut = middle;
        kept = i + 1;
      }
      placed |= !silence;
    }
    if (cut < 0) {
      // Frames are 10 ms, so dividing by 100 gives seconds.
      const std::string every = std::to_string(limits.settledFrames / 100) + " s";
      throw ToolError("cannot align: found no pause of " + std::to_string(limits.pauseFrames * 10) +
                      " ms or more within " + every + " from " + std::to_string(start / 100) +
                      " s on; the aligner takes recordings whose speech pauses at least every " + every);
    }
    segments.resize(kept);
    // The kept pause ends just before the cut, and the next piece starts at the cut.
    segments.back().last = cut - 1;
    for (const DecodedSegment& s : segments)
      if (s.word.size() > 1 && s.word[0] == 'p')
        next = std::max(next, static_cast<std::size_t>(std::stoi(s.word.substr(1))) + 1);
    path.insert(path.end(), segments.begin(), segments.end());
    start = cut;
  }
}

std::string FormatAlignmentLine(const AlignedUnit& unit) {
  char head[64];
  std::snprintf(head, sizeof head, "[%4d %4d]  %.6f  ", unit.first, unit.last, unit.score);
  return head + unit.name;
}

}  // namespace SpeechTools
