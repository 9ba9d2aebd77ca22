#include "document/frequency_scale.h"

#include <cmath>
#include <string>

#include "document/scale_strip.h"

namespace {

constexpr Platform::ColorRef kTickColor = Platform::Rgb(96, 96, 96);
constexpr int kLabelRight = 8;  // the labels end this far left of the right edge
constexpr int kLabelHalf = 5;   // rows of a label above and below its tick

// Rows [top, bottom) of channel c's band.
int BandTop(int c, int height, int channels) { return c * height / channels; }

}  // namespace

bool CFrequencyScale::Update(const Wave::CSpectrogramViewer& viewer) {
  const Wave::CSpectrogramViewerCache& cache = viewer.GetCache();
  return Update(cache.GetFftSize(), cache.GetChannelCount(), cache.GetSampleRate(), viewer.GetBandLowBin(),
                viewer.GetBandHighBin());
}

bool CFrequencyScale::Update(std::int64_t fftSize, std::int64_t channels, std::int64_t sampleRate,
                             std::int32_t firstBin, std::int32_t lastBin) {
  bool changed = false;
  const auto take = [&changed](std::int32_t& stored, std::int64_t value, std::int64_t most) {
    if (value < 0 || value > most || value == stored) return;
    stored = static_cast<std::int32_t>(value);
    changed = true;
  };
  if (fftSize >= 0) take(m_binCount, fftSize / 2 + 1, kMaxBinCount);
  take(m_channels, channels, kMaxChannels);
  take(m_sampleRate, sampleRate, kMaxSampleRate);
  const bool bandValid = 0 <= firstBin && firstBin <= lastBin;
  if (bandValid && (firstBin != m_firstBin || lastBin != m_lastBin)) {
    m_firstBin = firstBin;
    m_lastBin = lastBin;
    changed = true;
  }
  if (changed) Draw();
  return changed || bandValid;
}

std::vector<CFrequencyLabel> CFrequencyScale::GetLabels(int width, int height) const {
  std::vector<CFrequencyLabel> labels;
  if (m_channels < 1 || m_sampleRate <= 0 || m_lastBin == m_firstBin || m_binCount < 2) return labels;
  const int bandHeight = height / m_channels;
  if (bandHeight <= 0) return labels;
  // The spectrogram puts the band's last bin at the top of each band, and bin
  // b holds b x rate / FFT size Hz.
  const double fftSize = 2.0 * (m_binCount - 1);
  const double top = static_cast<double>(m_lastBin) * m_sampleRate / fftSize;
  if (!(top > 0)) return labels;

  Platform::Rect previous;
  for (int c = 0; c < m_channels; ++c) {
    const int bandTop = BandTop(c, height, m_channels);
    const int bottom = BandTop(c + 1, height, m_channels) - 1;
    for (std::int64_t f = kLabelStep;; f += kLabelStep) {
      const int y = static_cast<int>(std::floor(bottom - bandHeight * static_cast<double>(f) / top + 0.5));
      const Platform::Rect label{0, y - kLabelHalf, width - kLabelRight, y + kLabelHalf};
      if (label.Intersects(previous)) {
        // Labels closer than one pixel per step would be skipped one by one:
        // jump to the last step still below the free rows.
        const double clear = (bottom - previous.top + kLabelHalf - 0.5) * top / bandHeight;
        const auto jump = static_cast<std::int64_t>(clear / kLabelStep) * kLabelStep - kLabelStep;
        if (jump > f) f = jump;
        continue;
      }
      if (y - kLabelHalf > height) break;
      // Every higher frequency lies higher still; a band's labels stay in it.
      if (y + kLabelHalf < bandTop) break;
      labels.push_back({c, f, y, label});
      previous = label;
    }
  }
  return labels;
}

bool CFrequencyScale::Resize(const Platform::CDeviceContext* reference, int height) {
  if (!m_image.Create(reference, kWidth, height)) return false;
  Draw();
  return true;
}

void CFrequencyScale::Draw() {
  if (!ScaleStrip::Clear(m_image, m_backgroundColor)) return;
  const int width = m_image.GetWidth();
  const int height = m_image.GetHeight();
  for (const CFrequencyLabel& label : GetLabels(width, height)) {
    // A label at a band's edge is cut there, as the image's edge cuts the top band's.
    m_image.SelectClipRect({0, BandTop(label.channel, height, m_channels), width,
                            BandTop(label.channel + 1, height, m_channels)});
    ScaleStrip::DrawTick(m_image, label.y, kTickColor, label.label, std::to_string(label.frequency));
  }
  m_image.RemoveClip();
}
