#include "audio/spectrogram_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "audio/cache_folder.h"
#include "audio/wave_packet.h"
#include "foundation/paths.h"
#include "platform/file_io.h"
#include "wavefile/cache_file_key.h"

namespace Wave {

namespace {

// Frames read per block: the build slides over the block in memory, so the
// file is read in large pieces whatever the hop.
constexpr int kReadBlockFrames = 16384;

constexpr char kCacheExtension[] = ".svc";

void PutLe(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetLe(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

bool IsSupportedFormat(const RiffWave::CFormatChunk& format, std::int64_t frames) {
  if (format.wFormatTag != RiffWave::CFormatChunk::kFormatPcm) return false;
  if (format.nChannels < 1 || format.nChannels > kMaxPacketChannels) return false;
  if (frames < 0 || frames >= (std::int64_t{1} << 32) || format.nSamplesPerSec < 1) return false;
  const int bytesPerSample = format.nBlockAlign / format.nChannels;
  return bytesPerSample >= 1 && bytesPerSample <= 3;
}

}  // namespace

std::int64_t GetSpectrogramColumnCount(std::int64_t frames, int hop) {
  if (hop < 1 || frames < 0) return 0;
  return frames / hop + (frames % hop != 0 ? 2 : 1);
}

std::int64_t GetSpectrogramCacheFileSize(std::int64_t frames, int channels, int fftSize) {
  const int hop = fftSize / 2;
  return kSpectrogramHeaderSize +
         GetSpectrogramColumnCount(frames, hop) * channels * (std::int64_t{hop} + 1) * 3;
}

std::string CSpectrogramCacheHeader::ToBytes() const {
  std::string bytes(kSpectrogramHeaderSize, '\0');
  PutLe(bytes, 0, channels, 4);
  PutLe(bytes, 4, static_cast<std::uint32_t>(fftSize), 4);
  PutLe(bytes, 8, static_cast<std::uint64_t>(frames), 8);
  return bytes;
}

bool CSpectrogramCacheHeader::FromBytes(const std::string& bytes) {
  if (bytes.size() < static_cast<std::size_t>(kSpectrogramHeaderSize)) return false;
  channels = static_cast<std::uint32_t>(GetLe(bytes, 0, 4));
  fftSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLe(bytes, 4, 4)));
  frames = static_cast<std::int64_t>(GetLe(bytes, 8, 8));
  return true;
}

CSpectrogramViewerCache::CSpectrogramViewerCache()
    : reader_(&CDefaultWavePacketInterrupter::GetDefault()) {
  const std::string temp = WideUse::GetTempFolder();
  if (!temp.empty()) SetCacheFolder(temp + "SVCache");
}

CSpectrogramViewerCache::~CSpectrogramViewerCache() { Close(); }

bool CSpectrogramViewerCache::Open(const std::string& path, int fftSize) {
  if (fftSize < 2 || !std::has_single_bit(static_cast<unsigned>(fftSize)) ||
      fftSize / 2 > kMaxPacketFrames || !Platform::Dsp::IsFftSize(fftSize)) {
    return false;
  }
  Close();
  fftSize_ = fftSize;
  if (!reader_.Open(path) || !IsSupportedFormat(reader_.GetFormat(), reader_.GetFrameCount())) {
    Close();
    return false;
  }
  const std::string cachePath = GetCacheFilePath(reader_.GetModel().data, fftSize);
  if (cachePath.empty()) {
    // A recording that cannot be identified gets no cache: any name would be
    // shared with unrelated recordings.
    Close();
    return false;
  }
  hasData_ = true;
  channels_ = reader_.GetFormat().nChannels;
  frames_ = reader_.GetFrameCount();
  sampleRate_ = reader_.GetFormat().nSamplesPerSec;
  {
    std::lock_guard<std::mutex> lock(lock_);
    path_ = cachePath;
  }
  if (IsCacheFileValid(cachePath)) {
    progress_.store(1.0f, std::memory_order_release);
    return true;
  }
  progress_.store(0.0f, std::memory_order_release);
  buildThread_ = std::make_unique<WideUse::CSimpleThread>(this, &CSpectrogramViewerCache::Build);
  if (!buildThread_->IsRunning() && !HasFailed() && GetProgress() != 1.0f) {
    // The thread never started: nothing will be built.
    FailBuild({});
  }
  return true;
}

void CSpectrogramViewerCache::Close() {
  buildThread_.reset();
  columnTag_ = 0;
  cacheStream_.Close();
  {
    std::lock_guard<std::mutex> lock(lock_);
    path_.clear();
  }
  reader_.Close();
  failed_.store(false, std::memory_order_release);
  columnBuffer_.clear();
  hasData_ = false;
  channels_ = 0;
  frames_ = 0;
  sampleRate_ = 0;
}

bool CSpectrogramViewerCache::IsBuilding() const { return buildThread_ != nullptr && buildThread_->IsRunning(); }

bool CSpectrogramViewerCache::SetCacheFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  std::lock_guard<std::mutex> lock(lock_);
  folder_ = path;
  return true;
}

std::string CSpectrogramViewerCache::GetCacheFolder() const {
  std::lock_guard<std::mutex> lock(lock_);
  return WideUse::AddBackslash(folder_);
}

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

std::string CSpectrogramViewerCache::GetCacheFilePath(const RiffWave::CDataChunk& data, int fftSize) const {
  const std::string key = RiffWave::GetCacheFileKey(data);
  if (key.empty()) return {};
  return GetCacheFolder() + key + "_" + std::to_string(fftSize) + kCacheExtension;
}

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
         header.frames == frames_;
}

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

void CSpectrogramViewerCache::Build(WideUse::CSimpleThread* thread) {
  failed_.store(false, std::memory_order_release);
  progress_.store(0.0f, std::memory_order_release);
  const std::string path = GetPath();
  try {
    if (!PruneCacheFolder(GetMaxFileCount()) || !SetCacheFolder(GetCacheFolder())) {
      FailBuild(path);
      return;
    }
    // Written under a new name of its own, made exclusively, and renamed over
    // the cache's name only when complete: no half-written file ever carries
    // that name, and no link planted in a shared folder is written through.
    // A cache lost in a crash is only built again, so nothing is synced.
    Platform::CReplacementFile file;
    Platform::CReplacementFile::Options options;
    options.prefix = WideUse::CSplitPath(path).GetFileTitle() + "-";
    options.suffix = ".svc";
    options.syncFile = false;
    options.syncFolder = false;
    if (!file.Create(path, options) || !WriteFile(thread, file.TempPath()) || !file.Commit()) {
      FailBuild(path);
      return;
    }
    progress_.store(1.0f, std::memory_order_release);
  } catch (...) {
    // Out of memory: the build ends like any other failure.
    FailBuild(path);
  }
}

bool CSpectrogramViewerCache::WriteFile(WideUse::CSimpleThread* thread, const std::string& path) {
  WideUse::CFileStream out;
  if (!out.Open(path, "w")) return false;
  const CSpectrogramCacheHeader header{static_cast<std::uint32_t>(channels_), fftSize_, frames_};
  if (out.Write(header.ToBytes()) != static_cast<std::size_t>(kSpectrogramHeaderSize)) return false;

  const int n = fftSize_;
  const int hop = n / 2;
  const int bins = hop + 1;
  const int channels = channels_;
  const int blockFrames = hop * std::max(1, kReadBlockFrames / hop);
  CSpectrumColumn column(n);
  if (!column.IsValid()) return false;

  // Per channel: the last hop of the previous block, then this block padded
  // with zeros to whole hops, then room for the final column's zeros.
  const std::size_t stride = static_cast<std::size_t>(hop) + blockFrames + hop;
  std::vector<float> samples(stride * channels, 0.0f);
  std::vector<CSpectrogramPixel> pixels;
  CWavePacket packet;

  auto writeColumns = [&](int columns) {
    pixels.resize(static_cast<std::size_t>(columns) * channels * bins);
    CSpectrogramPixel* at = pixels.data();
    for (int k = 0; k < columns; ++k) {
      for (int c = 0; c < channels; ++c, at += bins) {
        column.ComputeGreyColumn(samples.data() + c * stride + static_cast<std::size_t>(k) * hop, n, at);
      }
    }
    return out.WriteTriples(pixels);
  };

  reader_.Seek(0);
  std::int64_t framesRead = 0;
  bool ended = false;
  while (framesRead < frames_) {
    if (thread->IsStopRequested()) return false;
    const int wanted = static_cast<int>(std::min<std::int64_t>(blockFrames, frames_ - framesRead));
    int got = ended ? 0 : reader_.ReadVector(packet, wanted);
    if (got < wanted) {
      // Data that ends before its declared length reads as silence, so the
      // file still has a column for every frame; a failed read fails.
      if (reader_.GetModel().data.HasReadFailed()) return false;
      ended = true;
    }
    for (int c = 0; c < channels; ++c) {
      float* block = samples.data() + c * stride + hop;
      if (got > 0) std::copy_n(packet.GetChannel(c), got, block);
      std::fill(block + std::max(got, 0), block + blockFrames + hop, 0.0f);
    }
    const int columns = (wanted + hop - 1) / hop;
    if (!writeColumns(columns)) return false;
    for (int c = 0; c < channels; ++c) {
      float* line = samples.data() + c * stride;
      std::copy_n(line + static_cast<std::size_t>(columns) * hop, hop, line);
    }
    framesRead += wanted;
    progress_.store(static_cast<float>(static_cast<double>(framesRead) / static_cast<double>(frames_)),
                    std::memory_order_release);
  }
  if (thread->IsStopRequested()) return false;
  // The final column: the last hop and zeros.
  for (int c = 0; c < channels; ++c) {
    float* line = samples.data() + c * stride;
    std::fill(line + hop, line + 2 * hop, 0.0f);
  }
  if (!writeColumns(1)) return false;
  const bool complete = out.GetSize() == GetSpectrogramCacheFileSize(frames_, channels_, fftSize_);
  return out.Close() && complete;
}

void CSpectrogramViewerCache::FailBuild(const std::string& path) {
  reader_.Close();
  if (!path.empty()) ::unlink(path.c_str());
  {
    std::lock_guard<std::mutex> lock(lock_);
    path_.clear();
  }
  failed_.store(true, std::memory_order_release);
}

bool CSpectrogramViewerCache::SeekColumn(std::int64_t column) {
  const int hop = GetHop();
  if (column < 0 || column > GetSpectrogramColumnCount(frames_, hop)) return false;
  const std::int64_t offset = kSpectrogramHeaderSize + column * channels_ * (std::int64_t{hop} + 1) * 3;
  cacheStream_.SetPosition(offset);
  if (cacheStream_.GetPosition() != offset) return false;
  columnTag_ = column;
  return true;
}

bool CSpectrogramViewerCache::ReadColumnBytes(CSpectrogramPixels& pixels) {
  if (pixels.empty()) return false;
  const std::size_t read = cacheStream_.IsOpen() ? cacheStream_.Read(pixels.data(), pixels.size() * 3) : 0;
  pixels.resize(read / 3);
  return true;
}

bool CSpectrogramViewerCache::ReadColumnAt(std::int64_t position, std::vector<CSpectrogramPixels>& out) {
  if (!cacheStream_.IsOpen() || position < 0 || position > frames_) return false;
  const int hop = GetHop();
  const double t = static_cast<double>(position) / hop;
  const auto column = static_cast<std::int64_t>(t);
  const auto fraction = static_cast<float>(t - static_cast<double>(column));
  const auto bins = static_cast<std::size_t>(hop) + 1;
  if (columnBuffer_.empty() || columnTag_ != column) {
    columnBuffer_.assign(2 * static_cast<std::size_t>(channels_), CSpectrogramPixels(bins));
    if (SeekColumn(column)) {
      for (CSpectrogramPixels& pixels : columnBuffer_) {
        ReadColumnBytes(pixels);
        pixels.resize(bins, CSpectrogramPixel{{0, 0, 0}});
      }
    } else {
      // Nothing sensible was read: black this time, and no pair is kept.
      for (CSpectrogramPixels& pixels : columnBuffer_) pixels.assign(bins, CSpectrogramPixel{{0, 0, 0}});
      out.resize(static_cast<std::size_t>(channels_));
      for (int c = 0; c < channels_; ++c) out[c] = columnBuffer_[c];
      columnBuffer_.clear();
      return true;
    }
  }
  out.resize(static_cast<std::size_t>(channels_));
  for (int c = 0; c < channels_; ++c) BlendColumns(columnBuffer_[c], columnBuffer_[channels_ + c], fraction, out[c]);
  return true;
}

int CSpectrogramViewerCache::CarryCacheFiles(const std::string& oldKey, const std::string& newKey) {
  const std::string folder = GetCacheFolder();
  if (folder.empty() || oldKey.empty() || newKey.empty() || oldKey == newKey) return 0;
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
      if (std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) names.push_back(n);
    }
    ::closedir(dir);
  }
  const bool building = IsBuilding();
  int carried = 0;
  for (const std::string& n : names) {
    const std::string from = folder + head + n + tail;
    const std::string to = folder + newKey + "_" + n + tail;
    std::lock_guard<std::mutex> lock(lock_);
    // The file a running build will write is left to the build.
    if ((building && from == path_) || ::rename(from.c_str(), to.c_str()) != 0) continue;
    if (from == path_) path_ = to;
    ++carried;
  }
  return carried;
}

}  // namespace Wave
