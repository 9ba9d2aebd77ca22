/*
 * Writes and checks overview caches: a fixed-size header of version, channel count and
 * fingerprint, followed by a (maximum, minimum) pair of 16-bit values for every channel of every
 * block of frames, blocks outer. The writer writes under the path plus a part suffix and keeps an
 * in-memory mirror of every value written, which CopyPairs serves while the file is still open.
 * Close renames the part file onto the path only after a clean run; otherwise, or on destruction
 * while open, the part file is deleted. The peak scan uses whole vectors for channel counts
 * dividing 16 and goes frame by frame otherwise; SplitPairs merges groups of blocks into display
 * columns.
 */
#include "audio/wave_overview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <bit>

#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "platform/dsp/target_clones.h"
#include "foundation/temp_objector.h"

namespace Wave {

// The file stores little-endian values, written straight from memory.
static_assert(std::endian::native == std::endian::little);

// Ceiling division: with blocks of B frames, B frames give 1 block and B+1 give 2, while zero or
// negative frame counts give none.
std::int64_t GetOverviewBlockCount(std::int64_t frames) {
  if (frames <= 0) return 0;
  return (frames + kOverviewBlockFrames - 1) / kOverviewBlockFrames;
}

std::string CWaveOverviewHeader::ToBytes() const {
  // Bytes outside the three fields stay zero.
  std::string bytes(kOverviewHeaderSize, '\0');
  WideUse::PutLe(bytes, 0, kVersion, 4);
  WideUse::PutLe(bytes, 4, channels, 4);
  WideUse::PutLe(bytes, kOverviewFingerprintAt, fingerprint, 8);
  return bytes;
}

bool CWaveOverviewHeader::FromBytes(const std::string& bytes) {
  // A buffer shorter than the header size, or one of another version, is rejected and the fields
  // keep their values.
  if (bytes.size() < static_cast<std::size_t>(kOverviewHeaderSize) || WideUse::GetLe(bytes, 0, 4) != kVersion)
    return false;
  channels = static_cast<std::uint32_t>(WideUse::GetLe(bytes, 4, 4));
  fingerprint = WideUse::GetLe(bytes, kOverviewFingerprintAt, 8);
  return true;
}

std::int64_t GetCacheFileSize(std::int64_t frames, int channels) {
  // Each channel of each block adds one pair of 16-bit values, which is 4 bytes.
  return kOverviewHeaderSize + GetOverviewBlockCount(frames) * channels * 4;
}

bool IsCacheFileValid(const std::string& path, std::int64_t frames, int channels, std::uint64_t fingerprint) {
  // An empty path or a zero fingerprint is refused outright.
  if (path.empty() || fingerprint == 0) return false;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  // The size check comes first, so a file whose length differs from what the frame and channel
  // counts require is refused without being opened.
  if (static_cast<std::int64_t>(status.st_size) != GetCacheFileSize(frames, channels)) return false;
  WideUse::CFileStream stream;
  std::string bytes(kOverviewHeaderSize, '\0');
  CWaveOverviewHeader header;
  // A short header read fails, as does a header that does not parse or that names another channel
  // count or fingerprint.
  return stream.Open(path, "r") && stream.Read(bytes) == bytes.size() && header.FromBytes(bytes) &&
         header.channels == static_cast<std::uint32_t>(channels) && header.fingerprint == fingerprint;
}

int SplitPairs(const std::int16_t* values, std::size_t count, int channels, int blocksPerColumn,
               CInt16Channels& out) {
  if (channels < 1 || blocksPerColumn < 1) {
    out.clear();
    return 0;
  }
  // Each output column merges k consecutive blocks, and a block holds one pair per channel, so
  // blockValues is channels × 2.
  const std::size_t k = static_cast<std::size_t>(blocksPerColumn);
  const std::size_t blockValues = static_cast<std::size_t>(channels) * 2;
  // Only whole groups of k blocks make columns, and trailing values are dropped. With 2 channels,
  // k = 3 and 26 values, 26/3/2/2 gives 2 columns in integer division.
  const std::size_t columns = count / k / 2 / static_cast<std::size_t>(channels);
  out.resize(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    std::vector<std::int16_t>& channel = out[static_cast<std::size_t>(c)];
    channel.resize(columns * 2);
    for (std::size_t j = 0; j < columns; ++j) {
      // pair points at channel c's pair in the first block of column j, and each step of
      // blockValues reaches the same channel in the next block.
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

// A writer destroyed while open removes its part file, so an unfinished overview never appears
// under the final name.
CWaveOverviewWriter::~CWaveOverviewWriter() {
  CCriticalSectionLock lock(lock_);
  if (output_.IsOpen()) {
    output_.Close();
    ::unlink((path_ + kPartSuffix).c_str());
  }
  copy_.clear();
}

bool CWaveOverviewWriter::Open(const std::string& path, const CWaveOverviewHeader& header,
                               std::size_t expectedValues) {
  if (path.empty()) return false;
  // The folder is created before the lock is taken, and failing to create it fails Open.
  if (!WideUse::CreateFolder(WideUse::CSplitPath(path).GetFolder())) return false;
  CCriticalSectionLock lock(lock_);
  // Data goes to the path plus the part suffix, and the final name appears only at a successful
  // Close.
  if (!output_.OpenShared(path + kPartSuffix, "w", WideUse::kShareDenyWrite)) return false;
  path_ = path;
  output_.SetBuffered(false);
  const std::string bytes = header.ToBytes();
  if (output_.Write(bytes.data(), bytes.size()) != bytes.size()) {
    output_.Close();
    ::unlink((path + kPartSuffix).c_str());
    return false;
  }
  // A previous run's failure and mirror are reset only once the header was written, and the mirror
  // reserves room for the expected values.
  failed_ = false;
  copy_.clear();
  copy_.reserve(expectedValues);
  return true;
}

namespace {

// 16 samples in one vector register (two on processors without AVX2), and
// the same for loads from any 2-byte boundary.
using Lanes = std::int16_t __attribute__((vector_size(32)));
using UnalignedLanes = std::int16_t __attribute__((vector_size(32), aligned(2)));
// kLanes spans two vectors: 2 × 16 = 32 samples per step, so kHalf is 16.
constexpr int kLanes = 2 * static_cast<int>(sizeof(Lanes) / sizeof(std::int16_t));

// Blocks of interleaved samples of C channels, C dividing kLanes / 2: lane j of
// the running extremes only ever sees channel j % C, so that the scan runs
// on whole vectors; C is a constant, so the lane-to-channel steps cost nothing.
template <int C>
inline __attribute__((always_inline)) void LanedBlockPeaks(const std::int16_t* values, int frames, int blockFrames,
                                                           std::int16_t* pairs) {
  // Lane j starts at a sample of channel j % C, and every later load lies a multiple of C samples
  // further on, which holds because C divides 16. Each lane therefore sees one channel only.
  static_assert((kLanes / 2) % C == 0);
  constexpr int kHalf = kLanes / 2;
  for (int start = 0; start < frames; start += blockFrames) {
    // count is in samples, not frames, and the last block may be short.
    const int count = std::min(frames - start, blockFrames) * C;
    const std::int16_t* block = values + static_cast<std::ptrdiff_t>(start) * C;
    std::int16_t high[kHalf], low[kHalf];
    int i = 0;
    // Blocks shorter than two vectors skip the vector scan and start from their first frame.
    if (count >= kLanes) {
      // Any samples of the block start the lanes, as long as each lane
      // starts with one of its own channel.
      Lanes high0 = *reinterpret_cast<const UnalignedLanes*>(block);
      Lanes high1 = *reinterpret_cast<const UnalignedLanes*>(block + kHalf);
      Lanes low0 = high0, low1 = high1;
      for (; i + kLanes <= count; i += kLanes) {
        const Lanes a = *reinterpret_cast<const UnalignedLanes*>(block + i);
        const Lanes b = *reinterpret_cast<const UnalignedLanes*>(block + i + kHalf);
        high0 = a > high0 ? a : high0;
        high1 = b > high1 ? b : high1;
        low0 = a < low0 ? a : low0;
        low1 = b < low1 ? b : low1;
      }
      // Fold the lanes in halves down to one per channel.
      const Lanes highLanes = high0 > high1 ? high0 : high1;
      const Lanes lowLanes = low0 < low1 ? low0 : low1;
      for (int j = 0; j < kHalf; ++j) {
        high[j] = highLanes[j];
        low[j] = lowLanes[j];
      }
      // With C = 2, widths 8, 4 and 2 fold the 16 lanes until lanes 0 and 1 hold channels 0 and 1.
      // With C = 16 no fold runs.
      for (int width = kHalf / 2; width >= C; width /= 2) {
        for (int j = 0; j < width; ++j) {
          high[j] = std::max(high[j], high[j + width]);
          low[j] = std::min(low[j], low[j + width]);
        }
      }
    } else {
      for (int c = 0; c < C; ++c) high[c] = low[c] = block[c];
    }
    // The frames after the last whole run of lanes.
    for (; i < count; i += C) {
      for (int c = 0; c < C; ++c) {
        high[c] = std::max(high[c], block[i + c]);
        low[c] = std::min(low[c], block[i + c]);
      }
    }
    for (int c = 0; c < C; ++c) {
      *pairs++ = high[c];
      *pairs++ = low[c];
    }
  }
}

// Any other channel count, frame by frame.
void ScalarBlockPeaks(const std::int16_t* values, int frames, int channels, int blockFrames, std::int16_t* pairs) {
  std::int16_t high[kMaxPacketChannels], low[kMaxPacketChannels];
  for (int start = 0; start < frames; start += blockFrames) {
    const int end = std::min(frames, start + blockFrames);
    const std::int16_t* frame = values + static_cast<std::ptrdiff_t>(start) * channels;
    // Each block's extremes start from its own first frame, and the loop never yields an empty
    // block.
    for (int c = 0; c < channels; ++c) high[c] = low[c] = frame[c];
    for (int f = start; f < end; ++f, frame += channels) {
      for (int c = 0; c < channels; ++c) {
        high[c] = std::max(high[c], frame[c]);
        low[c] = std::min(low[c], frame[c]);
      }
    }
    for (int c = 0; c < channels; ++c) {
      *pairs++ = high[c];
      *pairs++ = low[c];
    }
  }
}

// (maximum, minimum) of every channel over blocks of `blockFrames` frames of
// interleaved 16-bit samples, into `pairs` blocks outer and channels inner:
// the file's own order, without splitting the channels first.
VAD_DSP_CLONES void InterleavedBlockPeaks(const std::int16_t* values, int frames, int channels, int blockFrames,
                                          std::int16_t* pairs) {
  // Counts 1, 2, 4, 8 and 16 divide 16 and take the vector path; 3 or 6 channels, for example, go
  // frame by frame.
  switch (channels) {
    case 1:
      return LanedBlockPeaks<1>(values, frames, blockFrames, pairs);
    case 2:
      return LanedBlockPeaks<2>(values, frames, blockFrames, pairs);
    case 4:
      return LanedBlockPeaks<4>(values, frames, blockFrames, pairs);
    case 8:
      return LanedBlockPeaks<8>(values, frames, blockFrames, pairs);
    case 16:
      return LanedBlockPeaks<16>(values, frames, blockFrames, pairs);
    default:
      return ScalarBlockPeaks(values, frames, channels, blockFrames, pairs);
  }
}

}  // namespace

bool CWaveOverviewWriter::Append(const CRawWavePacket& packet, std::vector<std::int16_t>& pairs) {
  CCriticalSectionLock lock(lock_);
  if (!output_.IsOpen()) return false;
  const int channels = packet.GetChannels();
  const int width = packet.GetBytesPerSample();
  // Only packed interleaved frames of 1- to 3-byte samples are accepted.
  if (channels < 1 || width < 1 || width > 3 || packet.GetBlockAlign() != channels * width) return false;
  const auto frames = static_cast<std::size_t>(packet.GetFrameCount());
  // The value count is two per channel per block, counted with GetOverviewBlockCount on this
  // packet's frames.
  const std::size_t values = static_cast<std::size_t>(GetOverviewBlockCount(static_cast<std::int64_t>(frames))) *
                             static_cast<std::size_t>(channels) * 2;
  // pairs is caller-owned scratch of at least that size, and anything beyond the value count is
  // neither written nor mirrored.
  if (pairs.size() < values) return false;
  // 16-bit samples are scanned where they lie, the others as 16 bits first.
  WideUse::CTempObjector<std::vector<std::int16_t>> converted;
  // 16-bit data is scanned in place, while other widths are converted into a temporary buffer. A
  // failed conversion fails Append without marking the writer failed.
  const std::int16_t* samples = width == 2 ? reinterpret_cast<const std::int16_t*>(packet.GetData())
                                           : packet.GetInt16Samples(*converted);
  if (samples == nullptr) return false;
  InterleavedBlockPeaks(samples, static_cast<int>(frames), channels, kFramesPerBlock, pairs.data());
  const std::size_t byteLength = values * sizeof(std::int16_t);
  if (output_.Write(pairs.data(), byteLength) != byteLength) {
    // A short write marks the writer failed, so Close discards the part file.
    failed_ = true;
    return false;
  }
  // Only values that reached the file are mirrored.
  copy_.insert(copy_.end(), pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(values));
  return true;
}

bool CWaveOverviewWriter::Close() {
  CCriticalSectionLock lock(lock_);
  const bool wasOpen = output_.IsOpen();
  // Close is called even when nothing is open, and the mirror is dropped either way.
  const bool closed = output_.Close();
  copy_.clear();
  bool ok = wasOpen && closed && !failed_;
  failed_ = false;
  if (wasOpen) {
    const std::string part = path_ + kPartSuffix;
    // The rename happens only for a writer that was open, closed cleanly and saw no failed write;
    // in every other case the part file is removed.
    ok = ok && ::rename(part.c_str(), path_.c_str()) == 0;
    if (!ok) ::unlink(part.c_str());
  }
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
  // Positions count int16 values in the mirror, not pairs. A start outside the mirror or a
  // non-positive count appends nothing but still succeeds while the writer is open.
  if (first < 0 || first >= size || maxCount <= 0) return true;
  // With 10 values, first 8 and maxCount 5, the count is clipped to 2.
  const std::int64_t count = std::min(maxCount, size - first);
  out.insert(out.end(), copy_.begin() + first, copy_.begin() + first + count);
  return true;
}

}  // namespace Wave
