#pragma once
// The chunk objects of the RF64 model: every chunk of a RIFF or RF64 file is
// an object that knows its place in the file, interprets the chunks it
// understands (format, data, ds64, LIST/INFO, bext) and carries the others.
// A tree of them is read from a file, or built from a property description,
// and written to a new file. All objects of one file share a context, the
// saucer (wavefile/rf64_saucer.h), which holds the file and the lock.
//
// The classes are templates on the saucer type; their members are defined in
// rf64_objects.cpp and instantiated there for RF64::CRF64Saucer only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/sector_file.h"
#include "wavefile/raw_wave_packet.h"

namespace WideUse {
class CIniText;
}

namespace RF64 {

class CRF64Saucer;

inline constexpr std::uint16_t kFormatTagPcm = 1;
inline constexpr std::uint16_t kFormatTagExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM as it lies in a file.
inline constexpr std::array<std::uint8_t, 16> kPcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Bodies shorter than this are held in memory; longer ones stay in the file.
inline constexpr std::int64_t kMaxBodyInMemory = 1024;

// WAVEFORMATEX, the 18 bytes a format chunk starts with.
struct CWaveFormatEx {
  static constexpr std::size_t kBytes = 18;
  std::uint16_t wFormatTag = 0;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;
  std::uint16_t cbSize = 0;
};

// WAVEFORMATEXTENSIBLE, 40 bytes.
struct CWaveFormatExtensible {
  static constexpr std::size_t kBytes = 40;
  CWaveFormatEx Format;
  std::uint16_t wValidBitsPerSample = 0;
  std::uint32_t dwChannelMask = 0;
  std::array<std::uint8_t, 16> SubFormat = {};
};

// The fixed part of a ds64 chunk (28 bytes); table entries follow it.
struct CDS64Record {
  static constexpr std::size_t kBytes = 28;
  std::uint64_t riffSize = 0;
  std::uint64_t dataSize = 0;
  std::uint64_t sampleCount = 0;
  std::uint32_t tableLength = 0;
};

// One 64-bit chunk size of the ds64 table (12 bytes).
struct CDS64TableEntry {
  static constexpr std::size_t kBytes = 12;
  std::uint32_t chunkId = 0;
  std::uint64_t chunkSize = 0;
  bool operator==(const CDS64TableEntry&) const = default;
};

// The interface of every chunk object. The slots report failure by their
// results and raise nothing but failed allocations.
class CRF64ObjectBase {
 public:
  virtual ~CRF64ObjectBase() = default;
  // Reads the chunk whose code the caller has just read from the saucer's file.
  virtual bool Load(std::uint32_t fourcc) = 0;
  // Consumes the first section of the description (and, for the root, the rest).
  virtual bool LoadProperties(WideUse::CIniText& sections) = 0;
  // True when the key is known and the value changed the object.
  virtual bool SetProperty(const std::string& key, const std::string& value) = 0;
  // Writes the chunk at the output's position. A failure leaves the output incomplete.
  virtual bool Save(WideUse::CSectorFile& output) = 0;
};

// What the data object offers readers of its frames.
class CRF64DataObjectBase {
 public:
  virtual ~CRF64DataObjectBase() = default;
  // Frames [first, first + count) through `file` into `packet`; see the data object.
  virtual bool ReadFrames(WideUse::CSectorFile& file, Wave::CRawWavePacket2& packet, std::int64_t first,
                          std::int64_t count) = 0;
};

// A chunk the model does not interpret: its code, place and size, its body
// when short, and the objects of its sub-chunks.
template <class TSaucer>
class CRF64Object : public CRF64ObjectBase {
 public:
  using Children = std::vector<std::unique_ptr<CRF64Object>>;

  explicit CRF64Object(TSaucer* saucer);
  ~CRF64Object() override;
  CRF64Object(const CRF64Object&) = delete;
  CRF64Object& operator=(const CRF64Object&) = delete;

  bool Load(std::uint32_t fourcc) override;
  bool LoadProperties(WideUse::CIniText& sections) override;
  bool SetProperty(const std::string& key, const std::string& value) override;
  bool Save(WideUse::CSectorFile& output) override;

  std::uint32_t GetId() const { return m_id; }
  std::int64_t GetStart() const { return m_start; }
  std::int64_t GetSize() const { return m_size; }
  void SetSize(std::int64_t size) { m_size = size; }
  bool HasSize() const { return m_hasSize; }
  void SetHasSize(bool hasSize) { m_hasSize = hasSize; }
  bool GetLoadBody() const { return m_loadBody; }
  void SetLoadBody(bool loadBody) { m_loadBody = loadBody; }
  const std::vector<std::uint8_t>& GetBody() const { return m_body; }
  const Children& GetChildren() const { return m_children; }
  TSaucer* GetSaucer() const { return m_saucer; }
  // Body bytes the last successful Save wrote; -1 before.
  std::int64_t GetSavedSize() const { return m_savedSize; }

 protected:
  // Offset of the body from the chunk's start.
  std::int64_t BodyOffset() const { return m_hasSize ? 8 : 4; }
  // Writes `bytes` as one chunk with this object's id.
  bool SaveBytes(WideUse::CSectorFile& output, const std::vector<std::uint8_t>& bytes);

  std::uint32_t m_id = 0;
  std::int64_t m_start = -1;
  std::int64_t m_size = -1;
  std::vector<std::uint8_t> m_body;
  bool m_hasSize = true;
  bool m_loadBody = true;
  TSaucer* m_saucer;
  Children m_children;
  std::int64_t m_savedSize = -1;
};

// "fmt ": the WAVEFORMATEX and, for the extensible tag, WAVEFORMATEXTENSIBLE.
template <class TSaucer>
class CRF64FormatObject : public CRF64Object<TSaucer> {
 public:
  explicit CRF64FormatObject(TSaucer* saucer);
  ~CRF64FormatObject() override;

  bool Load(std::uint32_t fourcc) override;
  bool SetProperty(const std::string& key, const std::string& value) override;
  bool Save(WideUse::CSectorFile& output) override;

  // PCM by tag, or extensible with the PCM sub-format; false unless the
  // saucer knows its file as RF64 or RIFF.
  bool IsPCM() const;
  // 0 unless the saucer knows its file as RF64 or RIFF.
  int GetChannels() const;
  int GetBitsPerSample() const;
  const CWaveFormatEx& GetFormat() const { return m_format; }
  const CWaveFormatExtensible& GetExtensible() const { return m_extensible; }

 private:
  // Block align and byte rate from channels, bits and rate, when PCM. False,
  // nothing changed, when they do not fit their fields.
  bool RecomputeRates(CWaveFormatEx& format) const;
  std::vector<std::uint8_t> RecordBytes() const;

  CWaveFormatEx m_format;
  CWaveFormatExtensible m_extensible;
};

// "data": the samples, read through handles of its own.
template <class TSaucer>
class CRF64DataObject : public CRF64Object<TSaucer>, public CRF64DataObjectBase {
 public:
  CRF64DataObject(TSaucer* saucer, bool unbuffered);
  ~CRF64DataObject() override;

  bool Load(std::uint32_t fourcc) override;
  // Steps: a range before frame 0 is cut at 0, a negative count means 1024
  // frames, a range past the end is cut at the frame count; false when
  // nothing is left, there is no usable format, or nothing could be read.
  bool ReadFrames(WideUse::CSectorFile& file, Wave::CRawWavePacket2& packet, std::int64_t first,
                  std::int64_t count) override;
  bool SetReadPosition(std::int64_t frame);
  // Chunk start + 8; -1 unless the saucer knows its file as RF64 or RIFF.
  std::int64_t GetPayloadOffset() const;

  std::int64_t GetFrameCount() const { return m_frameCount; }
  void SetFrameCount(std::int64_t frames) { m_frameCount = frames; }
  std::int64_t GetReadPosition() const { return m_readPosition; }
  bool IsUnbuffered() const { return m_unbuffered; }
  // The two read handles (index 0 or 1); the second comes with its own lock.
  WideUse::CSectorFile& GetFile(int index) { return index == 0 ? m_file : m_file2; }
  CCriticalSectionHolder& GetSecondFileLock() { return m_file2Lock; }
  Wave::CRawWavePacket2& GetFrameBuffer() { return m_frameBuffer; }

 private:
  bool OpenHandle(WideUse::CSectorFile& handle, const std::string& path);

  std::int64_t m_frameCount = -1;
  std::int64_t m_readPosition = 0;
  bool m_unbuffered;
  Wave::CRawWavePacket2 m_frameBuffer;
  WideUse::CSectorFile m_file;
  WideUse::CSectorFile m_file2;
  CCriticalSectionHolder m_file2Lock;
};

// "LIST": one child, the list body read by the object of the list type.
template <class TSaucer>
class CRF64ListObject : public CRF64Object<TSaucer> {
 public:
  using CRF64Object<TSaucer>::CRF64Object;
  bool Load(std::uint32_t fourcc) override;
};

// The "INFO" list: text values by four-character id.
template <class TSaucer>
class CRF64InformationObject : public CRF64Object<TSaucer> {
 public:
  explicit CRF64InformationObject(TSaucer* saucer);
  ~CRF64InformationObject() override;
  bool Load(std::uint32_t fourcc) override;
  const std::map<std::string, std::string>& GetTable() const { return m_table; }

 private:
  std::map<std::string, std::string> m_table;
};

// "ds64": the 64-bit sizes of an RF64 file.
template <class TSaucer>
class CRF64DS64Object : public CRF64Object<TSaucer> {
 public:
  explicit CRF64DS64Object(TSaucer* saucer);
  ~CRF64DS64Object() override;
  bool Load(std::uint32_t fourcc) override;
  bool Save(WideUse::CSectorFile& output) override;
  const CDS64Record& GetRecord() const { return m_record; }
  const std::vector<CDS64TableEntry>& GetTable() const { return m_table; }

  // The record and table as they are written.
  static std::vector<std::uint8_t> Serialize(const CDS64Record& record, const std::vector<CDS64TableEntry>& table);

 private:
  CDS64Record m_record;
  std::vector<CDS64TableEntry> m_table;
};

// "bext": the broadcast audio extension record.
template <class TSaucer>
class CRF64BroadcastAudioExtensionObject : public CRF64Object<TSaucer> {
 public:
  static constexpr std::size_t kRecordBytes = 858;
  explicit CRF64BroadcastAudioExtensionObject(TSaucer* saucer);
  ~CRF64BroadcastAudioExtensionObject() override;
  bool Load(std::uint32_t fourcc) override;
  const std::array<std::uint8_t, kRecordBytes>& GetRecord() const { return m_record; }

 private:
  std::array<std::uint8_t, kRecordBytes> m_record = {};
};

// The root chunk, "RIFF" or "RF64", with the file's chunks as children.
template <class TSaucer>
class CRF64RiffObject : public CRF64Object<TSaucer> {
 public:
  explicit CRF64RiffObject(TSaucer* saucer);
  ~CRF64RiffObject() override;
  bool Load(std::uint32_t fourcc) override;
  bool LoadProperties(WideUse::CIniText& sections) override;
  bool SetProperty(const std::string& key, const std::string& value) override;
  // RIFF: through a chunk writer. RF64: the header written directly, a ds64
  // chunk first when the tree has none, and the ds64 sizes patched to what
  // was written.
  bool Save(WideUse::CSectorFile& output) override;
  std::uint32_t GetFormType() const { return m_formType; }

 protected:
  // The opaque caller value handed to the children this root creates.
  virtual std::intptr_t GetChildValue() const { return 0; }

 private:
  bool SaveRF64(WideUse::CSectorFile& output);

  std::uint32_t m_formType;
};

// Adds no behaviour; names the save policy of the two classes below.
struct CDefaultRF64DataObjectSaveCallback {};

// The root the saucer creates: carries the caller's value to its children.
template <class TSaucer, class TCallback>
class CRF64RiffObjectWithSaveCallback : public CRF64RiffObject<TSaucer> {
 public:
  CRF64RiffObjectWithSaveCallback(TSaucer* saucer, std::intptr_t value)
      : CRF64RiffObject<TSaucer>(saucer), m_value(value) {}
  std::intptr_t GetValue() const { return m_value; }

 protected:
  std::intptr_t GetChildValue() const override { return m_value; }

 private:
  std::intptr_t m_value;
};

// The data object the saucer creates: saves only with a usable format.
template <class TSaucer, class TCallback>
class CRF64DataObjectWithSaveCallback : public CRF64DataObject<TSaucer> {
 public:
  CRF64DataObjectWithSaveCallback(TSaucer* saucer, std::intptr_t value, bool unbuffered)
      : CRF64DataObject<TSaucer>(saucer, unbuffered), m_value(value) {}
  bool Save(WideUse::CSectorFile& output) override;
  std::intptr_t GetValue() const { return m_value; }

 private:
  std::intptr_t m_value;
};

extern template class CRF64Object<CRF64Saucer>;
extern template class CRF64FormatObject<CRF64Saucer>;
extern template class CRF64DataObject<CRF64Saucer>;
extern template class CRF64ListObject<CRF64Saucer>;
extern template class CRF64InformationObject<CRF64Saucer>;
extern template class CRF64DS64Object<CRF64Saucer>;
extern template class CRF64BroadcastAudioExtensionObject<CRF64Saucer>;
extern template class CRF64RiffObject<CRF64Saucer>;
extern template class CRF64RiffObjectWithSaveCallback<CRF64Saucer, CDefaultRF64DataObjectSaveCallback>;
extern template class CRF64DataObjectWithSaveCallback<CRF64Saucer, CDefaultRF64DataObjectSaveCallback>;

}  // namespace RF64
