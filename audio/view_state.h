#pragma once
// What the pictures of the open recording show of it: the scroll origin, the
// time zoom, the selection, the play cursor and the level zoom. The document
// holds the one copy and changes it through one setter per quantity; every
// picture (waveform, spectrogram, label bar, time ruler, level scale) brings
// itself up to date from it, each keeping only what it needs to know which of
// its pixels are stale. A plain value: no drawing, no threads.

#include <cstdint>

namespace Wave {

struct CViewState {
  std::int64_t origin = 0;  // first frame of the leftmost column; need not be aligned
  int samplesPerPixel = 1;  // the time zoom, a power of two
  // The selection [selectionStart, selectionEnd), sorted; empty when equal.
  std::int64_t selectionStart = 0;
  std::int64_t selectionEnd = 0;
  std::int64_t cursor = 0;  // the play cursor
  int levelZoom = 1;

  bool HasSelection() const { return selectionStart != selectionEnd; }
  // Frames a page `width` columns wide shows.
  std::int64_t GetPageFrames(int width) const { return static_cast<std::int64_t>(samplesPerPixel) * width; }
  // The frame a centring keeps in the middle: that of the selection, else
  // the cursor.
  std::int64_t GetCentreFrame() const {
    return HasSelection() ? selectionEnd / 2 + selectionStart / 2 : cursor;
  }
  // The origin that puts `frame` in the middle of a page `width` columns
  // wide: at most `largestOrigin`, and 0 when the frame lies in the first
  // half page.
  std::int64_t GetCentredOrigin(std::int64_t frame, int width, std::int64_t largestOrigin) const {
    const std::int64_t half = GetPageFrames(width) / 2;
    if (frame < half) return 0;
    return frame - half < largestOrigin ? frame - half : largestOrigin;
  }

  friend bool operator==(const CViewState&, const CViewState&) = default;
};

}  // namespace Wave
