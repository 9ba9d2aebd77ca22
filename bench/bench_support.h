#pragma once
// Shared by the benchmark programs: scalar reference loops, noise, and the
// measurement that times our routine against a plain scalar loop doing the
// same job and a memcpy of the same bytes. The counters give the ratios:
//   x_scalar  how many times faster than the plain scalar loop (> 1 is faster)
//   x_memcpy  time of the memcpy / our time (1 = as fast as copying the bytes)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

// The reference loops stay scalar, whatever the compiler would otherwise do.
#if defined(__clang__)
#define SCALAR_FUNCTION
#define SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define SCALAR_FUNCTION __attribute__((optimize("no-tree-vectorize")))
#define SCALAR_LOOP
#endif

namespace BenchSupport {

// The median of the times recorded under `name`; 0 when there are none.
inline double Median(const std::map<std::string, std::vector<double>>& seconds, const std::string& name) {
  auto it = seconds.find(name);
  if (it == seconds.end() || it->second.empty()) return 0;
  std::vector<double> v = it->second;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline std::vector<float> Noise(std::size_t n, float amplitude) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

template <class F>
double BestSeconds(F&& f) {
  double best = 1e30;
  for (int round = 0; round < 15; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Runs `ours` in the timed loop, then the best of several runs of each of the
// three for the ratios.
template <class Ours, class Scalar>
void Measure(benchmark::State& state, std::int64_t items, std::size_t bytes, Ours ours, Scalar scalar) {
  for (auto _ : state) {
    ours();
    benchmark::ClobberMemory();
  }
  std::vector<std::uint8_t> from(bytes, 1), to(bytes);
  const double tOurs = BestSeconds(ours);
  const double tScalar = BestSeconds(scalar);
  const double tCopy = BestSeconds([&] { std::memcpy(to.data(), from.data(), bytes); });
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["x_scalar"] = tScalar / tOurs;
  state.counters["x_memcpy"] = tCopy / tOurs;
}

}  // namespace BenchSupport
