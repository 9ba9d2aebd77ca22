// The in-place save: the edited records of a model are written back into
// the file they were read from, each in its old slot where it fits, so that
// saving the marks of a long recording touches a few kilobytes.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "wavefile/chunk_writer.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_overwrite.h"
#include "wavefile/save_failure.h"

namespace RiffWave {

namespace {

constexpr std::int64_t kRiffHeaderBytes = 12;
constexpr std::uint64_t kVozaBody = 4 + CVozaChunk::kDateWidth + CVozaChunk::kTimeWidth + CVozaChunk::kCommentWidth;

std::uint64_t Padded(std::uint64_t length) { return length + length % 2; }

[[noreturn]] void CannotOverwrite() { throw RiffWaveError::kCannotOverwriteSave; }

[[noreturn]] void ThrowWriteFailure(const WideUse::CFileStream& stream) {
  throw CSaveFailure(stream.GetErrorNumber(), "cannot write " + stream.GetPath());
}

// A record that may move: anything but the format and the data.
struct CSlot {
  const CChunkBase* head;
  bool present;
  std::uint64_t newSize;  // the body length the record is written with
  const CRawChunk* raw;   // the record when it is one of the lists or others
};

// The body length each record is written with.
std::uint64_t InPlaceSize(const CCueChunk& cue) {
  return 4 + std::uint64_t{CCuePoint::kEntrySize} * cue.points.size();
}
std::uint64_t InPlaceSize(const CPlaylistChunk& playlist) {
  return 4 + std::uint64_t{CPlaylistSegment::kEntrySize} * playlist.segments.size();
}
std::uint64_t InPlaceSize(const CVozaChunk&) { return kVozaBody; }
std::uint64_t InPlaceSize(const CAssociatedDataList& adtl) { return adtl.HasAnyKind() ? adtl.GetBodySize() : 0; }
// A raw record is written with the bytes its source gives, which is its
// head size when it was read from this file; any other length is placed
// by the same rule instead of overrunning its slot.
std::uint64_t InPlaceSize(const CRawChunk& raw) { return raw.source.GetCopyLength(); }

// In the order the in-place save handles them, which is also the order in
// which records that move are appended.
template <typename DataRegion>
std::vector<CSlot> MovableSlots(const CRiffWaveChunk<DataRegion>& model) {
  std::vector<CSlot> slots = {
      {&model.cue, model.cue.present, InPlaceSize(model.cue), nullptr},
      {&model.playlist, model.playlist.present, InPlaceSize(model.playlist), nullptr},
      {&model.voza, model.voza.present, InPlaceSize(model.voza), nullptr},
      {&model.adtl, model.adtl.HasAnyKind(), InPlaceSize(model.adtl), nullptr},
  };
  for (const std::vector<CRawChunk>* raws : {&model.lists, &model.others}) {
    for (const CRawChunk& raw : *raws) slots.push_back({&raw, raw.present, InPlaceSize(raw), &raw});
  }
  return slots;
}

struct CFillerRequest {
  std::int64_t position;
  std::uint32_t bodyLength;
};

// What the slot rule does with one record.
struct CSlotPlan {
  bool write = false;   // the record is written ...
  bool append = false;  // ... at the end of the file, else in its slot
  std::optional<CFillerRequest> filler;  // written after the record
};

CSlotPlan PlanSlot(const CChunkBase& head, bool present, std::uint64_t newSize) {
  CSlotPlan plan;
  const std::uint64_t old = head.size;
  if (!present) {
    // Even a slot with an empty body is filled: its header alone would read
    // as the record again.
    if (head.position != 0) plan.filler = CFillerRequest{head.position, head.size};
    return plan;
  }
  plan.write = true;
  if (head.position == 0) {
    plan.append = true;
  } else if (newSize == old) {
  } else if (old < kChunkHeaderBytes || old - kChunkHeaderBytes < newSize) {
    plan.append = true;
    plan.filler = CFillerRequest{head.position, head.size};
  } else {
    std::int64_t at = head.position + static_cast<std::int64_t>(kChunkHeaderBytes + newSize);
    const auto length = static_cast<std::uint32_t>(old - newSize - kChunkHeaderBytes);
    // An odd body shorter by exactly 8 leaves 8 bytes after its pad byte:
    // the old slot had a pad byte of its own, so an empty filler fits there.
    if (at % 2 != 0 && length == 0) ++at;
    plan.filler = CFillerRequest{at, length};
  }
  return plan;
}

// The file bytes the slot rule leaves for one record: a stored slot stays in
// the file (rewritten or filled), and a record that moves or never had a
// slot adds a chunk at the end.
std::uint64_t PlannedBytes(const CChunkBase& head, bool present, std::uint64_t newSize) {
  std::uint64_t bytes = head.position != 0 ? kChunkHeaderBytes + Padded(head.size) : 0;
  const CSlotPlan plan = PlanSlot(head, present, newSize);
  if (plan.write && plan.append) bytes += kChunkHeaderBytes + Padded(newSize);
  return bytes;
}

std::uint64_t FormatSize(const CFormatChunk& format) { return 16 + format.extension.size(); }

// The format must stay ahead of the data, so it is only ever rewritten in its
// own slot, and at its own size: a journal that would put back another
// `fmt ` chunk is never applied, so no in-place save may write one.
void CheckFormatSlot(const CFormatChunk& format) {
  if (!format.present) return;
  if (format.position == 0 || FormatSize(format) != format.size) CannotOverwrite();
}

template <typename DataRegion>
void CheckDataSlot(const CRiffWaveChunk<DataRegion>& model) {
  if (model.data.present && model.data.position == 0) CannotOverwrite();
}

// A raw body that already lies in this very slot of this very file is left
// there: rewriting it would copy it onto itself.
bool RawBodyInPlace(const CRawChunk& raw, const CSlotPlan& plan, std::uint64_t newSize,
                    const WideUse::CFileIdentity& file) {
  const CRawChunkSource& source = raw.source;
  return !plan.append && !source.heldBody && source.sourceIdentity.valid && source.sourceIdentity == file &&
         source.bodyOffset == raw.position + static_cast<std::int64_t>(kChunkHeaderBytes) && newSize == raw.size;
}

// Whether the top-level chunks of the file open on `stream` end where its
// RIFF chunk ends (the last one's pad byte may be missing): a chunk appended
// behind a few stray bytes, or behind a chunk that runs past the end, would
// be where no reader finds it. Reads the chunk headers only; the stream is
// left where it was.
bool ChunksEndAtRiffEnd(WideUse::CFileStream& stream, std::int64_t fileSize) {
  const auto walk = [&stream, fileSize] {
    std::uint32_t declared = 0;
    stream.SetPosition(4);
    if (!stream.ReadUInt32(declared)) return false;
    // The end the reader takes: the file's when the size claims more, or none.
    std::int64_t riffEnd = static_cast<std::int64_t>(kChunkHeaderBytes) + declared;
    if (riffEnd > fileSize || declared == 0) riffEnd = fileSize;
    std::int64_t at = kRiffHeaderBytes;
    std::int64_t bodyEnd = at;
    while (at < riffEnd) {
      if (riffEnd - at < static_cast<std::int64_t>(kChunkHeaderBytes)) return false;
      std::uint32_t code = 0, size = 0;
      stream.SetPosition(at);
      if (!stream.ReadUInt32(code) || !stream.ReadUInt32(size)) return false;
      bodyEnd = at + static_cast<std::int64_t>(kChunkHeaderBytes) + size;
      at = bodyEnd + bodyEnd % 2;
    }
    return at == riffEnd || bodyEnd == riffEnd;
  };
  const std::int64_t position = stream.GetPosition();
  const bool clean = walk();
  stream.SetPosition(position);
  return clean;
}

bool SlotInside(const CChunkBase& head, std::int64_t fileSize) {
  if (head.position == 0) return true;
  return head.position >= kRiffHeaderBytes &&
         head.position + kChunkHeaderBytes + head.size <= fileSize;
}

}  // namespace

void SeekToSlot(const CChunkBase& head, WideUse::CFileStream& stream) {
  if (head.position != 0) {
    stream.SetPosition(head.position);
    return;
  }
  if (!stream.SeekToEnd()) ThrowWriteFailure(stream);
  if (stream.GetPosition() % 2 != 0 && !stream.WriteUInt8(0)) ThrowWriteFailure(stream);
}

void WriteFiller(std::int64_t position, WideUse::CFileStream& stream, std::uint32_t bodyLength) {
  if (position % 2 != 0) {
    if (bodyLength == 0) return;
    ++position;
    --bodyLength;
  }
  if (!stream.IsOpen()) {
    if (bodyLength > 0) ThrowWriteFailure(stream);
    return;
  }
  stream.SetPosition(position);
  // Made whole in memory, pad byte and all: a save made in memory takes it
  // as one write.
  std::string bytes(kChunkHeaderBytes + std::size_t{bodyLength} + bodyLength % 2, '\0');
  CChunkWriter::StoreHeader(bytes.data(), kFourCCFiller, bodyLength);
  const std::size_t length = bytes.size();
  if (stream.WriteOwned(std::move(bytes)) != length) ThrowWriteFailure(stream);
}

namespace {

// The slot rule for one record whose head is `head`: it is written by
// `write` (given the plan) into its slot or at the end of the file, and what
// it leaves of its old slot becomes a filler, written after it. A record
// appended sets `appendedEnd` to its end before the filler is written.
template <typename Write>
void WriteInSlot(CChunkBase& head, bool present, std::uint64_t newSize, WideUse::CFileStream& stream,
                 std::int64_t& appendedEnd, Write write) {
  const CSlotPlan plan = PlanSlot(head, present, newSize);
  if (plan.write) {
    CChunkBase placed = head;
    if (plan.append) placed.position = 0;
    SeekToSlot(placed, stream);
    write(plan);
    head.size = static_cast<std::uint32_t>(newSize);
    if (plan.append) appendedEnd = stream.GetPosition();
  }
  if (plan.filler) WriteFiller(plan.filler->position, stream, plan.filler->bodyLength);
}

}  // namespace

void CFormatChunk::WriteInPlace(WideUse::CFileStream& stream) {
  if (!present) return;
  CheckFormatSlot(*this);
  std::int64_t neverAppended = 0;
  WriteInSlot(*this, true, FormatSize(*this), stream, neverAppended, [&](const CSlotPlan&) { Write(stream); });
}

void CCueChunk::WriteInPlace(WideUse::CFileStream& stream, std::int64_t& appendedEnd, EntryPositions entries) {
  WriteInSlot(*this, present, InPlaceSize(*this), stream, appendedEnd,
              [&](const CSlotPlan&) { Write(stream, entries); });
}

void CPlaylistChunk::WriteInPlace(WideUse::CFileStream& stream, std::int64_t& appendedEnd) {
  WriteInSlot(*this, present, InPlaceSize(*this), stream, appendedEnd, [&](const CSlotPlan&) { Write(stream); });
}

void CVozaChunk::WriteInPlace(WideUse::CFileStream& stream, std::int64_t& appendedEnd) {
  WriteInSlot(*this, present, InPlaceSize(*this), stream, appendedEnd, [&](const CSlotPlan&) { Write(stream); });
}

void CAssociatedDataList::WriteInPlace(WideUse::CFileStream& stream, std::int64_t& appendedEnd,
                                       EntryPositions entries) {
  WriteInSlot(*this, HasAnyKind(), InPlaceSize(*this), stream, appendedEnd,
              [&](const CSlotPlan&) { Write(stream, entries); });
}

void CRawChunk::WriteInPlace(WideUse::CFileStream& stream, std::uint32_t chunkCode, std::int64_t& appendedEnd) {
  const std::uint64_t newSize = InPlaceSize(*this);
  WriteInSlot(*this, present, newSize, stream, appendedEnd, [&](const CSlotPlan& plan) {
    if (!RawBodyInPlace(*this, plan, newSize, stream.GetIdentity())) Write(stream, chunkCode);
  });
}

bool CFileRecord::DetachBody() {
  if (!body.IsOpen()) return true;
  std::string title;
  std::string extension;
  GetSafeFileNameParts(title, extension);
  const std::string path = WideUse::CreateTempFile(title + "_", "", extension, "");
  if (path.empty()) return false;
  // The new region is opened before the old one is given up, so a failure
  // leaves the record reading its body where it was.
  CDataChunk detached;
  static_cast<CChunkBase&>(detached) = body;
  try {
    if (!body.SaveToFile(path)) throw RiffWaveError::kCannotOpenFile;
    detached.Open(path, 0);
  } catch (RiffWaveError) {
    ::unlink(path.c_str());
    return false;
  }
  body = std::move(detached);
  return true;
}

template <typename DataRegion>
std::uint64_t CRiffWaveChunk<DataRegion>::GetOverwriteSaveSize() const {
  if (!riff.present) return 0;
  CheckFormatSlot(format);
  CheckDataSlot(*this);
  std::uint64_t total = kRiffHeaderBytes;
  if (format.position != 0) total += kChunkHeaderBytes + Padded(format.size);
  if (data.position != 0) total += kChunkHeaderBytes + Padded(data.size);
  for (const CSlot& slot : MovableSlots(*this)) total += PlannedBytes(*slot.head, slot.present, slot.newSize);
  return Padded(total);
}

template <typename DataRegion>
std::vector<WideUse::CByteRun> CRiffWaveChunk<DataRegion>::PlanOverwrite(WideUse::CFileStream& stream,
                                                                         EntryPositions entries) {
  const std::int64_t fileSize = stream.GetSize();
  WideUse::CWriteCapture capture;
  stream.SetWriteCapture(&capture);
  try {
    SaveOverwrite(stream, entries);
  } catch (...) {
    stream.SetWriteCapture(nullptr);
    throw;
  }
  stream.SetWriteCapture(nullptr);
  return capture.Merge(fileSize);
}

template <typename DataRegion>
void CRiffWaveChunk<DataRegion>::SaveOverwrite(WideUse::CFileStream& stream, EntryPositions entries) {
  if (!riff.present) return;
  if (stream.GetPosition() != 0) stream.SetPosition(0);
  if (riff.position != 0) return;

  const std::uint32_t oldRiffSize = riff.size;
  // The end of the last chunk appended whole; 0 while none was.
  std::int64_t appendedEnd = 0;
  try {
    // Everything that can refuse the in-place save does so before the first
    // byte is written.
    if (!stream.IsOpen()) throw CSaveFailure(EBADF, "no file to save into");
    const std::int64_t fileSize = stream.GetSize();
    // Chunks appended after foreign bytes behind the RIFF chunk would be read
    // as part of them, or not at all.
    if (fileSize < kRiffHeaderBytes || fileSize > static_cast<std::int64_t>(kChunkHeaderBytes + Padded(riff.size)) ||
        !ChunksEndAtRiffEnd(stream, fileSize)) {
      CannotOverwrite();
    }
    CheckFormatSlot(format);
    CheckDataSlot(*this);
    if (!SlotInside(format, fileSize) || !SlotInside(data, fileSize)) CannotOverwrite();
    for (const CSlot& slot : MovableSlots(*this)) {
      if (!SlotInside(*slot.head, fileSize) || slot.newSize > 0xFFFFFFFFull) CannotOverwrite();
    }
    // The associated-data list may be rewritten over the bodies it carries:
    // they are taken out of the file first.
    for (CFileRecord& file : adtl.files) {
      if (!file.DetachBody()) CannotOverwrite();
    }
    for (CRawChunk& other : adtl.others) other.source.TakeIntoMemory();

    // The RIFF size keeps its old value until the end, so that no moment
    // leaves it describing less than the file holds.
    CChunkWriter riffChunk(stream, riff, kFourCCRiff, oldRiffSize);
    if (!stream.WriteUInt32(kFourCCWave)) ThrowWriteFailure(stream);

    format.WriteInPlace(stream);

    // The samples stay where they are: only the header and the pad byte
    // after an odd body are written.
    if (data.present) {
      stream.SetPosition(data.position);
      CChunkWriter dataChunk(stream, data, kFourCCData, data.size);
      stream.SetPosition(data.position + kChunkHeaderBytes + data.size);
      if (!dataChunk.Close()) ThrowWriteFailure(stream);
    }

    cue.WriteInPlace(stream, appendedEnd, entries);
    playlist.WriteInPlace(stream, appendedEnd);
    voza.WriteInPlace(stream, appendedEnd);
    adtl.WriteInPlace(stream, appendedEnd, entries);
    for (CRawChunk& list : lists) list.WriteInPlace(stream, kFourCCList, appendedEnd);
    for (CRawChunk& other : others) other.WriteInPlace(stream, other.code, appendedEnd);

    if (!stream.SeekToEnd()) ThrowWriteFailure(stream);
    if (!riffChunk.Close() || !stream.Flush()) ThrowWriteFailure(stream);
    riff.size = static_cast<std::uint32_t>(std::min<std::int64_t>(stream.GetSize() - 8, 0xFFFFFFFF));
  } catch (...) {
    // Chunks appended before the failure stay inside the RIFF chunk; a
    // half-written one beyond them is left outside it. A stream that has
    // failed to write takes nothing more, and the old size stands.
    if (appendedEnd > 0) {
      const std::int64_t covered = std::clamp<std::int64_t>(appendedEnd - 8, oldRiffSize, 0xFFFFFFFF);
      if (stream.IsOpen() && covered != oldRiffSize) {
        stream.SetPosition(4);
        if (stream.WriteUInt32(static_cast<std::uint32_t>(covered))) stream.Flush();
      }
    }
    throw RiffWaveError::kCannotOverwriteSave;
  }
}

template void CRiffWaveChunk<CDataChunk>::SaveOverwrite(WideUse::CFileStream& stream, EntryPositions entries);
template std::uint64_t CRiffWaveChunk<CDataChunk>::GetOverwriteSaveSize() const;
template std::vector<WideUse::CByteRun> CRiffWaveChunk<CDataChunk>::PlanOverwrite(WideUse::CFileStream& stream,
                                                                                   EntryPositions entries);

}  // namespace RiffWave
