#pragma once
// The document's waveform viewer: the waveform picture with the overview
// writer its cache builds through, the per-sample curves of the last segment
// detection, each drawn over the waveform while its display flag is set, and
// the document's switch for showing the waveform. User-interface thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "audio/sample_reader.h"
#include "audio/wave_overview.h"
#include "audio/wave_viewer.h"
#include "audio/wave_viewer_cache.h"

namespace Mark {

// The colours of the speech, spectral-change and energy-slope curves.
inline constexpr Platform::ColorRef kSegmentCurveColors[3] = {Platform::Rgb(0, 160, 0), Platform::Rgb(230, 120, 0),
                                                              Platform::Rgb(200, 0, 200)};

// The largest value of each of `columns` columns of `samplesPerPixel`
// frames from `firstFrame` on; columns past the curve's end are left out.
std::vector<float> GetCurveColumnPeaks(const std::vector<float>& curve, std::int64_t firstFrame, int samplesPerPixel,
                                       int columns);
// The row of a curve value in a picture `height` rows tall: 0 on the bottom
// row, 1 on the top row, values outside held to them.
int CurveValueToRow(float value, int height);
// A curve as a line through its column peaks over buffer columns `r`, whose
// first column starts at `firstFrame`.
void DrawSegmentCurve(Platform::CDeviceContext& dc, const Platform::Rect& r, const std::vector<float>& curve,
                      std::int64_t firstFrame, int samplesPerPixel, int height, Platform::ColorRef color);

template <typename Reader, typename Cache>
class CPitchMarkWaveViewer : public Wave::CWaveViewer<Reader, Cache> {
  using Base = Wave::CWaveViewer<Reader, Cache>;

 public:
  // The cache keeps the writer's address; the writer is built right after
  // the base and used only once a recording is opened.
  CPitchMarkWaveViewer() : Base(&m_writer) {}
  // Stops a running build before the writer it writes through goes.
  ~CPitchMarkWaveViewer() override { Close(); }

  void Draw(Platform::CDeviceContext& dc, const Platform::Rect& buffer, const Platform::Rect& logical) override {
    this->DrawLayers(dc, buffer, m_waveformShown);
  }

  void DrawOverlays(Platform::CDeviceContext& dc, const Platform::Rect& r) override {
    for (std::size_t i = 0; i < m_segmentCurves.size(); ++i) {
      if (!this->m_displayFlags[i] || m_segmentCurves[i].empty()) continue;
      DrawSegmentCurve(dc, r, m_segmentCurves[i], this->GetColumnPosition(r.left), this->GetSamplesPerPixel(),
                       this->GetHeight(), kSegmentCurveColors[i]);
    }
  }

  void Close() override {
    for (std::vector<float>& curve : m_segmentCurves) curve.clear();
    Base::Close();
  }

  Wave::CWaveOverviewWriter m_writer;
  std::array<std::vector<float>, 3> m_segmentCurves;
  bool m_waveformShown = true;
};

// The viewer the document owns: over the sample reader, with its overview cache.
using CSampleWaveViewer =
    CPitchMarkWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;

extern template class CPitchMarkWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;

}  // namespace Mark

extern template class Wave::CWaveViewerCache<RiffWave::CSampleReader>;
extern template class Wave::CWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;
