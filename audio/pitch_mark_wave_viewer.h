#pragma once
// The document's waveform viewer: the waveform picture with the overview
// writer its cache builds through, the overlay curves (one value per sample,
// each drawn over the waveform in its colour while it is shown), and the
// switch for showing the waveform. The document says which curves there are
// and fills them. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "audio/sample_reader.h"
#include "audio/wave_overview.h"
#include "audio/wave_viewer.h"
#include "audio/wave_viewer_cache.h"

namespace Mark {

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
    for (const Overlay& overlay : m_overlays) {
      if (!overlay.shown || overlay.curve.empty()) continue;
      DrawSegmentCurve(dc, r, overlay.curve, this->GetColumnPosition(r.left), this->GetSamplesPerPixel(),
                       this->GetHeight(), overlay.colour);
    }
  }

  void Close() override {
    for (Overlay& overlay : m_overlays) overlay.curve.clear();
    Base::Close();
  }

  // Adds an overlay curve drawn in `colour`, shown and empty; its index is
  // the count before.
  void AddOverlay(Platform::ColorRef colour) { m_overlays.push_back({colour, true, {}}); }
  std::size_t GetOverlayCount() const { return m_overlays.size(); }
  bool IsOverlayShown(std::size_t overlay) const { return m_overlays.at(overlay).shown; }
  const std::vector<float>& GetOverlayCurve(std::size_t overlay) const { return m_overlays.at(overlay).curve; }
  // Shows a hidden overlay curve or hides a shown one, and redraws.
  void ToggleOverlay(std::size_t overlay) {
    m_overlays.at(overlay).shown = !m_overlays.at(overlay).shown;
    this->RedrawAll();
  }
  // Gives every overlay curve its values at once, in the order they were
  // added (one curve per overlay), and redraws.
  void SetOverlayCurves(std::vector<std::vector<float>> curves) {
    if (curves.size() != m_overlays.size()) throw std::invalid_argument("one curve per overlay");
    for (std::size_t i = 0; i < curves.size(); ++i) m_overlays[i].curve = std::move(curves[i]);
    this->RedrawAll();
  }

  bool IsWaveformShown() const { return m_waveformShown; }
  // Shows a hidden waveform or hides a shown one, and redraws.
  void ToggleWaveform() {
    m_waveformShown = !m_waveformShown;
    this->RedrawAll();
  }

 private:
  Wave::CWaveOverviewWriter m_writer;
  struct Overlay {
    Platform::ColorRef colour;
    bool shown;
    std::vector<float> curve;
  };
  std::vector<Overlay> m_overlays;
  bool m_waveformShown = true;
};

// The viewer the document owns: over the sample reader, with its overview cache.
using CSampleWaveViewer =
    CPitchMarkWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;

extern template class CPitchMarkWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;

}  // namespace Mark

extern template class Wave::CWaveViewerCache<RiffWave::CSampleReader>;
extern template class Wave::CWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;
