#pragma once
// The waveform overview of a recording: for every block of 512 frames and
// every channel the largest and the smallest sample, as 16-bit values. The
// waveform is drawn from it when a pixel column covers 512 frames or more,
// so a zoomed-out view never reads the samples.
//
// The `.wvc` file (little-endian): a 16-byte header {uint32 version 1,
// uint32 channels, uint64 fingerprint of the samples it was built from and
// of the recording's file (RiffWave::GetCacheFingerprint)},
// then block after block, in each the channels in order, each as int16
// maximum then int16 minimum. The size tells a complete file; the header
// tells whose it is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/wave_packet.h"
#include "foundation/critical_section.h"
#include "wavefile/file_stream.h"

namespace Wave {

inline constexpr int kOverviewBlockFrames = 512;
inline constexpr int kOverviewHeaderSize = 16;
// Where the header holds the fingerprint.
inline constexpr int kOverviewFingerprintAt = 8;

// The header of a `.wvc` file.
struct CWaveOverviewHeader {
  // Files without it (earlier versions) and of other versions are built again.
  static constexpr std::uint32_t kVersion = 1;
  std::uint32_t channels = 0;
  std::uint64_t fingerprint = 0;  // RiffWave::GetCacheFingerprint

  // The 16 bytes as written.
  std::string ToBytes() const;
  // False when fewer than 16 bytes are given or the version is not kVersion.
  bool FromBytes(const std::string& bytes);
};

// Blocks of a recording of `frames` frames (the last one may be short).
std::int64_t GetOverviewBlockCount(std::int64_t frames);
// Bytes of a complete `.wvc` file: 16 + blocks x channels x 4.
std::int64_t GetCacheFileSize(std::int64_t frames, int channels);
// Whether `path` is a file (not a folder) of exactly GetCacheFileSize bytes
// whose header names the channels and the fingerprint (never 0) of the
// recording. The name ties a file to a recording's name, size and time; the
// fingerprint to its samples.
bool IsCacheFileValid(const std::string& path, std::int64_t frames, int channels, std::uint64_t fingerprint);

// Turns `count` stored values (pairs of blocks, channels inner) into columns
// of `blocksPerColumn` blocks each: out gets one vector per channel with two
// values per whole column, the largest maximum and the smallest minimum of
// the column's blocks. Returns the number of whole columns.
int SplitPairs(const std::int16_t* values, std::size_t count, int channels, int blocksPerColumn,
               CInt16Channels& out);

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

  // The name a cache is written under until it is complete: a build killed
  // midway leaves only this, never a partial file under the cache's name.
  static constexpr const char* kPartSuffix = ".part";

  // Creates the folder of `path` with its parents, opens `path` +
  // kPartSuffix unbuffered, truncated, denying other writers (the lock tells
  // a live build from debris), and writes `header` to it; the copy is
  // emptied and `expectedValues` reserved for it. False for an empty path or
  // when the folder or file cannot be made or written.
  bool Open(const std::string& path, const CWaveOverviewHeader& header, std::size_t expectedValues = 0);
  // Summarises the packet into `pairs`: per block of 512 frames (the last
  // may be short) and per channel its (maximum, minimum) as 16-bit values,
  // blocks outer and channels inner; `pairs` must hold at least blocks x
  // channels x 2 values. Writes them to the file in one write and appends
  // them to the copy. False when no file is open, the samples are not 1 to 3
  // bytes wide, `pairs` is too small, or the write was short or failed; a
  // failed write also makes Close fail.
  bool Append(const CRawWavePacket& packet, std::vector<std::int16_t>& pairs);
  // Closes the file, empties the copy and, when every write since Open and
  // the close succeeded, renames it to the path given to Open. False, with
  // the partial file removed, when anything failed.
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
  std::string path_;
  std::vector<std::int16_t> copy_;
  bool failed_ = false;
};

}  // namespace Wave
