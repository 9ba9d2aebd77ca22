#pragma once
// Makes copies of WAVE files in another sample rate, sample width and channel
// count (the working copies of 16000 Hz, 16-bit mono that the speech tools
// read), carrying the marks and the associated-data list along.
//
// One conversion is a pipeline of three worker threads that pass a fixed set
// of packets through three queues under one lock, so reading, filtering and
// writing overlap and a recording of any length is converted in constant
// memory:
//   read thread     source bytes in blocks of 16384 frames -> float, mixed
//                   down, upsampled by L (linear)            -> read queue
//   convert thread  runs the jobs; low-pass FIR over the upsampled stream
//                   (where the downsampler reads), its delay
//                   dropped from the front                   -> filtered queue
//   write thread    downsampled to the target rate (linear) -> PCM -> file,
//                   and the packet back                      -> free queue
//
// The copy is written under a temporary name beside the target and renamed
// onto it only when every frame and record was written; a job that fails or
// is stopped leaves no file at the target path.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/linear_resampler.h"
#include "audio/wave_packet2.h"
#include "foundation/critical_section.h"
#include "foundation/slow_work.h"
#include "foundation/worker_thread.h"
#include "platform/file_io.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_writer.h"

namespace Wave {

// One copy to make. Negative values take the source's own.
struct WaveFormatConversionJob {
  std::string sourcePath;
  std::string targetPath;
  int rate = -1;
  int bits = -1;
  int channels = -1;
};

// value × toRate ÷ fromRate rounded to nearest (a remainder of exactly half
// rounds down), in exact integer arithmetic; 0 when value or either rate is
// not positive. Mark positions and frame counts move between a recording and
// its copy with this in both directions: a position mapped there and back
// moves at most once and then stays, and a mark at the very end of the
// recording lands at the very end of the copy. Mapped back, a position is
// held to the recording's frame count: the copy's end may lie up to half a
// copy frame beyond the recording's.
std::int64_t ScaleToRate(std::int64_t value, std::int64_t toRate, std::int64_t fromRate);

// The converter. The owner adds jobs, sets the filter, starts it, polls
// IsRunning and GetProgress until it stops, then reads HasFailed. All public
// functions are for the owner's thread.
class CWaveFormatConverter : public WideUse::ISlowWork {
 public:
  static constexpr int kBlockFrames = 16384;
  static constexpr int kPacketCount = 16;
  static constexpr int kDefaultTapCount = 64;
  static constexpr int kMinUsableTapCount = 5;
  static constexpr int kMaxTapCount = 0x4000;
  static constexpr int kTargetRate = 16000;
  static constexpr int kTargetBits = 16;
  static constexpr int kTargetChannels = 1;

  CWaveFormatConverter() = default;
  // Stops the threads (as Stop) and waits for them.
  ~CWaveFormatConverter() override;
  CWaveFormatConverter(const CWaveFormatConverter&) = delete;
  CWaveFormatConverter& operator=(const CWaveFormatConverter&) = delete;

  // Appends the job of copying `source` to `target` as 16000 Hz, 16-bit,
  // mono PCM. False while running.
  bool AddJob(const std::string& source, const std::string& target);
  // Jobs not yet finished; a job leaves the list only when its copy is done.
  std::size_t GetJobCount();

  // FIR taps of later jobs. False when n > 0x4000 or n is the current count.
  // Jobs that resample fail with a count outside 5..0x4000.
  bool SetTapCount(int n);
  int GetTapCount();
  // Factor on the filter's cutoff (half the target rate); values outside
  // [0, 1] are ignored.
  void SetCutoffRatio(double ratio);
  double GetCutoffRatio();
  // The upsampling factor L: 4 at first, raised by a job whose source rate
  // is so low that 4 times it does not exceed the target rate, and kept.
  double GetUpsamplingFactor();

  // False when already running (or when a thread could not be started; the
  // failure flag is then set). Otherwise clears the failure flag and starts
  // the three threads on the job list.
  bool Start();
  // True from Start until all three threads have returned.
  bool IsRunning() const;
  bool HasEnded() const override { return !IsRunning(); }
  // Asks the threads to stop and goes on at once; Stop still waits. The job
  // under way writes nothing to its target and stays in the list.
  void RequestStop() override;
  // Asks the threads to stop and waits until they have: the job under way
  // writes nothing to its target and stays in the list.
  void Stop();

  // 0.0 to 1.0 over the whole job list (each job weighing 1 / jobs); 1.0 once
  // the job loop has ended, also after a failure or a stop. Any thread.
  float GetProgress() const override { return static_cast<float>(progress_.load(std::memory_order_relaxed)); }
  // Set when a job failed; read it after IsRunning turned false.
  bool HasFailed() const { return error_.load(std::memory_order_acquire); }
  // errno of the first failure to make, write, close or put in place a
  // copy (ENOSPC: its folder had no room for it); 0 when none, also when a
  // job failed otherwise (its source could not be read). Read it after
  // IsRunning turned false.
  int GetWriteErrorNumber() const { return writeError_.load(std::memory_order_acquire); }
  // Says so when HasFailed is set.
  std::string GetFailure() const override;

 private:
  using PacketQueue = std::deque<std::unique_ptr<CWavePacket2>>;
  class CHeldPacket;
  enum class JobEnd { kDone, kFailed, kStopped };

  // What the threads need to know of the current job; set up under the
  // lock, read by the thread that holds a packet of the job.
  struct CJobFormat {
    int sourceRate = 0;
    int sourceChannels = 0;
    int sourceBlockAlign = 0;
    bool sourceIsFloat = false;
    int targetRate = 0;
    int targetChannels = 0;
    int targetBlockAlign = 0;
    bool resample = false;
  };

  // The filter of a job, as set up under the lock.
  struct CFilterPlan {
    int taps = 0;
    double cutoff = 0.0;        // cycles per upsampled sample
    double downsampling = 1.0;  // the downsampler's ratio
  };

  bool IsRunningLocked() const;
  bool IsConvertThreadRunning() const;

  // The threads wait on a count of changes instead of polling: a waiter
  // reads the count before it looks at the queues and sleeps until the count
  // moves, so a change between its look and its sleep is never missed.
  std::uint64_t GetChangeCount();
  void NoteChange();
  void WaitForChange(std::uint64_t seen);
  // Sets the failure flag and wakes every waiter to see it.
  void SetFailed();
  // Keeps `error` as the copy's write error, unless one is kept already.
  void NoteWriteError(int error);

  // The loop of the read and write threads: until asked to stop, a failure
  // or the end of the convert thread, takes the packets of `from` (none
  // while the job drains) and hands each to `work`, which names the queue
  // it goes to next (none: it is destroyed).
  template <typename Work>
  void ServeQueue(WideUse::CWorkerThread* thread, PacketQueue& from, Work work);
  void RunJobs(WideUse::CWorkerThread* thread);
  void ReadThreadMain(WideUse::CWorkerThread* thread);
  void WriteThreadMain(WideUse::CWorkerThread* thread);

  JobEnd ConvertJob(WideUse::CWorkerThread* thread, const WaveFormatConversionJob& job, double weight);
  // Under the lock: loads the source, opens the writer on a temporary file
  // and primes the pipeline. False, with nothing left open, on any failure.
  bool SetUpJob(const WaveFormatConversionJob& job, CFilterPlan& plan);
  // Waits until no thread holds a packet, then empties the queues, resets the
  // source, closes the writer and renames the temporary file onto the target
  // when `complete`, or deletes it. False when the copy could not be made.
  bool EndJob(bool complete);
  // The read thread's block: source bytes to float, mixed down, and silence
  // after the end of the data. False on a failed read or conversion.
  bool ReadBlock(CWavePacket2& packet);
  // The write thread's block: downsampled, cut to the frames still due and
  // appended to the target. False on any failure or short write.
  bool WriteBlock(CWavePacket2& packet);

  mutable CCriticalSectionHolder lock_;
  // Guarded by the lock, or owned by the thread that holds a packet:
  RiffWave::CRiffWaveModel source_;
  RiffWave::CRiffWaveWriter writer_;
  const bool averageChannels_ = true;
  CLinearResampler upsampler_;    // read thread
  CLinearResampler downsampler_;  // write thread
  std::vector<WaveFormatConversionJob> jobs_;
  PacketQueue free_;
  PacketQueue read_;
  PacketQueue filtered_;
  int heldPackets_ = 0;    // taken out of the queues and not yet given back
  bool draining_ = false;  // the job's frames are done: no packet leaves a queue
  CJobFormat format_;
  // The job's copy, under a new name until it is complete.
  std::unique_ptr<Platform::CReplacementFile> part_;
  int tapCount_ = kDefaultTapCount;
  double upsamplingFactor_ = 4.0;
  double cutoffRatio_ = 1.0;
  std::unique_ptr<WideUse::CWorkerThread> readThread_;
  std::unique_ptr<WideUse::CWorkerThread> writeThread_;
  std::unique_ptr<WideUse::CWorkerThread> convertThread_;

  bool jobsEnded_ = false;  // the convert thread's job loop has returned

  std::mutex changeLock_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;

  // Shared without the lock:
  std::atomic<std::int64_t> remainingFrames_{0};  // target frames still to write
  std::atomic<double> progress_{0.0};
  std::atomic<bool> error_{false};
  std::atomic<int> writeError_{0};
};

}  // namespace Wave
