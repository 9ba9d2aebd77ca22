#pragma once
// The records of a RIFF WAVE file as the model holds them: one class per
// chunk kind the editor understands, and a raw record for everything else,
// whose body stays in the source file and is copied from there when the
// file is written. Texts the file stores (labels, notes, the voza comment)
// keep their bytes, which are CP932; the UTF-8 accessors are for display.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/shared_block_vector.h"
#include "wavefile/chunk_base.h"
#include "wavefile/data_chunk.h"
#include "wavefile/file_stream.h"

namespace RiffWave {

// The "RIFF" header: size is the RIFF size, position 0.
struct CRiffHeader : CChunkBase {
  std::uint32_t id = kFourCCRiff;
  // 0 in a new model, "WAVE" in one read from a file.
  std::uint32_t formType = 0;

  bool operator==(const CRiffHeader&) const = default;
};

// "fmt ": the WAVEFORMAT fields and every byte after the first 16
// (an extended format's size field included).
struct CFormatChunk : CChunkBase {
  static constexpr std::uint16_t kFormatPcm = 1;
  static constexpr std::uint16_t kFormatExtensible = 0xFFFE;

  std::uint16_t wFormatTag = 0;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;
  std::vector<std::uint8_t> extension;

  // Chunk "fmt ": the six fields, then the extension bytes. The writers
  // below write nothing for a record that is not present, store the chunk's
  // new position in the head (sizes stay as they were), and raise
  // CSaveFailure when a byte cannot be written or copied.
  void Write(WideUse::CFileStream& stream);
  // The in-place save's writer of this record (riff_wave_overwrite.cpp):
  // rewritten in its own slot, the rest of a slot it shrank in by 8 bytes or
  // more left as a "dumy" filler. Nothing for a record not present. Raises
  // RiffWaveError 10 when it has no slot, grew, or shrank by 1 to 7 bytes:
  // it must stay ahead of the data.
  //
  // The writers of the other records (WriteInPlace below) follow the slot
  // rule: a record goes back into its slot when it fits there, else to the
  // end of the file (after a zero pad byte at an odd end) with its old slot
  // turned into a filler; a record no longer present leaves a filler of its
  // slot. They move the stream themselves, store the new position and size
  // in the head, set `appendedEnd` to the end of a record they appended, and
  // raise CSaveFailure when a byte is not written.
  void WriteInPlace(WideUse::CFileStream& stream);

  // Integer PCM samples: the PCM tag, or the extensible tag whose extension
  // names the PCM sub-format, as many recorders write even plain PCM.
  bool IsPcm() const;

  bool operator==(const CFormatChunk&) const = default;
};

// Whether the writers of the marks and labels store in each one's head
// where it went. A copy of a model made only to be written goes without:
// the marks it shares with the model it was copied from stay shared instead
// of being copied, each, for a position nobody reads.
enum class EntryPositions { kStore, kSkip };

// A mark: identified by its id, placed by its sample-frame offset.
struct CCuePoint : CChunkBase {
  static constexpr std::uint32_t kEntrySize = 24;

  CCuePoint() : CChunkBase(kEntrySize) {}

  std::uint32_t id = 1;
  std::uint32_t dwPosition = 0;  // play-order position
  std::uint32_t fccChunk = kFourCCData;
  std::uint32_t dwChunkStart = 0;
  std::uint32_t dwBlockStart = 0;
  std::uint32_t dwSampleOffset = 0;  // frames from the start of the data

  bool operator==(const CCuePoint&) const = default;
};

// The marks of a model. The undo history keeps many states of them, which
// share what they have in common (see CSharedBlockVector).
using CCuePointList = WideUse::CSharedBlockVector<CCuePoint>;

// "cue ": the marks in the order read or added. Callers that need time
// order sort by sample offset themselves.
class CCueChunk : public CChunkBase {
 public:
  CCuePointList points;

  int GetCount() const { return static_cast<int>(points.size()); }
  // The point at `index`; for an index outside the list a default point.
  // Changes made through the default reference reach no other caller.
  CCuePoint& GetCuePoint(int index);
  const CCuePoint& GetCuePoint(int index) const;
  CCuePoint& GetCuePointAt(int index);
  const CCuePoint& GetCuePointAt(int index) const;
  // Index of the first point with `id`; -1 when none.
  int FindCuePoint(std::uint32_t id) const;
  // Appends a copy; returns its index.
  int AddCuePoint(const CCuePoint& point);
  // Removes every point; the head stays as it is.
  void RemoveAll() { points.clear(); }
  // The smallest id no point uses, counting up from the number of points
  // plus 1 (smaller free ids are not considered). Raises RiffWaveError 13
  // when no candidate up to 0xFFFFFFFE is free.
  std::uint32_t GetFreeId() const;

  // Chunk "cue ": the count, then every point in list order (a present chunk
  // without points is written with count 0), made whole in memory and
  // written at once.
  void Write(WideUse::CFileStream& stream, EntryPositions entries = EntryPositions::kStore);
  void WriteInPlace(WideUse::CFileStream& stream, std::int64_t& appendedEnd,
                    EntryPositions entries = EntryPositions::kStore);

  bool operator==(const CCueChunk&) const = default;
};

// One entry of the playlist: play the mark's segment `length` samples long,
// `loops` times.
struct CPlaylistSegment : CChunkBase {
  static constexpr std::uint32_t kEntrySize = 12;

  CPlaylistSegment() : CChunkBase(kEntrySize) {}

  std::uint32_t cueId = 1;
  std::uint32_t length = 0;  // in samples
  std::uint32_t loops = 1;

  bool operator==(const CPlaylistSegment&) const = default;
};

// "plst".
class CPlaylistChunk : public CChunkBase {
 public:
  std::vector<CPlaylistSegment> segments;

  // Chunk "plst": the count, then every segment.
  void Write(WideUse::CFileStream& stream);
  void WriteInPlace(WideUse::CFileStream& stream, std::int64_t& appendedEnd);

  bool operator==(const CPlaylistChunk&) const = default;
};

// The editor's own chunk: when the file was last changed, and a comment.
// Texts read from a file keep every byte of their fixed-width fields.
class CVozaChunk : public CChunkBase {
 public:
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::size_t kDateWidth = 10;
  static constexpr std::size_t kTimeWidth = 8;
  static constexpr std::size_t kCommentWidth = 32;

  std::uint32_t version = kVersion;
  std::string date;     // "YYYY/MM/DD"
  std::string time;     // "HH:MM:SS"
  std::string comment;  // CP932 bytes, at most 32 are stored

  std::string GetDate() const { return date; }
  std::string GetTime() const { return time; }
  std::string GetComment() const { return comment; }
  // The comment up to its first zero byte, decoded for display.
  std::string GetCommentUtf8() const;
  void SetComment(std::string_view cp932) { comment = cp932; }

  // Sets date and time to the current local date and time. Neither the
  // version nor the present flag changes: whoever stamps sets the flag.
  void StampDateTime();

  // Chunk "voza", always 54 bytes: the version, then date, time and comment
  // cut or padded with zero bytes to 10, 8 and 32 bytes.
  void Write(WideUse::CFileStream& stream);
  void WriteInPlace(WideUse::CFileStream& stream, std::int64_t& appendedEnd);

  bool operator==(const CVozaChunk&) const = default;
};

// A "labl" or "note" record: the text of the mark whose id is cueId.
class CLabelRecord : public CChunkBase {
 public:
  CLabelRecord() = default;
  CLabelRecord(std::uint32_t cue, std::string_view cp932) : cueId(cue), text(cp932) {}

  std::uint32_t cueId = 1;
  // CP932 bytes without terminator (the zero byte exists only on disk).
  std::string text;

  std::string GetText() const { return text; }
  void SetText(std::string_view cp932) { text = cp932; }
  // The text decoded for display; bytes that do not decode show as U+FFFD.
  std::string GetTextUtf8() const;
  // Stores `utf8` as CP932; characters CP932 cannot hold become '?', and
  // *exact (when given) tells whether any did.
  void SetTextUtf8(std::string_view utf8, bool* exact = nullptr);

  // The text as stored on disk: with one terminating zero byte, unless it
  // already ends with one (an empty text is the zero byte alone).
  std::string GetTextWithTerminator() const;
  // Its length, without making it.
  std::uint64_t GetStoredTextLength() const;
  // Sub-chunk `code` ("labl" or "note"): the cue id and the stored text.
  void Write(WideUse::CFileStream& stream, std::uint32_t code);

  bool operator==(const CLabelRecord&) const = default;
};

// The labels of a model, shared between states as the marks are.
using CLabelList = WideUse::CSharedBlockVector<CLabelRecord>;

// "ltxt": labelled text, held in memory.
struct CLtxtRecord : CChunkBase {
  std::uint32_t cueId = 1;
  std::uint32_t sampleLength = 0;
  std::uint32_t purpose = 0;
  std::uint16_t country = 0;
  std::uint16_t language = 0;
  std::uint16_t dialect = 0;
  std::uint16_t codePage = 0;
  std::string text;  // the bytes after the seven fields, as stored

  // Sub-chunk "ltxt": the seven fields, then the text's bytes.
  void Write(WideUse::CFileStream& stream);

  bool operator==(const CLtxtRecord&) const = default;
};

// "file": an embedded file whose body stays in the source file.
struct CFileRecord : CChunkBase {
  static constexpr std::size_t kMaxHeaderLine = 126;

  std::uint32_t cueId = 1;
  std::uint32_t mediaType = 0;
  CDataChunk body;
  std::string headerLine;  // at most 126 bytes, without CR LF

  // The header line as written: up to and including its first CR LF, or the
  // stored line with CR LF added.
  std::string GetHeaderLine() const;
  // The file name the header line gives, split for making a file of that
  // name in a folder of our own: the title and the extension (without its
  // dot, ASCII letters upper-cased, CP932 double-byte characters kept). The
  // line comes from outside, so only its last path element counts (slash
  // and backslash both separate, except a backslash that is the second byte
  // of a CP932 character), and zero bytes and control characters become
  // '_': neither part can name another folder.
  void GetSafeFileNameParts(std::string& title, std::string& upperExtension) const;
  // Moves the body out of the file it lies in: copies it into a new file
  // "<title>_<number>.<EXT>" of the private temporary folder (named from
  // GetSafeFileNameParts) and reads it from there on, keeping the head. The
  // file is not deleted afterwards: the model and its copies read it. False,
  // with the body left where it was, when the file cannot be made, the copy
  // fails or the new file cannot be opened. A record without a body stays
  // as it is (true).
  bool DetachBody();
  // Sub-chunk "file": cue id, media type, the header line, then the body.
  void Write(WideUse::CFileStream& stream);

  bool operator==(const CFileRecord&) const = default;
};

// Where the body of a raw record lives: in its source file, or in memory
// once TakeIntoMemory has read it (before the file it lay in is rewritten).
struct CRawChunkSource {
  std::uint32_t bodyLength = 0;
  bool hasSource = false;
  std::string sourcePath;
  std::int64_t bodyOffset = 0;
  // The file sourcePath named when the record was read, so that a copy can
  // tell when the path has since been given to another file.
  WideUse::CFileIdentity sourceIdentity;
  // The body itself, when it was taken into memory; shared by copies.
  std::shared_ptr<const std::string> heldBody;
  // The descriptor the record was read through, shared by copies: the body
  // is read from that file even when its path has since been deleted or
  // given to another file. Without it the body is read by path.
  std::shared_ptr<const WideUse::CFileStream> sourceFile;

  // The bytes CopyTo writes: the body length when there is a source, else 0.
  std::uint32_t GetCopyLength() const { return hasSource ? bodyLength : 0; }
  // Appends the body to `stream`, from memory when it is held there, else
  // read from the source file; nothing when there is no source. Raises
  // CSaveFailure when the source cannot be opened, is no longer the file it
  // was read from (read by path), or holds fewer bytes.
  void CopyTo(WideUse::CFileStream& stream) const;
  // Reads the body from the source file into memory; CopyTo writes it from
  // there from then on. Nothing when there is no source or it is held
  // already. Raises CSaveFailure as CopyTo does, leaving the source as it was.
  void TakeIntoMemory();
};

// A chunk carried through unchanged: its code (a "LIST" holds its list
// type here) and where its body lies.
struct CRawChunk : CChunkBase {
  std::uint32_t code = 0;
  CRawChunkSource source;

  // A chunk with `chunkCode` (the record's code, or "LIST" for a list whose
  // body begins with its type) and the body copied from the source.
  void Write(WideUse::CFileStream& stream, std::uint32_t chunkCode);
  // In place (see CFormatChunk::WriteInPlace), as a chunk `chunkCode`; a
  // body that already lies in its slot of this file is not copied onto
  // itself.
  void WriteInPlace(WideUse::CFileStream& stream, std::uint32_t chunkCode, std::int64_t& appendedEnd);

  // Head, code, body length and whether there is a source; where the body
  // lies is not compared.
  bool operator==(const CRawChunk& other) const;
};

// "LIST" of type "adtl". A kind flag is set by whoever reads or adds a
// record of that kind; the list is written only when a flag is set.
class CAssociatedDataList : public CChunkBase {
 public:
  std::uint32_t listType = 0;  // "adtl" when read
  CLabelList labels;
  std::vector<CLabelRecord> notes;
  std::vector<CLtxtRecord> texts;
  std::vector<CFileRecord> files;
  std::vector<CRawChunk> others;
  bool hasLabels = false;
  bool hasNotes = false;
  bool hasTexts = false;
  bool hasFiles = false;

  // The label at `index`; for an index outside the list a default record
  // (cue id 1, empty text). Changes made through the default reference
  // reach no other caller.
  CLabelRecord& GetLabel(int index);
  const CLabelRecord& GetLabel(int index) const;
  CLabelRecord& GetLabelAt(int index);
  const CLabelRecord& GetLabelAt(int index) const;
  // Index of the first label with `cueId`; -1 when none.
  int FindLabel(std::uint32_t cueId) const;
  // Raises RiffWaveError 8 for an index outside the notes.
  CLabelRecord& GetNote(int index);
  const CLabelRecord& GetNote(int index) const;
  // Removes every label whose cue id no point of `cue` has. Notes, texts,
  // files and the flags are left alone.
  void RemoveOrphanLabels(const CCueChunk& cue);

  // Whether any of the four kind flags is set: only then is the list written.
  bool HasAnyKind() const { return hasLabels || hasNotes || hasTexts || hasFiles; }
  // The body length Write produces (list type included), pad bytes of the
  // sub-chunks counted; meaningful when HasAnyKind.
  std::uint64_t GetBodySize() const;
  // Chunk "LIST" "adtl" when HasAnyKind: the present labels, notes, texts and
  // files of the kinds flagged, in that order, then the other sub-chunks.
  // The labels are made whole in memory and written at once.
  void Write(WideUse::CFileStream& stream, EntryPositions entries = EntryPositions::kStore);
  // In place (see CFormatChunk::WriteInPlace); a list without any kind flag
  // counts as not present.
  void WriteInPlace(WideUse::CFileStream& stream, std::int64_t& appendedEnd,
                    EntryPositions entries = EntryPositions::kStore);

  bool operator==(const CAssociatedDataList&) const = default;
};

// A label with the sample offset of its mark (-1 when no mark has its id).
struct CPositionedLabel {
  CLabelRecord label;
  std::int64_t position = -1;

  bool operator==(const CPositionedLabel&) const = default;
};

}  // namespace RiffWave
