/*
 * Stateless arithmetic on 64-bit frame positions for the view's layout, scrolling and mouse
 * handling; each result depends only on its arguments. Scroll positions are frames, or units of 4
 * frames from kFourFrameUnitsFrom frames on. ComputeScrollInfo builds the bar, NextScrollPosition
 * and GetLastScrollPosition act on it, and FromScrollUnits turns positions back into frames.
 */
#include "document/view_geometry.h"

#include <algorithm>
#include <limits>

namespace ViewGeometry {

AreaSize GetAreaSize(int clientWidth, int clientHeight) {
  return {std::max(clientWidth - kLeftPanel, 0), std::max(clientHeight - kWaveTop, 0)};
}

bool UsesFourFrameUnits(std::int64_t frameCount) { return frameCount >= kFourFrameUnitsFrom; }

std::int64_t ToScrollUnits(std::int64_t value, std::int64_t frameCount) {
  return UsesFourFrameUnits(frameCount) ? value / 4 : value;
}

std::int64_t FromScrollUnits(std::int64_t units, std::int64_t frameCount) {
  return UsesFourFrameUnits(frameCount) ? units * 4 : units;
}

std::int64_t GetPageFrames(int samplesPerPixel, int areaWidth) {
  return static_cast<std::int64_t>(samplesPerPixel) * areaWidth;
}

// 160000 frames at 100 samples per pixel over 800 columns: page 80000, maximum 160000 + 8000 =
// 168000. A page never drops below 1.
ScrollInfo ComputeScrollInfo(std::int64_t frameCount, int samplesPerPixel, int areaWidth, std::int64_t origin) {
  ScrollInfo info;
  std::int64_t page = GetPageFrames(samplesPerPixel, areaWidth);
  if (UsesFourFrameUnits(frameCount)) page >>= 2;
  info.page = std::max<std::int64_t>(page, 1);
  info.maximum = ToScrollUnits(frameCount, frameCount) + info.page * 10 / 100;
  info.position = ToScrollUnits(origin, frameCount);
  return info;
}

// Line steps move by samplesPerPixel scroll units and only test the current position; page steps
// are held to the range.
std::int64_t NextScrollPosition(ScrollCode code, const ScrollInfo& info, std::int64_t current, std::int64_t track,
                                int samplesPerPixel) {
  switch (code) {
    case ScrollCode::LineLeft:
      return current > info.minimum ? current - samplesPerPixel : current;
    case ScrollCode::LineRight:
      return current < info.maximum ? current + samplesPerPixel : current;
    case ScrollCode::PageLeft:
      return current > info.minimum ? std::max(info.minimum, current - info.page) : current;
    case ScrollCode::PageRight:
      return current < info.maximum ? std::min(info.maximum, current + info.page) : current;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack:
      return track;
    case ScrollCode::LeftEdge:
      return info.minimum;
    case ScrollCode::RightEdge:
      return info.maximum;
    case ScrollCode::Other:
      break;
  }
  return current;
}

// Maximum 168000 and page 80000 give 88001, so a full page ends at the maximum.
std::int64_t GetLastScrollPosition(const ScrollInfo& info) {
  return std::max(info.minimum, info.maximum - info.page + 1);
}

std::int64_t PixelToFrame(std::int64_t origin, int samplesPerPixel, std::int64_t column) {
  const std::int64_t spp = samplesPerPixel;
  const std::int64_t aligned = spp > 0 ? origin - origin % spp : origin;
  return std::max<std::int64_t>(aligned + column * spp, 0);
}

std::int64_t SelectionDragEnd(std::int64_t origin, int samplesPerPixel, std::int64_t column,
                              std::int64_t frameCount) {
  return std::min(PixelToFrame(origin, samplesPerPixel, column), frameCount);
}

Segment ClickSegment(std::int64_t prevMark, std::int64_t nextMark, std::int64_t frameCount, bool widen,
                     std::int64_t selectionStart, std::int64_t selectionEnd) {
  Segment segment{prevMark == kNoPrevMark ? 0 : prevMark, std::min(nextMark, frameCount)};
  if (widen) {
    segment.start = std::min(segment.start, selectionStart);
    segment.end = std::max(segment.end, selectionEnd);
  }
  return segment;
}

// Column -3 at 100 samples per pixel gives -600 frames; W + 3 gives 600; columns 0 and W give 0.
std::int64_t EdgeScrollFrames(std::int64_t column, int areaWidth, int samplesPerPixel) {
  if (column < 0) return -2 * -column * samplesPerPixel;
  if (column > areaWidth) return 2 * (column - areaWidth) * samplesPerPixel;
  return 0;
}

// The area spans client x from kLeftPanel to W + kLeftPanel, both ends counting as edges.
bool IsAtDragEdge(int clientX, int areaWidth) {
  return clientX <= kLeftPanel || clientX >= areaWidth + kLeftPanel;
}

// Tests against the limit before adding, so the sum never overflows.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
  if (b > 0 && a > kLargest - b) return kLargest;
  if (b < 0 && a < kSmallest - b) return kSmallest;
  return a + b;
}

// Position 100000, 100 samples per pixel, 800 columns, `fifths` 1: 100000 - 80000 / 5 = 84000.
std::int64_t KeepInViewOrigin(std::int64_t position, int samplesPerPixel, int areaWidth, int fifths) {
  return std::max<std::int64_t>(position - GetPageFrames(samplesPerPixel, areaWidth) * fifths / 5, 0);
}

// The waveform column is clientX - 55, so the strict bounds keep the edge within 4 columns:
// clientX 155 accepts edges 96 to 104.
bool IsNearSelectionEdge(int clientX, std::int64_t edgeColumn) {
  return clientX - 60 < edgeColumn && edgeColumn < clientX - 50;
}

AutoScroll GetAutoScroll(bool playing, AutoScroll mode) { return playing ? mode : AutoScroll::Off; }

}  // namespace ViewGeometry
