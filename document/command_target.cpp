/*
 * Keeps one row per command id in an ordered map. Dispatch either asks the row's state rule or
 * runs its action, and a false answer lets the router try the next target.
 */
#include "document/command_target.h"

#include <stdexcept>

void CCommandTable::Insert(std::uint32_t id, State state, Action action) {
  // Two rows for one id would leave one of them silently unused.
  if (!m_rows.emplace(id, Row{std::move(state), std::move(action)}).second)
    throw std::logic_error("command " + std::to_string(id) + " is in the table twice");
}

bool CCommandTable::Dispatch(std::uint32_t id, std::intptr_t param, CCmdUI* ui) const {
  const auto found = m_rows.find(id);
  if (found == m_rows.end()) return false;
  const Row& row = found->second;
  if (ui != nullptr) {
    // A row with only an action leaves its state to another target.
    if (!row.state) return false;
    row.state(*ui);
    return true;
  }
  // A scratch CCmdUI asks the rule. A disabled command is swallowed with true, so no later target
  // runs it either.
  if (m_whenDisabled == WhenDisabled::Drop && row.state) {
    CCmdUI state(id);
    row.state(state);
    if (!state.m_enabled) return true;
  }
  return row.action && row.action(param);
}

bool CCommandTable::HasState(std::uint32_t id) const {
  const auto found = m_rows.find(id);
  return found != m_rows.end() && found->second.state;
}

bool CCommandTable::HasAction(std::uint32_t id) const {
  const auto found = m_rows.find(id);
  return found != m_rows.end() && found->second.action;
}

std::vector<std::uint32_t> CCommandTable::GetIds() const {
  std::vector<std::uint32_t> ids;
  ids.reserve(m_rows.size());
  for (const auto& [id, row] : m_rows) ids.push_back(id);
  return ids;
}
