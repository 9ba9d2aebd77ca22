#include "audio/wave_overview.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>

#include "foundation/paths.h"

namespace Wave {

// The file stores little-endian values, written straight from memory.
static_assert(std::endian::native == std::endian::little);

std::int64_t GetOverviewBlockCount(std::int64_t frames) {
  if (frames <= 0) return 0;
  return (frames + kOverviewBlockFrames - 1) / kOverviewBlockFrames;
}

std::int64_t GetCacheFileSize(std::int64_t frames, int channels) {
  return GetOverviewBlockCount(frames) * channels * 4;
}

bool IsCacheFileValid(const std::string& path, std::int64_t frames, int channels) {
  if (path.empty()) return false;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  return static_cast<std::int64_t>(status.st_size) == GetCacheFileSize(frames, channels);
}

namespace {

template <int Width>
void ComputePairs(const std::uint8_t* bytes, std::size_t frames, int channels, std::size_t blockFrames,
                  std::int16_t* pairs) {
  const std::size_t stride = static_cast<std::size_t>(channels) * Width;
  for (std::size_t start = 0; start < frames; start += blockFrames) {
    const std::size_t n = std::min(frames - start, blockFrames);
    const std::uint8_t* block = bytes + start * stride;
    for (int c = 0; c < channels; ++c) {
      const std::uint8_t* sample = block + static_cast<std::size_t>(c) * Width;
      std::int16_t high = SampleToInt16(sample, Width);
      std::int16_t low = high;
      for (std::size_t i = 1; i < n; ++i) {
        const std::int16_t s = SampleToInt16(sample + i * stride, Width);
        high = std::max(high, s);
        low = std::min(low, s);
      }
      *pairs++ = high;
      *pairs++ = low;
    }
  }
}

}  // namespace

bool ComputeBlockPeaks(const std::uint8_t* bytes, std::size_t frames, int channels, int bytesPerSample,
                       int blockFrames, std::int16_t* pairs) {
  if (channels < 1 || blockFrames < 1) return false;
  const auto n = static_cast<std::size_t>(blockFrames);
  switch (bytesPerSample) {
    case 1:
      ComputePairs<1>(bytes, frames, channels, n, pairs);
      return true;
    case 2:
      ComputePairs<2>(bytes, frames, channels, n, pairs);
      return true;
    case 3:
      ComputePairs<3>(bytes, frames, channels, n, pairs);
      return true;
    default:
      return false;
  }
}

int SplitPairs(const std::int16_t* values, std::size_t count, int channels, int blocksPerColumn,
               Int16ChannelSet& out) {
  if (channels < 1 || blocksPerColumn < 1) {
    out.clear();
    return 0;
  }
  const std::size_t k = static_cast<std::size_t>(blocksPerColumn);
  const std::size_t blockValues = static_cast<std::size_t>(channels) * 2;
  const std::size_t columns = count / k / 2 / static_cast<std::size_t>(channels);
  out.resize(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    std::vector<std::int16_t>& channel = out[static_cast<std::size_t>(c)];
    channel.resize(columns * 2);
    for (std::size_t j = 0; j < columns; ++j) {
      const std::int16_t* pair = values + j * k * blockValues + static_cast<std::size_t>(c) * 2;
      std::int16_t high = pair[0];
      std::int16_t low = pair[1];
      for (std::size_t m = 1; m < k; ++m) {
        pair += blockValues;
        high = std::max(high, pair[0]);
        low = std::min(low, pair[1]);
      }
      channel[j * 2] = high;
      channel[j * 2 + 1] = low;
    }
  }
  return static_cast<int>(columns);
}

CWaveOverviewWriter::~CWaveOverviewWriter() {
  CCriticalSectionLock lock(lock_);
  output_.Close();
  copy_.clear();
}

bool CWaveOverviewWriter::Open(const std::string& path, std::size_t expectedValues) {
  if (path.empty()) return false;
  if (!WideUse::CreateFolder(WideUse::CSplitPath(path).GetFolder())) return false;
  CCriticalSectionLock lock(lock_);
  if (!output_.OpenShared(path, "w", WideUse::kShareDenyWrite)) return false;
  output_.SetBuffered(false);
  failed_ = false;
  copy_.clear();
  copy_.reserve(expectedValues);
  return true;
}

bool CWaveOverviewWriter::Append(const std::uint8_t* bytes, std::size_t byteCount, int channels, int blockAlign,
                                 std::vector<std::int16_t>& pairs) {
  CCriticalSectionLock lock(lock_);
  if (!output_.IsOpen() || channels < 1 || blockAlign < 1) return false;
  const int width = blockAlign / channels;
  if (width < 1 || width > 3) return false;
  const std::size_t frames = byteCount / static_cast<std::size_t>(blockAlign);
  const std::size_t values =
      static_cast<std::size_t>(GetOverviewBlockCount(static_cast<std::int64_t>(frames))) * channels * 2;
  if (pairs.size() < values) return false;
  if (!ComputeOverviewPairs(bytes, frames, channels, width, pairs.data())) return false;
  const std::size_t byteLength = values * sizeof(std::int16_t);
  if (output_.Write(pairs.data(), byteLength) != byteLength) {
    failed_ = true;
    return false;
  }
  copy_.insert(copy_.end(), pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(values));
  return true;
}

bool CWaveOverviewWriter::Close() {
  CCriticalSectionLock lock(lock_);
  const bool wasOpen = output_.IsOpen();
  const bool closed = output_.Close();
  copy_.clear();
  const bool ok = wasOpen && closed && !failed_;
  failed_ = false;
  return ok;
}

bool CWaveOverviewWriter::IsOpen() {
  CCriticalSectionLock lock(lock_);
  return output_.IsOpen();
}

bool CWaveOverviewWriter::CopyPairs(std::int64_t first, std::int64_t maxCount, std::vector<std::int16_t>& out) {
  CCriticalSectionLock lock(lock_);
  if (!output_.IsOpen()) return false;
  const auto size = static_cast<std::int64_t>(copy_.size());
  if (first < 0 || first >= size || maxCount <= 0) return true;
  const std::int64_t count = std::min(maxCount, size - first);
  out.insert(out.end(), copy_.begin() + first, copy_.begin() + first + count);
  return true;
}

}  // namespace Wave
