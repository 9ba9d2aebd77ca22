#pragma once
// The document's waveform viewer: the waveform picture with the overview
// writer its cache builds through, the per-sample curves of the last segment
// detection (kept for the document; not drawn), and the document's switch
// for showing the waveform. User-interface thread only.

#include <array>
#include <vector>

#include "audio/sample_reader.h"
#include "audio/wave_overview.h"
#include "audio/wave_viewer.h"
#include "audio/wave_viewer_cache.h"

namespace Mark {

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
