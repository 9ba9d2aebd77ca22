/*
 * Implements the lookups, id search and text helpers of the chunk records. Index accessors for cue
 * points and labels answer an index outside the list with a default record instead of failing. A
 * cue id can be searched for or a free one allocated, stored CP932 texts are decoded, and the voza
 * chunk gets its local-time stamp.
 */
#include "wavefile/riff_records.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "platform/text.h"
#include "wavefile/record_index.h"
#include "wavefile/riff_wave_error.h"

namespace RiffWave {

namespace {

// A fresh default record per call, so that a caller writing through the
// reference it got for a bad index cannot change what later callers see.
template <typename Record, int kWhich>
Record& FreshDefault() {
  // There is one scratch record per record type, kWhich value and thread, and it is reset on every
  // call. A reference handed out therefore stays usable only until the next call for the same pair
  // on the same thread.
  static thread_local Record scratch;
  scratch = Record();
  return scratch;
}

template <typename Record, int kWhich>
const Record& ConstDefault() {
  // It is shared and read-only, so the const accessors need no reset.
  static const Record record;
  return record;
}

bool InRange(int index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; }

}  // namespace

bool CFormatChunk::IsPcm() const {
  if (wFormatTag == kFormatPcm) return true;
  if (wFormatTag != kFormatExtensible) return false;
  // The extension: its size (2), valid bits (2), channel mask (4), then the
  // sub-format's identifier.
  constexpr std::size_t kSubFormatOffset = 8;
  constexpr std::uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // The check needs 8 + 16 = 24 extension bytes; a shorter extension counts as not PCM rather than
  // being read past its end.
  return extension.size() >= kSubFormatOffset + sizeof kPcmSubFormat &&
         std::equal(std::begin(kPcmSubFormat), std::end(kPcmSubFormat), extension.begin() + kSubFormatOffset);
}

CCuePoint& CCueChunk::GetCuePoint(int index) {
  return InRange(index, points.size()) ? points[index] : FreshDefault<CCuePoint, 0>();
}

const CCuePoint& CCueChunk::GetCuePoint(int index) const {
  return InRange(index, points.size()) ? points[index] : ConstDefault<CCuePoint, 0>();
}

CCuePoint& CCueChunk::GetCuePointAt(int index) {
  return InRange(index, points.size()) ? points[index] : FreshDefault<CCuePoint, 1>();
}

const CCuePoint& CCueChunk::GetCuePointAt(int index) const {
  return InRange(index, points.size()) ? points[index] : ConstDefault<CCuePoint, 1>();
}

int CCueChunk::FindCuePoint(std::uint32_t id) const {
  // With duplicate ids, the first point in list order wins.
  const auto found = std::find_if(points.begin(), points.end(), [id](const CCuePoint& point) { return point.id == id; });
  return found == points.end() ? -1 : static_cast<int>(found - points.begin());
}

int CCueChunk::AddCuePoint(const CCuePoint& point) {
  // The id is not checked; a caller wanting a unique one takes it from GetFreeId first.
  points.push_back(point);
  return static_cast<int>(points.size()) - 1;
}

std::uint32_t CCueChunk::GetFreeId() const {
  constexpr std::uint64_t kLastCandidate = 0xFFFFFFFEull;
  // Marks are added one at a time through here, so the search sorts the ids
  // it may meet instead of scanning the list once per candidate.
  std::uint64_t candidate = static_cast<std::uint64_t>(points.size()) + 1;
  std::vector<std::uint32_t> used;
  used.reserve(points.size());
  for (const CCuePoint& point : points) {
    if (point.id >= candidate) used.push_back(point.id);
  }
  std::sort(used.begin(), used.end());
  for (std::uint32_t id : used) {
    if (id > candidate) break;
    // A duplicate id, already passed by the candidate, neither breaks nor advances.
    if (id == candidate) ++candidate;
  }
  // The candidate is 64-bit, so stepping past 0xFFFFFFFF cannot wrap around to a small id before
  // this test.
  if (candidate > kLastCandidate) throw RiffWaveError::kNoFreeCueId;
  return static_cast<std::uint32_t>(candidate);
}

std::string CVozaChunk::GetCommentUtf8() const {
  // find gives npos when there is no zero byte, and substr then keeps the whole comment.
  return Platform::Cp932ToUtf8(std::string_view(comment).substr(0, comment.find('\0')));
}

void CVozaChunk::StampDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[64];
  // strftime returns 0 when the text does not fit, and the field is then left empty.
  date = std::strftime(text, sizeof text, "%Y/%m/%d", &local) ? text : "";
  time = std::strftime(text, sizeof text, "%H:%M:%S", &local) ? text : "";
}

std::string CLabelRecord::GetTextUtf8() const { return Platform::Cp932ToUtf8(text); }

void CLabelRecord::SetTextUtf8(std::string_view utf8, bool* exact) { text = Platform::Utf8ToCp932(utf8, exact); }

bool CRawChunk::operator==(const CRawChunk& other) const {
  // A record whose body was taken into memory still equals a copy that reads the body from the
  // file.
  return CChunkBase::operator==(other) && code == other.code && source.bodyLength == other.source.bodyLength &&
         source.hasSource == other.source.hasSource;
}

CLabelRecord& CAssociatedDataList::GetLabel(int index) {
  return InRange(index, labels.size()) ? labels[index] : FreshDefault<CLabelRecord, 0>();
}

const CLabelRecord& CAssociatedDataList::GetLabel(int index) const {
  return InRange(index, labels.size()) ? labels[index] : ConstDefault<CLabelRecord, 0>();
}

CLabelRecord& CAssociatedDataList::GetLabelAt(int index) {
  return InRange(index, labels.size()) ? labels[index] : FreshDefault<CLabelRecord, 1>();
}

const CLabelRecord& CAssociatedDataList::GetLabelAt(int index) const {
  return InRange(index, labels.size()) ? labels[index] : ConstDefault<CLabelRecord, 1>();
}

int CAssociatedDataList::FindLabel(std::uint32_t cueId) const {
  const auto found =
      std::find_if(labels.begin(), labels.end(), [cueId](const CLabelRecord& label) { return label.cueId == cueId; });
  return found == labels.end() ? -1 : static_cast<int>(found - labels.begin());
}

CLabelRecord& CAssociatedDataList::GetNote(int index) {
  // Unlike the label accessors, an index outside the notes raises instead of yielding a default
  // record.
  if (!InRange(index, notes.size())) throw RiffWaveError::kIndexInvalid;
  return notes[index];
}

const CLabelRecord& CAssociatedDataList::GetNote(int index) const {
  if (!InRange(index, notes.size())) throw RiffWaveError::kIndexInvalid;
  return notes[index];
}

void CAssociatedDataList::RemoveOrphanLabels(const CCueChunk& cue) {
  const CCuePointIndex marks(cue);
  // A label is dropped when the index finds no point with its cue id.
  erase_if(labels, [&marks](const CLabelRecord& label) { return marks.Find(label.cueId) < 0; });
}

}  // namespace RiffWave
