// Scrolling a 1920 x 400 ring picture by 1, 16 and 256 columns (redraw the
// uncovered strip, copy the ring to the window) against a full redraw and copy.
// The drawing stands in for a waveform at min/max zoom: background, grid lines
// and one vertical line per column.
#include <benchmark/benchmark.h>


#include <cstdint>

#include "bench/bench_gui_main.h"
#include "foundation/bitmap_dc.h"

namespace {

// The ring picture's size; the window adds kLeftPanel columns to its left.
constexpr int kWidth = 1920;
constexpr int kHeight = 400;

using Platform::Rect;
using Platform::Rgb;

void DrawColumns(Platform::CDeviceContext& dc, const Rect& buffer, int logicalLeft, std::int64_t position) {
  dc.FillRect(buffer, Rgb(255, 255, 255));
  Platform::Pen previous = dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, Rgb(192, 192, 192)});
  // Seven grey grid lines at eighths of the height, y = 50 to 350.
  for (int k = 1; k < 8; ++k) {
    dc.MoveTo(buffer.left - 1, k * kHeight / 8);
    dc.LineTo(buffer.right, k * kHeight / 8);
  }
  dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, Rgb(0, 0, 255)});
  for (int x = buffer.left; x < buffer.right; ++x) {
    // The column's logical index, not its place in the ring, picks its line, so a column drawn
    // after the ring wraps looks the same as before.
    const auto column = static_cast<std::uint64_t>(position + logicalLeft + (x - buffer.left));
    // Swing falls in 0 to 199, so each line stays within the 400-pixel height around the middle
    // row 200.
    const int swing = static_cast<int>(column * 2654435761u % (kHeight / 2));
    dc.MoveTo(x, kHeight / 2 - swing);
    dc.LineTo(x, kHeight / 2 + swing);
  }
  // Restores the pen that was selected before the grid was drawn.
  dc.SelectObject(previous);
}

void RedrawRange(CScrollBitmapDC& ring, const Rect& range) {
  Rect b1, b2, l1, l2;
  // A range crossing the ring's wrap point comes back as two buffer rects, each paired with its
  // logical rect; an empty piece is skipped.
  ring.GetSplitRects(range, &b1, &b2, &l1, &l2);
  if (!b1.IsEmpty()) DrawColumns(*SelectClipRect(&ring, b1), b1, l1.left, ring.GetPosition());
  if (!b2.IsEmpty()) DrawColumns(*SelectClipRect(&ring, b2), b2, l2.left, ring.GetPosition());
}

struct Scene {
  Platform::CDeviceContext window;
  CScrollBitmapDC ring;
  Scene() {
    window.CreateMemory(CScrollBitmapDC::kLeftPanel + kWidth, kHeight);
    ring.Create(&window, kWidth, kHeight);
    // Every column is drawn once here, so each scroll only has to draw the strip it uncovers.
    RedrawRange(ring, ring.GetRect());
  }
};

void BM_ScrollBy(benchmark::State& state) {
  Scene scene;
  const int step = static_cast<int>(state.range(0));
  std::int64_t position = 0;
  for (auto _ : state) {
    position += step;
    // Scroll returns the strip that the move uncovered, and only that strip is redrawn before the
    // copy to the window.
    RedrawRange(scene.ring, scene.ring.Scroll(position));
    scene.ring.BlitTo(&scene.window, 0, scene.ring.GetRect());
    // Reading a window pixel keeps the copy from being optimised away.
    benchmark::DoNotOptimize(scene.window.GetPixel(CScrollBitmapDC::kLeftPanel, 0));
  }
  state.SetLabel("strip + blit");
}
BENCHMARK(BM_ScrollBy)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    RedrawRange(scene.ring, scene.ring.GetRect());
    scene.ring.BlitTo(&scene.window, 0, scene.ring.GetRect());
    benchmark::DoNotOptimize(scene.window.GetPixel(CScrollBitmapDC::kLeftPanel, 0));
  }
  state.SetLabel("all columns + blit");
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

void BM_BlitOnly(benchmark::State& state) {
  Scene scene;
  // Scrolling by 777 columns leaves the wrap point inside the ring, so each blit copies two
  // pieces.
  scene.ring.Scroll(777);
  for (auto _ : state) {
    scene.ring.BlitTo(&scene.window, 0, scene.ring.GetRect());
    benchmark::DoNotOptimize(scene.window.GetPixel(CScrollBitmapDC::kLeftPanel, 0));
  }
  state.SetLabel("two copies of the wrapped ring");
}
BENCHMARK(BM_BlitOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunGuiBenchmarks(argc, argv);
}
