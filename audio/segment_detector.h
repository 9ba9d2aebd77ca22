#pragma once
// Curves that show where segment boundaries are likely, one value per
// sample: a speech/pause flag, the peaks of spectral change (how fast the
// short-time cepstrum moves) and the peaks of the energy slope. Frames of
// 10 ms with a 5 ms hop; slopes are weighted regressions over +-6 frames.
// A detector runs once, on an idle worker thread started by its
// constructor; a new request makes a new detector.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/slow_work.h"
#include "foundation/worker_thread.h"
#include "wavefile/riff_wave_chunk.h"

namespace Mark {

// The real cepstrum of frames: coefficients 0 .. 13 of the inverse FFT of
// log10 |FFT(frame x window)|, the frame zero-padded to the transform size.
// Magnitudes are floored at the smallest normal float, so an exactly empty
// bin gives a large negative logarithm rather than -inf (and NaN after the
// inverse transform). One thread at a time.
class CCepstrum {
 public:
  static constexpr int kOrder = 14;

  // fftSize: a power of two of at least kOrder and frameLength.
  CCepstrum(int frameLength, int fftSize);
  // frame: frameLength samples; out: kOrder coefficients.
  void Compute(const float* frame, float* out);

 private:
  int frameLength_;
  int fftSize_;
  std::vector<float> window_;
  std::vector<float> re_;
  std::vector<float> im_;
};

// One detection job over one recording and its three curves.
class CSegmentDetector : public WideUse::ISlowWork {
 public:
  // Error codes.
  static constexpr int kErrorNone = 0;
  static constexpr int kErrorStopped = 1;
  static constexpr int kErrorNoSamples = 3;  // or a frame too long or too short

  // Frame sizes for one sample rate, in samples.
  struct FrameLayout {
    int frameLength = 0;  // 10 ms, made even
    int hop = 0;          // half a frame
    int fftSize = 0;      // the transform that holds a frame
  };
  // The layout for `rate`; none when the frame exceeds 1024 samples or the
  // hop would be 0 (rates below 100 Hz).
  static std::optional<FrameLayout> GetFrameLayout(int rate);

  // Reads the model's samples as one channel and starts the job; error
  // kErrorNoSamples, and no job, for a file without samples, more than
  // 16 MiB of one channel's data, or a failed read. UI thread.
  explicit CSegmentDetector(const RiffWave::CRiffWaveModel& model);
  // The same on samples already read as one channel.
  CSegmentDetector(std::vector<float> samples, int rate);
  // Stops a running job and waits for it.
  ~CSegmentDetector() override;
  CSegmentDetector(const CSegmentDetector&) = delete;
  CSegmentDetector& operator=(const CSegmentDetector&) = delete;

  // The detection job (runs on the worker thread).
  void Run(WideUse::CSimpleThread* thread);

  // Any thread.
  float GetProgress() const override { return progress_.load(std::memory_order_acquire); }
  int GetErrorCode() const { return errorCode_.load(std::memory_order_acquire); }
  // Asks the job to end at its next check, with kErrorStopped.
  void RequestStop() override { stopRequest_.store(true, std::memory_order_release); }
  // An error code ends the run as surely as the thread's end.
  bool HasEnded() const override { return GetErrorCode() != kErrorNone || !IsRunning(); }
  std::string GetFailure() const override;
  // Whether the job still runs.
  bool IsRunning() const { return thread_ != nullptr && thread_->IsRunning(); }
  // Waits for the job's thread to end (stopping it when it still runs); the
  // curves and the error code are final afterwards. UI thread.
  void Wait() { thread_.reset(); }

  // The three curves, each one value per sample, when the job ended with no
  // error; empty otherwise. Read only once the job has ended.
  const std::vector<float>& GetSpeechCurve() const { return speech_; }
  const std::vector<float>& GetSpectralChangeCurve() const { return spectralChange_; }
  const std::vector<float>& GetEnergySlopeCurve() const { return energySlope_; }
  int GetSampleRate() const { return sampleRate_; }

 private:
  void Launch();
  bool Detect(WideUse::CSimpleThread* thread);

  std::vector<float> samples_;
  std::vector<float> speech_;
  std::vector<float> spectralChange_;
  std::vector<float> energySlope_;
  int sampleRate_ = 0;
  std::atomic<int> errorCode_{kErrorNone};
  std::atomic<float> progress_{0.0f};
  std::atomic<bool> stopRequest_{false};
  std::unique_ptr<WideUse::CSimpleThread> thread_;
};

}  // namespace Mark
