#pragma once
// The frequency axis left of the spectrogram: a strip 55 pixels wide with
// one band per channel and a tick and label every 500 Hz from the bottom of
// each band upward. It takes its values from the spectrogram viewer; the
// document owns one and the spectrogram view sizes its image and copies it.
// UI thread only.

#include <cstdint>
#include <vector>

#include "audio/spectrogram_viewer.h"
#include "foundation/bitmap_dc.h"
#include "platform/gdi.h"

// One labelled tick of the frequency scale.
struct CFrequencyLabel {
  int channel = 0;
  std::int64_t frequency = 0;  // Hz
  int y = 0;
  Platform::Rect label;  // the text is right-aligned and centred in it
  friend bool operator==(const CFrequencyLabel&, const CFrequencyLabel&) = default;
};

class CFrequencyScale {
 public:
  static constexpr int kWidth = 55;
  static constexpr std::int32_t kMaxChannels = 6;
  static constexpr std::int32_t kMaxSampleRate = 384000;
  static constexpr std::int32_t kMaxBinCount = 1048576;
  static constexpr int kLabelStep = 500;  // Hz

  // Takes over the viewer's FFT size, channel count, sample rate and band;
  // redraws when any of them changed. Values out of their bounds (a band
  // with first < 0 or first > last among them) leave the stored ones as
  // they were. True when anything changed or the band was valid.
  bool Update(const Wave::CSpectrogramViewer& viewer);
  bool Update(std::int64_t fftSize, std::int64_t channels, std::int64_t sampleRate, std::int32_t firstBin,
              std::int32_t lastBin);

  // The labels an image width x height shows for the stored values, band by
  // band from the top; a label that would overlap the one before is left out.
  std::vector<CFrequencyLabel> GetLabels(int width, int height) const;

  // Makes the image kWidth x height; draws when a new one was made.
  bool Resize(const Platform::CDeviceContext* reference, int height);
  // Redraws the strip; nothing without an image.
  void Draw();

  std::int32_t GetChannels() const { return m_channels; }
  std::int32_t GetFirstBin() const { return m_firstBin; }
  std::int32_t GetLastBin() const { return m_lastBin; }
  std::int32_t GetSampleRate() const { return m_sampleRate; }
  std::int32_t GetBinCount() const { return m_binCount; }
  const CBitmapDC& GetImage() const { return m_image; }
  Platform::ColorRef GetBackgroundColor() const { return m_backgroundColor; }

 private:
  std::int32_t m_channels = 0;
  CBitmapDC m_image;
  Platform::ColorRef m_backgroundColor = Platform::GetSysColor(Platform::SysColor::ButtonFace);
  std::int32_t m_firstBin = 0;  // kept for change detection; the axis starts at 0 Hz
  std::int32_t m_lastBin = 0;
  std::int32_t m_sampleRate = 0;
  std::int32_t m_binCount = 0;  // FFT size / 2 + 1
};
