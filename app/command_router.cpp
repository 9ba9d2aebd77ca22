/*
 * Asks the chain of targets in order and stops at the first whose OnCmdMsg reports the id handled.
 * It asks first with a CCmdUI to learn a command's state, then, for Execute, with a null CCmdUI to
 * run it. The same state query refreshes actions and status panes.
 */
#include "app/command_router.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>

bool CCommandRouter::QueryState(CCmdUI& ui) const {
  for (const Link& link : m_chain) {
    CCmdTarget* target = link ? link() : nullptr;
    if (target != nullptr && target->OnCmdMsg(ui.m_nID, 0, &ui)) return true;
  }
  return false;
}

bool CCommandRouter::Execute(std::uint32_t id, std::intptr_t param) {
  CCmdUI state(id);
  // The state is asked first, so a target can refuse a command it would otherwise carry out by
  // reporting it disabled.
  if (!QueryState(state) || !state.m_enabled) return false;
  for (const Link& link : m_chain) {
    CCmdTarget* target = link ? link() : nullptr;
    if (target != nullptr && target->OnCmdMsg(id, param, nullptr)) return true;
  }
  return false;
}

QAction* CCommandRouter::GetAction(std::uint32_t id) const {
  const auto found = m_actions.find(id);
  return found == m_actions.end() ? nullptr : found->second;
}

void CCommandRouter::UpdateAction(QAction* action, bool fromMenu) const {
  // Separators and submenu holders carry no command.
  if (action == nullptr || action->isSeparator() || action->menu() != nullptr) return;
  if (action->property("fixedGrayed").toBool()) return;
  bool isCommand = false;
  const std::uint32_t id = action->data().toUInt(&isCommand);
  if (!isCommand || id == 0) return;
  CCmdUI ui(id, fromMenu);
  // A handler may remove the action (the speech-tool items), so it is watched.
  QPointer<QAction> watched(action);
  const bool known = QueryState(ui);
  if (watched.isNull()) return;
  action->setEnabled(known && ui.m_enabled);
  // An action is checkable only while it is checked, so unchecked actions show no check mark.
  action->setCheckable(known && ui.m_checked);
  action->setChecked(known && ui.m_checked);
}

void CCommandRouter::UpdateActions(const QList<QAction*>& actions, bool fromMenu) const {
  for (QAction* action : actions) UpdateAction(action, fromMenu);
}

void CCommandRouter::UpdateAll() const {
  for (const auto& [id, action] : m_actions) UpdateAction(action, false);
  for (const auto& [id, pane] : m_panes) {
    CCmdUI ui(id);
    if (!QueryState(ui)) continue;
    if (!ui.m_enabled)
      pane->clear();
    else if (ui.m_hasText)
      pane->setText(QString::fromStdString(ui.m_text));
  }
}
