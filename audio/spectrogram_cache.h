#pragma once
// The spectrogram of a whole recording, computed once on a worker thread and
// kept as grey pixels in a ".svc" file in the cache folder, from which the
// spectrogram viewer reads any display column by blending two stored ones.
//
// The file (little-endian): a 24-byte header {uint32 channels, int32 FFT size
// N, int64 frames, int32 0, 4 reserved bytes}, then K columns. With the hop
// h = N / 2, column k is the spectrum of the samples [(k - 1) h, (k + 1) h),
// zeros standing for samples outside the recording; K = frames / h + 2, or
// frames / h + 1 when h divides the frames. A column holds, channel after
// channel, the h + 1 pixels (3 bytes each) of bins 0 to h.
//
// The file is named after the recording's identity and N, so a recording seen
// before with the same N is not analysed again; it is trusted only when its
// size and header match the recording. The folder keeps the newest 20 files.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/sample_reader.h"
#include "audio/spectrogram_column.h"
#include "foundation/worker_thread.h"
#include "wavefile/file_stream.h"

namespace Wave {

inline constexpr int kSpectrogramHeaderSize = 24;
inline constexpr int kSpectrogramMaxFileCount = 20;

// K for a recording of `frames` frames analysed with hop `hop` (>= 1).
std::int64_t GetSpectrogramColumnCount(std::int64_t frames, int hop);
// 24 + K x channels x (hop + 1) x 3.
std::int64_t GetSpectrogramCacheFileSize(std::int64_t frames, int channels, int fftSize);

// The header of a ".svc" file.
struct CSpectrogramCacheHeader {
  std::uint32_t channels = 0;
  std::int32_t fftSize = 0;
  std::int64_t frames = 0;

  // The 24 bytes as written (the reserved ones zero).
  std::string ToBytes() const;
  // False when fewer than 24 bytes are given.
  bool FromBytes(const std::string& bytes);
};

// The spectrogram cache of one recording at a time. Open, Close, ReadColumnAt
// and the folder setters run on the user-interface thread; the build runs on
// its own thread with its own reader and its own output stream, and the
// user-interface thread reads nothing of the file while it runs.
class CSpectrogramViewerCache {
 public:
  // The folder starts as the private temporary folder's "SVCache", created here.
  CSpectrogramViewerCache();
  ~CSpectrogramViewerCache();
  CSpectrogramViewerCache(const CSpectrogramViewerCache&) = delete;
  CSpectrogramViewerCache& operator=(const CSpectrogramViewerCache&) = delete;

  // Opens the recording at `path` for analysis with FFT size N: reuses a valid
  // cache file (true, nothing built; open it with OpenCacheStream) or starts
  // the build (true). False, closed, for N not a power of two from 2 to
  // 2^21, an unreadable recording, one whose file cannot be identified, or a
  // format other than PCM with 1 to 64 channels, 1 to 3 bytes per sample, a
  // rate of at least 1 and fewer than 2^32 frames.
  bool Open(const std::string& path, int fftSize);
  // Stops a running build (its partial file is deleted) and forgets the
  // recording; clears the failed flag.
  void Close();
  // A build thread was started and has not ended.
  bool IsBuilding() const;

  // Creates the folder (one level) unless it exists; false when that fails
  // for another reason, else stores it for later files. Any thread.
  bool SetCacheFolder(const std::string& path);
  // The folder with one trailing '/'; empty when empty. Any thread.
  std::string GetCacheFolder() const;
  // False, nothing done, for a maximum of 1 or less; otherwise keeps the
  // maximum for later builds and deletes the oldest ".svc" files of the
  // folder beyond it. Any thread.
  bool PruneCacheFolder(int maximum);

  // A save kept the samples but gave the recording a new key: its finished
  // ".svc" files, for every N, take the new key's name, and the open one
  // keeps being read under it. The number of files carried. Any thread.
  int CarryCacheFiles(const std::string& oldKey, const std::string& newKey);

  // The ".svc" path of the open recording; empty when closed or after a
  // failed build. Any thread.
  std::string GetPath() const;
  // The path a recording's cache has: folder, key of the recording, "_", N,
  // ".svc". Empty when the recording cannot be identified.
  std::string GetCacheFilePath(const RiffWave::CDataChunk& data, int fftSize) const;
  // The file exists, has the size the open recording's cache has and a
  // header naming its channels, frames and the current N.
  bool IsCacheFileValid(const std::string& path) const;

  // Closes the stream the columns are read from and opens the finished file
  // there. False (the stream closed) when it cannot be opened.
  bool OpenCacheStream();
  void CloseCacheStream();
  bool IsCacheStreamOpen() const { return cacheStream_.IsOpen(); }

  // The blended column of each channel for a frame position: with
  // t = position / h, columns c = floor(t) and c + 1 blended by t - c. A
  // column missing from the file reads as black. False when the stream is not
  // open or the position lies outside [0, frames].
  bool ReadColumnAt(std::int64_t position, std::vector<CSpectrogramPixels>& out);

  // The build's state for the progress display: 0 to 1, 1 when finished.
  float GetProgress() const { return progress_.load(std::memory_order_acquire); }
  // The last build failed (its file is gone). Cleared by Close and Open.
  bool HasFailed() const { return failed_.load(std::memory_order_acquire); }

  // A recording with a data chunk is open (false after a failed build).
  bool HasData() const { return hasData_ && !HasFailed(); }
  // The open recording's format; 0 when none is open.
  int GetChannelCount() const { return HasData() ? channels_ : 0; }
  std::int64_t GetFrameCount() const { return HasData() ? frames_ : 0; }
  std::uint32_t GetSampleRate() const { return HasData() ? sampleRate_ : 0; }
  // N: 1024 until the first Open.
  int GetFftSize() const { return fftSize_; }
  int GetHop() const { return fftSize_ / 2; }
  int GetMaxFileCount() const;

 private:
  void Build(WideUse::CSimpleThread* thread);
  bool WriteFile(WideUse::CSimpleThread* thread, const std::string& path);
  void FailBuild(const std::string& path);
  bool SeekColumn(std::int64_t column);
  bool ReadColumnBytes(CSpectrogramPixels& pixels);

  WideUse::CFileStream cacheStream_;
  RiffWave::CSampleReader reader_;

  mutable std::mutex lock_;  // guards folder_, path_ and maxFileCount_
  std::string folder_;
  std::string path_;
  int maxFileCount_ = kSpectrogramMaxFileCount;

  // The open recording, fixed from Open to Close.
  bool hasData_ = false;
  int channels_ = 0;
  std::int64_t frames_ = 0;
  std::uint32_t sampleRate_ = 0;
  int fftSize_ = 1024;

  std::atomic<float> progress_{0.0f};
  std::atomic<bool> failed_{false};
  std::unique_ptr<WideUse::CSimpleThread> buildThread_;

  std::int64_t columnTag_ = 0;
  std::vector<CSpectrogramPixels> columnBuffer_;  // columns c and c + 1, channels each
};

}  // namespace Wave
