/*
 * Computes the detector's three per-sample curves on a worker thread. The samples are normalised
 * and cut into half-overlapping frames, and each frame gets a summed absolute energy and a
 * 14-coefficient cepstrum. Regression slopes across frames give an energy slope and a spectral
 * change, which is the sum of squared slopes of coefficients 1 to 13. A running pause level gives
 * a speech flag, and the local peaks are spread back over the samples of each frame's hop. Detect
 * checks for a stop after each stage, and Run empties the curves whenever Detect does not finish.
 */
#include "audio/segment_detector.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "audio/analysis_support.h"
#include "audio/fft.h"
#include "platform/dsp/vector_ops.h"

namespace Mark {

namespace {

namespace Dsp = Platform::Dsp;

constexpr int kCepstrumOrder = CCepstrum::kOrder;
constexpr int kReach = 6;           // frames on each side of a slope

// Regression weights for the frame offsets -6 .. +6.
constexpr float kWeights[2 * kReach + 1] = {0.0054f, 0.0554f, 0.1828f, 0.4026f, 0.6757f,
                                            0.9082f, 1.0f,    0.9082f, 0.6757f, 0.4026f,
                                            0.1828f, 0.0554f, 0.0054f};

// Weighted linear-regression slope over +-6 frames of a sequence whose
// consecutive values lie `stride` floats apart.
class SlopeFilter {
 public:
  // The normaliser starts from a fixed constant and adds m² × weight for offsets 2 to 6. Each
  // factor is offset × weight, so the factors are odd-symmetric and a constant sequence gives
  // slope 0.
  SlopeFilter() {
    normaliser_ = 12.6468f;
    for (int m = 2; m <= kReach; ++m) normaliser_ += static_cast<float>(m * m) * kWeights[kReach + m];
    for (int k = -kReach; k <= kReach; ++k) factors_[kReach + k] = static_cast<float>(k) * kWeights[kReach + k];
  }

  // The slope at the value `at`; the six values on each side must exist.
  float operator()(const float* at, int stride) const {
    float sum = 0.0f;
    for (int k = -kReach; k <= kReach; ++k) sum += factors_[kReach + k] * at[k * stride];
    return sum / normaliser_;
  }

 private:
  float normaliser_;
  float factors_[2 * kReach + 1];
};

// 0 for an empty vector.
float LargestMagnitude(const std::vector<float>& values) {
  float largest = 0.0f;
  for (float v : values) largest = std::max(largest, std::fabs(v));
  return largest;
}

// Scales the values so the largest magnitude becomes `top`; all-zero values
// (a silent recording) stay zero.
void NormaliseTo(std::vector<float>& values, float top) {
  const float largest = LargestMagnitude(values);
  if (largest == 0.0f) return;
  for (float& v : values) v = v / largest * top;
}

}  // namespace

// The window is built once for the frame length; re_ and im_ are fftSize scratch buffers reused by
// every Compute.
CCepstrum::CCepstrum(int frameLength, int fftSize)
    : frameLength_(frameLength),
      fftSize_(fftSize),
      window_(MakeAnalysisHann(frameLength)),
      re_(fftSize),
      im_(fftSize) {}

void CCepstrum::Compute(const float* frame, float* out) {
  const int m = fftSize_;
  Dsp::Multiply(frame, window_.data(), re_.data(), frameLength_);
  Dsp::Zero(re_.data() + frameLength_, m - frameLength_);
  // The transform works in place on re_ and im_, so the imaginary part left over from the previous
  // frame must be cleared.
  Dsp::Zero(im_.data(), m);
  ForwardFFT(re_, im_, m);
  Dsp::Magnitude(re_.data(), im_.data(), re_.data(), m);
  for (int k = 0; k < m; ++k) re_[k] = std::log10(std::max(re_[k], FLT_MIN));
  // The log magnitude is a real spectrum, so the inverse transform gets a zero imaginary part;
  // only the first kOrder real outputs are kept.
  Dsp::Zero(im_.data(), m);
  InverseFFT(re_, im_, m);
  Dsp::Copy(re_.data(), out, kOrder);
}

std::optional<CSegmentDetector::FrameLayout> CSegmentDetector::GetFrameLayout(int rate) {
  FrameLayout layout;
  // E.g. 44100 Hz gives 441 samples, made even as 442, with a hop of 221.
  layout.frameLength = static_cast<int>(rate * 0.01);
  if (layout.frameLength % 2 != 0) ++layout.frameLength;
  layout.hop = layout.frameLength / 2;
  // A hop of 0 would divide by zero in the frame count.
  if (layout.hop < 1) return std::nullopt;
  layout.fftSize = AnalysisFftSize(layout.frameLength, 128, 1024);
  if (layout.fftSize == 0) return std::nullopt;
  return layout;
}

CSegmentDetector::CSegmentDetector(const RiffWave::CRiffWaveModel& model)
    : sampleRate_(static_cast<int>(std::min<std::uint32_t>(model.format.nSamplesPerSec, INT_MAX))) {
  // On failure no thread is launched, so IsRunning is false and HasEnded is true at once.
  if (ReadAnalysisSamples(model, samples_) != AnalysisSamplesResult::Read) {
    errorCode_.store(kErrorNoSamples, std::memory_order_release);
    return;
  }
  Launch();
}

CSegmentDetector::CSegmentDetector(std::vector<float> samples, int rate)
    : samples_(std::move(samples)), sampleRate_(rate) {
  // Keeps the sample count and offsets such as t * hop + j within int.
  if (samples_.empty() || samples_.size() > static_cast<std::size_t>(INT_MAX / 2)) {
    errorCode_.store(kErrorNoSamples, std::memory_order_release);
    return;
  }
  Launch();
}

CSegmentDetector::~CSegmentDetector() { thread_.reset(); }

std::string CSegmentDetector::GetFailure() const {
  switch (GetErrorCode()) {
    case kErrorNone:
      return {};
    case kErrorStopped:
      return "stopped";
    default:
      return "no samples to analyse, too many, or a frame of the wrong length";
  }
}

void CSegmentDetector::Launch() {
  thread_ = std::make_unique<WideUse::CSimpleThread>(this, &CSegmentDetector::Run);
}

void CSegmentDetector::Run(WideUse::CSimpleThread* thread) {
  bool done = false;
  try {
    done = Detect(thread);
  } catch (...) {
    // Out of memory: ended like a recording it cannot serve.
    errorCode_.store(kErrorNoSamples, std::memory_order_release);
  }
  // Curves left half-written by a stop or an exception are dropped; the swaps also free their
  // memory, so the getters return empty vectors.
  if (!done) {
    std::vector<float>().swap(speech_);
    std::vector<float>().swap(spectralChange_);
    std::vector<float>().swap(energySlope_);
  }
}

bool CSegmentDetector::Detect(WideUse::CSimpleThread* thread) {
  // True when either the detector's own flag or the thread asks to stop, and records kErrorStopped
  // as it answers.
  auto stopped = [this, thread] {
    if (!stopRequest_.load(std::memory_order_acquire) &&
        (thread == nullptr || !thread->IsStopRequested())) {
      return false;
    }
    errorCode_.store(kErrorStopped, std::memory_order_release);
    return true;
  };
  progress_.store(0.0f, std::memory_order_release);
  const std::optional<FrameLayout> found = GetFrameLayout(sampleRate_);
  if (!found) {
    errorCode_.store(kErrorNoSamples, std::memory_order_release);
    return false;
  }
  const int f = found->frameLength;
  const int hop = found->hop;
  const int n = static_cast<int>(samples_.size());
  // Frames that fit whole, e.g. 44100 samples, f 442 and hop 221 give (221 − 442 + 44100) / 221 =
  // 198. The last frame then starts at 43537 and ends within the data. Fewer than f samples give
  // 0.
  const int frames = std::max(0, (hop - f + n) / hop);

  NormaliseTo(samples_, 1.0f);
  const float* x = samples_.data();

  std::vector<float> energy(frames);
  for (int t = 0; t < frames; ++t) {
    float sum = 0.0f;
    for (int j = 0; j < f; ++j) sum += std::fabs(x[t * hop + j]);
    energy[t] = sum;
  }
  // Energies are scaled so the loudest frame is 1; all-silent input keeps zeros.
  const float loudest = LargestMagnitude(energy);
  if (loudest > 0.0f) {
    for (float& e : energy) e /= loudest;
  }
  if (stopped()) return false;
  progress_.store(0.17f, std::memory_order_release);

  // Cepstra; silent frames keep zeros.
  std::vector<float> cepstra(static_cast<std::size_t>(frames) * kCepstrumOrder, 0.0f);
  CCepstrum cepstrum(f, found->fftSize);
  for (int t = 0; t < frames; ++t) {
    if (energy[t] > 0.0f) {
      cepstrum.Compute(x + t * hop, cepstra.data() + static_cast<std::size_t>(t) * kCepstrumOrder);
    }
    if (stopped()) return false;
    // The cepstra fill progress from 0.17 to 1; with a stop check on each frame, a stop is
    // answered within one frame.
    progress_.store(static_cast<float>(t) * 0.83f / frames + 0.17f, std::memory_order_release);
  }

  // Slopes of the energy and of cepstral coefficients 1 .. 13.
  const SlopeFilter slope;
  std::vector<float> energySlope(frames, 0.0f);
  std::vector<float> change(frames, 0.0f);
  // Frames within kReach of either end keep slope 0, and fewer than 13 frames leave both curves at
  // zero.
  for (int t = kReach; t < frames - kReach; ++t) {
    energySlope[t] = slope(energy.data() + t, 1);
    float sum = 0.0f;
    for (int i = 1; i < kCepstrumOrder; ++i) {
      // A stride of kCepstrumOrder walks coefficient i from frame to frame; coefficient 0 is left
      // out.
      const float s = slope(cepstra.data() + static_cast<std::size_t>(t) * kCepstrumOrder + i, kCepstrumOrder);
      sum += s * s;
    }
    change[t] = sum;
  }
  NormaliseTo(energySlope, 0.9f);
  NormaliseTo(change, 0.9f);
  if (stopped()) return false;

  // Speech wherever the energy exceeds twice a pause level that follows the
  // quiet frames.
  std::vector<bool> speech(frames);
  float level = 0.005f;
  float lastPause = 0.005f;
  for (int t = 0; t < frames; ++t) {
    // The level moves a fifth of the way toward the latest pause energy each frame, and only
    // non-speech frames update that energy. E.g. from 0.005 a frame needs energy above 0.01 to
    // count as speech.
    level = 0.8f * level + 0.2f * lastPause;
    speech[t] = energy[t] > 2.0f * level;
    if (!speech[t]) lastPause = energy[t];
  }
  if (stopped()) return false;

  // Per-frame values: the speech flag, the peaks of the spectral change and
  // the local extremes of the energy slope, as magnitudes.
  std::vector<float> speechValue(frames, 0.0f);
  std::vector<float> changeValue(frames, 0.0f);
  std::vector<float> slopeValue(frames, 0.0f);
  // The first and last frames lack a neighbour and stay 0. A peak is strict on its left and not
  // strict on its right, so a flat top marks its first frame.
  for (int t = 1; t < frames - 1; ++t) {
    if (speech[t]) speechValue[t] = 0.9f;
    if (change[t] > change[t - 1] && change[t] >= change[t + 1]) changeValue[t] = change[t];
    const float s = energySlope[t];
    if (s > 0.0f && s > energySlope[t - 1] && s >= energySlope[t + 1]) {
      slopeValue[t] = s;
    } else if (s < 0.0f && s < energySlope[t - 1] && s <= energySlope[t + 1]) {
      slopeValue[t] = -s;
    }
  }
  if (stopped()) return false;

  speech_.assign(samples_.size(), 0.0f);
  spectralChange_.assign(samples_.size(), 0.0f);
  energySlope_.assign(samples_.size(), 0.0f);
  for (int t = 0; t < frames; ++t) {
    // Frame t's values cover one hop starting at its centre. E.g. with hop 221, frame 0 covers
    // samples 110 to 330; samples outside every frame's span stay 0.
    const int begin = hop / 2 + t * hop;
    const int end = std::min(n, begin + hop);
    for (int i = begin; i < end; ++i) {
      speech_[i] = speechValue[t];
      spectralChange_[i] = changeValue[t];
      energySlope_[i] = slopeValue[t];
    }
  }
  progress_.store(1.0f, std::memory_order_release);
  return true;
}

}  // namespace Mark
