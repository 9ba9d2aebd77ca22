#include "audio/pitch_mark.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

#include "audio/analysis_support.h"
#include "audio/fft.h"
#include "platform/dsp/vector_ops.h"

namespace Mark {

namespace {

namespace Dsp = Platform::Dsp;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kMaxRate = 192000;
constexpr double kFirstCutoffHz = 1000.0;

// Filters frames by FFT convolution with a symmetric low-pass kernel and
// adds them, under the synthesis window, into a target signal.
class FrameFilter {
 public:
  FrameFilter(int frameLength, int fftSize)
      : frameLength_(frameLength),
        fftSize_(fftSize),
        window_(MakeAnalysisHann(frameLength)),
        taper_(fftSize / 4 + 1),
        re_(fftSize),
        im_(fftSize) {
    for (int i = 1; i <= fftSize / 4; ++i) {
      taper_[i] = 0.5 + 0.5 * std::cos(kTwoPi * i / (fftSize / 2 + 1));
    }
  }

  // The spectrum of the windowed-sinc low-pass at `cutoff` cycles per
  // sample. The kernel is symmetric around 0, so only the real part counts.
  std::vector<float> LowPassSpectrum(double cutoff) {
    const int m = fftSize_;
    std::fill(re_.begin(), re_.end(), 0.0f);
    std::fill(im_.begin(), im_.end(), 0.0f);
    re_[0] = static_cast<float>(2.0 * cutoff);
    for (int i = 1; i <= m / 4; ++i) {
      const double x = kTwoPi * cutoff * i;
      const auto tap = static_cast<float>(taper_[i] * std::sin(x) * (2.0 * cutoff) / x);
      re_[i] = tap;
      re_[m - i] = tap;
    }
    ForwardFFT(re_, im_, m);
    return re_;
  }

  // Filters the frame at `source` with `spectrum` and adds the result, times
  // the window, to `target`.
  void Filter(const float* source, const std::vector<float>& spectrum, float* target) {
    const int f = frameLength_;
    const int m = fftSize_;
    Dsp::Copy(source, re_.data(), f);
    Dsp::Zero(re_.data() + f, m - f);
    Dsp::Zero(im_.data(), m);
    ForwardFFT(re_, im_, m);
    Dsp::MultiplyInPlace(spectrum.data(), re_.data(), m);
    Dsp::MultiplyInPlace(spectrum.data(), im_.data(), m);
    InverseFFT(re_, im_, m);
    Dsp::MultiplyInPlace(window_.data(), re_.data(), f);
    Dsp::AddInPlace(re_.data(), target, f);
  }

 private:
  int frameLength_;
  int fftSize_;
  std::vector<float> window_;
  std::vector<double> taper_;
  std::vector<float> re_;
  std::vector<float> im_;
};

// Sum of a[j] * b[j], j < n, for clipped values (-1, 0, 1), eight at a time
// in 16-bit lanes: every partial sum is a small integer, exact in any order.
using Lanes = std::int16_t __attribute__((vector_size(16)));
constexpr int kLanes = sizeof(Lanes) / sizeof(std::int16_t);

int Correlate(const std::int16_t* a, const std::int16_t* b, int n) {
  Lanes sums = {};
  int j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    Lanes x;
    Lanes y;
    std::memcpy(&x, a + j, sizeof x);
    std::memcpy(&y, b + j, sizeof y);
    sums += x * y;
  }
  int sum = 0;
  for (; j < n; ++j) sum += a[j] * b[j];
  for (int q = 0; q < kLanes; ++q) sum += sums[q];
  return sum;
}

// The fundamental period, in samples, of one frame of the 1 kHz signal:
// centre clipping at half the smaller of the peaks of the first and last
// thirds, then the first lag whose autocorrelation exceeds 0.8 of the
// largest.
class PeriodEstimator {
 public:
  explicit PeriodEstimator(const CPitchMark::FrameLayout& layout)
      : layout_(layout), clipped_(layout.frameLength), correlation_(layout.lagLimit) {}

  int Estimate(const float* x) {
    const int f = layout_.frameLength;
    const int third = f / 3;
    float a = 0.0f;
    float b = 0.0f;
    for (int j = 0; j < third; ++j) {
      a = std::max(a, std::fabs(x[j]));
      b = std::max(b, std::fabs(x[f - 1 - j]));
    }
    const float level = std::min(a, b) * 0.5f;
    for (int j = 0; j < f; ++j) {
      clipped_[j] = static_cast<std::int16_t>(x[j] < -level ? -1 : (x[j] > level ? 1 : 0));
    }

    const int half = f / 2;
    const std::int16_t* c = clipped_.data();
    int largest = INT_MIN;
    int lagOfLargest = layout_.shortestLag;
    for (int lag = layout_.shortestLag; lag < layout_.lagLimit; ++lag) {
      const int sum = Correlate(c + lag, c, half);
      correlation_[lag] = sum;
      if (sum > largest) {
        largest = sum;
        lagOfLargest = lag;
      }
    }
    for (int lag = layout_.shortestLag; lag < layout_.lagLimit; ++lag) {
      if (correlation_[lag] > 0.8 * largest) return lag;
    }
    return lagOfLargest;
  }

 private:
  CPitchMark::FrameLayout layout_;
  std::vector<std::int16_t> clipped_;
  std::vector<int> correlation_;
};

}  // namespace

std::optional<CPitchMark::FrameLayout> CPitchMark::GetFrameLayout(int rate) {
  FrameLayout layout;
  layout.frameLength = static_cast<int>(rate * 0.025);
  if (layout.frameLength % 2 != 0) ++layout.frameLength;
  layout.hop = layout.frameLength / 2;
  // The transform holds a frame and the kernel.
  layout.fftSize = AnalysisFftSize(2 * layout.frameLength, 512, 4096);
  if (layout.fftSize == 0) return std::nullopt;
  layout.shortestLag = static_cast<int>(rate * 0.002);
  layout.lagLimit = static_cast<int>(rate * 0.012);
  // A shortest lag of 0 would divide by zero in the cutoff; the lags must
  // also stay inside the frame.
  if (layout.shortestLag < 1 || layout.lagLimit <= layout.shortestLag ||
      layout.lagLimit - 1 + layout.frameLength / 2 > layout.frameLength) {
    return std::nullopt;
  }
  return layout;
}

CPitchMark::~CPitchMark() { thread_.reset(); }

std::string CPitchMark::GetFailure() const {
  return HasError() ? "stopped, or no marks could be extracted from these samples" : std::string();
}

std::optional<bool> CPitchMark::Precheck(int rate) {
  if (IsRunning()) return false;
  if (!pitchMarks_.empty()) return true;
  if (rate < 1 || rate > kMaxRate) {
    // Refusing without the flag would read as a run that found no marks.
    error_.store(true, std::memory_order_release);
    return false;
  }
  return std::nullopt;
}

bool CPitchMark::Start(const RiffWave::CRiffWaveModel& model) {
  // A rate beyond the signed range is as far outside as any.
  const auto rate = static_cast<int>(std::min<std::uint32_t>(model.format.nSamplesPerSec, INT_MAX));
  if (const auto answer = Precheck(rate)) return *answer;
  sampleRate_ = rate;
  samples_.clear();
  if (ReadAnalysisSamples(model, samples_) != AnalysisSamplesResult::Read) {
    error_.store(true, std::memory_order_release);
    return false;
  }
  Launch();
  return true;
}

bool CPitchMark::Start(std::vector<float> samples, int rate) {
  if (const auto answer = Precheck(rate)) return *answer;
  if (samples.size() > static_cast<std::size_t>(INT_MAX / 2)) {
    error_.store(true, std::memory_order_release);
    return false;
  }
  sampleRate_ = rate;
  samples_ = std::move(samples);
  Launch();
  return true;
}

void CPitchMark::Launch() {
  thread_.reset();
  progress_.store(0.0f, std::memory_order_release);
  error_.store(false, std::memory_order_release);
  thread_ = std::make_unique<WideUse::CSimpleThread>(this, &CPitchMark::Run);
}

void CPitchMark::Run(WideUse::CSimpleThread* thread) {
  try {
    Extract(thread);
  } catch (...) {
    // A stop, a rate the frames cannot serve, or memory: the marks found so
    // far stay.
    error_.store(true, std::memory_order_release);
  }
  progress_.store(1.0f, std::memory_order_release);
}

void CPitchMark::Extract(WideUse::CSimpleThread* thread) {
  auto stopPoint = [thread] {
    if (thread != nullptr && thread->IsStopRequested()) throw kPitchMarkError;
  };
  progress_.store(0.0f, std::memory_order_release);
  error_.store(false, std::memory_order_release);
  stopPoint();
  pitchMarks_.clear();
  const int n = static_cast<int>(samples_.size());
  lowPassed_.assign(samples_.size(), 0.0f);
  fundamental_.assign(samples_.size(), 0.0f);

  const std::optional<FrameLayout> found = GetFrameLayout(sampleRate_);
  if (!found) throw kPitchMarkError;
  const FrameLayout layout = *found;
  const int hop = layout.hop;
  const int frames =
      std::max(0, static_cast<int>(static_cast<double>(hop - layout.frameLength + n) / hop));
  FrameFilter filter(layout.frameLength, layout.fftSize);

  // Pass 1: the whole signal at 1 kHz.
  const std::vector<float> firstSpectrum = filter.LowPassSpectrum(kFirstCutoffHz / sampleRate_);
  for (int f = 0; f < frames; ++f) {
    filter.Filter(samples_.data() + f * hop, firstSpectrum, lowPassed_.data() + f * hop);
    stopPoint();
    progress_.store(static_cast<float>(f) * 0.1f / frames, std::memory_order_release);
  }
  progress_.store(0.1f, std::memory_order_release);

  // Pass 2: each frame at 1.5 times its own fundamental. The kernel depends
  // only on the period found, so each period's spectrum is made once.
  PeriodEstimator estimator(layout);
  std::vector<std::vector<float>> spectrumOfPeriod(layout.lagLimit);
  for (int f = 0; f < frames; ++f) {
    const int period = estimator.Estimate(lowPassed_.data() + f * hop);
    std::vector<float>& spectrum = spectrumOfPeriod[period];
    if (spectrum.empty()) {
      spectrum = filter.LowPassSpectrum(static_cast<double>(sampleRate_) / period * 1.5 / sampleRate_);
    }
    filter.Filter(samples_.data() + f * hop, spectrum, fundamental_.data() + f * hop);
    stopPoint();
    progress_.store(static_cast<float>(f) * 0.89f / frames + 0.1f, std::memory_order_release);
  }
  progress_.store(0.99f, std::memory_order_release);

  // One mark per cycle of the fundamental that rises above 1% of its peak:
  // the first upward crossing of the 1 kHz signal between the cycle's
  // minimum and maximum.
  const float* fundamental = fundamental_.data();
  const float* low = lowPassed_.data();
  float peak = 0.0f;
  for (int u = 0; u < n; ++u) peak = std::max(peak, fundamental[u]);
  const float threshold = peak * 0.01f;
  int cycleStart = -1;
  for (int u = 1; u < n; ++u) {
    if (!(fundamental[u - 1] >= 0.0f && fundamental[u] < 0.0f)) continue;
    if (cycleStart >= 0) {
      float lowest = 0.0f;
      float highest = 0.0f;
      int atLowest = -1;
      int atHighest = -1;
      for (int p = cycleStart; p < u; ++p) {
        if (fundamental[p] < lowest) {
          lowest = fundamental[p];
          atLowest = p;
        }
        if (fundamental[p] > highest) {
          highest = fundamental[p];
          atHighest = p;
        }
      }
      if (highest > threshold && atLowest >= 0 && atLowest < atHighest) {
        for (int p = atLowest; p < atHighest; ++p) {
          if (low[p - 1] < 0.0f && low[p] >= 0.0f) {
            pitchMarks_.push_back(p);
            break;
          }
        }
      }
      stopPoint();
    }
    cycleStart = u;
  }
}

}  // namespace Mark
