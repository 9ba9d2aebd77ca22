#pragma once
// Reads the sample frames of a WAVE file in blocks without loading the file:
// plain PCM, floats per channel, one frame in every `step` for drawing, and
// reads at a playback rate with linear interpolation in either direction.
// Every consumer owns a reader of its own, with its own position and file
// handle; a reader has no lock, its owner serialises its use.
//
// Positions and counts are in frames. Reads stop at the end of the data and
// return fewer frames, then 0; with nothing open they return 0.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "audio/wave_packet.h"
#include "wavefile/data_chunk.h"
#include "wavefile/riff_wave_chunk.h"

namespace Wave {

// The interruption policy of the readers: this one never interrupts, so reads
// always run to completion. One process-wide instance serves every reader.
class CDefaultWavePacketInterrupter {
 public:
  static CDefaultWavePacketInterrupter& GetDefault();
};

}  // namespace Wave

namespace RiffWave {

// What decides whether a repeated Open may keep the file that is open: its
// last modification (to the nanosecond), its size and which file the path
// names. All zero when nothing is open.
struct CFileStamp {
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;

  // The stamp of `path`; all zero when it is empty or cannot be examined.
  static CFileStamp Of(const std::string& path);
  bool operator==(const CFileStamp&) const = default;
};

// One consumer's reader: its own parsed model of the file, its own handle
// on the data and its own position.
template <class DataRegion, class Interrupter>
class CRiffWaveReader {
 public:
  using Model = CRiffWaveChunk<DataRegion>;

  explicit CRiffWaveReader(Interrupter* interrupter) : interrupter_(interrupter) {}
  CRiffWaveReader(const CRiffWaveReader&) = delete;
  CRiffWaveReader& operator=(const CRiffWaveReader&) = delete;
  // Takes over the open file and its position.
  CRiffWaveReader(CRiffWaveReader&&) noexcept = default;

  // Keeps what is open, position included, when `path` names the open file
  // unchanged (same path, byte for byte, and same stamp); an empty path with
  // nothing open counts as unchanged. Otherwise parses the file anew, all
  // but its marks (ReadParts::kWithoutMarks). True
  // when a file with a data chunk is open afterwards; a file that cannot be
  // parsed leaves the reader closed.
  bool Open(const std::string& path);
  // Takes a copy of `model` when it differs from the one held, reopening its
  // data region on the model's file. Raises RiffWaveError 1, leaving the
  // reader as it was, when that file can no longer be opened.
  CRiffWaveReader& operator=(const Model& model);
  void Close();

  const Model& GetModel() const { return model_; }
  const CFormatChunk& GetFormat() const { return model_.format; }
  std::int64_t GetFrameCount() const { return model_.GetFrameCount(); }
  Interrupter* GetInterrupter() const { return interrupter_; }

  // Moves to `frame`, held to the data; returns the frame reached.
  std::int64_t Seek(std::int64_t frame);
  std::int64_t GetPosition() const;

  // Reads up to `frames` frames as they lie in the file; the packet gets the
  // file's channels and block align. Returns the frames read; 0 when the
  // packet cannot take that format.
  int Read(Wave::CRawWavePacket& raw, int frames);
  // The same converted to floats. At the end of the data every channel of
  // `out` is emptied and the result is 0.
  int ReadVector(Wave::CWavePacket& out, int frames);
  // Aligns the position down to a multiple of `step`, reads count × step
  // frames and keeps frames 0, step, 2 × step, ... as 16-bit values. Returns
  // the frames kept; the reader is left after the frames read.
  int ReadDecimated(Wave::CInt16Channels& out, int count, int step);
  // Up to `frames` frames at `rate` source frames per output frame, linearly
  // interpolated; backwards for a negative rate. `position` is the fractional
  // frame offset the caller keeps between calls. Successive calls deliver the
  // source frames in order without gaps or repeats; the reader is left where
  // the next call goes on. Returns the frames produced.
  int ReadWithRate(Wave::CWavePacket& out, float rate, int frames, float& position);

 private:
  int GetBlockAlign() const { return model_.format.nBlockAlign; }

  Interrupter* interrupter_;
  Model model_;
  CFileStamp stamp_;
};

extern template class CRiffWaveReader<CDataChunk, Wave::CDefaultWavePacketInterrupter>;

// The reader every consumer of samples owns.
using CSampleReader = CRiffWaveReader<CDataChunk, Wave::CDefaultWavePacketInterrupter>;

}  // namespace RiffWave
