#pragma once
// Automatic pitch marks: one sample position per glottal cycle of voiced
// speech, at an upward zero crossing of the signal low-passed at 1 kHz.
// The signal is filtered twice by FFT convolution in overlapping frames:
// at 1 kHz, then frame by frame at 1.5 times the fundamental estimated from
// a centre-clipped autocorrelation, which leaves a near-sinusoid whose
// cycles pick the zero crossings. The work runs on an idle worker thread.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/slow_work.h"
#include "foundation/worker_thread.h"
#include "wavefile/riff_wave_chunk.h"

namespace Mark {

// One extraction and its result; the document owns one and keeps the marks
// until it clears them.
class CPitchMark : public WideUse::ISlowWork {
 public:
  // Thrown inside Run to leave the computation (a stop request, a frame too
  // long for the largest transform, a rate too low for the lag range).
  enum PitchMarkError { kPitchMarkError = 0 };

  // Frame sizes for one sample rate, all in samples.
  struct FrameLayout {
    int frameLength = 0;  // 25 ms, made even
    int hop = 0;          // half a frame
    int fftSize = 0;      // the transform that holds a frame and the kernel
    int shortestLag = 0;  // 2 ms
    int lagLimit = 0;     // 12 ms, exclusive
  };
  // The layout for `rate`; none when the frame exceeds 2048 samples or the
  // shortest lag would be 0 (rates below 500 Hz).
  static std::optional<FrameLayout> GetFrameLayout(int rate);

  CPitchMark() = default;
  // Stops a running job and waits for it.
  ~CPitchMark() override;
  CPitchMark(const CPitchMark&) = delete;
  CPitchMark& operator=(const CPitchMark&) = delete;

  // Reads the model's samples as one channel and starts the extraction.
  // False while a job runs; true at once, starting nothing, while marks are
  // held; false with the error flag set for a sample rate outside
  // 1..192000, a file without samples, more than 16 MiB of one channel's
  // data, or a failed read. UI thread.
  bool Start(const RiffWave::CRiffWaveModel& model);
  // The same on samples already read as one channel.
  bool Start(std::vector<float> samples, int rate);

  // The extraction job (runs on the worker thread).
  void Run(WideUse::CSimpleThread* thread);

  // Progress of the running job, 0 to 1; 1 once it has ended. Any thread.
  float GetProgress() const override { return progress_.load(std::memory_order_acquire); }
  // The last extraction failed or was stopped (or a start was refused for
  // the input). Any thread.
  bool HasError() const { return error_.load(std::memory_order_acquire); }
  // Whether a job is running. Any thread.
  bool IsRunning() const { return thread_ != nullptr && thread_->IsRunning(); }
  bool HasEnded() const override { return !IsRunning(); }
  // The job ends at its next check with the error flag set; Stop waits for
  // it. UI thread.
  void RequestStop() override {
    if (thread_ != nullptr) thread_->RequestStop();
  }
  // Says so when HasError is set.
  std::string GetFailure() const override;
  // Stops a running job, waits for it and deletes the thread object; the
  // marks found so far stay. UI thread.
  void Stop() { thread_.reset(); }
  // Forgets the marks, so the next Start extracts anew. Not while running.
  void ClearPitchMarks() { pitchMarks_.clear(); }

  // Results, to be read when no job runs: ascending sample positions, and
  // the two filtered signals they were taken from.
  const std::vector<int>& GetPitchMarks() const { return pitchMarks_; }
  const std::vector<float>& GetLowPassedSignal() const { return lowPassed_; }
  const std::vector<float>& GetFundamentalSignal() const { return fundamental_; }
  int GetSampleRate() const { return sampleRate_; }

 private:
  // The answer Start gives at once (while running, while marks are held, or
  // for a rate outside the range), or none when it goes on.
  std::optional<bool> Precheck(int rate);
  void Launch();
  void Extract(WideUse::CSimpleThread* thread);

  std::vector<float> samples_;
  std::vector<float> lowPassed_;
  std::vector<float> fundamental_;
  std::vector<int> pitchMarks_;
  std::atomic<float> progress_{0.0f};
  std::unique_ptr<WideUse::CSimpleThread> thread_;
  int sampleRate_ = 0;
  std::atomic<bool> error_{false};
};

}  // namespace Mark
