/*
 * Keeps a table from cue id to offset that matches one version of the cue list. Walk builds it and
 * fails on a repeated id or one at or past IdLimit; Added and Removed apply single edits through
 * Step, which records each as a CStep. Follow first replays recorded steps to reach the cue's
 * version, and walks only when none matches.
 */
#include "document/mark_offsets.h"

#include <algorithm>

#include "wavefile/record_index.h"
#include "wavefile/riff_wave_error.h"

namespace {

// Ids held in a table by id: those the id indexes hold so.
std::size_t IdLimit(std::size_t count) { return RiffWave::CIdIndex::GetDenseLimit(count); }

}  // namespace

bool CMarkOffsets::Follow(const RiffWave::CCueChunk& cue) {
  if (Describes(cue)) return true;
  if (m_valid && !m_steps.empty()) {
    // A state the remembered edits lead to, undone or redone: the state
    // before step k, or after the last.
    const std::uint64_t target = cue.points.GetVersion();
    // k runs one past the last step: k equal to the step count stands for the state after every
    // step, matched by the last step's to version.
    for (std::size_t k = 0; k <= m_steps.size(); ++k) {
      if ((k < m_steps.size() ? m_steps[k].from : m_steps.back().to) != target) continue;
      while (m_applied > k) Replay(--m_applied, false);
      while (m_applied < k) Replay(m_applied++, true);
      m_count = cue.points.size();
      return true;
    }
  }
  return Walk(cue);
}

bool CMarkOffsets::Walk(const RiffWave::CCueChunk& cue) {
  // Cleared first, so a failed walk leaves m_valid false and no steps to replay into a half-built
  // table.
  m_valid = false;
  m_steps.clear();
  m_applied = 0;
  m_offsets.clear();
  const std::size_t limit = IdLimit(cue.points.size());
  for (const RiffWave::CCuePoint& point : cue.points) {
    if (point.id >= limit || Find(point.id)) return false;
    Put(point.id, point.dwSampleOffset);
  }
  m_count = cue.points.size();
  m_version = cue.points.GetVersion();
  m_valid = true;
  return true;
}

std::uint32_t CMarkOffsets::GetFreeId() const {
  constexpr std::uint64_t kLastCandidate = 0xFFFFFFFEull;
  std::uint64_t candidate = m_count + 1;
  while (candidate < m_offsets.size() && m_offsets[candidate] != kNone) ++candidate;
  if (candidate > kLastCandidate) throw RiffWave::RiffWaveError::kNoFreeCueId;
  return static_cast<std::uint32_t>(candidate);
}

void CMarkOffsets::Put(std::uint32_t id, std::optional<std::uint32_t> offset) {
  if (id >= m_offsets.size()) m_offsets.resize(std::max<std::size_t>(id + std::size_t{1}, 2 * m_offsets.size()), kNone);
  m_offsets[id] = offset ? *offset : kNone;
}

void CMarkOffsets::Replay(std::size_t index, bool forward) {
  const CStep& step = m_steps[index];
  // Redoing an add or undoing a removal puts the recorded offset back; the other two cases clear
  // the id.
  Put(step.id, step.added == forward ? std::optional(step.offset) : std::nullopt);
  m_version = forward ? step.to : step.from;
}

void CMarkOffsets::Step(std::uint32_t id, std::optional<std::uint32_t> offset, bool added,
                        const RiffWave::CCueChunk& cue) {
  // An edit after an undo ends the steps that were undone.
  m_steps.resize(m_applied);
  if (m_steps.size() == kRememberedSteps) m_steps.erase(m_steps.begin());
  const std::optional<std::uint32_t> was = Find(id);
  // For a removal the offset the mark held is recorded; Removed has checked that it exists, so
  // undo can restore it.
  m_steps.push_back({m_version, cue.points.GetVersion(), id, added ? *offset : *was, added});
  m_applied = m_steps.size();
  Put(id, offset);
  m_count = cue.points.size();
  m_version = cue.points.GetVersion();
}

void CMarkOffsets::Added(std::uint32_t id, std::uint32_t offset, const RiffWave::CCueChunk& cue) {
  if (!m_valid || id >= IdLimit(cue.points.size()) || Find(id)) {
    m_valid = false;
    return;
  }
  Step(id, offset, true, cue);
}

void CMarkOffsets::Removed(std::uint32_t id, const RiffWave::CCueChunk& cue) {
  if (!m_valid || !Find(id)) {
    m_valid = false;
    return;
  }
  Step(id, std::nullopt, false, cue);
}
