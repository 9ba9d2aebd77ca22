#pragma once
// The time ruler above the label bar: a strip 20 pixels high of dotted ticks
// and time labels, at a step chosen from the zoom so that labels stay at
// least 96 columns apart. It is a ring of pixel columns like the waveform
// picture, so scrolling draws only the columns that come into view (plus a
// label's width to their left). The document owns one and sets its origin,
// zoom and sample rate; the waveform view copies it. UI thread only.

#include <cstdint>
#include <string>

#include "audio/view_state.h"
#include "foundation/bitmap_dc.h"
#include "platform/gdi.h"

// A tick step as a fraction of the sample rate: rate x multiplier / divisor
// samples, one of them 1. Ticks lie at exact multiples of the step's
// duration, truncated to samples, even where the rate does not divide.
struct CTickStep {
  std::int64_t multiplier = 0;
  std::int64_t divisor = 1;
  std::int64_t samples = 0;  // rate x multiplier / divisor, truncated; 0: no ticks

  friend bool operator==(const CTickStep&, const CTickStep&) = default;
};

class CTimeRuler : public CScrollBitmapDC {
 public:
  // Rates from this one up are refused.
  static constexpr std::int32_t kMaxSampleRate = 1048576;
  // Labels never come closer than this many columns.
  static constexpr std::int64_t kMinTickColumns = 96;

  // The first step of 10 ms, 20 ms, 100 ms, 200 ms, 500 ms, 1 s, 5 s, 10 s,
  // 1 min and 10 min that spans at least kMinTickColumns columns, else 1 h.
  // No ticks (samples 0) for a rate or a zoom below 1.
  static CTickStep ChooseTickStep(std::int32_t rate, std::int32_t samplesPerPixel);
  // "h:mm:ss", "m:ss" or "s", then ".mmm" when the milliseconds (truncated)
  // are not 0. Empty for a rate below 1.
  static std::string FormatTime(std::int64_t position, std::int32_t rate);
  // The text shown at a tick: FormatTime without trailing zeros after the point.
  static std::string GetTickLabel(std::int64_t position, std::int32_t rate);

  // False for a rate of kMaxSampleRate or more; otherwise keeps the rate,
  // redrawing when it changed. A rate below 1 draws no ticks.
  bool SetSampleRate(std::int32_t rate);
  // No recording: rate 0, only the background remains.
  void Reset() { SetSampleRate(0); }

  // Makes the ring width x height (CBitmapDC::Create); when a new one was
  // made, the ring restarts at origin 0 and is drawn. The caller then scrolls
  // back to the common origin.
  bool Resize(const Platform::CDeviceContext* reference, int width, int height);

  // Takes the view's zoom (redrawn whole when new) and origin (scrolled to);
  // a negative origin, before the recording, leaves the ruler where it is.
  void ShowView(const Wave::CViewState& view);

  void RedrawAll();
  // Redraws logical columns, in at most two parts around the ring's wrap.
  void RedrawRange(const Platform::Rect& logical);
  // Moves the ring to the current origin and answers the logical columns that
  // came into view; the caller passes them to RedrawRange.
  Platform::Rect Scroll();
  // Scrolls to `origin` (need not be aligned), drawing only the columns that
  // come into view. False when unchanged.
  bool SetOrigin(std::int64_t origin);
  // A new zoom: the ring moves to the origin's column and is redrawn whole.
  void SetSamplesPerPixel(std::int32_t samplesPerPixel);

  std::int64_t GetAlignedOrigin() const;
  // The logical column of a position; 0 for a zoom below 1.
  std::int64_t SampleToPixel(std::int64_t position) const;
  std::int64_t PixelToSample(std::int64_t column) const;
  CTickStep GetTickStep() const { return ChooseTickStep(m_sampleRate, m_samplesPerPixel); }
  // Position of tick t at the current step; 0 for a negative t or no ticks.
  std::int64_t GetTickPosition(std::int64_t t) const;
  // The label of tick t, read from its exact time: its position, truncated
  // to samples, can fall short of it (10 ms at 22050 Hz is 220.5 samples).
  // Empty for a negative t or no ticks.
  std::string GetTickText(std::int64_t t) const;

  std::int64_t GetOrigin() const { return m_origin; }
  std::int32_t GetSampleRate() const { return m_sampleRate; }
  std::int32_t GetSamplesPerPixel() const { return m_samplesPerPixel; }
  // The labels' size in tenths of a point; taken at the next drawing.
  std::int32_t GetFontSize() const { return m_fontSize; }
  void SetFontSize(std::int32_t tenthsOfPoint) { m_fontSize = tenthsOfPoint; }

 private:
  std::int64_t m_origin = 0;
  std::int32_t m_sampleRate = 0;
  std::int32_t m_samplesPerPixel = 1;
  std::int32_t m_fontSize = 100;
  Platform::ColorRef m_backgroundColor = Platform::Rgb(187, 187, 187);

  // Draws buffer columns `buffer` of `dc`, which show the logical columns `logical`.
  void DrawPart(Platform::CDeviceContext& dc, const Platform::Rect& buffer, const Platform::Rect& logical);
};
