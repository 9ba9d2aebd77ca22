#pragma once
// A slow job the test drives by hand: it sets the state, the code under test
// polls it.

#include <atomic>
#include <string>

#include "foundation/slow_work.h"

namespace VadTest {

struct FakeSlowWork : WideUse::ISlowWork {
  std::atomic<float> progress{0.0f};
  std::atomic<bool> ended{false};
  std::atomic<int> stops{0};
  bool endOnStop = false;  // a stop request ends the run at once
  std::string failure;     // the test's thread only

  float GetProgress() const override { return progress.load(); }
  bool HasEnded() const override { return ended.load(); }
  void RequestStop() override {
    ++stops;
    if (endOnStop) ended = true;
  }
  std::string GetFailure() const override { return failure; }
};

}  // namespace VadTest
