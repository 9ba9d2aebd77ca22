// The label bar at whole-file zoom with 1,000, 100,000 and 1,048,576 marks
// (the most a file holds), each with a short label: a full Redraw plus the
// columns of every visible mark (GetMarkPixels), and each on its own; the
// columns the views draw their mark lines at (GetMarkColumns), over the
// whole strip and over the one column a cursor blink repaints. One hour at
// 16 kHz on a 1920-pixel window (1865 columns for the strip). The goal is
// under 5 ms per Redraw plus GetMarkPixels.
#include <benchmark/benchmark.h>


#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "bench/bench_gui_main.h"
#include "audio/wave_drawing.h"
#include "document/label_bar.h"
#include "foundation/bitmap_dc.h"

namespace {

constexpr int kWidth = 1920 - 55;
constexpr std::int64_t kFrames = 3600LL * 16000;

struct Scene {
  RiffWave::CRiffWaveModel model;
  CLabelBar bar{model};
  Platform::CDeviceContext reference;

  // spread: cue ids spread over the whole 32-bit range, as a file made
  // elsewhere may have them, instead of 1, 2, ...
  Scene(int marks, bool labelled, bool spread) {
    model.format.wFormatTag = RiffWave::CFormatChunk::kFormatPcm;
    model.format.nBlockAlign = 2;
    model.data.size = static_cast<std::uint32_t>(kFrames * 2);
    const char* const phones[] = {"a", "i", "u", "e", "o", "k", "s", "t", "n", "sil"};
    model.cue.points.resize(static_cast<std::size_t>(marks));
    model.adtl.labels.reserve(static_cast<std::size_t>(marks));
    for (int i = 0; i < marks; ++i) {
      RiffWave::CCuePoint& point = model.cue.points[static_cast<std::size_t>(i)];
      point.id = static_cast<std::uint32_t>(i + 1) * (spread ? 0x9E3779B1u : 1u);
      point.dwSampleOffset = static_cast<std::uint32_t>(kFrames * i / marks);
      if (labelled) model.adtl.labels.emplace_back(point.id, phones[i % 10]);
    }
    model.adtl.hasLabels = true;
    reference.CreateMemory(1, 1);
    bar.SetEndOfData(kFrames);
    bar.Resize(&reference, kWidth, 20);
    Wave::CViewState view;
    view.samplesPerPixel = Wave::GetZoomPower(kWidth, kFrames);  // whole file
    bar.ShowView(view);
  }
};

Scene& SceneFor(int marks, bool labelled = true, bool spread = false) {
  static std::map<std::tuple<int, bool, bool>, std::unique_ptr<Scene>> scenes;
  std::unique_ptr<Scene>& scene = scenes[{marks, labelled, spread}];
  if (!scene) scene = std::make_unique<Scene>(marks, labelled, spread);
  return *scene;
}

void BM_RedrawAndMarkPixels(benchmark::State& state) {
  Scene& scene = SceneFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    scene.bar.Redraw();
    const std::vector<std::int32_t> pixels = scene.bar.GetMarkPixels();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["marks"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RedrawAndMarkPixels)->Arg(1000)->Arg(100000)->Arg(1048576)->Unit(benchmark::kMillisecond);

// Without labels: what finding the labels costs is the difference.
void BM_RedrawAndMarkPixelsUnlabelled(benchmark::State& state) {
  Scene& scene = SceneFor(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    scene.bar.Redraw();
    const std::vector<std::int32_t> pixels = scene.bar.GetMarkPixels();
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_RedrawAndMarkPixelsUnlabelled)->Arg(1000)->Arg(100000)->Arg(1048576)->Unit(benchmark::kMillisecond);

// The same while the middle mark is dragged to a live position of its own.
void BM_RedrawAndMarkPixelsDragging(benchmark::State& state) {
  Scene& scene = SceneFor(static_cast<int>(state.range(0)));
  const int middle = static_cast<int>(state.range(0) / 2);
  scene.bar.SelectByIndex(middle);
  scene.bar.MoveSelectedMark(kFrames / 3);
  for (auto _ : state) {
    scene.bar.Redraw();
    const std::vector<std::int32_t> pixels = scene.bar.GetMarkPixels();
    benchmark::DoNotOptimize(pixels.data());
  }
  scene.bar.ClearSelection();
}
BENCHMARK(BM_RedrawAndMarkPixelsDragging)->Arg(1000)->Arg(100000)->Arg(1048576)->Unit(benchmark::kMillisecond);

// The first redraw after the labels changed, as after every edit: the
// label index is built again. Second argument: cue ids spread (1) or not.
void BM_RedrawAfterLabelsChanged(benchmark::State& state) {
  Scene& scene = SceneFor(static_cast<int>(state.range(0)), true, state.range(1) != 0);
  for (auto _ : state) {
    scene.bar.OnLabelsChanged();
    scene.bar.Redraw();
    const std::vector<std::int32_t> pixels = scene.bar.GetMarkPixels();
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_RedrawAfterLabelsChanged)
    ->ArgsProduct({{1000, 100000, 1048576}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_Redraw(benchmark::State& state) {
  Scene& scene = SceneFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    scene.bar.Redraw();
    benchmark::DoNotOptimize(scene.bar.GetImage().GetPixel(0, 0));
  }
}
BENCHMARK(BM_Redraw)->Arg(1000)->Arg(100000)->Arg(1048576)->Unit(benchmark::kMillisecond);

void BM_MarkPixels(benchmark::State& state) {
  Scene& scene = SceneFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::vector<std::int32_t> pixels = scene.bar.GetMarkPixels();
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_MarkPixels)->Arg(1000)->Arg(100000)->Arg(1048576)->Unit(benchmark::kMillisecond);

// Second argument 1: the whole strip; 0: one column in its middle.
void BM_MarkColumns(benchmark::State& state) {
  Scene& scene = SceneFor(static_cast<int>(state.range(0)));
  const int width = scene.bar.GetWidth();
  const bool whole = state.range(1) != 0;
  for (auto _ : state) {
    const std::vector<std::int32_t> columns =
        whole ? scene.bar.GetMarkColumns(0, width + 1) : scene.bar.GetMarkColumns(width / 2, width / 2 + 1);
    benchmark::DoNotOptimize(columns.data());
  }
}
BENCHMARK(BM_MarkColumns)->ArgsProduct({{1000, 100000, 1048576}, {0, 1}})->Unit(benchmark::kMicrosecond);

// What the views ask on every pointer move and mark command: the mark under
// a column and the next and previous marks. Second argument 1: the first
// lookups after the marks changed, which check their order again; 0: the
// lookups between changes.
void BM_MarkLookups(benchmark::State& state) {
  Scene& scene = SceneFor(static_cast<int>(state.range(0)));
  const bool afterChange = state.range(1) != 0;
  std::int64_t position = kFrames / 3;
  for (auto _ : state) {
    if (afterChange) scene.bar.OnLabelsChanged();
    benchmark::DoNotOptimize(scene.bar.HitTest(kWidth / 2));
    benchmark::DoNotOptimize(scene.bar.GetNextMarkPosition(position));
    benchmark::DoNotOptimize(scene.bar.GetPrevMarkPosition(position));
    position = (position + 7919) % kFrames;
  }
}
BENCHMARK(BM_MarkLookups)->ArgsProduct({{1000, 100000, 1048576}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunGuiBenchmarks(argc, argv);
}
