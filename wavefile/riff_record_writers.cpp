// Each record of the WAVE model writes its own chunk. Every byte is checked:
// a write the file does not take, or a source that cannot give every byte it
// should, raises CSaveFailure, so a caller never keeps a short file.

#include <cerrno>
#include <memory>
#include <vector>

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

void CCueChunk::Write(WideUse::CFileStream& stream) {
  if (!present) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, kFourCCCue);
  Put32(stream, static_cast<std::uint32_t>(points.size()));
  for (CCuePoint& point : points) {
    point.position = stream.GetPosition();
    Put32(stream, point.id);
    Put32(stream, point.dwPosition);
    Put32(stream, point.fccChunk);
    Put32(stream, point.dwChunkStart);
    Put32(stream, point.dwBlockStart);
    Put32(stream, point.dwSampleOffset);
  }
  CloseChunk(stream, chunk);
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

std::string CLabelRecord::GetTextWithTerminator() const {
  if (!text.empty() && text.back() == '\0') return text;
  return text + '\0';
}

void CLabelRecord::Write(WideUse::CFileStream& stream, std::uint32_t code) {
  if (!present) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, code);
  Put32(stream, cueId);
  Put(stream, GetTextWithTerminator());
  CloseChunk(stream, chunk);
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
  auto addLabels = [&total](const auto& records) {
    for (const CLabelRecord& record : records) {
      if (record.present) total += kChunkHeaderBytes + Padded(4 + record.GetTextWithTerminator().size());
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

void CAssociatedDataList::Write(WideUse::CFileStream& stream) {
  if (!HasAnyKind()) return;
  RequireWritable(stream);
  CChunkWriter chunk(stream, *this, kFourCCList);
  Put32(stream, kFourCCAdtl);
  if (hasLabels) {
    for (CLabelRecord& label : labels) label.Write(stream, kFourCCLabel);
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
