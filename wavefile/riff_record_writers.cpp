// Each record of the WAVE model writes its own chunk. Every byte is checked:
// a write the file does not take, or a source that cannot give every byte it
// should, raises CSaveFailure, so a caller never keeps a short file.

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "wavefile/chunk_writer.h"
#include "wavefile/riff_records.h"
#include "wavefile/save_failure.h"

namespace RiffWave {

namespace {

constexpr std::size_t kCopyBlock = CDataChunk::kCopyBlockSize;

[[noreturn]] void ThrowWriteFailure(const WideUse::CFileStream& stream) {
  throw CSaveFailure(stream.IsOpen() ? stream.GetErrorNumber() : EBADF, "cannot write " + stream.GetPath());
}

// A closed stream takes nothing, which must not pass for a written record.
void RequireWritable(const WideUse::CFileStream& stream) {
  if (!stream.IsOpen() || stream.HasWriteFailed()) ThrowWriteFailure(stream);
}

void Put(WideUse::CFileStream& stream, std::string_view bytes) {
  if (stream.Write(bytes) != bytes.size()) ThrowWriteFailure(stream);
}

void Put32(WideUse::CFileStream& stream, std::uint32_t value) {
  if (!stream.WriteUInt32(value)) ThrowWriteFailure(stream);
}

void Put16(WideUse::CFileStream& stream, std::uint16_t value) {
  if (!stream.WriteUInt16(value)) ThrowWriteFailure(stream);
}

void CloseChunk(WideUse::CFileStream& stream, CChunkWriter& chunk) {
  if (!chunk.Close()) ThrowWriteFailure(stream);
}

// The bytes of a record made whole in memory, filled from the front.
class CRecordBytes {
 public:
  explicit CRecordBytes(std::size_t length) : bytes_(length, '\0') {}

  void PutChunkHeader(std::uint32_t code, std::uint64_t bodyLength) {
    CChunkWriter::StoreHeader(bytes_.data() + at_, code, bodyLength);
    at_ += kChunkHeaderBytes;
  }
  void Put32(std::uint32_t value) {
    WideUse::StoreLe(bytes_.data() + at_, value, 4);
    at_ += 4;
  }
  void Put(std::string_view bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += bytes.size();
  }
  // Leaves zero bytes: a terminator, or the byte that pads an odd chunk.
  void Skip(std::size_t count) { at_ += count; }

  // Written at once; raises CSaveFailure when not every byte was taken.
  void WriteTo(WideUse::CFileStream& stream) {
    const std::size_t length = bytes_.size();
    if (stream.WriteOwned(std::move(bytes_)) != length) ThrowWriteFailure(stream);
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// A label record ("labl" or "note") starting at `start` in the file takes
// its header, the cue id, the text with its terminator, and a pad byte when
// it ends at an odd offset: an odd start moves the pad byte.
std::size_t LabelRecordLength(const CLabelRecord& label, std::int64_t start) {
  const std::uint64_t length = kChunkHeaderBytes + 4 + label.GetStoredTextLength();
  return static_cast<std::size_t>(length + (static_cast<std::uint64_t>(start) + length) % 2);
}

// Puts the bytes of the label record starting at `start`; returns their length.
std::size_t PutLabelRecord(CRecordBytes& bytes, const CLabelRecord& label, std::uint32_t code, std::int64_t start) {
  const std::size_t length = LabelRecordLength(label, start);
  bytes.PutChunkHeader(code, 4 + label.GetStoredTextLength());
  bytes.Put32(label.cueId);
  bytes.Put(label.text);
  bytes.Skip(length - kChunkHeaderBytes - 4 - label.text.size());
  return length;
}

// `text` made exactly `width` bytes: cut, or padded with zero bytes.
std::string FixedWidth(const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, '\0');
  return field;
}

}  // namespace

void CFormatChunk::Write(WideUse::CFileStream& stream) {
  if (!present) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, kFourCCFormat);
  Put16(stream, wFormatTag);
  Put16(stream, nChannels);
  Put32(stream, nSamplesPerSec);
  Put32(stream, nAvgBytesPerSec);
  Put16(stream, nBlockAlign);
  Put16(stream, wBitsPerSample);
  if (!extension.empty()) {
    Put(stream, std::string_view(reinterpret_cast<const char*>(extension.data()), extension.size()));
  }
  CloseChunk(stream, chunk);
}

void CCueChunk::Write(WideUse::CFileStream& stream, EntryPositions entries) {
  if (!present) return;
  RequireWritable(stream);
  const std::int64_t start = stream.GetPosition();
  const std::uint64_t body = 4 + std::uint64_t{CCuePoint::kEntrySize} * points.size();
  const std::uint64_t end = static_cast<std::uint64_t>(start) + kChunkHeaderBytes + body;
  CRecordBytes bytes(static_cast<std::size_t>(kChunkHeaderBytes + body + end % 2));
  bytes.PutChunkHeader(kFourCCCue, body);
  bytes.Put32(static_cast<std::uint32_t>(points.size()));
  // Read only: the points the model shares with its copies stay shared.
  for (const CCuePoint& point : std::as_const(points)) {
    bytes.Put32(point.id);
    bytes.Put32(point.dwPosition);
    bytes.Put32(point.fccChunk);
    bytes.Put32(point.dwChunkStart);
    bytes.Put32(point.dwBlockStart);
    bytes.Put32(point.dwSampleOffset);
  }
  bytes.WriteTo(stream);
  position = start;
  if (entries == EntryPositions::kSkip) return;
  std::int64_t at = start + kChunkHeaderBytes + 4;
  auto out = points.begin();
  for (const CCuePoint& point : std::as_const(points)) {
    // A point already where it went is left alone, and shared.
    if (point.position != at) out->position = at;
    ++out;
    at += CCuePoint::kEntrySize;
  }
}

void CPlaylistChunk::Write(WideUse::CFileStream& stream) {
  if (!present) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, kFourCCPlaylist);
  Put32(stream, static_cast<std::uint32_t>(segments.size()));
  for (CPlaylistSegment& segment : segments) {
    segment.position = stream.GetPosition();
    Put32(stream, segment.cueId);
    Put32(stream, segment.length);
    Put32(stream, segment.loops);
  }
  CloseChunk(stream, chunk);
}

void CVozaChunk::Write(WideUse::CFileStream& stream) {
  if (!present) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, kFourCCVoza);
  Put32(stream, version);
  Put(stream, FixedWidth(date, kDateWidth));
  Put(stream, FixedWidth(time, kTimeWidth));
  Put(stream, FixedWidth(comment, kCommentWidth));
  CloseChunk(stream, chunk);
}

std::uint64_t CLabelRecord::GetStoredTextLength() const {
  return text.size() + (!text.empty() && text.back() == '\0' ? 0 : 1);
}

std::string CLabelRecord::GetTextWithTerminator() const {
  if (!text.empty() && text.back() == '\0') return text;
  return text + '\0';
}

void CLabelRecord::Write(WideUse::CFileStream& stream, std::uint32_t code) {
  if (!present) return;
  RequireWritable(stream);
  position = stream.GetPosition();
  CRecordBytes bytes(LabelRecordLength(*this, position));
  PutLabelRecord(bytes, *this, code, position);
  bytes.WriteTo(stream);
}

void CLtxtRecord::Write(WideUse::CFileStream& stream) {
  if (!present) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, kFourCCLtxt);
  Put32(stream, cueId);
  Put32(stream, sampleLength);
  Put32(stream, purpose);
  Put16(stream, country);
  Put16(stream, language);
  Put16(stream, dialect);
  Put16(stream, codePage);
  Put(stream, text);
  CloseChunk(stream, chunk);
}

std::string CFileRecord::GetHeaderLine() const {
  const std::size_t end = headerLine.find("\r\n");
  if (end != std::string::npos) return headerLine.substr(0, end + 2);
  return headerLine + "\r\n";
}

void CFileRecord::GetSafeFileNameParts(std::string& title, std::string& upperExtension) const {
  const std::string& line = headerLine;
  auto isLeadByte = [](unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); };
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (isLeadByte(c) && i + 1 < line.size()) {
      ++i;  // a trail byte may be 0x5C, which is no separator
    } else if (c == '/' || c == '\\') {
      nameStart = i + 1;
    }
  }
  std::string name = line.substr(nameStart);
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '_';
  }
  // '.' (0x2E) is never a CP932 trail byte, so the last one ends the title.
  const std::size_t dot = name.rfind('.');
  title = name.substr(0, dot);
  upperExtension = dot == std::string::npos ? std::string() : WideUse::MakeUpperCopy(name.substr(dot + 1));
}

void CFileRecord::Write(WideUse::CFileStream& stream) {
  if (!present) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, kFourCCFile);
  Put32(stream, cueId);
  Put32(stream, mediaType);
  Put(stream, GetHeaderLine());
  body.CopyTo(stream, kCopyBlock);
  CloseChunk(stream, chunk);
}

namespace {

// Opens the source of a raw body at its offset, refusing a path that names
// another file by now (a save renamed over it): its bytes at this offset
// are not this chunk's body.
void OpenSource(const CRawChunkSource& source, WideUse::CFileStream& in) {
  if (source.sourceFile && source.sourceFile->IsOpen()) {
    in = source.sourceFile->Duplicate();
    if (!in.IsOpen()) throw CSaveFailure(errno, "cannot open " + source.sourcePath);
  } else {
    if (!in.Open(source.sourcePath, "r")) throw CSaveFailure(errno, "cannot open " + source.sourcePath);
    if (source.sourceIdentity.valid && in.GetIdentity() != source.sourceIdentity) {
      throw CSaveFailure(ESTALE, source.sourcePath + " was replaced since it was read");
    }
  }
  in.SetBuffered(false);
  in.SetPosition(source.bodyOffset);
}

[[noreturn]] void ThrowReadFailure(const WideUse::CFileStream& in, const std::string& path) {
  throw CSaveFailure(in.HasFailed() ? in.GetErrorNumber() : ENODATA, "cannot read " + path);
}

}  // namespace

void CRawChunkSource::CopyTo(WideUse::CFileStream& stream) const {
  if (!hasSource) return;
  RequireWritable(stream);
  if (heldBody) {
    Put(stream, std::string_view(*heldBody).substr(0, bodyLength));
    return;
  }
  WideUse::CFileStream in;
  OpenSource(*this, in);
  if (stream.CopyFrom(in, bodyLength, kCopyBlock) == bodyLength) return;
  if (stream.HasWriteFailed()) ThrowWriteFailure(stream);
  ThrowReadFailure(in, sourcePath);
}

void CRawChunkSource::TakeIntoMemory() {
  if (!hasSource || heldBody) return;
  WideUse::CFileStream in;
  OpenSource(*this, in);
  auto body = std::make_shared<std::string>(bodyLength, '\0');
  if (in.Read(body->data(), body->size()) != body->size()) ThrowReadFailure(in, sourcePath);
  heldBody = std::move(body);
}

void CRawChunk::Write(WideUse::CFileStream& stream, std::uint32_t chunkCode) {
  if (!present) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, chunkCode);
  source.CopyTo(stream);
  CloseChunk(stream, chunk);
}

namespace {

std::uint64_t Padded(std::uint64_t length) { return length + (length % 2); }

}  // namespace

std::uint64_t CAssociatedDataList::GetBodySize() const {
  std::uint64_t total = 4;
  // The body of a list in a file starts at an even offset, and so its records.
  auto addLabels = [&total](const auto& records) {
    for (const CLabelRecord& record : records) {
      if (record.present) total += LabelRecordLength(record, 0);
    }
  };
  if (hasLabels) addLabels(labels);
  if (hasNotes) addLabels(notes);
  if (hasTexts) {
    for (const CLtxtRecord& record : texts) {
      if (record.present) total += kChunkHeaderBytes + Padded(20 + std::uint64_t{record.text.size()});
    }
  }
  if (hasFiles) {
    for (const CFileRecord& record : files) {
      if (record.present) {
        total += kChunkHeaderBytes + Padded(8 + record.GetHeaderLine().size() + std::uint64_t{record.body.GetCopyLength()});
      }
    }
  }
  for (const CRawChunk& other : others) {
    if (other.present) total += kChunkHeaderBytes + Padded(other.source.GetCopyLength());
  }
  return total;
}

void CAssociatedDataList::Write(WideUse::CFileStream& stream, EntryPositions entries) {
  if (!HasAnyKind()) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, kFourCCList);
  Put32(stream, kFourCCAdtl);
  if (hasLabels) {
    // The labels are made whole in memory, read only: those the model shares
    // with its copies stay shared.
    const std::int64_t start = stream.GetPosition();
    std::int64_t end = start;
    for (const CLabelRecord& label : std::as_const(labels)) {
      if (label.present) end += static_cast<std::int64_t>(LabelRecordLength(label, end));
    }
    CRecordBytes bytes(static_cast<std::size_t>(end - start));
    std::int64_t at = start;
    for (const CLabelRecord& label : std::as_const(labels)) {
      if (label.present) at += static_cast<std::int64_t>(PutLabelRecord(bytes, label, kFourCCLabel, at));
    }
    bytes.WriteTo(stream);
    if (entries == EntryPositions::kStore) {
      at = start;
      auto out = labels.begin();
      for (const CLabelRecord& label : std::as_const(labels)) {
        // A label already where it went is left alone, and shared.
        if (label.present && label.position != at) out->position = at;
        ++out;
        if (label.present) at += static_cast<std::int64_t>(LabelRecordLength(label, at));
      }
    }
  }
  if (hasNotes) {
    for (CLabelRecord& note : notes) note.Write(stream, kFourCCNote);
  }
  if (hasTexts) {
    for (CLtxtRecord& text : texts) text.Write(stream);
  }
  if (hasFiles) {
    for (CFileRecord& file : files) file.Write(stream);
  }
  for (CRawChunk& other : others) other.Write(stream, other.code);
  CloseChunk(stream, chunk);
}

}  // namespace RiffWave
