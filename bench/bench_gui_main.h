#pragma once
// The main of a benchmark program that draws: a GUI application on the
// offscreen platform unless a display platform is chosen.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace BenchSupport {

// App: QApplication for programs that make widgets.
template <class App = QGuiApplication>
int RunGuiBenchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  App app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace BenchSupport
