#include "wavefile/riff_wave_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "wavefile/riff_wave_error.h"

namespace RiffWave {

namespace {

constexpr std::size_t kMaxHeaderLineRead = 129;
constexpr std::uint32_t kLtxtFields = 20;
constexpr std::uint32_t kFileFields = 8;

// Where a chunk's body lies: as declared, and as far as it can be read.
struct CChunkSpan {
  std::int64_t codePosition = 0;
  std::uint32_t bodyLength = 0;
  std::int64_t bodyStart = 0;
  std::int64_t readableEnd = 0;  // min(declared end, limit), never before the body

  std::int64_t DeclaredEnd() const { return bodyStart + bodyLength; }
  // Readable bytes from `position` to the body's end.
  std::int64_t LeftFrom(std::int64_t position) const { return std::max<std::int64_t>(0, readableEnd - position); }
};

// One read of a file through its stream.
class CReader {
 public:
  CReader(WideUse::CFileStream& stream, ReadParts parts, const CRiffWaveModel* like = nullptr)
      : stream_(stream), parts_(parts), like_(like) {}
  CReader(const CReader&) = delete;
  CReader& operator=(const CReader&) = delete;

  CRiffWaveModel Wave();
  CFormatChunk Format(std::int64_t limit);
  CCueChunk Cue(std::int64_t limit);
  CPlaylistChunk Playlist(std::int64_t limit);
  CVozaChunk Voza();
  CAssociatedDataList AssociatedData(std::int64_t limit);
  CLabelRecord Label(std::int64_t limit);
  CLtxtRecord Ltxt(std::int64_t limit);
  CFileRecord FileRecord(std::int64_t limit);
  CRawChunk Raw(std::uint32_t code, std::int64_t limit);

 private:
  // Reads the body length of the chunk whose code was just read and fills
  // the common head fields.
  CChunkSpan Begin(CChunkBase& head, std::int64_t limit);
  void ContinueAtEnd(const CChunkSpan& span);
  // Whether the chunk whose code was just read is one of the marks' that
  // this read passes over; when it is, the stream is left after it.
  bool SkipMarks(std::int64_t limit);
  // A body that is a 32-bit count followed by fixed-size entries.
  // Entries that read as `like`'s (when given) share its blocks.
  template <typename Entries, typename Entry>
  void Table(CChunkBase& head, std::int64_t limit, Entries& entries, Entry (*readEntry)(WideUse::CFileStream&),
             const Entries* like = nullptr);
  std::uint32_t Get32();
  std::uint16_t Get16();
  // Opens `region` on the file being read; raises 1 when that fails.
  void OpenRegion(CDataChunk& region, std::int64_t start);
  // The one descriptor every raw body of this read is copied from later.
  std::shared_ptr<const WideUse::CFileStream> SharedSource();

  WideUse::CFileStream& stream_;
  ReadParts parts_;
  const CRiffWaveModel* like_;
  std::shared_ptr<const WideUse::CFileStream> sharedSource_;
};

std::uint32_t CReader::Get32() {
  std::uint32_t value = 0;
  stream_.ReadUInt32(value);
  return value;
}

std::uint16_t CReader::Get16() {
  std::uint16_t value = 0;
  stream_.ReadUInt16(value);
  return value;
}

CChunkSpan CReader::Begin(CChunkBase& head, std::int64_t limit) {
  CChunkSpan span;
  span.codePosition = stream_.GetPosition() - 4;
  span.bodyLength = Get32();
  span.bodyStart = span.codePosition + kChunkHeaderBytes;
  span.readableEnd = std::max(span.bodyStart, std::min(span.DeclaredEnd(), limit));
  head.position = span.codePosition;
  head.present = true;
  head.size = span.bodyLength;
  return span;
}

void CReader::ContinueAtEnd(const CChunkSpan& span) {
  stream_.SetPosition(span.DeclaredEnd());
  stream_.AlignToEven();
}

bool CReader::SkipMarks(std::int64_t limit) {
  if (parts_ != ReadParts::kWithoutMarks) return false;
  CChunkBase skipped;
  ContinueAtEnd(Begin(skipped, limit));
  return true;
}

void CReader::OpenRegion(CDataChunk& region, std::int64_t start) { region.Open(stream_, start); }

std::shared_ptr<const WideUse::CFileStream> CReader::SharedSource() {
  if (!sharedSource_) {
    WideUse::CFileStream source = stream_.Duplicate();
    if (!source.IsOpen()) throw RiffWaveError::kCannotOpenFile;
    source.SetBuffered(false);
    sharedSource_ = std::make_shared<const WideUse::CFileStream>(std::move(source));
  }
  return sharedSource_;
}

CFormatChunk CReader::Format(std::int64_t limit) {
  CFormatChunk format;
  const CChunkSpan span = Begin(format, limit);
  format.wFormatTag = Get16();
  format.nChannels = Get16();
  format.nSamplesPerSec = Get32();
  format.nAvgBytesPerSec = Get32();
  format.nBlockAlign = Get16();
  format.wBitsPerSample = Get16();
  if (span.bodyLength < 16) throw RiffWaveError::kChunkSizeInvalid;
  if (span.bodyLength > 16) {
    // The extension's length is a 16-bit quantity.
    const std::uint32_t wanted = (span.bodyLength - 16) & 0xFFFF;
    format.extension.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(wanted, span.LeftFrom(stream_.GetPosition()))));
    format.extension.resize(stream_.Read(format.extension.data(), format.extension.size()));
  }
  ContinueAtEnd(span);
  return format;
}

template <typename Entries, typename Entry>
void CReader::Table(CChunkBase& head, std::int64_t limit, Entries& entries, Entry (*readEntry)(WideUse::CFileStream&),
                    const Entries* like) {
  const CChunkSpan span = Begin(head, limit);
  const std::uint32_t count = Get32();
  // A count beyond what the body holds would read the following chunks as
  // entries, or exhaust memory.
  const auto fits = static_cast<std::uint64_t>(span.LeftFrom(stream_.GetPosition())) / Entry::kEntrySize;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, fits));
  entries.reserve(n);
  if constexpr (std::is_same_v<Entries, CCuePointList>) {
    if (like != nullptr) {
      WideUse::CBlockSharingAppender appender(entries, *like, CSameInFile{});
      for (std::size_t i = 0; i < n; ++i) appender.Add(readEntry(stream_));
      appender.Finish();
      ContinueAtEnd(span);
      return;
    }
  }
  for (std::size_t i = 0; i < n; ++i) entries.push_back(readEntry(stream_));
  ContinueAtEnd(span);
}

CCueChunk CReader::Cue(std::int64_t limit) {
  CCueChunk cue;
  Table(cue, limit, cue.points, ReadCuePoint, like_ != nullptr ? &like_->cue.points : nullptr);
  return cue;
}

CPlaylistChunk CReader::Playlist(std::int64_t limit) {
  CPlaylistChunk playlist;
  Table(playlist, limit, playlist.segments, ReadPlaylistSegment);
  return playlist;
}

CVozaChunk CReader::Voza() {
  CVozaChunk voza;
  const CChunkSpan span = Begin(voza, INT64_MAX);
  // Fixed-width fields, read only as far as the body holds them: a short
  // body must not lend its fields the next chunk's bytes, which a save would
  // then write back as the record's. What is missing reads as zeros.
  auto field = [this, &span](std::size_t width) {
    std::string text(width, '\0');
    const auto held = static_cast<std::size_t>(
        std::clamp<std::int64_t>(span.LeftFrom(stream_.GetPosition()), 0, static_cast<std::int64_t>(width)));
    if (held > 0) stream_.Read(text.data(), held);
    stream_.Skip(static_cast<std::int64_t>(width - held));
    return text;
  };
  const std::string version = field(4);
  voza.version = static_cast<std::uint32_t>(WideUse::GetLe(version, 0, 4));
  if (voza.version != CVozaChunk::kVersion) throw RiffWaveError::kVozaVersionInvalid;
  voza.date = field(CVozaChunk::kDateWidth);
  voza.time = field(CVozaChunk::kTimeWidth);
  voza.comment = field(CVozaChunk::kCommentWidth);
  ContinueAtEnd(span);
  return voza;
}

CLabelRecord CReader::Label(std::int64_t limit) {
  CLabelRecord label;
  const CChunkSpan span = Begin(label, limit);
  if (span.bodyLength < 4) throw RiffWaveError::kChunkSizeInvalid;
  label.cueId = Get32();
  std::string bytes(static_cast<std::size_t>(
                        std::min<std::int64_t>(span.bodyLength - 4, span.LeftFrom(stream_.GetPosition()))),
                    '\0');
  stream_.Read(bytes);
  label.text = bytes.substr(0, bytes.find('\0'));
  ContinueAtEnd(span);
  return label;
}

CLtxtRecord CReader::Ltxt(std::int64_t limit) {
  CLtxtRecord record;
  const CChunkSpan span = Begin(record, limit);
  record.cueId = Get32();
  record.sampleLength = Get32();
  record.purpose = Get32();
  record.country = Get16();
  record.language = Get16();
  record.dialect = Get16();
  record.codePage = Get16();
  const std::int64_t textStart = span.bodyStart + kLtxtFields;
  const auto length = span.bodyLength > kLtxtFields
                          ? static_cast<std::uint32_t>(std::min<std::int64_t>(span.bodyLength - kLtxtFields,
                                                                              span.LeftFrom(textStart)))
                          : 0u;
  if (length > 0) {
    // length never exceeds what the file holds past textStart.
    stream_.SetPosition(textStart);
    record.text.resize(length);
    record.text.resize(stream_.Read(record.text.data(), record.text.size()));
  }
  ContinueAtEnd(span);
  return record;
}

CFileRecord CReader::FileRecord(std::int64_t limit) {
  CFileRecord record;
  const CChunkSpan span = Begin(record, limit);
  record.cueId = Get32();
  record.mediaType = Get32();
  // The header line is read inside the body only: the bytes after it belong
  // to the next chunk, not to this record.
  const std::int64_t lineStart = span.bodyStart + kFileFields;
  const auto maxRead = static_cast<std::size_t>(std::min<std::int64_t>(kMaxHeaderLineRead, span.LeftFrom(lineStart)));
  std::string line;
  bool sawCarriageReturn = false;
  for (std::size_t i = 0; i < maxRead; ++i) {
    std::uint8_t byte = 0;
    if (!stream_.ReadUInt8(byte)) break;
    if (byte == '\r') {
      sawCarriageReturn = true;
      break;
    }
    line.push_back(static_cast<char>(byte));
  }
  if (sawCarriageReturn && span.LeftFrom(stream_.GetPosition()) > 0) {
    std::uint8_t byte = 0;
    if (stream_.ReadUInt8(byte) && byte != '\n') stream_.Skip(-1);
  }
  line.resize(std::min(line.size(), CFileRecord::kMaxHeaderLine));
  record.headerLine = std::move(line);
  // The body is the rest of the chunk, every byte of it.
  const std::int64_t bodyStart = stream_.GetPosition();
  record.body.size = static_cast<std::uint32_t>(span.LeftFrom(bodyStart));
  OpenRegion(record.body, bodyStart);
  ContinueAtEnd(span);
  return record;
}

CRawChunk CReader::Raw(std::uint32_t code, std::int64_t limit) {
  CRawChunk raw;
  const CChunkSpan span = Begin(raw, limit);
  raw.code = code;
  raw.source.bodyLength = static_cast<std::uint32_t>(span.readableEnd - span.bodyStart);
  raw.source.hasSource = true;
  raw.source.sourcePath = stream_.GetPath();
  raw.source.sourceIdentity = stream_.GetIdentity();
  raw.source.sourceFile = SharedSource();
  raw.source.bodyOffset = span.bodyStart;
  ContinueAtEnd(span);
  return raw;
}

CAssociatedDataList CReader::AssociatedData(std::int64_t limit) {
  CAssociatedDataList list;
  const CLabelList noLabels;
  WideUse::CBlockSharingAppender labels(list.labels, like_ != nullptr ? like_->adtl.labels : noLabels, CSameInFile{});
  const CChunkSpan span = Begin(list, limit);
  const std::uint32_t type = Get32();
  if (type != kFourCCAdtl) throw RiffWaveError::kListTypeInvalid;
  list.listType = type;
  // Sub-chunks are read only while a whole header fits before the list's
  // end (or the file's): a list that claims more than the file holds ends
  // at the file's end.
  while (stream_.GetPosition() + kChunkHeaderBytes <= span.readableEnd) {
    std::uint32_t code = 0;
    if (!stream_.ReadUInt32(code)) break;
    const std::int64_t subLimit = span.readableEnd;
    switch (code) {
      case kFourCCFile:
        list.files.push_back(FileRecord(subLimit));
        list.hasFiles = true;
        break;
      case kFourCCNote:
        list.notes.push_back(Label(subLimit));
        list.hasNotes = true;
        break;
      case kFourCCLabel:
        labels.Add(Label(subLimit));
        list.hasLabels = true;
        break;
      case kFourCCLtxt:
        list.texts.push_back(Ltxt(subLimit));
        list.hasTexts = true;
        break;
      default:
        list.others.push_back(Raw(code, subLimit));
        break;
    }
  }
  labels.Finish();
  // A sub-chunk that claims more than the list holds does not drag the
  // chunks after the list along with it.
  ContinueAtEnd(span);
  return list;
}

CRiffWaveModel CReader::Wave() {
  CRiffWaveModel model;
  std::uint32_t id = 0;
  if (!stream_.ReadUInt32(id) || id != kFourCCRiff) throw RiffWaveError::kNoRiffChunk;
  model.riff.id = kFourCCRiff;
  model.riff.present = true;
  model.riff.position = 0;
  model.riff.size = Get32();
  if (Get32() != kFourCCWave) throw RiffWaveError::kRiffTypeInvalid;
  model.riff.formType = kFourCCWave;

  const std::int64_t fileSize = stream_.GetSize();
  auto sizeFromFile = [fileSize] {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(fileSize - kChunkHeaderBytes, 0, 0xFFFFFFFF));
  };
  if (kChunkHeaderBytes + static_cast<std::int64_t>(model.riff.size) > fileSize) model.riff.size = sizeFromFile();
  if (model.riff.size == 0) model.riff.size = sizeFromFile();
  const std::int64_t riffEnd = kChunkHeaderBytes + static_cast<std::int64_t>(model.riff.size);

  // A chunk is read only when its whole header lies inside the RIFF chunk;
  // a few trailing bytes are no chunk.
  while (stream_.GetPosition() + kChunkHeaderBytes <= riffEnd) {
    const std::uint32_t code = Get32();
    switch (code) {
      case kFourCCCue:
        if (!SkipMarks(fileSize)) model.cue = Cue(fileSize);
        break;
      case kFourCCFormat:
        model.format = Format(fileSize);
        break;
      case kFourCCList: {
        const std::int64_t afterCode = stream_.GetPosition();
        Get32();
        const std::uint32_t type = Get32();
        stream_.SetPosition(afterCode);
        if (type == kFourCCAdtl) {
          if (!SkipMarks(fileSize)) model.adtl = AssociatedData(fileSize);
        } else {
          model.lists.push_back(Raw(type, fileSize));
        }
        break;
      }
      case kFourCCData: {
        if (!model.format.present) throw RiffWaveError::kNoFormatChunk;
        CDataChunk data;
        const CChunkSpan span = Begin(data, fileSize);
        OpenRegion(data, span.bodyStart);
        // A recording costs what it holds: a size past the file's end would
        // have the conversion, the caches and the player work through
        // frames that are not there. FindSampleDamage still tells the cut.
        data.CutToFile();
        model.data = std::move(data);
        ContinueAtEnd(span);
        break;
      }
      case kFourCCVoza:
        model.voza = Voza();
        break;
      case kFourCCPlaylist:
        if (!SkipMarks(fileSize)) model.playlist = Playlist(fileSize);
        break;
      default:
        model.others.push_back(Raw(code, fileSize));
        break;
    }
  }
  if (!model.format.present) throw RiffWaveError::kNoFormatChunk;
  return model;
}

}  // namespace

CRiffWaveModel ReadRiffWave(const std::string& path, ReadParts parts) {
  WideUse::CFileStream stream;
  if (!stream.Open(path, "r")) throw RiffWaveError::kCannotOpenFile;
  return ReadRiffWave(stream, parts);
}

CRiffWaveModel ReadRiffWave(WideUse::CFileStream& stream, ReadParts parts) {
  if (!stream.IsOpen()) throw RiffWaveError::kCannotOpenFile;
  stream.SetPosition(0);
  CReader reader(stream, parts);
  return reader.Wave();
}

CRiffWaveModel ReadRiffWaveLike(WideUse::CFileStream& stream, const CRiffWaveModel& like) {
  if (!stream.IsOpen()) throw RiffWaveError::kCannotOpenFile;
  stream.SetPosition(0);
  CReader reader(stream, ReadParts::kAll, &like);
  return reader.Wave();
}

bool CSameInFile::operator()(const CCuePoint& a, const CCuePoint& b) const {
  return a.id == b.id && a.dwPosition == b.dwPosition && a.fccChunk == b.fccChunk && a.dwChunkStart == b.dwChunkStart &&
         a.dwBlockStart == b.dwBlockStart && a.dwSampleOffset == b.dwSampleOffset;
}

bool CSameInFile::operator()(const CLabelRecord& a, const CLabelRecord& b) const {
  return a.cueId == b.cueId && a.text == b.text && a.present == b.present;
}

void ReadRiffWave(CRiffWaveModel& model, const std::string& path, ReadParts parts) {
  CRiffWaveModel read = ReadRiffWave(path, parts);
  model = std::move(read);
}

SampleDamage FindSampleDamage(const CRiffWaveModel& model, const std::string& path) {
  if (!model.data.present) return SampleDamage::kNoDataChunk;
  if (model.data.GetCopyLength() < model.data.GetDeclaredSize()) return SampleDamage::kDataPastEnd;
  WideUse::CFileStream stream;
  std::uint32_t id = 0, declared = 0;
  if (!stream.Open(path, "r") || !stream.ReadUInt32(id) || !stream.ReadUInt32(declared)) return SampleDamage::kNone;
  // A size of 0 is one a writer never came back to fill in, not a cut.
  const bool past = declared != 0 && kChunkHeaderBytes + static_cast<std::int64_t>(declared) > stream.GetSize();
  return past ? SampleDamage::kRiffPastEnd : SampleDamage::kNone;
}

CFormatDamage FindFormatDamage(const CFormatChunk& format) {
  if (!format.IsPcm()) return {};
  return {format.nSamplesPerSec == 0, format.wBitsPerSample == 0, format.nBlockAlign == 0};
}

template <typename Read>
auto ReadOne(WideUse::CFileStream& stream, Read read) {
  CReader reader(stream, ReadParts::kAll);
  return read(reader);
}

CFormatChunk ReadFormatChunk(WideUse::CFileStream& stream, std::int64_t limit) {
  return ReadOne(stream, [limit](CReader& r) { return r.Format(limit); });
}

CCuePoint ReadCuePoint(WideUse::CFileStream& stream) {
  CCuePoint point;
  point.position = stream.GetPosition();
  point.present = true;
  stream.ReadUInt32(point.id);
  stream.ReadUInt32(point.dwPosition);
  stream.ReadUInt32(point.fccChunk);
  stream.ReadUInt32(point.dwChunkStart);
  stream.ReadUInt32(point.dwBlockStart);
  stream.ReadUInt32(point.dwSampleOffset);
  stream.AlignToEven();
  return point;
}

CPlaylistSegment ReadPlaylistSegment(WideUse::CFileStream& stream) {
  CPlaylistSegment segment;
  segment.position = stream.GetPosition();
  segment.present = true;
  stream.ReadUInt32(segment.cueId);
  stream.ReadUInt32(segment.length);
  stream.ReadUInt32(segment.loops);
  stream.AlignToEven();
  return segment;
}

CCueChunk ReadCueChunk(WideUse::CFileStream& stream, std::int64_t limit) {
  return ReadOne(stream, [limit](CReader& r) { return r.Cue(limit); });
}

CPlaylistChunk ReadPlaylistChunk(WideUse::CFileStream& stream, std::int64_t limit) {
  return ReadOne(stream, [limit](CReader& r) { return r.Playlist(limit); });
}

CVozaChunk ReadVozaChunk(WideUse::CFileStream& stream) {
  return ReadOne(stream, [](CReader& r) { return r.Voza(); });
}

CAssociatedDataList ReadAssociatedDataList(WideUse::CFileStream& stream, std::int64_t limit) {
  return ReadOne(stream, [limit](CReader& r) { return r.AssociatedData(limit); });
}

CLabelRecord ReadLabelRecord(WideUse::CFileStream& stream, std::int64_t limit) {
  return ReadOne(stream, [limit](CReader& r) { return r.Label(limit); });
}

CLtxtRecord ReadLtxtRecord(WideUse::CFileStream& stream, std::int64_t limit) {
  return ReadOne(stream, [limit](CReader& r) { return r.Ltxt(limit); });
}

CFileRecord ReadFileRecord(WideUse::CFileStream& stream, std::int64_t limit) {
  return ReadOne(stream, [limit](CReader& r) { return r.FileRecord(limit); });
}

CRawChunk ReadRawChunk(WideUse::CFileStream& stream, std::uint32_t code, std::int64_t limit) {
  return ReadOne(stream, [code, limit](CReader& r) { return r.Raw(code, limit); });
}

template <typename DataRegion>
bool CRiffWaveChunk<DataRegion>::Load(const std::string& path) {
  try {
    CRiffWaveChunk read = ReadRiffWave(path);
    *this = std::move(read);
    return true;
  } catch (...) {
    return false;
  }
}

template bool CRiffWaveChunk<CDataChunk>::Load(const std::string& path);

}  // namespace RiffWave
