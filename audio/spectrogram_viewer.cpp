/*
 * Draws the open recording's spectrogram into a scrolling, wrapping picture, one pixel column per
 * span of frames. Each column is read blended from the cache and each channel's bins are resampled
 * onto that channel's band of rows. A column the build has not reached is drawn in the fill colour
 * and its frame is kept in pending_. RequestPending asks the cache for those columns, and
 * DrawReadyColumns redraws them once they are built. ShowView scrolls the picture and redraws only
 * what scrolling uncovers, and the selection is drawn by inversion so that inverting twice moves
 * it.
 */
#include "audio/spectrogram_viewer.h"

#include <algorithm>

#include "audio/wave_drawing.h"

namespace Wave {

namespace {

constexpr Platform::ColorRef kSeparatorColor = Platform::Rgb(255, 255, 255);

}  // namespace

// Step i samples the bin position x = low + i x (high - low) / count, as the whole bin k and a
// weight w = the fraction x 256 towards bin k + 1; e.g. count 4, low 0, high 2 gives (0,0),
// (0,128), (1,0), (1,128). The steps rise with i, which ApplyResampleSteps relies on. False, steps
// unchanged, for an empty or negative band; a count of 0 or less gives no steps.
bool MakeResampleSteps(int count, int low, int high, std::vector<CResampleStep>& steps) {
  if (low >= high || low < 0) return false;
  steps.resize(static_cast<std::size_t>(std::max(count, 0)));
  const float span = static_cast<float>(high - low);
  const float step = 1.0f / static_cast<float>(count);
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(i) * span * step + static_cast<float>(low);
    const int k = static_cast<int>(x);
    steps[i] = {k, static_cast<int>((static_cast<double>(x) - k) * 256)};
  }
  return true;
}

// One colour per step: pixels k and k + 1 blended by w, or the last pixel alone where k reaches
// it. False only for an empty column.
bool ApplyResampleSteps(const CSpectrogramPixels& pixels, const std::vector<CResampleStep>& steps,
                        std::vector<Platform::ColorRef>& out) {
  if (pixels.empty()) return false;
  out.resize(steps.size());
  const std::size_t last = pixels.size() - 1;
  // The three bytes of each pixel spread over 16-bit lanes, so that one
  // multiplication weighs all three: a byte times at most 256 fits its lane.
  // Only the pixels up to the band's top are needed.
  const std::size_t used = steps.empty() ? 0 : std::min(pixels.size(), static_cast<std::size_t>(steps.back().k) + 2);
  // Kept per thread and reused so that each drawn column does not allocate.
  thread_local std::vector<std::uint64_t> spread;
  spread.resize(used);
  std::uint64_t* lanes = spread.data();
  for (std::size_t k = 0; k < used; ++k) {
    const std::uint8_t* p = pixels[k].bytes;
    lanes[k] = std::uint64_t{p[0]} | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 32;
  }
  // The steps rise with i: while they stay below the last pixel every colour
  // blends two pixels, without a test per colour.
  Platform::ColorRef* colors = out.data();
  const CResampleStep* step = steps.data();
  std::size_t i = 0;
  for (; i < steps.size() && static_cast<std::size_t>(step[i].k) < last; ++i) {
    const auto k = static_cast<std::size_t>(step[i].k);
    const auto w = static_cast<std::uint64_t>(step[i].w);
    // The largest lane sum is 255 x 256 = 65280, so no lane carries into the next; after the shift
    // the mask keeps each lane's low byte, and the next line packs the bytes at bits 0, 16 and 32
    // into bits 0, 8 and 16.
    const std::uint64_t blend = ((lanes[k] * (256 - w) + lanes[k + 1] * w) >> 8) & 0x000000FF00FF00FFull;
    colors[i] = static_cast<Platform::ColorRef>((blend & 0xFF) | (blend >> 8 & 0xFF00) | (blend >> 16 & 0xFF0000));
  }
  // Steps at or past the last pixel have no right neighbour and take the last pixel unblended.
  for (; i < steps.size(); ++i) {
    const auto k = static_cast<std::size_t>(steps[i].k);
    const int w = steps[i].w;
    const std::uint8_t* a = pixels[std::min(k, last)].bytes;
    if (k < last) {
      const std::uint8_t* b = pixels[k + 1].bytes;
      out[i] = Platform::Rgb((a[0] * (256 - w) + b[0] * w) / 256, (a[1] * (256 - w) + b[1] * w) / 256,
                             (a[2] * (256 - w) + b[2] * w) / 256);
    } else {
      out[i] = Platform::Rgb(a[0], a[1], a[2]);
    }
  }
  return true;
}

bool ResampleColumn(const CSpectrogramPixels& pixels, std::vector<Platform::ColorRef>& out, int count, int low,
                    int high) {
  std::vector<CResampleStep> steps;
  if (pixels.empty() || !MakeResampleSteps(count, low, high, steps)) return false;
  return ApplyResampleSteps(pixels, steps, out);
}

// The fill colour marks columns that are not built and the part of the picture beyond the
// recording.
CSpectrogramViewer::CSpectrogramViewer() : fillColor_(Platform::GetSysColor(Platform::SysColor::ButtonShadow)) {}

bool CSpectrogramViewer::Open(const std::string& path, int fftSize, const RiffWave::CCacheIdentity& given) {
  // Frames waiting for the previous recording's columns must not be asked of the new one.
  pending_.clear();
  if (!cache_.Open(path, fftSize, given)) {
    // A failed open still leaves the cache closed and the picture filled.
    Close();
    return false;
  }
  ResetPositions();
  picture_.Scroll(0);
  RedrawRange(PictureRect());
  return true;
}

void CSpectrogramViewer::Close() {
  pending_.clear();
  cache_.Close();
  ResetPositions();
  RedrawAll();
}

void CSpectrogramViewer::ResetPositions() {
  origin_ = 0;
  cursor_ = 0;
  selectionStart_ = 0;
  selectionEnd_ = 0;
}

bool CSpectrogramViewer::ReopenCache() {
  if (!cache_.HasData() || cache_.IsBuilding()) return false;
  // Reads from the finished file once the build has ended; when it cannot be opened the recording
  // is closed and nothing is drawn.
  if (!cache_.OpenCacheStream()) {
    cache_.Close();
    return false;
  }
  // Everything is drawn anew: nothing waits any longer.
  pending_.clear();
  RedrawRange(PictureRect());
  return true;
}

void CSpectrogramViewer::ShowView(const CViewState& view) {
  // At a new zoom every pending frame belongs to the old scale, and the whole picture is drawn
  // anew.
  if (view.samplesPerPixel != samplesPerPixel_) {
    samplesPerPixel_ = view.samplesPerPixel;
    pending_.clear();
    picture_.Scroll(GetAlignedOrigin() / GetSamplesPerPixel());
    RedrawAll();
  }
  if (cache_.HasData()) {
    origin_ = ClampPosition(view.origin);
    // Scroll returns the strip that scrolling uncovered, and only that strip is redrawn.
    RedrawRange(picture_.Scroll(GetAlignedOrigin() / GetSamplesPerPixel()));
  }
  SetSelection(view.selectionStart, view.selectionEnd);
}

void CSpectrogramViewer::RedrawAll() { RedrawRange(PictureRect()); }

bool CSpectrogramViewer::DrawReadyColumns() {
  if (pending_.empty()) return false;
  std::vector<std::int64_t> ready;
  // Frames scrolled out of view, or of a closed recording, are dropped; the others stay until both
  // columns they blend are ready.
  std::erase_if(pending_, [&](std::int64_t frame) {
    if (!cache_.HasData() || !IsVisible(frame)) return true;
    if (!cache_.IsPositionReady(frame)) return false;
    ready.push_back(SampleToColumn(frame));
    return true;
  });
  std::sort(ready.begin(), ready.end());
  ready.erase(std::unique(ready.begin(), ready.end()), ready.end());
  // Runs of neighbouring columns are drawn in one pass each.
  const int height = picture_.GetHeight();
  for (std::size_t i = 0; i < ready.size();) {
    std::size_t j = i + 1;
    while (j < ready.size() && ready[j] == ready[j - 1] + 1) ++j;
    // Redrawing a frame that is still not built puts it back into pending_ through DrawColumns.
    RedrawRange({static_cast<int>(ready[i]), 0, static_cast<int>(ready[j - 1] + 1), height});
    i = j;
  }
  RequestPending();
  return !ready.empty();
}

void CSpectrogramViewer::RequestPending() {
  std::sort(pending_.begin(), pending_.end());
  pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
  // A column that became ready since it was drawn in the fill colour stays
  // pending until DrawReadyColumns draws it; only the cache is not asked.
  std::erase_if(pending_, [&](std::int64_t frame) { return !IsVisible(frame); });
  std::vector<std::int64_t> columns;
  columns.reserve(pending_.size());
  // Column c = floor(frame / hop) is the first of the two that ReadColumnAt blends; the guard
  // keeps a hop of 0 from dividing.
  const int hop = std::max(cache_.GetHop(), 1);
  for (const std::int64_t frame : pending_)
    if (!cache_.IsPositionReady(frame)) columns.push_back(frame / hop);
  cache_.RequestColumns(std::move(columns));
}

void CSpectrogramViewer::RedrawRange(const Platform::Rect& logical) {
  if (!picture_.HasHandle()) return;
  Platform::Rect parts[2];
  // The picture wraps, so a logical rectangle can lie in two physical parts, each drawn under its
  // own clip.
  picture_.GetSplitRects(logical, &parts[0], &parts[1], nullptr, nullptr);
  for (const Platform::Rect& part : parts) {
    if (part.IsEmpty()) continue;
    SelectClipRect(picture_, part);
    DrawColumns(picture_, part);
  }
}

// Physical x to logical column: with width 800 and wrap offset 300, x = 100 gives 600 and x = 300
// gives 0.
int CSpectrogramViewer::LogicalColumn(int x) {
  const int offset = picture_.GetWrapOffset();
  return x < offset ? x - offset + picture_.GetWidth() : x - offset;
}

void CSpectrogramViewer::DrawColumns(Platform::CDeviceContext& dc, const Platform::Rect& r) {
  if (!cache_.HasData()) {
    dc.FillRect(r, fillColor_);
  } else {
    if (r.IsEmpty()) return;
    const int height = picture_.GetHeight();
    const int channels = cache_.GetChannelCount();
    // count = rows + 1 pixels per channel; e.g. height 300 with 2 channels gives 151 pixels,
    // channel 0 drawn upward from y = 150 and channel 1 from y = 300.
    const int rows = height / channels;
    // Columns are gathered in short runs per channel and written scan line
    // by scan line: a picture line is a page of its own, and writing one
    // column at a time would visit every line for every column.
    constexpr int kRunColumns = 32;
    const int count = rows + 1;
    pixelColumns_.resize(static_cast<std::size_t>(channels));
    runs_.assign(static_cast<std::size_t>(channels), {r.left, 0});
    // Writes channel j's gathered columns, which lie at contiguous x from run.left, and starts a
    // new run.
    auto flush = [&](int j) {
      CColumnRun& run = runs_[static_cast<std::size_t>(j)];
      if (run.columns > 0) {
        const int bottom = height * j / channels + height / channels;
        dc.SetColumnsUpward(run.left, run.columns, bottom, pixelColumns_[static_cast<std::size_t>(j)].data(), count);
      }
      run.columns = 0;
    };
    // A band the columns cannot show leaves the channels' rows as they were.
    if (MakeResampleSteps(count, bandLowBin_, bandHighBin_, resampleSteps_)) {
      const std::int64_t alignedOrigin = GetAlignedOrigin();
      // RequestPending runs below only when this pass added pending frames.
      const std::size_t waiting = pending_.size();
      for (auto& block : pixelColumns_) block.resize(static_cast<std::size_t>(kRunColumns * count));
      for (int x = r.left; x < r.right; ++x) {
        const std::int64_t frame = PixelToSample(LogicalColumn(x), alignedOrigin, GetSamplesPerPixel());
        // A column the build has not reached shows the fill colour until
        // DrawReadyColumns finds it built.
        const bool built = frame > cache_.GetFrameCount() || cache_.IsPositionReady(frame);
        if (!built) pending_.push_back(frame);
        const bool read = built && cache_.ReadColumnAt(frame, blendedColumns_);
        if (!built) column_.assign(static_cast<std::size_t>(count), fillColor_);
        for (int j = 0; j < channels; ++j) {
          CColumnRun& run = runs_[static_cast<std::size_t>(j)];
          if (run.columns == 0) run.left = x;
          // Bin `low` falls on the row below the band, where the next band
          // draws over it; the top row shows the bins just below `high`.
          if (!built || (read && ApplyResampleSteps(blendedColumns_[static_cast<std::size_t>(j)], resampleSteps_,
                                                    column_))) {
            std::copy(column_.begin(), column_.end(),
                      pixelColumns_[static_cast<std::size_t>(j)].begin() + run.columns * count);
            if (++run.columns == kRunColumns) flush(j);
          } else {
            // The column keeps what it showed.
            flush(j);
          }
        }
      }
      for (int j = 0; j < channels; ++j) flush(j);
      if (pending_.size() != waiting) RequestPending();
    }
  }
  DrawSeparators(dc, r);
  InvertSelection(dc, r);
}

void CSpectrogramViewer::DrawSeparators(Platform::CDeviceContext& dc, const Platform::Rect& r) {
  SelectClipRect(dc, r);
  // end is the column just past the recording; used is how many of the rectangle's columns lie
  // before it.
  const std::int64_t end = SampleToColumn(cache_.GetFrameCount());
  const std::int64_t left = LogicalColumn(r.left);
  const int width = r.Width();
  const std::int64_t used = std::min<std::int64_t>(end - left, width);
  if (width - used > 0) {
    // Columns beyond the recording; those left of the rectangle are clipped anyway.
    dc.FillRect({r.left + static_cast<int>(std::max<std::int64_t>(used, 0)), r.top, r.right, r.bottom}, fillColor_);
  }
  if (used < 1) return;
  const int channels = cache_.GetChannelCount();
  const int height = picture_.GetHeight();
  CSelectObjectGuard<Platform::Pen> pen(dc, dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, kSeparatorColor}));
  for (int j = 1; j < channels; ++j) {
    const int y = height * j / channels;
    // Starting one pixel left of the rectangle joins the line to the part drawn beside it; the
    // clip bounds it.
    dc.MoveTo(r.left - 1, y);
    dc.LineTo(r.left + static_cast<int>(used), y);
  }
}

void CSpectrogramViewer::InvertSelection(Platform::CDeviceContext& dc, const Platform::Rect& r) {
  const std::int64_t left = LogicalColumn(r.left);
  const std::int64_t right = left + r.Width();
  // Selection ends are clamped to the rectangle's logical columns; the drawn rectangle is shifted
  // back to physical x by r.left - left.
  const std::int64_t start = std::clamp(SampleToColumn(selectionStart_), left, right);
  const std::int64_t end = std::clamp(SampleToColumn(selectionEnd_), left, right);
  if (start >= end) return;
  SelectClipRect(dc, r);
  dc.InvertRect({r.left + static_cast<int>(start - left), r.top, r.left + static_cast<int>(end - left), r.bottom});
}

bool CSpectrogramViewer::SetSelection(std::int64_t a, std::int64_t b) {
  if (cache_.HasData()) {
    a = ClampPosition(a);
    b = ClampPosition(b);
    if (a > b) std::swap(a, b);
  } else {
    a = 0;
    b = 0;
  }
  // False when nothing changes; without data the selection collapses to 0.
  if (a == selectionStart_ && b == selectionEnd_) return false;
  Platform::Rect parts[2];
  const Platform::Rect all = PictureRect();
  picture_.GetSplitRects(all, &parts[0], &parts[1], nullptr, nullptr);
  // Inversion undoes itself, so the old selection is erased by inverting it again before the new
  // one is inverted.
  auto invert = [&] {
    if (!picture_.HasHandle()) return;
    for (const Platform::Rect& part : parts) {
      SelectClipRect(picture_, all);
      InvertSelection(picture_, part);
    }
  };
  invert();
  selectionStart_ = a;
  selectionEnd_ = b;
  invert();
  return true;
}

Platform::Rect CSpectrogramViewer::GetColumnRect(std::int64_t frame) const {
  // A frame outside the view gives an empty rectangle.
  if (!IsVisible(frame)) return {};
  const int column = static_cast<int>(SampleToColumn(frame));
  return {column, 0, column + 1, picture_.GetHeight()};
}

void CSpectrogramViewer::DrawFromBitmap(Platform::CDeviceContext* target) {
  picture_.BlitTo(target, 0, PictureRect());
}

std::int64_t CSpectrogramViewer::ClampPosition(std::int64_t frame) const {
  const std::int64_t frames = cache_.GetFrameCount();
  if (!cache_.HasData() || frames < 1) return 0;
  // Positions lie in [0, frames - 1]; 0 when no recording or no frames.
  return std::clamp<std::int64_t>(frame, 0, frames - 1);
}

std::int64_t CSpectrogramViewer::SampleToColumn(std::int64_t frame) const {
  return SampleToPixel(frame, false, GetAlignedOrigin(), GetSamplesPerPixel());
}

std::int64_t CSpectrogramViewer::GetAlignedOrigin() const { return AlignDown(origin_, GetSamplesPerPixel()); }

bool CSpectrogramViewer::IsVisible(std::int64_t frame) const {
  const std::int64_t alignedOrigin = GetAlignedOrigin();
  // The right end is inclusive: with 100 frames per pixel, a width of 800 and an aligned origin of
  // 0, frames 0 to 80000 count as visible.
  return alignedOrigin <= frame && frame <= alignedOrigin + std::int64_t{GetSamplesPerPixel()} * picture_.GetWidth();
}

}  // namespace Wave
