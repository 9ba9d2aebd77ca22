/*
 * Holds the hash-table half of CIdIndex and the two wrappers that build it over a label list and a
 * cue list. The wrappers turn a found position back into a pointer into the list they refer to.
 */
#include "wavefile/record_index.h"

namespace RiffWave {

void CIdIndex::StartSlots(std::size_t count) {
  // At most half full, so that probe runs stay short.
  int bits = 1;
  while ((std::size_t{1} << bits) < 2 * count) ++bits;
  m_slots.assign(std::size_t{1} << bits, kEmptySlot);
  // Example: count 3 → bits 3, so 8 slots and a shift of 61. SlotOf then keeps the top 3 bits of
  // the 64-bit product, which always falls inside the table.
  m_slotShift = 64 - bits;
}

void CIdIndex::AddSlot(std::uint32_t id, std::size_t position) {
  const std::size_t mask = m_slots.size() - 1;
  // The table is never full (at most half), so the probe always reaches an empty slot or the id.
  for (std::size_t slot = SlotOf(id);; slot = (slot + 1) & mask) {
    if (m_slots[slot] == kEmptySlot) {
      m_slots[slot] = std::uint64_t{id} << 32 | position;
      return;
    }
    if (m_slots[slot] >> 32 == id) return;  // an earlier position has the id
  }
}

CLabelIndex::CLabelIndex(const CAssociatedDataList& adtl) : m_adtl(adtl) {
  m_index.Build(adtl.labels.cbegin(), adtl.labels.cend(), [](const CLabelRecord& label) { return label.cueId; });
}

const CLabelRecord* CLabelIndex::FindLabel(std::uint32_t cueId) const {
  const int j = Find(cueId);
  // A -1 from Find becomes null; any other position indexes the labels as they stood when the
  // index was built.
  return j < 0 ? nullptr : &m_adtl.labels[static_cast<std::size_t>(j)];
}

CCuePointIndex::CCuePointIndex(const CCueChunk& cue) : m_cue(cue) {
  m_index.Build(cue.points.cbegin(), cue.points.cend(), [](const CCuePoint& point) { return point.id; });
}

const CCuePoint* CCuePointIndex::FindCuePoint(std::uint32_t id) const {
  const int j = Find(id);
  return j < 0 ? nullptr : &m_cue.points[static_cast<std::size_t>(j)];
}

}  // namespace RiffWave
