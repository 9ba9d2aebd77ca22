/*
 * Reads and writes the chunks of a RIFF or RF64 wave file as objects that share one saucer and its
 * file. Each Load starts just past the chunk's four-character id. It records where the chunk
 * starts and how long its body is, cut to what the file holds, and keeps bodies below
 * kMaxBodyInMemory in memory. Save either copies the body from the saucer's file or writes bytes
 * rebuilt from parsed fields. Typed objects register with the saucer while they live, so the data
 * and root objects can find the format and ds64 objects. In RF64 mode the root patches the ds64
 * sizes after all children are written.
 */
#include "wavefile/rf64_objects.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/ini_text.h"
#include "foundation/little_endian.h"
#include "foundation/temp_objector.h"
#include "platform/text.h"
#include "wavefile/chunk_base.h"
#include "wavefile/rf64_saucer.h"

namespace RF64 {
namespace {

using RiffWave::MakeFourCC;
using WideUse::CSectorChunkWriter;
using WideUse::CSectorFile;
using LockHolder = std::unique_ptr<CCriticalSectionLock>;

constexpr std::uint32_t kFourCCList = MakeFourCC("LIST");
constexpr std::uint32_t kFourCCData = MakeFourCC("data");
constexpr std::uint32_t kFourCCWave = MakeFourCC("WAVE");
// Bytes moved per read and write when a body is copied from the source file to the output.
constexpr std::uint32_t kCopyBlock = 2048;
// Frames read when a caller passes a negative count.
constexpr int kDefaultReadFrames = 1024;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(WideUse::LoadLe(p, 2)); }
std::uint32_t Get32(const std::uint8_t* p) { return static_cast<std::uint32_t>(WideUse::LoadLe(p, 4)); }
std::uint64_t Get64(const std::uint8_t* p) { return WideUse::LoadLe(p, 8); }

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) { WideUse::AppendLe(out, v, 2); }
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) { WideUse::AppendLe(out, v, 4); }
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) { WideUse::AppendLe(out, v, 8); }

// False when fewer than four bytes could be read.
bool ReadU32(CSectorFile& file, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (file.Read(bytes, 4) != 4) return false;
  value = Get32(bytes);
  return true;
}

// An empty vector writes nothing and succeeds; otherwise the whole vector must go out in one
// write.
bool WriteAll(CSectorFile& file, const std::vector<std::uint8_t>& bytes) {
  return bytes.empty() || file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == bytes.size();
}

// A declared body length cut to what the file holds from `from` on.
std::int64_t CapToFile(const CSectorFile& file, std::uint64_t declared, std::int64_t from) {
  // Example: a file of 1000 bytes, from 900, declared 500 → 100. A start past the end gives 0, not
  // a negative length.
  const std::int64_t held = std::max<std::int64_t>(file.GetSize() - from, 0);
  return declared > static_cast<std::uint64_t>(held) ? held : static_cast<std::int64_t>(declared);
}
std::int64_t CapToFile(const CSectorFile& file, std::int64_t declared, std::int64_t from) {
  // A negative (unknown) size becomes 0.
  return declared < 0 ? 0 : CapToFile(file, static_cast<std::uint64_t>(declared), from);
}

// The leading `count` bytes of `body` (zero beyond it), for fixed records.
template <std::size_t N>
std::array<std::uint8_t, N> Leading(const std::vector<std::uint8_t>& body, std::size_t count) {
  // Zero-filled, so a short body leaves the trailing fields zero and nothing is read past the
  // body.
  std::array<std::uint8_t, N> bytes = {};
  const std::size_t n = std::min({count, body.size(), N});
  if (n > 0) std::memcpy(bytes.data(), body.data(), n);
  return bytes;
}

// Offsets follow the WAVEFORMATEX layout; p must point at 18 readable bytes.
CWaveFormatEx ParseFormatEx(const std::uint8_t* p) {
  CWaveFormatEx f;
  f.wFormatTag = Get16(p);
  f.nChannels = Get16(p + 2);
  f.nSamplesPerSec = Get32(p + 4);
  f.nAvgBytesPerSec = Get32(p + 8);
  f.nBlockAlign = Get16(p + 12);
  f.wBitsPerSample = Get16(p + 14);
  f.cbSize = Get16(p + 16);
  return f;
}

// The inverse of ParseFormatEx: the same 18 bytes in the same order.
void PutFormatEx(std::vector<std::uint8_t>& out, const CWaveFormatEx& f) {
  Put16(out, f.wFormatTag);
  Put16(out, f.nChannels);
  Put32(out, f.nSamplesPerSec);
  Put32(out, f.nAvgBytesPerSec);
  Put16(out, f.nBlockAlign);
  Put16(out, f.wBitsPerSample);
  Put16(out, f.cbSize);
}

}  // namespace

// ---- generic chunk ----

template <class TSaucer>
CRF64Object<TSaucer>::CRF64Object(TSaucer* saucer) : m_saucer(saucer) {}

template <class TSaucer>
CRF64Object<TSaucer>::~CRF64Object() = default;

template <class TSaucer>
bool CRF64Object<TSaucer>::Load(std::uint32_t fourcc) {
  // The id is taken before the early return, so an object that skips its body still reports it.
  m_id = fourcc;
  if (!m_loadBody) return true;
  // Lock fills the holder, which keeps the saucer's lock until the function returns.
  LockHolder holder;
  CSectorFile& file = m_saucer->Lock(holder);
  if (!file.IsOpen() || !m_saucer->IsKnownMode()) return false;
  // Load is entered with the id already read, so the chunk starts four bytes back.
  m_start = file.GetPosition() - 4;
  // A child of a LIST has no size field; its m_size was set by the parent through SetSize.
  if (m_hasSize) {
    std::uint32_t size = 0;
    if (!ReadU32(file, size)) return false;
    m_size = size;
  }
  // Whether it came from the size field or from the parent, the length never runs past the end of
  // the file.
  m_size = CapToFile(file, m_size, file.GetPosition());
  // A body this long is not kept: the file moves past it, and Save later copies it from the file.
  if (m_size >= kMaxBodyInMemory) return file.Seek(m_size, 1);
  m_body.resize(static_cast<std::size_t>(m_size));
  if (m_size == 0) return true;
  // A short read shrinks the body to the bytes read; reading none counts as failure.
  m_body.resize(file.Read(m_body.data(), static_cast<std::uint32_t>(m_size)));
  return !m_body.empty();
}

template <class TSaucer>
bool CRF64Object<TSaucer>::LoadProperties(WideUse::CIniText& sections) {
  // Section 0 belongs to this object. Its name gives the id and its keys go through SetProperty.
  // It is then removed so the next object reads the following section.
  if (sections.GetSectionCount() == 0) return false;
  m_id = TSaucer::ChunkNameToFourCC(sections.GetSectionName(0));
  for (const auto& [key, value] : sections.GetSection(0)) SetProperty(key, value);
  sections.RemoveSectionAt(0);
  return true;
}

template <class TSaucer>
bool CRF64Object<TSaucer>::SetProperty(const std::string&, const std::string&) {
  return false;
}

template <class TSaucer>
bool CRF64Object<TSaucer>::SaveBytes(CSectorFile& output, const std::vector<std::uint8_t>& bytes) {
  // The writer is opened with m_id before the bytes and finished after them. m_savedSize is set
  // only when both steps succeed.
  CSectorChunkWriter writer(output, m_id);
  if (!WriteAll(output, bytes) || !writer.Finish()) return false;
  m_savedSize = static_cast<std::int64_t>(bytes.size());
  return true;
}

// Copies the body from the saucer's file; an object that was not read from
// it (a description's chunk) is written empty.
template <class TSaucer>
bool CRF64Object<TSaucer>::Save(CSectorFile& output) {
  if (!m_saucer->IsKnownMode()) return false;
  LockHolder holder;
  CSectorFile& file = m_saucer->Lock(holder);
  // Stays -1 unless this save succeeds, so a failed save does not report a size left by an earlier
  // one.
  m_savedSize = -1;
  // m_start < 0 marks an object not read from the file; it is written with an empty body, not
  // refused.
  if (!file.IsOpen() || m_start < 0) return SaveBytes(output, {});
  // Seeks past the header so only the body is copied; an unknown size fails the save.
  if (m_size < 0 || !file.SeekTo(m_start + BodyOffset())) return false;
  std::unique_ptr<CSectorChunkWriter> writer;
  // A LIST child has no size field of its own, so only its id precedes the body.
  if (m_hasSize) {
    writer = std::make_unique<CSectorChunkWriter>(output, m_id);
  } else {
    std::vector<std::uint8_t> id;
    Put32(id, m_id);
    if (!WriteAll(output, id)) return false;
  }
  WideUse::CTempObjector<std::vector<std::uint8_t>> buffer;
  buffer->resize(kCopyBlock);
  // Example: m_size 5000 → blocks of 2048, 2048 and 904.
  for (std::int64_t left = m_size; left > 0;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, kCopyBlock));
    if (file.Read(buffer->data(), n) != n || output.Write(buffer->data(), n) != n) return false;
    left -= n;
  }
  // Only a chunk with a size field has a writer to finish.
  if (writer && !writer->Finish()) return false;
  m_savedSize = m_size;
  return true;
}

// ---- format ----

template <class TSaucer>
CRF64FormatObject<TSaucer>::CRF64FormatObject(TSaucer* saucer) : CRF64Object<TSaucer>(saucer) {
  // Registers the format with the saucer for the data and root objects to find; the destructor
  // withdraws it.
  saucer->SetFormatObject(this, true);
}

template <class TSaucer>
CRF64FormatObject<TSaucer>::~CRF64FormatObject() {
  this->m_saucer->SetFormatObject(this, false);
}

template <class TSaucer>
bool CRF64FormatObject<TSaucer>::Load(std::uint32_t fourcc) {
  const bool result = CRF64Object<TSaucer>::Load(fourcc);
  // Parsed from zero-padded copies, so a short fmt body reads as zeros in the missing fields.
  if (this->m_saucer->IsKnownMode() && !this->m_body.empty()) {
    m_format = ParseFormatEx(Leading<CWaveFormatEx::kBytes>(this->m_body, CWaveFormatEx::kBytes).data());
    if (m_format.wFormatTag == kFormatTagExtensible) {
      const auto bytes = Leading<CWaveFormatExtensible::kBytes>(this->m_body, CWaveFormatExtensible::kBytes);
      m_extensible.Format = ParseFormatEx(bytes.data());
      // WAVEFORMATEXTENSIBLE layout: valid bits at 18, channel mask at 20, and the 16-byte
      // sub-format at 24.
      m_extensible.wValidBitsPerSample = Get16(bytes.data() + 18);
      m_extensible.dwChannelMask = Get32(bytes.data() + 20);
      std::memcpy(m_extensible.SubFormat.data(), bytes.data() + 24, m_extensible.SubFormat.size());
    }
  }
  return result;
}

template <class TSaucer>
bool CRF64FormatObject<TSaucer>::IsPCM() const {
  if (!this->m_saucer->IsKnownMode()) return false;
  if (m_format.wFormatTag == kFormatTagPcm) return true;
  // The extensible tag counts as PCM only when its sub-format is the PCM one.
  return m_format.wFormatTag == kFormatTagExtensible && m_extensible.SubFormat == kPcmSubFormat;
}

template <class TSaucer>
int CRF64FormatObject<TSaucer>::GetChannels() const {
  // 0 when the saucer is in no known mode; ReadFrames and the data save treat that as having no
  // format.
  return this->m_saucer->IsKnownMode() ? m_format.nChannels : 0;
}

template <class TSaucer>
int CRF64FormatObject<TSaucer>::GetBitsPerSample() const {
  return this->m_saucer->IsKnownMode() ? m_format.wBitsPerSample : 0;
}

template <class TSaucer>
bool CRF64FormatObject<TSaucer>::RecomputeRates(CWaveFormatEx& format) const {
  // Only PCM rates are derived; other formats keep the rates they have.
  const bool pcm = format.wFormatTag == kFormatTagPcm ||
                   (format.wFormatTag == kFormatTagExtensible && m_extensible.SubFormat == kPcmSubFormat);
  if (!pcm) return true;
  // The +7 rounds bits up to whole bytes. Example: 2 channels × 24 bits → (48+7)/8 = 6 bytes per
  // frame; at 48000 Hz that is 288000 bytes per second.
  const std::uint64_t blockAlign = (static_cast<std::uint64_t>(format.nChannels) * format.wBitsPerSample + 7) / 8;
  const std::uint64_t bytesPerSec = blockAlign * format.nSamplesPerSec;
  // Computed in 64 bits and refused when a value would not fit its 16- or 32-bit field.
  if (blockAlign > std::numeric_limits<std::uint16_t>::max() || bytesPerSec > std::numeric_limits<std::uint32_t>::max())
    return false;
  format.nBlockAlign = static_cast<std::uint16_t>(blockAlign);
  format.nAvgBytesPerSec = static_cast<std::uint32_t>(bytesPerSec);
  return true;
}

// Every change leaves block align and byte rate matching channels, bits and
// rate, whichever order the keys come in.
template <class TSaucer>
bool CRF64FormatObject<TSaucer>::SetProperty(const std::string& key, const std::string& value) {
  if (!this->m_saucer->IsKnownMode()) return false;
  // Works on a copy, so a refused change leaves m_format as it was.
  CWaveFormatEx format = m_format;
  if (key == "Format") {
    // Only a switch to PCM is taken. Asking for PCM when it already is PCM, or asking for anything
    // else, answers false.
    if (value != "PCM" || format.wFormatTag == kFormatTagPcm) return false;
    format.wFormatTag = kFormatTagPcm;
    CWaveFormatEx rated = format;
    // When the rates cannot be derived, the tag still changes and the old rates stay.
    m_format = RecomputeRates(rated) ? rated : format;
    return true;
  }
  const int number = Platform::AtoiC(value);
  // Negative numbers are refused. Below, a value equal to the current one also answers false, so
  // true always means a change.
  if (number < 0) return false;
  if (key == "Ch" || key == "Bit") {
    std::uint16_t& field = key == "Ch" ? format.nChannels : format.wBitsPerSample;
    // Example: Ch 70000 does not fit 16 bits and is refused.
    if (number > std::numeric_limits<std::uint16_t>::max() || number == field) return false;
    field = static_cast<std::uint16_t>(number);
  } else if (key == "Freq") {
    if (static_cast<std::uint32_t>(number) == format.nSamplesPerSec) return false;
    format.nSamplesPerSec = static_cast<std::uint32_t>(number);
  } else {
    return false;
  }
  if (!RecomputeRates(format)) return false;
  m_format = format;
  return true;
}

template <class TSaucer>
std::vector<std::uint8_t> CRF64FormatObject<TSaucer>::RecordBytes() const {
  // 18 bytes from the parsed fields, plus 22 (valid bits, channel mask, sub-format) for the
  // extensible tag.
  std::vector<std::uint8_t> bytes;
  PutFormatEx(bytes, m_format);
  if (m_format.wFormatTag == kFormatTagExtensible) {
    Put16(bytes, m_extensible.wValidBitsPerSample);
    Put32(bytes, m_extensible.dwChannelMask);
    bytes.insert(bytes.end(), m_extensible.SubFormat.begin(), m_extensible.SubFormat.end());
  }
  return bytes;
}

// A format read from a file keeps its length and the bytes past the record,
// so a copy of an unchanged file is the same file.
template <class TSaucer>
bool CRF64FormatObject<TSaucer>::Save(CSectorFile& output) {
  if (!this->m_saucer->IsKnownMode()) return false;
  std::vector<std::uint8_t> bytes = RecordBytes();
  // -1 for a format that was not read from a file.
  const std::int64_t loaded = this->m_start >= 0 ? this->m_size : -1;
  // A body that was never read left the record empty: the file holds the truth.
  if (loaded >= kMaxBodyInMemory) return CRF64Object<TSaucer>::Save(output);
  // 16 bytes hold every field before cbSize. The rebuilt record overwrites the start of the loaded
  // body, cut or padded to the loaded length, so the chunk keeps its old size. Example: loaded 16,
  // record 18 → only the record's first 16 bytes are written.
  if (loaded >= 16) {
    std::vector<std::uint8_t> body = this->m_body;
    body.resize(static_cast<std::size_t>(loaded));
    std::copy_n(bytes.begin(), std::min(bytes.size(), body.size()), body.begin());
    bytes = std::move(body);
  }
  // A format that was not read, or whose loaded body is under 16 bytes, is written as the rebuilt
  // record alone.
  return this->SaveBytes(output, bytes);
}

// ---- data ----

template <class TSaucer>
CRF64DataObject<TSaucer>::CRF64DataObject(TSaucer* saucer, bool unbuffered)
    : CRF64Object<TSaucer>(saucer), m_unbuffered(unbuffered) {
  // Registers the data object with the saucer; the destructor withdraws it.
  saucer->SetDataObject(this, true);
}

template <class TSaucer>
CRF64DataObject<TSaucer>::~CRF64DataObject() {
  this->m_saucer->SetDataObject(this, false);
}

template <class TSaucer>
bool CRF64DataObject<TSaucer>::OpenHandle(CSectorFile& handle, const std::string& path) {
  // Either an unbuffered handle or a sequential read handle that shares reading and writing with
  // other handles on the same file.
  if (m_unbuffered) return handle.OpenUnbuffered(path, CSectorFile::kFlagNormal);
  return handle.Open(path, CSectorFile::kAccessRead, CSectorFile::kShareRead | CSectorFile::kShareWrite,
                     CSectorFile::Disposition::kOpenExisting, CSectorFile::kFlagSequentialScan);
}

// In an RF64 file the size field is a placeholder and ds64 holds the size;
// without a ds64 before it the size is unknown (-1). Nothing after a data
// chunk of no or unknown size can be found, so the file then moves to its end.
template <class TSaucer>
bool CRF64DataObject<TSaucer>::Load(std::uint32_t fourcc) {
  LockHolder holder;
  CSectorFile& file = this->m_saucer->Lock(holder);
  // An RF64 data chunk does not go through the base Load: its 32-bit size field is read and set
  // aside, and the length comes from ds64.
  if (this->m_saucer->GetMode() == TSaucer::kModeRF64) {
    this->m_id = fourcc;
    if (!file.IsOpen()) return false;
    this->m_start = file.GetPosition() - 4;
    std::uint32_t placeholder = 0;
    if (!ReadU32(file, placeholder)) return false;
    // Without a ds64 object registered before this chunk, m_size is left as it was and the file
    // stays right after the size field.
    if (const auto* ds64 = this->m_saucer->GetDS64Object()) {
      this->m_size = CapToFile(file, ds64->GetRecord().dataSize, file.GetPosition());
      if (!file.Seek(this->m_size, 1)) return false;
    }
  } else if (!CRF64Object<TSaucer>::Load(fourcc)) {
    return false;
  }
  const std::string path = file.GetPath();
  // Both handles must open on the file's path, or the load fails even though the chunk was read.
  if (!OpenHandle(m_file, path) || !OpenHandle(m_file2, path)) return false;
  m_readPosition = 0;
  // Reading restarts at the first frame, and the frame buffer is emptied without releasing its
  // memory.
  m_frameBuffer.SetByteCount(0);
  // Sending the saucer's file to its end makes the root's child loop stop, because its end is
  // capped to the file.
  if (this->m_size <= 0) file.Seek(0, 2);
  return true;
}

template <class TSaucer>
std::int64_t CRF64DataObject<TSaucer>::GetPayloadOffset() const {
  // The chunk's id and size field take 8 bytes before the samples.
  return this->m_saucer->IsKnownMode() ? this->m_start + 8 : -1;
}

template <class TSaucer>
bool CRF64DataObject<TSaucer>::ReadFrames(CSectorFile& file, Wave::CRawWavePacket2& packet, std::int64_t first,
                                          std::int64_t count) {
  LockHolder holder;
  this->m_saucer->Lock(holder);
  const auto* format = this->m_saucer->GetFormatObject();
  const int channels = format ? format->GetChannels() : 0;
  // With no format or no channels the block align is 0, and the read is refused.
  const int blockAlign = channels != 0 ? format->GetFormat().nBlockAlign : 0;
  if (blockAlign == 0) return false;
  // The end is computed in 128 bits so first + count cannot overflow. A range that ends at or
  // before frame 0 holds nothing.
  const __int128 end = static_cast<__int128>(first) + count;
  if (end <= 0) return false;
  // A range that starts before 0 is cut at 0. Example: first -10, count 30 → frames 0..19.
  if (first < 0) {
    count = static_cast<std::int64_t>(end);
    first = 0;
  }
  // A negative count reads kDefaultReadFrames frames, provided first + count still ended above 0.
  if (count < 0) count = kDefaultReadFrames;
  // Cut to the frames the data holds. Example: m_frameCount 1000, first 900, count 1024 → 100.
  if (static_cast<__int128>(first) + count > m_frameCount) count = m_frameCount - first;
  // Nothing at or past the end, and no more frames than a packet can hold.
  if (count <= 0 || count > Wave::CRawWavePacket2::kMaxFrames) return false;
  if (!packet.SetFormat(static_cast<std::int32_t>(count), channels, blockAlign)) return false;
  if (!file.SeekTo(GetPayloadOffset() + first * blockAlign)) return false;
  // count × blockAlign fits 32 bits: SetFormat accepted at most 0x100000 frames of at most 192
  // bytes.
  const std::uint32_t read = file.Read(packet.GetData(), static_cast<std::uint32_t>(count * blockAlign));
  // A short read shrinks the packet to the bytes read. That may leave a partial last frame, which
  // GetFrameCount does not count.
  packet.SetByteCount(read);
  return read > 0;
}

template <class TSaucer>
bool CRF64DataObject<TSaucer>::SetReadPosition(std::int64_t frame) {
  // The current position answers false, so true always means the position moved.
  if (frame == m_readPosition) return false;
  const auto* format = this->m_saucer->GetFormatObject();
  if (!format || !this->m_saucer->IsKnownMode() || format->GetFormat().nBlockAlign == 0) return false;
  // A buffered reader is clamped to 0..frame count; an unbuffered one keeps the frame it was
  // given.
  if (!m_unbuffered) frame = std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(m_frameCount, 0));
  m_readPosition = frame;
  return true;
}

template <class TSaucer, class TCallback>
bool CRF64DataObjectWithSaveCallback<TSaucer, TCallback>::Save(CSectorFile& output) {
  const auto* format = this->m_saucer->GetFormatObject();
  // Samples are written only under a format with channels and a block align.
  if (!format || format->GetChannels() == 0 || format->GetFormat().nBlockAlign == 0) return false;
  return CRF64Object<TSaucer>::Save(output);
}

// ---- LIST and INFO ----

// The list always ends where its size says, whatever its child made of the
// body, so a bad list cannot make the following chunks misread.
template <class TSaucer>
bool CRF64ListObject<TSaucer>::Load(std::uint32_t fourcc) {
  this->m_id = fourcc;
  LockHolder holder;
  CSectorFile& file = this->m_saucer->Lock(holder);
  if (!file.IsOpen() || !this->m_saucer->IsKnownMode()) return false;
  this->m_start = file.GetPosition() - 4;
  std::uint32_t size = 0;
  std::uint32_t listType = 0;
  if (!ReadU32(file, size) || !ReadU32(file, listType)) return false;
  // The size counts from after the size field, so the body starts at m_start + 8 and includes the
  // four-byte list type.
  this->m_size = CapToFile(file, std::uint64_t{size}, this->m_start + 8);
  // A list inside a list is carried as it is: nesting cannot grow without end.
  std::unique_ptr<CRF64Object<TSaucer>> child;
  if (!this->m_saucer->CreateObject(listType == kFourCCList ? 0 : listType, child)) return false;
  // The child gets the body less the list type, and no size field, so its Load uses this length.
  child->SetSize(this->m_size - 4);
  child->SetHasSize(false);
  // A child that fails to load is dropped, and the list still counts as loaded.
  if (child->Load(listType)) this->m_children.push_back(std::move(child));
  file.SeekTo(this->m_start + 8 + this->m_size);
  // Chunks are padded to an even length, so an odd position skips the pad byte.
  if (file.GetPosition() & 1) file.Seek(1, 1);
  return true;
}

template <class TSaucer>
CRF64InformationObject<TSaucer>::CRF64InformationObject(TSaucer* saucer) : CRF64Object<TSaucer>(saucer) {
  saucer->SetInformationObject(this, true);
}

template <class TSaucer>
CRF64InformationObject<TSaucer>::~CRF64InformationObject() {
  this->m_saucer->SetInformationObject(this, false);
}

template <class TSaucer>
bool CRF64InformationObject<TSaucer>::Load(std::uint32_t fourcc) {
  this->m_id = fourcc;
  LockHolder holder;
  CSectorFile& file = this->m_saucer->Lock(holder);
  if (!file.IsOpen()) return false;
  this->m_start = file.GetPosition() - 4;
  // m_start sits at the list type, so the texts run from m_start + 4 for m_size bytes, capped to
  // the file.
  const std::int64_t end = std::min(this->m_start + 4 + this->m_size, file.GetSize());
  while (file.GetPosition() < end) {
    std::uint32_t id = 0;
    std::uint32_t length = 0;
    if (!ReadU32(file, id) || !ReadU32(file, length)) return false;
    // A text must lie inside the list.
    if (length != 0 && length < this->m_size && length <= end - file.GetPosition()) {
      std::string text;
      if (!file.ReadString(text, length)) return false;
      // Keyed by the id as text; a repeated id keeps the last text.
      m_table[RiffWave::FourCCToString(id)] = std::move(text);
    } else {
      // A zero, oversized or overrunning length ends the walk at the list's end, keeping the texts
      // read so far.
      file.SeekTo(end);
    }
    if (file.GetPosition() & 1) file.Seek(1, 1);
  }
  // A list with no text counts as not loaded, and the LIST object drops it.
  return !m_table.empty();
}

// ---- ds64 ----

template <class TSaucer>
CRF64DS64Object<TSaucer>::CRF64DS64Object(TSaucer* saucer) : CRF64Object<TSaucer>(saucer) {
  // Registers the ds64 object so the data and root loads can take their sizes from it.
  saucer->SetDS64Object(this, true);
}

template <class TSaucer>
CRF64DS64Object<TSaucer>::~CRF64DS64Object() {
  this->m_saucer->SetDS64Object(this, false);
}

// The table holds as many entries as the body has room for, at most as many
// as declared.
template <class TSaucer>
bool CRF64DS64Object<TSaucer>::Load(std::uint32_t fourcc) {
  const bool result = CRF64Object<TSaucer>::Load(fourcc);
  // Outside RF64 mode, or with no body held, the record and table are not read.
  if (this->m_saucer->GetMode() != TSaucer::kModeRF64 || this->m_body.empty()) return result;
  const auto& body = this->m_body;
  const auto fixed = Leading<CDS64Record::kBytes>(body, CDS64Record::kBytes);
  m_record.riffSize = Get64(fixed.data());
  m_record.dataSize = Get64(fixed.data() + 8);
  m_record.sampleCount = Get64(fixed.data() + 16);
  const std::size_t room =
      body.size() > CDS64Record::kBytes ? (body.size() - CDS64Record::kBytes) / CDS64TableEntry::kBytes : 0;
  // Example: a declared count of 5 in a body with room for only 2 entries gives a table of 2.
  const std::size_t count = std::min<std::size_t>(Get32(fixed.data() + 24), room);
  m_table.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = body.data() + CDS64Record::kBytes + i * CDS64TableEntry::kBytes;
    m_table.push_back({Get32(entry), Get64(entry + 4)});
  }
  // tableLength records the entries read, not the number declared.
  m_record.tableLength = static_cast<std::uint32_t>(count);
  return result;
}

template <class TSaucer>
std::vector<std::uint8_t> CRF64DS64Object<TSaucer>::Serialize(const CDS64Record& record,
                                                              const std::vector<CDS64TableEntry>& table) {
  // The same layout Load reads: three 64-bit sizes, the entry count, then an id and a size per
  // entry.
  std::vector<std::uint8_t> bytes;
  Put64(bytes, record.riffSize);
  Put64(bytes, record.dataSize);
  Put64(bytes, record.sampleCount);
  Put32(bytes, static_cast<std::uint32_t>(table.size()));
  for (const auto& entry : table) {
    Put32(bytes, entry.chunkId);
    Put64(bytes, entry.chunkSize);
  }
  return bytes;
}

template <class TSaucer>
bool CRF64DS64Object<TSaucer>::Save(CSectorFile& output) {
  if (this->m_saucer->GetMode() != TSaucer::kModeRF64) return false;
  std::vector<std::uint8_t> bytes = Serialize(m_record, m_table);
  // A ds64 read from the file keeps its longer old length, zero-padded, so its chunk does not
  // shrink.
  if (this->m_start >= 0 && this->m_size > static_cast<std::int64_t>(bytes.size()))
    bytes.resize(static_cast<std::size_t>(this->m_size), 0);
  return this->SaveBytes(output, bytes);
}

// ---- bext ----

template <class TSaucer>
CRF64BroadcastAudioExtensionObject<TSaucer>::CRF64BroadcastAudioExtensionObject(TSaucer* saucer)
    : CRF64Object<TSaucer>(saucer) {
  saucer->SetBroadcastAudioExtensionObject(this, true);
}

template <class TSaucer>
CRF64BroadcastAudioExtensionObject<TSaucer>::~CRF64BroadcastAudioExtensionObject() {
  this->m_saucer->SetBroadcastAudioExtensionObject(this, false);
}

// Coding histories make bext bodies long, so the body is read whatever its
// length (already cut to the file).
template <class TSaucer>
bool CRF64BroadcastAudioExtensionObject<TSaucer>::Load(std::uint32_t fourcc) {
  const bool result = CRF64Object<TSaucer>::Load(fourcc);
  if (!this->m_saucer->IsKnownMode()) return result;
  // The base Load skipped a body this long; it is read here after seeking back to the body.
  if (this->m_size >= kMaxBodyInMemory) {
    LockHolder holder;
    CSectorFile& file = this->m_saucer->Lock(holder);
    const auto size = static_cast<std::uint32_t>(this->m_size);
    if (!file.SeekTo(this->m_start + 8)) return false;
    this->m_body.resize(size);
    const std::uint32_t read = file.Read(this->m_body.data(), size);
    this->m_body.resize(read);
    // A short read fails the load but keeps the bytes that were read.
    if (read != size) return false;
  }
  // The fixed record comes from the start of the body, zero-padded when the body is shorter.
  m_record = Leading<kRecordBytes>(this->m_body, kRecordBytes);
  return result;
}

// ---- root ----

template <class TSaucer>
CRF64RiffObject<TSaucer>::CRF64RiffObject(TSaucer* saucer) : CRF64Object<TSaucer>(saucer), m_formType(kFourCCWave) {
  saucer->SetRootObject(this, true);
}

template <class TSaucer>
CRF64RiffObject<TSaucer>::~CRF64RiffObject() {
  this->m_saucer->SetRootObject(this, false);
}

// Children up to the end the header gives; in an RF64 file up to the end
// the ds64 chunk gives, as soon as one is known.
template <class TSaucer>
bool CRF64RiffObject<TSaucer>::Load(std::uint32_t fourcc) {
  const int mode = this->m_saucer->GetMode();
  // Other modes load nothing and count as loaded.
  if (mode != TSaucer::kModeRF64 && mode != TSaucer::kModeRiff) return true;
  this->m_id = fourcc;
  LockHolder holder;
  CSectorFile& file = this->m_saucer->Lock(holder);
  if (!file.IsOpen()) return false;
  this->m_start = file.GetPosition() - 4;
  std::uint32_t size = 0;
  if (!ReadU32(file, size) || !ReadU32(file, m_formType)) return false;
  const std::int64_t bodyStart = this->m_start + 8;
  this->m_size = CapToFile(file, std::uint64_t{size}, bodyStart);
  while (true) {
    // ds64 is looked up on every pass: once the ds64 child has loaded, the end moves from the
    // header's size to ds64's riffSize, capped to the file.
    const auto* ds64 = mode == TSaucer::kModeRF64 ? this->m_saucer->GetDS64Object() : nullptr;
    const std::int64_t end = bodyStart + (ds64 ? CapToFile(file, ds64->GetRecord().riffSize, bodyStart) : this->m_size);
    if (file.GetPosition() >= end) break;
    std::uint32_t code = 0;
    if (!ReadU32(file, code)) break;
    std::unique_ptr<CRF64Object<TSaucer>> child;
    // Failing to create a child stops the whole load; a child that fails to load is only dropped.
    if (!this->m_saucer->CreateChildObject(code, child, GetChildValue())) return false;
    if (child->Load(code)) this->m_children.push_back(std::move(child));
    // Skips the pad byte after an odd-length child.
    if ((file.GetPosition() & 1) && !file.Seek(1, 1)) return false;
  }
  return true;
}

template <class TSaucer>
bool CRF64RiffObject<TSaucer>::LoadProperties(WideUse::CIniText& sections) {
  // The first section is the root's own; each later section makes a child chosen by the section's
  // name.
  if (!CRF64Object<TSaucer>::LoadProperties(sections)) return false;
  while (sections.GetSectionCount() > 0) {
    const int before = sections.GetSectionCount();
    std::unique_ptr<CRF64Object<TSaucer>> child;
    if (!this->m_saucer->CreateChildObject(TSaucer::ChunkNameToFourCC(sections.GetSectionName(0)), child,
                                           GetChildValue()))
      return false;
    if (child->LoadProperties(sections)) this->m_children.push_back(std::move(child));
    // A section no child consumed is removed, so the loop always shrinks the sections and ends.
    if (sections.GetSectionCount() == before) sections.RemoveSectionAt(0);
  }
  return true;
}

template <class TSaucer>
bool CRF64RiffObject<TSaucer>::SetProperty(const std::string& key, const std::string& value) {
  // Only a switch of the form type to Wave is taken; anything else answers false.
  if (key != "Type" || value != "Wave" || m_formType == kFourCCWave) return false;
  m_formType = kFourCCWave;
  return true;
}

template <class TSaucer>
bool CRF64RiffObject<TSaucer>::Save(CSectorFile& output) {
  const int mode = this->m_saucer->GetMode();
  // RF64 has its own layout; other modes write nothing and succeed.
  if (mode == TSaucer::kModeRF64) return SaveRF64(output);
  if (mode != TSaucer::kModeRiff) return true;
  LockHolder holder;
  this->m_saucer->Lock(holder);
  CSectorChunkWriter writer(output, "RIFF");
  std::vector<std::uint8_t> formType;
  Put32(formType, m_formType);
  if (!WriteAll(output, formType)) return false;
  for (const auto& child : this->m_children) {
    if (!child->Save(output)) return false;
  }
  // Children are written in order, and the first one that fails stops the save before the size is
  // finished.
  return writer.Finish();
}

// The header's size is a placeholder; readers take the sizes from ds64, so
// they are set to what this save wrote.
template <class TSaucer>
bool CRF64RiffObject<TSaucer>::SaveRF64(CSectorFile& output) {
  using DS64 = CRF64DS64Object<TSaucer>;
  LockHolder holder;
  this->m_saucer->Lock(holder);
  // riffSize counts everything after the root's id and size field.
  const std::int64_t rootStart = output.GetPosition();
  std::vector<std::uint8_t> header;
  Put32(header, MakeFourCC("RF64"));
  Put32(header, 0xFFFFFFFFu);
  Put32(header, m_formType);
  if (!WriteAll(output, header)) return false;

  CDS64Record record;
  std::int64_t recordAt = -1;
  const bool hasDS64 = std::any_of(this->m_children.begin(), this->m_children.end(),
                                   [](const auto& child) { return dynamic_cast<const DS64*>(child.get()); });
  // With no ds64 child, one is written first with a default record and no table. Its body position
  // is kept for the size patch.
  if (!hasDS64) {
    CSectorChunkWriter writer(output, "ds64");
    recordAt = writer.GetDataStart();
    if (!WriteAll(output, DS64::Serialize(record, {})) || !writer.Finish()) return false;
  }
  std::int64_t dataSize = -1;
  for (const auto& child : this->m_children) {
    const std::int64_t before = output.GetPosition();
    if (!child->Save(output)) return false;
    // The first ds64 child gives the position to patch (past its 8-byte header) and the record
    // whose other fields carry over.
    if (const auto* ds64 = dynamic_cast<const DS64*>(child.get()); ds64 && recordAt < 0) {
      recordAt = before + 8;
      record = ds64->GetRecord();
    }
    // The first data chunk's saved size is the data size; it is -1 when that chunk was not saved.
    if (child->GetId() == kFourCCData && dataSize < 0) dataSize = child->GetSavedSize();
  }
  const std::int64_t end = output.GetPosition();
  record.riffSize = static_cast<std::uint64_t>(end - rootStart - 8);
  // A data size that was never saved counts as 0.
  record.dataSize = static_cast<std::uint64_t>(std::max<std::int64_t>(dataSize, 0));
  const auto* format = this->m_saucer->GetFormatObject();
  // The sample count is derived only for PCM. Example: dataSize 288000 with a block align of 6 →
  // 48000.
  if (format && format->IsPCM() && format->GetFormat().nBlockAlign != 0)
    record.sampleCount = record.dataSize / format->GetFormat().nBlockAlign;
  // Only the three sizes are patched at the start of the ds64 body; the entry count and table stay
  // as written.
  std::vector<std::uint8_t> sizes;
  Put64(sizes, record.riffSize);
  Put64(sizes, record.dataSize);
  Put64(sizes, record.sampleCount);
  // Returns to the end, so later writes follow the root.
  return output.SeekTo(recordAt) && WriteAll(output, sizes) && output.SeekTo(end);
}

// Explicit instantiations for the one saucer type, so the template bodies can stay in this file.
template class CRF64Object<CRF64Saucer>;
template class CRF64FormatObject<CRF64Saucer>;
template class CRF64DataObject<CRF64Saucer>;
template class CRF64ListObject<CRF64Saucer>;
template class CRF64InformationObject<CRF64Saucer>;
template class CRF64DS64Object<CRF64Saucer>;
template class CRF64BroadcastAudioExtensionObject<CRF64Saucer>;
template class CRF64RiffObject<CRF64Saucer>;
template class CRF64RiffObjectWithSaveCallback<CRF64Saucer, CDefaultRF64DataObjectSaveCallback>;
template class CRF64DataObjectWithSaveCallback<CRF64Saucer, CDefaultRF64DataObjectSaveCallback>;

}  // namespace RF64
