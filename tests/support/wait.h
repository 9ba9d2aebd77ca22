#pragma once
// Waiting for work on another thread to reach a state.

#include <chrono>
#include <functional>
#include <thread>

namespace VadTest {

// Polls `done` every millisecond until it holds; false once `limit` has
// passed, which means a hung job. Generous, as tests share a loaded machine.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::duration limit = std::chrono::minutes(2)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace VadTest
