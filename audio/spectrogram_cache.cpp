/*
 * Builds a file of spectrogram columns for one PCM recording on a background thread, or reuses a
 * matching file from an earlier build, and reads column pairs back for drawing. Open checks N and
 * the recording, names the file by the recording's key and N, and either opens a valid existing
 * file or starts a temporary one and the Build thread. Build computes the columns a drawing asked
 * for first, keeping them in memory while they fit, and then fills the rest of the file in blocks
 * before committing it under the cache name. Each finished column sets a bit in the atomic ready_
 * words. Readers check those bits, take kept columns under keptLock_ and read the rest from the
 * file. requests_ is shared under requestLock_, and path_, failure_, folder_ and maxFileCount_
 * under lock_.
 */
#include "audio/spectrogram_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "audio/cache_folder.h"
#include "audio/wave_packet.h"
#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/file_io.h"
#include "wavefile/cache_file_key.h"

namespace Wave {

namespace {

// Frames read per block: the build slides over the block in memory, so the
// file is read in large pieces whatever the hop.
constexpr int kReadBlockFrames = 16384;

// The most the columns asked for may take in memory before they are
// written; beyond it (many channels, a large N) they go to the file at once.
constexpr std::int64_t kKeptBytes = std::int64_t{32} << 20;

// The cache's extension: pruning matches "*.svc" and CarryCacheFiles matches it at the end of each
// name.
constexpr char kCacheExtension[] = ".svc";
// Ends the temporary name of a file being built, so a half-built file never matches "*.svc".
constexpr char kPartSuffix[] = ".part";

using WideUse::GetLe;
using WideUse::PutLe;

// Accepts PCM with 1 to kMaxPacketChannels channels, fewer than 2^32 frames, a positive rate and 1
// to 3 bytes per sample, taken as nBlockAlign / nChannels; 16-bit stereo, with block align 4,
// gives 2.
bool IsSupportedFormat(const RiffWave::CFormatChunk& format, std::int64_t frames) {
  if (!format.IsPcm()) return false;
  if (format.nChannels < 1 || format.nChannels > kMaxPacketChannels) return false;
  if (frames < 0 || frames >= (std::int64_t{1} << 32) || format.nSamplesPerSec < 1) return false;
  const int bytesPerSample = format.nBlockAlign / format.nChannels;
  return bytesPerSample >= 1 && bytesPerSample <= 3;
}

}  // namespace

// One column per whole hop plus one, and one more when a partial hop is left. With hop 256, 1000
// frames give 3 + 2 = 5 and 1024 frames give 4 + 1 = 5; no frames give 1, and a bad hop or
// negative frames give 0.
std::int64_t GetSpectrogramColumnCount(std::int64_t frames, int hop) {
  if (hop < 1 || frames < 0) return 0;
  return frames / hop + (frames % hop != 0 ? 2 : 1);
}

// Header, then for each column and channel hop + 1 bins of 3 bytes. N = 512, 1000 frames and 2
// channels give 5 x 2 x 257 x 3 = 7710 bytes after the header.
std::int64_t GetSpectrogramCacheFileSize(std::int64_t frames, int channels, int fftSize) {
  const int hop = fftSize / 2;
  return kSpectrogramHeaderSize +
         GetSpectrogramColumnCount(frames, hop) * channels * (std::int64_t{hop} + 1) * 3;
}

// Little-endian: channels at 0, N at 4, frames as 8 bytes at 8, the version at 16 and the
// fingerprint at kSpectrogramFingerprintAt; every other header byte is zero.
std::string CSpectrogramCacheHeader::ToBytes() const {
  std::string bytes(kSpectrogramHeaderSize, '\0');
  PutLe(bytes, 0, channels, 4);
  PutLe(bytes, 4, static_cast<std::uint32_t>(fftSize), 4);
  PutLe(bytes, 8, static_cast<std::uint64_t>(frames), 8);
  PutLe(bytes, 16, kVersion, 4);
  PutLe(bytes, kSpectrogramFingerprintAt, fingerprint, 8);
  return bytes;
}

// Short bytes or another version give false and leave the fields as they were; otherwise the
// fields are taken as stored, unchecked.
bool CSpectrogramCacheHeader::FromBytes(const std::string& bytes) {
  if (bytes.size() < static_cast<std::size_t>(kSpectrogramHeaderSize) || GetLe(bytes, 16, 4) != kVersion) return false;
  channels = static_cast<std::uint32_t>(GetLe(bytes, 0, 4));
  fftSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLe(bytes, 4, 4)));
  frames = static_cast<std::int64_t>(GetLe(bytes, 8, 8));
  fingerprint = GetLe(bytes, kSpectrogramFingerprintAt, 8);
  return true;
}

// Buffers reused from span to span for the whole of one build.
struct CSpectrogramViewerCache::CSpanScratch {
  explicit CSpanScratch(int n) : column(n) {}
  CSpectrumColumn column;
  std::vector<float> samples;  // per channel: the hop before the span's first column, then the span's
  std::vector<CSpectrogramPixel> pixels;
  CWavePacket packet;
};

// The default folder is "SVCache" in the temp folder; with no temp folder it stays unset.
CSpectrogramViewerCache::CSpectrogramViewerCache()
    : reader_(&CDefaultWavePacketInterrupter::GetDefault()) {
  const std::string temp = WideUse::GetTempFolder();
  if (!temp.empty()) SetCacheFolder(temp + "SVCache");
}

CSpectrogramViewerCache::~CSpectrogramViewerCache() { Close(); }

// False only when nothing is opened. Once a build is set going it returns true even if that build
// failed at once, which HasFailed and GetFailure then report.
bool CSpectrogramViewerCache::Open(const std::string& path, int fftSize, const RiffWave::CCacheIdentity& given) {
  // A transform of 2^order points, order 1 or more (the hop is half of it).
  const int order = GetLog2(fftSize);
  // N must be 2^order with order 1 or more, a size the platform FFT takes, and a hop that fits one
  // packet: 1024 has order 10 and hop 512.
  if (order < 1 || fftSize != 1 << order || fftSize / 2 > kMaxPacketFrames || !Platform::Dsp::IsFftSize(fftSize)) {
    return false;
  }
  // Whatever the last recording left (its thread, file, hold and state) is cleared before anything
  // new is set.
  Close();
  fftSize_ = fftSize;
  if (!reader_.Open(path) || !IsSupportedFormat(reader_.GetFormat(), reader_.GetFrameCount())) {
    Close();
    return false;
  }
  const std::string folder = ChooseCacheFolder(WideUse::RemoveBackslash(GetCacheFolder()), "SVCache", folderProblem_);
  // A recording that cannot be identified gets no cache: any name would be
  // shared with unrelated recordings.
  const RiffWave::CCacheIdentity identity =
      given.key.empty() ? RiffWave::GetCacheIdentity(reader_.GetModel().data) : given;
  const std::string& name = identity.key;
  // An empty folder from ChooseCacheFolder or an empty key ends the open with nothing kept.
  if (folder.empty() || name.empty()) {
    Close();
    return false;
  }
  // Each N gets a file of its own, "<key>_<N>.svc"; GetCacheFilePath and CarryCacheFiles use the
  // same pattern.
  const std::string cachePath = folder + name + "_" + std::to_string(fftSize) + kCacheExtension;
  hasData_ = true;
  channels_ = reader_.GetFormat().nChannels;
  frames_ = reader_.GetFrameCount();
  sampleRate_ = reader_.GetFormat().nSamplesPerSec;
  sampleFingerprint_ = RiffWave::GetSampleFingerprint(reader_.GetModel().data);
  // Ties the cache to both the samples and the file stamp; IsCacheFileValid refuses a zero
  // fingerprint.
  fingerprint_ = RiffWave::GetCacheFingerprint(sampleFingerprint_, identity.fileStamp);
  columns_ = GetSpectrogramColumnCount(frames_, GetHop());
  {
    // path_ is read by GetPath and changed by FailBuild and CarryCacheFiles, so it is set under
    // lock_.
    std::lock_guard<std::mutex> lock(lock_);
    path_ = cachePath;
  }
  // Held before it is judged, so that no pruning takes it in between.
  if (inUse_.Hold(cachePath) && IsCacheFileValid(cachePath)) {
    complete_.store(true, std::memory_order_release);
    progress_.store(1.0f, std::memory_order_release);
    // Readable at once; the shell's reopening once no build runs finds it so.
    cacheStream_.Open(cachePath, "r");
    return true;
  }
  // The existing file was not valid or could not be held, so the hold is dropped; StartFile holds
  // the temporary file instead.
  inUse_.Release();
  progress_.store(0.0f, std::memory_order_release);
  readyCount_ = 0;
  // One ready bit per column, rounded up to whole 64-bit words: 130 columns take 3 words.
  ready_ = std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>((columns_ + 63) / 64));
  // A failure to start the file still returns true, with the build failed and its reason kept.
  if (!StartFile(cachePath)) {
    FailBuild(GetFailure());
    return true;
  }
  buildThread_ = std::make_unique<WideUse::CSimpleThread>(this, &CSpectrogramViewerCache::Build);
  // A thread that already finished or failed is not running either; only a build with neither
  // outcome counts as never started.
  if (!buildThread_->IsRunning() && !HasFailed() && !complete_.load(std::memory_order_acquire)) {
    // The thread never started: nothing will be built.
    FailBuild("no thread could be started");
  }
  return true;
}

bool CSpectrogramViewerCache::StartFile(const std::string& path) {
  // Built under a name of its own, made exclusively, which no pruning
  // matches, and renamed to the cache's name only when complete: no
  // half-built file ever carries that name, and no link planted in a shared
  // folder is written through. A cache lost in a crash is only built again,
  // so nothing is synced.
  Platform::CReplacementFile::Options options;
  options.prefix = WideUse::CSplitPath(path).GetFileName() + ".";
  options.suffix = kPartSuffix;
  options.syncFile = false;
  options.syncFolder = false;
  // Keeps the errno text, unless a reason is already kept, and abandons the temporary file.
  auto fail = [&](const std::string& what) {
    SetFailure(what + ": " + std::strerror(errno));
    buildFile_.Abandon();
    return false;
  };
  if (!buildFile_.Create(path, options)) return fail(path);
  const std::string& part = buildFile_.TempPath();
  // The form of the temporary path used in messages.
  const std::string shown = buildFile_.ShownTempPath();
  // The hold goes with the file through its rename, so the finished cache
  // is held from its first moment.
  inUse_.Hold(part);
  const CSpectrogramCacheHeader header{static_cast<std::uint32_t>(channels_), fftSize_, frames_, fingerprint_};
  const std::string bytes = header.ToBytes();
  // The file is sized to its full length at once, so columns can be written at their own offsets
  // in any order while the header is in place.
  if (::ftruncate(buildFile_.Descriptor(), GetSpectrogramCacheFileSize(frames_, channels_, fftSize_)) != 0 ||
      Platform::PWriteFully(buildFile_.Descriptor(), bytes.data(), bytes.size(), 0).Failed()) {
    return fail(shown);
  }
  if (!cacheStream_.Open(part, "r")) return fail(shown);
  // Columns are read as they become ready: nothing may be read ahead.
  cacheStream_.SetBuffered(false);
  return true;
}

// Order: the build thread goes first, then the file being built, the hold, the streams, requests,
// kept columns, ready bits and reader, so a later Open starts from nothing.
void CSpectrogramViewerCache::Close() {
  buildThread_.reset();
  buildFile_.Abandon();
  inUse_.Release();
  columnTag_ = 0;
  cacheStream_.Close();
  {
    std::lock_guard<std::mutex> lock(lock_);
    path_.clear();
    failure_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(requestLock_);
    requests_.clear();
  }
  requested_.store(false);
  {
    std::lock_guard<std::mutex> lock(keptLock_);
    kept_.clear();
  }
  keptBytes_ = 0;
  ready_.reset();
  complete_.store(false);
  reader_.Close();
  failed_.store(false, std::memory_order_release);
  columnBuffer_.clear();
  hasData_ = false;
  channels_ = 0;
  frames_ = 0;
  sampleRate_ = 0;
  sampleFingerprint_ = 0;
  fingerprint_ = 0;
  columns_ = 0;
}

bool CSpectrogramViewerCache::IsBuilding() const { return buildThread_ != nullptr && buildThread_->IsRunning(); }

void CSpectrogramViewerCache::RequestStop() {
  if (buildThread_ != nullptr) buildThread_->RequestStop();
}

bool CSpectrogramViewerCache::SetCacheFolder(const std::string& path) {
  if (path.empty() || !WideUse::CreateFolder(path)) return false;
  std::lock_guard<std::mutex> lock(lock_);
  folder_ = path;
  return true;
}

std::string CSpectrogramViewerCache::GetCacheFolder() const {
  std::lock_guard<std::mutex> lock(lock_);
  return WideUse::AddBackslash(folder_);
}

// A maximum of 0 or 1 is refused and changes nothing. Otherwise it is kept for later builds and
// the folder's .svc files are trimmed to it now.
bool CSpectrogramViewerCache::PruneCacheFolder(int maximum) {
  if (maximum <= 1) return false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    maxFileCount_ = maximum;
  }
  DeleteOldCacheFiles(GetCacheFolder(), "*.svc", maximum);
  return true;
}

int CSpectrogramViewerCache::GetMaxFileCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return maxFileCount_;
}

std::string CSpectrogramViewerCache::GetPath() const {
  std::lock_guard<std::mutex> lock(lock_);
  return path_;
}

std::string CSpectrogramViewerCache::GetFailure() const {
  std::lock_guard<std::mutex> lock(lock_);
  return failure_;
}

// Only the first reason is kept: a later "stopped" or a repeated reason does not replace the error
// that came first.
void CSpectrogramViewerCache::SetFailure(const std::string& why) {
  std::lock_guard<std::mutex> lock(lock_);
  if (failure_.empty()) failure_ = why;
}

// Names the file as Open does, but keyed by GetCacheFileKey alone; empty when the data has no key.
std::string CSpectrogramViewerCache::GetCacheFilePath(const RiffWave::CDataChunk& data, int fftSize) const {
  const std::string key = RiffWave::GetCacheFileKey(data);
  if (key.empty()) return {};
  return GetCacheFolder() + key + "_" + std::to_string(fftSize) + kCacheExtension;
}

// Valid only for a regular file of exactly the expected size whose header, of this version,
// matches N, channels, frames and a nonzero fingerprint.
bool CSpectrogramViewerCache::IsCacheFileValid(const std::string& path) const {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (status.st_size != GetSpectrogramCacheFileSize(frames_, channels_, fftSize_)) return false;
  WideUse::CFileStream stream;
  if (!stream.Open(path, "r")) return false;
  std::string bytes(kSpectrogramHeaderSize, '\0');
  CSpectrogramCacheHeader header;
  if (stream.Read(bytes) != bytes.size() || !header.FromBytes(bytes)) return false;
  return header.fftSize == fftSize_ && header.channels == static_cast<std::uint32_t>(channels_) &&
         header.frames == frames_ && fingerprint_ != 0 && header.fingerprint == fingerprint_;
}

// Reopens at path_ and drops the buffered column pair; false when path_ is empty, as after a
// failed build.
bool CSpectrogramViewerCache::OpenCacheStream() {
  cacheStream_.Close();
  columnBuffer_.clear();
  columnTag_ = 0;
  const std::string path = GetPath();
  return !path.empty() && cacheStream_.Open(path, "r");
}

void CSpectrogramViewerCache::CloseCacheStream() {
  cacheStream_.Close();
  columnBuffer_.clear();
  columnTag_ = 0;
}

// Columns past the end count as ready, so the last column's pair passes; so does every column once
// complete. The acquire load pairs with the fetch_or in MarkReady.
bool CSpectrogramViewerCache::IsColumnReady(std::int64_t column) const {
  if (column < 0) return false;
  if (column >= columns_ || complete_.load(std::memory_order_acquire)) return true;
  if (!ready_) return false;
  const std::uint64_t word = ready_[static_cast<std::size_t>(column >> 6)].load(std::memory_order_acquire);
  return (word >> (column & 63) & 1) != 0;
}

// ReadColumnAt blends a column with the next, so both must be ready: with hop 256, position 600
// needs columns 2 and 3.
bool CSpectrogramViewerCache::IsPositionReady(std::int64_t position) const {
  const int hop = GetHop();
  if (position < 0 || hop < 1) return false;
  const std::int64_t column = position / hop;
  return IsColumnReady(column) && IsColumnReady(column + 1);
}

// Replaces any list not yet taken; the build takes the new one at its next pass.
void CSpectrogramViewerCache::RequestColumns(std::vector<std::int64_t> columns) {
  std::lock_guard<std::mutex> lock(requestLock_);
  requests_ = std::move(columns);
  requested_.store(true, std::memory_order_release);
}

void CSpectrogramViewerCache::Build(WideUse::CSimpleThread* thread) {
  try {
    // The folder the file goes to, which is the chosen one unless it could
    // not be used.
    DeleteOldCacheFiles(buildFile_.GetFolder(), "*.svc", GetMaxFileCount());
    if (!BuildColumns(thread)) {
      FailBuild(thread->IsStopRequested() ? "stopped" : GetFailure());
      return;
    }
    const std::string part = buildFile_.ShownTempPath();
    if (!buildFile_.Commit()) {
      FailBuild(part + ": " + std::strerror(buildFile_.GetErrorNumber()));
      return;
    }
    // Set only after the commit, so every column counts as ready only once the file carries the
    // cache's name.
    complete_.store(true, std::memory_order_release);
    progress_.store(1.0f, std::memory_order_release);
  } catch (...) {
    // Out of memory: the build ends like any other failure.
    FailBuild("out of memory");
  }
}

bool CSpectrogramViewerCache::BuildColumns(WideUse::CSimpleThread* thread) {
  CSpanScratch scratch(fftSize_);
  if (!scratch.column.IsValid()) {
    SetFailure("no transform for N = " + std::to_string(fftSize_));
    return false;
  }
  // Columns per step in order: the file is read in large pieces whatever the hop.
  const std::int64_t step = std::max(1, kReadBlockFrames / GetHop());
  std::vector<std::int64_t> wanted;
  std::size_t at = 0;
  std::int64_t next = 0;
  for (;;) {
    if (thread->IsStopRequested()) return false;
    // Clearing the flag as it is read lets a request made meanwhile set it again; the list starts
    // over from its first entry.
    if (requested_.exchange(false, std::memory_order_acq_rel)) {
      std::lock_guard<std::mutex> lock(requestLock_);
      wanted.swap(requests_);
      requests_.clear();
      at = 0;
    }
    while (at < wanted.size() && IsColumnReady(wanted[at]) && IsColumnReady(wanted[at] + 1)) ++at;
    if (at < wanted.size()) {
      // The two columns a drawn position blends.
      const std::int64_t column = wanted[at++];
      // A ready first column is not computed again, and the pair stops at columns_: for the last
      // column only that column is computed.
      const std::int64_t first = IsColumnReady(column) ? column + 1 : column;
      const std::int64_t last = std::min(column + 2, columns_);
      // Spans that fit in kKeptBytes, 32 MiB, with what is kept are kept; the others are written
      // at once.
      const bool fits = keptBytes_ + (last - first) * GetColumnBytes() <= kKeptBytes;
      if (!(fits ? KeepSpan(first, last, scratch) : WriteSpan(first, last, scratch))) return false;
      continue;
    }
    // Nothing is waiting to be shown: what was kept goes to the file.
    if (!WriteKeptColumns()) return false;
    // readyCount_ counts each column once, so this ends the build when every column is done.
    if (readyCount_ >= columns_) return true;
    // Then the rest from the start, skipping what is there already.
    for (std::int64_t seen = 0; seen < columns_ && IsColumnReady(next); ++seen) next = next + 1 == columns_ ? 0 : next + 1;
    const std::int64_t last = std::min(next + step, columns_);
    if (!WriteSpan(next, last, scratch)) return false;
    next = last == columns_ ? 0 : last;
  }
}

// With hop 256, first 3 and last 5, the samples start at frame 512 and hold 768 frames; column 3
// reads [512, 1024) and column 4 [768, 1280).
bool CSpectrogramViewerCache::ComputeSpan(std::int64_t first, std::int64_t last, CSpanScratch& scratch) {
  const int n = fftSize_;
  const int hop = n / 2;
  const int bins = hop + 1;
  const int channels = channels_;
  const std::int64_t span = last - first;
  // Column k covers frames [(k - 1) h, (k + 1) h); zeros stand for frames
  // outside the recording, and for data the file no longer holds.
  const std::int64_t start = (first - 1) * hop;
  const auto length = static_cast<std::size_t>((span + 1) * hop);
  // Each channel's samples lie in one run of `length` floats, zero until read.
  scratch.samples.assign(length * static_cast<std::size_t>(channels), 0.0f);
  const std::int64_t from = std::max<std::int64_t>(start, 0);
  const std::int64_t to = std::min<std::int64_t>(start + static_cast<std::int64_t>(length), frames_);
  if (from < to) reader_.Seek(from);
  for (std::int64_t position = from; position < to;) {
    const int wanted = static_cast<int>(std::min<std::int64_t>(to - position, kReadBlockFrames));
    const int got = reader_.ReadVector(scratch.packet, wanted);
    if (got > 0) {
      for (int c = 0; c < channels; ++c) {
        std::copy_n(scratch.packet.GetChannel(c), got,
                    scratch.samples.data() + c * length + static_cast<std::size_t>(position - start));
      }
      position += got;
    }
    // A short read is a failure only when the data failed to read; otherwise the frames left stay
    // zero.
    if (got < wanted) {
      if (reader_.GetModel().data.HasReadFailed()) {
        SetFailure("the recording could not be read");
        return false;
      }
      break;
    }
  }
  // Laid out as in the file: for each column, each channel's hop + 1 bins in turn.
  scratch.pixels.resize(static_cast<std::size_t>(span) * channels * bins);
  CSpectrogramPixel* at = scratch.pixels.data();
  for (std::int64_t k = 0; k < span; ++k) {
    for (int c = 0; c < channels; ++c, at += bins) {
      // Each transform reads n = 2 x hop samples from k x hop, so neighbouring columns share half
      // their samples.
      scratch.column.ComputeGreyColumn(scratch.samples.data() + c * length + static_cast<std::size_t>(k) * hop, n, at);
    }
  }
  return true;
}

bool CSpectrogramViewerCache::WriteSpan(std::int64_t first, std::int64_t last, CSpanScratch& scratch) {
  if (first >= last) return true;
  if (!ComputeSpan(first, last, scratch)) return false;
  if (!WriteColumns(first, scratch.pixels.data(), static_cast<std::size_t>(last - first))) return false;
  // Marked only once written: a ready column can be read at once.
  MarkReady(first, last);
  return true;
}

bool CSpectrogramViewerCache::WriteColumns(std::int64_t first, const CSpectrogramPixel* pixels, std::size_t count) {
  const std::int64_t columnBytes = GetColumnBytes();
  const Platform::IoResult put =
      Platform::PWriteFully(buildFile_.Descriptor(), pixels, count * static_cast<std::size_t>(columnBytes),
                            kSpectrogramHeaderSize + first * columnBytes);
  if (put.Failed()) SetFailure(buildFile_.ShownTempPath() + ": " + std::strerror(put.error));
  return !put.Failed();
}

bool CSpectrogramViewerCache::KeepSpan(std::int64_t first, std::int64_t last, CSpanScratch& scratch) {
  if (first >= last) return true;
  if (!ComputeSpan(first, last, scratch)) return false;
  // The column's pixels over all channels.
  const auto perColumn = static_cast<std::size_t>(GetColumnBytes()) / sizeof(CSpectrogramPixel);
  {
    // ReadKeptColumn reads kept_ from the drawing side, so it changes under keptLock_; keptBytes_
    // is only touched by this thread.
    std::lock_guard<std::mutex> lock(keptLock_);
    for (std::int64_t column = first; column < last; ++column) {
      const auto from = scratch.pixels.begin() + static_cast<std::ptrdiff_t>((column - first) * perColumn);
      kept_[column].assign(from, from + static_cast<std::ptrdiff_t>(perColumn));
    }
  }
  keptBytes_ += (last - first) * GetColumnBytes();
  MarkReady(first, last);
  return true;
}

bool CSpectrogramViewerCache::WriteKeptColumns() {
  // Only this thread changes the columns kept, so it reads them unlocked.
  if (kept_.empty()) return true;
  std::vector<std::int64_t> columns;
  columns.reserve(kept_.size());
  for (const auto& entry : kept_) columns.push_back(entry.first);
  std::sort(columns.begin(), columns.end());
  std::vector<CSpectrogramPixel> run;
  // Neighbouring columns go in one write.
  for (std::size_t i = 0; i < columns.size();) {
    std::size_t j = i;
    run.clear();
    do {
      const std::vector<CSpectrogramPixel>& pixels = kept_.find(columns[j])->second;
      run.insert(run.end(), pixels.begin(), pixels.end());
      ++j;
    } while (j < columns.size() && columns[j] == columns[j - 1] + 1);
    if (!WriteColumns(columns[i], run.data(), j - i)) return false;
    i = j;
  }
  // Forgotten only once written: a ready column not kept is in the file.
  std::lock_guard<std::mutex> lock(keptLock_);
  kept_.clear();
  keptBytes_ = 0;
  return true;
}

// From 60 to 70 this sets bits 60 to 63 of word 0 (count 4) and bits 0 to 5 of word 1 (count 6). A
// full word is shifted apart because a shift by 64 is undefined; bits that were set already add
// nothing to readyCount_.
void CSpectrogramViewerCache::MarkReady(std::int64_t first, std::int64_t last) {
  for (std::int64_t column = first; column < last;) {
    const std::int64_t word = column >> 6;
    const std::int64_t end = std::min(last, (word + 1) << 6);
    const int low = static_cast<int>(column & 63);
    const int count = static_cast<int>(end - column);
    const std::uint64_t mask = (count == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << count) - 1)) << low;
    const std::uint64_t before = ready_[static_cast<std::size_t>(word)].fetch_or(mask, std::memory_order_acq_rel);
    readyCount_ += std::popcount(mask & ~before);
    column = end;
  }
  progress_.store(static_cast<float>(static_cast<double>(readyCount_) / static_cast<double>(columns_)),
                  std::memory_order_release);
}

// False once complete, when every column is in the file; otherwise copies each channel's bins for
// the column.
bool CSpectrogramViewerCache::ReadKeptColumn(std::int64_t column, CSpectrogramPixels* out) const {
  if (complete_.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(keptLock_);
  const auto found = kept_.find(column);
  if (found == kept_.end()) return false;
  const auto bins = static_cast<std::ptrdiff_t>(GetHop()) + 1;
  for (int c = 0; c < channels_; ++c) {
    const auto from = found->second.begin() + c * bins;
    out[c].assign(from, from + bins);
  }
  return true;
}

// Closes the reader and file, keeps the reason, and clears path_ so OpenCacheStream fails; failed_
// is set last.
void CSpectrogramViewerCache::FailBuild(const std::string& why) {
  reader_.Close();
  buildFile_.Abandon();
  SetFailure(why);
  {
    std::lock_guard<std::mutex> lock(lock_);
    path_.clear();
  }
  failed_.store(true, std::memory_order_release);
}

// Accepts up to the column count itself and checks that the stream really reached the offset.
bool CSpectrogramViewerCache::SeekColumn(std::int64_t column) {
  if (column < 0 || column > GetSpectrogramColumnCount(frames_, GetHop())) return false;
  const std::int64_t offset = kSpectrogramHeaderSize + column * GetColumnBytes();
  cacheStream_.SetPosition(offset);
  return cacheStream_.GetPosition() == offset;
}

// Reads up to the size asked for; a short read shrinks the pixels, which the caller pads black.
bool CSpectrogramViewerCache::ReadColumnBytes(CSpectrogramPixels& pixels) {
  if (pixels.empty()) return false;
  const std::size_t read = cacheStream_.IsOpen() ? cacheStream_.Read(pixels.data(), pixels.size() * 3) : 0;
  pixels.resize(read / 3);
  return true;
}

// With hop 256, position 600 gives t 2.34375: columns 2 and 3, blended at 0.34375. The pair stays
// buffered while the column does not change.
bool CSpectrogramViewerCache::ReadColumnAt(std::int64_t position, std::vector<CSpectrogramPixels>& out) {
  if (!cacheStream_.IsOpen() || position < 0 || position > frames_ || !IsPositionReady(position)) return false;
  const int hop = GetHop();
  const double t = static_cast<double>(position) / hop;
  const auto column = static_cast<std::int64_t>(t);
  const auto fraction = static_cast<float>(t - static_cast<double>(column));
  const auto bins = static_cast<std::size_t>(hop) + 1;
  if (columnBuffer_.empty() || columnTag_ != column) {
    columnBuffer_.assign(2 * static_cast<std::size_t>(channels_), CSpectrogramPixels(bins));
    // Kept columns are taken before the file is read: one no longer kept
    // has been written by then.
    const bool kept[2] = {ReadKeptColumn(column, columnBuffer_.data()),
                          ReadKeptColumn(column + 1, columnBuffer_.data() + channels_)};
    // Kept halves are not read from the file: if only column 2 is kept, only column 3 is read,
    // from its own offset.
    const int firstRead = kept[0] ? 1 : 0;
    const int lastRead = kept[1] ? 1 : 2;
    // A column's channels lie in turn and the next column follows, so the halves read one after
    // another from a single seek.
    if (firstRead < lastRead && SeekColumn(column + firstRead)) {
      for (int half = firstRead; half < lastRead; ++half) {
        for (int c = 0; c < channels_; ++c) {
          CSpectrogramPixels& pixels = columnBuffer_[static_cast<std::size_t>(half * channels_ + c)];
          ReadColumnBytes(pixels);
          pixels.resize(bins, CSpectrogramPixel{{0, 0, 0}});
        }
      }
    } else if (firstRead < lastRead) {
      // Nothing sensible was read: black this time, and no pair is kept.
      for (CSpectrogramPixels& pixels : columnBuffer_) pixels.assign(bins, CSpectrogramPixel{{0, 0, 0}});
      out.resize(static_cast<std::size_t>(channels_));
      for (int c = 0; c < channels_; ++c) out[c] = columnBuffer_[c];
      columnBuffer_.clear();
      return true;
    }
    columnTag_ = column;
  }
  out.resize(static_cast<std::size_t>(channels_));
  // Each channel blends the column with the next by the fraction.
  for (int c = 0; c < channels_; ++c) BlendColumns(columnBuffer_[c], columnBuffer_[channels_ + c], fraction, out[c]);
  return true;
}

// Moves, or with keepOld copies, each "<old key>_<N>.svc" to the new key's name and returns how
// many were carried.
int CSpectrogramViewerCache::CarryCacheFiles(const std::string& oldKey, const RiffWave::CCacheIdentity& to,
                                             bool keepOld) {
  const std::string folder = GetCacheFolder();
  if (folder.empty() || oldKey.empty() || to.key.empty()) return 0;
  const std::string head = oldKey + "_";
  const std::string tail = kCacheExtension;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // "<old key>_<N>.svc" and nothing else: never a file still being built.
      if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
          name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        continue;
      const std::string n = name.substr(head.size(), name.size() - head.size() - tail.size());
      // N must be all digits, so names with anything more, such as a temporary suffix, are left.
      if (std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) names.push_back(n);
    }
    ::closedir(dir);
  }
  const bool building = IsBuilding();
  // The new fingerprint pairs the same samples with the new file stamp.
  const std::uint64_t fingerprint = RiffWave::GetCacheFingerprint(sampleFingerprint_, to.fileStamp);
  int carried = 0;
  for (const std::string& n : names) {
    const std::string from = folder + head + n + tail;
    const std::string path = folder + to.key + "_" + n + tail;
    // Held for each file, so path_ cannot change between its comparisons and its update.
    std::lock_guard<std::mutex> lock(lock_);
    // The file a running build will write is left to the build.
    if (building && from == path_) continue;
    // Only the files of the open recording's samples and file.
    if (!CarryCacheFile(from, path, keepOld, kSpectrogramFingerprintAt, fingerprint_, fingerprint)) continue;
    // path_ follows the carried file, so GetPath and OpenCacheStream find it by its new name.
    if (from == path_) path_ = path;
    ++carried;
  }
  // The fingerprint changes only when at least one file was carried.
  if (carried > 0) fingerprint_ = fingerprint;
  return carried;
}

}  // namespace Wave
