#pragma once
// The spectrogram of a whole recording, computed once on a worker thread and
// kept as grey pixels in a ".svc" file in the cache folder, from which the
// spectrogram viewer reads any display column by blending two stored ones.
//
// The file (little-endian): a 32-byte header {uint32 channels, int32 FFT size
// N, int64 frames, uint32 version 1, 4 reserved bytes, uint64 fingerprint of
// the samples it was built from and of the recording's file}, then K columns. With the hop h = N / 2,
// column k is the spectrum of the samples [(k - 1) h, (k + 1) h),
// zeros standing for samples outside the recording; K = frames / h + 2, or
// frames / h + 1 when h divides the frames. A column holds, channel after
// channel, the h + 1 pixels (3 bytes each) of bins 0 to h.
//
// The file is named after the recording's identity and N, so a recording seen
// before with the same N is not analysed again; it is trusted only when its
// size and header match the recording, its samples included (another
// recording may share the name, size and time). The folder keeps the newest
// 20 files within the bytes cache folders may hold, and never deletes one
// that an instance holds.
//
// A build writes its file under a name of its own ("<name>.<number>.part",
// which no pruning takes), in any order of columns: the columns the viewer
// asks for first, then the rest from the start. The viewer reads every
// column that is ready while the others are still being built, and the file
// takes the cache's name only when every column is in it. The columns asked
// for are kept in memory until nothing more is asked, and only then written:
// they lie scattered over a large file, where each would cost a write of its
// own, and a long recording would show later than a short one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/sample_reader.h"
#include "audio/spectrogram_column.h"
#include "foundation/slow_work.h"
#include "foundation/stale_file.h"
#include "foundation/worker_thread.h"
#include "platform/file_io.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/file_stream.h"

namespace Wave {

inline constexpr int kSpectrogramHeaderSize = 32;
// Where the header holds the fingerprint.
inline constexpr int kSpectrogramFingerprintAt = 24;
inline constexpr int kSpectrogramMaxFileCount = 20;

// K for a recording of `frames` frames analysed with hop `hop` (>= 1).
std::int64_t GetSpectrogramColumnCount(std::int64_t frames, int hop);
// 32 + K x channels x (hop + 1) x 3.
std::int64_t GetSpectrogramCacheFileSize(std::int64_t frames, int channels, int fftSize);

// The header of a ".svc" file.
struct CSpectrogramCacheHeader {
  // Files of earlier versions (24-byte headers with 0 here) are built again.
  static constexpr std::uint32_t kVersion = 1;
  std::uint32_t channels = 0;
  std::int32_t fftSize = 0;
  std::int64_t frames = 0;
  std::uint64_t fingerprint = 0;  // RiffWave::GetCacheFingerprint

  // The 32 bytes as written (the reserved ones zero).
  std::string ToBytes() const;
  // False when fewer than 32 bytes are given or the version is not kVersion.
  bool FromBytes(const std::string& bytes);
};

// The spectrogram cache of one recording at a time. Open, Close, ReadColumnAt
// and the folder setters run on the user-interface thread; the build runs on
// its own thread with its own reader and its own output stream, and the
// user-interface thread reads nothing of the file while it runs.
class CSpectrogramViewerCache : public WideUse::ISlowWork {
 public:
  // The folder starts as the private temporary folder's "SVCache", created here.
  CSpectrogramViewerCache();
  ~CSpectrogramViewerCache() override;
  CSpectrogramViewerCache(const CSpectrogramViewerCache&) = delete;
  CSpectrogramViewerCache& operator=(const CSpectrogramViewerCache&) = delete;

  // Opens the recording at `path` for analysis with FFT size N: reuses a valid
  // cache file (true, nothing built; open it with OpenCacheStream) or starts
  // the build (true), whose ready columns can be read at once. `given`,
  // when its key is not empty, names the recording in place of its own
  // file's identity (a converted copy goes by its source's). A cache folder that cannot
  // be used gives way to the private temporary folder's (GetFolderProblem
  // says why). False, closed, for N not a power of two from 2 to 2^21, an
  // unreadable recording, one whose file cannot be identified, no usable
  // folder, or a format other than PCM with 1 to 64 channels, 1 to 3 bytes
  // per sample, a rate of at least 1 and fewer than 2^32 frames.
  bool Open(const std::string& path, int fftSize, const RiffWave::CCacheIdentity& given = {});
  // Stops a running build (its partial file is deleted) and forgets the
  // recording; clears the failed flag.
  void Close();
  // A build thread was started and has not ended.
  bool IsBuilding() const;
  bool HasEnded() const override { return !IsBuilding(); }
  // The build ends at its next column and fails as "stopped"; Close waits
  // for it. User-interface thread.
  void RequestStop() override;

  // Creates the folder with its parents unless it exists; false when that
  // fails, else stores it for the next opening. Any thread.
  bool SetCacheFolder(const std::string& path);
  // The folder with one trailing '/'; empty when empty. Any thread.
  std::string GetCacheFolder() const;
  // False, nothing done, for a maximum of 1 or less; otherwise keeps the
  // maximum for later builds and deletes the oldest ".svc" files of the
  // folder beyond it. Any thread.
  bool PruneCacheFolder(int maximum);

  // A save kept the samples of the open recording but gave it a new
  // identity: its finished ".svc" files, for every N, take the new key's
  // name and record the new file (as copies with `keepOld`, for a file saved
  // under another name, which keeps its own), and the open one keeps being
  // read under it. The number of files carried. User-interface thread.
  int CarryCacheFiles(const std::string& oldKey, const RiffWave::CCacheIdentity& to, bool keepOld = false);

  // The ".svc" path of the open recording; empty when closed or after a
  // failed build. Any thread.
  std::string GetPath() const;
  // The path a recording's cache has: folder, key of the recording, "_", N,
  // ".svc". Empty when the recording cannot be identified.
  std::string GetCacheFilePath(const RiffWave::CDataChunk& data, int fftSize) const;
  // Which folder the last Open could not use and why; empty when none.
  const std::string& GetFolderProblem() const { return folderProblem_; }
  // Why the last build failed; empty when it did not. Any thread.
  std::string GetFailure() const override;
  // The file exists, has the size the open recording's cache has and a
  // header naming its channels, frames, samples' fingerprint and the
  // current N.
  bool IsCacheFileValid(const std::string& path) const;

  // Closes the stream the columns are read from and opens the finished file
  // there. False (the stream closed) when it cannot be opened.
  bool OpenCacheStream();
  void CloseCacheStream();
  bool IsCacheStreamOpen() const { return cacheStream_.IsOpen(); }

  // The blended column of each channel for a frame position: with
  // t = position / h, columns c = floor(t) and c + 1 blended by t - c. A
  // column missing from the file reads as black. False when the stream is not
  // open, the position lies outside [0, frames] or its columns are not
  // built yet.
  bool ReadColumnAt(std::int64_t position, std::vector<CSpectrogramPixels>& out);
  // Column c can be read: it is in the file or kept in memory (columns past
  // the last count as ready: they read as black). Any thread.
  bool IsColumnReady(std::int64_t column) const;
  // Both columns ReadColumnAt blends for the position are ready.
  bool IsPositionReady(std::int64_t position) const;
  // The columns wanted next, most wanted first; replaces any earlier wish.
  // The build turns to them before anything else. Any thread.
  void RequestColumns(std::vector<std::int64_t> columns);

  // The build's state for the progress display: 0 to 1, 1 when finished.
  float GetProgress() const override { return progress_.load(std::memory_order_acquire); }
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
  struct CSpanScratch;
  // Makes the file to build under its own name, sized and with its header,
  // and opens the stream on it; false with the failure noted.
  bool StartFile(const std::string& path);
  void Build(WideUse::CSimpleThread* thread);
  bool BuildColumns(WideUse::CSimpleThread* thread);
  // Computes columns [first, last) into the scratch's pixels.
  bool ComputeSpan(std::int64_t first, std::int64_t last, CSpanScratch& scratch);
  // Computes and writes columns [first, last) and marks them ready.
  bool WriteSpan(std::int64_t first, std::int64_t last, CSpanScratch& scratch);
  // Computes columns [first, last), keeps them in memory and marks them
  // ready; written when nothing more is asked (WriteKeptColumns).
  bool KeepSpan(std::int64_t first, std::int64_t last, CSpanScratch& scratch);
  // Writes the kept columns to the file, then forgets them.
  bool WriteKeptColumns();
  // Writes `count` whole columns from `first` on; false, the failure set,
  // when the file does not take them.
  bool WriteColumns(std::int64_t first, const CSpectrogramPixel* pixels, std::size_t count);
  void MarkReady(std::int64_t first, std::int64_t last);
  // The bytes of one column, every channel's pixels.
  std::int64_t GetColumnBytes() const { return std::int64_t{channels_} * (GetHop() + 1) * 3; }
  // Copies kept column c, channel by channel, into out[0 .. channels - 1];
  // false when it is not kept.
  bool ReadKeptColumn(std::int64_t column, CSpectrogramPixels* out) const;
  void FailBuild(const std::string& why);
  void SetFailure(const std::string& why);
  bool SeekColumn(std::int64_t column);
  bool ReadColumnBytes(CSpectrogramPixels& pixels);

  WideUse::CFileStream cacheStream_;
  RiffWave::CSampleReader reader_;
  // The cache file this instance uses, held so that no pruning takes it
  // (user-interface thread).
  WideUse::CFileInUse inUse_;
  std::string folderProblem_;

  mutable std::mutex lock_;  // guards folder_, path_, maxFileCount_ and failure_
  std::string folder_;
  std::string path_;
  std::string failure_;
  int maxFileCount_ = kSpectrogramMaxFileCount;

  // The open recording, fixed from Open to Close (its file's part of the
  // fingerprint also by CarryCacheFiles).
  bool hasData_ = false;
  int channels_ = 0;
  std::int64_t frames_ = 0;
  std::uint32_t sampleRate_ = 0;
  std::uint64_t sampleFingerprint_ = 0;  // of the open recording's samples
  std::uint64_t fingerprint_ = 0;  // of its samples and file
  int fftSize_ = 1024;

  std::int64_t columns_ = 0;  // K

  // The build: its file under its own name (the build thread's from start to
  // end), one bit per column that is in it, the columns it counts, and the
  // viewer's wishes.
  Platform::CReplacementFile buildFile_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> ready_;
  std::atomic<bool> complete_{false};  // every column is in the file
  std::int64_t readyCount_ = 0;        // columns in the file; the build thread's
  std::mutex requestLock_;
  std::vector<std::int64_t> requests_;
  std::atomic<bool> requested_{false};
  // Columns asked for and computed, not yet written, each with its channels'
  // pixels one after the other. Changed by the build thread under keptLock_
  // and read by the user-interface thread under it; a ready column that is
  // not kept is in the file, since it is forgotten only once written.
  mutable std::mutex keptLock_;
  std::unordered_map<std::int64_t, std::vector<CSpectrogramPixel>> kept_;
  std::int64_t keptBytes_ = 0;  // the build thread's

  std::atomic<float> progress_{0.0f};
  std::atomic<bool> failed_{false};
  std::unique_ptr<WideUse::CSimpleThread> buildThread_;

  std::int64_t columnTag_ = 0;
  std::vector<CSpectrogramPixels> columnBuffer_;  // columns c and c + 1, channels each
};

}  // namespace Wave
