#pragma once
// Draws the spectrogram of the open recording into a ring of pixel columns,
// one column per `samples per pixel` frames, from the spectrogram cache: each
// column blends the two stored columns around its first frame, stretches the
// shown band of bins over each channel's band of rows, and sets the pixels.
// Without a recording the picture shows the fill colour; while the cache is
// being built, so do the columns not built yet, which are asked of the build
// first and drawn as they come (DrawReadyColumns). The selection is drawn by
// inverting columns.
// User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/spectrogram_cache.h"
#include "audio/view_state.h"
#include "foundation/bitmap_dc.h"
#include "platform/gdi.h"

namespace Wave {

// Stretches bins [low, high) of `pixels` over `count` colours, linearly with
// 8-bit weights: colour i lies at bin x = i (high - low) / count + low (single
// precision) and blends pixels floor(x) and floor(x) + 1; at or beyond the
// last pixel the last one is taken. False, out unchanged, when low >= high,
// low < 0 or there are no pixels.
bool ResampleColumn(const CSpectrogramPixels& pixels, std::vector<Platform::ColorRef>& out, int count, int low,
                    int high);

// Where ResampleColumn takes colour i from: pixel k and its weight w (0 to
// 255) against pixel k + 1. The same for every column of a band.
struct CResampleStep {
  int k = 0;
  int w = 0;
};
// The steps of `count` colours over bins [low, high); false for a band that
// ResampleColumn refuses.
bool MakeResampleSteps(int count, int low, int high, std::vector<CResampleStep>& steps);
// ResampleColumn with steps made beforehand; false when there are no pixels.
bool ApplyResampleSteps(const CSpectrogramPixels& pixels, const std::vector<CResampleStep>& steps,
                        std::vector<Platform::ColorRef>& out);

class CSpectrogramViewer {
 public:
  CSpectrogramViewer();
  CSpectrogramViewer(const CSpectrogramViewer&) = delete;
  CSpectrogramViewer& operator=(const CSpectrogramViewer&) = delete;

  // Opens the cache of the recording (loaded, or built on a worker thread);
  // origin, cursor and selection back to 0, the ring restarted and redrawn.
  // False, closed, when the cache cannot be opened.
  bool Open(const std::string& path, int fftSize, const RiffWave::CCacheIdentity& given = {});
  // Closes the cache; origin, cursor and selection 0; redraws (fill colour).
  void Close();
  // Once the build has ended: opens the finished file for reading and redraws
  // everything. False without a recording or while building; when the file
  // cannot be opened the cache is closed and false returned.
  bool ReopenCache();

  // Brings the picture to `view`: a new zoom redraws it whole; with a
  // spectrogram open, the origin (held to the recording) scrolls it; the
  // selection moves its inverted columns. The cursor is the view's to follow.
  void ShowView(const CViewState& view);

  // Draws the columns shown in the fill colour whose cache columns have been
  // built since, and asks the build again for those still missing; true
  // when anything was drawn.
  bool DrawReadyColumns();
  // Columns shown that wait for the build.
  bool HasPendingColumns() const { return !pending_.empty(); }

  void RedrawAll();
  // Redraws logical columns of the picture (split at the ring's wrap).
  void RedrawRange(const Platform::Rect& logical);
  // Sorts and clamps the range to the recording (both 0 without one) and
  // inverts the columns that change; false when nothing changed.
  bool SetSelection(std::int64_t a, std::int64_t b);
  // The one-pixel logical column showing `frame`; empty when not visible.
  Platform::Rect GetColumnRect(std::int64_t frame) const;
  // The whole picture to `target` at x = 55.
  void DrawFromBitmap(Platform::CDeviceContext* target);
  // The frame held to [0, frames - 1]; 0 without a recording.
  std::int64_t ClampPosition(std::int64_t frame) const;
  // Logical column of a frame: (frame aligned down to spp - aligned origin) / spp.
  std::int64_t SampleToColumn(std::int64_t frame) const;
  // aligned origin <= frame <= aligned origin + spp x W.
  bool IsVisible(std::int64_t frame) const;

  // The drawing steps, on buffer rectangle `r` of the picture's context.
  void DrawColumns(Platform::CDeviceContext& dc, const Platform::Rect& r);
  void DrawSeparators(Platform::CDeviceContext& dc, const Platform::Rect& r);
  void InvertSelection(Platform::CDeviceContext& dc, const Platform::Rect& r);

  CSpectrogramViewerCache& GetCache() { return cache_; }
  const CSpectrogramViewerCache& GetCache() const { return cache_; }
  COffscreenDC& GetBackground() { return background_; }
  CScrollBitmapDC& GetPicture() { return picture_; }

  std::int64_t GetOrigin() const { return origin_; }
  void SetOrigin(std::int64_t origin) { origin_ = origin; }
  // The origin aligned down to spp.
  std::int64_t GetAlignedOrigin() const;
  int GetSamplesPerPixel() const { return samplesPerPixel_ < 1 ? 1 : samplesPerPixel_; }
  void SetSamplesPerPixel(int spp) { samplesPerPixel_ = spp; }
  std::int64_t GetSelectionStart() const { return selectionStart_; }
  std::int64_t GetSelectionEnd() const { return selectionEnd_; }
  std::int64_t GetCursor() const { return cursor_; }
  void SetCursor(std::int64_t cursor) { cursor_ = cursor; }
  Platform::ColorRef GetFillColor() const { return fillColor_; }
  int GetBandLowBin() const { return bandLowBin_; }
  int GetBandHighBin() const { return bandHighBin_; }
  // The bins shown from the bottom to the top of each channel's band.
  void SetBand(int lowBin, int highBin) {
    bandLowBin_ = lowBin;
    bandHighBin_ = highBin;
  }
  // The bin of half the recording's own sample rate, for the frequency scale.
  int GetSourceHalfRateBin() const { return sourceHalfRateBin_; }
  void SetSourceHalfRateBin(int bin) { sourceHalfRateBin_ = bin; }

 private:
  Platform::Rect PictureRect() { return {0, 0, picture_.GetWidth(), picture_.GetHeight()}; }
  // Origin, cursor and selection back to 0.
  void ResetPositions();
  // The logical column shown by buffer column x.
  int LogicalColumn(int x);
  // Drops the waiting positions no longer shown or built, and asks the build
  // for the columns of the others.
  void RequestPending();

  CSpectrogramViewerCache cache_;
  COffscreenDC background_;
  CScrollBitmapDC picture_;
  std::int64_t origin_ = 0;
  int samplesPerPixel_ = 1;
  std::int64_t selectionStart_ = 0;
  std::int64_t selectionEnd_ = 0;
  std::int64_t cursor_ = 0;
  Platform::ColorRef fillColor_;
  int bandLowBin_ = 0;
  int bandHighBin_ = 512;
  int sourceHalfRateBin_ = 0;
  // A run of columns of one channel not yet written to the picture.
  struct CColumnRun {
    int left = 0;
    int columns = 0;
  };
  std::vector<std::vector<Platform::ColorRef>> pixelColumns_;  // per channel, a run's colours column by column
  std::vector<CColumnRun> runs_;
  std::vector<Platform::ColorRef> column_;
  std::vector<CSpectrogramPixels> blendedColumns_;
  std::vector<CResampleStep> resampleSteps_;
  std::vector<std::int64_t> pending_;  // first frames of the shown columns that wait for the build
};

}  // namespace Wave
