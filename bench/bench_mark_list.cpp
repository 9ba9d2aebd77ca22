// The mark-list bar with 50,000 labelled marks in a window of the usual
// height: refilling it after an edit (one label's text changed, or one mark
// added in the middle so that every later row shows another label) and
// painting the rows on screen, against the first fill and against the one
// pass over the marks that every refill makes (labels with the positions of
// their marks). The goal: a refill after an edit costs about that pass plus
// the painting, however many rows there are.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/list_ctrl_ex.h"
#include "app/mark_list_dlg_bar.h"
#include "bench/bench_gui_main.h"
#include "document/command_ids.h"

namespace {

constexpr int kMarks = 50000;
constexpr std::int64_t kFrames = 3600LL * 16000;

struct Document {
  const RiffWave::CRiffWaveModel& GetWorkWave() const { return m_workWave; }
  RiffWave::CRiffWaveModel m_workWave;
};

struct Frame {
  Document& GetDocument() { return document; }
  bool OnCommand(std::uint32_t, std::intptr_t) { return true; }
  Document document;
};

RiffWave::CRiffWaveModel Marks(int count) {
  RiffWave::CRiffWaveModel model;
  model.format.nSamplesPerSec = 16000;
  const char* const phones[] = {"a", "i", "u", "e", "o", "k", "s", "t", "n", "\x83\x5C"};
  for (int i = 0; i < count; ++i) {
    RiffWave::CCuePoint point;
    point.id = static_cast<std::uint32_t>(i + 1);
    point.dwSampleOffset = static_cast<std::uint32_t>(kFrames * i / count);
    model.cue.points.push_back(point);
    model.adtl.labels.emplace_back(point.id, phones[i % 10]);
  }
  model.adtl.hasLabels = true;
  return model;
}

struct Scene {
  Frame frame;
  Bar::CMarkListDlgBar<Frame> bar{&frame};

  explicit Scene(RiffWave::CRiffWaveModel model) {
    frame.document.m_workWave = std::move(model);
    bar.resize(bar.width(), 900);
    bar.show();
    Refill();
  }
  void Refill() {
    bar.OnFrameCommand(CommandId::ID_MARKS_CHANGED, 0);
    // The rows on screen, painted at once.
    bar.GetList().viewport()->repaint();
  }
};

void BM_FirstFill(benchmark::State& state) {
  const RiffWave::CRiffWaveModel marks = Marks(kMarks);
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<Scene>(RiffWave::CRiffWaveModel());
    scene->frame.document.m_workWave = marks;
    state.ResumeTiming();
    scene->Refill();
    benchmark::DoNotOptimize(scene->bar.GetModel().rowCount());
  }
}
BENCHMARK(BM_FirstFill)->Unit(benchmark::kMillisecond);

void BM_RefillAfterLabelEdit(benchmark::State& state) {
  Scene scene(Marks(kMarks));
  RiffWave::CLabelList& labels = scene.frame.document.m_workWave.adtl.labels;
  for (auto _ : state) {
    // Taken anew each time: the bar's copy of the labels shares the block.
    std::string& text = labels[kMarks / 2].text;
    text = text == "a" ? "b" : "a";
    scene.Refill();
  }
}
BENCHMARK(BM_RefillAfterLabelEdit)->Unit(benchmark::kMillisecond);

void BM_RefillAfterMarkAddedInTheMiddle(benchmark::State& state) {
  Scene scene(Marks(kMarks));
  RiffWave::CRiffWaveModel& model = scene.frame.document.m_workWave;
  // Select a row near the top that every other refill gives another label.
  scene.bar.OnFrameCommand(CommandId::ID_SELECT_MARK, 2);
  bool added = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (added) {
      model.cue.points.pop_back();
      model.adtl.labels.erase(model.adtl.labels.begin() + 1);
    } else {
      RiffWave::CCuePoint point;
      point.id = kMarks + 1;
      point.dwSampleOffset = 1;
      model.cue.points.push_back(point);
      model.adtl.labels.emplace(model.adtl.labels.begin() + 1, point.id, "new");
    }
    added = !added;
    state.ResumeTiming();
    scene.Refill();
  }
}
BENCHMARK(BM_RefillAfterMarkAddedInTheMiddle)->Unit(benchmark::kMillisecond);

// The yardstick: the pass over the marks alone.
void BM_PositionedLabelsPass(benchmark::State& state) {
  const RiffWave::CRiffWaveModel marks = Marks(kMarks);
  for (auto _ : state) {
    std::vector<RiffWave::CPositionedLabel> labels;
    marks.GetPositionedLabels(labels);
    benchmark::DoNotOptimize(labels.data());
  }
}
BENCHMARK(BM_PositionedLabelsPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunGuiBenchmarks<QApplication>(argc, argv);
}
