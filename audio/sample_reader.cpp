#include "audio/sample_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

#include "foundation/temp_objector.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"

namespace Wave {

CDefaultWavePacketInterrupter& CDefaultWavePacketInterrupter::GetDefault() {
  static CDefaultWavePacketInterrupter instance;
  return instance;
}

}  // namespace Wave

namespace RiffWave {

CFileStamp CFileStamp::Of(const std::string& path) {
  CFileStamp stamp;
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return stamp;
  stamp.modifiedSeconds = status.st_mtim.tv_sec;
  stamp.modifiedNanoseconds = status.st_mtim.tv_nsec;
  stamp.size = status.st_size;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  return stamp;
}

template <class DataRegion, class Interrupter>
bool CRiffWaveReader<DataRegion, Interrupter>::Open(const std::string& path) {
  const CFileStamp stamp = CFileStamp::Of(path);
  // Size and time alone miss a file rewritten within one tick of a coarse
  // clock, or replaced by another of the same size; the file's identity
  // does not.
  if (path == model_.data.GetPath() && stamp == stamp_) return true;
  try {
    // The samples are all it reads: the marks can be a million.
    ReadRiffWave(model_, path, ReadParts::kWithoutMarks);
  } catch (const RiffWaveError&) {
    Close();
    return false;
  } catch (const std::exception&) {
    Close();
    return false;
  }
  stamp_ = stamp;
  return model_.data.present && model_.data.IsOpen();
}

template <class DataRegion, class Interrupter>
CRiffWaveReader<DataRegion, Interrupter>& CRiffWaveReader<DataRegion, Interrupter>::operator=(const Model& model) {
  if (!(model == model_)) {
    model_ = model;
    stamp_ = CFileStamp::Of(model_.data.GetPath());
  }
  return *this;
}

template <class DataRegion, class Interrupter>
void CRiffWaveReader<DataRegion, Interrupter>::Close() {
  model_.Reset();
  stamp_ = CFileStamp();
}

template <class DataRegion, class Interrupter>
std::int64_t CRiffWaveReader<DataRegion, Interrupter>::Seek(std::int64_t frame) {
  const std::int64_t blockAlign = GetBlockAlign();
  if (blockAlign == 0) return 0;
  // Held to the data before multiplying, so no frame number overflows.
  const std::int64_t limit = static_cast<std::int64_t>(model_.data.size) / blockAlign + 1;
  const std::int64_t offset = std::clamp<std::int64_t>(frame, 0, limit) * blockAlign;
  return model_.data.Seek(offset) / blockAlign;
}

template <class DataRegion, class Interrupter>
std::int64_t CRiffWaveReader<DataRegion, Interrupter>::GetPosition() const {
  const std::int64_t blockAlign = GetBlockAlign();
  return blockAlign == 0 ? 0 : model_.data.GetOffset() / blockAlign;
}

template <class DataRegion, class Interrupter>
int CRiffWaveReader<DataRegion, Interrupter>::Read(Wave::CRawWavePacket& raw, int frames) {
  // A refused format reads nothing, rather than whatever the packet held.
  if (!raw.SetFormat(frames, model_.format.nChannels, GetBlockAlign())) {
    raw.Truncate(0);
    return 0;
  }
  const std::size_t got = raw.GetByteCount() == 0 ? 0 : model_.data.Read(raw.GetData(), raw.GetByteCount());
  raw.Truncate(got);
  return raw.GetFrameCount();
}

template <class DataRegion, class Interrupter>
int CRiffWaveReader<DataRegion, Interrupter>::ReadVector(Wave::CWavePacket& out, int frames) {
  WideUse::CTempObjector<Wave::CRawWavePacket> raw;
  while (Read(*raw, frames) > 0) {
    Wave::ConvertToWavePacket(*raw, out);
    if (out.GetLength() != 0) return out.GetLength();
  }
  out.SetLength(0);
  return 0;
}

template <class DataRegion, class Interrupter>
int CRiffWaveReader<DataRegion, Interrupter>::ReadDecimated(Wave::CInt16Channels& out, int count, int step) {
  step = std::max(step, 1);
  const std::int64_t position = GetPosition();
  Seek(position - position % step);
  WideUse::CTempObjector<Wave::CRawWavePacket> raw;
  const std::int64_t wanted = std::int64_t{std::max(count, 0)} * step;
  const int read = Read(*raw, static_cast<int>(std::min<std::int64_t>(wanted, INT_MAX)));
  if (step > 1 && read > 0) {
    const std::size_t blockAlign = static_cast<std::size_t>(GetBlockAlign());
    const int kept = (read + step - 1) / step;
    std::uint8_t* bytes = raw->GetData();
    for (int i = 1; i < kept; ++i) {
      std::memcpy(bytes + i * blockAlign, bytes + static_cast<std::size_t>(i) * step * blockAlign, blockAlign);
    }
    raw->Truncate(kept * blockAlign);
  }
  Wave::ConvertToInt16Channels(*raw, out);
  return Wave::GetInt16ChannelLength(out);
}

namespace {

// Resamples the frames read. A single frame left cannot be interpolated: the
// packet is emptied instead of handing out a frame of silence as data.
void Produce(Wave::CWavePacket& out, float rate, int frames, float& position) {
  if (Wave::Resample(out, rate, position, frames) == 0) out.SetLength(0);
}

}  // namespace

template <class DataRegion, class Interrupter>
int CRiffWaveReader<DataRegion, Interrupter>::ReadWithRate(Wave::CWavePacket& out, float rate, int frames,
                                                           float& position) {
  if (rate == 0.0f) {
    out.ZeroSamples();
    return 0;
  }
  if (rate > 0.0f) {
    ReadVector(out, Wave::GetSourceFrameCount(frames, rate, position));
    Produce(out, rate, frames, position);
    if (position < 0.0f) {
      // The block ended before all its frames were used: go back to them.
      const float back = std::floor(position);
      Seek(GetPosition() + static_cast<std::int64_t>(back));
      position -= back;
    }
  } else {
    // The position is the frame after the next one to play.
    const std::int64_t here = GetPosition();
    const int count = static_cast<int>(
        std::min<std::int64_t>(Wave::GetSourceFrameCount(frames, -rate, position), here));
    const std::int64_t start = here - count;
    Seek(start);
    ReadVector(out, count);
    Produce(out, rate, frames, position);
    Seek(start);
    if (position < 0.0f) {
      const float back = std::floor(position);
      Seek(GetPosition() - static_cast<std::int64_t>(back));
      position -= back;
    }
  }
  return out.GetLength();
}

template class CRiffWaveReader<CDataChunk, Wave::CDefaultWavePacketInterrupter>;

}  // namespace RiffWave
