#pragma once
// The offset of each working mark by its cue id, kept beside the marks so
// that an edit of one mark among a million finds the labels it touches and
// a free id without walking them all. It describes one version of the marks
// (CSharedBlockVector::GetVersion): built by a walk when the marks are
// another version, then kept up by the edits that use it. It remembers its
// last edits, so that undo and redo of them are followed without a walk.
// Only marks that carry distinct ids, not far above their count, are
// described; for any others it describes nothing and callers walk the
// lists as before.

#include <cstdint>
#include <optional>
#include <vector>

#include "wavefile/riff_records.h"

class CMarkOffsets {
 public:
  // Describes `cue` as it is now, following the edits it remembers or
  // walking it; false when it cannot (ids shared or sparse).
  bool Follow(const RiffWave::CCueChunk& cue);
  bool Describes(const RiffWave::CCueChunk& cue) const {
    return m_valid && m_version == cue.points.GetVersion();
  }

  // The offset of the mark with `id`; none when no mark has it.
  std::optional<std::uint32_t> Find(std::uint32_t id) const {
    return id < m_offsets.size() && m_offsets[id] != kNone ? std::optional(static_cast<std::uint32_t>(m_offsets[id]))
                                                         : std::nullopt;
  }
  // As CCueChunk::GetFreeId answers for the marks described: the smallest
  // id from their count + 1 on that no mark has. Raises RiffWaveError 13.
  std::uint32_t GetFreeId() const;

  // After one edit of the marks described: the mark `id` added at `offset`,
  // or gone; it then describes `cue`, the marks after that edit.
  void Added(std::uint32_t id, std::uint32_t offset, const RiffWave::CCueChunk& cue);
  void Removed(std::uint32_t id, const RiffWave::CCueChunk& cue);

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  // As many edits as the undo history holds, and one more.
  static constexpr std::size_t kRememberedSteps = 22;

  // One edit: the versions before and after it, and the mark it added or
  // took away.
  struct CStep {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint32_t id = 0;
    std::uint32_t offset = 0;
    bool added = false;
  };

  bool Walk(const RiffWave::CCueChunk& cue);
  void Put(std::uint32_t id, std::optional<std::uint32_t> offset);
  void Step(std::uint32_t id, std::optional<std::uint32_t> offset, bool added, const RiffWave::CCueChunk& cue);
  // Undoes (forward false) or redoes the remembered step `index`.
  void Replay(std::size_t index, bool forward);

  bool m_valid = false;
  std::uint64_t m_version = 0;
  std::size_t m_count = 0;
  std::vector<std::uint64_t> m_offsets;  // by id
  // The edits remembered, oldest first, each going on from the one before,
  // and how many of them the table holds now.
  std::vector<CStep> m_steps;
  std::size_t m_applied = 0;
};
