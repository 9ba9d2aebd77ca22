#pragma once
// The overview cache of the recording a waveform viewer shows: a `.wvc` file
// in the wave-cache folder, named after the recording's identity, reused when
// the same version is opened again and otherwise built on a background worker
// thread right after opening. While the build runs the viewer draws from the
// pairs already written, which the writer keeps in memory. The open cache
// file is held, so that no pruning of any instance takes it.
//
// The build uses only the cache's own reader, on its own descriptor. The
// writer's lock guards the writer, the cache file, the path and the channel
// count, so the build thread and drawing never see each other's half-done
// steps. Open, Reset, ReadPairs and destruction: user-interface thread only.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/cache_folder.h"
#include "audio/sample_reader.h"
#include "audio/wave_overview.h"
#include "audio/wave_packet.h"
#include "foundation/critical_section.h"
#include "foundation/paths.h"
#include "foundation/shell_services.h"
#include "foundation/slow_work.h"
#include "foundation/stale_file.h"
#include "foundation/temp_objector.h"
#include "foundation/worker_thread.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/file_stream.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_error.h"

namespace Wave {

template <typename Reader>
class CWaveViewerCache : public WideUse::ISlowWork {
 public:
  using Model = RiffWave::CRiffWaveModel;
  // Gives the wave-cache folder; read anew at every opening.
  using FolderSource = std::function<std::string()>;

  static constexpr int kDefaultMaximumFileCount = 128;
  // Frames per read of the build: enough to keep the system calls few,
  // few enough that a packet is still in the processor's cache when scanned.
  static constexpr int kPacketFrames = 32768;
  static constexpr const char* kFilePattern = "*.wvc";
  static constexpr const char* kExtension = ".wvc";

  // `writer` (not owned; may be null, and then nothing is ever built) must
  // outlive every build: the owner resets the cache before destroying it.
  explicit CWaveViewerCache(CWaveOverviewWriter* writer, int maximumFileCount = kDefaultMaximumFileCount,
                            FolderSource folder = &WideUse::GetWaveCacheFolderPath)
      : folder_(std::move(folder)),
        writer_(writer),
        reader_(&CDefaultWavePacketInterrupter::GetDefault()),
        maximumFileCount_(maximumFileCount) {}

  // Stops a build (its file is deleted), then keeps only the newest files of
  // the folder.
  ~CWaveViewerCache() override {
    Reset();
    const std::string folder = folder_ ? folder_() : std::string();
    if (!folder.empty()) DeleteOldCacheFiles(folder, kFilePattern, maximumFileCount_);
  }

  CWaveViewerCache(const CWaveViewerCache&) = delete;
  CWaveViewerCache& operator=(const CWaveViewerCache&) = delete;

  // Takes the recording: reuses its cache file when one of the right size
  // and built from the same samples of the same file exists, otherwise
  // starts building one. `given`, when its key is not empty, names the
  // recording in place of its own file's identity (a converted copy goes by
  // its source's). A folder that cannot be used gives way to the private
  // temporary folder's (GetFolderProblem says why). False only when the
  // model has no sample data (or its file can no longer be opened); the
  // cache is then closed.
  bool Open(const Model& model, const RiffWave::CCacheIdentity& given = {}) {
    Reset();
    try {
      reader_ = model;  // reopens the data region unless the reader holds it already
    } catch (const RiffWave::RiffWaveError&) {
      Reset();
      return false;
    }
    const Model& own = reader_.GetModel();
    if (!own.data.IsOpen()) {
      Reset();
      return false;
    }
    const std::int64_t frames = own.GetFrameCount();
    const int channels = own.format.nChannels;
    const std::string wanted = folder_ ? folder_() : std::string();
    const std::string folder =
        wanted.empty() ? std::string() : ChooseCacheFolder(WideUse::RemoveBackslash(wanted), "WVCache", folderProblem_);
    const RiffWave::CCacheIdentity identity = given.key.empty() ? RiffWave::GetCacheIdentity(own.data) : given;
    const std::string& name = identity.key;
    {
      CCriticalSectionLock lock(GetLock());
      // Without a folder or a key there is nowhere sound to write: the build
      // then fails at once and the cache delivers nothing.
      path_ = folder.empty() || name.empty() ? std::string() : folder + name + kExtension;
      buildFolder_ = folder;
      channels_ = channels;
    }
    sampleFingerprint_ = RiffWave::GetSampleFingerprint(own.data);
    fingerprint_ = RiffWave::GetCacheFingerprint(sampleFingerprint_, identity.fileStamp);
    if (IsCacheFileValid(path_, frames, channels, fingerprint_)) {
      OpenCacheFile();
      return true;
    }
    progress_.store(0.0f);
    buildThread_.reset();
    buildThread_ = std::make_unique<WideUse::CWorkerThread>(this, &CWaveViewerCache::BuildJob);
    return true;
  }

  // Back to closed: stops and waits for a build, closes the cache file and
  // the reader.
  void Reset() {
    buildThread_.reset();
    failed_.store(false);
    {
      CCriticalSectionLock lock(GetLock());
      cacheStream_.Close();
      inUse_.Release();
      path_.clear();
      channels_ = 0;
    }
    reader_.Close();
  }

  // The (maximum, minimum) pairs of `columns` display columns that start at
  // frame `position`, each covering `blocksPerColumn` blocks of 512 frames:
  // one vector per channel, two values per column delivered. During a build
  // only columns already written are delivered; with no cache every column
  // is delivered as zeros. When nothing can be read, `out` stays as passed.
  // Returns `columns`.
  int ReadPairs(CInt16Channels& out, std::int64_t position, int columns, int blocksPerColumn) {
    const std::int64_t k = std::max(blocksPerColumn, 1);
    const std::int64_t firstBlock = std::max<std::int64_t>(position, 0) / kOverviewBlockFrames;
    CCriticalSectionLock lock(GetLock());
    const std::int64_t channels = channels_;
    const std::int64_t wanted = std::max(columns, 0) * k * channels * 2;
    WideUse::CTempObjector<std::vector<std::int16_t>> values;
    values->clear();
    bool obtained = writer_ != nullptr && writer_->CopyPairs(firstBlock * channels * 2, wanted, *values);
    if (!obtained && channels > 0 && cacheStream_.IsOpen()) {
      cacheStream_.SetPosition(kOverviewHeaderSize + firstBlock * channels * 4);
      values->resize(static_cast<std::size_t>(wanted));
      const std::size_t bytes = cacheStream_.Read(values->data(), values->size() * sizeof(std::int16_t));
      values->resize(bytes / sizeof(std::int16_t));
      obtained = true;
    }
    if (!obtained) {
      out.assign(static_cast<std::size_t>(channels), std::vector<std::int16_t>(std::max(columns, 0) * 2, 0));
      return columns;
    }
    if (!values->empty()) {
      SplitPairs(values->data(), values->size(), static_cast<int>(channels), static_cast<int>(k), out);
    }
    return columns;
  }

  // A save kept the samples of the open recording but gave it a new
  // identity: its cache file, finished, takes the new key's name and
  // records the new file (as a copy with `keepOld`, for a file saved under
  // another name, which keeps its own), and the open one keeps being read
  // under it. False, nothing changed, when there is none to carry.
  bool CarryCacheFile(const std::string& oldKey, const RiffWave::CCacheIdentity& to, bool keepOld = false) {
    const std::string folder = folder_ ? folder_() : std::string();
    if (folder.empty() || oldKey.empty() || to.key.empty() || IsBuilding()) return false;
    const std::string from = WideUse::AddBackslash(folder) + oldKey + kExtension;
    const std::string path = WideUse::AddBackslash(folder) + to.key + kExtension;
    const std::uint64_t fingerprint = RiffWave::GetCacheFingerprint(sampleFingerprint_, to.fileStamp);
    CCriticalSectionLock lock(GetLock());
    if (!Wave::CarryCacheFile(from, path, keepOld, kOverviewFingerprintAt, fingerprint_, fingerprint)) return false;
    if (path_ == from) path_ = path;
    fingerprint_ = fingerprint;
    return true;
  }

  // The build's progress, 0 to 1 (frames read / frames of the recording).
  // Any thread.
  float GetProgress() const override { return progress_.load(); }
  // A build thread was started and has not finished.
  bool IsBuilding() const { return buildThread_ != nullptr && buildThread_->IsRunning(); }
  bool HasEnded() const override { return !IsBuilding(); }
  // The build ends at its next packet, leaving no file; Reset waits for it.
  // User-interface thread.
  void RequestStop() override {
    if (buildThread_ != nullptr) buildThread_->RequestStop();
  }
  // Set when the last build could not write its file (drawing then gets
  // zeros); cleared by Open and Reset. Any thread.
  std::string GetFailure() const override {
    return failed_.load() ? "the waveform overview could not be written to the wave-cache folder" : std::string();
  }
  bool HasBuildThread() const { return buildThread_ != nullptr; }
  // The running or finished build; null when none was started since the last
  // Reset.
  WideUse::CWorkerThread* GetBuildThread() const { return buildThread_.get(); }
  // The finished cache file is open for reading.
  bool IsReady() {
    CCriticalSectionLock lock(GetLock());
    return cacheStream_.IsOpen();
  }
  // Which folder the last Open could not use and why; empty when none.
  // User-interface thread.
  const std::string& GetFolderProblem() const { return folderProblem_; }
  // The `.wvc` path of the open recording; empty when closed or failed.
  std::string GetPath() {
    CCriticalSectionLock lock(GetLock());
    return path_;
  }

 private:
  CCriticalSectionHolder& GetLock() { return writer_ != nullptr ? writer_->GetLock() : ownLock_; }

  // Opens the finished file for reading, unless a build still writes it.
  bool OpenCacheFile() {
    CCriticalSectionLock lock(GetLock());
    if (writer_ != nullptr && writer_->IsOpen()) return false;
    cacheStream_.Close();
    inUse_.Hold(path_);
    if (!cacheStream_.Open(path_, "r")) {
      inUse_.Release();
      // Nothing to read from: drawing gets zeros. The reader and any thread
      // are left to Reset, which must not run on the build thread.
      path_.clear();
      channels_ = 0;
      return false;
    }
    return true;
  }

  void BuildJob(WideUse::CWorkerThread* thread) {
    if (!buildFolder_.empty()) DeleteOldCacheFiles(buildFolder_, kFilePattern, maximumFileCount_);
    bool built = false;
    try {
      built = Build(thread);
    } catch (...) {
      failed_.store(true);
      Abandon();
      throw;
    }
    if (built) return;
    if (!thread->IsStopRequested()) failed_.store(true);
    Abandon();
  }

  // A build that did not finish leaves no file behind.
  void Abandon() {
    if (writer_ != nullptr) writer_->Close();
    reader_.Close();
    CCriticalSectionLock lock(GetLock());
    cacheStream_.Close();
    inUse_.Release();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    channels_ = 0;
  }

  bool Build(WideUse::CWorkerThread* thread) {
    if (writer_ == nullptr) return false;
    const Model& model = reader_.GetModel();
    const std::int64_t frames = model.GetFrameCount();
    const int channels = model.format.nChannels;
    const auto expected = static_cast<std::size_t>(GetOverviewBlockCount(frames) * channels * 2);
    const CWaveOverviewHeader header{static_cast<std::uint32_t>(channels), fingerprint_};
    if (!writer_->Open(path_, header, expected)) return false;
    reader_.Seek(0);
    bool written = true;
    {
      WideUse::CTempObjector<CRawWavePacket> packet;
      WideUse::CTempObjector<std::vector<std::int16_t>> pairs;
      while (!thread->IsStopRequested()) {
        const int read = reader_.Read(*packet, kPacketFrames);
        if (read < 1) break;
        pairs->resize(static_cast<std::size_t>(GetOverviewBlockCount(read) * channels * 2));
        if (!writer_->Append(*packet, *pairs)) {
          written = false;
          break;
        }
        if (frames > 0) {
          progress_.store(static_cast<float>(static_cast<double>(reader_.GetPosition()) / static_cast<double>(frames)));
        }
      }
    }
    // One locked step from the last write to the open finished file, so that
    // drawing never falls between the in-memory copy and the file.
    CCriticalSectionLock lock(GetLock());
    written = writer_->Close() && written;
    if (!written || reader_.GetPosition() != frames || thread->IsStopRequested()) return false;
    OpenCacheFile();
    return true;
  }

  FolderSource folder_;
  CWaveOverviewWriter* writer_;
  CCriticalSectionHolder ownLock_;  // in place of the writer's when there is none
  WideUse::CFileStream cacheStream_;
  WideUse::CFileInUse inUse_;  // holds the file cacheStream_ reads
  std::string folderProblem_;
  Reader reader_;
  std::string path_;
  std::string buildFolder_;  // the folder the build prunes
  int channels_ = 0;  // of the open recording, for ReadPairs
  std::uint64_t sampleFingerprint_ = 0;  // of the open recording's samples
  std::uint64_t fingerprint_ = 0;  // of its samples and file, for the build
  int maximumFileCount_;
  std::atomic<float> progress_{0.0f};
  std::atomic<bool> failed_{false};
  std::unique_ptr<WideUse::CWorkerThread> buildThread_;
};

}  // namespace Wave
