#pragma once
// How a mark finds its label and a label its mark, wherever code passes
// over many of them: the label of a cue id is the first label record that
// carries it (as CAssociatedDataList::FindLabel answers), the mark of an id
// the first cue point with it (as CCueChunk::FindCuePoint answers). An index
// is built once in O(n) and answers each lookup in O(1), so a pass over a
// million marks costs no more than the marks themselves. It refers to the
// list it was built from, which must not change while the index is used.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wavefile/riff_records.h"

namespace RiffWave {

// The first position of each id in a sequence of ids: a table by id when the
// ids are dense (as the editor gives them, 1, 2, 3, ...), otherwise an
// open-addressing hash table of (id << 32 | position) slots.
class CIdIndex {
 public:
  CIdIndex() = default;
  // Indexes the positions of [first, last), the id of each element being
  // idOf(element). The elements are walked in order, never looked up.
  template <typename It, typename IdOf>
  void Build(It first, It last, IdOf idOf);
  // The first position holding `id`; -1 when none does.
  int Find(std::uint32_t id) const {
    if (m_dense) return id < m_table.size() ? m_table[id] : -1;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = SlotOf(id);; slot = (slot + 1) & mask) {
      if (m_slots[slot] == kEmptySlot) return -1;
      if (m_slots[slot] >> 32 == id) return static_cast<int>(m_slots[slot] & 0xFFFFFFFFu);
    }
  }
  std::size_t GetCount() const { return m_count; }
  // Ids below this, for `count` positions, go into a table by id.
  static constexpr std::size_t GetDenseLimit(std::size_t count) { return kDenseIdsPerEntry * count + kDenseIdSlack; }

 private:
  // Ids below this many per position (plus the slack) go into a table.
  static constexpr std::size_t kDenseIdsPerEntry = 2;
  static constexpr std::size_t kDenseIdSlack = 1024;
  static constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};  // no position is 2^32 - 1

  std::size_t SlotOf(std::uint32_t id) const {
    return static_cast<std::size_t>((id * std::uint64_t{0x9E3779B97F4A7C15}) >> m_slotShift);
  }
  void StartSlots(std::size_t count);
  void AddSlot(std::uint32_t id, std::size_t position);

  bool m_dense = true;
  std::size_t m_count = 0;
  std::vector<std::int32_t> m_table;
  std::vector<std::uint64_t> m_slots;
  int m_slotShift = 63;
};

template <typename It, typename IdOf>
void CIdIndex::Build(It first, It last, IdOf idOf) {
  const auto count = static_cast<std::size_t>(last - first);
  m_count = count;
  m_table.clear();
  m_slots.clear();
  // A table while the ids stay dense, in one walk; the hash table from the
  // first id that is not.
  const std::size_t denseLimit = GetDenseLimit(count);
  m_dense = true;
  // Room for ids up to the count and the slack at once: the ids the editor
  // gives need no growth.
  m_table.assign(count + kDenseIdSlack, -1);
  std::size_t j = 0;
  for (It it = first; it != last; ++it, ++j) {
    const std::uint32_t id = idOf(*it);
    if (id >= denseLimit) {
      m_dense = false;
      break;
    }
    if (id >= m_table.size()) m_table.resize(std::max<std::size_t>(id + std::size_t{1}, 2 * m_table.size()), -1);
    if (m_table[id] < 0) m_table[id] = static_cast<std::int32_t>(j);
  }
  if (m_dense) return;
  std::vector<std::int32_t>().swap(m_table);
  StartSlots(count);
  j = 0;
  for (It it = first; it != last; ++it, ++j) AddSlot(idOf(*it), j);
}

// The labels of an associated-data list by cue id.
class CLabelIndex {
 public:
  explicit CLabelIndex(const CAssociatedDataList& adtl);
  // The index in the labels of the first label carrying `cueId`; -1 when none.
  int Find(std::uint32_t cueId) const { return m_index.Find(cueId); }
  // That label; null when none.
  const CLabelRecord* FindLabel(std::uint32_t cueId) const;

 private:
  const CAssociatedDataList& m_adtl;
  CIdIndex m_index;
};

// The cue points of a cue list by id.
class CCuePointIndex {
 public:
  explicit CCuePointIndex(const CCueChunk& cue);
  // The index of the first cue point with `id`; -1 when none.
  int Find(std::uint32_t id) const { return m_index.Find(id); }
  // That cue point; null when none.
  const CCuePoint* FindCuePoint(std::uint32_t id) const;

 private:
  const CCueChunk& m_cue;
  CIdIndex m_index;
};

}  // namespace RiffWave
