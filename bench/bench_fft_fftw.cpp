// Our radix-2 FFT against FFTW (single precision, plans made with
// FFTW_MEASURE) on the same input, N = 64 to 4096. FFTW is used here only;
// the program never links it. Time is per transform.
//   x_fftw   FFTW's time / ours (1 = as fast as FFTW, 0.5 = twice as slow)
// Ours runs as the spectrogram uses it: the real transform scaled by 1/N.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <vector>

#include "bench/bench_support.h"
#include "platform/dsp/fft.h"

namespace {

namespace Dsp = Platform::Dsp;

// A transform timed on its own, the best of several runs of a batch.
template <class F>
double NsPerTransform(int n, F&& transform) {
  const int batch = (1 << 20) / n;
  return BenchSupport::BestSeconds([&] {
           for (int i = 0; i < batch; ++i) {
             transform();
             benchmark::ClobberMemory();
           }
         }) /
         batch * 1e9;
}

// Runs ours in the timed loop, then times both; the plan is destroyed.
template <class Ours>
void Compare(benchmark::State& state, int n, Ours& ours, fftwf_plan plan) {
  for (auto _ : state) ours();
  const double nsOurs = NsPerTransform(n, ours);
  const double nsFftw = NsPerTransform(n, [&] { fftwf_execute(plan); });
  state.counters["ns_ours"] = nsOurs;
  state.counters["ns_fftw"] = nsFftw;
  state.counters["x_fftw"] = nsFftw / nsOurs;
  fftwf_destroy_plan(plan);
}

void BM_RealFft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> x = BenchSupport::Noise(static_cast<std::size_t>(n), 1.0f);
  float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
  fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), in);
  Dsp::RealFft fft(n);
  std::vector<float> ccs(n + 2);
  auto ours = [&] { fft.Forward(x.data(), ccs.data()); };
  Compare(state, n, ours, plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_RealFft)->RangeMultiplier(2)->Range(64, 4096);

void BM_ComplexFft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> re0 = BenchSupport::Noise(static_cast<std::size_t>(n), 1.0f);
  std::vector<float> re = re0, im(n, 0.25f);
  fftwf_complex* in = fftwf_alloc_complex(static_cast<std::size_t>(n));
  fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n));
  // Split arrays, as ours works on: FFTW's guru interface with strides 2.
  fftw_iodim dim{n, 2, 2};
  fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, &in[0][0], &in[0][1], &out[0][0], &out[0][1],
                                              FFTW_MEASURE);
  for (int i = 0; i < n; ++i) {
    in[i][0] = re0[i];
    in[i][1] = 0.25f;
  }
  int passes = 0;
  auto ours = [&] {
    Dsp::FftForward(re.data(), im.data(), n);
    // In place: start over now and then, before the values grow out of range.
    if (++passes % 8 == 0) {
      std::copy(re0.begin(), re0.end(), re.begin());
      std::fill(im.begin(), im.end(), 0.25f);
    }
  };
  Compare(state, n, ours, plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_ComplexFft)->RangeMultiplier(2)->Range(64, 4096);

}  // namespace

BENCHMARK_MAIN();
