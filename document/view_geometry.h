#pragma once
// The arithmetic of the waveform and label view, free of widgets so that it
// can be checked on its own: the pane's layout, the shared scroll bar's units
// and positions, the segment a click in the label bar selects, the end of a
// range drag, the edge scroll of a drag, keeping the play position in view
// and who moves the origin while playing. Positions are 64-bit frames
// throughout, so a recording of many hours at the widest zoom neither wraps
// nor overflows.

#include <cstdint>
#include <limits>

namespace ViewGeometry {

// The pane: a 55-pixel left panel (the level scale under a blank corner),
// the time ruler at rows [0, 20), the label bar at [20, 40), the waveform
// from row 40.
inline constexpr int kLeftPanel = 55;
inline constexpr int kLabelBarTop = 20;
inline constexpr int kStripHeight = 20;
inline constexpr int kWaveTop = 40;
// The label editor stands this far right of its mark's column (client x).
inline constexpr int kLabelEditorOffset = kLeftPanel + 4;
inline constexpr int kLabelEditorWidth = 75;

// The label bar's "no mark before" and "no mark after" answers.
inline constexpr std::int64_t kNoPrevMark = -1;
inline constexpr std::int64_t kNoNextMark = std::numeric_limits<std::int64_t>::max();

// Width W and height H of the waveform area of a client of w x h; each 0
// when the client is no larger than the panel or the strips.
struct AreaSize {
  int width = 0;
  int height = 0;
};
AreaSize GetAreaSize(int clientWidth, int clientHeight);

// From this many frames on, the scroll bar counts in units of 4 frames.
inline constexpr std::int64_t kFourFrameUnitsFrom = 0x3FFFFFFF;
bool UsesFourFrameUnits(std::int64_t frameCount);
// A frame count or position in scroll units, and back.
std::int64_t ToScrollUnits(std::int64_t value, std::int64_t frameCount);
std::int64_t FromScrollUnits(std::int64_t units, std::int64_t frameCount);

// What the shared scroll bar shows: range [0, maximum], page and position,
// all in scroll units. The range runs a tenth of a page past the data.
struct ScrollInfo {
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  std::int64_t page = 1;
  std::int64_t position = 0;
  friend bool operator==(const ScrollInfo&, const ScrollInfo&) = default;
};
ScrollInfo ComputeScrollInfo(std::int64_t frameCount, int samplesPerPixel, int areaWidth, std::int64_t origin);

// The scroll bar's requests.
enum class ScrollCode {
  LineLeft,
  LineRight,
  PageLeft,
  PageRight,
  ThumbPosition,
  ThumbTrack,
  LeftEdge,
  RightEdge,
  Other,
};
// The position (scroll units) a request asks for; `current` and `track` are
// the bar's position and its thumb's tracking position. A line is samples
// per pixel units; a page is the bar's page.
std::int64_t NextScrollPosition(ScrollCode code, const ScrollInfo& info, std::int64_t current, std::int64_t track,
                                int samplesPerPixel);
// The largest position a bar of `info` takes: a full page stays in range.
std::int64_t GetLastScrollPosition(const ScrollInfo& info);

// Frames shown on one page of the waveform area.
std::int64_t GetPageFrames(int samplesPerPixel, int areaWidth);

// The first frame of column c for an origin: (origin - origin mod spp) + c x
// spp, 0 when negative.
std::int64_t PixelToFrame(std::int64_t origin, int samplesPerPixel, std::int64_t column);

// The end of a range drag at column c: never before frame 0, never past the
// frame count.
std::int64_t SelectionDragEnd(std::int64_t origin, int samplesPerPixel, std::int64_t column,
                              std::int64_t frameCount);

// The segment a click in the label bar selects, given the nearest marks
// before and after the clicked frame (kNoPrevMark / kNoNextMark when none):
// from the mark before (frame 0 without one) to the mark after (the frame
// count without one, and never past it). `widen` (Shift held) extends it to
// take in the current selection [selectionStart, selectionEnd].
struct Segment {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};
Segment ClickSegment(std::int64_t prevMark, std::int64_t nextMark, std::int64_t frameCount, bool widen,
                     std::int64_t selectionStart, std::int64_t selectionEnd);

// Frames a drag scrolls by when the pointer stands at column c outside the
// area [0, W]: twice the distance in columns, in frames; negative to the
// left, 0 inside.
std::int64_t EdgeScrollFrames(std::int64_t column, int areaWidth, int samplesPerPixel);
// Whether the pointer at client x lies on or past an edge of the area, so
// that the window is updated at once and the drag repeats.
bool IsAtDragEdge(int clientX, int areaWidth);

// a + b held to the int64 range: frames stepped from a position.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);

// Where to scroll so that a play position p that left the page stands one
// fifth (`fifths` 1) or four fifths (`fifths` 4) of a page from the left:
// p - page x fifths / 5, never below 0.
std::int64_t KeepInViewOrigin(std::int64_t position, int samplesPerPixel, int areaWidth, int fifths);

// Whether the pointer at client x is within 4 pixels of a selection edge at
// waveform column s.
bool IsNearSelectionEdge(int clientX, std::int64_t edgeColumn);

// How the view follows the play cursor: not, kept centred, or by pages
// when it leaves the page.
enum class AutoScroll { Off, Centre, Page };
// Who moves the origin: while playing the play cursor as `mode` has it;
// otherwise (stopped, or Off) the user, whose drag past an edge of the area
// scrolls.
AutoScroll GetAutoScroll(bool playing, AutoScroll mode);

}  // namespace ViewGeometry
