#pragma once
// Reads a RIFF WAVE file into the model: the format, the data region, cue
// points, playlist, the associated-data list, the voza chunk, and every other
// chunk as a raw record whose body stays in the file. Sample data and raw
// bodies are never read, so opening costs a few reads whatever the length.
//
// The file is outside input: every count and length read from it is held to
// the chunk's body and to the file before it drives a read or an
// allocation, and every loop ends at the end of the file.

#include <cstdint>
#include <string>

#include "wavefile/file_stream.h"
#include "wavefile/riff_records.h"
#include "wavefile/riff_wave_chunk.h"

namespace RiffWave {

// Reads `path` into a new model. Raises RiffWaveError 1 (the file or a
// region on it cannot be opened), 2 (no "RIFF"), 7 (not "WAVE"), 3 (a "data"
// chunk before any "fmt ", or no "fmt "), 6 (a "fmt " body under 16 bytes, a
// "labl" or "note" body under 4) or 18 (a voza version other than 1);
// nothing of a failed read is kept.
//
// A "data" chunk that declares more than the file holds gets a region of
// what it holds (CDataChunk::CutToFile): the model's frames are those the
// file has, whatever its header claims.
//
// The regions and raw bodies of the model read through descriptors
// duplicated from the one the file was read with; the text of each ltxt
// record is held in memory (it cannot exceed the file).
//
// With `parts` kWithoutMarks the marks and what belongs to them (the "cue "
// and "plst" chunks and the "adtl" list) are passed over, as a reader of the
// samples wants it: a recording of a million marks reads as fast as one
// without.
enum class ReadParts { kAll, kWithoutMarks };
CRiffWaveModel ReadRiffWave(const std::string& path, ReadParts parts = ReadParts::kAll);
// The same from the file open for reading on `stream`, from its start.
CRiffWaveModel ReadRiffWave(WideUse::CFileStream& stream, ReadParts parts = ReadParts::kAll);
// The same into `model`, which is replaced only when the read succeeds.
void ReadRiffWave(CRiffWaveModel& model, const std::string& path, ReadParts parts = ReadParts::kAll);

// Whether two marks, or two labels, are one in a file: what a writer puts
// there of them, not where it put them.
struct CSameInFile {
  bool operator()(const CCuePoint& a, const CCuePoint& b) const;
  bool operator()(const CLabelRecord& a, const CLabelRecord& b) const;
};
// ReadRiffWave of a file that was written from `like`: its marks and
// labels share `like`'s blocks wherever they read the same (CSameInFile),
// so reading a million marks back to check a save costs a block more, not
// a copy. A mark or label so shared keeps `like`'s record head (its
// position, size and present fields) instead of the one the read found.
CRiffWaveModel ReadRiffWaveLike(WideUse::CFileStream& stream, const CRiffWaveModel& like);

// How a file read into a model fails to hold the samples it declares.
enum class SampleDamage {
  kNone,
  kNoDataChunk,  // no "data" chunk was found
  kDataPastEnd,  // the "data" chunk declares more than the file holds
  kRiffPastEnd,  // the RIFF chunk claims more bytes than the file holds
};
// Looks at `model`, as read from `path`, and at the RIFF size the file
// declares (which the reader fits to the file); the first damage found in
// the order above.
SampleDamage FindSampleDamage(const CRiffWaveModel& model, const std::string& path);

// The fields of a PCM "fmt " chunk that hold 0 where every recording has a
// value. None for other tags, whose fields mean other things.
struct CFormatDamage {
  bool zeroRate = false;        // nSamplesPerSec
  bool zeroBits = false;        // wBitsPerSample
  bool zeroBlockAlign = false;  // nBlockAlign
  bool Any() const { return zeroRate || zeroBits || zeroBlockAlign; }
  bool operator==(const CFormatDamage&) const = default;
};
CFormatDamage FindFormatDamage(const CFormatChunk& format);

// The record readers ReadRiffWave is built from. Each starts with the stream
// just after the record's code (a cue point or playlist segment: at its first
// byte) and reads nothing at or beyond `limit` (the end of the file, or of
// the list holding the record) except fixed-width fields. The head gets the
// code's position, the present flag and the body length as declared; the
// stream is left at the declared end of the chunk, past its pad byte.
CFormatChunk ReadFormatChunk(WideUse::CFileStream& stream, std::int64_t limit);
CCuePoint ReadCuePoint(WideUse::CFileStream& stream);
CPlaylistSegment ReadPlaylistSegment(WideUse::CFileStream& stream);
CCueChunk ReadCueChunk(WideUse::CFileStream& stream, std::int64_t limit);
CPlaylistChunk ReadPlaylistChunk(WideUse::CFileStream& stream, std::int64_t limit);
CVozaChunk ReadVozaChunk(WideUse::CFileStream& stream);
// Raises RiffWaveError 12 when the list's type is not "adtl".
CAssociatedDataList ReadAssociatedDataList(WideUse::CFileStream& stream, std::int64_t limit);
CLabelRecord ReadLabelRecord(WideUse::CFileStream& stream, std::int64_t limit);
CLtxtRecord ReadLtxtRecord(WideUse::CFileStream& stream, std::int64_t limit);
CFileRecord ReadFileRecord(WideUse::CFileStream& stream, std::int64_t limit);
// `code` already read; a "LIST" is carried with its list type as the code.
CRawChunk ReadRawChunk(WideUse::CFileStream& stream, std::uint32_t code, std::int64_t limit);

}  // namespace RiffWave
