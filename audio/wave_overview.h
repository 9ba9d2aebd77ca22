#pragma once
// The waveform overview of a recording: for every block of 512 frames and
// every channel the largest and the smallest sample, as 16-bit values. The
// waveform is drawn from it when a pixel column covers 512 frames or more,
// so a zoomed-out view never reads the samples.
//
// The `.wvc` file holds nothing else: block after block, in each the
// channels in order, each as int16 maximum then int16 minimum, little-endian.
// The size alone tells a complete file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/critical_section.h"
#include "wavefile/file_stream.h"

namespace Wave {

// One vector of 16-bit values per channel: samples, or (maximum, minimum)
// pairs with the maximum first.
using Int16ChannelSet = std::vector<std::vector<std::int16_t>>;

inline constexpr int kOverviewBlockFrames = 512;

// Blocks of a recording of `frames` frames (the last one may be short).
std::int64_t GetOverviewBlockCount(std::int64_t frames);
// Bytes of a complete `.wvc` file: blocks x channels x 4.
std::int64_t GetCacheFileSize(std::int64_t frames, int channels);
// Whether `path` is a file (not a folder) of exactly GetCacheFileSize bytes.
// The content is not examined: the name already ties it to one version of
// the recording.
bool IsCacheFileValid(const std::string& path, std::int64_t frames, int channels);

// A PCM sample of 1 (unsigned), 2 or 3 (signed) little-endian bytes as 16
// bits: 8-bit values are centred and scaled by 256, 24-bit ones keep their
// upper 16 bits.
inline std::int16_t SampleToInt16(const std::uint8_t* sample, int bytesPerSample) {
  switch (bytesPerSample) {
    case 1:
      return static_cast<std::int16_t>((sample[0] - 128) * 256);
    case 2:
      return static_cast<std::int16_t>(sample[0] | (sample[1] << 8));
    default:
      return static_cast<std::int16_t>(sample[1] | (sample[2] << 8));
  }
}

// Summarises `frames` interleaved frames into `pairs`, blocks of
// `blockFrames` frames outer and channels inner, two values (maximum,
// minimum) each: ceil(frames / blockFrames) x channels x 2 values; the last
// block may be short. False, writing nothing, for a sample width other than
// 1, 2 or 3 bytes, a channel count or block length below 1.
bool ComputeBlockPeaks(const std::uint8_t* bytes, std::size_t frames, int channels, int bytesPerSample,
                       int blockFrames, std::int16_t* pairs);
// The same in blocks of 512 frames, as the `.wvc` file holds them.
inline bool ComputeOverviewPairs(const std::uint8_t* bytes, std::size_t frames, int channels, int bytesPerSample,
                                 std::int16_t* pairs) {
  return ComputeBlockPeaks(bytes, frames, channels, bytesPerSample, kOverviewBlockFrames, pairs);
}

// Turns `count` stored values (pairs of blocks, channels inner) into columns
// of `blocksPerColumn` blocks each: out gets one vector per channel with two
// values per whole column, the largest maximum and the smallest minimum of
// the column's blocks. Returns the number of whole columns.
int SplitPairs(const std::int16_t* values, std::size_t count, int channels, int blocksPerColumn,
               Int16ChannelSet& out);

// Writes the `.wvc` file of one build and keeps in memory every pair written
// since the file was opened, so that the waveform can be drawn from the part
// already built. One per waveform viewer. Its lock guards everything and is
// also the lock the cache reads the in-memory copy under.
class CWaveOverviewWriter {
 public:
  static constexpr int kFramesPerBlock = kOverviewBlockFrames;

  CWaveOverviewWriter() = default;
  ~CWaveOverviewWriter();
  CWaveOverviewWriter(const CWaveOverviewWriter&) = delete;
  CWaveOverviewWriter& operator=(const CWaveOverviewWriter&) = delete;

  // Creates the folder of `path` with its parents and opens the file
  // unbuffered, truncated, denying other writers; the copy is emptied and
  // `expectedValues` reserved for it. False for an empty path or when the
  // folder or file cannot be made.
  bool Open(const std::string& path, std::size_t expectedValues = 0);
  // Summarises interleaved PCM bytes (see ComputeOverviewPairs) into
  // `pairs`, which must hold at least blocks x channels x 2 values, writes
  // them to the file in one write and appends them to the copy. False when
  // no file is open, the format is not supported, `pairs` is too small, or
  // the write was short or failed; a failed write also makes Close fail.
  bool Append(const std::uint8_t* bytes, std::size_t byteCount, int channels, int blockAlign,
              std::vector<std::int16_t>& pairs);
  // Closes the file and empties the copy. False when any write since Open,
  // or the close itself, failed.
  bool Close();
  bool IsOpen();

  // While a file is open (a build runs): appends to `out` the copy's values
  // from index `first`, at most `maxCount` of them and no more than the copy
  // holds, and answers true. False, leaving `out` alone, when no file is
  // open. Open-test and copy are one locked step, so a build that ends in
  // between cannot hand out an emptied copy.
  bool CopyPairs(std::int64_t first, std::int64_t maxCount, std::vector<std::int16_t>& out);

  CCriticalSectionHolder& GetLock() { return lock_; }

 private:
  CCriticalSectionHolder lock_;
  WideUse::CFileStream output_;
  std::vector<std::int16_t> copy_;
  bool failed_ = false;
};

}  // namespace Wave
