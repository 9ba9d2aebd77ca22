#include "audio/wave_format_converter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "audio/fir_low_pass.h"
#include "audio/sparse_low_pass.h"
#include "foundation/paths.h"
#include "foundation/temp_objector.h"
#include "platform/file_io.h"
#include "wavefile/raw_wave_packet.h"
#include "wavefile/riff_wave_error.h"

namespace Wave {

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Bytes 4..15 shared by the PCM and float sub-format identifiers; the first
// four bytes hold the plain tag.
constexpr std::uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// cbSize, valid bits and channel mask come before the sub-format.
constexpr std::size_t kSubFormatOffset = 8;

// A waiter also wakes after this long without a change: a stop request
// comes from the thread objects, which know nothing of the change count.
constexpr std::chrono::milliseconds kStopLookPeriod{20};

// Runs `fail` when an exception leaves a thread's job, so that the other
// threads end and the owner does not take the job for done. The exception
// itself goes on to the thread's guard, which reports it.
template <typename Fail>
class CFailOnUnwind {
 public:
  explicit CFailOnUnwind(Fail fail) : fail_(std::move(fail)) {}
  ~CFailOnUnwind() {
    if (std::uncaught_exceptions() > count_) fail_();
  }
  CFailOnUnwind(const CFailOnUnwind&) = delete;
  CFailOnUnwind& operator=(const CFailOnUnwind&) = delete;

 private:
  Fail fail_;
  const int count_ = std::uncaught_exceptions();
};

// The plain tag of a format: PCM or float, with the extensible format's
// sub-format looked through; 0 for anything else.
std::uint16_t SampleTag(const RiffWave::CFormatChunk& format) {
  if (format.wFormatTag != kTagExtensible) return format.wFormatTag;
  const std::vector<std::uint8_t>& ext = format.extension;
  if (ext.size() < kSubFormatOffset + 16) return 0;
  const std::uint8_t* guid = ext.data() + kSubFormatOffset;
  if (!std::equal(std::begin(kSubFormatTail), std::end(kSubFormatTail), guid + 4)) return 0;
  if (guid[1] != 0 || guid[2] != 0 || guid[3] != 0) return 0;
  return guid[0];
}

}  // namespace

std::int64_t ScaleToRate(std::int64_t value, std::int64_t toRate, std::int64_t fromRate) {
  if (value <= 0 || toRate <= 0 || fromRate <= 0) return 0;
  const auto product = static_cast<unsigned __int128>(value) * static_cast<unsigned __int128>(toRate);
  const auto from = static_cast<unsigned __int128>(fromRate);
  unsigned __int128 quotient = product / from;
  if (product % from > from / 2) ++quotient;
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(quotient, kMax));
}

// A packet taken out of a queue. It goes back into a queue, or is destroyed,
// always under the lock and always counted, so that a job's clean-up can wait
// until no thread works on any packet of it (or on the source, the
// resamplers or the writer that only a packet's holder touches).
class CWaveFormatConverter::CHeldPacket {
 public:
  explicit CHeldPacket(CWaveFormatConverter& owner) : owner_(owner) {}
  ~CHeldPacket() { Discard(); }
  CHeldPacket(const CHeldPacket&) = delete;
  CHeldPacket& operator=(const CHeldPacket&) = delete;

  // Under the owner's lock; the queue must not be empty.
  void Take(PacketQueue& queue) {
    packet_ = std::move(queue.front());
    queue.pop_front();
    ++owner_.heldPackets_;
  }
  void Return(PacketQueue& queue) {
    {
      CCriticalSectionLock lock(owner_.lock_);
      queue.push_back(std::move(packet_));
      --owner_.heldPackets_;
    }
    owner_.NoteChange();
  }
  void Discard() {
    if (!packet_) return;
    {
      CCriticalSectionLock lock(owner_.lock_);
      packet_.reset();
      --owner_.heldPackets_;
    }
    owner_.NoteChange();
  }

  explicit operator bool() const { return packet_ != nullptr; }
  CWavePacket2& operator*() const { return *packet_; }
  CWavePacket2* operator->() const { return packet_.get(); }

 private:
  CWaveFormatConverter& owner_;
  std::unique_ptr<CWavePacket2> packet_;
};

CWaveFormatConverter::~CWaveFormatConverter() { Stop(); }

std::uint64_t CWaveFormatConverter::GetChangeCount() {
  std::lock_guard<std::mutex> lock(changeLock_);
  return changes_;
}

void CWaveFormatConverter::NoteChange() {
  {
    std::lock_guard<std::mutex> lock(changeLock_);
    ++changes_;
  }
  changed_.notify_all();
}

void CWaveFormatConverter::WaitForChange(std::uint64_t seen) {
  std::unique_lock<std::mutex> lock(changeLock_);
  changed_.wait_for(lock, kStopLookPeriod, [this, seen] { return changes_ != seen; });
}

void CWaveFormatConverter::SetFailed() {
  error_.store(true, std::memory_order_release);
  NoteChange();
}

void CWaveFormatConverter::NoteWriteError(int error) {
  int none = 0;
  writeError_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
}

bool CWaveFormatConverter::AddJob(const std::string& source, const std::string& target) {
  CCriticalSectionLock lock(lock_);
  if (IsRunningLocked()) return false;
  jobs_.push_back({source, target, kTargetRate, kTargetBits, kTargetChannels});
  return true;
}

std::size_t CWaveFormatConverter::GetJobCount() {
  CCriticalSectionLock lock(lock_);
  return jobs_.size();
}

bool CWaveFormatConverter::SetTapCount(int n) {
  CCriticalSectionLock lock(lock_);
  if (n > kMaxTapCount || n == tapCount_) return false;
  tapCount_ = n;
  return true;
}

int CWaveFormatConverter::GetTapCount() {
  CCriticalSectionLock lock(lock_);
  return tapCount_;
}

void CWaveFormatConverter::SetCutoffRatio(double ratio) {
  if (!(ratio >= 0.0 && ratio <= 1.0)) return;
  CCriticalSectionLock lock(lock_);
  cutoffRatio_ = ratio;
}

double CWaveFormatConverter::GetCutoffRatio() {
  CCriticalSectionLock lock(lock_);
  return cutoffRatio_;
}

double CWaveFormatConverter::GetUpsamplingFactor() {
  CCriticalSectionLock lock(lock_);
  return upsamplingFactor_;
}

bool CWaveFormatConverter::IsRunningLocked() const {
  return readThread_ && writeThread_ && convertThread_ &&
         (readThread_->IsRunning() || writeThread_->IsRunning() || convertThread_->IsRunning());
}

bool CWaveFormatConverter::IsConvertThreadRunning() const { return convertThread_ && convertThread_->IsRunning(); }

bool CWaveFormatConverter::IsRunning() const {
  CCriticalSectionLock lock(lock_);
  return IsRunningLocked();
}

bool CWaveFormatConverter::Start() {
  CCriticalSectionLock lock(lock_);
  if (IsRunningLocked()) return false;
  error_.store(false, std::memory_order_release);
  writeError_.store(0, std::memory_order_release);
  progress_.store(0.0, std::memory_order_relaxed);
  jobsEnded_ = false;
  // Earlier threads have all returned, so dropping them only joins.
  readThread_.reset();
  writeThread_.reset();
  convertThread_.reset();
  using WideUse::CWorkerThread;
  readThread_ = std::make_unique<CWorkerThread>(this, &CWaveFormatConverter::ReadThreadMain);
  writeThread_ = std::make_unique<CWorkerThread>(this, &CWaveFormatConverter::WriteThreadMain);
  convertThread_ = std::make_unique<CWorkerThread>(this, &CWaveFormatConverter::RunJobs);
  // None of the jobs can return before this lock is left, so a thread that
  // does not run here never started; the others then end on the flag.
  if (!readThread_->IsRunning() || !writeThread_->IsRunning() || !convertThread_->IsRunning()) {
    SetFailed();
    return false;
  }
  return true;
}

void CWaveFormatConverter::Stop() {
  for (std::unique_ptr<WideUse::CWorkerThread>* slot : {&readThread_, &writeThread_, &convertThread_}) {
    std::unique_ptr<WideUse::CWorkerThread> thread;
    {
      CCriticalSectionLock lock(lock_);
      thread = std::move(*slot);
    }
    // Outside the lock: the job needs it to reach its next look at the stop
    // request.
    thread.reset();
  }
}

void CWaveFormatConverter::RequestStop() {
  {
    CCriticalSectionLock lock(lock_);
    for (const auto* thread : {&readThread_, &writeThread_, &convertThread_})
      if (*thread) (*thread)->RequestStop();
  }
  // The waiting threads look at once rather than at their next period.
  NoteChange();
}

std::string CWaveFormatConverter::GetFailure() const {
  return HasFailed() ? "a copy could not be made (the source could not be read or the target written)" : std::string();
}

void CWaveFormatConverter::RunJobs(WideUse::CWorkerThread* thread) {
  CFailOnUnwind failure([this] { SetFailed(); });
  // However the loop ends, the read and write threads learn it at once.
  struct CEndNotice {
    CWaveFormatConverter& owner;
    ~CEndNotice() {
      {
        CCriticalSectionLock lock(owner.lock_);
        owner.jobsEnded_ = true;
      }
      owner.NoteChange();
    }
  } endNotice{*this};
  std::size_t total = 0;
  {
    CCriticalSectionLock lock(lock_);
    total = jobs_.size();
  }
  progress_.store(0.0, std::memory_order_relaxed);
  while (total > 0 && !thread->IsStopRequested() && !error_.load(std::memory_order_acquire)) {
    WaveFormatConversionJob job;
    std::size_t left = 0;
    {
      CCriticalSectionLock lock(lock_);
      left = jobs_.size();
      if (left == 0) break;
      job = jobs_.front();
    }
    progress_.store(1.0 - static_cast<double>(left) / static_cast<double>(total), std::memory_order_relaxed);
    const JobEnd end = ConvertJob(thread, job, 1.0 / static_cast<double>(total));
    if (end == JobEnd::kFailed) {
      SetFailed();
      break;
    }
    if (end == JobEnd::kStopped) break;
    CCriticalSectionLock lock(lock_);
    jobs_.erase(jobs_.begin());
  }
  progress_.store(1.0, std::memory_order_relaxed);
}

bool CWaveFormatConverter::SetUpJob(const WaveFormatConversionJob& job, CFilterPlan& plan) {
  if (!source_.Load(job.sourcePath)) return false;
  // From here every way out resets the source.
  struct CSourceReset {
    RiffWave::CRiffWaveModel& model;
    bool keep = false;
    ~CSourceReset() {
      if (!keep) model.Reset();
    }
  } sourceReset{source_};

  const RiffWave::CFormatChunk& in = source_.format;
  CJobFormat f;
  f.sourceChannels = in.nChannels;
  f.sourceBlockAlign = in.nBlockAlign;
  f.sourceRate = static_cast<int>(std::min<std::uint32_t>(in.nSamplesPerSec, std::numeric_limits<int>::max()));
  const int width = f.sourceChannels > 0 ? f.sourceBlockAlign / f.sourceChannels : 0;
  const std::uint16_t tag = SampleTag(in);
  f.sourceIsFloat = tag == kTagFloat;
  // Anything else (compressed data, odd frame layouts) would be read as
  // noise or silence.
  if ((tag != kTagPcm && !(f.sourceIsFloat && width == 4)) || f.sourceChannels < 1 ||
      f.sourceChannels > CWavePacket2::kMaxChannels || width < 1 || width > 4 ||
      f.sourceBlockAlign != width * f.sourceChannels || f.sourceRate < 1) {
    return false;
  }

  const int bits = job.bits < 0 ? in.wBitsPerSample : job.bits;
  f.targetRate = job.rate < 0 ? f.sourceRate : job.rate;
  f.targetChannels = job.channels < 0 ? f.sourceChannels : job.channels;
  if (f.targetRate < 1 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || f.targetChannels < 1 ||
      f.targetChannels > CWavePacket2::kMaxChannels) {
    return false;
  }
  f.targetBlockAlign = (f.targetChannels * bits) / 8 + ((f.targetChannels * bits) % 8 != 0 ? 1 : 0);
  f.resample = f.targetRate != f.sourceRate;

  double factor = upsamplingFactor_;
  if (factor * f.sourceRate <= f.targetRate) {
    factor = std::trunc(static_cast<double>(f.targetRate) / f.sourceRate) + 1.0;
  }
  upsamplingFactor_ = factor;
  const double down = f.targetRate / (factor * f.sourceRate);
  if (!(factor > 0.0 && factor <= 1024.0) || !(down > 0.0 && down <= 1024.0)) return false;

  RiffWave::CRiffWaveModel target;
  target.riff.present = true;
  RiffWave::CFormatChunk& out = target.format;
  out.present = true;
  // 32-bit targets hold the floats the packets write.
  out.wFormatTag = bits == 32 ? kTagFloat : kTagPcm;
  out.nChannels = static_cast<std::uint16_t>(f.targetChannels);
  out.nSamplesPerSec = static_cast<std::uint32_t>(f.targetRate);
  out.wBitsPerSample = static_cast<std::uint16_t>(bits);
  out.nBlockAlign = static_cast<std::uint16_t>(f.targetBlockAlign);
  out.nAvgBytesPerSec =
      static_cast<std::uint32_t>(static_cast<std::uint32_t>(f.targetRate) * f.targetChannels * bits) >> 3;
  target.data.present = true;
  try {
    target.cue = source_.cue;
    target.adtl = source_.adtl;
  } catch (const RiffWave::RiffWaveError&) {
    return false;  // a region of the list can no longer be opened
  }
  target.cue.size = 0;
  target.cue.position = 0;
  if (f.resample) {
    for (RiffWave::CCuePoint& point : target.cue.points) {
      const std::int64_t scaled = ScaleToRate(point.dwSampleOffset, f.targetRate, f.sourceRate);
      point.dwSampleOffset =
          static_cast<std::uint32_t>(std::min<std::int64_t>(scaled, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  target.adtl.size = 0;
  target.adtl.position = 0;

  std::vector<std::unique_ptr<CWavePacket2>> packets;
  for (int i = 0; i < kPacketCount; ++i) packets.push_back(std::make_unique<CWavePacket2>());
  free_.clear();
  read_.clear();
  filtered_.clear();
  for (auto& packet : packets) free_.push_back(std::move(packet));

  // The copy is written under a new name beside the target, so that only a
  // finished copy ever stands at the target path. Nothing that can throw
  // comes after it is made.
  const std::string targetPath = WideUse::GetFullPath(job.targetPath);
  const std::string folder = WideUse::GetParentFolder(targetPath);
  auto part = std::make_unique<Platform::CReplacementFile>();
  Platform::CReplacementFile::Options options;
  options.prefix = "." + WideUse::CSplitPath(targetPath).GetFileName() + "~";
  options.suffix = ".part";
  // The writer commits the bytes as it closes.
  options.syncFile = false;
  const auto fail = [this](int error) {
    NoteWriteError(error);
    free_.clear();
    return false;
  };
  if (targetPath.empty() || folder.empty()) return fail(0);
  if (!WideUse::CreateFolder(folder)) return fail(errno);
  if (!part->Create(targetPath, options)) return fail(part->GetErrorNumber());
  if (!writer_.Open(part->TempPath(), target)) return fail(writer_.GetErrorNumber());
  writer_.flushInterval = 0;
  part_ = std::move(part);

  format_ = f;
  upsampler_.Reset();
  upsampler_.SetRatio(factor);
  downsampler_.Reset();
  downsampler_.SetRatio(down);
  const std::int64_t frames =
      source_.data.present ? static_cast<std::int64_t>(source_.data.size) / f.sourceBlockAlign : 0;
  remainingFrames_.store(ScaleToRate(frames, f.targetRate, f.sourceRate), std::memory_order_release);
  draining_ = false;

  plan.taps = tapCount_;
  plan.cutoff = f.targetRate * 0.5 / (factor * f.sourceRate) * cutoffRatio_;
  plan.downsampling = down;
  sourceReset.keep = true;
  return true;
}

CWaveFormatConverter::JobEnd CWaveFormatConverter::ConvertJob(WideUse::CWorkerThread* thread,
                                                              const WaveFormatConversionJob& job, double weight) {
  const double startProgress = progress_.load(std::memory_order_relaxed);
  CFilterPlan plan;
  bool resample = false;
  {
    CCriticalSectionLock lock(lock_);
    if (!SetUpJob(job, plan)) return JobEnd::kFailed;
    resample = format_.resample;
  }
  // The primed packets wait for the read thread.
  NoteChange();
  // Whatever leaves this function, the job's temporary file goes.
  struct CEnder {
    CWaveFormatConverter& owner;
    bool armed = true;
    ~CEnder() {
      if (!armed) return;
      try {
        owner.EndJob(false);
      } catch (...) {
        // Already unwinding; the temporary file may stay behind.
      }
    }
  } ender{*this};

  // The filter is designed as a full one and computed where the downsampler
  // reads; its output lags its input by half its taps, which are dropped.
  // A design that fails fails the job at its first packet.
  CFirLowPass design;
  if (plan.taps >= kMinUsableTapCount && plan.taps <= kMaxTapCount) design.SetTapCount(plan.taps);
  if (plan.cutoff > 0.0 && plan.cutoff < 0.5) design.SetCutoff(plan.cutoff);
  CSparseLowPass filter;
  const bool filterReady =
      resample && design.DesignTaps() && filter.SetUp(design.GetTaps(), plan.taps / 2, 1.0 / plan.downsampling);

  const std::int64_t total = remainingFrames_.load(std::memory_order_acquire);
  bool stopped = false;
  while (!error_.load(std::memory_order_acquire) && remainingFrames_.load(std::memory_order_acquire) > 0) {
    if (thread->IsStopRequested()) {
      stopped = true;
      break;
    }
    CHeldPacket packet(*this);
    const std::uint64_t seen = GetChangeCount();
    {
      CCriticalSectionLock lock(lock_);
      if (!read_.empty()) packet.Take(read_);
    }
    if (!packet) {
      WaitForChange(seen);
      continue;
    }
    if (resample && (!filterReady || !filter.Filter(*packet))) {
      SetFailed();
      break;
    }
    packet.Return(filtered_);
    const double done = 1.0 - static_cast<double>(remainingFrames_.load(std::memory_order_relaxed)) /
                                  static_cast<double>(total);
    progress_.store(startProgress + weight * done, std::memory_order_relaxed);
  }

  const bool failed = error_.load(std::memory_order_acquire);
  const bool complete = !stopped && !failed && remainingFrames_.load(std::memory_order_acquire) <= 0;
  ender.armed = false;
  if (EndJob(complete)) return JobEnd::kDone;
  return stopped && !failed ? JobEnd::kStopped : JobEnd::kFailed;
}

bool CWaveFormatConverter::EndJob(bool complete) {
  bool closed = false;
  for (;;) {
    const std::uint64_t seen = GetChangeCount();
    {
      CCriticalSectionLock lock(lock_);
      draining_ = true;
      if (heldPackets_ == 0) {
        free_.clear();
        read_.clear();
        filtered_.clear();
        source_.Reset();
        closed = writer_.Close();
        if (writer_.GetErrorNumber() != 0) NoteWriteError(writer_.GetErrorNumber());
        break;
      }
    }
    WaitForChange(seen);
  }
  std::unique_ptr<Platform::CReplacementFile> part;
  {
    CCriticalSectionLock lock(lock_);
    part = std::move(part_);
  }
  // An unfinished copy goes with `part`.
  if (!complete || !closed || error_.load(std::memory_order_acquire) || !part) return false;
  if (part->Commit()) return true;
  NoteWriteError(part->GetErrorNumber());
  return false;
}

template <typename Work>
void CWaveFormatConverter::ServeQueue(WideUse::CWorkerThread* thread, PacketQueue& from, Work work) {
  CFailOnUnwind failure([this] { SetFailed(); });
  while (!thread->IsStopRequested() && !error_.load(std::memory_order_acquire)) {
    CHeldPacket packet(*this);
    const std::uint64_t seen = GetChangeCount();
    {
      CCriticalSectionLock lock(lock_);
      if (jobsEnded_ || !IsConvertThreadRunning()) return;
      if (!draining_ && !from.empty()) packet.Take(from);
    }
    if (!packet) {
      WaitForChange(seen);
      continue;
    }
    if (PacketQueue* to = work(*packet)) packet.Return(*to);
  }
}

void CWaveFormatConverter::ReadThreadMain(WideUse::CWorkerThread* thread) {
  ServeQueue(thread, free_, [this](CWavePacket2& packet) -> PacketQueue* {
    if (!ReadBlock(packet)) {
      SetFailed();
      return nullptr;
    }
    // A packet that never held samples meets the end of the data: it leaves
    // the pipeline.
    if (packet.GetChannelCount() == 0) return nullptr;
    if (format_.resample && !upsampler_.Process(packet)) {
      SetFailed();
      return nullptr;
    }
    return &read_;
  });
}

bool CWaveFormatConverter::ReadBlock(CWavePacket2& packet) {
  const CJobFormat& f = format_;
  WideUse::CTempObjector<CRawWavePacket2> raw;
  if (!raw->SetFormat(kBlockFrames, f.sourceChannels, f.sourceBlockAlign)) return false;
  source_.data.ReadRaw(*raw, static_cast<std::size_t>(kBlockFrames) * f.sourceBlockAlign);
  if (source_.data.HasReadFailed()) return false;
  if (raw->GetFrameCount() >= 1) {
    if (!packet.FromRaw(*raw, f.sourceIsFloat)) return false;
    // Mixing down before the filters spares them the channels the copy drops;
    // every later step is linear, so the copy is the same.
    return packet.GetChannelCount() <= f.targetChannels ||
           packet.ConvertChannelCount(f.targetChannels, true, averageChannels_);
  }
  // After the end of the data, silence for as long as the pipeline asks.
  if (packet.GetChannelCount() == 0) return true;
  if (!packet.SetFormat(kBlockFrames, static_cast<unsigned>(packet.GetChannelCount()))) return false;
  for (int c = 0; c < packet.GetChannelCount(); ++c) {
    const std::span<float> samples = packet.GetChannel(c);
    std::fill(samples.begin(), samples.end(), 0.0f);
  }
  return true;
}

void CWaveFormatConverter::WriteThreadMain(WideUse::CWorkerThread* thread) {
  ServeQueue(thread, filtered_, [this](CWavePacket2& packet) -> PacketQueue* {
    if (!WriteBlock(packet)) SetFailed();
    return &free_;
  });
}

bool CWaveFormatConverter::WriteBlock(CWavePacket2& packet) {
  const CJobFormat& f = format_;
  // A packet without samples would be taken for the end of the stream.
  if (f.resample && packet.GetLength() > 0 && !downsampler_.Process(packet)) return false;
  const std::int64_t remaining = remainingFrames_.load(std::memory_order_acquire);
  if (packet.GetLength() > remaining &&
      !packet.SetFormat(static_cast<unsigned>(std::max<std::int64_t>(remaining, 0)),
                        static_cast<unsigned>(packet.GetChannelCount()))) {
    return false;
  }
  const int length = packet.GetLength();
  if (length == 0) return true;
  WideUse::CTempObjector<CRawWavePacket2> raw;
  if (!packet.ToRaw(*raw, f.targetChannels, f.targetBlockAlign, averageChannels_) || !writer_.IsOpen()) {
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(length) * static_cast<std::size_t>(f.targetBlockAlign);
  const bool whole = raw->GetSize() == bytes && writer_.Write(raw->GetData(), bytes) == bytes;
  remainingFrames_.fetch_sub(length, std::memory_order_acq_rel);
  return whole;
}

}  // namespace Wave
