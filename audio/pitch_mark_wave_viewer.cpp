/*
 * Draws an overlay curve as one peak per pixel column for the pitch-mark wave viewer, and compiles
 * the viewer's templates once. DrawSegmentCurve gets the column peaks from GetCurveColumnPeaks and
 * maps each to a row with CurveValueToRow. It then draws a stepped line clipped to the columns and
 * puts the previous pen back afterwards.
 */
#include "audio/pitch_mark_wave_viewer.h"

#include <algorithm>
#include <cmath>

namespace Mark {

std::vector<float> GetCurveColumnPeaks(const std::vector<float>& curve, std::int64_t firstFrame, int samplesPerPixel,
                                       int columns) {
  std::vector<float> peaks;
  // A samples-per-pixel value below 1 counts as 1.
  const std::int64_t spp = std::max(samplesPerPixel, 1);
  const auto size = static_cast<std::int64_t>(curve.size());
  for (int c = 0; c < columns; ++c) {
    const std::int64_t begin = std::max<std::int64_t>(firstFrame + c * spp, 0);
    const std::int64_t end = std::min(firstFrame + (c + 1) * spp, size);
    // The first column that starts past the curve ends the list, so it may hold fewer than
    // `columns` peaks.
    if (begin >= size) break;
    // With firstFrame -5 and 2 per pixel, column 0 spans -5..-3 and gets 0. Column 2 is cut to
    // 0..1 and takes curve[0].
    if (begin >= end) {
      peaks.push_back(0.0f);
      continue;
    }
    peaks.push_back(*std::max_element(curve.begin() + begin, curve.begin() + end));
  }
  return peaks;
}

int CurveValueToRow(float value, int height) {
  if (height <= 1) return 0;
  const float held = std::clamp(value, 0.0f, 1.0f);
  // For height 101, the value 0.5 maps to row 50 and the value 1 maps to row 0.
  return (height - 1) - static_cast<int>(std::lround(held * static_cast<float>(height - 1)));
}

void DrawSegmentCurve(Platform::CDeviceContext& dc, const Platform::Rect& r, const std::vector<float>& curve,
                      std::int64_t firstFrame, int samplesPerPixel, int height, Platform::ColorRef color) {
  const std::vector<float> peaks = GetCurveColumnPeaks(curve, firstFrame, samplesPerPixel, r.Width());
  if (peaks.empty()) return;
  const Platform::Pen previous = dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, color});
  dc.SelectClipRect(r);
  dc.MoveTo(r.left, CurveValueToRow(peaks[0], height));
  // Each column's value is held across it, so steps stay sharp at every zoom.
  for (std::size_t c = 0; c < peaks.size(); ++c) {
    const int x = r.left + static_cast<int>(c);
    const int y = CurveValueToRow(peaks[c], height);
    dc.LineTo(x, y);
    dc.LineTo(x + 1, y);
  }
  // Restores the pen that was selected before drawing.
  dc.SelectObject(previous);
}

}  // namespace Mark

// The one set of these templates the program uses, compiled once here.
template class Wave::CWaveViewerCache<RiffWave::CSampleReader>;
template class Wave::CWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;
template class Mark::CPitchMarkWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;
