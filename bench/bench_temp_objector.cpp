// Borrowing a block buffer from its pool against allocating one per block.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/temp_objector.h"

namespace {

// Each block is 1 << 20 floats, which is 4 MiB at 4 bytes a float.
constexpr size_t kBlock = 1 << 20;

void BM_PoolBorrow(benchmark::State& state) {
  for (auto _ : state) {
    WideUse::CTempObjector<std::vector<float>> buffer;
    buffer->resize(kBlock);
    (*buffer)[kBlock - 1] = 1.0f;
    benchmark::DoNotOptimize(buffer->data());
  }
}
// Registered with one thread and with three, so each way is also timed while threads run it at
// once.
BENCHMARK(BM_PoolBorrow)->Threads(1)->Threads(3);

void BM_AllocatePerBlock(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<float> buffer(kBlock);
    // Writing the last element and handing the data pointer to DoNotOptimize keep the compiler
    // from dropping the buffer.
    buffer[kBlock - 1] = 1.0f;
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_AllocatePerBlock)->Threads(1)->Threads(3);

}  // namespace

BENCHMARK_MAIN();
