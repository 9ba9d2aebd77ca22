#pragma once
// The level scale left of the waveform: a strip 55 pixels wide with one band
// per channel, each labelled from +1 at its top through 0 to -1 at its
// bottom, divided by the level zoom. The document owns one and keeps its
// channel count, zoom and the vertical offset of the zoomed waveform; the
// waveform view sizes its image and copies it. UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/view_state.h"
#include "foundation/bitmap_dc.h"
#include "platform/gdi.h"

// One tick of the level scale and its label.
struct CLevelTick {
  int y = 0;
  Platform::Rect label;  // the text is right-aligned and centred in it
  std::string text;
  bool zero = false;  // the middle tick of a band
  friend bool operator==(const CLevelTick&, const CLevelTick&) = default;
};

class CAmplitudeScale {
 public:
  static constexpr std::int32_t kMaxChannels = 64;
  static constexpr std::int32_t kMaxLevelZoom = 4095;
  static constexpr int kWidth = 55;

  // The label of a level: "1.0" and "-1.0" for whole ones, otherwise up to
  // six significant digits ("0.5", "-0.25", "0.333333").
  static std::string FormatLevel(double level);

  // The ticks of an image width x height for the current channels and zoom,
  // channel by channel from the top. None without channels or with bands
  // under 40 rows.
  std::vector<CLevelTick> GetTicks(int width, int height) const;

  // Makes the image kWidth x height; when a new one was made the vertical
  // offset is held within the new size and the scale drawn.
  bool Resize(const Platform::CDeviceContext* reference, int height);
  // Takes the view's level zoom when it lies in 1 .. kMaxLevelZoom and is
  // new: the vertical offset is held to it and the scale redrawn.
  void ShowView(const Wave::CViewState& view);
  // Redraws the whole image; nothing without one.
  void Draw();

  std::int32_t GetChannels() const { return m_channels; }
  // Takes 0 .. kMaxChannels bands (drawn at the next Draw); false, keeping
  // the count, for any other.
  bool SetChannels(std::int32_t channels);
  std::int32_t GetLevelZoom() const { return m_levelZoom; }
  // The vertical offset of the zoomed waveform, held to 0 .. image height x
  // (zoom - 1).
  std::int32_t GetVerticalOffset() const { return m_verticalOffset; }
  void SetVerticalOffset(std::int32_t offset);
  const CBitmapDC& GetImage() const { return m_image; }
  Platform::ColorRef GetBackgroundColor() const { return m_backgroundColor; }

 private:
  void ClampVerticalOffset();

  std::int32_t m_channels = 0;
  std::int32_t m_verticalOffset = 0;
  std::int32_t m_levelZoom = 1;
  CBitmapDC m_image;
  Platform::ColorRef m_backgroundColor = Platform::GetSysColor(Platform::SysColor::ButtonFace);
};
