/*
 * Draws the time ruler into a ring of pixel columns and keeps it in step with the view's origin,
 * zoom and sample rate. The tick step is worked out from rate and zoom at each use through
 * GetTickStep, so it is never stored. A new origin goes from SetOrigin to Scroll and then to
 * RedrawRange, which splits the columns that came into view at the ring's wrap and gives each part
 * to DrawPart. A new zoom or rate redraws every column.
 */
#include "document/time_ruler.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/text.h"

namespace {

constexpr Platform::ColorRef kTickColor = Platform::Rgb(160, 160, 160);
constexpr const char* kLabelFace = "ＭＳ ゴシック";
// Gap between a tick and its label, in columns.
constexpr int kLabelGap = 3;

// 10 ms, 20 ms, 100 ms, 200 ms, 500 ms, 1 s, 5 s, 10 s, 1 min, 10 min.
constexpr std::array<CTickStep, 10> kSteps = {{
    {1, 100}, {1, 50}, {1, 10}, {1, 5}, {1, 2}, {1, 1}, {5, 1}, {10, 1}, {60, 1}, {600, 1},
}};
constexpr CTickStep kLastStep{3600, 1};

// Subtracts the remainder. Since % truncates toward zero, a negative position moves up: -5 with
// step 4 gives -4. A step below 1 leaves the position unchanged.
std::int64_t AlignDown(std::int64_t position, std::int64_t step) {
  return step > 0 ? position - position % step : position;
}

}  // namespace

// Takes the first step whose truncated sample count spans kMinTickColumns columns. At 16000 Hz and
// 10 samples per pixel, 10 ms is 16 columns and 20 ms is 32, but 100 ms is 1600 samples, 160
// columns, so it wins.
CTickStep CTimeRuler::ChooseTickStep(std::int32_t rate, std::int32_t samplesPerPixel) {
  if (rate < 1 || samplesPerPixel < 1) return {};
  for (CTickStep step : kSteps) {
    step.samples = rate * step.multiplier / step.divisor;
    if (step.samples / samplesPerPixel >= kMinTickColumns) return step;
  }
  CTickStep step = kLastStep;
  step.samples = rate * step.multiplier;
  return step;
}

// Whole hours, minutes and seconds of `rate` samples each, then the remainder as truncated
// milliseconds: 1,048,000 samples at 16000 Hz are 65 s and 8000 samples, so "1:05.500".
std::string CTimeRuler::FormatTime(std::int64_t position, std::int32_t rate) {
  if (rate < 1) return {};
  const std::int64_t r = rate;
  const std::int64_t hours = position / (r * 3600);
  std::int64_t rest = position - hours * r * 3600;
  const std::int64_t minutes = rest / (r * 60);
  rest -= minutes * r * 60;
  const std::int64_t seconds = rest / r;
  const std::int64_t milliseconds = (rest - seconds * r) * 1000 / r;
  const auto ll = [](std::int64_t v) { return static_cast<long long>(v); };
  std::string text;
  if (hours >= 1) {
    text = Platform::FormatC("%lld:%02lld:%02lld", ll(hours), ll(minutes), ll(seconds));
  } else if (minutes >= 1) {
    text = Platform::FormatC("%lld:%02lld", ll(minutes), ll(seconds));
  } else {
    text = seconds > 0 ? Platform::FormatC("%lld", ll(seconds)) : std::string("0");
  }
  if (milliseconds > 0) text += Platform::FormatC(".%03lld", ll(milliseconds));
  return text;
}

std::string CTimeRuler::GetTickLabel(std::int64_t position, std::int32_t rate) {
  std::string text = FormatTime(position, rate);
  // FormatTime writes a point only with non-zero milliseconds, so a digit always stays after it:
  // "1:05.500" becomes "1:05.5".
  if (text.find('.') != std::string::npos) text.erase(text.find_last_not_of('0') + 1);
  return text;
}

bool CTimeRuler::SetSampleRate(std::int32_t rate) {
  if (rate >= kMaxSampleRate) return false;
  if (rate != m_sampleRate) {
    m_sampleRate = rate;
    RedrawAll();
  }
  return true;
}

bool CTimeRuler::Resize(const Platform::CDeviceContext* reference, int width, int height) {
  if (!Create(reference, width, height)) return false;
  // A new ring starts at logical column 0, so the origin restarts there too.
  m_origin = 0;
  ResetScroll();
  RedrawAll();
  return true;
}

void CTimeRuler::RedrawAll() { RedrawRange({0, 0, GetWidth(), GetHeight()}); }

void CTimeRuler::RedrawRange(const Platform::Rect& logical) {
  Platform::Rect buffers[2];
  Platform::Rect logicals[2];
  GetSplitRects(logical, &buffers[0], &buffers[1], &logicals[0], &logicals[1]);
  for (int i = 0; i < 2; ++i) {
    if (buffers[i].IsEmpty()) continue;
    SelectClipRect(buffers[i]);
    DrawPart(*this, buffers[i], logicals[i]);
  }
  RemoveClip();
}

Platform::Rect CTimeRuler::Scroll() {
  const std::int64_t column = m_samplesPerPixel > 0 ? GetAlignedOrigin() / m_samplesPerPixel : 0;
  return CScrollBitmapDC::Scroll(column);
}

void CTimeRuler::ShowView(const Wave::CViewState& view) {
  // Zoom first: the ring is redrawn at the old origin, then SetOrigin scrolls from there.
  if (view.samplesPerPixel != m_samplesPerPixel) SetSamplesPerPixel(view.samplesPerPixel);
  if (view.origin >= 0) SetOrigin(view.origin);
}

bool CTimeRuler::SetOrigin(std::int64_t origin) {
  if (origin == m_origin) return false;
  m_origin = origin;
  RedrawRange(Scroll());
  return true;
}

void CTimeRuler::SetSamplesPerPixel(std::int32_t samplesPerPixel) {
  m_samplesPerPixel = samplesPerPixel;
  Scroll();
  RedrawAll();
}

std::int64_t CTimeRuler::GetAlignedOrigin() const { return AlignDown(m_origin, m_samplesPerPixel); }

std::int64_t CTimeRuler::SampleToPixel(std::int64_t position) const {
  if (m_samplesPerPixel < 1) return 0;
  // Both ends are aligned down, so every sample of a column maps to it: with 10 samples per pixel
  // and origin 1000, positions 1050 to 1059 are column 5.
  return (AlignDown(position, m_samplesPerPixel) - GetAlignedOrigin()) / m_samplesPerPixel;
}

std::int64_t CTimeRuler::PixelToSample(std::int64_t column) const {
  return column * m_samplesPerPixel + GetAlignedOrigin();
}

std::int64_t CTimeRuler::GetTickPosition(std::int64_t t) const {
  const CTickStep step = GetTickStep();
  if (t < 0 || step.samples == 0) return 0;
  const std::int64_t unit = static_cast<std::int64_t>(m_sampleRate) * step.multiplier;
  // Ticks past the largest position are out of every drawable range.
  if (t > std::numeric_limits<std::int64_t>::max() / unit) return std::numeric_limits<std::int64_t>::max();
  // Multiplying before dividing truncates each tick from its exact time, so errors never add up:
  // 10 ms ticks at 22050 Hz put tick 3 at 66150 / 100, sample 661.
  return t * unit / step.divisor;
}

std::string CTimeRuler::GetTickText(std::int64_t t) const {
  const CTickStep step = GetTickStep();
  if (t < 0 || step.samples == 0) return {};
  // The exact time in milliseconds, formatted at rate 1000: tick 3 of the 10 ms step is 30, shown
  // as "0.03".
  return GetTickLabel(t * step.multiplier * 1000 / step.divisor, 1000);
}

void CTimeRuler::DrawPart(Platform::CDeviceContext& dc, const Platform::Rect& buffer, const Platform::Rect& logical) {
  dc.FillRect(buffer, m_backgroundColor);
  const CTickStep step = GetTickStep();
  if (step.samples == 0) return;

  // Labels of ticks up to one label's width left of the part reach into it.
  const std::int64_t spp = m_samplesPerPixel;
  // A label's width estimated from the font size in tenths of a point: at 100 it is 110 + 3 = 113
  // columns, 1130 samples at 10 samples per pixel.
  const std::int64_t margin = spp * (static_cast<std::int64_t>(m_fontSize) * 11 / 10 + 3);
  const std::int64_t start = std::max<std::int64_t>(PixelToSample(logical.left) - margin, 0);
  const std::int64_t end = GetAlignedOrigin() + spp * logical.right;

  CSelectObjectGuard<Platform::Pen> pen(dc, dc.SelectObject(Platform::Pen{Platform::PenStyle::Dot, 1, kTickColor}));
  CSelectObjectGuard<Platform::Font> font(dc, dc.SelectObject(Platform::Font::FromPoints(m_fontSize, kLabelFace)));

  // The tick numbers come from the step's exact duration, so that a step
  // truncated to samples does not drift away from the ticks it numbers.
  const std::int64_t unit = static_cast<std::int64_t>(m_sampleRate) * step.multiplier;
  // The index of the tick at or before start, less one for truncation; ticks outside the range are
  // skipped below.
  const std::int64_t first = std::max<std::int64_t>(start * step.divisor / unit - 1, 0);
  const std::int64_t last = end * step.divisor / unit;
  // Buffer column = logical column + shift within this part.
  const std::int64_t shift = buffer.left - logical.left;
  for (std::int64_t t = first; t <= last; ++t) {
    const std::int64_t p = GetTickPosition(t);
    if (p < start || p > end) continue;
    const int x = static_cast<int>(SampleToPixel(p) + shift);
    dc.MoveTo(x, buffer.top);
    dc.LineTo(x, buffer.bottom);
    dc.TextOut(x + kLabelGap, buffer.top, GetTickText(t));
  }
}
